/*
 * Gathers facts about the running Linux machine from uname, /proc/cpuinfo, sysconf and sysinfo,
 * and writes them as JSON. The two parsers take plain text and make no system calls, so they can
 * be run on samples. A source that fails does not stop the others; its field falls back to
 * "unknown", "0.0.0" or 0.
 */
#include "records/device_capabilities.hpp"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>

namespace corvanta::desktop {

QString cpuModelFromCpuinfo(const QByteArray& cpuinfo) {
    QString fallback;
    for (const QByteArray& line : cpuinfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            continue;
        }
        // The cut is at the first colon, so the value may contain colons of its own.
        const QByteArray key = line.left(colon).trimmed();
        const QString value = QString::fromUtf8(line.mid(colon + 1)).simplified();
        if (value.isEmpty()) {
            continue;
        }
        if (key == "model name") {
            return value;
        }
        // Only remembered, because a "model name" line may still follow and takes precedence.
        if ((key == "Hardware" || key == "Model") && fallback.isEmpty()) {
            fallback = value;
        }
    }
    return fallback.isEmpty() ? QStringLiteral("unknown") : fallback;
}

QString osVersionFromKernelRelease(const QString& release) {
    QStringList parts;
    QString number;
    for (const QChar c : release) {
        // isDigit also accepts digits of other scripts; the bound keeps to ASCII 0 to 9.
        if (c.isDigit() && c.unicode() < 128) {
            number.append(c);
            continue;
        }
        if (number.isEmpty()) {
            break;
        }
        // The round trip through a number drops leading zeros, so "05" becomes "5".
        parts.append(QString::number(number.toLongLong()));
        number.clear();
        // Only a dot leads on to another number: "6.8-rc1" stops at the hyphen with two parts and
        // is padded to "6.8.0".
        if (c != u'.' || parts.size() == 3) {
            break;
        }
    }
    // A release that ends in a digit leaves its last number pending, as the 15 of "5.15".
    if (!number.isEmpty() && parts.size() < 3) {
        parts.append(QString::number(number.toLongLong()));
    }
    while (parts.size() < 3) {
        parts.append(QStringLiteral("0"));
    }
    return parts.join(u'.');
}

DeviceCapabilities DeviceCapabilities::current(const QString& appVersion) {
    DeviceCapabilities device;
    device.os = QStringLiteral("linux");
    utsname names{};
    device.osVersion = osVersionFromKernelRelease(
        ::uname(&names) == 0 ? QString::fromUtf8(names.release) : QString());
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    // The file reports a size of 0; read up to a bound.
    const QByteArray text =
        cpuinfo.open(QIODevice::ReadOnly) ? cpuinfo.read(1 << 20) : QByteArray();
    device.chip = cpuModelFromCpuinfo(text);
    device.chipGeneration = device.chip;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which must not be sent as a count.
    device.gpuCores = online > 0 ? online : 0;
    device.neuralEngine = false;
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
        // `totalram` counts units of `mem_unit` bytes, and widening it first keeps the product
        // from overflowing a 32-bit long. The shift rounds down, so 15.6 GiB is reported as 15.
        const unsigned long long bytes =
            static_cast<unsigned long long>(info.totalram) * info.mem_unit;
        device.totalMemoryGb = static_cast<std::int64_t>(bytes >> 30);
    }
    device.appVersion = appVersion.isEmpty() ? QStringLiteral("0.0.0") : appVersion;
    return device;
}

QJsonObject writeDeviceCapabilities(const DeviceCapabilities& c) {
    // The casts pick QJsonValue's qint64 constructor; where std::int64_t is `long`, the overloads
    // would be ambiguous.
    return QJsonObject{{QStringLiteral("os"), c.os},
                       {QStringLiteral("os_version"), c.osVersion},
                       {QStringLiteral("chip"), c.chip},
                       {QStringLiteral("chip_generation"), c.chipGeneration},
                       {QStringLiteral("gpu_cores"), static_cast<qint64>(c.gpuCores)},
                       {QStringLiteral("neural_engine"), c.neuralEngine},
                       {QStringLiteral("total_memory_gb"), static_cast<qint64>(c.totalMemoryGb)},
                       {QStringLiteral("app_version"), c.appVersion}};
}

}  // namespace corvanta::desktop
