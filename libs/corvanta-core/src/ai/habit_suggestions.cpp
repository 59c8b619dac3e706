/*
 * Turns grouped rows of the triage log into suggestions for two habits: archiving a sender's mail
 * unread, and snoozing it for a steady time. Each miner makes one repository read, filters per
 * sender, and passes the survivors to a shared helper that adds a fresh id, the key and the
 * status. The archive miner leaves most of the grouping to the read, while the snooze miner does
 * its own statistics here. The first error ends a miner and discards the suggestions built so far.
 */
#include "ai/habit_suggestions.hpp"

#include "base/uuid.hpp"
#include "store/mail/triage_event.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace corvanta_core::ai {

namespace {

constexpr double kDaySeconds = 86400;
constexpr std::size_t kMinSnoozes = 3;

db::DatabaseResult<AssistSuggestion> suggestion(std::string kind, const std::string& sender,
                                                std::string title, std::string detail, double now) {
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(db::DatabaseError::invalid_data(id.error().display()));
    }
    // Built before kind is moved into the result below. The key depends only on kind and sender,
    // so it is the same on each run while the id differs.
    std::string source_key = kind + ":" + sender;
    return AssistSuggestion{std::move(*id),     std::move(kind),   std::move(source_key),
                            std::move(title),   std::move(detail), now,
                            std::string("open")};
}

}  // namespace

db::DatabaseResult<std::vector<AssistSuggestion>> mine_archive_habits(
    const std::shared_ptr<db::Database>& database, double now) {
    auto rows = store::TriageEventRepository(database).archive_habit_rows();
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // Totals take in gestures on read mail too, so they can exceed the unread counts in the spans.
    std::map<std::string, std::int64_t, std::less<>> total_of;
    for (auto& row : rows->totals) {
        total_of.insert_or_assign(std::move(row.sender_email), row.count);
    }
    std::vector<AssistSuggestion> out;
    // The minimum of three gestures is not tested here; the grouped read has to apply it before
    // the spans arrive.
    for (const store::UnreadTriageSpan& span : rows->spans) {
        if (span.last_at - span.first_at < kDaySeconds) {
            continue;
        }
        // Some of the sender's mail was handled after it had been read.
        if (auto it = total_of.find(span.sender_email);
            it != total_of.end() && span.count < it->second) {
            continue;
        }
        auto made = suggestion(
            "behavior_rule", span.sender_email,
            "You always archive " + span.sender_email + " without reading. Auto-archive?",
            "archive", now);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        out.push_back(std::move(*made));
    }
    return out;
}

db::DatabaseResult<std::vector<AssistSuggestion>> mine_snooze_habits(
    const std::shared_ptr<db::Database>& database, double now) {
    auto snoozes = store::TriageEventRepository(database).snoozes();
    if (!snoozes) {
        return std::unexpected(std::move(snoozes.error()));
    }
    std::map<std::string, std::vector<double>, std::less<>> durations;
    for (const store::SnoozeEvent& snooze : *snoozes) {
        const double duration = snooze.snooze_until - snooze.occurred_at;
        // Drops NaN, infinite, zero and negative lengths, so they count neither towards the
        // minimum nor in the median.
        if (std::isfinite(duration) && duration > 0) {
            durations[snooze.sender_email].push_back(duration);
        }
    }
    std::vector<AssistSuggestion> out;
    for (auto& [sender, lengths] : durations) {
        if (lengths.size() < kMinSnoozes) {
            continue;
        }
        std::sort(lengths.begin(), lengths.end());
        const std::size_t n = lengths.size();
        // An odd count takes the middle element, an even one the mean of the middle two: 3, 3, 3.2
        // and 3.2 hours give 3.1.
        const double median =
            n % 2 == 1 ? lengths[n / 2] : (lengths[n / 2 - 1] + lengths[n / 2]) / 2.0;
        double sum = 0;
        for (double length : lengths) {
            sum += length;
        }
        const double mean = sum / static_cast<double>(n);
        double squares = 0;
        for (double length : lengths) {
            squares += (length - mean) * (length - mean);
        }
        const double deviation = std::sqrt(squares / static_cast<double>(n));
        // Written as a negation so that a NaN deviation is rejected as well. Lengths of 7200, 7200
        // and 7500 s deviate by about 141 s, well below 0.2 * 7200 = 1440, and pass.
        if (!(deviation < 0.2 * median)) {
            continue;
        }
        // std::round rounds halves away from zero.
        const double hours = std::round(median / 3600.0);
        if (!(hours > 0)) {
            continue;
        }
        // A whole number without a fractional part, however large.
        std::array<char, 320> digits{};
        // The largest double has 309 digits before the point, so the buffer holds any finite
        // value.
        const int written = std::snprintf(digits.data(), digits.size(), "%.0f", hours);
        const std::string whole(digits.data(), static_cast<std::size_t>(std::max(written, 0)));
        auto made = suggestion(
            "behavior_snooze", sender,
            "You always snooze " + sender + " for ~" + whole + " hours. Add a 1-click button?",
            "{\"snooze_hours\": " + whole + "}", now);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        out.push_back(std::move(*made));
    }
    return out;
}

}  // namespace corvanta_core::ai
