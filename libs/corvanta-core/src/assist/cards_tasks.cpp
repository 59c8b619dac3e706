/*
 * Turns a span of activities into four kinds of cards: tasks recently missed, tasks long past due,
 * overlapping events and unanswered invitations. Each builder filters by status and time window,
 * stable-sorts what is left by an instant, then fills in key, texts and references. The builders
 * share predicates but hold no state, and `now` is passed in, so results depend on the arguments
 * alone. Keys combine ids with the instant concerned, so a moved due date or start produces a new
 * key that an earlier dismissal does not match.
 */
#include "assist/cards_rules.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta_core::assist {

namespace {

// Instants and spans are seconds held as doubles, so day and hour settings are multiplied by these
// before being added to or taken from `now`.
constexpr double kCardsTasksDay = 86'400;
constexpr double kCardsTasksHour = 3'600;
constexpr double kCardsTasksWeek = 604'800;

// Matching is exact and case-sensitive. Every other status, "working" included, counts as open.
bool is_closed_status(const std::string& status) {
    return status == "completed" || status == "cancelled" || status == "deleted";
}

// A task or reminder not closed and not snoozed into the future.
bool is_open_task(const Activity& activity, double now) {
    // A snooze that ends exactly at `now` is already over, so the task counts as open again.
    return (activity.type == "task" || activity.type == "reminder") &&
           !is_closed_status(activity.status) &&
           (!activity.snoozed_until || *activity.snoozed_until <= now);
}

// An event without a recurrence status is treated as live; a cancelled occurrence is rejected even
// when its own status is still open.
bool cards_tasks_is_live_event(const Activity& activity) {
    return activity.type == "event" && !is_closed_status(activity.status) &&
           activity.recurrence_status.value_or("") != "cancelled";
}

// Pairs an activity with the instant it is sorted and described by. The pointer refers into the
// caller's span, so a Dated must not outlive the call that built it.
struct Dated {
    const Activity* activity;
    double instant;
};

std::string quoted(const std::string& text) {
    return "“" + text + "”";
}

// Whether one of the event's attendees is one of `self_addresses` with a response still due.
// Text that is not JSON, or not an array, names nobody.
bool awaits_own_response(const std::string& attendees_json,
                         std::span<const std::string> self_addresses) {
    // Entries that are not objects, or lack a string email or status, are skipped rather than
    // ending the search, so one malformed attendee doesn't hide a valid one after it.
    auto parsed = corvanta_base::json::parse(attendees_json);
    if (!parsed) {
        return false;
    }
    const auto* entries = parsed->if_array();
    if (entries == nullptr) {
        return false;
    }
    for (const auto& entry : *entries) {
        const auto* object = entry.if_object();
        if (object == nullptr) {
            continue;
        }
        const auto* email = object->find("email");
        const auto* status = object->find("status");
        if (email == nullptr || status == nullptr || email->if_string() == nullptr ||
            status->if_string() == nullptr) {
            continue;
        }
        const std::string& response = *status->if_string();
        // Both spellings of the pending status are accepted, in exactly this letter case.
        if (response != "needsAction" && response != "needs_action") {
            continue;
        }
        // Only the attendee's address is lowered here, so `self_addresses` must already be in
        // lower case for a match.
        const std::string lowered = corvanta_base::text::to_lower(*email->if_string());
        if (std::find(self_addresses.begin(), self_addresses.end(), lowered) !=
            self_addresses.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Picks open tasks whose reference instant lies in [now - overdue_max_age_days, now), most
// recently missed first. The lower bound is inclusive: with a 14-day window, a task due exactly 14
// days ago still belongs here and not in lingering_cards.
std::vector<AssistCard> overdue_cards(std::span<const Activity> activities, double now,
                                      const AssistConfig& config) {
    const double oldest = now - static_cast<double>(config.overdue_max_age_days) * kCardsTasksDay;
    std::vector<Dated> picked;
    for (const auto& activity : activities) {
        if (!is_open_task(activity, now)) {
            continue;
        }
        std::optional<double> reference;
        // A past due date takes precedence over the end of a working block. The block's end is
        // consulted only when the due date is absent or not yet past, and an end_time of 0 or less
        // counts as unset.
        if (const auto due = store::metadata_due_seconds(activity.description); due && *due < now) {
            reference = *due;
        } else if (activity.status == "working" && 0 < activity.end_time &&
                   activity.end_time < now) {
            reference = activity.end_time;
        }
        if (reference && *reference >= oldest) {
            picked.push_back({&activity, *reference});
        }
    }
    std::stable_sort(picked.begin(), picked.end(),
                     [](const Dated& a, const Dated& b) { return a.instant > b.instant; });
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto& [activity, reference] : picked) {
        // Counts whole 24-hour periods, not calendar dates: 2 hours gives 0, 30 hours is 1.25 and
        // gives 1, 3 days gives 3.
        const double days = std::floor((now - reference) / kCardsTasksDay);
        const std::string age = days == 0   ? std::string("earlier today")
                                : days == 1 ? std::string("yesterday")
                                            : key_seconds(days) + " days ago";
        AssistCard card;
        card.kind = "overdue_checkin";
        // The reference instant is part of the key, so dismissing this card silences it for that
        // due date only.
        card.key = "overdue:" + activity->id + ":" + key_seconds(reference);
        card.title = "Did you finish " + quoted(activity->title) + "?";
        card.detail = "Was due " + age + " — mark it done, or open it to replan.";
        card.why = activity->status == "working"
                       ? "You started this task and its scheduled block has ended without it "
                         "being completed."
                       : "Its due date passed and the task hasn't been completed.";
        card.activity_id = activity->id;
        card.preview = card_preview(activity->description);
        card.occurred_at = reference;
        cards.push_back(std::move(card));
    }
    return cards;
}

// Takes over where overdue_cards stops: the due date must lie in [now - lingering_max_age_days,
// now - overdue_max_age_days). Only the due date counts; the end of a working block is ignored.
// Oldest come first.
std::vector<AssistCard> lingering_cards(std::span<const Activity> activities, double now,
                                        const AssistConfig& config) {
    const double oldest = now - static_cast<double>(config.lingering_max_age_days) * kCardsTasksDay;
    const double newest = now - static_cast<double>(config.overdue_max_age_days) * kCardsTasksDay;
    std::vector<Dated> picked;
    for (const auto& activity : activities) {
        if (!is_open_task(activity, now)) {
            continue;
        }
        const auto due = store::metadata_due_seconds(activity.description);
        // The upper bound is strict because overdue_cards includes that same instant; making both
        // inclusive would give one due date two cards.
        if (due && oldest <= *due && *due < newest) {
            picked.push_back({&activity, *due});
        }
    }
    std::stable_sort(picked.begin(), picked.end(),
                     [](const Dated& a, const Dated& b) { return a.instant < b.instant; });
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto& [activity, due] : picked) {
        // Whole weeks, rounded down: 15 days is 2.14 and gives 2, 90 days is 12.86 and gives 12.
        // The minimum of 1 keeps the text from reading "0 weeks" when the overdue window is
        // shorter than a week.
        const double weeks = std::max(std::floor((now - due) / kCardsTasksWeek), 1.0);
        const std::string age =
            weeks == 1 ? std::string("over a week") : key_seconds(weeks) + " weeks";
        AssistCard card;
        card.kind = "lingering_task";
        card.key = "lingering:" + activity->id + ":" + key_seconds(due);
        card.title = "Still worth doing: " + quoted(activity->title) + "?";
        card.detail = "Due " + age +
                      " ago and untouched. Recommit to it — or let it go and stop paying "
                      "attention tax on it.";
        card.why =
            "Its due date is weeks past and the task hasn't moved. Old open tasks cost attention "
            "every time you scan your list — deciding is cheaper than carrying it.";
        card.activity_id = activity->id;
        card.preview = card_preview(activity->description);
        card.occurred_at = due;
        cards.push_back(std::move(card));
    }
    return cards;
}

// Reports each overlapping pair of timed events as its own card, so three events that all overlap
// give three cards. An event already running still qualifies, as long as it ends after `now`.
std::vector<AssistCard> conflict_cards(std::span<const Activity> activities, double now,
                                       const AssistConfig& config) {
    const double horizon =
        now + static_cast<double>(config.conflict_lookahead_hours) * kCardsTasksHour;
    std::vector<const Activity*> candidates;
    for (const auto& activity : activities) {
        // The end must be later than the start; an empty or reversed span occupies no time and
        // would confuse the sweep below.
        if (cards_tasks_is_live_event(activity) && !activity.is_all_day &&
            !activity.recurrence_rule && activity.end_time > now &&
            activity.end_time > activity.start_time && activity.start_time < horizon) {
            candidates.push_back(&activity);
        }
    }
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Activity* a, const Activity* b) { return a->start_time < b->start_time; });
    std::vector<AssistCard> cards;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Activity& a = *candidates[i];
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            const Activity& b = *candidates[j];
            // Candidates are sorted by start, so once one begins at or after a's end, the rest do
            // too and the scan can stop. The `>=` means events that merely touch, such as
            // 10:00–11:00 and 11:00–12:00, don't conflict. Without the sort this break would lose
            // pairs.
            if (b.start_time >= a.end_time) {
                break;
            }
            // The key names the pair in id order, each id with its own start.
            const bool a_first = !(b.id < a.id);
            // Ordering by id keeps the key the same when two events with equal starts arrive in a
            // different input order.
            const Activity& first = a_first ? a : b;
            const Activity& second = a_first ? b : a;
            AssistCard card;
            card.kind = "conflict";
            card.key = "conflict:" + first.id + ":" + second.id + ":" +
                       key_seconds(first.start_time) + ":" + key_seconds(second.start_time);
            card.title = "Schedule conflict";
            card.detail = quoted(a.title) + " overlaps " + quoted(b.title);
            card.why = "Both events occupy the same time on your calendar.";
            card.activity_id = a.id;
            card.secondary_activity_id = b.id;
            // The later of the two starts is the moment the overlap begins.
            card.occurred_at = std::max(a.start_time, b.start_time);
            cards.push_back(std::move(card));
        }
    }
    return cards;
}

