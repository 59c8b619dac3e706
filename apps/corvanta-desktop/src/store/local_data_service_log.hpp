#pragma once

// The failure line of a local data service operation, internal to the store area.

#include <QString>
#include <expected>
#include <string>
#include <utility>

#include "corvanta/storage_error.hpp"
#include "models/uuid_text.hpp"
#include "records/action.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

// "[LocalDataService] <operation> failed: <error>", as a warning.
inline void logServiceFailure(const QString& operation, const QString& error) {
    storeWarning(QStringLiteral("[LocalDataService] ") + operation + QStringLiteral(" failed: ") +
                 error);
    LocalDataService::noteStoreFailure(error);
}
inline void logServiceFailure(const char* operation, const std::string& error) {
    logServiceFailure(QLatin1String(operation), QString::fromStdString(error));
}
// The error's description.
inline void logServiceFailure(const char* operation, const corvanta_core::CoreStorageError& error) {
    logServiceFailure(operation, error.display());
}
// The value of a read that may fail; for a failure, its line and the empty answer.
template <class T>
T valueOrLogged(const char* operation, std::expected<T, QString> read) {
    if (!read) {
        logServiceFailure(QLatin1String(operation), read.error());
        return T{};
    }
    return std::move(*read);
}

// Why an action was refused before the store was asked: "the payload of the <type> action <ID>
// cannot be written as JSON".
inline QString unwritablePayloadReason(const Action& action) {
    return QStringLiteral("the payload of the ") + toText(action.actionType) +
           QStringLiteral(" action ") + uuidUpper(action.id) +
           QStringLiteral(" cannot be written as JSON");
}

}  // namespace corvanta::desktop
