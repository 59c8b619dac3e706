#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

// One message named by the repair lists, as read.
struct AutomationWakeRepair {
    QString id;
    QString title;
    // Its snooze end; nothing when it is not snoozed.
    std::optional<double> until;
};

// One read of the two repair lists: the ids as stored, and the messages of both lists that
// could be read, in ascending id order.
struct AutomationWakeRepairSnapshot {
    QStringList wakeIds;
    QStringList cancelIds;
    std::vector<AutomationWakeRepair> messages;
};

// On the storage queue. Fails with the first failed read or a list that is not a JSON array
// of texts; a message that cannot be read is left out.
corvanta_core::StorageResult<AutomationWakeRepairSnapshot> readWakeRepairSnapshot(
    const corvanta_core::StorageHandle& storage);

// On the storage queue: acknowledges exactly these ids, the wake list first.
corvanta_core::StorageResult<> acknowledgeWakeRepair(const corvanta_core::StorageHandle& storage,
                                                     const QStringList& wakeIds,
                                                     const QStringList& cancelIds);

// Every id of both lists once, in ascending text order.
QStringList wakeRepairIds(const AutomationWakeRepairSnapshot& snapshot);

}  // namespace corvanta::desktop
