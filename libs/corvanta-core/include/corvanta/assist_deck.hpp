#pragma once

// The assist deck: the proactive cards for the open account, read from its database in a fixed
// number of statements and built by the card rules.

#include "corvanta/assist_card_records.hpp"
#include "corvanta/storage_error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core {

class StorageHandle;

// The knobs' defaults.
[[nodiscard]] AssistConfig default_assist_config();

// The deck at the system clock (whole seconds) and the local time zone's current offset.
// `dismissed_keys` are the keys the application stored as dismissed. Any failing read fails the
// call; nothing partial is returned.
[[nodiscard]] StorageResult<std::vector<AssistCard>> assist_cards(
    const StorageHandle& storage, const std::vector<std::string>& dismissed_keys,
    const AssistConfig& config);

// The same at a given time (epoch seconds) and UTC offset.
[[nodiscard]] StorageResult<std::vector<AssistCard>> assist_cards_at(
    const StorageHandle& storage, const std::vector<std::string>& dismissed_keys,
    const AssistConfig& config, double now, std::int32_t utc_offset_seconds);

}  // namespace corvanta_core
