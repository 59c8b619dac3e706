// Stand-in reads of the catalogue, channels, connections, messages, threads and message groups:
// straight core listings through the landed conversions. Replaced at merge.

#include <QMap>
#include <chrono>

#include "models/uuid_text.hpp"
#include "store/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/message_group_conversions.hpp"

namespace corvanta::desktop {

namespace {

// `rows` is the core's result object, tested before it is dereferenced, so a failed listing gives
// the same empty list as an empty table. A row for which `convert` returns nothing is dropped, and
// the rest keep the core's order: five rows with one unreadable id give four entries.
template <class T, class Rows, class Convert>
QList<T> convertAll(const Rows& rows, Convert&& convert) {
    QList<T> out;
    if (!rows) {
        return out;
    }
    for (const auto& row : *rows) {
        if (auto converted = convert(row)) {
            out.push_back(std::move(*converted));
        }
    }
    return out;
}

// Fills only the id, name and slug; the other members of Source keep their defaults. The core
// stores ids as text, so a row whose id does not parse yields nothing and convertAll leaves it
// out.
std::optional<Source> appSource(const corvanta_core::Source& row) {
    auto id = parseUuid(QString::fromStdString(row.id));
    if (!id) {
        return std::nullopt;
    }
    Source s;
    s.id = *id;
    s.name = QString::fromStdString(row.name);
    s.slug = QString::fromStdString(row.slug);
    return s;
}

}  // namespace

QList<Source> LocalDataService::listSources() {
    if (!core()) {
        return {};
    }
    return convertAll<Source>(core()->list_sources({}), appSource);
}

QList<Channel> LocalDataService::listChannels() {
    if (!core()) {
        return {};
    }
    return convertAll<Channel>(core()->list_channels({}),
                               [](const auto& row) { return Conversions::appChannel(row); });
}

QList<Channel> LocalDataService::listChannels(const QUuid& forConnectionId) {
    if (!core()) {
        return {};
    }
    // An overload of the listing above, narrowed by the core and not by a pass over the results.
    // The id goes into the filter as lower-case text.
    corvanta_core::ChannelFilter filter;
    filter.connection_id = uuidLower(forConnectionId).toStdString();
    return convertAll<Channel>(core()->list_channels(filter),
                               [](const auto& row) { return Conversions::appChannel(row); });
}

QList<Connection> LocalDataService::listConnections() {
    if (!core()) {
        return {};
    }
    // The sources are read once and keyed by id before the connections are converted, so each row
    // looks its source up in memory. If the source listing fails, the conversion runs against an
    // empty map.
    QMap<QUuid, Source> sources;
    for (const Source& s : listSources()) {
        sources.insert(s.id, s);
    }
    return convertAll<Connection>(core()->list_connections({}), [&](const auto& row) {
        return Conversions::appConnection(row, sources);
    });
}

QList<Message> LocalDataService::fetchRecentMessages(qint64 days) {
    if (!core()) {
        return {};
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    corvanta_core::MessageFilter filter;
    filter.exclude_deleted = true;
    // The bound is in seconds since the epoch, fractions kept, and a day counts as 86400 seconds.
    // With days = 7 and a clock at 1000000 the bound is 1000000 - 604800 = 395200.
    filter.since_timestamp =
        std::chrono::duration<double>(since).count() - static_cast<double>(days) * 86400.0;
    return convertAll<Message>(core()->list_messages(filter),
                               [](const auto& row) { return Conversions::appMessage(row); });
}

QList<Thread> LocalDataService::fetchInboxThreads(const ThreadsQueryScope& scope) {
    if (!core()) {
        return {};
    }
    corvanta_core::ThreadFilter filter;
    filter.exclude_deleted = true;
    // Without a limit or a channel in the scope, the filter's own defaults stand.
    if (scope.limit) {
        filter.limit = static_cast<std::uint32_t>(*scope.limit);
    }
    if (scope.channelId) {
        filter.channel_id = uuidLower(*scope.channelId).toStdString();
    }
    return convertAll<Thread>(core()->list_threads(filter),
                              [](const auto& row) { return Conversions::appThread(row); });
}

QList<MessageGroup> LocalDataService::listMessageGroups() {
    if (!core()) {
        return {};
    }
    return convertAll<MessageGroup>(core()->list_message_groups({}), [&](const auto& row) {
        QList<QUuid> ids;
        // One further core call runs per group. When it fails the group is still listed, with no
        // member ids; a member id that does not parse is left out and the others keep their order.
        if (auto members = core()->list_message_group_members(row.id)) {
            for (const auto& m : *members) {
                if (auto id = parseUuid(QString::fromStdString(m.message_id))) {
                    ids.push_back(*id);
                }
            }
        }
        return Conversions::appMessageGroup(row, ids, std::nullopt);
    });
}

}  // namespace corvanta::desktop
