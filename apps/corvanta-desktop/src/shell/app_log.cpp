/*
 * Writes text unquoted to the "app" log category and reads the verbose setting once per process,
 * whatever changes later.
 */
#include "shell/app_log.hpp"

#include <QSettings>

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcApp, "app")

void appLogText(const QString& text) {
    qCInfo(lcApp).noquote() << text;
}

bool verboseLoggingEnabled() {
    static const bool enabled =
        QSettings().value(QStringLiteral("CorvantaVerboseLogging"), false).toBool();
    return enabled;
}

}  // namespace corvanta::desktop
