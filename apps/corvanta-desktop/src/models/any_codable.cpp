/*
 * Brings a JSON value into one normal form when it is wrapped, and renders it as the text that
 * equality compares. The constructor sends the value through normalised(), which asks isNormal()
 * first and rebuilds what has to change; rendered() later walks the stored result. The order
 * matters: render() picks digits or a fractional form by how a number is stored, so a whole number
 * must already be held as an integer.
 */
#include "models/any_codable.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QVariant>
#include <algorithm>
#include <array>
#include <charconv>

#include "models/json_fields.hpp"

namespace corvanta::desktop {
namespace {

// Whether normalising would give the value back unchanged; such a value is kept as it is
// (shared, not rebuilt member by member).
bool isNormal(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Double:
            // Held as an integer already, or not a whole number.
            return v.toVariant().typeId() == QMetaType::LongLong || !readInteger(v);
        case QJsonValue::Array: {
            const QJsonArray array = v.toArray();
            return std::all_of(array.begin(), array.end(),
                               [](const QJsonValue& member) { return isNormal(member); });
        }
        case QJsonValue::Object: {
            const QJsonObject object = v.toObject();
            return std::all_of(object.begin(), object.end(),
                               [](const QJsonValue& member) { return isNormal(member); });
        }
        // Reported as not normal so that normalised() goes on and turns it into null.
        case QJsonValue::Undefined:
            return false;
        default:
            return true;
    }
}

QJsonValue normalised(const QJsonValue& v) {
    // Asked again at each level of a rebuild, so one 3.0 deep inside rebuilds just the containers
    // around it and its siblings stay shared.
    if (isNormal(v)) {
        return v;
    }
    if (v.isDouble()) {
        if (auto whole = readInteger(v)) {
            return QJsonValue(*whole);
        }
        return v;
    }
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue& member : v.toArray()) {
            out.append(normalised(member));
        }
        return out;
    }
    if (v.isObject()) {
        QJsonObject out;
        const QJsonObject in = v.toObject();
        for (auto it = in.begin(); it != in.end(); ++it) {
            out.insert(it.key(), normalised(it.value()));
        }
        return out;
    }
    if (v.isUndefined()) {
        return QJsonValue(QJsonValue::Null);
    }
    return v;
}

QString renderDouble(double d) {
    // The shortest form of a double needs at most 24 characters, so it fits.
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    QString out = QString::fromLatin1(buf.data(), ec == std::errc{} ? end - buf.data() : 0);
    // Marks a number as floating-point when its digits alone would not: 2^64 comes out as
    // 18446744073709551616 and gets ".0". The letters n and i catch "nan" and "inf".
    if (!out.contains(u'.') && !out.contains(u'e') && !out.contains(u'n') && !out.contains(u'i')) {
        out += QStringLiteral(".0");
    }
    return out;
}

QString render(const QJsonValue& v, bool nested) {
    switch (v.type()) {
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double:
            if (v.toVariant().typeId() == QMetaType::LongLong) {
                // Reads the integer directly, as a double would lose digits above 2^53.
                return QString::number(v.toInteger());
            }
            return renderDouble(v.toDouble());
        case QJsonValue::String:
            return nested ? QStringLiteral("\"%1\"").arg(v.toString()) : v.toString();
        case QJsonValue::Array: {
            QStringList parts;
            for (const QJsonValue& member : v.toArray()) {
                parts << render(member, true);
            }
            return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
        }
        case QJsonValue::Object: {
            const QJsonObject o = v.toObject();
            if (o.isEmpty()) {
                // Differs from an empty array, which renders as "[]".
                return QStringLiteral("[:]");
            }
            QStringList parts;
            // QJsonObject iterates in key order, so the order of insertion does not affect
            // equality.
            for (auto it = o.begin(); it != o.end(); ++it) {
                // Both places are filled in one pass, so a "%2" inside a key stays as it is.
                parts << QStringLiteral("\"%1\": %2").arg(it.key(), render(it.value(), true));
            }
            return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
        }
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("null");
}

}  // namespace

AnyCodable::AnyCodable(const QJsonValue& value) : value_(normalised(value)) {}

QString AnyCodable::rendered() const {
    return render(value_, false);
}

}  // namespace corvanta::desktop
