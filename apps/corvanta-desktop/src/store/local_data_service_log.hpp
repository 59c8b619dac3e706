#pragma once

// The failure line of a local data service operation, internal to the store area.

#include <QString>

#include "corvanta/storage_error.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

// "[LocalDataService] <operation> failed: <the error's description>".
inline void logServiceFailure(const char* operation, const corvanta_core::CoreStorageError& error) {
    storeLog(QStringLiteral("[LocalDataService] ") + QLatin1String(operation) +
             QStringLiteral(" failed: ") + QString::fromStdString(error.display()));
}

}  // namespace corvanta::desktop
