#pragma once

// The sync and transform sections of a capability's configuration document. The application
// carries, compares and writes them back; their meaning (strategy types, triggers, step actions,
// extractor and transform names) belongs to the core's provider sync, so nothing here is
// validated beyond its JSON kind.
//
// Reading is strict: a required key missing or null, or a value of the wrong kind anywhere,
// fails the whole record; an optional key that is missing or null leaves its field absent;
// unknown keys are ignored (and not written back). Record keys are matched as the coder says
// (exactly, or also in snake_case); keys of maps are taken as written.

#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

#include "models/any_codable.hpp"
#include "models/config_text.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

using ConfigTextMap = QMap<QString, ConfigText>;

struct SyncCursorConfig {
    ConfigText position;
    ConfigText source;
    ConfigText aggregate;

    friend bool operator==(const SyncCursorConfig&, const SyncCursorConfig&) = default;
};

struct SequenceStepConfig {
    ConfigText action;
    std::optional<ConfigText> endpoint;
    std::optional<ConfigText> transformation;
    std::optional<ConfigText> source;
    std::optional<ConfigText> transform;
    std::optional<QList<ConfigText>> input;
    std::optional<QList<ConfigText>> output;
    std::optional<bool> iterate;
    std::optional<bool> flatten;
    std::optional<ConfigTextMap> params;

    friend bool operator==(const SequenceStepConfig&, const SequenceStepConfig&) = default;
};

struct SyncStrategyConfig {
    ConfigText name;
    ConfigText type;
    std::optional<ConfigText> description;
    std::optional<qint64> priority;
    QList<ConfigText> triggers;
    std::optional<QList<ConfigText>> requires_;  // JSON key "requires"
    std::optional<qint64> backoff;
    std::optional<ConfigText> sequence;
    std::optional<AnyMap> config;
    std::optional<QList<ConfigText>> environments;

    friend bool operator==(const SyncStrategyConfig&, const SyncStrategyConfig&) = default;
};

struct SyncStrategiesConfiguration {
    std::optional<SyncCursorConfig> cursor;
    std::optional<QMap<QString, QList<SequenceStepConfig>>> sequences;
    // A missing or null "strategies" reads as the empty list; always written.
    QList<SyncStrategyConfig> strategies;

    friend bool operator==(const SyncStrategiesConfiguration&,
                           const SyncStrategiesConfiguration&) = default;
};

// One transform of a field mapping: a bare name in JSON, or {"name", "args"}.
struct TransformSpec {
    ConfigText name;
    std::optional<QList<AnyCodable>> args;

    friend bool operator==(const TransformSpec&, const TransformSpec&) = default;
};

struct FieldMapping {
    ConfigText target;
    std::optional<ConfigText> source;
    std::optional<AnyCodable> value;
    std::optional<ConfigText> extractor;
    std::optional<AnyMap> extractorArgs;
    // Read leniently: entries that are neither a text nor an object with a text "name" are
    // dropped.
    std::optional<QList<TransformSpec>> transforms;
    // Nested mappings of the same kind (a vector: the element type is incomplete here).
    std::optional<std::vector<FieldMapping>> mappings;

    friend bool operator==(const FieldMapping&, const FieldMapping&) = default;
};

struct TransformConfiguration {
    ConfigText entityType;
    ConfigText keyField;
    QList<FieldMapping> mappings;

    friend bool operator==(const TransformConfiguration&, const TransformConfiguration&) = default;
};

struct TransformationConfig {
    std::optional<ConfigText> description;
    std::optional<ConfigText> source;
    std::optional<ConfigText> entityType;
    std::optional<ConfigText> keyField;
    std::optional<QList<FieldMapping>> mappings;

    friend bool operator==(const TransformationConfig&, const TransformationConfig&) = default;
};

