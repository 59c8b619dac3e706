#pragma once

// The failure line of a local data service operation, internal to the store area.

#include <QDeadlineTimer>
#include <QFuture>
#include <QString>
#include <QThread>
#include <chrono>
#include <expected>
#include <string>
#include <utility>

#include "corvanta/storage_error.hpp"
#include "models/uuid_text.hpp"
#include "records/action.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

// "[LocalDataService] <operation> failed: <error>", as a warning. The future is the store
// failure's (`LocalDataService::noteStoreFailure`).
inline QFuture<bool> logServiceFailure(const QString& operation, const QString& error) {
    storeWarning(QStringLiteral("[LocalDataService] ") + operation + QStringLiteral(" failed: ") +
                 error);
    return LocalDataService::noteStoreFailure(error);
}
inline void logServiceFailure(const char* operation, const std::string& error) {
    logServiceFailure(QLatin1String(operation), QString::fromStdString(error));
}
// The error's description.
inline void logServiceFailure(const char* operation, const corvanta_core::CoreStorageError& error) {
    logServiceFailure(operation, error.display());
}
// How long a write that met damage waits to learn whether the damage lay in the full-text index.
inline constexpr std::chrono::milliseconds kDamagePlacingWait{10000};

// Runs `write`, a store call that writes in one transaction (rolled back whole when it fails),
// and gives its result; a failure is logged as `operation`'s. When the failure was damage that
// lay in the full-text index, which has been made again from the data since, the write goes once
// more; a second failure is logged too and given.
template <class Write>
auto writeRetriedAfterIndexRepair(const QString& operation, Write&& write) {
    auto result = write();
    if (result) {
        return result;
    }
    const QString error = QString::fromStdString(result.error().display());
    const QFuture<bool> placed = logServiceFailure(operation, error);
    if (!LocalDataService::isDamageError(error)) {
        return result;
    }
    const QDeadlineTimer deadline(kDamagePlacingWait);
    while (!placed.isFinished() && !deadline.hasExpired()) {
        QThread::msleep(2);
    }
    if (!placed.isFinished() || placed.isCanceled() || placed.resultCount() == 0 ||
        !placed.result()) {
        return result;
    }
    storeLog(QStringLiteral("[LocalDataService] ") + operation +
             QStringLiteral(" once more: the search index was made again"));
    result = write();
    if (!result) {
        (void)logServiceFailure(operation, QString::fromStdString(result.error().display()));
    }
    return result;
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
