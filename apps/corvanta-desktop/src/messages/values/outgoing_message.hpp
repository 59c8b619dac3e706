#pragma once

// The values an outgoing message travels in between the compose window, the message service
// and the Outbox, and the value that opens one compose sheet.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

// One file attached to a draft.
struct MessageAttachment {
    QUuid id;
    // The name shown to recipients.
    QString filename;
    // The local file whose whole contents go into the send payload.
    QUrl url;
    QString mimeType;
    // As recorded by whoever made the attachment; the payload carries the bytes actually read.
    qint64 size = 0;

    friend bool operator==(const MessageAttachment&, const MessageAttachment&) = default;
};

// One message to send; no identity of its own.
struct MessageDraft {
    QUuid channelId;
    QStringList recipients;
    QStringList ccRecipients;
    QStringList bccRecipients;
    QString subject;
    QString body;
    bool isHtml = false;
    QList<MessageAttachment> attachments;
    // Threading and other hints; only "threadId", "inReplyTo", "references" and
    // "threadingIntent" with text values reach the Outbox.
    AnyMap metadata;
    std::optional<Instant> scheduledFor;
    // The message this draft answers; read by the quoting step only.
    std::optional<Message> quoting;

    friend bool operator==(const MessageDraft&, const MessageDraft&) = default;
};

enum class ScheduledSendEditError { noLongerPending, invalidAttachment };

// "This message is no longer waiting to be sent." / "A scheduled attachment could not be
// reopened."
QString description(ScheduledSendEditError error);

// The failure of a send or quick reply.
struct MessageServiceError {
    enum class Kind {
        unsupportedCapability,
        sendFailed,
        noConnection,
        noChannel,
        noTokens,
        invalidResponse
    };
    Kind kind = Kind::sendFailed;
    // The text of `unsupportedCapability` and `sendFailed`.
    QString value;

    static MessageServiceError sendFailed(QString why) {
        return {Kind::sendFailed, std::move(why)};
    }
    static MessageServiceError noConnection() { return {Kind::noConnection, {}}; }
    static MessageServiceError noChannel() { return {Kind::noChannel, {}}; }

    // "Failed to send: <value>", "No connection found", ...
    [[nodiscard]] QString description() const;

    friend bool operator==(const MessageServiceError&, const MessageServiceError&) = default;
};

// What a compose answers: a reply, a reply to all, a forward (each of the message in
// `ComposeContext::replyTo`) or a new message.
enum class ComposeMode { newMessage, reply, replyAll, forward };

// "new", "reply", "replyAll" or "forward".
QString composeModeName(ComposeMode mode);

// What one compose sheet opens with; the app model holds at most one, and the main window
// shows the compose sheet for it. Every value gets a fresh `id`, so two contexts built alike
// are two composes.
struct ComposeContext {
    QUuid id = QUuid::createUuid();
    // Preselected in the compose window; a reply carries the channel of the answered message.
    std::optional<Channel> channel;
    ComposeMode mode = ComposeMode::newMessage;
    // The message a reply, reply to all or forward answers; none for a new message.
    std::optional<Message> replyTo;
    QStringList prefilledRecipients;
    QString prefilledSubject;
    QStringList prefilledCcRecipients;
    QStringList prefilledBccRecipients;
    QString prefilledBody;
    bool prefilledIsHtml = false;
    // The HTML of a reopened scheduled send whose body was HTML; sent instead of the editor text
    // while that text is unchanged.
    std::optional<QString> scheduledOriginalBody;
    QList<MessageAttachment> prefilledAttachments;
    AnyMap prefilledMetadata;
    std::optional<QString> unsubscribeReceiptSender;
    std::optional<Instant> prefilledScheduledFor;
    // The Outbox entry this compose rewrites in place.
    std::optional<QString> editingScheduledSendId;
    // Holds the files of `prefilledAttachments` written for a reopened scheduled send.
    std::optional<QString> temporaryAttachmentDirectory;

    // Removes `temporaryAttachmentDirectory` with its files (links inside are removed, never
    // followed); safe to call again, failures are dropped.
    void removeTemporaryAttachmentDirectory() const;

    friend bool operator==(const ComposeContext&, const ComposeContext&) = default;
};

// Removes `path` and, for a folder, everything under it; a link is removed itself, never
// followed. Failures are dropped.
void removeTreeWithoutFollowingLinks(const QString& path);

}  // namespace corvanta::desktop
