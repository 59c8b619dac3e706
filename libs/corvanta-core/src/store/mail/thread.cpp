/*
 * Lists, derives and stores conversation rows. Listings are built as SQL from a filter; a listing
 * for a label and channel also gets rows summarised on the fly from messages whose conversation
 * has no stored row, merged in the same order. The derive functions turn a conversation's messages
 * into one row without touching the database, with an id computed from channel and conversation,
 * so deriving again addresses the same row. The repository runs the reads on read connections,
 * writes under the connection lock, and refreshes its observers once that lock is released.
 */
#include "store/mail/thread.hpp"

#include "base/clock.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "message_text/conversation.hpp"
#include "store/common/query.hpp"
#include "store/common/records.hpp"

#include <algorithm>
#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kTable = "thread";

// The conditions find a thread's messages with one probe of
// idx_message_effective_thread_latest: the first two terms are the index's own key expressions
// (the effective conversation written exactly as the index writes it), `+t.external_id` keeps the
// thread column's TEXT affinity from ruling the index out, and `+m.status` keeps the planner off
// the status indices, whose range is every inbox message of the account. The exact channel match
// (NULL only with NULL) then narrows the probe's COALESCE form; it can differ from it only when
// the thread's channel is NULL or empty, and is tested only then, so that a thread with a
// channel is answered from the index without reading the message row.
#define CORVANTA_THREAD_MESSAGE_PROBE                                                             \
    "COALESCE(m.channel_id, '') = COALESCE(t.channel_id, '') AND COALESCE(NULLIF(m.thread_id, "   \
    "''), CASE WHEN INSTR(m.key, ':') > 0 THEN NULLIF(SUBSTR(m.key, INSTR(m.key, ':') + 1), '') " \
    "END, m.id) = +t.external_id AND (COALESCE(t.channel_id, '') != '' OR m.channel_id IS "       \
    "t.channel_id)"

// A stored row alone does not put a thread in the inbox listing: at least one of its messages must
// still be pending. The text refers to the outer table as `t`, so it fits only a query that uses
// that alias.
constexpr std::string_view kInboxCondition =
    "EXISTS (SELECT 1 FROM message m WHERE " CORVANTA_THREAD_MESSAGE_PROBE
    " AND +m.status = 'pending')";

// Archived messages count here, unlike in the inbox condition; only deleted ones are left out. The
// placeholder is positional, so the label has to be bound in the place where this clause is added.
constexpr std::string_view kThreadLabelCondition =
    "EXISTS (SELECT 1 FROM message m JOIN message_label ml ON ml.message_id = m.id "
    "WHERE " CORVANTA_THREAD_MESSAGE_PROBE
    " AND +m.status != 'deleted' AND ml.label_external_id = ?)";

#undef CORVANTA_THREAD_MESSAGE_PROBE

// An empty `source_id` is filled from the channel: with '' and a channel whose source is 's1',
// 's1' is stored, and '' if there is no such channel. Every column but `id` is replaced on
// conflict, `created_at` included, so a caller that wants to keep the first creation time has to
// pass it in again.
constexpr std::string_view kThreadUpsert =
    "INSERT INTO thread (id, channel_id, source_id, external_id, key, subject, preview, "
    "participants, message_count, is_all_read, has_favorited, latest_message_at, "
    "first_message_at, created_at, updated_at, status, obligation_status, priority) VALUES "
    "(?1,?2,COALESCE(NULLIF(?3, ''), (SELECT source_id FROM channel WHERE id = ?2), ''),?4,?5,?6,"
    "?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18) ON CONFLICT(id) DO UPDATE SET "
    "channel_id = excluded.channel_id, source_id = excluded.source_id, "
    "external_id = excluded.external_id, key = excluded.key, subject = excluded.subject, "
    "preview = excluded.preview, participants = excluded.participants, "
    "message_count = excluded.message_count, is_all_read = excluded.is_all_read, "
    "has_favorited = excluded.has_favorited, latest_message_at = excluded.latest_message_at, "
    "first_message_at = excluded.first_message_at, created_at = excluded.created_at, "
    "updated_at = excluded.updated_at, status = excluded.status, "
    "obligation_status = excluded.obligation_status, priority = excluded.priority";

// A filter text that is blank after trimming counts as not given. The comparison itself later uses
// the text untrimmed.
bool has_text(const std::optional<std::string>& value) {
    return value && !corvanta_base::text::trim_unicode_whitespace(*value).empty();
}

