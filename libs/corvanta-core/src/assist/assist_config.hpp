#pragma once

// The tunable knobs of the assist deck's card rules, with their defaults.

#include "corvanta/assist_card_records.hpp"

namespace corvanta_core::assist {

using corvanta_core::AssistConfig;

// The defaults above.
[[nodiscard]] AssistConfig default_assist_config();

}  // namespace corvanta_core::assist
