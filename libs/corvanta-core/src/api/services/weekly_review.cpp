/*
 * Gathers one week's figures from the database, has the planning code turn them into rows, and
 * adds at most one automation suggestion and a stored lede. The first error ends a call, so the
 * caller gets a whole review or none. Asking for a review can also write: from the scheduled time
 * on, the current reply debt is stored under this week's key, and the next week's review reads it
 * back as the previous debt. The lede is claimed and saved through separate calls that use the
 * same snapshots by week key.
 */
#include "corvanta/weekly_review.hpp"

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "api/services/automation_error_map.hpp"
#include "assist/review_content.hpp"
#include "automation/conditions.hpp"
#include "automation/habits.hpp"
#include "automation/matching.hpp"
#include "automation/sender_stats.hpp"
#include "base/text.hpp"
#include "db/row.hpp"
#include "planning/free_slots.hpp"
#include "planning/weekly_review.hpp"
#include "store/mail/review_snapshot.hpp"

#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvanta_core {

namespace {

using api::HandleFactory;
using api::lift;

// The habit miner's thresholds for the review's suggestion.
constexpr std::uint32_t kNoisyMinMessages = 12;

// ?1 start, ?2 end of the week.
constexpr std::string_view kCreatedSql =
    "SELECT created_at FROM activity WHERE type <> 'event' AND created_at >= ?1 AND "
    "created_at < ?2";
// ?1 the earliest completion kept. A completed item's completion time is its last status
// change to "completed", else its last update.
constexpr std::string_view kCompletionsSql =
    "SELECT t FROM (SELECT COALESCE((SELECT MAX(h.created_at) FROM activity_history h WHERE "
    "h.activity_id = a.id AND h.field_name = 'status' AND h.new_value = 'completed'), "
    "a.updated_at) AS t FROM activity a WHERE a.type <> 'event' AND a.status = 'completed') "
    "WHERE t >= ?1";
// A row with no resolved_at fails both comparisons and drops out. The week is half-open: a time
// equal to ?2 belongs to the next week.
constexpr std::string_view kResolvedSql =
    "SELECT status, resolved_at FROM assist_suggestion WHERE resolved_at >= ?1 AND resolved_at "
    "< ?2 AND status IN ('done', 'dismissed')";
// The origin list leaves out 'rule', so snoozes made by rules are not read here; kRuleTriageSql
// counts those. Rows with an empty or NULL channel_id drop out too.
constexpr std::string_view kSnoozesSql =
    "SELECT channel_id, conversation_key, occurred_at FROM triage_event WHERE verb = 'snooze' "
    "AND occurred_at >= ?1 AND occurred_at < ?2 AND origin IN ('user_single', 'user_bulk', "
    "'keyboard', 'notification') AND channel_id <> ''";
// There is no time bound, so an open item from long ago is still read; the week is applied later,
// in lingering_count. The column order must match the TupleMapper there.
constexpr std::string_view kOpenTasksSql =
    "SELECT type, status, description, snoozed_until FROM activity WHERE type IN ('task', "
    "'reminder') AND status NOT IN ('completed', 'cancelled', 'deleted')";
// Counts events of every verb, as only the origin and the week are tested.
constexpr std::string_view kRuleTriageSql =
    "SELECT COUNT(*) FROM triage_event WHERE origin = 'rule' AND occurred_at >= ?1 AND "
    "occurred_at < ?2";
// A reversed run adds nothing to the item sum but still counts as a run: one kept run of 5 items
// and one reversed run of 3 give 5 items and 2 runs. SUM over no rows is NULL, which COALESCE
// turns into 0.
constexpr std::string_view kRuleRunsSql =
    "SELECT COALESCE(SUM(CASE WHEN reversed_at IS NULL THEN affected_count ELSE 0 END), 0), "
    "COUNT(*) FROM automation_run WHERE kind = 'rule' AND ran_at >= ?1 AND ran_at < ?2";
// Has no time bound either: this is the debt at the moment of reading, not at the end of the week.
constexpr std::string_view kReplyDebtSql =
    "SELECT COUNT(*) FROM thread WHERE status <> 'deleted' AND obligation_status = "
    "'awaiting_reply'";

// Narrows a signed SQL count without wrapping: -3 becomes 0, and 4294967296 becomes 4294967295,
// where a plain cast would give 0.
std::uint32_t clamp_count(std::int64_t n) {
    if (n <= 0) {
        return 0;
    }
    return n > static_cast<std::int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

// Keeps only the display text of the planning error, so callers of this service deal with a single
// error type.
CoreStorageError from_planning(const planning::PlanningError& error) {
    return CoreStorageError::other(error.display());
}

// T is the type of the query's single column. The params go in the order of the numbered
// placeholders, so the week start comes before the end.
template <class T, class... Ps>
StorageResult<std::vector<T>> read_column(const db::Database& database, std::string_view sql,
                                          const Ps&... params) {
    return lift(database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, sql, db::ColumnMapper<T>{}, params...);
    }));
}

