/*
 * Turns contacts, sender statistics and cached connection suggestions into assist cards. The rules
 * are independent functions of their arguments: each filters its input against `now` and the
 * config, sorts or picks the best of what is left, then writes the card's texts and key. Filtering
 * works on pointers into the caller's spans, which must stay unchanged during the call. Keys come
 * from ids and from the dates or times of the data rather than from the moment of the call, so a
 * rebuilt deck gives the same card the same key.
 */
#include "assist/cards_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvanta_core::assist {

namespace {

constexpr double kDay = 86'400;
constexpr double kHour = 3'600;
constexpr double kWeek = 604'800;
// Instants beyond this many seconds from the epoch (about 30,000 years) name no calendar date
// the rules can work with.
constexpr double kMaxDateSeconds = 1e12;

// Any other status counts as live, an empty or unknown one included.
bool is_live(const Contact& contact) {
    return contact.status != "deleted" && contact.status != "archived";
}

std::optional<std::chrono::sys_days> utc_date(double instant) {
    if (!std::isfinite(instant) || std::fabs(instant) > kMaxDateSeconds) {
        return std::nullopt;
    }
    // Flooring twice puts instants before 1970 on the right day: -0.5 becomes second -1, which is
    // 31 December 1969, where truncation would give 1 January 1970.
    return std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(
        std::chrono::seconds(static_cast<std::int64_t>(std::floor(instant)))));
}

// The month and day in `year`; 29 February becomes 28 February in a year without it.
std::chrono::sys_days occurrence_in(std::chrono::year year, std::chrono::month month,
                                    std::chrono::day day) {
    std::chrono::year_month_day date{year, month, day};
    // Month and day come from a real date, so 29 February is the one pair that can fail here.
    if (!date.ok()) {
        date = std::chrono::year_month_day{year, month, std::chrono::day{28}};
    }
    return std::chrono::sys_days(date);
}

// One upcoming birthday or anniversary; `contact` points into the caller's span, `days` counts
// calendar days from today and `noon` is 12:00 UTC on the day itself.
struct Occasion {
    const Contact* contact;
    const char* word;
    std::int64_t days;
    double noon;
};

}  // namespace

