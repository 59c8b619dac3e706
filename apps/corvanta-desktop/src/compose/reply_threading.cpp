/*
 * Picks one identifier to stand for a message's conversation, trying the metadata keys in a fixed
 * order. Each value passes through metadataText, which treats absent, non-text and empty values
 * alike, and then firstPiece, which cuts out one identifier.
 */
#include "compose/reply_threading.hpp"

namespace corvanta::desktop {

namespace {

std::optional<QString> metadataText(const Message& message, const char* key) {
    if (!message.metadata) {
        return std::nullopt;
    }
    const auto it = message.metadata->constFind(QLatin1String(key));
    if (it == message.metadata->cend() || !it->value().isString() ||
        it->value().toString().isEmpty()) {
        return std::nullopt;
    }
    return it->value().toString();
}

// The first whitespace-separated piece, trimmed; none when there is none.
std::optional<QString> firstPiece(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace()) {
        ++end;
    }
    return trimmed.left(end);
}

}  // namespace

std::optional<QString> rfcThreadRoot(const Message& message) {
    // A References header lists ancestors from the oldest on, so its first piece is the root: "
    // <r@x> <m@x>" gives "<r@x>".
    if (auto root = firstPiece(metadataText(message, "references"))) {
        return root;
    }
    if (auto root = firstPiece(metadataText(message, "in_reply_to"))) {
        return root;
    }
    // The message's own identifier comes last because a message without ancestors is its own root.
    std::optional<QString> id = metadataText(message, "message_id");
    if (!id) {
        id = metadataText(message, "internet_message_id");
    }
    return firstPiece(id);
}

}  // namespace corvanta::desktop
