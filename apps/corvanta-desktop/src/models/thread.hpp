#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/shared_optional.hpp"

namespace corvanta::desktop {

// Whether a conversation waits for the user's reply, for the other side's, or for nobody.
enum class ObligationStatus { needsReply, awaitingThem, none };

QString toText(ObligationStatus v);
std::optional<ObligationStatus> obligationStatusFromText(const QString& text);

// One stored conversation row: the aggregate of a conversation's messages in one channel.
struct Thread {
    QUuid id;
    std::optional<QUuid> channelId;
    std::optional<QUuid> sourceId;
    std::optional<QString> externalId;
    std::optional<QString> key;
    QString subject;
    std::optional<QString> preview;
    std::optional<QList<QString>> participants;
    qint64 messageCount = 0;
    bool isAllRead = false;
    bool hasFavorited = false;
    Instant latestMessageAt;
    Instant firstMessageAt;
    Instant createdAt;
    Instant updatedAt;
    ObligationStatus obligationStatus = ObligationStatus::none;
    Message::Priority priority = Message::Priority::normal;
    // Filled in after loading; never part of the JSON form.
    SharedOptional<Channel> channel;
    SharedOptional<Connection> connection;
    SharedOptional<Source> source;
    std::optional<QList<Message>> messages;

    friend bool operator==(const Thread&, const Thread&) = default;
};

}  // namespace corvanta::desktop
