/*
 * Pins the exact SQL text and the bound values that `message_filter_sql` gives for a table of
 * filter shapes. `filter_cases` builds one entry per shape, and the single test translates each
 * filter and compares both halves of the result. A changed clause order, a changed space or a
 * value bound as another type therefore fails here. No database is opened, so the cases fix the
 * wording of the statement and not how SQLite runs it.
 */
#include "store/mail/message_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using sqlite::Value;

// `bindings` holds one value per "?" of `where`, in the order the marks appear in the text.
struct FilterCase {
    const char* name;
    MessageFilter filter;
    std::string where;
    std::vector<Value> bindings;
};

// Spelled out here instead of using `kSenderAddressSql`, so a change of that constant shows up as
// a failing case.
constexpr const char* kAddr = "corvanta_sender_address(sender)";

std::vector<FilterCase> filter_cases() {
    std::vector<FilterCase> cases;
    cases.push_back({"empty", {}, "", {}});
    {
        // A false flag means "do not restrict", not the opposite condition. An id list that is
        // present but empty also adds no clause, so it matches every message rather than none.
        // `limit` and `offset` are set to show that they leave no trace in the text.
        MessageFilter f;
        f.unread_only = false;
        f.exclude_deleted = false;
        f.exclude_favorited = false;
        f.thread_ids = std::vector<std::string>{};
        f.channel_ids = std::vector<std::string>{};
        f.effective_thread_ids = std::vector<std::string>{};
        f.limit = 5;
        f.offset = 2;
        cases.push_back({"false flags and empty lists restrict nothing", f, "", {}});
    }
    {
        // Six conditions but only four values: the two flags become literals in the text and take
        // no "?".
        MessageFilter f;
        f.channel_id = "c1";
        f.thread_id = "t1";
        f.status = "pending";
        f.unread_only = true;
        f.exclude_deleted = true;
        f.since_timestamp = 10.5;
        cases.push_back({"leading clauses in order",
                         f,
                         " WHERE channel_id = ? AND thread_id = ? AND status = ? AND is_read = 0 "
                         "AND status != 'deleted' AND timestamp >= ?",
                         {Value(std::string("c1")), Value(std::string("t1")),
                          Value(std::string("pending")), Value(10.5)}});
    }
    {
        // Three marks make a draft: the status, `is_draft` in the metadata, or a DRAFT label in
        // either case. The CASE keeps the JSON functions away from malformed metadata, and its
        // ELSE 0 under the NOT keeps such a message in the list. COALESCE matters because a
        // missing `is_draft` would otherwise give NULL, and NOT NULL would drop the row.
        MessageFilter f;
        f.exclude_drafts = true;
        cases.push_back(
            {"exclude drafts",
             f,
             " WHERE lower(status) != 'draft' AND NOT (CASE WHEN json_valid(metadata) THEN "
             "COALESCE(json_extract(metadata, '$.is_draft'), 0) = 1 OR EXISTS (SELECT 1 FROM "
             "json_each(metadata, '$.label_ids') WHERE upper(value) = 'DRAFT') "
             "ELSE 0 END)",
             {}});
    }
    {
        // The spaces around "Bob" are part of the search text, and lower-casing reaches beyond
        // ASCII (Ä becomes ä). `instr` takes the value literally, so "%" and "_" are no wildcards
        // as they would be with LIKE.
        MessageFilter f;
        f.sender_contains = " Bob ";
        f.title_contains = "ÄRGER";
        cases.push_back({"contains values bound untrimmed and lower-cased",
                         f,
                         " WHERE instr(lower(sender), ?) > 0 AND instr(lower(title), ?) > 0",
                         {Value(std::string(" bob ")), Value(std::string("ärger"))}});
    }
    {
        // Blankness is judged after clean-up: " <> " has no address left inside its brackets, and
        // "@@" has no domain left behind its signs.
        MessageFilter f;
        f.sender_contains = "   ";
        f.title_contains = "";
        f.sender_exact = " <> ";
        f.sender_domain = "@@";
        f.thread_obligation = "  ";
        cases.push_back({"blank values restrict nothing", f, "", {}});
    }
    {
        MessageFilter f;
        f.sender_exact = " <Ann@Example.COM> ";
        f.sender_domain = "@@Example.com";
        cases.push_back(
            {"sender address and domain",
             f,
             std::string(" WHERE ") + kAddr + " = ? AND substr(" + kAddr + ", instr(" + kAddr +
                 ", '@') + 1) = ?",
             {Value(std::string("ann@example.com")), Value(std::string("example.com"))}});
    }
    {
        // Two thread ids still make one "?", and the quote inside `c"1` arrives escaped in the
        // JSON text. The upper time bound stands between the two lists, so the values must follow
        // that order too.
        MessageFilter f;
        f.thread_ids = std::vector<std::string>{"a", "b"};
        f.until_timestamp = 99.0;
        f.channel_ids = std::vector<std::string>{"c\"1"};
        f.priority = "high";
        cases.push_back({"id lists as one JSON array each",
                         f,
                         " WHERE thread_id IN (SELECT value FROM json_each(?)) AND timestamp <= ? "
                         "AND channel_id IN (SELECT value FROM json_each(?)) AND priority = ?",
                         {Value(std::string(R"(["a","b"])")), Value(99.0),
                          Value(std::string(R"(["c\"1"])")), Value(std::string("high"))}});
    }
    {
        // Both conditions sit in one EXISTS, so a single thread row has to meet them together. The
        // thread is found by the message's `thread_id`, else the part of `key` after its first
        // ":", else the message id: an empty `thread_id` with key "c1:t9" looks for "t9". `IS`
        // lets a NULL channel match a NULL channel, which "=" would not. The leading space of the
        // obligation is bound as given.
        MessageFilter f;
        f.thread_obligation = " needs_reply";
        f.thread_priority = "high";
        cases.push_back(
            {"thread row conditions",
             f,
             " WHERE EXISTS (SELECT 1 FROM thread t INDEXED BY idx_thread_channel_external WHERE "
             "t.status != 'deleted' AND t.channel_id IS message.channel_id AND t.external_id = "
             "COALESCE(NULLIF(message.thread_id, ''), CASE WHEN INSTR(message.key, ':') > 0 "
             "THEN NULLIF(SUBSTR(message.key, INSTR(message.key, ':') + 1), '') ELSE NULL END, "
             "message.id) AND t.obligation_status = ? AND t.priority = ?)",
             {Value(std::string(" needs_reply")), Value(std::string("high"))}});
    }
    {
        // Without an obligation its condition is left out of the subquery, while the lookup of the
        // thread stays the same.
        MessageFilter f;
        f.thread_priority = "low";
        cases.push_back(
            {"thread priority alone",
             f,
             " WHERE EXISTS (SELECT 1 FROM thread t INDEXED BY idx_thread_channel_external WHERE "
             "t.status != 'deleted' AND t.channel_id IS message.channel_id AND t.external_id = "
             "COALESCE(NULLIF(message.thread_id, ''), CASE WHEN INSTR(message.key, ':') > 0 "
             "THEN NULLIF(SUBSTR(message.key, INSTR(message.key, ':') + 1), '') ELSE NULL END, "
             "message.id) AND t.priority = ?)",
             {Value(std::string("low"))}});
    }
    {
        // A message that was never snoozed has NULL in `snoozed_until`, which `<=` alone would
        // drop. Here the CASE is not negated, so a message with malformed metadata counts as not
        // carrying the label and is left out.
        MessageFilter f;
        f.visible_asof = 7.0;
        f.exclude_favorited = true;
        f.label_external_id = "";
        cases.push_back({"snooze, favourite and label",
                         f,
                         " WHERE (snoozed_until IS NULL OR snoozed_until <= ?) AND is_favorited = "
                         "0 AND CASE WHEN json_valid(metadata) THEN EXISTS (SELECT 1 FROM "
                         "json_each(metadata, '$.label_ids') WHERE value = ?) ELSE 0 "
                         "END",
                         {Value(7.0), Value(std::string(""))}});
    }
    {
        // With effective thread ids the channel comparison goes through COALESCE, so a NULL
        // channel counts as the empty one. The thread expression takes the same three steps as the
        // thread row lookup: a message "m5" with no `thread_id` and no ":" in its key is matched
        // as "m5".
        MessageFilter f;
        f.channel_id = "c1";
        f.effective_thread_ids = std::vector<std::string>{"x"};
        cases.push_back(
            {"effective threads switch the channel clause",
             f,
             " WHERE COALESCE(channel_id, '') = ? AND COALESCE(NULLIF(thread_id, ''), CASE WHEN "
             "INSTR(key, ':') > 0 THEN NULLIF(SUBSTR(key, INSTR(key, ':') + 1), '') END, id) IN "
             "(SELECT value FROM json_each(?))",
             {Value(std::string("c1")), Value(std::string(R"(["x"])"))}});
    }
    {
        // Continues a list that runs by falling time and then falling id. After (12.5, "m7"), a
        // message at 12.5 with id "m6" passes, "m7" itself does not, and one at 12.0 passes
        // whatever its id. The time is bound twice because the text has two marks for it.
        MessageFilter f;
        f.exclude_deleted = true;
        f.after = MessageListPosition{12.5, "m7"};
        cases.push_back({"after a list position",
                         f,
                         " WHERE status != 'deleted' AND timestamp <= ? AND (timestamp < ? OR id "
                         "< ?)",
                         {Value(12.5), Value(12.5), Value(std::string("m7"))}});
    }
    return cases;
}

TEST(MessageFilterSql, Goldens) {
    for (const auto& c : filter_cases()) {
        SCOPED_TRACE(c.name);
        auto sql = message_filter_sql(c.filter);
        // A failed translation ends the whole test, since there would be no result to read; the
        // two comparisons below let the remaining cases run.
        ASSERT_TRUE(sql.has_value());
        EXPECT_EQ(sql->sql(), c.where);
        EXPECT_EQ(sql->params(), c.bindings);
    }
}

}  // namespace
}  // namespace corvanta_core::store
