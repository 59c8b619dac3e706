/*
 * Derives up to two cards from the calendar: a free block worth protecting on a meeting-heavy day,
 * and preparation for the next meeting with people from outside. focus_time_card walks local days,
 * counts the meetings in working hours and has the planning functions find the gaps.
 * meeting_prep_card picks the earliest suitable event, reads its attendee list and matches
 * attendees by email with contacts and conversations. Both rely on is_live_event to leave out
 * finished and cancelled events. Instants are absolute seconds, and the UTC offset is applied for
 * day boundaries, working hours and displayed times.
 */
#include "assist/cards_rules.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "planning/free_slots.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvanta_core::assist {

namespace {

constexpr double kCardsFocusDay = 86'400;
constexpr double kCardsFocusHour = 3'600;
// Bounds the attendee list of a preparation card, and with it the number of scans over contacts
// and conversations.
constexpr std::size_t kMaxPrepAttendees = 6;

// Both status and recurrence_status can cancel an event; one without a recurrence_status is judged
// by its status alone.
bool is_live_event(const Activity& activity) {
    return activity.type == "event" && activity.status != "completed" &&
           activity.status != "cancelled" && activity.status != "deleted" &&
           activity.recurrence_status.value_or("") != "cancelled";
}

// Local clock parts of an instant at the offset.
struct LocalTime {
    std::int64_t day;
    std::int64_t seconds_of_day;
};

LocalTime local_time(double instant, std::int32_t utc_offset_seconds) {
    const auto local = static_cast<std::int64_t>(std::floor(instant + utc_offset_seconds));
    // Integer division truncates toward zero, so negative values are shifted first to round down.
    // For local = -1 this gives -86400 / 86400 = day -1 and second 86399, which keeps
    // seconds_of_day between 0 and 86399.
    const std::int64_t day = local >= 0 ? local / 86'400 : (local - 86'399) / 86'400;
    return {day, local - day * 86'400};
}

// strftime "%A" in English.
std::string weekday_name(std::int64_t local_day) {
    static constexpr std::array<const char*, 7> kNames = {
        "Thursday", "Friday", "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday"};
    // Day 0 is 1 January 1970, a Thursday, hence the first name in the table. The added 7 keeps
    // the index in range for earlier days: -1 gives -1 + 7 = 6, Wednesday.
    return kNames[static_cast<std::size_t>(((local_day % 7) + 7) % 7)];
}

// strftime "%-I:%M %p".
std::string clock_text(std::int64_t seconds_of_day) {
    const std::int64_t hour = seconds_of_day / 3600;
    const std::int64_t minute = (seconds_of_day % 3600) / 60;
    // Hours 0 and 12 both show as 12. Second 0 becomes "12:00 AM", and 47100 gives hour 13 and
    // minute 5, so "1:05 PM".
    const std::int64_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return std::to_string(hour12) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute) +
           (hour < 12 ? " AM" : " PM");
}

bool ascii_equal(std::string_view a, std::string_view b) {
    return corvanta_base::text::ascii_lower(a) == corvanta_base::text::ascii_lower(b);
}

bool is_blank(std::string_view text) {
    return corvanta_base::text::trim_unicode_whitespace(text).empty();
}

struct Attendee {
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> status;
};

// Takes null so that the result of a lookup can be passed straight in; a missing member and a
// value that is not a string both come back as none.
std::optional<std::string> text_of(const corvanta_base::json::Value* value) {
    if (value == nullptr || value->if_string() == nullptr) {
        return std::nullopt;
    }
    return *value->if_string();
}

