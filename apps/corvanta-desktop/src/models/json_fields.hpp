#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <expected>
#include <optional>
#include <utility>

#include "models/instant.hpp"

namespace corvanta::desktop {

// Why a record could not be read: the key path and what was wrong there.
struct JsonError {
    QString message;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

// "token_url" -> "tokenUrl", "ID_TOKEN" -> "idToken": a key with an underscore between two
// other characters is split at its underscores, the first word lower-cased and each later one
// capitalised (lower-case rest); leading and trailing underscores are kept. Any other key comes
// back as it is.
QString snakeCaseToCamel(const QString& key);

// Single values. Each fails on a value of another JSON kind; null is handled by the caller.
JsonResult<QString> readText(const QJsonValue& v);
JsonResult<bool> readBool(const QJsonValue& v);
// A JSON number holding a whole value that fits 64 bits (5 and 5.0 read, 5.5 and 1e30 fail).
JsonResult<qint64> readInteger(const QJsonValue& v);
JsonResult<double> readDouble(const QJsonValue& v);
JsonResult<QUuid> readUuid(const QJsonValue& v);
JsonResult<Instant> readInstant(const QJsonValue& v, const JsonCoder& coder);

QJsonValue writeInstant(Instant t, const JsonCoder& coder);

QJsonValue writeUuid(const QUuid& id);

// Reads a JSON array with a reader of one element; the first element that fails fails all.
template <class T, class Fn>
JsonResult<QList<T>> readArray(const QJsonValue& v, Fn&& readOne) {
    if (!v.isArray()) {
        return std::unexpected(JsonError{QStringLiteral("expected an array")});
    }
    QList<T> out;
    const QJsonArray array = v.toArray();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto one = readOne(array.at(i));
        if (!one) {
            return std::unexpected(
                JsonError{QStringLiteral("[%1]: %2").arg(i).arg(one.error().message)});
        }
        out.push_back(std::move(*one));
    }
    return out;
}

// Reads the members of one JSON object. Required keys must be present and not null; optional
// keys that are missing or null give nothing; unknown keys are ignored. The first failure is
// kept and later reads return empty values, so a record reads all its fields and then asks
// `error()` once.
class JsonReader {
  public:
    JsonReader(const QJsonObject& object, const JsonCoder& coder)
        : object_(object), coder_(coder) {}

    static JsonResult<JsonReader> open(const QJsonValue& v, const JsonCoder& coder);

    [[nodiscard]] const JsonCoder& coder() const { return coder_; }
    [[nodiscard]] const std::optional<JsonError>& error() const { return error_; }

    QString text(const QString& key) { return required(key, readText); }
    bool boolean(const QString& key) { return required(key, readBool); }
    qint64 integer(const QString& key) { return required(key, readInteger); }
    double number(const QString& key) { return required(key, readDouble); }
    QUuid uuid(const QString& key) { return required(key, readUuid); }
    Instant instant(const QString& key) {
        return required(key, [this](const QJsonValue& v) { return readInstant(v, coder_); });
    }

    std::optional<QString> optText(const QString& key) { return optional(key, readText); }
    std::optional<bool> optBool(const QString& key) { return optional(key, readBool); }
    std::optional<qint64> optInteger(const QString& key) { return optional(key, readInteger); }
    std::optional<double> optNumber(const QString& key) { return optional(key, readDouble); }
    std::optional<QUuid> optUuid(const QString& key) { return optional(key, readUuid); }
    std::optional<Instant> optInstant(const QString& key) {
        return optional(key, [this](const QJsonValue& v) { return readInstant(v, coder_); });
    }

    // `fn` reads one value: JsonResult<T> fn(const QJsonValue&).
    template <class Fn>
    auto required(const QString& key, Fn&& fn) -> typename decltype(fn(QJsonValue()))::value_type {
        using T = typename decltype(fn(QJsonValue()))::value_type;
        if (error_) {
            return T{};
        }
        const QJsonValue v = lookup(key);
        if (error_) {
            return T{};
        }
        if (v.isUndefined() || v.isNull()) {
            fail(key, QStringLiteral("required key missing"));
            return T{};
        }
        auto r = fn(v);
        if (!r) {
            fail(key, r.error().message);
            return T{};
        }
        return std::move(*r);
    }

    template <class Fn>
    auto optional(const QString& key, Fn&& fn)
        -> std::optional<typename decltype(fn(QJsonValue()))::value_type> {
        if (error_) {
            return std::nullopt;
        }
        const QJsonValue v = lookup(key);
        if (error_ || v.isUndefined() || v.isNull()) {
            return std::nullopt;
        }
        auto r = fn(v);
        if (!r) {
            fail(key, r.error().message);
            return std::nullopt;
        }
        return std::move(*r);
    }

    // Wraps up a record: the value when every read succeeded, else the first error.
    template <class T>
    JsonResult<T> finish(T&& value) const {
        if (error_) {
            return std::unexpected(*error_);
        }
        return std::forward<T>(value);
    }

  private:
    void fail(const QString& key, const QString& why) {
        error_ = JsonError{QStringLiteral("\"%1\": %2").arg(key, why)};
    }

    // The member for `key` (undefined when missing). With snake_case keys accepted, a key given
    // both as declared and in snake_case (or in two snake_case forms) fails the record.
    QJsonValue lookup(const QString& key);

    QJsonObject object_;
    JsonCoder coder_;
    std::optional<JsonError> error_;
};

// Reads one record of type T from a JSON object: `fill(reader, record)` reads its fields. The
// record when every read succeeded, else the first error.
template <class T, class Fill>
JsonResult<T> readRecord(const QJsonValue& v, const JsonCoder& coder, Fill&& fill) {
    auto reader = JsonReader::open(v, coder);
    if (!reader) {
        return std::unexpected(reader.error());
    }
    T record;
    fill(*reader, record);
    return reader->finish(std::move(record));
}

// Writes the members of one JSON object; an absent optional writes no key (never null).
class JsonWriter {
  public:
    explicit JsonWriter(const JsonCoder& coder) : coder_(coder) {}

    void put(const QString& key, const QJsonValue& v) { object_.insert(key, v); }
    void put(const QString& key, const QString& v) { object_.insert(key, v); }
    void put(const QString& key, bool v) { object_.insert(key, v); }
    void put(const QString& key, qint64 v) { object_.insert(key, v); }
    void put(const QString& key, double v) { object_.insert(key, v); }
    void put(const QString& key, const QUuid& v) { object_.insert(key, writeUuid(v)); }
    void put(const QString& key, Instant v) { object_.insert(key, writeInstant(v, coder_)); }

    template <class T>
    void put(const QString& key, const std::optional<T>& v) {
        if (v) {
            put(key, *v);
        }
    }

    [[nodiscard]] const JsonCoder& coder() const { return coder_; }
    [[nodiscard]] QJsonObject take() { return std::move(object_); }

  private:
    JsonCoder coder_;
    QJsonObject object_;
};

}  // namespace corvanta::desktop
