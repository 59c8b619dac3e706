/*
 * Defines the logging category that the search code writes to.
 */
#include "ai/search/search_log.hpp"

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcSearch, "app")

}  // namespace corvanta::desktop
