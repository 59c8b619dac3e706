#include "api/services/free_time.hpp"

#include "base/clock.hpp"
#include "planning/free_slots.hpp"

#include <cmath>

namespace corvanta_core {

namespace api {

std::optional<SlotSuggestion> next_free_slot_at(const StorageHandle& storage,
                                                std::int64_t duration_minutes,
                                                std::optional<std::string_view> ignore_activity_id,
                                                std::int32_t utc_offset_seconds, double now) {
    auto activities = storage.list_activities(ActivityFilter{});
    if (!activities) {
        return std::nullopt;
    }
    return planning::first_free_slot(*activities, duration_minutes, ignore_activity_id,
                                     utc_offset_seconds, std::floor(now));
}

std::optional<ProductivityRhythm> productivity_rhythm_at(const StorageHandle& storage,
                                                         std::int32_t utc_offset_seconds,
                                                         double now) {
    auto activities = storage.list_activities(ActivityFilter{});
    if (!activities) {
        return std::nullopt;
    }
    return planning::compute_productivity_rhythm(*activities, utc_offset_seconds, std::floor(now));
}

}  // namespace api

std::optional<SlotSuggestion> next_free_slot(const StorageHandle& storage,
                                             std::int64_t duration_minutes,
                                             std::optional<std::string_view> ignore_activity_id,
                                             std::int32_t utc_offset_seconds) {
    return api::next_free_slot_at(storage, duration_minutes, ignore_activity_id, utc_offset_seconds,
                                  corvanta_base::clock::now_seconds());
}

std::optional<ProductivityRhythm> productivity_rhythm(const StorageHandle& storage,
                                                      std::int32_t utc_offset_seconds) {
    return api::productivity_rhythm_at(storage, utc_offset_seconds,
                                       corvanta_base::clock::now_seconds());
}

}  // namespace corvanta_core
