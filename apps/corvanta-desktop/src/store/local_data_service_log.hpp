#pragma once

// The failure line of a local data service operation, internal to the store area.

#include <QString>
#include <string>

#include "corvanta/storage_error.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

// "[LocalDataService] <operation> failed: <error>", as a warning.
inline void logServiceFailure(const QString& operation, const QString& error) {
    storeWarning(QStringLiteral("[LocalDataService] ") + operation + QStringLiteral(" failed: ") +
                 error);
}
inline void logServiceFailure(const char* operation, const std::string& error) {
    logServiceFailure(QLatin1String(operation), QString::fromStdString(error));
}
// The error's description.
inline void logServiceFailure(const char* operation, const corvanta_core::CoreStorageError& error) {
    logServiceFailure(operation, error.display());
}

}  // namespace corvanta::desktop
