#pragma once

#include <QList>

#include "corvanta/action_queue_records.hpp"

namespace corvanta::desktop {

// The outbox as one moment shows it: the sends waiting for their scheduled time and the failed
// provider actions, each in the order storage lists them. A plain value.
struct OutboxSnapshot {
    QList<corvanta_core::ActionQueueEntry> scheduled;
    QList<corvanta_core::ActionQueueEntry> failed;
};

}  // namespace corvanta::desktop