// Meant for aggregates: a COUNT(*) without GROUP BY yields exactly one row, so an empty table
// reads as 0 and not as a missing row.
template <class... Ps>
StorageResult<std::int64_t> read_count(const db::Database& database, std::string_view sql,
                                       const Ps&... params) {
    return lift(database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row(conn, sql, db::ColumnMapper<std::int64_t>{}, params...);
    }));
}

// The open tasks and reminders, read with only the fields the lingering count looks at.
StorageResult<std::uint32_t> lingering_count(const db::Database& database,
                                             const ReviewWeekBounds& week, double now) {
    auto rows = lift(database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kOpenTasksSql,
                              db::TupleMapper<std::string, std::string, std::optional<std::string>,
                                              std::optional<double>>{});
    }));
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    std::vector<Activity> open;
    open.reserve(rows->size());
    // These activities are partial: id, times and all other fields keep their defaults. They are
    // fit for the lingering count alone; if that count comes to need another field, both the query
    // and this loop must supply it.
    for (auto& [type, status, description, snoozed_until] : *rows) {
        Activity activity;
        activity.type = std::move(type);
        activity.status = std::move(status);
        activity.description = std::move(description);
        activity.snoozed_until = snoozed_until;
        open.push_back(std::move(activity));
    }
    return assist::lingering_task_count(open, week, now);
}

// What the review reads for the week, one query after another on read connections; the reply
// debt and last week's snapshot are filled by the caller.
StorageResult<planning::WeekFacts> gather_week_facts(const db::Database& database,
                                                     const ReviewWeekBounds& week, double now) {
    planning::WeekFacts facts;
    auto created = read_column<double>(database, kCreatedSql, week.start, week.end);
    if (!created) {
        return std::unexpected(std::move(created.error()));
    }
    facts.created = std::move(*created);
    // The list starts kRhythmLookbackSeconds before the week and has no upper bound, so it mixes
    // earlier completions with this week's. Code that uses it has to compare the times with the
    // week itself.
    auto completions =
        read_column<double>(database, kCompletionsSql,
                            week.start - static_cast<double>(planning::kRhythmLookbackSeconds));
    if (!completions) {
        return std::unexpected(std::move(completions.error()));
    }
    facts.completions = std::move(*completions);

    auto resolved = lift(database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kResolvedSql, db::TupleMapper<std::string, double>{},
                              week.start, week.end);
    }));
    if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    for (auto& [status, at] : *resolved) {
        facts.resolved.push_back({std::move(status), at});
    }

    auto snoozes = lift(database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kSnoozesSql,
                              db::TupleMapper<std::string, std::string, double>{}, week.start,
                              week.end);
    }));
    if (!snoozes) {
        return std::unexpected(std::move(snoozes.error()));
    }
    for (auto& [channel, conversation, at] : *snoozes) {
        facts.snoozes.push_back({std::move(channel), std::move(conversation), at});
    }

    auto lingering = lingering_count(database, week, now);
    if (!lingering) {
        return std::unexpected(std::move(lingering.error()));
    }
    facts.lingering = *lingering;

    auto rule_triage = read_count(database, kRuleTriageSql, week.start, week.end);
    if (!rule_triage) {
        return std::unexpected(std::move(rule_triage.error()));
    }
    facts.rule_triage_count = clamp_count(*rule_triage);

    auto runs = lift(database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row(conn, kRuleRunsSql, db::TupleMapper<std::int64_t, std::int64_t>{},
                             week.start, week.end);
    }));
    if (!runs) {
        return std::unexpected(std::move(runs.error()));
    }
    // Raised to 0 before the cast, since a negative sum would otherwise become a huge unsigned
    // number: -1 would turn into 18446744073709551615.
    facts.rule_items_unreversed =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::get<0>(*runs)));
    facts.rule_runs = static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::get<1>(*runs)));
    return facts;
}

