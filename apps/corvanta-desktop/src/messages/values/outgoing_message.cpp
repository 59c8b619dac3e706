/*
 * Turns the error and mode values of outgoing messages into text, and removes the temporary files
 * of a compose. The switches name each enumerator and have no default branch, which lets a
 * compiler warn when a new one is not handled. The text after a switch is reached only by a value
 * outside the enum.
 */
#include "messages/values/outgoing_message.hpp"

#include <QFile>
#include <filesystem>
#include <system_error>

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
    switch (kind) {
        case Kind::unsupportedCapability:
            // `value` supplies the end of the sentence for this kind and for `sendFailed`; the
            // other kinds ignore it.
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

QString composeModeName(ComposeMode mode) {
    switch (mode) {
        case ComposeMode::reply:
            return QStringLiteral("reply");
        case ComposeMode::replyAll:
            return QStringLiteral("replyAll");
        case ComposeMode::forward:
            return QStringLiteral("forward");
        case ComposeMode::newMessage:
            return QStringLiteral("new");
    }
    return {};
}

void ComposeContext::removeTemporaryAttachmentDirectory() const {
    // An unset or empty directory is skipped, so no empty path is handed to the removal. The
    // member stays set afterwards, and a second call finds nothing to remove, which is not an
    // error.
    if (temporaryAttachmentDirectory && !temporaryAttachmentDirectory->isEmpty()) {
        removeTreeWithoutFollowingLinks(*temporaryAttachmentDirectory);
    }
}

void removeTreeWithoutFollowingLinks(const QString& path) {
    // remove_all removes a link itself and never descends through one.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                ignored);
}

}  // namespace corvanta::desktop
