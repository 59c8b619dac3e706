// The prompt from which the on-device model writes the user's morning summary: four fixed data
// lines (date, unread mail named as the unread count, today's events, overdue tasks with their
// count), a blank line and a fixed instruction. Pure function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core::ai {

struct DigestEvent {
    std::string title;
    std::int64_t start_ms = 0;  // Unix milliseconds
    bool is_all_day = false;
};

struct DigestTask {
    std::string title;
    std::int64_t end_ms = 0;  // Unix milliseconds, before now
};

struct DigestContext {
    std::int64_t now_ms = 0;              // Unix milliseconds
    std::int32_t utc_offset_seconds = 0;  // east of UTC; outside -86399..86399 counts as 0
    std::int64_t unread_count = 0;
    std::vector<std::string> recent_unread_subjects;  // most relevant first; three are shown
    std::vector<DigestEvent> events_today;
    std::vector<DigestTask> overdue_tasks;
    // All the overdue tasks, of which `overdue_tasks` lists some; below its size counts as its
    // size.
    std::int64_t overdue_count = 0;
};

[[nodiscard]] std::string compose_daily_digest_prompt(const DigestContext& context);

}  // namespace corvanta_core::ai
