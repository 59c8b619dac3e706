// Channels and connections in the account database: listing, writing, changing, freezing and
// destroying them, and refreshing the connections from the cloud. Token blobs are stored and
// passed on, never logged.

#include "corvanta/cloud_api.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

using corvanta_core::CoreStorageErrorKind;
using corvanta_core::StorageHandle;

// Goes by hand in front of the lines sent straight to storeWarning and storeLog. The tests compare
// those lines in full, so a change here shows there at once.
const QString kChannelLogPrefix = QStringLiteral("[LocalDataService] ");

QString errorText(const auto& error) {
    return QString::fromStdString(error.display());
}

// Rows that appChannel turns down are dropped without a log line, so the result can be shorter
// than `rows`. The order of the rest is kept.
QList<Channel> convertChannels(const std::vector<corvanta_core::Channel>& rows) {
    QList<Channel> channels;
    channels.reserve(static_cast<qsizetype>(rows.size()));
    for (const corvanta_core::Channel& row : rows) {
        if (auto channel = Conversions::appChannel(row)) {
            channels.push_back(std::move(*channel));
        }
    }
    return channels;
}

// The stored row with `id`; nothing when there is none. A failed read is an error: writing
// without the stored row would lose the columns the model does not carry.
template <class Row, class Get>
std::expected<std::optional<Row>, std::string> storedRow(Get&& get) {
    auto row = get();
    if (row) {
        return std::optional<Row>(std::move(*row));
    }
    // NotFound becomes a success holding an empty optional, so a caller can go on and create the
    // row. Any other kind stays an error and must stop the write.
    if (row.error().kind == CoreStorageErrorKind::NotFound) {
        return std::optional<Row>();
    }
    return std::unexpected(row.error().display());
}

// Reports a guarded connection write: a failure, or a row the guard left alone (missing,
// removed, frozen), as one line naming the operation and the id.
bool reportConnectionWrite(const QString& operation, const QUuid& id,
                           const corvanta_core::StorageResult<bool>& written) {
    // Two levels are read here: the outer result says whether the store could run the write, the
    // inner bool whether a row was changed. False comes back for both kinds of miss, and only the
    // log line tells them apart.
    if (!written) {
        logServiceFailure(operation, errorText(written.error()));
        return false;
    }
    if (!*written) {
        logServiceFailure(operation,
                          QStringLiteral("no live row: connection %1").arg(uuidLower(id)));
    }
    return *written;
}

}  // namespace

QString RefreshConnectionsError::display() const {
    switch (kind) {
        case Kind::databaseNotConnected:
            return describe(LocalDataServiceError::databaseNotConnected);
        case Kind::missingAuthToken:
            return QStringLiteral(
                "No sign-in token: the connections cannot be refreshed from the cloud.");
        case Kind::cloud:
            // `cloud` is optional even for this kind, so an error built without it gives an empty
            // text instead of reading an absent value.
            return cloud ? QString::fromStdString(cloud->display()) : QString();
    }
    return {};
}

QList<Channel> LocalDataService::listChannels() {
    // Checked here although tryListChannels checks it too: without this, a service that is not
    // connected would log a failure instead of quietly giving an empty list.
    if (!core_) {
        return {};
    }
    return valueOrLogged("listChannels", tryListChannels());
}

// For callers who must tell an account without channels from a read that failed. Nothing is logged
// on this path; the error text goes to the caller.
std::expected<QList<Channel>, QString> LocalDataService::tryListChannels() {
    if (!core_) {
        return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
    }
    corvanta_core::ChannelFilter filter;
    filter.exclude_deleted = true;
    auto rows = core_->list_channels(filter);
    if (!rows) {
        return std::unexpected(errorText(rows.error()));
    }
    return convertChannels(*rows);
}

// A connection that has no channels and one that does not exist both give an empty list. Only a
// failed read is logged, under a name of its own that sets it apart from the unfiltered listing.
QList<Channel> LocalDataService::listChannels(const QUuid& forConnectionId) {
    if (!core_) {
        return {};
    }
    corvanta_core::ChannelFilter filter;
    filter.connection_id = uuidLower(forConnectionId).toStdString();
    filter.exclude_deleted = true;
    auto rows = core_->list_channels(filter);
    if (!rows) {
        logServiceFailure(QStringLiteral("listChannels(forConnectionId)"), errorText(rows.error()));
        return {};
    }
    return convertChannels(*rows);
}