// Entries are objects with "email", "name" and "status", or arrays of those three in order.
// None for text that is not a JSON array.
std::optional<std::vector<Attendee>> parse_attendees(const std::string& attendees_json) {
    auto parsed = corvanta_base::json::parse(attendees_json);
    if (!parsed || parsed->if_array() == nullptr) {
        return std::nullopt;
    }
    std::vector<Attendee> attendees;
    for (const auto& entry : *parsed->if_array()) {
        // An entry that is neither object nor array stays in the list with all three fields empty;
        // external_attendees later passes over it for lack of an email.
        Attendee attendee;
        if (const auto* object = entry.if_object()) {
            attendee.email = text_of(object->find("email"));
            attendee.name = text_of(object->find("name"));
            attendee.status = text_of(object->find("status"));
        } else if (const auto* values = entry.if_array()) {
            attendee.email = values->size() > 0 ? text_of(&(*values)[0]) : std::nullopt;
            attendee.name = values->size() > 1 ? text_of(&(*values)[1]) : std::nullopt;
            attendee.status = values->size() > 2 ? text_of(&(*values)[2]) : std::nullopt;
        }
        attendees.push_back(std::move(attendee));
    }
    return attendees;
}

bool is_own(std::string_view email, std::span<const std::string> self_addresses) {
    return std::any_of(self_addresses.begin(), self_addresses.end(),
                       [&](const std::string& own) { return ascii_equal(email, own); });
}

// The external attendees of an event, or none when it is to be skipped (unreadable list, the
// user declined, nobody from outside).
std::optional<std::vector<Attendee>> external_attendees(
    const Activity& event, std::span<const std::string> self_addresses) {
    // The caller must have checked that attendees_json is set, as meeting_prep_card does before it
    // calls this.
    auto attendees = parse_attendees(*event.attendees_json);
    if (!attendees) {
        return std::nullopt;
    }
    std::vector<Attendee> external;
    for (auto& attendee : *attendees) {
        if (!attendee.email) {
            continue;
        }
        if (!self_addresses.empty() && is_own(*attendee.email, self_addresses)) {
            // The user's own declined entry rejects the whole event, even if external attendees
            // were already collected. Otherwise the own entry is just left out.
            if (attendee.status == "declined") {
                return std::nullopt;
            }
            continue;
        }
        if (!is_blank(*attendee.email)) {
            external.push_back(std::move(attendee));
        }
    }
    if (external.empty()) {
        return std::nullopt;
    }
    return external;
}

AssistPrepAttendee prep_attendee(const Attendee& attendee, std::span<const Contact> contacts,
                                 std::span<const ConversationReplyState> conversations) {
    AssistPrepAttendee entry;
    // The email must be set, which external_attendees ensures. Trimming and lowercasing it once
    // gives the form used for both lookups and for display.
    entry.email = corvanta_base::text::ascii_lower(
        corvanta_base::text::trim_unicode_whitespace(*attendee.email));
    const Contact* contact = nullptr;
    // The first contact that matches by either address wins, so the order of contacts decides
    // between duplicates.
    for (const auto& candidate : contacts) {
        if ((candidate.email && ascii_equal(*candidate.email, entry.email)) ||
            (candidate.email_secondary && ascii_equal(*candidate.email_secondary, entry.email))) {
            contact = &candidate;
            break;
        }
    }
    std::string contact_name;
    if (contact != nullptr) {
        entry.contact_id = contact->id;
        for (const auto* part : {&contact->first_name, &contact->last_name}) {
            if (*part) {
                // The space goes in only once there is text before it, so a contact with just a
                // last name gets no leading blank.
                if (!contact_name.empty()) {
                    contact_name.push_back(' ');
                }
                contact_name.append(**part);
            }
        }
    }
    // The name given in the invitation goes before the contact's name, and the email address is
    // the last resort, so name is filled even for an unknown person.
    if (attendee.name && !is_blank(*attendee.name)) {
        entry.name = *attendee.name;
    } else if (!contact_name.empty()) {
        entry.name = contact_name;
    } else {
        entry.name = entry.email;
    }
    const ConversationReplyState* latest = nullptr;
    for (const auto& state : conversations) {
        // The comparison includes equality, so among conversations with the same last_at the one
        // listed last is taken.
        if (state.counterpart_email && ascii_equal(*state.counterpart_email, entry.email) &&
            (latest == nullptr || state.last_at >= latest->last_at)) {
            latest = &state;
        }
    }
    if (latest != nullptr) {
        entry.conversation_id = latest->conversation_id;
        entry.channel_id = latest->channel_id;
        entry.thread_id = latest->thread_id;
        entry.last_at = latest->last_at;
        entry.last_subject = latest->subject;
        entry.they_owe_reply = latest->last_from_me;
        // Both flags stay false when the other side wrote last and the user never wrote in that
        // conversation, in line with the condition in awaiting_reply_cards.
        entry.i_owe_reply = !latest->last_from_me && latest->earlier_from_me;
    }
    return entry;
}

}  // namespace

