/*
 * Attaches channel, connection and source to records by following ids through two hash maps. The
 * three `hydrate` overloads share one template, which takes the record by value and returns it at
 * the first link that is not found.
 */
#include "data/hydration_lookup.hpp"

namespace corvanta::desktop {
namespace {

template <class Record>
Record attach(const HydrationLookup& lookup, Record record) {
    if (!record.channelId) {
        return record;
    }
    const auto channel = lookup.channels.constFind(*record.channelId);
    if (channel == lookup.channels.constEnd()) {
        return record;
    }
    // The channel is kept even if its connection turns out to be unknown; the connection is looked
    // up through the channel, since the record itself is matched by channel id only.
    record.channel = *channel;
    const auto connection = lookup.connections.constFind((*channel)->connectionId);
    if (connection == lookup.connections.constEnd()) {
        return record;
    }
    record.connection = connection->connection;
    record.source = connection->source;
    return record;
}

}  // namespace

HydrationLookup HydrationLookup::build(const QList<Channel>& channels,
                                       const QList<Connection>& connections) {
    HydrationLookup lookup;
    for (const Channel& c : channels) {
        lookup.channels.insert(c.id, c);
    }
    for (const Connection& c : connections) {
        lookup.connections.insert(c.id, c);
    }
    return lookup;
}

Message HydrationLookup::hydrate(Message message) const {
    return attach(*this, std::move(message));
}

Thread HydrationLookup::hydrate(Thread thread) const {
    return attach(*this, std::move(thread));
}

Activity HydrationLookup::hydrate(Activity activity) const {
    return attach(*this, std::move(activity));
}

}  // namespace corvanta::desktop
