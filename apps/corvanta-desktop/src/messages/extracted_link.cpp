/*
 * Turns messages into links and plain text, converting between Qt strings and the core's UTF-8
 * strings on the way. Both the links and the text start from the body decoded out of the message's
 * data. Gathering over several messages sorts them, fills in missing data through a reader, and
 * runs the single-message extraction on each until the room is used up. The asynchronous form runs
 * that same gathering with a reader supplied by the message rows.
 */
#include "messages/extracted_link.hpp"

#include <algorithm>
#include <corvanta/html_text.hpp>
#include <corvanta/message_links.hpp>

#include "data/message_rows.hpp"
#include "mailrender/email_display_content.hpp"

namespace corvanta::desktop {

namespace {

std::optional<std::string> utf8Of(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    return text->toStdString();
}

// Data that can't be decoded gives empty bodies, not an error, so the links in the preview and
// subject are still found.
MessageBodies bodiesOf(const Message& message) {
    const std::optional<QJsonObject> body = decodeBodyDictionary(message.data);
    return body ? messageTextAndHTML(*body) : MessageBodies{};
}

}  // namespace

QList<ExtractedLink> extractedLinks(const Message& message) {
    const MessageBodies bodies = bodiesOf(message);
    // These strings need names of their own: the views passed to the core below point into them.
    const std::optional<std::string> html = utf8Of(bodies.html);
    const std::optional<std::string> text = utf8Of(bodies.text);
    const std::string preview = message.preview.toStdString();
    const std::string title = message.title.toStdString();
    QList<ExtractedLink> out;
    for (const auto& link : corvanta_core::extract_message_links(
             html ? std::optional<std::string_view>(*html) : std::nullopt,
             text ? std::optional<std::string_view>(*text) : std::nullopt, preview, title)) {
        ExtractedLink converted{QString::fromStdString(link.url), std::nullopt};
        if (link.title) {
            converted.title = QString::fromStdString(*link.title);
        }
        out.push_back(std::move(converted));
    }
    return out;
}

QString plainBodyText(const Message& message) {
    if (message.type != Message::MessageType::email) {
        return message.preview;
    }
    const std::optional<QJsonObject> body = decodeBodyDictionary(message.data);
    if (!body) {
        return message.preview;
    }
    const MessageBodies bodies = messageTextAndHTML(*body);
    if (bodies.text && !bodies.text->isEmpty()) {
        return *bodies.text;
    }
    // The test is on the HTML before conversion, so a body holding only an image can give an empty
    // text here and not the preview.
    if (bodies.html && !bodies.html->isEmpty()) {
        return QString::fromStdString(
            corvanta_core::html_to_plain_text(bodies.html->toStdString()));
    }
    return message.preview;
}

QList<ExtractedLink> collectExtractedLinks(const QList<Message>& messages,
                                           const QSet<QString>& excluding,
                                           const StoredMessageReader& readStored) {
    // Besides saving the work, this keeps the capacity below at 1 or more, which the equality
    // check in the loop relies on. With 5 URLs held the capacity is 3, and the third new link ends
    // the search.
    if (excluding.size() >= kMaxActivityLinks) {
        return {};
    }
    const qsizetype capacity = kMaxActivityLinks - excluding.size();
    QList<Message> ordered = messages;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Message& a, const Message& b) {
        return a.timestamp.secondsSince1970 > b.timestamp.secondsSince1970;
    });
    // Starting from the held URLs lets one lookup reject both those and repeats among the
    // messages.
    QSet<QString> seen = excluding;
    QList<ExtractedLink> out;
    for (const Message& passed : ordered) {
        Message read = passed;
        // Only absent data leads to a read; data that is present but empty is scanned as it is.
        if (!passed.data && readStored) {
            if (std::optional<Message> stored = readStored(passed.id)) {
                // The stored preview and subject replace the passed ones too, so links are looked
                // for in those.
                read = std::move(*stored);
                read.channel = passed.channel;
                read.connection = passed.connection;
                read.source = passed.source;
            }
        }
        for (ExtractedLink& link : extractedLinks(read)) {
            if (seen.contains(link.url)) {
                continue;
            }
            // Must come before the move below, which may leave the URL empty and so let a repeat
            // through.
            seen.insert(link.url);
            out.push_back(std::move(link));
            if (out.size() == capacity) {
                return out;
            }
        }
    }
    return out;
}

QFuture<QList<ExtractedLink>> collectExtractedLinks(MessageRows& rows, const AccountFence& fence,
                                                    QList<Message> messages,
                                                    QSet<QString> excluding) {
    // The lambda owns both lists, so the work does not depend on the caller's copies still being
    // there when it runs.
    return rows.readWithStoredMessages(
        fence, [messages = std::move(messages),
                excluding = std::move(excluding)](const MessageRows::StoredMessageRead& read) {
            return collectExtractedLinks(messages, excluding, read);
        });
}

}  // namespace corvanta::desktop