// The listing of `filter` selecting `columns`, narrowed to `selection` when there is one.
DatabaseResult<BoundSql> list_sql(const ThreadFilter& filter, std::string_view columns,
                                  const ThreadSelection* selection = nullptr) {
    // Clauses use positional placeholders and each value is added together with its clause, so the
    // order of these calls is also the order of the bound parameters.
    Where where;
    const bool label = filter.label_external_id.has_value();
    if (label && !filter.channel_id) {
        // A provider label names a folder of one channel only: without the channel nothing
        // matches, and the label is not bound.
        where.add("0");
    } else if (label) {
        where.add(kThreadLabelCondition, *filter.label_external_id);
    } else {
        where.add(kInboxCondition);
    }
    if (auto added = where.add_in_list("t.id", filter.ids); !added) {
        return std::unexpected(std::move(added.error()));
    }
    where.add_if("t.channel_id = ?", filter.channel_id);
    where.add_flag("t.is_all_read = 0", filter.unread_only);
    where.add_flag("t.has_favorited = 1", filter.favorited_only);
    where.add_flag("t.status != 'deleted'", filter.exclude_deleted);
    if (has_text(filter.obligation)) {
        where.add("t.obligation_status = ?", *filter.obligation);
    }
    if (has_text(filter.priority)) {
        where.add("t.priority = ?", *filter.priority);
    }
    if (auto added = where.add_in_list("t.external_id", filter.external_ids); !added) {
        return std::unexpected(std::move(added.error()));
    }
    // The window excludes its start and includes its end: with 100 and 200, a message time of 100
    // is out and 200 is in. Adjoining windows therefore never share a thread.
    if (selection != nullptr && selection->external_ids.empty()) {
        // The window alone is a range of the latest-message index.
        where.add_all("t.is_all_read = 0 AND t.latest_message_at > ? AND t.latest_message_at <= ?",
                      {selection->unread_after, selection->unread_until});
    } else if (selection != nullptr) {
        // With ids given, a thread qualifies by the window or by its id, and a named thread may be
        // read already. The outer parentheses in the clause keep the OR from swallowing the other
        // conditions, and one JSON parameter carries ids of any number.
        auto ids = json_text_array(selection->external_ids);
        if (!ids) {
            return std::unexpected(std::move(ids.error()));
        }
        where.add_all(
            "(t.is_all_read = 0 AND t.latest_message_at > ? AND t.latest_message_at <= ? "
            "OR t.external_id IN (SELECT value FROM json_each(?)))",
            {selection->unread_after, selection->unread_until, std::move(*ids)});
    }
    // This ordering has to match `listed_before`, because `list_on` merges these rows with others
    // sorted by it.
    return BoundSql{
        where.select_list(columns, "thread t", "t.latest_message_at DESC, t.id ASC", filter.limit),
        where.params()};
}

// The label listing's conversations that have no stored row, summarised from their messages and
// narrowed by the rest of the filter, newest first (defined below).
DatabaseResult<std::vector<Thread>> label_only_threads(sqlite::Connection& conn,
                                                       const ThreadFilter& filter);

// Newest first, then by id: the order of every listing.
bool listed_before(const Thread& a, const Thread& b) {
    // A total order gives even a NaN time a fixed place; with plain `<` it would break the strict
    // ordering that sorting and merging need.
    const auto order =
        corvanta_base::numeric::total_order_compare(a.latest_message_at, b.latest_message_at);
    if (order != 0) {
        return order > 0;
    }
    return a.id < b.id;
}

