#include "models/any_codable.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QVariant>
#include <array>
#include <charconv>

#include "models/json_fields.hpp"

namespace corvanta::desktop {
namespace {

QJsonValue normalised(const QJsonValue& v) {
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
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    QString out = QString::fromLatin1(buf.data(), ec == std::errc{} ? end - buf.data() : 0);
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
                return QStringLiteral("[:]");
            }
            QStringList parts;
            for (auto it = o.begin(); it != o.end(); ++it) {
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
