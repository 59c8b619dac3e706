/*
 * Writes transfer log lines unquoted, since QDebug would quote a QString.
 */
#include "sync/transfer/transfer_log.hpp"

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcSyncTransfer, "app")

void transferLog(const QString& text) {
    qCInfo(lcSyncTransfer).noquote() << text;
}

}  // namespace corvanta::desktop
