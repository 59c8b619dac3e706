#pragma once

#include <QJsonArray>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "models/json_fields.hpp"

// Helpers the record coders share: enumerations with exact text raw values, and lists and
// nested records written and read with one coder.
namespace corvanta::desktop::raw {

template <class E, std::size_t N>
using RawTable = std::array<std::pair<E, const char*>, N>;

template <class E, std::size_t N>
QString rawOf(const RawTable<E, N>& table, E value) {
    for (const auto& [e, text] : table) {
        if (e == value) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

// Exact, case-sensitive match; any other text is no value.
template <class E, std::size_t N>
std::optional<E> fromRaw(const RawTable<E, N>& table, const QString& text) {
    for (const auto& [e, raw] : table) {
        if (text == QLatin1String(raw)) {
            return e;
        }
    }
    return std::nullopt;
}

// A reader of one strict enumeration value from a text parser (text -> optional value).
template <class Parse>
auto parsedReader(Parse parse) {
    return [parse](
               const QJsonValue& v) -> JsonResult<typename decltype(parse(QString()))::value_type> {
        auto text = readText(v);
        if (!text) {
            return std::unexpected(text.error());
        }
        if (auto e = parse(*text)) {
            return *e;
        }
        return std::unexpected(JsonError{QStringLiteral("unknown value \"%1\"").arg(*text)});
    };
}

// A reader of one strict enumeration value for JsonReader::required and ::optional.
template <class E, std::size_t N>
auto enumReader(const RawTable<E, N>& table) {
    return parsedReader([&table](const QString& text) { return fromRaw(table, text); });
}

// Binds a record reader to a coder, for readArray and JsonReader::optional.
template <class Fn>
auto with(const JsonCoder& coder, Fn fn) {
    return [&coder, fn](const QJsonValue& v) { return fn(v, coder); };
}

template <class T, class Fn>
QJsonArray writeList(const QList<T>& items, const JsonCoder& coder, Fn fn) {
    QJsonArray out;
    for (const T& item : items) {
        out.append(fn(item, coder));
    }
    return out;
}

// A JSON array of strings; any other element fails the list.
inline JsonResult<QList<QString>> readTextList(const QJsonValue& v) {
    return readArray<QString>(v, readText);
}

inline QJsonArray writeTextList(const QList<QString>& items) {
    return QJsonArray::fromStringList(items);
}

}  // namespace corvanta::desktop::raw
