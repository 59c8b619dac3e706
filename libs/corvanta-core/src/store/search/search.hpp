#pragma once

// The keyword side of search: the full-text index over messages, activities and contacts
// (`search_index`, kept in step with its source rows by triggers and located through
// `search_index_lookup`), the contentless full-body index of messages (`message_body_index`,
// filled in bounded batches from the indexing queue), keyword search over both, and the named
// counters of the incremental search maintenance passes (`search_maintenance`). The texts it
// indexes come from message_text/message_body.hpp.
//
// The body index is a contentless FTS5 table without contentless_delete: a row is removed with
// FTS5's 'delete' command fed from `message_body_index_lookup.content`, which holds exactly the
// text that was indexed for that row.

#include "corvanta/search_records.hpp"
#include "db/database.hpp"
#include "sqlite/sqlite.hpp"
#include "store/common/query.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// One hit of a search (the public record): `score` is higher for better hits, the negated FTS5
// rank for keyword hits (summed when a message matched both indices).
using SearchHit = corvanta_core::SearchHit;

// Narrows a message search; every field is optional.
struct MessageSearchScope {
    std::optional<std::vector<std::string>> channel_ids;  // present and empty: nothing matches
    std::optional<std::string> status;                    // equal to the message status
    std::optional<std::string> message_type;              // equal to the message type column
    std::optional<std::string> sender;  // case-insensitive substring of the sender, trimmed
};

// Characters kept from user text in an index entry (`index_entity` cuts content to this many).
inline constexpr std::size_t kIndexedContentChars = 500;

// Free user text as an FTS5 MATCH expression: letters, digits and white space kept, everything
// else made a blank, each word a prefix term ("word*"), terms joined by blanks (AND). The
// operator words AND, OR and NOT are quoted ("AND"*) so that they are searched as words. Empty
// when there is nothing to search.
[[nodiscard]] std::string sanitize_fts_query(std::string_view query);

// The phrases of a search for rows holding any of `words`: each run of letters and digits of
// each word (as sanitize_fts_query finds them) a quoted prefix phrase ("word"*, a quote
// doubled), once however often it comes, in order. Joined by OR they are the MATCH expression;
// no text can add an operator, a column filter or a syntax error to it.
[[nodiscard]] std::vector<std::string> any_word_fts_phrases(const std::vector<std::string>& words);

// Adds the scope to `where` as one condition on the message whose id is `column`
// ("EXISTS (SELECT 1 FROM message m WHERE m.id = <column> AND ...)"), "0" when `channel_ids` is
// an empty list, and nothing when the scope restricts nothing (a blank sender restricts
// nothing). The sender is trimmed and lower-cased before it is bound.
void add_message_scope(Where& where, const MessageSearchScope& scope, std::string_view column);

// The statements SearchRepository::search_thread_ids runs for `scope`.
// A row of the full-text index matching a query, with the rank "ORDER BY rank" gives it (lower is
// better).
struct RankedMatch {
    double rank = 0.0;
    std::int64_t rowid = 0;
};

// The order of FTS5's "ORDER BY rank": lower ranks first, equal ranks in rowid order (FTS5 ranks
// the rows in rowid order and its sort keeps that order among equals).
[[nodiscard]] inline bool ranks_before(const RankedMatch& a, const RankedMatch& b) {
    return a.rank < b.rank || (a.rank == b.rank && a.rowid < b.rowid);
}

// Every row of the full-text index `search_index` matching the query (as sanitize_fts_query makes
// it an expression), with the ranks "... MATCH <expression> ORDER BY rank" gives them, in no
// order: ranked without the sort, which costs more than the ranking for a word that most rows
// hold. `fit_phrases`: whether the phrases may be fitted to the index's vocabulary (not on the
// write connection, whose temporary schema is left alone).
[[nodiscard]] DatabaseResult<std::vector<RankedMatch>> rank_title_matches(sqlite::Connection& conn,
                                                                          std::string_view query,
                                                                          bool fit_phrases);

// `hit`: the conversation, as (channel id, effective thread id), of the message one match
// indexes when that message passes the scope's message filters; binds ?1 the rowid, then the
// channels and the label (when set). `newest`: one conversation's messages that pass those
// filters, newest first, each with the rowid of its index row; binds ?1 the channel id, ?2 the
// effective thread id and ?3 the label (when set). `probe`: the ids of one conversation's thread
// rows that pass the scope's thread and snooze filters; binds ?1 the channel id, ?2 the
// effective thread id, ?3 the time, then the obligation and the priority (when set).
struct ThreadSearchStatements {
    std::string hit;
    std::string newest;
    std::string probe;
};
[[nodiscard]] ThreadSearchStatements thread_search_sql(const MessageThreadSearchScope& scope);

class SearchRepository {
  public:
    explicit SearchRepository(std::shared_ptr<Database> db);

    // Keyword search from the first hit; an empty `entity_types` means every type. `limit` 0
    // counts as 1.
    [[nodiscard]] DatabaseResult<std::vector<SearchHit>> search(
        std::string_view query, const std::vector<std::string>& entity_types,
        std::uint32_t limit) const;
    // The same, skipping `offset` hits of the merged ranking.
    [[nodiscard]] DatabaseResult<std::vector<SearchHit>> search_page(
        std::string_view query, const std::vector<std::string>& entity_types, std::uint32_t limit,
        std::uint32_t offset) const;
    // Rows holding any of the words (see any_word_fts_phrases), ranked by the BM25 of all of
    // them together, as "... MATCH 'w1* OR w2*' ORDER BY rank" ranks them, from the first hit;
    // a message's body and title scores added as in search.
    [[nodiscard]] DatabaseResult<std::vector<SearchHit>> search_any_word(
        const std::vector<std::string>& words, const std::vector<std::string>& entity_types,
        std::uint32_t limit) const;
    // Messages only, narrowed by `scope`.
    [[nodiscard]] DatabaseResult<std::vector<SearchHit>> search_messages(
        std::string_view query, const MessageSearchScope& scope, std::uint32_t limit) const;

