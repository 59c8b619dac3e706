/*
 * Defines the log category that the key code writes to.
 */
#include "keys/keys_log.hpp"

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcKeys, "corvanta.keys")

}  // namespace corvanta::desktop