// Runs a listing with the caller's choice of columns and the mapper that fits them; the two have
// to be changed together.
template <class Map>
DatabaseResult<std::vector<Thread>> list_on(sqlite::Connection& conn, const ThreadFilter& filter,
                                            std::string_view columns, Map map,
                                            const ThreadSelection* selection = nullptr) {
    auto built = list_sql(filter, columns, selection);
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    auto rows = list_values(conn, built->sql, built->params, map);
    // Rows made from messages are added only for a label listing with its channel. A selection
    // asks about stored rows alone, and without a channel the label matches nothing.
    if (!rows || selection != nullptr || !filter.label_external_id || !filter.channel_id) {
        return rows;
    }
    // A label also names conversations kept out of the inbox: sent mail since archived, a new
    // message's draft. They have no stored row; each is shown with one made from its messages.
    auto more = label_only_threads(conn, filter);
    if (!more) {
        return std::unexpected(std::move(more.error()));
    }
    if (more->empty()) {
        return rows;
    }
    std::vector<Thread> merged;
    merged.reserve(rows->size() + more->size());
    // Merging needs both inputs sorted by `listed_before`: the query's ORDER BY does that for one
    // and the final sort in `label_only_threads` for the other.
    std::merge(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()),
               std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()),
               std::back_inserter(merged), listed_before);
    // The limit was applied to each side on its own, so the merged list may hold up to twice as
    // many rows. With a limit of 50, two full sides give 100, of which the first 50 stay.
    if (filter.limit && merged.size() > *filter.limit) {
        merged.resize(*filter.limit);
    }
    return merged;
}

DatabaseResult<std::vector<Thread>> list_on(sqlite::Connection& conn, const ThreadFilter& filter) {
    return list_on(conn, filter, kThreadColumns, thread_from_row);
}

}  // namespace

// Picks the conversation a message belongs to: its thread id, else the part of the key after the
// first colon, else its own id. "c1:abc" gives "abc", "c1:a:b" gives "a:b", and "c1:" falls
// through to the message id. The SQL expression in the message probe above follows the same steps;
// if one changes without the other, listings and derived rows disagree about which messages belong
// together.
std::string effective_thread_id(std::string_view message_id,
                                std::optional<std::string_view> thread_id,
                                std::optional<std::string_view> key) {
    if (thread_id && !thread_id->empty()) {
        return std::string(*thread_id);
    }
    if (key) {
        const auto colon = key->find(':');
        if (colon != std::string_view::npos && colon + 1 < key->size()) {
            return std::string(key->substr(colon + 1));
        }
    }
    return std::string(message_id);
}

// Only the channel is lower-cased; the conversation id keeps its case. "Ch1" with "AbC" gives
// "ch1:AbC", and a missing channel gives ":AbC".
std::string thread_key(std::optional<std::string_view> channel_id, std::string_view effective_id) {
    std::string key = channel_id ? corvanta_base::text::to_lower(*channel_id) : std::string();
    key.push_back(':');
    key.append(effective_id);
    return key;
}

// A version 5 UUID depends on nothing but namespace and name, so a conversation gets the same id
// each time and the upsert finds its row by `id`. A change to the key format or the namespace
// would give existing conversations new ids and leave their old rows behind.
std::string thread_row_id(std::string_view key) {
    return corvanta_base::uuid::v5(corvanta_base::uuid::kNamespaceOid, key).to_string();
}

// The types are matched to the cells of `kThreadColumns` by position, so a column added or moved
// there needs the same change here.
DatabaseResult<Thread> thread_from_row(const db::Row& row) {
    return RecordMapper<Thread, std::string, std::optional<std::string>, std::string,
                        std::optional<std::string>, std::optional<std::string>, std::string,
                        std::optional<std::string>, std::optional<std::string>, std::int64_t, bool,
                        bool, double, double, double, double, std::string, std::string,
                        std::string>{}(row);
}

// Fills only the fields a summary shows; the rest keep their defaults, so such a row must not be
// written back with `upsert`, which replaces the whole stored row. The cells follow the order of
// `kThreadSummaryColumns`.
DatabaseResult<Thread> thread_summary_from_row(const db::Row& row) {
    std::optional<DatabaseError> failure;
    Thread t;
    t.id = row.cell<std::string>(0, failure);
    t.channel_id = row.cell<std::optional<std::string>>(1, failure);
    t.external_id = row.cell<std::optional<std::string>>(2, failure);
    t.subject = row.cell<std::string>(3, failure);
    t.preview = row.cell<std::optional<std::string>>(4, failure);
    t.is_all_read = row.cell<bool>(5, failure);
    t.latest_message_at = row.cell<double>(6, failure);
    t.status = row.cell<std::string>(7, failure);
    // The cell reads share one `failure`, so a single check after the last of them covers the row.
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return t;
}

// Gives the statement for the stored rows only; what `list_on` adds for a label from messages is
// not part of it.
DatabaseResult<BoundSql> thread_list_sql(const ThreadFilter& filter) {
    return list_sql(filter, kThreadColumns);
}

