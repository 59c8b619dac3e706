#pragma once
// Shared by the inbox tests over a scratch account: the ids of its one mail channel and the
// seeding of that channel's source, connection and channel rows.

#include <QTest>
#include <string>

#include "corvanta/storage_handle.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing::inbox {

inline const QUuid kUser = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
inline const QUuid kSource = *parseUuid(QStringLiteral("50505050-0000-4000-8000-000000000001"));
inline const QUuid kConnection = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-00000000000a"));
inline const QUuid kChannel = *parseUuid(QStringLiteral("a0a0a0a0-0000-4000-8000-00000000000a"));

inline std::string text(const QUuid& id) {
    return uuidLower(id).toStdString();
}

// The id of the n-th seeded message.
inline std::string messageId(int n) {
    return text(
        *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0'))));
}

// The "Mail" source, the "Work" connection of `kUser` and its "inbox" email channel.
inline void seedMailChannel(const corvanta_core::StorageHandle& db) {
    corvanta_core::Source source;
    source.id = text(kSource);
    source.name = "Mail";
    source.slug = "mail";
    QVERIFY(db.upsert_source(source).has_value());
    corvanta_core::Connection connection;
    connection.id = text(kConnection);
    connection.user_id = text(kUser);
    connection.source_id = text(kSource);
    connection.name = "Work";
    QVERIFY(db.upsert_connection(connection).has_value());
    corvanta_core::Channel channel;
    channel.id = text(kChannel);
    channel.connection_id = text(kConnection);
    channel.source_id = text(kSource);
    channel.capability = "email";
    channel.name = channel.external_id = "inbox";
    QVERIFY(db.upsert_channel(channel).has_value());
}

}  // namespace corvanta::desktop::testing::inbox
