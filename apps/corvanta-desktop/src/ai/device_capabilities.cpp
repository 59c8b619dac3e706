#include "ai/device_capabilities.hpp"

#include <QCoreApplication>

namespace corvanta::desktop {

DeviceCapabilities probeDeviceCapabilities() {
    return DeviceCapabilities::current(QCoreApplication::applicationVersion());
}

}  // namespace corvanta::desktop
