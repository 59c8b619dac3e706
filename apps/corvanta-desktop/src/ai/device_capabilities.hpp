#pragma once

#include <QByteArray>
#include <QString>

#include "ai/ai_model.hpp"

namespace corvanta::desktop {

// This computer as the catalogue requests describe it: os "linux", the kernel's version, the
// processor's model name as chip (and chip generation), the online logical processors, no
// neural engine, the memory in whole GiB and the application's version ("0.0.0" without one).
[[nodiscard]] DeviceCapabilities probeDeviceCapabilities();

// The processor's model name from the text of /proc/cpuinfo ("model name", else "Hardware" or
// "Model"); "unknown" when none is given.
[[nodiscard]] QString cpuModelFromCpuinfo(const QByteArray& cpuinfo);
// "6.1.0-18-amd64" → "6.1.0": the leading numbers, three of them, missing ones written 0.
[[nodiscard]] QString osVersionFromKernelRelease(const QString& release);

}  // namespace corvanta::desktop
