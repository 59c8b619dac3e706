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

// What one compose sheet opens with. Every construction gets a fresh `id`, so two contexts
// built alike are two composes.
struct ComposeContext {
    struct ComposeMode {
        enum class Kind { reply, replyAll, forward, newMessage };
        Kind kind = Kind::newMessage;
        // The answered or forwarded message; none for a new one.
        std::optional<Message> message;

        static ComposeMode reply(Message m) { return {Kind::reply, std::move(m)}; }
        static ComposeMode replyAll(Message m) { return {Kind::replyAll, std::move(m)}; }
        static ComposeMode forward(Message m) { return {Kind::forward, std::move(m)}; }
        static ComposeMode newMessage() { return {Kind::newMessage, std::nullopt}; }
        // "reply", "replyAll", "forward" or "new".
        [[nodiscard]] QString name() const;
    };

    ComposeContext(std::optional<Channel> sendingChannel, ComposeMode composeMode);

    QUuid id;
    std::optional<Channel> channel;
    ComposeMode mode;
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
};

}  // namespace corvanta::desktop
