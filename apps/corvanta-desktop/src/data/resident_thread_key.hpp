#pragma once

#include <QString>
#include <QUuid>
#include <QtGlobal>
#include <optional>

#include "models/message.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

// One conversation as the published messages and threads both see it: its channel (absent for
// conversations without one) and its external identifier.
struct ResidentThreadKey {
    std::optional<QUuid> channelId;
    QString externalId;

    // The message's channel and its thread id when not empty, else the external id recovered
    // from its de-duplication key, else its id as lower-case UUID text.
    static ResidentThreadKey forMessage(const Message& message);
    // The thread's channel and its external id when present (even empty), else its id as
    // lower-case UUID text.
    static ResidentThreadKey forThread(const Thread& thread);

    friend bool operator==(const ResidentThreadKey&, const ResidentThreadKey&) = default;
};

// An absent channel hashes apart from every present one.
size_t qHash(const ResidentThreadKey& key, size_t seed = 0);

}  // namespace corvanta::desktop
