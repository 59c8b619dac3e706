#pragma once

#include <QList>

#include "models/contact.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

// Stable, newest latestMessageAt first.
void sortInThreadOrder(QList<Thread>& threads);
// Stable, by display name under the locale-aware case-insensitive comparison.
void sortInContactOrder(QList<Contact>& contacts);

}  // namespace corvanta::desktop
