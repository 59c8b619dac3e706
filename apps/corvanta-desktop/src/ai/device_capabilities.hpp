#pragma once

#include "records/device_capabilities.hpp"

namespace corvanta::desktop {

// This computer as device registration describes it, with the application's version.
[[nodiscard]] DeviceCapabilities probeDeviceCapabilities();

}  // namespace corvanta::desktop
