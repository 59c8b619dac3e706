#include "notifications/messages/unread_query.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "corvanta/connection_records.hpp"
#include "data/message_rows.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// The channels among the stored rows whose sync state records a completed strategy.
QSet<QUuid> caughtUpChannels(const std::vector<corvanta_core::Channel>& rows) {
    QSet<QUuid> out;
    for (const corvanta_core::Channel& row : rows) {
        const std::optional<QUuid> id = parseUuid(QString::fromStdString(row.id));
        if (id && syncStateRecordsCompletion(row.state)) {
            out.insert(*id);
        }
    }
    return out;
}

}  // namespace

bool syncStateRecordsCompletion(const std::optional<std::string>& state) {
    if (!state) {
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*state));
    const QJsonObject strategies = doc.object()
                                       .value(QStringLiteral("sync"))
                                       .toObject()
                                       .value(QStringLiteral("strategies"))
                                       .toObject();
    const QString completed = toText(StrategyStatus::completed);
    return std::any_of(strategies.begin(), strategies.end(), [&completed](const QJsonValue& s) {
        return s.toObject().value(QStringLiteral("status")).toString() == completed;
    });
}

void fetchUnreadInbound(MessageRows& messages, QObject* receiver,
                        MessageNotifier::UnreadDone done) {
    // Without the connections and channels every message would read as having no source (and a
    // Focus filter allowing some sources would silence it for good); without the channels' rows
    // every channel would read as still in its first sync, and no mail as new.
    messages.readUnreadInbound(
        receiver,
        [](const MessageRows::UnreadInboundRead& rows) -> UnreadRead {
            if (!rows) {
                return std::unexpected(rows.error());
            }
            return UnreadInbox{.unread = MessageNotifier::unreadSnapshots(
                                   rows->messages, rows->connections, rows->channels),
                               .caughtUpChannels = caughtUpChannels(rows->channelRows)};
        },
        [done = std::move(done)](const QFuture<UnreadRead>& future) {
            try {
                done(future.result());
            } catch (const std::exception& e) {
                done(std::unexpected(QString::fromUtf8(e.what())));
            }
        });
}

}  // namespace corvanta::desktop
