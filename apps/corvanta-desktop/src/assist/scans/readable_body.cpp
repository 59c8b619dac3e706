/*
 * Chooses a message's readable text by trying the e-mail's stored body fields in turn and falling
 * back to the preview.
 */
#include "assist/scans/readable_body.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "corvanta/html_text.hpp"

namespace corvanta::desktop {

QString readableEmailBody(const Message& message) {
    if (message.type != Message::MessageType::email || !message.data) {
        return message.preview;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(message.data->toUtf8());
    if (!doc.isObject()) {
        return message.preview;
    }
    const QJsonObject o = doc.object();
    // toString gives an empty string for a missing or non-string value, so
    // {"text":5,"html":"<p>Hi</p>"} goes on to the HTML body.
    const QString text = o.value(QStringLiteral("text")).toString();
    if (!text.isEmpty()) {
        return text;
    }
    const QString html = o.value(QStringLiteral("html")).toString();
    if (!html.isEmpty()) {
        return QString::fromStdString(corvanta_core::html_to_plain_text(html.toStdString()));
    }
    return message.preview;
}

}  // namespace corvanta::desktop
