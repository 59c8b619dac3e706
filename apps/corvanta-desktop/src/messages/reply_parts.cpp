/*
 * Turns an answered message and the signature settings into the parts a compose needs, with Qt
 * types on the outside and the core library's UTF-8 strings inside. The functions share no state:
 * each works from its arguments, and absent or blank input leads to an empty result, std::nullopt
 * or a fallback text. Several of them meet in quotedReplyBody: it finds the message's data, has
 * replyMessageBodies pick the bodies and replyAttribution write the heading, and leaves the
 * joining to the core.
 */
#include "messages/reply_parts.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <corvanta/compose.hpp>
#include <corvanta/text_keys.hpp>
#include <string>

#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

const QString kSignatureSettingsKey = QStringLiteral("signatures.byChannel.v1");

QString replyPartsText(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Decoding is all or nothing: an entry with an unknown mode, or without a text "customText" even
// where its mode does not use one, empties the whole map. signatureHTML then treats each channel
// as "standard". For example, {"mode":"none"} is refused, while {"mode":"none","customText":""} is
// kept.
QMap<QString, SignatureSetting> storedSignatureSettings(const QSettings& settings) {
    const QJsonDocument doc =
        QJsonDocument::fromJson(settings.value(kSignatureSettingsKey).toByteArray());
    // A missing setting arrives here as empty bytes, which parse to a null document, so it needs
    // no check of its own.
    if (!doc.isObject()) {
        return {};
    }
    QMap<QString, SignatureSetting> out;
    const QJsonObject all = doc.object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonValue mode = entry.value(u"mode");
        const QJsonValue custom = entry.value(u"customText");
        if (!it.value().isObject() || !mode.isString() || !custom.isString()) {
            return {};
        }
        SignatureSetting s;
        if (mode.toString() == u"standard") {
            s.mode = SignatureMode::standard;
        } else if (mode.toString() == u"custom") {
            s.mode = SignatureMode::custom;
        } else if (mode.toString() == u"none") {
            s.mode = SignatureMode::none;
        } else {
            return {};
        }
        s.customText = custom.toString();
        out.insert(it.key(), s);
    }
    return out;
}

std::optional<QString> signatureHTML(const Channel& channel, const QSettings& settings) {
    const auto all = storedSignatureSettings(settings);
    // Map keys are compared as plain text, so the lookup has to use the lower-case form; an entry
    // stored under an upper-case id counts as no setting.
    const auto it = all.constFind(uuidLower(channel.id));
    if (it == all.cend() || it->mode == SignatureMode::standard) {
        return replyPartsText(corvanta_core::default_signature_html());
    }
    if (it->mode == SignatureMode::none) {
        return std::nullopt;
    }
    const QString trimmed = it->customText.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Escaping has to come first: the other way round, the inserted "<br>" would itself be escaped
    // and show up as text.
    return replyPartsText(corvanta_core::signature_html_escape(trimmed.toStdString()))
        .replace(u'\n', QStringLiteral("<br>"));
}

