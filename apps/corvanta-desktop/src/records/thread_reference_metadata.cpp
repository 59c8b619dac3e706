/*
 * Turns a thread reference into a JSON object with one member and reads it back. Both directions
 * use the same key constant, so they cannot drift apart, and the reader gives up with nothing at
 * the first check that fails.
 */
#include "records/thread_reference_metadata.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {
const QString kAnchorKey = QStringLiteral("anchor_message_id");
}  // namespace

QString threadReferenceMetadataText(const ActivityThreadReferenceMetadata& metadata) {
    const QJsonObject object{{kAnchorKey, uuidUpper(metadata.anchorMessageId)}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<ActivityThreadReferenceMetadata> threadReferenceMetadata(
    const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Valid JSON is not enough: an array such as `[]` parses without error and is turned away
    // here.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    // A missing member gives an undefined value, which is not a string either, so the next check
    // covers both cases.
    const QJsonValue anchor = document.object().value(kAnchorKey);
    if (!anchor.isString()) {
        return std::nullopt;
    }
    const auto id = parseUuid(anchor.toString());
    if (!id) {
        return std::nullopt;
    }
    return ActivityThreadReferenceMetadata{*id};
}

}  // namespace corvanta::desktop
