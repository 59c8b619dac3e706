#pragma once

#include <QLoggingCategory>

namespace corvanta::desktop {

// The notification area's log lines, each starting with its bracketed tag.
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)

}  // namespace corvanta::desktop
