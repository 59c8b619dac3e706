#pragma once

// The keys area's log category; lines begin with their bracketed tag ("[KeyStore] ") and never
// carry key material.

#include <QLoggingCategory>

namespace corvanta::desktop {

Q_DECLARE_LOGGING_CATEGORY(lcKeys)

}  // namespace corvanta::desktop
