#pragma once

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "data/provider_action_queue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "records/action.hpp"

namespace corvanta::desktop {

// The provider write-backs of the data layer (contacts, calendar events, provider calendars):
// the actions made for a channel and handed to the provider action queue. One of it is shared
// by those who write back, so that their actions reach the queue in the order they were made.
// Made and called on the GUI thread.
class ProviderWriteBacks {
  public:
    // `now` stamps the actions it makes.
    explicit ProviderWriteBacks(std::function<Instant()> now);

    // Where the actions go; none: nothing is handed over.
    void setQueue(std::shared_ptr<ProviderActionQueue> queue);
    [[nodiscard]] const std::shared_ptr<ProviderActionQueue>& queue() const { return queue_; }

    // A queued provider action of the channel, not yet handed over.
    [[nodiscard]] Action make(ActionType type, QString entityType,
                              const std::optional<QUuid>& entityId, const Channel& channel,
                              AnyMap payload) const;
    // Hands the action to the queue in a later turn of this thread: actions reach it in the
    // order they were handed, and the caller returns first.
    void handOver(const Action& action);

  private:
    std::function<Instant()> now_;
    std::shared_ptr<ProviderActionQueue> queue_;
    // Where the hand-overs run; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