std::vector<AssistCard> stale_contact_cards(std::span<const Contact> contacts, double now,
                                            const AssistConfig& config) {
    const double threshold = now - static_cast<double>(config.stale_contact_days) * kDay;
    std::vector<const Contact*> picked;
    for (const auto& contact : contacts) {
        // The bounds are strict: with a 45-day window a contact reached exactly 45 days ago is
        // left out, and one reached a second earlier is in. A missing or zero time means no
        // recorded touchpoint and gives no card.
        if (is_live(contact) && contact.is_favorite && contact.last_contacted_at &&
            *contact.last_contacted_at > 0 && *contact.last_contacted_at < threshold) {
            picked.push_back(&contact);
        }
    }
    // Longest silence first; the filter above made sure the times are present, so the dereference
    // is valid.
    std::stable_sort(picked.begin(), picked.end(), [](const Contact* a, const Contact* b) {
        return *a->last_contacted_at < *b->last_contacted_at;
    });
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto* contact : picked) {
        const double last = *contact->last_contacted_at;
        // Whole weeks, at least 1: 45 days give 6, and a window under a week could otherwise lead
        // to "0 weeks".
        const double weeks = std::max(std::floor((now - last) / kWeek), 1.0);
        AssistCard card;
        card.kind = "stale_contact";
        // The last contact time is part of the key, so a new touchpoint leads to a new key if the
        // contact goes stale again.
        card.key = "stalecontact:" + contact->id + ":" + key_seconds(last);
        card.title = "Reach out to " + contact_display_name(*contact) + "?";
        card.detail = "It's been " + key_seconds(weeks) + " week" + (weeks == 1 ? "" : "s") +
                      " since you were last in touch.";
        card.why =
            "They're one of your favorite contacts and the last recorded touchpoint is older than "
            "your reach-out window.";
        card.activity_id = contact->id;
        card.occurred_at = last;
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<AssistCard> special_date_cards(std::span<const Contact> contacts, double now,
                                           const AssistConfig& config) {
    const auto today = utc_date(now);
    if (!today) {
        return {};
    }
    const std::chrono::year_month_day today_date{*today};
    std::vector<Occasion> picked;
    for (const auto& contact : contacts) {
        if (!is_live(contact)) {
            continue;
        }
        const std::pair<const std::optional<double>*, const char*> dates[] = {
            {&contact.birthday, "birthday"}, {&contact.anniversary, "anniversary"}};
        for (const auto& [instant, word] : dates) {
            if (!*instant) {
                continue;
            }
            const auto stored = utc_date(**instant);
            if (!stored) {
                continue;
            }
            const std::chrono::year_month_day date{*stored};
            // A date that falls today still counts as this year's. For a passed date the next year
            // is worked out from the stored month and day again, since 29 February may exist in
            // one year and not in the other.
            auto next = occurrence_in(today_date.year(), date.month(), date.day());
            if (next < *today) {
                next = occurrence_in(today_date.year() + std::chrono::years(1), date.month(),
                                     date.day());
            }
            const std::int64_t days = (next - *today).count();
            // Whole calendar days, never negative, with the limit included: at a lookahead of 7,
            // day 7 stays and day 8 goes.
            if (days > config.special_date_lookahead_days) {
                continue;
            }
            // A fixed hour keeps the instant, and with it the key, the same on every run until the
            // occasion has passed; next year's differs.
            const double noon =
                static_cast<double>(std::chrono::sys_seconds(next).time_since_epoch().count()) +
                12 * kHour;
            picked.push_back({&contact, word, days, noon});
        }
    }
    // Stable, so on one day the contacts keep their input order and a person's birthday comes
    // before their anniversary.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const Occasion& a, const Occasion& b) { return a.noon < b.noon; });
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto& occasion : picked) {
        const std::string word = occasion.word;
        const std::string when = occasion.days == 0 ? std::string("today")
                                 : occasion.days == 1
                                     ? std::string("tomorrow")
                                     : "in " + std::to_string(occasion.days) + " days";
        AssistCard card;
        // The word doubles as the kind, so the two occasions have their own ranking rows and are
        // capped separately in the deck.
        card.kind = word;
        card.key = word + ":" + occasion.contact->id + ":" + key_seconds(occasion.noon);
        card.title = contact_display_name(*occasion.contact) + "'s " + word + " is " + when;
        card.detail = "Send them a note or set a reminder so it doesn't slip by.";
        card.why = "Their contact card has a " + word + " saved and it falls within the next " +
                   std::to_string(config.special_date_lookahead_days) + " days.";
        card.activity_id = occasion.contact->id;
        card.occurred_at = occasion.noon;
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<AssistCard> noisy_sender_cards(std::span<const automation::SenderStat> sender_stats,
                                           std::span<const std::string> covered_senders, double now,
                                           const AssistConfig& config) {
    // The newest message must be at least this old, so a sender whose mail has just arrived is
    // held back.
    const double settled = now - static_cast<double>(config.fresh_signal_buffer_hours) * kHour;
    std::vector<const automation::SenderStat*> picked;
    for (const auto& stat : sender_stats) {
        // `total > 0` stands before the division in case the configured minimum is 0 or less. The
        // unread share must reach 0.75: 9 of 12 passes, 8 of 12 (0.67) does not. Addresses are
        // matched exactly, letter case included.
        if (static_cast<std::int64_t>(stat.total) >= config.noisy_sender_min_messages &&
            !stat.replied && stat.total > 0 &&
            static_cast<double>(stat.unread) / static_cast<double>(stat.total) >= 0.75 &&
            stat.last_at <= settled &&
            std::find(covered_senders.begin(), covered_senders.end(), stat.email) ==
                covered_senders.end()) {
            picked.push_back(&stat);
        }
    }
    std::stable_sort(picked.begin(), picked.end(),
                     [](const automation::SenderStat* a, const automation::SenderStat* b) {
                         return a->total > b->total;
                     });
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto* stat : picked) {
        const std::string total = std::to_string(stat->total);
        AssistCard card;
        card.kind = "noisy_sender";
        // No count or time goes into the key, so it stays the same as more mail from this address
        // comes in.
        card.key = "noisy:" + stat->email;
        if (stat->has_unsubscribe) {
            card.title = "Unsubscribe from " + stat->name + "?";
            card.detail = total +
                          " emails and you haven't answered any. Stop them at the source, archive "
                          "them all, and keep future ones out of your inbox automatically.";
        } else {
            card.title = "Archive mail from " + stat->name + "?";
            card.detail = total +
                          " emails and you haven't answered any. Archive them all — and keep "
                          "future ones out of your inbox automatically.";
        }
        card.why = "You've received " + total + " messages from " + stat->email +
                   " without ever replying, and almost all sit unread — they're crowding the "
                   "inbox you actually use.";
        card.sender = stat->email;
        card.can_unsubscribe = stat->has_unsubscribe;
        card.occurred_at = stat->last_at;
        cards.push_back(std::move(card));
    }
    return cards;
}

std::optional<AssistCard> connect_suggestion_card(
    std::span<const ConnectSuggestionInput> suggestions, double now, const AssistConfig& config) {
    const ConnectSuggestionInput* best = nullptr;
    // Scores of eligible rows compare as numbers (a NaN score never reaches the minimum).
    const auto better = [](const ConnectSuggestionInput& a, const ConnectSuggestionInput& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        // Testing both directions instead of `!=` sends a NaN time on to the slug, as neither side
        // is greater.
        if (a.last_seen_at > b.last_seen_at || b.last_seen_at > a.last_seen_at) {
            return a.last_seen_at > b.last_seen_at;
        }
        return a.source_slug < b.source_slug;
    };
    for (const auto& suggestion : suggestions) {
        // The snooze test is written as not-greater, so a snooze that ends exactly at `now` is
        // over, and a NaN snooze doesn't hide the row.
        if (suggestion.status == "open" && suggestion.score >= config.connect_min_score &&
            (!suggestion.snooze_until || !(*suggestion.snooze_until > now)) &&
            (best == nullptr || better(suggestion, *best))) {
            best = &suggestion;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    AssistCard card;
    card.kind = "connect_suggestion";
    card.key = "connect:" + best->source_slug;
    card.title = "Connect " + best->source_name + "?";
    card.detail = "Corvanta noticed " + std::to_string(best->match_count) +
                  " matching messages. Connect it to bring more of your work together.";
    card.why =
        "Matching happens privately on this Mac. Corvanta sends only the integration name and "
        "anonymous evidence, never message content.";
    // For this kind `sender` carries the integration's slug, not an email address.
    card.sender = best->source_slug;
    card.occurred_at = best->last_seen_at;
    return card;
}

}  // namespace corvanta_core::assist
