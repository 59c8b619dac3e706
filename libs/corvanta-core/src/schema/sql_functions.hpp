#pragma once

// The custom SQL functions of the account database's write connection, which the contact
// cross-link triggers and backfills call to turn stored address texts into canonical e-mail
// keys inside SQL:
//
//   corvanta_contact_email(address)            -> canonical address TEXT, or NULL
//   corvanta_message_contact_emails(sender, metadata)
//                                              -> TEXT: sorted, de-duplicated JSON array of the
//                                                 canonical addresses of the sender and of the
//                                                 metadata's "to" and "cc" members
//
// Both are scalar, deterministic and innocuous, with a fixed argument count. Each argument must
// be NULL or valid UTF-8 TEXT; anything else fails the calling statement with an error naming
// the argument's position and storage class.
//
//   corvanta_sender_address(sender)            -> TEXT: the bare, lower-cased address of a
//                                                 stored sender text, read as the message
//                                                 views read it (extract_email), or NULL
//
// Registered on every connection of an account database, the read connections too: the sender
// filters, counts and scans compare against it, so that SQL and C++ agree on who sent a message
// ("\"Ann <ann@x.org>\" <eve@y.org>" is eve@y.org to both). NULL, a value that is not TEXT and
// the empty address give NULL; bytes that are not UTF-8 are repaired first. Never fails.
//
//   corvanta_in_transaction()                  -> 1 inside an explicit transaction, else 0
//
// The message full-text triggers ask it whether to write a message's row at once or queue the
// message in search_index_deferred; the registration also makes `write_deferred_search_rows`
// the connection's before-commit step, so a transaction commits with its queue written out.

#include "sqlite/sqlite.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::schema {

inline constexpr std::string_view kContactEmail = "corvanta_contact_email";
inline constexpr std::string_view kMessageContactEmails = "corvanta_message_contact_emails";
inline constexpr std::string_view kInTransaction = "corvanta_in_transaction";
inline constexpr std::string_view kSenderAddress = "corvanta_sender_address";

// Registers the functions on `conn` (replacing earlier registrations) and sets its
// before-commit step.
[[nodiscard]] std::expected<void, sqlite::SqliteError> register_sql_functions(
    sqlite::Connection& conn);

// Registers corvanta_sender_address() on `conn` (part of `register_sql_functions`; the account
// database's open steps run it on every connection).
[[nodiscard]] std::expected<void, sqlite::SqliteError> register_sender_address(
    sqlite::Connection& conn);

// Registers corvanta_in_transaction() on `conn` and makes `write_deferred_search_rows` its
// before-commit step (part of `register_sql_functions`).
[[nodiscard]] std::expected<void, sqlite::SqliteError> register_deferred_search(
    sqlite::Connection& conn);

// The statements `write_deferred_search_rows` runs on the index, in order: the queued
// messages' rows removed through their lookup rows (the queue drives the join: it is the short
// side), their lookup rows removed, the index's last row id read, then the new rows written in
// the order the messages were first written (the queue scanned in its own row order, so that
// each row takes the next id with no sort or numbering of the rows), and their lookup rows read
// back from the ids after the last one (?1).
inline constexpr std::string_view kDeferredSearchStatements[] = {
    "DELETE FROM search_index WHERE rowid IN (SELECT l.fts_rowid FROM search_index_deferred d "
    "CROSS JOIN search_index_lookup l ON l.entity_type = d.entity_type AND l.entity_id = "
    "d.entity_id)",
    "DELETE FROM search_index_lookup WHERE (entity_type, entity_id) IN (SELECT entity_type, "
    "entity_id FROM search_index_deferred)",
    "SELECT rowid FROM search_index ORDER BY rowid DESC LIMIT 1",
    "INSERT INTO search_index (entity_type, entity_id, title, content, metadata) SELECT "
    "'message', m.id, m.title, m.preview, COALESCE(m.sender, '') FROM search_index_deferred d "
    "CROSS JOIN message m ON m.id = d.entity_id WHERE +d.entity_type = 'message' AND m.status "
    "!= 'deleted' ORDER BY d.rowid",
    "INSERT OR REPLACE INTO search_index_lookup (entity_type, entity_id, fts_rowid) SELECT "
    "entity_type, entity_id, rowid FROM search_index WHERE rowid > ?1",
};

// Brings the full-text rows of the messages queued in search_index_deferred up to date (the row
// of a message that is gone or deleted is removed, any other is written afresh from the stored
// message) and empties the queue. Nothing is done when the queue is empty.
[[nodiscard]] std::expected<void, sqlite::SqliteError> write_deferred_search_rows(
    sqlite::Connection& conn);

// The functions' bodies, for callers outside SQL.
[[nodiscard]] std::optional<std::string> contact_email(std::optional<std::string_view> address);
[[nodiscard]] std::optional<std::string> sender_address(std::optional<std::string_view> sender);
[[nodiscard]] std::string message_contact_emails(std::optional<std::string_view> sender,
                                                 std::optional<std::string_view> metadata);

}  // namespace corvanta_core::schema
