/*
 * Turns single JSON values into typed results and finds a record's members by key. The read
 * functions report a failure without its key; JsonReader adds the key when it keeps the error. The
 * coder decides how lookup matches keys and which form dates take, so readInstant and writeInstant
 * need the same date form for a value to survive a round trip.
 */
#include "models/json_fields.hpp"

#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <cmath>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

JsonError wrongKind(const char* expected) {
    return JsonError{QStringLiteral("expected %1").arg(QLatin1String(expected))};
}

}  // namespace

QString snakeCaseToCamel(const QString& key) {
    qsizetype first = 0;
    while (first < key.size() && key[first] == u'_') {
        ++first;
    }
    // This also covers the empty key, for which last would start at -1.
    if (first == key.size()) {
        return key;
    }
    qsizetype last = key.size() - 1;
    while (last > first && key[last] == u'_') {
        --last;
    }
    // Skipping empty parts gives each word a first character for word[0] below: "a__b" becomes
    // "aB".
    const QStringList words = key.mid(first, last - first + 1).split(u'_', Qt::SkipEmptyParts);
    // A single word keeps its capitals, so "baseUrl" is not lower-cased.
    if (words.size() == 1) {
        return key;
    }
    QString joined = words.front().toLower();
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString word = words[i].toLower();
        word[0] = word[0].toUpper();
        joined += word;
    }
    return key.left(first) + joined + key.mid(last + 1);
}

QJsonValue JsonReader::lookup(const QString& key) {
    if (coder_.keys == KeyForm::exact) {
        return object_.value(key);
    }
    QJsonValue found(QJsonValue::Undefined);
    int spellings = 0;
    for (auto it = object_.constBegin(); it != object_.constEnd(); ++it) {
        // The direct comparison also finds a declared key that has an inner underscore, which the
        // conversion would change.
        if (it.key() == key || snakeCaseToCamel(it.key()) == key) {
            found = it.value();
            ++spellings;
        }
    }
    // Without this, the object's order would decide which value wins. The callers test error_
    // right after lookup, so this message is not replaced by the one for a missing key.
    if (spellings > 1) {
        fail(key, QStringLiteral("given in more than one spelling"));
        return QJsonValue(QJsonValue::Undefined);
    }
    return found;
}

JsonResult<QString> readText(const QJsonValue& v) {
    if (!v.isString()) {
        return std::unexpected(wrongKind("a string"));
    }
    return v.toString();
}

JsonResult<bool> readBool(const QJsonValue& v) {
    if (!v.isBool()) {
        return std::unexpected(wrongKind("a boolean"));
    }
    return v.toBool();
}

JsonResult<qint64> readInteger(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::unexpected(wrongKind("an integer"));
    }
    const QVariant held = v.toVariant();
    // A number held as a 64-bit integer is returned directly, because a double would round it
    // above 2^53: 9007199254740993 would become 9007199254740992.
    if (held.typeId() == QMetaType::LongLong) {
        return held.toLongLong();
    }
    const double d = v.toDouble();
    // 2^63 is the first double past the range; every double below it and at or above -2^63
    // converts exactly when it is whole.
    constexpr double kLimit = 9223372036854775808.0;
    // This must come before the cast, which is undefined for values outside the range.
    if (!std::isfinite(d) || d != std::trunc(d) || d >= kLimit || d < -kLimit) {
        return std::unexpected(wrongKind("an integer"));
    }
    return static_cast<qint64>(d);
}

JsonResult<double> readDouble(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::unexpected(wrongKind("a number"));
    }
    return v.toDouble();
}

JsonResult<QUuid> readUuid(const QJsonValue& v) {
    if (!v.isString()) {
        return std::unexpected(wrongKind("a UUID string"));
    }
    auto id = parseUuid(v.toString());
    if (!id) {
        return std::unexpected(wrongKind("a UUID string"));
    }
    return *id;
}

JsonResult<Instant> readInstant(const QJsonValue& v, const JsonCoder& coder) {
    if (coder.dates == DateForm::cloudText) {
        if (!v.isString()) {
            return std::unexpected(wrongKind("a date string"));
        }
        if (auto t = parseCloudDate(v.toString())) {
            return *t;
        }
        // Never the text itself.
        return std::unexpected(JsonError{QStringLiteral("cannot decode date string")});
    }
    auto seconds = readDouble(v);
    if (!seconds) {
        return std::unexpected(wrongKind("a date in seconds"));
    }
    switch (coder.dates) {
        case DateForm::secondsSince2001:
            return Instant::fromSecondsSince2001(*seconds);
        case DateForm::secondsSince1970:
        // Cloud text has already returned above; it is listed so that the switch names each form.
        case DateForm::cloudText:
            break;
    }
    return Instant{*seconds};
}

QJsonValue writeInstant(Instant t, const JsonCoder& coder) {
    switch (coder.dates) {
        case DateForm::secondsSince2001:
            // For example, 1700000000 is written as 721692800.
            return t.secondsSince2001();
        case DateForm::cloudText:
            return formatCloudDate(t);
        case DateForm::secondsSince1970:
            break;
    }
    return t.secondsSince1970;
}

QJsonValue writeUuid(const QUuid& id) {
    return uuidUpper(id);
}

JsonResult<JsonReader> JsonReader::open(const QJsonValue& v, const JsonCoder& coder) {
    // toObject gives an empty object for other kinds, so without this test a record with only
    // optional keys would read successfully from a number.
    if (!v.isObject()) {
        return std::unexpected(wrongKind("an object"));
    }
    return JsonReader(v.toObject(), coder);
}

}  // namespace corvanta::desktop
