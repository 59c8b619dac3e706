#pragma once

// The prompt from which the on-device model writes the user's morning summary. Never fails.

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core {

struct DigestEvent {
    std::string title;
    // Unix milliseconds.
    std::int64_t start_ms = 0;
    bool is_all_day = false;

    friend bool operator==(const DigestEvent&, const DigestEvent&) = default;
};

struct DigestTask {
    std::string title;
    // Unix milliseconds, before now.
    std::int64_t end_ms = 0;

    friend bool operator==(const DigestTask&, const DigestTask&) = default;
};

struct DigestContext {
    // Unix milliseconds.
    std::int64_t now_ms = 0;
    // East of UTC; outside -86399..86399 counts as 0.
    std::int32_t utc_offset_seconds = 0;
    std::int64_t unread_count = 0;
    // Most relevant first; three are shown.
    std::vector<std::string> recent_unread_subjects;
    std::vector<DigestEvent> events_today;
    std::vector<DigestTask> overdue_tasks;
    // All the overdue tasks, of which `overdue_tasks` lists some (a caller lists the longest
    // overdue only); below its size counts as its size.
    std::int64_t overdue_count = 0;

    friend bool operator==(const DigestContext&, const DigestContext&) = default;
};

// Four data lines (date, unread mail, today's events, overdue tasks), a blank line and a fixed
// instruction.
[[nodiscard]] std::string compose_daily_digest_prompt(const DigestContext& context);

}  // namespace corvanta_core
