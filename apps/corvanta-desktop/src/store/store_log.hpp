#pragma once

#include <QLoggingCategory>
#include <QString>

namespace corvanta::desktop {

// The log lines of the account database layer ("corvanta.store"): the local data service, the
// core bootstrap and the record conversions. Lines are written whole, without quoting.
Q_DECLARE_LOGGING_CATEGORY(lcStore)

void storeLog(const QString& line);
void storeWarning(const QString& line);

}  // namespace corvanta::desktop
