#pragma once

#include <QList>

#include "models/contact.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

// Newest `latestMessageAt` first; threads with equal times keep their relative order.
void sortInThreadOrder(QList<Thread>& threads);

// By display name, ascending under the current locale's case-insensitive comparison; a contact
// moves before another only when its name compares strictly lower, so equal names keep their
// relative order.
void sortInContactOrder(QList<Contact>& contacts);

}  // namespace corvanta::desktop
