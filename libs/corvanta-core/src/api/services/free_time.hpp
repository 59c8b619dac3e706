#pragma once

// The free-slot and rhythm exports at a given time (the public ones read the system clock).

#include "corvanta/free_time.hpp"
#include "corvanta/storage_handle.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanta_core::api {

[[nodiscard]] std::optional<SlotSuggestion> next_free_slot_at(
    const StorageHandle& storage, std::int64_t duration_minutes,
    std::optional<std::string_view> ignore_activity_id, std::int32_t utc_offset_seconds,
    double now);

[[nodiscard]] std::optional<ProductivityRhythm> productivity_rhythm_at(
    const StorageHandle& storage, std::int32_t utc_offset_seconds, double now);

}  // namespace corvanta_core::api
