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

#include "sqlite/sqlite.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::schema {

inline constexpr std::string_view kContactEmail = "corvanta_contact_email";
inline constexpr std::string_view kMessageContactEmails = "corvanta_message_contact_emails";

// Registers both functions on `conn` (replacing earlier registrations).
[[nodiscard]] std::expected<void, sqlite::SqliteError> register_sql_functions(
    sqlite::Connection& conn);

// The functions' bodies, for callers outside SQL.
[[nodiscard]] std::optional<std::string> contact_email(std::optional<std::string_view> address);
[[nodiscard]] std::string message_contact_emails(std::optional<std::string_view> sender,
                                                 std::optional<std::string_view> metadata);

}  // namespace corvanta_core::schema
