#pragma once

#include <QHash>
#include <QUuid>
#include <mutex>
#include <utility>

#include "models/activity.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/message.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

// The published channels and connections by id, used to attach channel, connection and source
// to records read from storage, which carry only their channel id. A value: a copy taken once
// is never changed by a later rebuild.
struct HydrationLookup {
    // A connection and its source, each held once for every record they are attached to.
    struct SharedConnection {
        SharedOptional<Connection> connection;
        SharedOptional<Source> source;

        SharedConnection() = default;
        SharedConnection(const Connection& c)  // NOLINT(google-explicit-constructor)
            : connection(c), source(c.source) {}
        friend bool operator==(const SharedConnection&, const SharedConnection&) = default;
    };

    QHash<QUuid, SharedOptional<Channel>> channels;
    QHash<QUuid, SharedConnection> connections;

    static HydrationLookup empty() { return {}; }
    // Later entries with the same id replace earlier ones.
    static HydrationLookup build(const QList<Channel>& channels,
                                 const QList<Connection>& connections);

    // Each returns a copy with the channel attached when the record's channel is known, and
    // the connection and its source too when the channel's connection is known. Nothing is
    // ever cleared: what the lookup does not know keeps the record's own value.
    [[nodiscard]] Message hydrate(Message message) const;
    [[nodiscard]] Thread hydrate(Thread thread) const;
    [[nodiscard]] Activity hydrate(Activity activity) const;

    friend bool operator==(const HydrationLookup&, const HydrationLookup&) = default;
};

// The current lookup, replaced on its owner's thread and copied from any other. Blocks of a
// database queue hold its address, never its owner's: the owner keeps it until the queue drains.
class HydrationLookupSlot {
  public:
    [[nodiscard]] HydrationLookup current() const {
        const std::lock_guard lock(lock_);
        return lookup_;
    }
    // Built outside the lock; the old maps are released outside it too.
    void replace(HydrationLookup lookup) {
        {
            const std::lock_guard lock(lock_);
            std::swap(lookup_, lookup);
        }
    }

  private:
    mutable std::mutex lock_;
    HydrationLookup lookup_;
};

}  // namespace corvanta::desktop
