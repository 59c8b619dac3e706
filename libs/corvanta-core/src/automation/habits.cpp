/*
 * Turns triage events into rule proposals in two passes over per-sender groups. The first pass
 * gives each sender at most one habit and marks those that got one or are suppressed. The second
 * pools the archive evidence of the unmarked senders by domain, so it has to run after the first.
 * Groups point into the caller's event list, which must stay unchanged until mining returns, while
 * the proposals own their strings and counts.
 */
#include "automation/habits.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace corvanta_core::automation {

namespace {

using Events = std::vector<const TriageEvent*>;

struct SenderGroup {
    // Opened, tracked, favourited or unarchived: the user engages with this sender.
    bool engaged = false;
    // Pointers to the caller's events, one list per habit; an event lands in at most one list.
    Events archive;
    Events trash;
    Events read;
    Events snooze;
};

// Snooze ends this far from the epoch are treated as outside the calendar.
constexpr double kMaxSnoozeSeconds = 8.0e12;

bool is_counting_origin(std::string_view origin) {
    return origin == "keyboard" || origin == "user_bulk" || origin == "user_single" ||
           origin == "notification";
}

// Shifts the time by the offset before cutting it into days, so the weekday is the user's local
// one. Sunday 2023-11-12 23:30 UTC is day 19673, and (19673 + 4) % 7 is 0, a Sunday; with an
// offset of 3600 it falls on day 19674 and gives 1, a Monday.
bool ends_on_weekend(const TriageEvent& event, std::int32_t utc_offset_seconds) {
    if (!event.snooze_until) {
        return false;
    }
    const double local = std::trunc(*event.snooze_until + utc_offset_seconds);
    // Must come before the cast: converting a NaN, an infinity or a double beyond the integer's
    // range is undefined behaviour.
    if (!std::isfinite(local) || std::fabs(local) > kMaxSnoozeSeconds) {
        return false;
    }
    const auto seconds = static_cast<std::int64_t>(local);
    std::int64_t days = seconds / 86'400;
    // Division rounds toward zero, so times before 1970 need a step down: second -1 gives day 0
    // with remainder -1 and becomes day -1, a Wednesday. The weekday formula adds 7 and reduces
    // again for the same reason, as % can yield a negative result.
    if (seconds % 86'400 < 0) {
        --days;
    }
    // 1970-01-01 was a Thursday; 0 is Sunday, 6 Saturday.
    const std::int64_t weekday = ((days + 4) % 7 + 7) % 7;
    return weekday == 0 || weekday == 6;
}

// Snoozes with no end, or with one out of range, stay in the divisor and so lower the share.
double weekend_share(const Events& snoozes, std::int32_t utc_offset_seconds) {
    if (snoozes.empty()) {
        return 0;
    }
    const auto weekend = std::count_if(snoozes.begin(), snoozes.end(), [&](const TriageEvent* e) {
        return ends_on_weekend(*e, utc_offset_seconds);
    });
    return static_cast<double>(weekend) / static_cast<double>(snoozes.size());
}

// Stops at the 32-bit maximum; a plain cast would wrap and turn 2^32 into 0.
std::uint32_t clamp_count(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

// With a threshold of 0, `size() >= 0` would hold for an empty list and propose a rule without
// evidence.
std::uint32_t at_least_one(std::uint32_t threshold) {
    return std::max<std::uint32_t>(threshold, 1);
}

// Expects evidence already limited to the 90-day window, as `window_days` is a constant and not
// measured here. With 10 events 40 days old and 3 events 2 days old, the evidence count is 13 and
// the 30-day count is 3.
HabitSuggestion proposal(std::string miner, std::string scope, std::string pattern,
                         std::string action, std::string params, std::string display_name,
                         const Events& evidence, double now) {
    HabitSuggestion out;
    out.miner = std::move(miner);
    out.scope = std::move(scope);
    out.pattern = std::move(pattern);
    out.action = std::move(action);
    out.action_params = std::move(params);
    out.display_name = std::move(display_name);
    out.evidence_count = clamp_count(evidence.size());
    out.window_days = kHabitWindowDays;
    const double recent = now - kHabitRetroWindowSeconds;
    out.retro_hits_30d = clamp_count(static_cast<std::size_t>(
        std::count_if(evidence.begin(), evidence.end(),
                      [&](const TriageEvent* e) { return e->occurred_at >= recent; })));
    return out;
}

constexpr std::string_view kRetroactive = R"({"retroactive":true})";
constexpr std::string_view kWeekendSnooze = R"({"preset":"this_weekend","retroactive":false})";

}  // namespace

// Leaves out the display name and the window. The values are matched by position, so swapping two
// string members in either list would still compile.
SuggestedRuleSpec suggested_rule_spec(const HabitSuggestion& s) {
    return {s.miner,         s.scope,          s.pattern,       s.action,
            s.action_params, s.evidence_count, s.retro_hits_30d};
}

std::vector<HabitSuggestion> mine_habits(const std::vector<TriageEvent>& events,
                                         const std::vector<SenderStat>& sender_stats,
                                         const std::unordered_set<std::string>& covered,
                                         const std::unordered_set<std::string>& noisy,
                                         std::int32_t utc_offset_seconds,
                                         const HabitThresholds& thresholds, double now) {
    // Every proposal rests on events: without any, the sender tables need not be indexed.
    if (events.empty()) {
        return {};
    }
    std::unordered_set<std::string> replied;
    std::unordered_map<std::string, std::string> names;
    for (const SenderStat& stat : sender_stats) {
        if (stat.replied) {
            replied.insert(stat.email);
        }
        // The first name met for an address stays, whereas a single row with `replied` set is
        // enough to mark the sender.
        names.try_emplace(stat.email, stat.name);
    }

    // Groups in the order their first event was met, so the domain pass is reproducible.
    std::vector<std::pair<std::string, SenderGroup>> groups;
    std::unordered_map<std::string, std::size_t> group_index;
    const double window_start = now - kHabitWindowSeconds;
    for (const TriageEvent& event : events) {
        // An event exactly on the window's edge still counts. Without a sender there is nothing a
        // rule could match.
        if (event.occurred_at < window_start || event.sender_email.empty()) {
            continue;
        }
        // The map stores positions because `groups` moves its elements when it grows, which would
        // break pointers. The current size is passed in as the slot a new group is about to take.
        auto [it, added] = group_index.try_emplace(event.sender_email, groups.size());
        if (added) {
            groups.emplace_back(event.sender_email, SenderGroup{});
        }
        SenderGroup& group = groups[it->second].second;
        const std::string& verb = event.verb;
        // One such event anywhere in the window is enough, before or after the gestures it
        // outweighs.
        if ((verb == "read" && event.origin == "thread_open") || verb == "track" ||
            verb == "favorite" || verb == "unarchive") {
            group.engaged = true;
        }
        // Stands after the engagement test on purpose: a favourite with an origin outside the list
        // adds no evidence but still suppresses its sender. `thread_open` is not in the list
        // either, so opening a conversation never counts as marking it read.
        if (!is_counting_origin(event.origin)) {
            continue;
        }
        // Archive and trash need mail that was unread; read and snooze count either way.
        if (verb == "read") {
            group.read.push_back(&event);
        } else if (verb == "trash" && event.was_unread) {
            group.trash.push_back(&event);
        } else if (verb == "snooze") {
            group.snooze.push_back(&event);
        } else if (verb == "archive" && event.was_unread) {
            group.archive.push_back(&event);
        }
    }

    const std::uint32_t archive_min = at_least_one(thresholds.archive_unread_min_events);
    const std::uint32_t trash_min = at_least_one(thresholds.trash_on_sight_min_events);
    const std::uint32_t read_min = at_least_one(thresholds.mark_read_min_events);
    const std::uint32_t snooze_min = at_least_one(thresholds.snooze_weekend_min_events);
    const std::uint32_t domain_events_min = at_least_one(thresholds.archive_domain_min_events);
    const std::uint32_t domain_senders_min = at_least_one(thresholds.archive_domain_min_senders);

    std::vector<HabitSuggestion> out;
    std::unordered_set<std::string> handled;
    for (const auto& [sender, group] : groups) {
        // Suppressed senders are marked as handled too, or their archives would feed a proposal
        // for the domain.
        if (group.engaged || replied.contains(sender) || covered.contains(sender) ||
            noisy.contains(sender)) {
            handled.insert(sender);
            continue;
        }
        const auto name_it = names.find(sender);
        const std::string display = name_it != names.end() ? name_it->second : sender;
        std::optional<HabitSuggestion> found;
        // The order of the branches is the priority. At the default thresholds, 12 archives and 15
        // trashes from one sender give the archive habit alone. The trash habit also proposes
        // archiving, not trashing.
        if (group.archive.size() >= archive_min) {
            found = proposal("archive_unread", "sender", sender, "archive",
                             std::string(kRetroactive), display, group.archive, now);
        } else if (group.trash.size() >= trash_min) {
            found = proposal("trash_on_sight", "sender", sender, "archive",
                             std::string(kRetroactive), display, group.trash, now);
        } else if (group.read.size() >= read_min) {
            found = proposal("mark_read_never_open", "sender", sender, "mark_read",
                             std::string(kRetroactive), display, group.read, now);
        } else if (group.snooze.size() >= snooze_min &&
                   weekend_share(group.snooze, utc_offset_seconds) >= thresholds.weekend_share) {
            found = proposal("snooze_to_weekend", "sender", sender, "snooze",
                             std::string(kWeekendSnooze), display, group.snooze, now);
        }
        // A sender that falls short of every habit stays unmarked, so its archives can still count
        // for the domain.
        if (found) {
            handled.insert(sender);
            out.push_back(std::move(*found));
        }
    }

    struct DomainEvidence {
        Events events;
        std::unordered_set<std::string> senders;
    };
    std::vector<std::pair<std::string, DomainEvidence>> domains;
    std::unordered_map<std::string, std::size_t> domain_index;
    // Example with the defaults: three senders with 7 archives each miss their own minimum of 12,
    // but together bring 21 events and 3 senders, enough for the domain's 20 and 3.
    for (const auto& [sender, group] : groups) {
        if (group.engaged || handled.contains(sender) || group.archive.empty()) {
            continue;
        }
        // The last @ starts the domain, since a quoted local part may contain one itself.
        const std::size_t at = sender.rfind('@');
        if (at == std::string::npos) {
            continue;
        }
        std::string domain = sender.substr(at + 1);
        auto [it, added] = domain_index.try_emplace(domain, domains.size());
        // The index has copied the name as its key by now, so the string can be moved.
        if (added) {
            domains.emplace_back(std::move(domain), DomainEvidence{});
        }
        DomainEvidence& evidence = domains[it->second].second;
        evidence.events.insert(evidence.events.end(), group.archive.begin(), group.archive.end());
        evidence.senders.insert(sender);
    }
    for (const auto& [domain, evidence] : domains) {
        // The first pass looked up addresses in `covered`; here the domain itself is looked up.
        if (evidence.events.size() >= domain_events_min &&
            evidence.senders.size() >= domain_senders_min && !covered.contains(domain)) {
            out.push_back(proposal("archive_unread_domain", "domain", domain, "archive",
                                   std::string(kRetroactive), domain, evidence.events, now));
        }
    }

    order_rule_proposals(out);
    return out;
}

void order_rule_proposals(std::vector<HabitSuggestion>& proposals) {
    // Names compare by character and a prefix sorts first, so on equal recent hits
    // "archive_unread" precedes "archive_unread_domain".
    std::stable_sort(proposals.begin(), proposals.end(),
                     [](const HabitSuggestion& a, const HabitSuggestion& b) {
                         if (a.retro_hits_30d != b.retro_hits_30d) {
                             return a.retro_hits_30d > b.retro_hits_30d;
                         }
                         if (a.miner != b.miner) {
                             return a.miner < b.miner;
                         }
                         return a.pattern < b.pattern;
                     });
}

}  // namespace corvanta_core::automation
