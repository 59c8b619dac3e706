#pragma once

#include <string_view>

namespace corvanta_core::provider_sync::channel {

// The target of every log event of the channel sync.
inline constexpr std::string_view kLogTarget = "corvanta_core::sync::channel";

}  // namespace corvanta_core::provider_sync::channel
