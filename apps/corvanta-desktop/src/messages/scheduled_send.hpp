#pragma once

// A waiting scheduled send read back from its Outbox entry, reopened for the compose window
// with its attachments written back to files, and the private folder those files live in.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <optional>

#include "messages/values/outgoing_message.hpp"
#include "models/any_codable.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"

namespace corvanta_core {
struct ActionQueueEntry;
}

namespace corvanta::desktop {

// Why a scheduled send could not be reopened: a stored attachment that is not usable, or a
// file-system failure (including an edit folder refused as unsafe).
struct ScheduledSendReopenError {
    std::optional<ScheduledSendEditError> edit;
    QString fileError;

    [[nodiscard]] QString description() const;
};

struct ScheduledSendSnapshot {
    // The entry's id as stored: a strict hyphenated UUID.
    QString entryId;
    QUuid channelId;
    QStringList recipients;
    QStringList ccRecipients;
    QStringList bccRecipients;
    QString subject;
    QString body;
    bool isHtml = false;
    // The threading keys of the payload that hold text.
    AnyMap metadata;
    Instant scheduledFor;
    // The stored attachment objects, unchanged.
    QList<QJsonObject> attachmentPayloads;

    // Only a queued, never-attempted "send" with a UUID id and channel, a scheduled time and a
    // JSON object payload gives a snapshot.
    static std::optional<ScheduledSendSnapshot> fromEntry(const corvanta_core::ActionQueueEntry& e);

    // The compose context of the snapshot on `channel`; with `editing` it rewrites the entry in
    // place. Attachments are written to a fresh folder of the entry under the edit folder; on
    // any failure that folder is removed again.
    [[nodiscard]] std::expected<ComposeContext, ScheduledSendReopenError> composeContext(
        const Channel& channel, bool editing) const;

    // Writes attachment `index` of `payload` into `directory` as "<index>-<name>" (0600) and
    // describes it; `size` is the number of decoded bytes.
    static std::expected<MessageAttachment, ScheduledSendReopenError> reopenAttachment(
        int index, const QJsonObject& payload, const QString& directory);

    // The edit folder "CorvantaScheduledEdit" in "$XDG_RUNTIME_DIR/corvanta" (else in the
    // cache folder), created 0700; refused when it or its parent is a link, is not a folder,
    // is not owned by this user or is open to others.
    static std::expected<QString, QString> editFolder();
    // Removes the edit folder with everything in it, never following links; failures dropped.
    static void removeAllEditFolders();
};

// The file names of the draft's attachments whose files cannot be read, in order.
QStringList unreadableAttachmentNames(const MessageDraft& draft);

}  // namespace corvanta::desktop
