#pragma once

// One draft saved from the compose window, and its JSON form: the `data` of the draft's message
// row and each element of the legacy settings array.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <optional>

#include "messages/values/outgoing_message.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

struct PersistedDraft {
    QUuid id;
    QUuid channelId;
    QString channelName;
    QStringList recipients;
    QStringList ccRecipients;
    QStringList bccRecipients;
    QString subject;
    QString body;
    bool isHtml = false;
    QList<QUrl> attachmentURLs;
    std::optional<QString> threadId;
    std::optional<QString> inReplyTo;
    std::optional<QString> references;
    Instant updatedAt;

    friend bool operator==(const PersistedDraft&, const PersistedDraft&) = default;
};

// The draft as saved at `now`: the threading values only when the metadata holds them as text;
// the other metadata, the schedule and the quoted message are not kept.
PersistedDraft persistedDraft(const MessageDraft& draft, const QString& channelName,
                              const QUuid& id, Instant now);

// {"id": upper-case UUID, ..., "updatedAt": seconds since 2001}; absent optionals are left out.
QJsonObject toJson(const PersistedDraft& draft);
// The reverse: the eleven required keys must be there with their types; a missing or null
// optional is absent; other keys are ignored. The error names the first key that failed.
std::expected<PersistedDraft, QString> persistedDraftFromJson(const QJsonObject& object);
// A JSON array of drafts, all or nothing.
std::expected<QList<PersistedDraft>, QString> persistedDraftsFromJson(const QByteArray& bytes);
QByteArray persistedDraftsToJson(const QList<PersistedDraft>& drafts);

// "local-draft:" and the draft's id in lower case.
QString localDraftKey(const QUuid& id);

// The draft's message row: status draft, read, its JSON as `data`, the first 500 user-perceived
// characters of the body as preview, stamped `persistedAt`.
Message localDraftMessage(const PersistedDraft& draft, Instant persistedAt);

}  // namespace corvanta::desktop