// The comparison is exact, so an unknown word or another letter case ranks lowest with 0.
int priority_level(std::string_view priority) noexcept {
    if (priority == "urgent") {
        return 3;
    }
    if (priority == "high") {
        return 2;
    }
    if (priority == "normal") {
        return 1;
    }
    return 0;
}

namespace {

// The row summarising `kept` (not empty; one conversation's messages).
DatabaseResult<Thread> summarise_thread(std::vector<const Message*> kept,
                                        const std::optional<std::string>& owner_name,
                                        std::optional<double> existing_created_at, double now) {
    // Timestamps from providers may be anything a double holds: a total order keeps the sort
    // well defined when one of them is NaN.
    std::sort(kept.begin(), kept.end(), [](const Message* a, const Message* b) {
        const auto order = corvanta_base::numeric::total_order_compare(a->timestamp, b->timestamp);
        if (order != 0) {
            return order < 0;
        }
        // Equal times are settled by id, so the choice of newest message, and with it subject and
        // preview, does not depend on the order of the input.
        return a->id < b->id;
    });

    // `back()` needs at least one message, which both derive functions check before calling.
    const Message& newest = *kept.back();
    Thread t;
    // The identity comes from the newest message alone, so the caller has to pass messages of a
    // single conversation; a stray one would be counted under the wrong row.
    const std::string effective = effective_thread_id(newest.id, newest.thread_id, newest.key);
    t.key = thread_key(newest.channel_id, effective);
    t.id = thread_row_id(*t.key);
    t.channel_id = newest.channel_id;
    t.external_id = effective;
    t.subject = newest.title;
    t.preview = newest.preview;
    t.source_id = newest.source_id;

    // Senders are listed in order of their first message, oldest first. They are compared as whole
    // strings, so the same address with and without a display name appears twice.
    std::vector<std::string> senders;
    for (const auto* m : kept) {
        if (m->sender && !m->sender->empty() &&
            std::find(senders.begin(), senders.end(), *m->sender) == senders.end()) {
            senders.push_back(*m->sender);
        }
    }
    auto participants = json_text_array(senders);
    if (!participants) {
        return std::unexpected(std::move(participants.error()));
    }
    t.participants_json = std::move(*participants);
    t.message_count = static_cast<std::int64_t>(kept.size());
    t.is_all_read =
        std::all_of(kept.begin(), kept.end(), [](const Message* m) { return m->is_read; });
    t.has_favorited =
        std::any_of(kept.begin(), kept.end(), [](const Message* m) { return m->is_favorited; });
    t.latest_message_at = newest.timestamp;
    t.first_message_at = kept.front()->timestamp;

    // Starting below the lowest level lets the first message always set a priority, even an
    // unknown one.
    int best = -1;
    for (const auto* m : kept) {
        const int level = priority_level(m->priority);
        // With `>=` the newest among equally ranked messages supplies the text. For "high",
        // "normal", "high" the last one wins, and for two unknown words, both level 0, the later
        // word is kept.
        if (level >= best) {
            best = level;
            t.priority = m->priority;
        }
    }

    // Whose turn it is depends on the owner's place in the order. If the owner wrote last, the
    // others are awaited; if the owner wrote earlier and someone else last, a reply is needed. A
    // conversation the owner never wrote in stays at "none", as does one with no known owner.
    t.obligation_status = "none";
    const std::string owner = owner_name ? message_text::bare_address(*owner_name) : std::string();
    if (!owner.empty()) {
        auto from_owner = [&](const Message* m) {
            // Comparing bare addresses lets a sender with a display name still match the owner's
            // address.
            return m->sender && message_text::bare_address(*m->sender) == owner;
        };
        if (from_owner(&newest)) {
            t.obligation_status = "awaiting_them";
        } else if (std::any_of(kept.begin(), kept.end() - 1, from_owner)) {
            t.obligation_status = "needs_reply";
        }
    }

    t.status = "active";
    t.updated_at = now;
    // The upsert overwrites `created_at`, so a row derived again keeps its age only if the caller
    // passes the stored value.
    t.created_at = existing_created_at.value_or(now);
    return t;
}

// The messages of `messages` neither deleted nor drafts.
std::vector<const Message*> undrafted(std::span<const Message> messages) {
    // The result points into `messages`, whose storage has to outlive it.
    std::vector<const Message*> kept;
    kept.reserve(messages.size());
    for (const auto& m : messages) {
        if (m.status != "deleted" && !is_draft(m)) {
            kept.push_back(&m);
        }
    }
    return kept;
}

}  // namespace

