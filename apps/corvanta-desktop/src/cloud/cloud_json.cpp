/*
 * Converts between the cloud's JSON and typed values, and produces the text of request bodies. The
 * readers check the JSON type first, then the content, and return either the value or a
 * `JsonError` with a fixed reason. Body text is put together from single serialized values, which
 * lets the caller decide the order of members.
 */
#include "cloud/cloud_json.hpp"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>
#include <cmath>

#include "models/strict_base64.hpp"

namespace corvanta::desktop::cloud {

JsonResult<Instant> readCloudDate(const QJsonValue& v) {
    if (!v.isString()) {
        return std::unexpected(JsonError{QStringLiteral("expected a date string")});
    }
    if (auto t = parseCloudDate(v.toString())) {
        return *t;
    }
    return std::unexpected(JsonError{QStringLiteral("cannot decode date string")});
}

QString writeCloudDate(Instant t) {
    return formatCloudDate(t);
}

JsonResult<QByteArray> readBase64Bytes(const QJsonValue& v) {
    if (!v.isString()) {
        return std::unexpected(JsonError{QStringLiteral("expected a string")});
    }
    auto bytes = decodeStrictBase64(v.toString());
    if (!bytes) {
        return std::unexpected(JsonError{QStringLiteral("not valid base64")});
    }
    return *bytes;
}

JsonResult<ErrorResponse> readErrorResponse(const QJsonValue& v) {
    auto r = JsonReader::open(v, JsonCoder{});
    if (!r) {
        return std::unexpected(r.error());
    }
    ErrorResponse e;
    // The fields are read without a check after each one; `finish` decides at the end whether the
    // value or an error goes out.
    e.message = r->text(QStringLiteral("message"));
    e.code = r->optText(QStringLiteral("code"));
    return r->finish(std::move(e));
}

QJsonValue writeErrorResponse(const ErrorResponse& e) {
    JsonWriter w(JsonCoder{});
    w.put(QStringLiteral("message"), e.message);
    w.put(QStringLiteral("code"), e.code);
    return w.take();
}

namespace {

// One value's JSON text, scalars included.
QByteArray jsonValueText(const QJsonValue& value) {
    // A Qt JSON document holds an array or an object at its top, so the value is wrapped in an
    // array and the brackets are cut off again. The value 7 becomes "[7]", three bytes, and mid(1,
    // 1) leaves "7". The compact form matters, since indented output would leave line breaks
    // around the value.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

JsonBody orderedJsonObject(const QList<QPair<QString, QJsonValue>>& members) {
    // Written by hand because QJsonObject sorts its keys. An empty list gives "{}", and a name
    // listed twice is written twice.
    QByteArray text = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        // The name goes through the serializer too, which adds the quotes and escapes special
        // characters.
        text += jsonValueText(QJsonValue(members.at(i).first));
        text += ':';
        text += jsonValueText(members.at(i).second);
    }
    text += '}';
    return JsonBody{text};
}

JsonBody jsonBody(const QJsonValue& value) {
    return JsonBody{jsonValueText(value)};
}

JsonResult<QJsonValue> parseJsonBody(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::unexpected(JsonError{QStringLiteral("not valid JSON (%1 at offset %2)")
                                             .arg(error.errorString())
                                             .arg(error.offset)});
    }
    if (document.isArray()) {
        return QJsonValue(document.array());
    }
    return QJsonValue(document.object());
}

}  // namespace corvanta::desktop::cloud
