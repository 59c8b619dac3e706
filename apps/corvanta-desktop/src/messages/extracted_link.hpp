#pragma once

// Links taken from messages, to keep with the work they lead to, and a message's body as plain
// text. Recognising links inside a body is the core's; here the bodies are read and the links
// of several messages gathered under the limit of links an activity keeps.

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "models/message.hpp"

namespace corvanta::desktop {

class AccountFence;
class MessageRows;

struct ExtractedLink {
    // The normalised URL as the core returned it.
    QString url;
    // The anchor text; none for image links and bare URLs.
    std::optional<QString> title;

    friend bool operator==(const ExtractedLink&, const ExtractedLink&) = default;
};

// The links of one message in the core's order, from its HTML and plain bodies (read from its
// data whatever its kind), its preview and its subject. Never fails.
QList<ExtractedLink> extractedLinks(const Message& message);

// The body as plain text: the plain body when it is not empty, else the HTML body converted;
// the preview for anything but mail and for mail without a readable body.
QString plainBodyText(const Message& message);

// The most links an activity keeps.
inline constexpr qsizetype kMaxActivityLinks = 8;

// Reads the stored message of an id; none when it is missing, deleted or unreadable.
using StoredMessageReader = std::function<std::optional<Message>(const QUuid&)>;

// New links of the messages, newest message first (equal times in the given order), none of
// them in `excluding` and each URL once with its first title, at most 8 minus the size of
// `excluding`; stops reading as soon as that many are found. A message without data is read
// from `readStored` (kept as passed when that gives nothing or is empty, that is no storage
// open); the stored one keeps the passed message's channel, connection and source.
QList<ExtractedLink> collectExtractedLinks(const QList<Message>& messages,
                                           const QSet<QString>& excluding,
                                           const StoredMessageReader& readStored);

// The same on the data layer's database queue, reading the stored messages only while `fence`
// still holds the open account.
QFuture<QList<ExtractedLink>> collectExtractedLinks(MessageRows& rows, const AccountFence& fence,
                                                    QList<Message> messages,
                                                    QSet<QString> excluding);

}  // namespace corvanta::desktop