// Derives the inbox row of a conversation. An empty result is no error: it says that no message
// keeps the conversation in the inbox, for example when all are archived.
DatabaseResult<std::optional<Thread>> derive_thread(std::span<const Message> messages,
                                                    const std::optional<std::string>& owner_name,
                                                    std::optional<double> existing_created_at,
                                                    double now) {
    std::vector<const Message*> kept = undrafted(messages);
    // Tested after drafts are dropped, so a pending draft alone gives no row. One pending message
    // is enough, though, and the archived ones then count in the summary too.
    const bool any_pending = std::any_of(kept.begin(), kept.end(),
                                         [](const Message* m) { return m->status == "pending"; });
    if (!any_pending) {
        return std::optional<Thread>{};
    }
    auto row = summarise_thread(std::move(kept), owner_name, existing_created_at, now);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    return std::optional<Thread>(std::move(*row));
}

// Unlike `derive_thread`, this needs no pending message, since a label can name a conversation
// that has left the inbox.
DatabaseResult<std::optional<Thread>> derive_label_thread(
    std::span<const Message> messages, const std::optional<std::string>& owner_name, double now) {
    std::vector<const Message*> kept = undrafted(messages);
    // Drafts are used only when there is nothing else. A lone draft gives a row with a count of 1,
    // while a draft beside a sent message is left out of the count.
    if (kept.empty()) {
        for (const auto& m : messages) {
            if (m.status != "deleted") {
                kept.push_back(&m);
            }
        }
    }
    if (kept.empty()) {
        return std::optional<Thread>{};
    }
    // There is no stored row to take a creation time from, so `created_at` is the time of the
    // listing and differs from one call to the next.
    auto row = summarise_thread(std::move(kept), owner_name, std::nullopt, now);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    return std::optional<Thread>(std::move(*row));
}

