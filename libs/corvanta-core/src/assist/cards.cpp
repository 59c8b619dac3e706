/*
 * Ranks assist cards and builds the short texts and key parts that the card rules share. A card's
 * score comes from its kind's table row plus an urgency that depends on how far its instant lies
 * from `now`. Previews pass through block removal, white space condensing and then cutting, in
 * that order, so the length limit applies to the text a reader sees. Nothing here keeps state; the
 * clock is passed in.
 */
#include "assist/cards.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvanta_core::assist {

namespace {

constexpr std::string_view kMarker = "<!--corvanta-metadata:";
constexpr std::string_view kTerminator = "-->";
constexpr std::size_t kPreviewChars = 220;

// A kind scores from `base` up to `base + weight`; `horizon` is the number of seconds over which
// urgency runs between 0 and 1.
struct KindRanking {
    std::string_view kind;
    double base;
    double weight;
    double horizon;
};

constexpr KindRanking kRankings[] = {
    {"weekly_review", 110, 40, 172'800},
    {"conflict", 100, 40, 172'800},
    {"meeting_prep", 75, 40, 43'200},
    {"awaiting_reply", 70, 40, 604'800},
    {"overdue_checkin", 65, 40, 1'209'600},
    {"commitment", 60, 40, 604'800},
    {"rsvp", 55, 40, 1'209'600},
    {"waiting_on_them", 50, 40, 1'209'600},
    {"birthday", 45, 40, 604'800},
    {"anniversary", 45, 40, 604'800},
    {"focus_time", 40, 40, 172'800},
    {"behavior_rule", 35, 40, 1'209'600},
    {"behavior_snooze", 35, 40, 1'209'600},
    {"catch_up", 30, 40, 1'209'600},
    {"noisy_sender", 28, 40, 1'209'600},
    {"suggested_automation", 28, 40, 1'209'600},
    {"lingering_task", 25, 40, 7'776'000},
    {"connect_suggestion", 20, 5, 2'592'000},
    {"stale_contact", 15, 40, 7'776'000},
};

KindRanking ranking_of(std::string_view kind) {
    for (const auto& ranking : kRankings) {
        if (ranking.kind == kind) {
            return ranking;
        }
    }
    // An unlisted kind still gets a score, from 0 to 40 over 14 days, so it ranks low instead of
    // failing.
    return {kind, 0, 40, 1'209'600};
}

// Splits at Unicode white space and joins the non-empty words with single spaces.
std::string condense_white_space(std::string_view text) {
    std::string out;
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = corvanta_base::text::decode_at(text, pos);
        const std::size_t len = std::max<std::size_t>(decoded.length, 1);
        if (decoded.valid && corvanta_base::text::is_unicode_whitespace(decoded.code_point)) {
            // Leading white space leaves no space because `out` is still empty, and trailing white
            // space is never written because no word follows it.
            pending_space = !out.empty();
        } else {
            if (pending_space) {
                out.push_back(' ');
                pending_space = false;
            }
            out.append(text.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

}  // namespace

double card_score(const AssistCard& card, double now) {
    const KindRanking ranking = ranking_of(card.kind);
    const double x = card.occurred_at - now;
    // Ahead of `now` urgency rises as the instant nears; behind it, urgency grows with age. A
    // meeting_prep card 6 hours ahead gets 1 - 21,600 / 43,200 = 0.5, so 75 + 0.5 × 40 = 95; an
    // overdue_checkin card 7 days past also gets 0.5, so 85.
    double urgency = x > 0 ? 1 - x / ranking.horizon : -x / ranking.horizon;
    // NaN (a non-finite instant) ranks as no urgency.
    urgency = std::isnan(urgency) ? 0 : std::clamp(urgency, 0.0, 1.0);
    return ranking.base + urgency * ranking.weight;
}

std::optional<std::string> card_preview(std::string_view text) {
    // Declared outside the `if` because `text` may be pointed at it and must stay valid for the
    // condensing.
    std::string without_block;
    if (const auto marker = text.find(kMarker); marker != std::string_view::npos) {
        if (const auto end = text.find(kTerminator, marker + kMarker.size());
            end != std::string_view::npos) {
            without_block.append(text.substr(0, marker));
            without_block.append(text.substr(end + kTerminator.size()));
            text = without_block;
        }
    }
    std::string condensed = condense_white_space(text);
    if (condensed.empty()) {
        return std::nullopt;
    }
    if (corvanta_base::text::length_chars(condensed) <= kPreviewChars) {
        return condensed;
    }
    std::string cut(corvanta_base::text::truncate_chars(condensed, kPreviewChars));
    // Only a single space can end the cut (white space is condensed).
    while (!cut.empty() && cut.back() == ' ') {
        cut.pop_back();
    }
    cut.append("…");
    return cut;
}

std::optional<std::string> card_preview(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return card_preview(std::string_view(*text));
}

std::string reply_age_phrase(double now, double then) {
    const double days = std::floor((now - then) / 86'400);
    if (days == 0) {
        return "since yesterday";
    }
    if (days == 1) {
        return "for a day";
    }
    return "for " + key_seconds(days) + " days";
}

std::string contact_display_name(const Contact& contact) {
    std::string name;
    for (const auto* part : {&contact.first_name, &contact.last_name}) {
        if (*part) {
            if (!name.empty()) {
                name.push_back(' ');
            }
            name.append(**part);
        }
    }
    if (!corvanta_base::text::trim_unicode_whitespace(name).empty()) {
        return name;
    }
    if (contact.email) {
        return *contact.email;
    }
    return "this contact";
}

std::string key_seconds(double instant) {
    if (std::isnan(instant)) {
        return "0";
    }
    // The bound lies just inside the int64 range (about 9.22e18), since converting a larger double
    // or an infinity would be undefined. NaN is handled before this because clamping does not
    // remove it.
    constexpr double kMax = 9.2e18;
    const double whole = std::trunc(std::clamp(instant, -kMax, kMax));
    return std::to_string(static_cast<std::int64_t>(whole));
}

}  // namespace corvanta_core::assist
