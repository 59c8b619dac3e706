/*
 * Declares the logging category that the search sources share.
 */
#pragma once

#include <QLoggingCategory>

namespace corvanta::desktop {

Q_DECLARE_LOGGING_CATEGORY(lcSearch)

}  // namespace corvanta::desktop