namespace {

// Conversations read together when a label listing makes their rows.
constexpr std::size_t kLabelConversationsPerRead = 250;

// Whether a made row passes the clauses of `filter` after its base condition (as the listing's
// SQL tests a stored row).
bool passes_filter(const Thread& t, const ThreadFilter& filter) {
    // An absent list and an empty one both mean no restriction; a missing value never matches a
    // list that has entries.
    const auto listed_in = [](const std::optional<std::vector<std::string>>& list,
                              const std::optional<std::string>& value) {
        return !list || list->empty() ||
               (value && std::find(list->begin(), list->end(), *value) != list->end());
    };
    // These tests repeat the clauses of `list_sql` for rows that never pass through SQL. A filter
    // added there has to be added here as well, or label listings will show made rows that the
    // filter should have removed.
    return listed_in(filter.ids, t.id) &&
           (!filter.channel_id || t.channel_id == filter.channel_id) &&
           !(filter.unread_only.value_or(false) && t.is_all_read) &&
           !(filter.favorited_only.value_or(false) && !t.has_favorited) &&
           !(filter.exclude_deleted.value_or(false) && t.status == "deleted") &&
           (!has_text(filter.obligation) || t.obligation_status == *filter.obligation) &&
           (!has_text(filter.priority) || t.priority == *filter.priority) &&
           listed_in(filter.external_ids, t.external_id);
}

// Both the channel and the label are dereferenced without a test, so they have to be set;
// `list_on` returns before this call when either is missing.
DatabaseResult<std::vector<Thread>> label_only_threads(sqlite::Connection& conn,
                                                       const ThreadFilter& filter) {
    // The conversations of the channel with a message carrying the label, in any status but
    // deleted, and no stored row.
    static const std::string sql =
        "SELECT DISTINCT " + std::string(kEffectiveThreadIdSql) +
        " FROM message_label ml JOIN message m ON m.id = ml.message_id WHERE ml.channel_id = ?1 "
        "AND ml.label_external_id = ?2 AND m.channel_id = ?1 AND m.status != 'deleted' AND NOT "
        "EXISTS (SELECT 1 FROM thread t WHERE t.channel_id = ?1 AND t.external_id = " +
        std::string(kEffectiveThreadIdSql) + ")";
    auto ids = conn.query_all<std::string>(sql, *filter.channel_id, *filter.label_external_id);
    if (!ids) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(ids.error())));
    }
    std::vector<Thread> out;
    // The usual case when every labelled conversation has a row: it ends before the channel lookup
    // and the message reads.
    if (ids->empty()) {
        return out;
    }
    // For a channel that is not a live email channel the name is empty, and the made rows get the
    // obligation "none".
    auto owner = email_channel_name(conn, *filter.channel_id);
    if (!owner) {
        return std::unexpected(std::move(owner.error()));
    }
    // Taken once, so the rows of one listing share the same time.
    const double now = corvanta_base::clock::now_seconds();
    // The reads are split by conversation, not by message, so each conversation arrives whole and
    // its count and flags are right. For 600 conversations the ranges are 0 to 250, 250 to 500 and
    // 500 to 600.
    for (std::size_t from = 0; from < ids->size(); from += kLabelConversationsPerRead) {
        const std::size_t to = std::min(ids->size(), from + kLabelConversationsPerRead);
        MessageFilter members;
        members.channel_id = *filter.channel_id;
        members.effective_thread_ids =
            std::vector<std::string>(ids->begin() + static_cast<std::ptrdiff_t>(from),
                                     ids->begin() + static_cast<std::ptrdiff_t>(to));
        members.exclude_deleted = true;
        auto listed = list_messages(conn, members);
        if (!listed) {
            return std::unexpected(std::move(listed.error()));
        }
        std::map<std::string, std::vector<Message>, std::less<>> by_conversation;
        for (Message& message : *listed) {
            // Worked out in its own statement because the next one moves the message, and the id
            // is read from its fields.
            std::string external_id =
                effective_thread_id(message.id, message.thread_id, message.key);
            by_conversation[std::move(external_id)].push_back(std::move(message));
        }
        for (const auto& [external_id, of] : by_conversation) {
            auto row = derive_label_thread(of, *owner, now);
            if (!row) {
                return std::unexpected(std::move(row.error()));
            }
            // Read state, obligation and priority are known only once the row is made, so the
            // filter cannot be applied any earlier.
            if (*row && passes_filter(**row, filter)) {
                out.push_back(std::move(**row));
            }
        }
    }
    // The map yields conversations by id within each read, so the sort is needed for the caller's
    // merge. The limit comes after it, otherwise newer rows from a later read could be cut in
    // favour of older ones.
    std::sort(out.begin(), out.end(), listed_before);
    if (filter.limit && out.size() > *filter.limit) {
        out.resize(*filter.limit);
    }
    return out;
}

}  // namespace

// Looks up many conversations of one channel in one query. Conversations without a stored row are
// simply absent from the map.
DatabaseResult<std::map<std::string, Thread>> find_threads_by_conversations(
    sqlite::Connection& conn, const std::optional<std::string>& channel_id,
    const std::vector<std::string>& external_ids) {
    std::map<std::string, Thread> found;
    if (external_ids.empty()) {
        return found;
    }
    // Passing the ids as one JSON array keeps the SQL text the same for any number of them, so the
    // cached statement can be reused.
    auto ids = json_text_array(external_ids);
    if (!ids) {
        return std::unexpected(std::move(ids.error()));
    }
    // Lowest id first, so the first row of a conversation is the one `find_by_conversation`
    // finds.
    static const std::string sql = "SELECT " + std::string(kThreadColumns) +
                                   " FROM thread WHERE channel_id IS ?1 AND external_id IN "
                                   "(SELECT value FROM json_each(?2)) ORDER BY id ASC";
    // A missing channel is bound as NULL, and `IS` in the query then matches rows without a
    // channel, which `=` never would.
    const std::vector<sqlite::Value> params{
        channel_id ? sqlite::Value(*channel_id) : sqlite::Value(sqlite::Null{}),
        sqlite::Value(std::move(*ids))};
    auto rows = list_values(conn, sql, params, thread_from_row, Prepare::Cached);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    for (Thread& row : *rows) {
        if (row.external_id) {
            // Copied before the call, since the row that holds it is moved in the same call.
            // `try_emplace` keeps the first entry, so with the ascending order the lowest id wins
            // among duplicates.
            const std::string external_id = *row.external_id;
            found.try_emplace(external_id, std::move(row));
        }
    }
    return found;
}