std::optional<QString> replySenderAddress(const Message& message) {
    if (!message.sender) {
        return std::nullopt;
    }
    const QString trimmed = message.sender->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QString readableAddresses(const QString& header) {
    QStringList out;
    for (const std::string& mailbox : corvanta_core::readable_mailboxes(header.toStdString())) {
        out.push_back(replyPartsText(mailbox));
    }
    return out.join(QStringLiteral(", "));
}

// Keys are tried in order; a missing key, a blank text or a value of another type passes on to the
// next. An array ends the search, with its blank and non-text elements dropped. With keys {"to",
// "cc"}, "to" = " " and "cc" = ["x ", 7], the result is ["x"].
QStringList metadataAddresses(const Message& message, const QStringList& keys) {
    if (!message.metadata) {
        return {};
    }
    for (const QString& key : keys) {
        const auto it = message.metadata->constFind(key);
        if (it == message.metadata->cend()) {
            continue;
        }
        const QJsonValue v = it->value();
        if (v.isArray()) {
            QStringList out;
            for (const QJsonValue& e : v.toArray()) {
                if (e.isString() && !e.toString().trimmed().isEmpty()) {
                    out.push_back(e.toString().trimmed());
                }
            }
            return out;
        }
        if (v.isString() && !v.toString().trimmed().isEmpty()) {
            QStringList out;
            // A text may hold several addresses and is split as a header, whereas an array element
            // above counts as one address and is only trimmed.
            for (const std::string& a :
                 corvanta_core::split_address_header(v.toString().toStdString())) {
                out.push_back(replyPartsText(a));
            }
            return out;
        }
    }
    return {};
}

AnyMap threadingMetadata(ComposeMode mode, const std::optional<Message>& message,
                         bool providerThreading) {
    const auto metaText = [&](const char* key) -> std::optional<std::string> {
        if (!message || !message->metadata) {
            return std::nullopt;
        }
        const auto it = message->metadata->constFind(QLatin1String(key));
        // Only a non-empty text counts, so that an empty "message_id" falls back to
        // "internet_message_id" instead of threading on nothing.
        if (it == message->metadata->cend() || !it->value().isString() ||
            it->value().toString().isEmpty()) {
            return std::nullopt;
        }
        return it->value().toString().toStdString();
    };
    // The first non-empty value wins: metadata "thread_id", then metadata "conversation_id", then
    // the message's own threadId. With "thread_id" = "" and "conversation_id" = "c7" the thread is
    // "c7".
    std::optional<std::string> thread = metaText("thread_id");
    if (!thread) {
        thread = metaText("conversation_id");
    }
    if (!thread && message && message->threadId && !message->threadId->isEmpty()) {
        thread = message->threadId->toStdString();
    }
    std::optional<std::string> messageId = metaText("message_id");
    if (!messageId) {
        messageId = metaText("internet_message_id");
    }
    const std::optional<std::string> references = metaText("references");
    // The views borrow from the optionals above, so those must stay alive and unchanged until the
    // core call returns; passing a temporary to this lambda would leave a dangling view.
    const auto view = [](const std::optional<std::string>& s) {
        return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    const corvanta_core::ComposeThreadingMetadata core = corvanta_core::compose_threading_metadata(
        composeModeName(mode).toStdString(), view(thread), view(messageId), view(references));
    AnyMap out;
    const auto put = [&](const char* key, const std::optional<std::string>& v) {
        if (v) {
            out.insert(QLatin1String(key), AnyCodable(QJsonValue(replyPartsText(*v))));
        }
    };
    if (providerThreading) {
        put("threadId", core.thread_id);
    }
    put("inReplyTo", core.in_reply_to);
    put("references", core.references);
    // The intent does not depend on any id having been found: if the core returned nothing, it is
    // the only key in the map of a reply.
    if (mode == ComposeMode::reply || mode == ComposeMode::replyAll) {
        out.insert(QStringLiteral("threadingIntent"),
                   AnyCodable(QJsonValue(providerThreading ? QStringLiteral("providerRequired")
                                                           : QStringLiteral("headersOnly"))));
    }
    return out;
}

QString replyAttribution(const Message& message) {
    // A header without any mailbox becomes an empty text here, so it reads "Unknown" just like an
    // absent sender.
    const QString sender = message.sender ? readableAddresses(*message.sender) : QString();
    return QStringLiteral("On ") + formatDate(DateText::mediumDateShortTime, message.timestamp) +
           QStringLiteral(", ") + (sender.isEmpty() ? QStringLiteral("Unknown") : sender) +
           QStringLiteral(" wrote:");
}

MessageBodies replyMessageBodies(const QJsonObject& data) {
    MessageBodies bodies = messageTextAndHTML(data);
    // The nested part is consulted only when the top level gave neither body. One body at the top
    // is enough to stop, so the two levels are not mixed.
    if (!bodies.text && !bodies.html && data.value(u"payload").isObject()) {
        bodies = messageTextAndHTML(data.value(u"payload").toObject());
    }
    return bodies;
}

std::pair<QString, bool> quotedReplyBody(
    const QString& body, bool isHtml, const Message& quoting,
    const std::function<std::optional<Message>(const QUuid&)>& reload) {
    Message source = quoting;
    // An empty `reload` is allowed and has to be tested, since calling an empty std::function
    // throws. If nothing is found either, both bodies stay absent and the core gets the
    // attribution alone.
    if (!source.data && reload) {
        if (std::optional<Message> stored = reload(quoting.id)) {
            // The stored message takes over these three fields from the one passed in, so that
            // reloading does not replace the caller's values.
            stored->channel = quoting.channel;
            stored->connection = quoting.connection;
            stored->source = quoting.source;
            source = std::move(*stored);
        }
    }
    std::optional<QString> text;
    std::optional<QString> html;
    if (source.data) {
        const QJsonDocument doc = QJsonDocument::fromJson(source.data->toUtf8());
        if (doc.isObject()) {
            MessageBodies bodies = replyMessageBodies(doc.object());
            text = std::move(bodies.text);
            html = std::move(bodies.html);
        }
    }
    // These strings back the views passed below and must outlive the call. The optionals still
    // decide presence, so a missing body goes in as std::nullopt and not as an empty text.
    const std::string htmlUtf8 = html ? html->toStdString() : std::string();
    const std::string textUtf8 = text ? text->toStdString() : std::string();
    const corvanta_core::QuotedReplyBody quoted = corvanta_core::append_reply_quote(
        body.toStdString(), isHtml, replyAttribution(quoting).toStdString(),
        html ? std::optional<std::string_view>(htmlUtf8) : std::nullopt,
        text ? std::optional<std::string_view>(textUtf8) : std::nullopt);
    // Callers need the flag together with the body: it is the core's answer for the joined text,
    // not a copy of `isHtml`.
    return {replyPartsText(quoted.body), quoted.is_html};
}

}  // namespace corvanta::desktop
