#pragma once

// The core library's root module: the version and the process-wide set-up entry points.

#include <string_view>

namespace corvanta_core {

inline constexpr std::string_view kCoreVersion = "0.1.0";

}  // namespace corvanta_core