JsonResult<SyncCursorConfig> readSyncCursorConfig(const QJsonValue& v, const JsonCoder& coder);
JsonResult<SequenceStepConfig> readSequenceStepConfig(const QJsonValue& v, const JsonCoder& coder);
JsonResult<SyncStrategyConfig> readSyncStrategyConfig(const QJsonValue& v, const JsonCoder& coder);
JsonResult<SyncStrategiesConfiguration> readSyncStrategiesConfiguration(const QJsonValue& v,
                                                                        const JsonCoder& coder);
JsonResult<FieldMapping> readFieldMapping(const QJsonValue& v, const JsonCoder& coder);
JsonResult<TransformConfiguration> readTransformConfiguration(const QJsonValue& v,
                                                              const JsonCoder& coder);
JsonResult<TransformationConfig> readTransformationConfig(const QJsonValue& v,
                                                          const JsonCoder& coder);

QJsonObject writeSyncCursorConfig(const SyncCursorConfig& c);
QJsonObject writeSequenceStepConfig(const SequenceStepConfig& c);
QJsonObject writeSyncStrategyConfig(const SyncStrategyConfig& c);
QJsonObject writeSyncStrategiesConfiguration(const SyncStrategiesConfiguration& c);
QJsonObject writeTransformSpec(const TransformSpec& c);
QJsonObject writeFieldMapping(const FieldMapping& c);
QJsonObject writeTransformConfiguration(const TransformConfiguration& c);
QJsonObject writeTransformationConfig(const TransformationConfig& c);

// Shared by the configuration records' coders.
namespace config {

JsonResult<ConfigText> readConfigText(const QJsonValue& v);
JsonResult<QList<ConfigText>> readConfigTextList(const QJsonValue& v);
JsonResult<ConfigTextMap> readConfigTextMap(const QJsonValue& v);
// Any JSON value (a null inside a map or list is the null value).
JsonResult<AnyCodable> readAny(const QJsonValue& v);
JsonResult<AnyMap> readAnyValues(const QJsonValue& v);

// A JSON object whose every member reads with `readOne`; keys as written.
template <class T, class Fn>
JsonResult<QMap<QString, T>> readMap(const QJsonValue& v, Fn&& readOne) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("expected an object")});
    }
    QMap<QString, T> out;
    const QJsonObject object = v.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        auto one = readOne(it.value());
        if (!one) {
            return std::unexpected(
                JsonError{QStringLiteral("\"%1\": %2").arg(it.key(), one.error().message)});
        }
        out.insert(it.key(), std::move(*one));
    }
    return out;
}

QJsonArray writeTextList(const QList<ConfigText>& list);
QJsonObject writeTextMap(const ConfigTextMap& map);
QJsonObject writeAnyValues(const AnyMap& map);

// Members of a record being written; an absent optional writes no key.
void put(QJsonObject& out, const char* key, const ConfigText& text);
void put(QJsonObject& out, const char* key, const std::optional<ConfigText>& text);
void put(QJsonObject& out, const char* key, const std::optional<QList<ConfigText>>& list);
void put(QJsonObject& out, const char* key, const std::optional<qint64>& n);
void put(QJsonObject& out, const char* key, const std::optional<bool>& b);
void put(QJsonObject& out, const char* key, const std::optional<AnyMap>& map);
void put(QJsonObject& out, const char* key, const std::optional<ConfigTextMap>& map);
void put(QJsonObject& out, const char* key, const std::optional<AnyCodable>& value);

QString field(const char* name);

// A record reader bound to a coder, for JsonReader::optional, readArray and readMap.
template <class T, class Fn>
auto readerOf(const JsonCoder& coder, Fn fn) {
    return [&coder, fn](const QJsonValue& v) -> JsonResult<T> { return fn(v, coder); };
}

template <class T, class Fn>
QJsonObject writeMap(const QMap<QString, T>& map, Fn&& writeOne) {
    QJsonObject out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        out.insert(it.key(), writeOne(it.value()));
    }
    return out;
}

}  // namespace config

}  // namespace corvanta::desktop