// Reads only the id, key and creation time, for callers that do not need the whole row. The
// creation time is what `derive_thread` takes to keep a row's age.
DatabaseResult<std::map<std::string, StoredThreadKey>> find_thread_keys_by_conversations(
    sqlite::Connection& conn, const std::optional<std::string>& channel_id,
    const std::vector<std::string>& external_ids) {
    std::map<std::string, StoredThreadKey> found;
    if (external_ids.empty()) {
        return found;
    }
    auto ids = json_text_array(external_ids);
    if (!ids) {
        return std::unexpected(std::move(ids.error()));
    }
    // Ordered as `find_threads_by_conversations` reads, so the same row of a conversation wins.
    auto rows =
        conn.query_all<std::optional<std::string>, std::string, std::optional<std::string>, double>(
            "SELECT external_id, id, key, created_at FROM thread WHERE channel_id IS ?1 AND "
            "external_id IN (SELECT value FROM json_each(?2)) ORDER BY id ASC",
            channel_id, *ids);
    if (!rows) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(rows.error())));
    }
    for (auto& [external_id, id, key, created_at] : *rows) {
        if (external_id) {
            found.try_emplace(std::move(*external_id),
                              StoredThreadKey{std::move(id), std::move(key), created_at});
        }
    }
    return found;
}

// Gives no name when the channel is missing, deleted or not an email channel. Callers use the name
// as the owner's address when they work out the obligation.
DatabaseResult<std::optional<std::string>> email_channel_name(sqlite::Connection& conn,
                                                              std::string_view channel_id) {
    return db::query_row_optional(conn,
                                  "SELECT name FROM channel WHERE id = ?1 AND capability = "
                                  "'email' AND status != 'deleted'",
                                  db::ColumnMapper<std::string>{}, channel_id);
}

// Opens no transaction and notifies no observer; both are left to the caller. It stops at the
// first failure, with the rows before it already written, so more than one row needs a transaction
// around the call. Removals come last, so an id in both lists ends up deleted.
DatabaseResult<> write_thread_rows(sqlite::Connection& conn, const std::vector<Thread>& upserts,
                                   const std::vector<std::string>& removals) {
    for (const Thread& t : upserts) {
        if (auto done =
                execute(conn, kThreadUpsert, t.id, t.channel_id, t.source_id, t.external_id, t.key,
                        t.subject, t.preview, t.participants_json, t.message_count, t.is_all_read,
                        t.has_favorited, t.latest_message_at, t.first_message_at, t.created_at,
                        t.updated_at, t.status, t.obligation_status, t.priority);
            !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    for (const std::string& id : removals) {
        if (auto done = execute(conn, "DELETE FROM thread WHERE id = ?1", id); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    return {};
}

// `db` has already been moved from when the list is built, so the lambda copies the member `db_`,
// which therefore has to be initialised before `table_`.
ThreadRepository::ThreadRepository(std::shared_ptr<Database> db)
    : db_(std::move(db)), table_([db = db_](const ThreadFilter& filter) {
          // The list holds the database, never the registry.
          return db->with_read_conn(
              [&](sqlite::Connection& conn) { return list_on(conn, filter); });
      }) {}

DatabaseResult<std::vector<Thread>> ThreadRepository::list(const ThreadFilter& filter) const {
    return db_->with_read_conn([&](sqlite::Connection& conn) { return list_on(conn, filter); });
}

// For a label listing, the rows made from messages are complete ones, so a result can mix them
// with rows that hold only the summary fields.
DatabaseResult<std::vector<Thread>> ThreadRepository::list_summaries(
    const ThreadFilter& filter) const {
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return list_on(conn, filter, kThreadSummaryColumns, thread_summary_from_row);
    });
}

// Narrows a summary listing to the selection's unread window and named conversations. Since a
// selection is passed, no rows are made from messages, even with a label in the filter.
DatabaseResult<std::vector<Thread>> ThreadRepository::list_summaries_of(
    const ThreadFilter& filter, const ThreadSelection& selection) const {
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return list_on(conn, filter, kThreadSummaryColumns, thread_summary_from_row, &selection);
    });
}

DatabaseResult<Thread> ThreadRepository::get(std::string_view id) const {
    return get_by_id(*db_, kTable, kThreadColumns, id, thread_from_row);
}