std::optional<AssistCard> focus_time_card(std::span<const Activity> activities,
                                          std::int32_t utc_offset_seconds, double now,
                                          const AssistConfig& config) {
    // A minimum block of 0 minutes turns the rule off, and working hours that are empty or
    // reversed leave no window to search.
    if (config.focus_min_block_minutes == 0 ||
        config.focus_day_start_hour >= config.focus_day_end_hour) {
        return std::nullopt;
    }
    const double offset = utc_offset_seconds;
    // The offset is added before dividing so that days change at local midnight. At offset -18000,
    // an instant 3600 seconds into a UTC day still belongs to the local day before.
    const auto today = static_cast<std::int64_t>(std::floor((now + offset) / kCardsFocusDay));
    // The last day is included, so a lookahead of 0 examines today alone.
    for (std::int64_t d = today; d <= today + config.focus_lookahead_days; ++d) {
        // Subtracting the offset turns local midnight back into an absolute instant: at offset
        // -18000, it falls 18000 seconds after UTC midnight.
        const double midnight = static_cast<double>(d) * kCardsFocusDay - offset;
        const double nominal_start = midnight + config.focus_day_start_hour * kCardsFocusHour;
        // On the current day the search starts no earlier than now, so a block that has already
        // passed is not offered.
        const double window_start = std::max(nominal_start, now);
        const double window_end = midnight + config.focus_day_end_hour * kCardsFocusHour;
        // This passes over today once working hours have ended: with hours 9 to 17 and a local
        // time of 18:00, the window would start after its end.
        if (!(window_start < window_end)) {
            continue;
        }
        // The day's calendar, series definitions left out (their occurrences are listed).
        std::vector<Activity> calendar;
        std::uint32_t meetings = 0;
        for (const auto& activity : activities) {
            if (activity.recurrence_rule && !activity.recurring_event_id) {
                continue;
            }
            // Meetings are counted from the nominal start of the day and not from now, so those
            // already over this morning still make the day a busy one. An event that ends exactly
            // at the start does not count.
            if (is_live_event(activity) && !activity.is_all_day &&
                activity.end_time > nominal_start && activity.start_time < window_end) {
                ++meetings;
            }
            // This list serves the gap search, so it covers only the remaining window. It is also
            // wider than the meeting count: all-day entries and other activity types go in, and
            // collect_obstacles gets to judge them.
            if (activity.end_time > window_start && activity.start_time < window_end) {
                calendar.push_back(activity);
            }
        }
        // The first day with enough meetings is the one used; quieter days before it are passed
        // over.
        if (meetings < config.focus_min_meetings) {
            continue;
        }
        planning::SchedulerConfig slots;
        slots.minimum_slot_minutes = config.focus_min_block_minutes;
        // With no buffer, a block may begin the moment a meeting ends.
        slots.buffer_minutes = 0;
        slots.working_hours_start = config.focus_day_start_hour;
        slots.working_hours_end = config.focus_day_end_hour;
        const auto obstacles =
            planning::collect_obstacles(calendar, std::nullopt, window_start, window_end);
        const auto gaps =
            planning::free_slots(obstacles, utc_offset_seconds, slots, window_start, window_end);
        if (gaps.empty()) {
            return std::nullopt;
        }
        const planning::Interval* block = &gaps.front();
        for (const auto& gap : gaps) {
            // The strict comparison keeps the first of several equally long gaps.
            if (gap.end - gap.start > block->end - block->start) {
                block = &gap;
            }
        }
        const auto minutes =
            static_cast<std::int64_t>(std::round((block->end - block->start) / 60));
        // 90 minutes reads "1h 30m", 120 reads "2h", and 45 reads "0h 45m".
        std::string length = std::to_string(minutes / 60) + "h";
        if (minutes % 60 != 0) {
            length += " " + std::to_string(minutes % 60) + "m";
        }
        const LocalTime start = local_time(block->start, utc_offset_seconds);
        const LocalTime end = local_time(block->end, utc_offset_seconds);
        AssistCard card;
        card.kind = "focus_time";
        card.key = "focus:" + std::to_string(d) + ":" + key_seconds(block->start);
        card.title = "Protect focus time " + weekday_name(start.day);
        card.detail = length + " open, " + clock_text(start.seconds_of_day) + "–" +
                      clock_text(end.seconds_of_day) + " after " + std::to_string(meetings) +
                      " meetings.";
        card.why =
            "A meeting-heavy day still has one useful block you can protect before it "
            "disappears.";
        card.occurred_at = block->start;
        card.focus_end_at = block->end;
        return card;
    }
    return std::nullopt;
}

