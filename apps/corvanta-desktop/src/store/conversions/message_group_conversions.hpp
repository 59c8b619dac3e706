#pragma once

// The conversions of message groups, under the rules of conversions.hpp.

#include <QList>
#include <QUuid>
#include <optional>

#include "corvanta/message_group_records.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"

namespace corvanta::desktop::Conversions {

// Without a source id the row's is empty; without a stored update time it is the creation time.
// A new row is stored "active"; an existing one keeps its status, so a write never revives a
// deleted group.
corvanta_core::MessageGroup coreMessageGroup(
    const MessageGroup& group, const std::optional<corvanta_core::MessageGroup>& stored);
// Nothing, silently, when the id does not parse. The members are the caller's.
std::optional<MessageGroup> appMessageGroup(const corvanta_core::MessageGroup& row,
                                            const QList<QUuid>& messageIds,
                                            const std::optional<QList<Message>>& messages);

}  // namespace corvanta::desktop::Conversions