// Kept apart from gather_week_facts because weekly_review needs the same number twice, for the
// facts and for the snapshot.
StorageResult<std::uint32_t> reply_debt(const db::Database& database) {
    auto count = read_count(database, kReplyDebtSql);
    if (!count) {
        return std::unexpected(std::move(count.error()));
    }
    return clamp_count(*count);
}

// The first learned automation the habit miner proposes over the last 90 days.
StorageResult<std::optional<WeeklyReviewSuggestion>> weekly_review_suggestion(
    const StorageHandle& storage, std::int32_t utc_offset_seconds, double now) {
    const auto& database = HandleFactory::impl(storage).database;
    auto own = lift(automation::self_addresses(database));
    if (!own) {
        return std::unexpected(std::move(own.error()));
    }
    auto stats = automation::compute_sender_stats(database, *own, now);
    if (!stats) {
        return std::unexpected(api::from_automation_error(stats.error()));
    }
    auto rules = storage.list_automation_rules();
    if (!rules) {
        return std::unexpected(std::move(rules.error()));
    }
    // Sender addresses and domains already named in rule conditions, in one set for the miner.
    // They are lowercased, so "Example.com" and "example.com" make one entry; condition values
    // that are not strings are skipped.
    std::unordered_set<std::string> covered;
    for (const auto& condition : automation::enabled_rule_conditions(*rules)) {
        if ((condition.field == automation::kFieldSenderEmail ||
             condition.field == automation::kFieldSenderDomain) &&
            condition.value.if_string() != nullptr) {
            covered.insert(corvanta_base::text::ascii_lower(*condition.value.if_string()));
        }
    }
    // Copied into an unordered_set of owned strings, the form passed to mine_habits.
    const auto noisy_set = automation::noisy_sender_emails(*stats, kNoisyMinMessages);
    const std::unordered_set<std::string> noisy(noisy_set.begin(), noisy_set.end());
    auto events = storage.recent_triage_events_for_bridge(now - automation::kHabitWindowSeconds);
    if (!events) {
        return std::unexpected(std::move(events.error()));
    }
    // The thresholds are the miner's defaults: 12, 15, 20, 3, 5, 0.8 and 12.
    const auto proposals = automation::mine_habits(
        *events, *stats, covered, noisy, utc_offset_seconds, automation::HabitThresholds{}, now);
    // Having nothing to propose is a success with an empty optional, not an error, so the review
    // is still built.
    if (proposals.empty()) {
        return std::optional<WeeklyReviewSuggestion>{};
    }
    // The miner's own order decides which proposal is shown. The initializer below is positional,
    // so its order must follow the members of WeeklyReviewSuggestion.
    const auto& first = proposals.front();
    return std::optional<WeeklyReviewSuggestion>(WeeklyReviewSuggestion{
        first.miner, first.scope, first.pattern, first.action, first.action_params,
        first.evidence_count, first.retro_hits_30d, first.display_name});
}

}  // namespace

// Combines the week that contains `now` with the two stored preferences, "weekday" and "minute". A
// missing preference is passed on as an empty optional, and the stored text goes to
// review_window_of unparsed.
StorageResult<WeeklyReviewWindow> weekly_review_window(const StorageHandle& storage, double now,
                                                       std::int32_t utc_offset_seconds) {
    auto week = planning::compute_week_window(utc_offset_seconds, now);
    if (!week) {
        return std::unexpected(from_planning(week.error()));
    }
    SyncedPrefFilter filter;
    filter.namespace_ = "weekly_review";
    filter.status = "active";
    auto prefs = storage.list_synced_prefs(filter);
    if (!prefs) {
        return std::unexpected(std::move(prefs.error()));
    }
    // The first match in list order wins. The returned view points into `prefs`, which must
    // therefore stay alive until review_window_of has returned.
    const auto first = [&](std::string_view key) -> std::optional<std::string_view> {
        for (const auto& pref : *prefs) {
            if (pref.key == key) {
                return pref.value;
            }
        }
        return std::nullopt;
    };
    return planning::review_window_of(*week, first("weekday"), first("minute"), now);
}