QList<Connection> LocalDataService::listConnections() {
    if (!core_) {
        return {};
    }
    // The sources arrive as a plain list with no error beside it. If that list is empty,
    // connectionsOver leaves out every connection, with a warning for each.
    return valueOrLogged("listConnections", connectionsOver(listSources()));
}

std::expected<QList<Connection>, QString> LocalDataService::tryListConnections() {
    if (!core_) {
        return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
    }
    auto sources = tryListSources();
    // Stops before the connections are read: joined with no sources, they would all be left out
    // and the failure would look like an empty account.
    if (!sources) {
        return std::unexpected(sources.error());
    }
    return connectionsOver(std::move(*sources));
}

// Joins the stored connections with `listed`, keyed by source id. It uses core_ without a check,
// so a caller must have made sure of the database first, as both callers here do. The list is
// taken by value so that its items can be moved into the map.
std::expected<QList<Connection>, QString> LocalDataService::connectionsOver(QList<Source> listed) {
    QMap<QUuid, Source> sources;
    for (Source& source : listed) {
        // Copied out before the source is handed over, so the key does not depend on a moved-from
        // object. Should an id occur twice, the later source replaces the earlier one.
        const QUuid id = source.id;
        sources.insert(id, std::move(source));
    }
    auto rows = core_->list_connections(corvanta_core::ConnectionFilter{});
    if (!rows) {
        return std::unexpected(errorText(rows.error()));
    }
    QList<Connection> connections;
    connections.reserve(static_cast<qsizetype>(rows->size()));
    for (const corvanta_core::Connection& row : *rows) {
        if (auto c = connection(row, sources)) {
            connections.push_back(std::move(*c));
        }
    }
    return connections;
}

std::optional<Connection> LocalDataService::connection(const corvanta_core::Connection& row,
                                                       const QMap<QUuid, Source>& sources) {
    auto converted = Conversions::appConnection(row, sources);
    if (!converted) {
        // The line is built from the two ids alone, because the row also holds the token blob.
        storeWarning(kChannelLogPrefix + QStringLiteral("Source not found for connection ") +
                     Conversions::fromCoreText(row.id) + QStringLiteral(": sourceId=") +
                     Conversions::fromCoreText(row.source_id));
    }
    return converted;
}

// Reads the stored row, merges the model into it and writes the result. The caller gets no outcome
// back: skipped, failed and saved differ only in the log.
void LocalDataService::insertChannel(const Channel& channel) {
    if (!core_) {
        storeWarning(kChannelLogPrefix + QStringLiteral("\u26A0\uFE0F insertChannel SKIPPED '") +
                     channel.name + QStringLiteral("' \u2014 core is nil (DB not connected)"));
        return;
    }
    const QString id = uuidLower(channel.id);
    const QString connectionId = uuidLower(channel.connectionId);
    const auto failed = [&](const QString& error) {
        storeWarning(kChannelLogPrefix + QStringLiteral("\u2717 upsertChannel FAILED '") +
                     channel.name + QStringLiteral("' id=") + id + QStringLiteral(" conn=") +
                     connectionId + QStringLiteral(": ") + error);
    };
    const StorageHandle& core = *core_;
    auto stored =
        storedRow<corvanta_core::Channel>([&] { return core.get_channel(id.toStdString()); });
    if (!stored) {
        failed(QString::fromStdString(stored.error()));
        return;
    }
    // For a new id `*stored` is an empty optional and coreChannel fills in the defaults, such as
    // the status "active". For a known id the stored status stays, so saving a deleted channel
    // under a new name leaves it deleted.
    if (auto written = core.upsert_channel(Conversions::coreChannel(channel, *stored)); !written) {
        failed(errorText(written.error()));
        return;
    }
    storeLog(kChannelLogPrefix + QStringLiteral("\u2713 saved channel '") + channel.name +
             QStringLiteral("' id=") + id + QStringLiteral(" conn=") + connectionId +
             QStringLiteral(" capability=") + channel.capability);
}

// Works like insertChannel, with the provider data as the part that must survive: it is kept from
// the stored row, and a new row starts with "{}". The tokens do come from the model and replace
// the stored ones, so the log lines name only the connection and its id.
void LocalDataService::insertConnection(const Connection& connection) {
    if (!core_) {
        storeWarning(kChannelLogPrefix + QStringLiteral("\u26A0\uFE0F insertConnection SKIPPED '") +
                     connection.name + QStringLiteral("' \u2014 core is nil (DB not connected)"));
        return;
    }
    const QString id = uuidLower(connection.id);
    const auto failed = [&](const QString& error) {
        storeWarning(kChannelLogPrefix + QStringLiteral("\u2717 insertConnection FAILED '") +
                     connection.name + QStringLiteral("' id=") + id + QStringLiteral(": ") + error);
    };
    const StorageHandle& core = *core_;
    auto stored =
        storedRow<corvanta_core::Connection>([&] { return core.get_connection(id.toStdString()); });
    if (!stored) {
        failed(QString::fromStdString(stored.error()));
        return;
    }
    if (auto written = core.upsert_connection(Conversions::coreConnection(connection, *stored));
        !written) {
        failed(errorText(written.error()));
        return;
    }
    storeLog(kChannelLogPrefix + QStringLiteral("\u2713 saved connection '") + connection.name +
             QStringLiteral("' id=") + id);
}

