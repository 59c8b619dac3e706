#pragma once

// The assist deck over the open account: reads what the card rules need in a fixed number of
// statements (whole tables, one windowed message read, one batched link read), derives the
// conversation states and tracked threads, and runs the deck generator.

#include "assist/assist_config.hpp"
#include "assist/cards.hpp"
#include "corvanta/storage_handle.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core::api {

using assist::AssistCard;
using assist::AssistConfig;
using assist::default_assist_config;

// The deck at the system clock (whole seconds) and the local time zone's current offset.
// `dismissed_keys` are the keys the application stored as dismissed. Any failing read fails the
// call; nothing partial is returned.
[[nodiscard]] StorageResult<std::vector<AssistCard>> assist_cards(
    const StorageHandle& storage, const std::vector<std::string>& dismissed_keys,
    const AssistConfig& config);

// The same at a given time and offset.
[[nodiscard]] StorageResult<std::vector<AssistCard>> assist_cards_at(
    const StorageHandle& storage, const std::vector<std::string>& dismissed_keys,
    const AssistConfig& config, double now, std::int32_t utc_offset_seconds);

}  // namespace corvanta_core::api
