#pragma once

// The pieces a reply is made of: its recipients and threading keys from the answered message,
// the channel's signature from the signature settings, and the quoted original with its
// attribution line. Pure apart from the settings they are given.

#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "mailrender/email_display_content.hpp"
#include "messages/values/outgoing_message.hpp"
#include "models/any_codable.hpp"
#include "models/channel.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

enum class SignatureMode { standard, custom, none };

struct SignatureSetting {
    SignatureMode mode = SignatureMode::standard;
    QString customText;

    friend bool operator==(const SignatureSetting&, const SignatureSetting&) = default;
};

// The settings under "signatures.byChannel.v1", keyed by lower-case channel id; empty when
// missing or when any entry does not decode.
QMap<QString, SignatureSetting> storedSignatureSettings(const QSettings& settings);
// The channel's signature HTML: the built-in one without a setting or for "standard", the
// escaped custom text (line feeds as "<br>") for "custom", nothing for "none" or a blank text.
std::optional<QString> signatureHTML(const Channel& channel, const QSettings& settings);

// The sender trimmed; nothing when absent or blank.
std::optional<QString> replySenderAddress(const Message& message);
// The mailboxes of an address header (a sender, a recipient entry) as shown and written back:
// "Name <address>" with the name decoded, or the bare address, joined by ", "; empty when it
// holds no address.
QString readableAddresses(const QString& header);
// The addresses under the first usable key of the message's metadata.
QStringList metadataAddresses(const Message& message, const QStringList& keys);
// The threading keys of a compose in `mode` answering `message` ("threadId" only with
// provider threading), with "threadingIntent" for replies.
AnyMap threadingMetadata(ComposeMode mode, const std::optional<Message>& message,
                         bool providerThreading);

// "On <medium date, short time>, <sender or Unknown> wrote:" in the user's locale, the sender as
// readableAddresses writes it.
QString replyAttribution(const Message& message);
// The plain-text and HTML bodies of a message's decoded `data` object (`messageTextAndHTML`),
// also under a root part kept as "payload".
MessageBodies replyMessageBodies(const QJsonObject& data);
// The body with the attribution and the quoted message appended. A message without `data` is
// first completed with `reload` (the stored message, or nothing).
std::pair<QString, bool> quotedReplyBody(
    const QString& body, bool isHtml, const Message& quoting,
    const std::function<std::optional<Message>(const QUuid&)>& reload);

}  // namespace corvanta::desktop