    // Replaces the entity's index row (no visibility rule: the caller decides). `content` is cut
    // to its first 500 characters.
    [[nodiscard]] DatabaseResult<> index_entity(std::string_view entity_type,
                                                std::string_view entity_id, std::string_view title,
                                                std::string_view content,
                                                std::string_view metadata) const;
    // Removes the entity's index row, lookup row and embedding rows.
    [[nodiscard]] DatabaseResult<> remove_entity(std::string_view entity_type,
                                                 std::string_view entity_id) const;

    // Indexes up to max(limit, 1) pending message bodies, newest queued first, and returns how
    // many it wrote (a body without text counts). Texts are derived before the write
    // transaction; a message whose body generation changed meanwhile is skipped and stays
    // pending.
    [[nodiscard]] DatabaseResult<std::uint32_t> index_pending_message_bodies(
        std::uint32_t limit) const;

    // ---- the inbox thread search and the index's upkeep (search_index.cpp) ----

    // Thread ids ranked by the best full-text rank of a matching message, then by the newest
    // matching message: one read transaction on a read-only connection, every filter of `scope`
    // before the limit; the thread rows and snoozes are read only for the threads taken. Empty,
    // without touching the database, when the query has nothing to search or `scope.channel_ids` is
    // empty.
    [[nodiscard]] DatabaseResult<std::vector<std::string>> search_thread_ids(
        std::string_view query, const MessageThreadSearchScope& scope) const;

    // "SELECT COUNT(*) FROM search_index" on the write connection.
    [[nodiscard]] DatabaseResult<std::int64_t> index_size() const;

    // Refills the full-text index and its lookup from the source rows (the visibility and
    // columns of the insert triggers) in one transaction; returns the rows written. Embeddings
    // are left alone, and so is the body index unless FTS5 finds it damaged: a damaged
    // full-text table is dropped and made again first (the body index then from the texts its
    // lookup keeps). One whose pages are too damaged to drop is taken out of the schema and made
    // again in a transaction of its own, and the file is vacuumed afterwards to give its pages
    // back. On failure the former index stays as it was.
    [[nodiscard]] DatabaseResult<std::int64_t> rebuild_index() const;

    // FTS5's integrity check of both full-text tables (on the write connection), then, when
    // they are whole, the index counted against its source rows on a read-only connection. A
    // damaged table gives 0, -1 and `damaged`.
    [[nodiscard]] DatabaseResult<SearchIndexHealth> index_health() const;

    // The integrity check as in index_health (only when `check_full_text`: on a large mailbox
    // it reads every page of both full-text tables), then 0 and 0 without counting when an
    // earlier audit found the index in step, or while the lookup backfill is still registered;
    // otherwise the full audit, whose in-step result is recorded for the next call.
    [[nodiscard]] DatabaseResult<SearchIndexHealth> cached_index_health(
        bool check_full_text = true) const;

    // Records that the database is open: whether the open before this one was never closed
    // (its process ended without closing the database). note_closed records the close.
    [[nodiscard]] DatabaseResult<bool> note_opened() const;
    [[nodiscard]] DatabaseResult<> note_closed() const;

  private:
    // 0, -1 and `damaged` when FTS5 finds either full-text table damaged; else 0 and 0.
    [[nodiscard]] DatabaseResult<SearchIndexHealth> index_damage() const;
    [[nodiscard]] DatabaseResult<std::vector<SearchHit>> run_search(
        std::string_view query, const std::vector<std::string>& entity_types,
        const MessageSearchScope& scope, std::uint32_t limit, std::uint32_t offset) const;

    std::shared_ptr<Database> db_;
};

// ---- maintenance counters (table `search_maintenance`) ----

inline constexpr std::string_view kEmbeddingContentScrubKey = "embedding_content_scrub_rowid";
// "stale_embedding_prune_rowid:" + model id.
[[nodiscard]] std::string stale_embedding_prune_rowid_key(std::string_view model_id);
// "stale_embedding_prune_completed_at:" + model id.
[[nodiscard]] std::string stale_embedding_prune_completed_at_key(std::string_view model_id);

// The scrub cursor (the row is seeded by every open; a missing row is an error).
[[nodiscard]] DatabaseResult<std::int64_t> embedding_content_scrub_rowid(sqlite::Connection& conn);
[[nodiscard]] DatabaseResult<> set_embedding_content_scrub_rowid(sqlite::Connection& conn,
                                                                 std::int64_t value);
// Creates the key with value 0 unless it exists.
[[nodiscard]] DatabaseResult<> ensure_maintenance_key(sqlite::Connection& conn,
                                                      std::string_view key);
// The key's value; 0 when the key has no row.
[[nodiscard]] DatabaseResult<std::int64_t> maintenance_value(sqlite::Connection& conn,
                                                             std::string_view key);
[[nodiscard]] DatabaseResult<> set_maintenance_value(sqlite::Connection& conn, std::string_view key,
                                                     std::int64_t value);
// Sets both keys to 0.
[[nodiscard]] DatabaseResult<> reset_maintenance_values(sqlite::Connection& conn,
                                                        std::string_view first_key,
                                                        std::string_view second_key);

}  // namespace corvanta_core::store
