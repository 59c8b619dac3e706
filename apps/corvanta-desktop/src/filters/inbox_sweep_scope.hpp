#pragma once

// What an inbox-wide sweep of the current view covers: the core's message filter made from
// the inbox filter, the account selection and an optional cutoff. Views that cannot be swept
// have no scope.

#include <QList>
#include <QSet>
#include <QUuid>
#include <optional>

#include "data/sender_sweeps.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message_filter.hpp"

namespace corvanta::desktop {

// The scope of a sweep of the current view (the data layer's `InboxSweepScope`). None for the
// snoozed and trash views, for a label of another channel than the filter's, and whenever
// the channel list worked out is present but empty. `accountFilter` holds channel or source
// ids (empty: every account).
[[nodiscard]] std::optional<InboxSweepScope> inboxSweepScopeMatching(
    const MessageFilter& filter, const QList<Channel>& channels,
    const QList<Connection>& connections, const QSet<QUuid>& accountFilter,
    const std::optional<Instant>& olderThan, Instant now);

}  // namespace corvanta::desktop
