/*
 * Defines the logging category through which notification log lines can be filtered.
 */
#include "notifications/notifications_log.hpp"

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcNotifications, "corvanta.notifications")

}  // namespace corvanta::desktop
