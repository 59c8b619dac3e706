#pragma once

// Helpers the conversion files share: identifiers, JSON text and the application's models'
// enumeration fallbacks. Internal to the store area.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <string>

#include "models/instant.hpp"
#include "models/json_fields.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop::Conversions::detail {

inline std::string coreId(const QUuid& id) {
    return toCoreText(uuidLower(id));
}

inline std::optional<std::string> coreId(const std::optional<QUuid>& id) {
    if (!id) {
        return std::nullopt;
    }
    return coreId(*id);
}

inline std::optional<QUuid> parseCoreId(const std::string& text) {
    return parseUuid(std::string_view(text));
}

inline std::optional<QUuid> parseCoreId(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return parseCoreId(*text);
}

inline std::optional<Instant> instant(const std::optional<double>& seconds) {
    if (!seconds) {
        return std::nullopt;
    }
    return Instant{*seconds};
}

inline std::optional<double> seconds(const std::optional<Instant>& t) {
    if (!t) {
        return std::nullopt;
    }
    return t->secondsSince1970;
}

inline std::string compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

inline std::string compactJson(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// The parsed document; nothing when the text is absent or not JSON.
inline std::optional<QJsonDocument> parseJson(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    QJsonParseError error{};
    // Read in place: the document keeps nothing of the text.
    QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(text->data(), static_cast<qsizetype>(text->size())), &error);
    if (error.error != QJsonParseError::NoError || doc.isNull()) {
        return std::nullopt;
    }
    return doc;
}

// A JSON array read element by element with `readOne` (QJsonValue -> JsonResult<T>); nothing
// when the text is absent, not an array, or one element does not read.
template <class T, class Fn>
std::optional<QList<T>> decodeArray(const std::optional<std::string>& text, Fn&& readOne) {
    // The stored form of every message without attachments, read without a parser.
    if (text && *text == "[]") {
        return QList<T>{};
    }
    const auto doc = parseJson(text);
    if (!doc || !doc->isArray()) {
        return std::nullopt;
    }
    auto list = readArray<T>(QJsonValue(doc->array()), std::forward<Fn>(readOne));
    if (!list) {
        return std::nullopt;
    }
    return std::move(*list);
}

// A list as a JSON array text; "[]" when the result would not read back as an array.
template <class T, class Fn>
std::string encodeArray(const QList<T>& items, Fn&& writeOne) {
    QJsonArray array;
    for (const T& item : items) {
        array.append(writeOne(item));
    }
    std::string text = compactJson(array);
    const auto back = parseJson(text);
    if (!back || !back->isArray()) {
        return "[]";
    }
    return text;
}

// A text list as a JSON array of texts.
inline std::string encodeStringArray(const QList<QString>& items) {
    return encodeArray(items, [](const QString& s) { return QJsonValue(s); });
}

// An object as JSON text; "{}" when the result would not read back as an object.
inline std::string encodeObject(const QJsonObject& object) {
    std::string text = compactJson(object);
    const auto back = parseJson(text);
    if (!back || !back->isObject()) {
        return "{}";
    }
    return text;
}

}  // namespace corvanta::desktop::Conversions::detail
