#pragma once

// The log of the sync transfers (token refresh, attachments, background actions): the
// application's category "app" at the info level, each line beginning with its bracketed tag.

#include <QLoggingCategory>
#include <QString>

namespace corvanta::desktop {

Q_DECLARE_LOGGING_CATEGORY(lcSyncTransfer)

void transferLog(const QString& text);

}  // namespace corvanta::desktop
