#pragma once

// The user-interface area's log category "corvanta.ui"; lines begin with their bracketed tag
// ("[UrlOpener] ") and never carry a whole URL.

#include <QLoggingCategory>

namespace corvanta::desktop {

Q_DECLARE_LOGGING_CATEGORY(lcUi)

}  // namespace corvanta::desktop
