/*
 * Decides whether the weekly-review card is due, through a chain of checks that stops at the first
 * one to settle the answer. Both public overloads lead to the same function and differ only in
 * whether the activities are already at hand. A successful but empty result means no card, while
 * an error means the question could not be answered.
 */
#include "api/services/weekly_review_card.hpp"

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "assist/review_content.hpp"
#include "store/mail/review_snapshot.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::api {

namespace {

using Window = std::optional<planning::WeeklyReviewWindow>;

// The stored text of the first active "weekly_review" preference named `key`.
std::optional<std::string_view> review_preference(const std::vector<SyncedPref>& prefs,
                                                  std::string_view key) {
    // The view points into `prefs`, so the list must outlive its use. With duplicate keys the
    // first entry wins.
    for (const auto& pref : prefs) {
        if (pref.key == key) {
            return pref.value;
        }
    }
    return std::nullopt;
}

// `activities` none: read them when the week's content has to be looked at.
StorageResult<Window> card_window(const StorageHandle& storage,
                                  std::optional<std::span<const Activity>> activities,
                                  std::int32_t utc_offset_seconds, bool suggestion_pending,
                                  double now) {
    auto week = planning::compute_week_window(utc_offset_seconds, now);
    if (!week) {
        return std::unexpected(CoreStorageError::other(week.error().display()));
    }
    SyncedPrefFilter filter;
    filter.namespace_ = "weekly_review";
    filter.status = "active";
    auto prefs = storage.list_synced_prefs(filter);
    if (!prefs) {
        return std::unexpected(std::move(prefs.error()));
    }
    auto window = planning::review_window_of(*week, review_preference(*prefs, "weekday"),
                                             review_preference(*prefs, "minute"), now);
    // A closed window ends the work here, even with a suggestion pending and before any snapshot
    // or activity is read.
    if (!window.is_open) {
        return Window{};
    }
    if (suggestion_pending) {
        return Window(std::move(window));
    }
    // One second before the start falls in the week before, whose key finds its snapshot.
    auto previous = planning::compute_week_window(utc_offset_seconds, week->start - 1);
    if (!previous) {
        return std::unexpected(CoreStorageError::other(previous.error().display()));
    }
    const auto& database = HandleFactory::impl(storage).database;
    auto snapshot = lift(store::ReviewSnapshotRepository(database).get(previous->key));
    if (!snapshot) {
        return std::unexpected(std::move(snapshot.error()));
    }
    // Only the snapshot's existence matters; its debt and lede are not looked at.
    if (*snapshot) {
        return Window(std::move(window));
    }
    // Declared outside the block because `activities` becomes a span over it; inside, the span
    // would dangle by the time the content check uses it.
    std::vector<Activity> read;
    if (!activities) {
        auto listed = storage.list_activities(ActivityFilter{});
        if (!listed) {
            return std::unexpected(std::move(listed.error()));
        }
        read = std::move(*listed);
        activities = read;
    }
    auto content = lift(assist::week_has_review_content(*database, *week, *activities, now));
    if (!content) {
        return std::unexpected(std::move(content.error()));
    }
    return *content ? Window(std::move(window)) : Window{};
}

}  // namespace

StorageResult<Window> weekly_review_card_window(const StorageHandle& storage,
                                                std::int32_t utc_offset_seconds,
                                                bool suggestion_pending, double now) {
    return card_window(storage, std::nullopt, utc_offset_seconds, suggestion_pending, now);
}

// An empty span still counts as activities already read, so the list is not fetched again; only
// the overload above, which passes nullopt, leads to that read.
StorageResult<Window> weekly_review_card_window(const StorageHandle& storage,
                                                std::span<const Activity> activities,
                                                std::int32_t utc_offset_seconds,
                                                bool suggestion_pending, double now) {
    return card_window(storage, activities, utc_offset_seconds, suggestion_pending, now);
}

}  // namespace corvanta_core::api