StorageResult<WeeklyReview> weekly_review(const StorageHandle& storage, double now,
                                          std::int32_t utc_offset_seconds) {
    auto week = planning::compute_week_window(utc_offset_seconds, now);
    if (!week) {
        return std::unexpected(from_planning(week.error()));
    }
    // One second before this week's start lies in the week before: with a start of 604800, the
    // time used is 604799. The start itself would give this week again.
    auto previous = planning::compute_week_window(utc_offset_seconds, week->start - 1);
    if (!previous) {
        return std::unexpected(from_planning(previous.error()));
    }
    const auto& database = HandleFactory::impl(storage).database;
    const store::ReviewSnapshotRepository snapshots(database);

    // Read once, so the review's rows and the stored snapshot are based on the same number even if
    // mail arrives in between.
    auto debt = reply_debt(*database);
    if (!debt) {
        return std::unexpected(std::move(debt.error()));
    }
    auto last_week = lift(snapshots.get(previous->key));
    if (!last_week) {
        return std::unexpected(std::move(last_week.error()));
    }
    auto facts = gather_week_facts(*database, *week, now);
    if (!facts) {
        return std::unexpected(std::move(facts.error()));
    }
    facts->reply_debt = *debt;
    // Without a snapshot for last week, previous_reply_debt keeps its default instead of being set
    // to 0 here, so a missing figure is not passed off as a debt of none.
    if (*last_week) {
        facts->previous_reply_debt = (*last_week)->reply_debt;
    }
    auto suggestion = weekly_review_suggestion(storage, utc_offset_seconds, now);
    if (!suggestion) {
        return std::unexpected(std::move(suggestion.error()));
    }

    auto window = weekly_review_window(storage, now, utc_offset_seconds);
    if (!window) {
        return std::unexpected(std::move(window.error()));
    }
    // The scheduled moment itself counts. A review asked for earlier in the week stores nothing,
    // so looking ahead does not leave a snapshot that would mark the week as reviewed for the
    // card.
    if (now >= window->scheduled_at) {
        if (auto stored = lift(snapshots.upsert_observation(week->key, *debt, now)); !stored) {
            return std::unexpected(std::move(stored.error()));
        }
    }
    // Read after the write above, so a row stored just now is seen. It is read before the
    // scheduled time as well, since a row may already exist.
    auto current = lift(snapshots.get(week->key));
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }

    WeeklyReview review;
    review.week_key = week->key;
    review.week_started_at = week->start;
    review.week_ends_at = week->end;
    // With no snapshot yet, the lede stays at its default and the rest of the review is still
    // returned.
    if (*current) {
        review.lede = std::move((*current)->lede);
    }
    review.rows = planning::build_review_rows(*facts, *week, utc_offset_seconds);
    review.suggestion = std::move(*suggestion);
    return review;
}

// Passes the repository's yes or no through unchanged. `week_key` has to be the key a review
// carries in week_key, as snapshots are looked up by it.
StorageResult<bool> claim_weekly_review_lede(const StorageHandle& storage,
                                             std::string_view week_key, double now) {
    return lift(store::ReviewSnapshotRepository(HandleFactory::impl(storage).database)
                    .claim_lede(week_key, now));
}

// Stores the text under `week_key`; weekly_review reads the lede back from the snapshot with that
// key, so a key from another week would put the text on the wrong review.
StorageResult<> save_weekly_review_lede(const StorageHandle& storage, std::string_view week_key,
                                        std::string_view lede, double now) {
    return lift(store::ReviewSnapshotRepository(HandleFactory::impl(storage).database)
                    .save_lede(week_key, lede, now));
}

}  // namespace corvanta_core
