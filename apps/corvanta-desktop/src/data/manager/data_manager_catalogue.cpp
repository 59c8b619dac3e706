// Filtered views of the published channels, connections, sources and capabilities; no storage.

#include <QHash>

#include "data/data_manager.hpp"

namespace corvanta::desktop {

namespace {

// An absent filter lets any id through, while a present but empty set lets none through, so the
// two are not interchangeable.
bool catalogueIdPasses(const std::optional<QSet<QUuid>>& ids, const QUuid& id) {
    return !ids || ids->contains(id);
}

}  // namespace

// Both filters must pass: a channel whose id is listed is still dropped when its connection is
// not. The result is a new list in published order.
QList<Channel> DataManager::channels(const std::optional<QSet<QUuid>>& ids,
                                     const std::optional<QSet<QUuid>>& connectionIds) const {
    assertOwnThread();
    QList<Channel> out;
    for (const Channel& channel : channels_) {
        if (catalogueIdPasses(ids, channel.id) &&
            catalogueIdPasses(connectionIds, channel.connectionId)) {
            out.push_back(channel);
        }
    }
    return out;
}

// Only the record's slug is lowered, so the exclusion set must hold lower-case slugs; an entry
// written "GCal" would match nothing.
QList<Connection> DataManager::connections(const std::optional<QSet<QUuid>>& ids,
                                           const QSet<QString>& excludingSourceSlugs) const {
    assertOwnThread();
    QList<Connection> out;
    for (const Connection& connection : connections_) {
        if (catalogueIdPasses(ids, connection.id) &&
            !excludingSourceSlugs.contains(connection.source.slug.toLower())) {
            out.push_back(connection);
        }
    }
    return out;
}

QList<Source> DataManager::sources(const std::optional<QSet<QUuid>>& ids,
                                   bool requiringAuthentication, bool applyingHiddenSlugs,
                                   const QSet<QString>& excludingSlugs) const {
    assertOwnThread();
    QList<Source> out;
    for (const Source& source : sources_) {
        // Lowered once for both slug checks below, which therefore expect lower-case entries too.
        const QString slug = source.slug.toLower();
        if (catalogueIdPasses(ids, source.id) &&
            (!requiringAuthentication || source.hasAuthenticationCapability()) &&
            (!applyingHiddenSlugs || !Source::excludedSlugs().contains(slug)) &&
            !excludingSlugs.contains(slug)) {
            out.push_back(source);
        }
    }
    return out;
}

QList<Capability> DataManager::capabilities(const QSet<QString>& excludingSlugs) const {
    assertOwnThread();
    QList<Capability> out = allCapabilities();
    // Filters the local list, so the published capabilities stay as they are.
    out.removeIf([&excludingSlugs](const Capability& capability) {
        return excludingSlugs.contains(capability.slug.toLower());
    });
    return out;
}

// Works on its arguments alone and so has no thread check. Order and repeats in `from` are kept.
QList<Channel> DataManager::connectionChannels(const QList<Channel>& from,
                                               const QUuid& connectionId,
                                               const QList<Channel>& current,
                                               const QSet<QUuid>& preservingEnabledFor) {
    QList<Channel> kept;
    for (const Channel& channel : from) {
        if (channel.connectionId == connectionId) {
            kept.push_back(channel);
        }
    }
    // With no ids to preserve, the enabled flags from `from` stand and `current` is not read.
    if (preservingEnabledFor.isEmpty()) {
        return kept;
    }
    // A repeated id in `current` keeps its first entry.
    QHash<QUuid, bool> enabled;
    for (const Channel& channel : current) {
        if (!enabled.contains(channel.id)) {
            enabled.insert(channel.id, channel.enabled);
        }
    }
    // An id must be both listed and known in `current`. If `from` has a channel enabled, `current`
    // has it disabled and its id is listed, the result is disabled; if `current` lacks it, it
    // stays enabled.
    for (Channel& channel : kept) {
        const auto value = enabled.constFind(channel.id);
        if (preservingEnabledFor.contains(channel.id) && value != enabled.cend()) {
            channel.enabled = *value;
        }
    }
    return kept;
}

}  // namespace corvanta::desktop
