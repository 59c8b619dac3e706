#pragma once

// Mail bodies read out of a message's body dictionary and prepared for display: the full
// HTML, a variant without the quoted reply history (or the flag that hides known quote
// containers instead), remote-reference detection and the upgrade of protocol-relative
// references. Pure functions; any thread.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvanta::desktop {

// The plain-text and HTML bodies found in one body dictionary.
struct MessageBodies {
    std::optional<QString> text;
    std::optional<QString> html;

    friend bool operator==(const MessageBodies&, const MessageBodies&) = default;
};

// "text"/"html" first, then "content" by its "contentType", then the MIME part tree, each part
// read in the character set its Content-Type names (corvanta_core::mime_part_bodies).
MessageBodies messageTextAndHTML(const QJsonObject& body);

// A message's data text decoded as a body dictionary; nothing for a missing text, a parse
// failure or a JSON value that is not an object.
std::optional<QJsonObject> decodeBodyDictionary(const std::optional<QString>& data);

// Text placed into HTML: "&", "<", ">", the double quote and "'" escaped, in that order.
QString escapeHtml(const QString& text);

struct EmailDisplayContent {
    QString fullHTML;
    // Without the quoted history, made from plain text; never set together with the flag.
    std::optional<QString> collapsedHTML;
    bool hidesKnownHTMLQuoteContainers = false;

    friend bool operator==(const EmailDisplayContent&, const EmailDisplayContent&) = default;

    // Nothing when both bodies are missing or empty.
    static std::optional<EmailDisplayContent> create(const std::optional<QString>& text,
                                                     const std::optional<QString>& html);

    static bool containsKnownQuoteContainer(const QString& html);
    static bool containsRemoteContent(const QString& html);
    // "//" after src=, background= and url( (quoted or not) becomes "https://".
    static QString upgradeProtocolRelativeURLs(const QString& html);
};

}  // namespace corvanta::desktop