// True only when a live row was changed. False covers a missing database, which is silent, as well
// as a failed or refused write, which is logged.
bool LocalDataService::setConnectionStatus(const QUuid& id, const QString& status) {
    if (!core_) {
        return false;
    }
    return reportConnectionWrite(
        QStringLiteral("setConnectionStatus"), id,
        core_->set_connection_status(uuidLower(id).toStdString(), status.toStdString(), now()));
}

// The outcome is dropped on purpose by the cast, so a refused write shows only in the log. The
// blob goes to the core and is not given to reportConnectionWrite.
void LocalDataService::setConnectionTokens(const QUuid& id, const QString& tokens) {
    if (!core_) {
        return;
    }
    (void)reportConnectionWrite(
        QStringLiteral("setConnectionTokens"), id,
        core_->set_connection_tokens(uuidLower(id).toStdString(), tokens.toStdString(), now()));
}

// One core call stores the tokens and sets the status to "active". Done as two calls, a failure
// between them could leave new tokens on a connection still marked as needing a sign-in.
void LocalDataService::completeConnectionOAuth(const QUuid& id, const QString& tokens) {
    if (!core_) {
        return;
    }
    (void)reportConnectionWrite(
        QStringLiteral("completeConnectionOAuth"), id,
        core_->complete_connection_oauth(uuidLower(id).toStdString(), tokens.toStdString(), now()));
}

// Freezes the connection: the row stays with the status "disconnected" and without tokens, and its
// channels are still listed.
bool LocalDataService::disconnectConnection(const QUuid& id) {
    if (!core_) {
        return false;
    }
    if (auto done = core_->disconnect_connection(uuidLower(id).toStdString()); !done) {
        logServiceFailure(QStringLiteral("disconnectConnection"), errorText(done.error()));
        return false;
    }
    return true;
}

// Unlike disconnectConnection, this removes the row, and its channels are no longer listed
// afterwards.
bool LocalDataService::deleteConnection(const QUuid& id) {
    if (!core_) {
        return false;
    }
    if (auto done = core_->delete_connection(uuidLower(id).toStdString()); !done) {
        logServiceFailure(QStringLiteral("deleteConnection"), errorText(done.error()));
        return false;
    }
    return true;
}

void LocalDataService::deleteChannel(const QUuid& id) {
    if (!core_) {
        return;
    }
    if (auto done = core_->delete_channel(uuidLower(id).toStdString()); !done) {
        logServiceFailure(QStringLiteral("deleteChannel"), errorText(done.error()));
    }
}

// The checks run from the cheapest on: database, then sign-in token, and only then the device
// token and the network. Errors are returned and not logged here, so reporting them is up to the
// caller.
std::expected<void, RefreshConnectionsError> LocalDataService::refreshConnections(
    const QString& baseUrl, const QString& authToken) {
    using Kind = RefreshConnectionsError::Kind;
    if (!core_) {
        return std::unexpected(RefreshConnectionsError{Kind::databaseNotConnected, {}});
    }
    if (authToken.isEmpty()) {
        return std::unexpected(RefreshConnectionsError{Kind::missingAuthToken, {}});
    }
    std::optional<std::string> deviceToken;
    // The callback may be unset, or set and return nothing. Both leave deviceToken empty, and the
    // refresh goes ahead without it.
    if (options_.deviceToken) {
        if (const std::optional<QString> token = options_.deviceToken()) {
            deviceToken = token->toStdString();
        }
    }
    const auto api = corvanta_core::CorvantaApi::create(core_, baseUrl.toStdString(),
                                                        authToken.toStdString(), deviceToken);
    auto loaded = api->refresh_connections();
    if (!loaded) {
        return std::unexpected(RefreshConnectionsError{Kind::cloud, std::move(loaded.error())});
    }
    // What was loaded is not handed back; a caller who wants the rows lists the connections again.
    return {};
}

}  // namespace corvanta::desktop