// Picks live events starting strictly between `now` and the lookahead on which one of the user's
// addresses still owes a response, soonest first.
std::vector<AssistCard> rsvp_cards(std::span<const Activity> activities,
                                   std::span<const std::string> self_addresses, double now,
                                   const AssistConfig& config) {
    if (self_addresses.empty()) {
        return {};
    }
    const double horizon = now + static_cast<double>(config.rsvp_lookahead_days) * kCardsTasksDay;
    const double settled =
        now - static_cast<double>(config.fresh_signal_buffer_hours) * kCardsTasksHour;
    std::vector<const Activity*> picked;
    for (const auto& activity : activities) {
        if (!cards_tasks_is_live_event(activity) || !activity.attendees_json ||
            !(now < activity.start_time) || !(activity.start_time < horizon)) {
            continue;
        }
        // An event starting within 24 hours is shown at once. One further away waits until its
        // last update is at least fresh_signal_buffer_hours old.
        const bool imminent = activity.start_time <= now + kCardsTasksDay;
        if (!imminent && !(activity.updated_at <= settled)) {
            continue;
        }
        // Parsing the attendee JSON comes last, so events already ruled out by time don't pay for
        // it.
        if (awaits_own_response(*activity.attendees_json, self_addresses)) {
            picked.push_back(&activity);
        }
    }
    std::stable_sort(picked.begin(), picked.end(), [](const Activity* a, const Activity* b) {
        return a->start_time < b->start_time;
    });
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto* activity : picked) {
        // Rounds up, so part of a day counts as a whole one: 20 hours gives 1, 4 days and 1 hour
        // gives 5. The start is later than `now`, so the result is at least 1.
        const double days = std::ceil((activity->start_time - now) / kCardsTasksDay);
        const std::string when =
            days <= 1 ? std::string("tomorrow") : "in " + key_seconds(days) + " days";
        AssistCard card;
        card.kind = "rsvp";
        card.key = "rsvp:" + activity->id + ":" + key_seconds(activity->start_time);
        card.title = "RSVP to " + quoted(activity->title) + "?";
        card.detail = "It starts " + when + " and you haven't responded.";
        card.why = "You're on the invite list and your response is still “needs action”.";
        card.activity_id = activity->id;
        // The location is copied as stored, without the card_preview step the task cards apply to
        // their descriptions.
        card.preview = activity->location;
        card.occurred_at = activity->start_time;
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace corvanta_core::assist