DatabaseResult<std::optional<Thread>> ThreadRepository::find_by_conversation(
    const std::optional<std::string>& channel_id, std::string_view external_id) const {
    // Nothing in the lookup assumes a single row per conversation: the lowest id is taken, the
    // same row that the batch lookups keep.
    static const std::string sql = "SELECT " + std::string(kThreadColumns) +
                                   " FROM thread WHERE channel_id IS ?1 AND external_id = ?2 "
                                   "ORDER BY id ASC LIMIT 1";
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, sql, thread_from_row, channel_id, external_id);
    });
}

DatabaseResult<std::map<std::string, Thread>> ThreadRepository::find_by_conversations(
    const std::optional<std::string>& channel_id,
    const std::vector<std::string>& external_ids) const {
    // Answered before a read connection is taken.
    if (external_ids.empty()) {
        return std::map<std::string, Thread>{};
    }
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return find_threads_by_conversations(conn, channel_id, external_ids);
    });
}

DatabaseResult<> ThreadRepository::upsert(const Thread& t) const {
    {
        // The inner block ends the lock before the observers are notified, because their refresh
        // runs the listings again and should not do so while this write holds the connection.
        auto held = db_->lock_conn();
        auto written =
            execute(held.conn(), kThreadUpsert, t.id, t.channel_id, t.source_id, t.external_id,
                    t.key, t.subject, t.preview, t.participants_json, t.message_count,
                    t.is_all_read, t.has_favorited, t.latest_message_at, t.first_message_at,
                    t.created_at, t.updated_at, t.status, t.obligation_status, t.priority);
        if (!written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    return notify_observers();
}

// Writes a set of rows and removals as a unit and notifies once at the end, so observers never see
// half of it. On a failure they are not notified at all.
DatabaseResult<> ThreadRepository::write_all(const std::vector<Thread>& upserts,
                                             const std::vector<std::string>& removals) const {
    // With nothing to write there is no lock, no transaction and no refresh.
    if (upserts.empty() && removals.empty()) {
        return {};
    }
    {
        auto held = db_->lock_conn();
        if (upserts.size() + removals.size() == 1) {
            // One statement is a transaction of its own.
            if (auto written = write_thread_rows(held.conn(), upserts, removals); !written) {
                return written;
            }
        } else {
            // Declared after `held`, so the transaction object is destroyed first, while the
            // connection is still locked.
            auto tx = sqlite::Transaction::begin(held.conn());
            if (!tx) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(tx.error())));
            }
            if (auto written = write_thread_rows(held.conn(), upserts, removals); !written) {
                (void)tx->rollback();
                // The error returned is that of the failed write; the result of the rollback is
                // dropped so it cannot hide the cause.
                return written;
            }
            if (auto committed = tx->commit(); !committed) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(committed.error())));
            }
        }
    }
    return notify_observers();
}

DatabaseResult<> ThreadRepository::remove(std::string_view id) const {
    return remove_by_id(*db_, "DELETE FROM thread WHERE id = ?1", id,
                        [this] { return notify_observers(); });
}

DatabaseResult<> ThreadRepository::soft_delete(std::string_view id) const {
    // Declared outside the block so the result outlives the lock.
    DatabaseResult<std::int64_t> changed;
    {
        auto held = db_->lock_conn();
        // The status test makes a second deletion change nothing: `updated_at` keeps the time of
        // the first, and the count of 0 tells the code below to skip the refresh. An unknown id
        // ends the same way, as a success.
        changed = execute(held.conn(),
                          "UPDATE thread SET status = 'deleted', updated_at = ?2 WHERE id = ?1 AND "
                          "status <> 'deleted'",
                          id, corvanta_base::clock::now_seconds());
    }
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return *changed > 0 ? notify_observers() : DatabaseResult<>{};
}

DatabaseResult<db::Subscription> ThreadRepository::observe(
    ThreadFilter filter, std::shared_ptr<ThreadObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

db::BatchGuard ThreadRepository::begin_batch() const {
    return table_.begin_batch();
}

DatabaseResult<> ThreadRepository::notify_observers() const {
    return table_.refresh();
}

DatabaseResult<std::optional<std::string>> ThreadRepository::email_channel_name(
    std::string_view channel_id) const {
    // The `store::` prefix is needed because inside the class the plain name finds this member,
    // which hides the free function.
    return db_->with_read_conn(
        [&](sqlite::Connection& conn) { return store::email_channel_name(conn, channel_id); });
}

}  // namespace corvanta_core::store
