#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>

namespace corvanta::desktop {

// The description of this computer sent with device registration and with the model
// catalogue's requests, so that the cloud sees the same facts in both.
struct DeviceCapabilities {
    QString os;
    QString osVersion;
    QString chip;
    QString chipGeneration;
    std::int64_t gpuCores = 0;
    bool neuralEngine = false;
    std::int64_t totalMemoryGb = 0;
    QString appVersion;

    // This computer: os "linux", the kernel's version, the processor's model name as chip (and
    // chip generation), the online logical processors, no neural engine, the memory in whole
    // GiB and `appVersion` ("0.0.0" when empty).
    [[nodiscard]] static DeviceCapabilities current(const QString& appVersion);

    friend bool operator==(const DeviceCapabilities&, const DeviceCapabilities&) = default;
};

// Keys "os", "os_version", "chip", "chip_generation", "gpu_cores", "neural_engine",
// "total_memory_gb", "app_version".
[[nodiscard]] QJsonObject writeDeviceCapabilities(const DeviceCapabilities& c);

// The processor's model name from the text of /proc/cpuinfo ("model name", else "Hardware" or
// "Model"); "unknown" when none is given.
[[nodiscard]] QString cpuModelFromCpuinfo(const QByteArray& cpuinfo);
// "6.1.0-18-amd64" → "6.1.0": the leading numbers, three of them, missing ones written 0.
[[nodiscard]] QString osVersionFromKernelRelease(const QString& release);

}  // namespace corvanta::desktop
