/*
 * Supplies the user-facing texts for send and scheduled-edit errors, the names of the compose
 * modes, and the setup and cleanup of a compose context. The switches have no default branch; the
 * empty string after each is reached only by a value outside the enumerators.
 */
#include "messages/outgoing_message.hpp"

#include "messages/scheduled_send.hpp"

namespace corvanta::desktop {

QString description(ScheduledSendEditError error) {
    switch (error) {
        case ScheduledSendEditError::noLongerPending:
            return QStringLiteral("This message is no longer waiting to be sent.");
        case ScheduledSendEditError::invalidAttachment:
            return QStringLiteral("A scheduled attachment could not be reopened.");
    }
    return {};
}

QString MessageServiceError::description() const {
    // Only the first two kinds append `value`: `sendFailed` with "timeout" gives "Failed to send:
    // timeout". The others ignore it.
    switch (kind) {
        case Kind::unsupportedCapability:
            return QStringLiteral("Sending not supported for ") + value;
        case Kind::sendFailed:
            return QStringLiteral("Failed to send: ") + value;
        case Kind::noConnection:
            return QStringLiteral("No connection found");
        case Kind::noChannel:
            return QStringLiteral("No channel found");
        case Kind::noTokens:
            return QStringLiteral("Unable to get authentication tokens");
        case Kind::invalidResponse:
            return QStringLiteral("Invalid response from server");
    }
    return {};
}

QString ComposeContext::ComposeMode::name() const {
    switch (kind) {
        case Kind::reply:
            return QStringLiteral("reply");
        case Kind::replyAll:
            return QStringLiteral("replyAll");
        case Kind::forward:
            return QStringLiteral("forward");
        case Kind::newMessage:
            // The name is "new", not the enumerator's `newMessage`.
            return QStringLiteral("new");
    }
    return {};
}

ComposeContext::ComposeContext(std::optional<Channel> sendingChannel, ComposeMode composeMode)
    : id(QUuid::createUuid()), channel(std::move(sendingChannel)), mode(std::move(composeMode)) {}

void ComposeContext::removeTemporaryAttachmentDirectory() const {
    // An empty path is treated like none, so the recursive removal is never started without a
    // named directory. The field stays set afterwards, as the method is const.
    if (temporaryAttachmentDirectory && !temporaryAttachmentDirectory->isEmpty()) {
        removeTreeWithoutFollowingLinks(*temporaryAttachmentDirectory);
    }
}

}  // namespace corvanta::desktop
