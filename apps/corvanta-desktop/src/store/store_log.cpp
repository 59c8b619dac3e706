/*
 * Defines the "corvanta.store" logging category and writes whole, unquoted lines to it as info or
 * warnings.
 */
#include "store/store_log.hpp"

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcStore, "corvanta.store")

void storeLog(const QString& line) {
    qCInfo(lcStore).noquote() << line;
}

void storeWarning(const QString& line) {
    qCWarning(lcStore).noquote() << line;
}

}  // namespace corvanta::desktop
