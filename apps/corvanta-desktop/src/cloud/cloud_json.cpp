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
namespace {

bool isCloudDateDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// RFC 3339 with a fraction: the fraction is cut out, the rest read as a whole-second date-time.
std::optional<Instant> parseFractionalRfc3339(const QString& text) {
    // "yyyy-MM-ddTHH:mm:ss" is 19 characters; a fraction starts right after.
    constexpr qsizetype kSecondsEnd = 19;
    if (text.size() <= kSecondsEnd + 1 || text.at(kSecondsEnd) != u'.') {
        return std::nullopt;
    }
    qsizetype end = kSecondsEnd + 1;
    while (end < text.size() && isCloudDateDigit(text.at(end))) {
        ++end;
    }
    if (end == kSecondsEnd + 1) {
        return std::nullopt;
    }
    const QString whole = text.left(kSecondsEnd) + text.mid(end);
    const auto base = parseRfc3339(whole);
    if (!base) {
        return std::nullopt;
    }
    const double fraction =
        QStringView(text).mid(kSecondsEnd, end - kSecondsEnd).toString().toDouble();
    return Instant{base->secondsSince1970 + fraction};
}

std::optional<Instant> parseCalendarDate(const QString& text) {
    if (text.size() != 10) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    const QDateTime midnight = date.startOfDay(QTimeZone::systemTimeZone());
    return Instant{static_cast<double>(midnight.toMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

JsonResult<Instant> readCloudDate(const QJsonValue& v) {
    if (!v.isString()) {
        return std::unexpected(JsonError{QStringLiteral("expected a date string")});
    }
    const QString text = v.toString();
    if (auto t = parseFractionalRfc3339(text)) {
        return *t;
    }
    if (auto t = parseRfc3339(text)) {
        return *t;
    }
    if (auto t = parseCalendarDate(text)) {
        return *t;
    }
    return std::unexpected(JsonError{QStringLiteral("cannot decode date string")});
}

QString writeCloudDate(Instant t) {
    const auto seconds = static_cast<qint64>(std::floor(t.secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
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
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

JsonBody orderedJsonObject(const QList<QPair<QString, QJsonValue>>& members) {
    QByteArray text = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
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