std::optional<AssistCard> meeting_prep_card(std::span<const Activity> activities,
                                            std::span<const Contact> contacts,
                                            std::span<const ConversationReplyState> conversations,
                                            std::span<const std::string> self_addresses, double now,
                                            const AssistConfig& config) {
    // An event qualifies when it starts after now and no later than this instant; one that has
    // already begun is left out.
    const double horizon = now + config.meeting_prep_lookahead_hours * kCardsFocusHour;
    const Activity* chosen = nullptr;
    std::vector<Attendee> chosen_attendees;
    for (const auto& activity : activities) {
        if (!is_live_event(activity) || activity.is_all_day || activity.recurrence_rule ||
            !activity.attendees_json || !(now < activity.start_time) ||
            !(activity.start_time <= horizon)) {
            continue;
        }
        // The earliest start wins; the first listed among equal starts.
        if (chosen != nullptr && !(activity.start_time < chosen->start_time)) {
            // This test comes before the attendee list is parsed, so JSON is read only for events
            // that could still replace the current choice.
            continue;
        }
        auto external = external_attendees(activity, self_addresses);
        // An event without usable external attendees never becomes chosen, so a later one can
        // still be picked.
        if (!external) {
            continue;
        }
        chosen = &activity;
        // The list is replaced together with chosen, so the two always belong to the same event.
        chosen_attendees = std::move(*external);
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }
    // The event as the activity list holds it under its id.
    const auto found = std::find_if(activities.begin(), activities.end(),
                                    [&](const Activity& a) { return a.id == chosen->id; });
    if (found == activities.end()) {
        return std::nullopt;
    }
    const Activity& event = *found;
    AssistCard card;
    // Attendees are taken in the order of the event's list, so from the seventh on they are left
    // out.
    for (std::size_t i = 0; i < chosen_attendees.size() && i < kMaxPrepAttendees; ++i) {
        card.prep_attendees.push_back(prep_attendee(chosen_attendees[i], contacts, conversations));
    }
    const std::size_t n = card.prep_attendees.size();
    card.kind = "meeting_prep";
    card.key = "meeting_prep:" + event.id + ":" + key_seconds(event.start_time);
    card.title = "Prepare for “" + event.title + "”";
    card.detail = std::to_string(n) + " " + (n == 1 ? "person is" : "people are") +
                  " attending — bring the room together before it starts.";
    card.why =
        "This upcoming meeting has external attendees; Corvanta assembled only the local "
        "context it can prove.";
    card.activity_id = event.id;
    card.preview = event.location;
    card.occurred_at = event.start_time;
    return card;
}

}  // namespace corvanta_core::assist
