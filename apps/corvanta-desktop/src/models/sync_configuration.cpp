/*
 * Turns the sync and transform records into JSON objects and back. A read function runs inside
 * readRecord, where a JsonReader fetches each field with a small reader from the config namespace;
 * the field lambdas return nothing, so a failed field is reported through that JsonReader. The
 * write functions build plain objects, mostly through the put overloads, which skip absent
 * optionals. Field mappings recurse on both sides. The writers take no coder and use fixed key
 * names, so a record read from snake_case keys is written back with the names given here.
 */
#include "models/sync_configuration.hpp"

#include <QJsonArray>
#include <QJsonObject>

#include "models/raw_values.hpp"

namespace corvanta::desktop {

namespace config {

// Wraps what readText accepts and passes its error on unchanged, so which values count as text is
// decided there alone.
JsonResult<ConfigText> readConfigText(const QJsonValue& v) {
    auto text = readText(v);
    if (!text) {
        return std::unexpected(text.error());
    }
    return ConfigText(std::move(*text));
}

JsonResult<QList<ConfigText>> readConfigTextList(const QJsonValue& v) {
    return readArray<ConfigText>(v, readConfigText);
}

JsonResult<ConfigTextMap> readConfigTextMap(const QJsonValue& v) {
    return readMap<ConfigText>(v, readConfigText);
}

// Has no error path, so a map read through it fails only by its own kind: readAnyValues accepts
// {"a": 1, "b": null} but not [1].
JsonResult<AnyCodable> readAny(const QJsonValue& v) {
    return AnyCodable(v);
}

JsonResult<AnyMap> readAnyValues(const QJsonValue& v) {
    return readMap<AnyCodable>(v, readAny);
}

QJsonArray writeTextList(const QList<ConfigText>& list) {
    QJsonArray out;
    for (const ConfigText& text : list) {
        out.append(text.text());
    }
    return out;
}

QJsonObject writeTextMap(const ConfigTextMap& map) {
    return writeMap(map, [](const ConfigText& text) { return QJsonValue(text.text()); });
}

QJsonObject writeAnyValues(const AnyMap& map) {
    return writeMap(map, [](const AnyCodable& value) { return value.toJson(); });
}

// A plain text has no absent state, so its key is written even when the text is empty.
void put(QJsonObject& out, const char* key, const ConfigText& text) {
    out.insert(QLatin1String(key), text.text());
}
void put(QJsonObject& out, const char* key, const std::optional<ConfigText>& text) {
    if (text) {
        put(out, key, *text);
    }
}
void put(QJsonObject& out, const char* key, const std::optional<QList<ConfigText>>& list) {
    // An empty list is still present and is written as []; only an absent list leaves the key out.
    if (list) {
        out.insert(QLatin1String(key), config::writeTextList(*list));
    }
}
void put(QJsonObject& out, const char* key, const std::optional<qint64>& n) {
    // Tests presence, not the number, so a stored 0 is written as 0.
    if (n) {
        out.insert(QLatin1String(key), *n);
    }
}
void put(QJsonObject& out, const char* key, const std::optional<bool>& b) {
    // Presence again: a stored false is written as false and stays distinct from a missing key.
    if (b) {
        out.insert(QLatin1String(key), *b);
    }
}
void put(QJsonObject& out, const char* key, const std::optional<AnyMap>& map) {
    if (map) {
        out.insert(QLatin1String(key), writeAnyValues(*map));
    }
}

void put(QJsonObject& out, const char* key, const std::optional<ConfigTextMap>& map) {
    if (map) {
        out.insert(QLatin1String(key), writeTextMap(*map));
    }
}
void put(QJsonObject& out, const char* key, const std::optional<AnyCodable>& value) {
    if (value) {
        out.insert(QLatin1String(key), value->toJson());
    }
}

// Names passed here must be Latin-1, as must the keys given to put, or the read and written keys
// would not match.
QString field(const char* name) {
    return QString::fromLatin1(name);
}

}  // namespace config

namespace {

using namespace config;

// One entry of a mapping's transforms list: a bare name, or an object with a text "name" and
// perhaps a list "args"; anything else is no spec.
std::optional<TransformSpec> lenientSpec(const QJsonValue& entry) {
    // The bare form becomes a spec without args, the state that writeFieldMapping turns back into
    // a bare name.
    if (entry.isString()) {
        return TransformSpec{entry.toString(), std::nullopt};
    }
    if (!entry.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = entry.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!name.isString()) {
        return std::nullopt;
    }
    TransformSpec spec{name.toString(), std::nullopt};
    // Args of another kind are passed over and the spec is kept: {"name": "trim", "args": 3} reads
    // like "trim", while "args": [] gives a present, empty list.
    const QJsonValue args = object.value(QStringLiteral("args"));
    if (args.isArray()) {
        QList<AnyCodable> list;
        for (const QJsonValue& arg : args.toArray()) {
            list.push_back(AnyCodable(arg));
        }
        spec.args = std::move(list);
    }
    return spec;
}

// Only the outer kind can fail here. Entries that give no spec drop out and the rest keep their
// order, so ["trim", 5, {"name": "lower"}] gives two specs.
JsonResult<QList<TransformSpec>> readTransforms(const QJsonValue& v) {
    if (!v.isArray()) {
        return std::unexpected(JsonError{QStringLiteral("expected an array")});
    }
    QList<TransformSpec> specs;
    for (const QJsonValue& entry : v.toArray()) {
        if (auto spec = lenientSpec(entry)) {
            specs.push_back(std::move(*spec));
        }
    }
    return specs;
}

QJsonArray writeArgs(const QList<AnyCodable>& args) {
    QJsonArray out;
    for (const AnyCodable& arg : args) {
        out.append(arg.toJson());
    }
    return out;
}

}  // namespace

// All three keys are required, so a partly filled cursor fails; the owning configuration may still
// leave out the cursor as a whole.
JsonResult<SyncCursorConfig> readSyncCursorConfig(const QJsonValue& v, const JsonCoder& coder) {
    return readRecord<SyncCursorConfig>(v, coder, [&](JsonReader& r, SyncCursorConfig& c) {
        c.position = r.required(field("position"), readConfigText);
        c.source = r.required(field("source"), readConfigText);
        c.aggregate = r.required(field("aggregate"), readConfigText);
    });
}

// Only the action is required. The other fields stay absent rather than turning into empty texts,
// empty lists or false, which lets the writer leave out the keys that were missing or null.
JsonResult<SequenceStepConfig> readSequenceStepConfig(const QJsonValue& v, const JsonCoder& coder) {
    return readRecord<SequenceStepConfig>(v, coder, [&](JsonReader& r, SequenceStepConfig& c) {
        c.action = r.required(field("action"), readConfigText);
        c.endpoint = r.optional(field("endpoint"), readConfigText);
        c.transformation = r.optional(field("transformation"), readConfigText);
        c.source = r.optional(field("source"), readConfigText);
        c.transform = r.optional(field("transform"), readConfigText);
        c.input = r.optional(field("input"), readConfigTextList);
        c.output = r.optional(field("output"), readConfigTextList);
        c.iterate = r.optBool(field("iterate"));
        c.flatten = r.optBool(field("flatten"));
        c.params = r.optional(field("params"), readConfigTextMap);
    });
}

JsonResult<SyncStrategyConfig> readSyncStrategyConfig(const QJsonValue& v, const JsonCoder& coder) {
    return readRecord<SyncStrategyConfig>(v, coder, [&](JsonReader& r, SyncStrategyConfig& c) {
        c.name = r.required(field("name"), readConfigText);
        c.type = r.required(field("type"), readConfigText);
        c.description = r.optional(field("description"), readConfigText);
        c.priority = r.optInteger(field("priority"));
        c.triggers = r.required(field("triggers"), readConfigTextList);
        // The member has a trailing underscore because requires is a C++20 keyword; the JSON key
        // has none.
        c.requires_ = r.optional(field("requires"), readConfigTextList);
        c.backoff = r.optInteger(field("backoff"));
        c.sequence = r.optional(field("sequence"), readConfigText);
        // The values inside are taken as any JSON; only the outer object is checked.
        c.config = r.optional(field("config"), readAnyValues);
        c.environments = r.optional(field("environments"), readConfigTextList);
    });
}

JsonResult<SyncStrategiesConfiguration> readSyncStrategiesConfiguration(const QJsonValue& v,
                                                                        const JsonCoder& coder) {
    return readRecord<SyncStrategiesConfiguration>(
        v, coder, [&](JsonReader& r, SyncStrategiesConfiguration& c) {
            // readerOf keeps the coder by reference, so the bound reader must not outlive the
            // coder passed to this call.
            c.cursor = r.optional(field("cursor"),
                                  readerOf<SyncCursorConfig>(coder, readSyncCursorConfig));
            // Three layers are read here: a map by sequence key, a list of steps under each key,
            // and a record for each step. readMap puts the key before an inner error, so a message
            // m under the key full becomes "full": m.
            c.sequences = r.optional(field("sequences"), [&coder](const QJsonValue& m) {
                return readMap<QList<SequenceStepConfig>>(m, [&coder](const QJsonValue& steps) {
                    return readArray<SequenceStepConfig>(
                        steps, readerOf<SequenceStepConfig>(coder, readSequenceStepConfig));
                });
            });
            // The field is a plain list, so the absent case is folded into the empty one; {} and
            // {"strategies": []} read as equal configurations.
            c.strategies =
                r.optional(field("strategies"), [&coder](const QJsonValue& list) {
                     return readArray<SyncStrategyConfig>(
                         list, readerOf<SyncStrategyConfig>(coder, readSyncStrategyConfig));
                 }).value_or(QList<SyncStrategyConfig>{});
        });
}

// Calls itself for nested mappings, so inner levels follow the same rules as the outer one, the
// required target included.
JsonResult<FieldMapping> readFieldMapping(const QJsonValue& v, const JsonCoder& coder) {
    return readRecord<FieldMapping>(v, coder, [&](JsonReader& r, FieldMapping& c) {
        c.target = r.required(field("target"), readConfigText);
        c.source = r.optional(field("source"), readConfigText);
        // A number, a false or an object all give a value here, but a null under this key counts
        // as absent.
        c.value = r.optional(field("value"), readAny);
        c.extractor = r.optional(field("extractor"), readConfigText);
        c.extractorArgs = r.optional(field("extractorArgs"), readAnyValues);
        c.transforms = r.optional(field("transforms"), readTransforms);
        // readArray yields a QList while the field is a vector, so the elements are copied across.
        // The copy is made only when a list was read, which keeps an empty list apart from an
        // absent one.
        auto nested = r.optional(field("mappings"), [&coder](const QJsonValue& list) {
            return readArray<FieldMapping>(list, readerOf<FieldMapping>(coder, readFieldMapping));
        });
        if (nested) {
            c.mappings = std::vector<FieldMapping>(nested->begin(), nested->end());
        }
    });
}

// The entity type, key field and mappings are required here, whereas readTransformationConfig
// reads the same three keys as optional.
JsonResult<TransformConfiguration> readTransformConfiguration(const QJsonValue& v,
                                                              const JsonCoder& coder) {
    return readRecord<TransformConfiguration>(
        v, coder, [&](JsonReader& r, TransformConfiguration& c) {
            c.entityType = r.required(field("entityType"), readConfigText);
            c.keyField = r.required(field("keyField"), readConfigText);
            c.mappings = r.required(field("mappings"), [&coder](const QJsonValue& list) {
                return readArray<FieldMapping>(list,
                                               readerOf<FieldMapping>(coder, readFieldMapping));
            });
        });
}

JsonResult<TransformationConfig> readTransformationConfig(const QJsonValue& v,
                                                          const JsonCoder& coder) {
    return readRecord<TransformationConfig>(v, coder, [&](JsonReader& r, TransformationConfig& c) {
        c.description = r.optional(field("description"), readConfigText);
        c.source = r.optional(field("source"), readConfigText);
        c.entityType = r.optional(field("entityType"), readConfigText);
        c.keyField = r.optional(field("keyField"), readConfigText);
        // An absent list stays absent, unlike the strategies above, so the writer can leave the
        // key out again.
        c.mappings = r.optional(field("mappings"), [&coder](const QJsonValue& list) {
            return readArray<FieldMapping>(list, readerOf<FieldMapping>(coder, readFieldMapping));
        });
    });
}

// The fields are plain texts, so all three keys are written, as the reader requires.
QJsonObject writeSyncCursorConfig(const SyncCursorConfig& c) {
    QJsonObject out;
    put(out, "position", c.position);
    put(out, "source", c.source);
    put(out, "aggregate", c.aggregate);
    return out;
}

// The put overload follows from each field's type, so changing a field between optional and plain
// also changes when its key is written.
QJsonObject writeSequenceStepConfig(const SequenceStepConfig& c) {
    QJsonObject out;
    put(out, "action", c.action);
    put(out, "endpoint", c.endpoint);
    put(out, "transformation", c.transformation);
    put(out, "source", c.source);
    put(out, "transform", c.transform);
    put(out, "input", c.input);
    put(out, "output", c.output);
    put(out, "iterate", c.iterate);
    put(out, "flatten", c.flatten);
    put(out, "params", c.params);
    return out;
}

QJsonObject writeSyncStrategyConfig(const SyncStrategyConfig& c) {
    QJsonObject out;
    put(out, "name", c.name);
    put(out, "type", c.type);
    put(out, "description", c.description);
    put(out, "priority", c.priority);
    // Inserted without a presence test, since the reader requires this key: an empty list must
    // still appear as [].
    out.insert(QStringLiteral("triggers"), config::writeTextList(c.triggers));
    put(out, "requires", c.requires_);
    put(out, "backoff", c.backoff);
    put(out, "sequence", c.sequence);
    put(out, "config", c.config);
    put(out, "environments", c.environments);
    return out;
}

QJsonObject writeSyncStrategiesConfiguration(const SyncStrategiesConfiguration& c) {
    QJsonObject out;
    if (c.cursor) {
        out.insert(QStringLiteral("cursor"), writeSyncCursorConfig(*c.cursor));
    }
    if (c.sequences) {
        out.insert(QStringLiteral("sequences"),
                   writeMap(*c.sequences, [](const QList<SequenceStepConfig>& steps) {
                       // writeList hands its callback a coder, which the step writer has no use
                       // for, so a default one fills the parameter and the lambda ignores it.
                       return QJsonValue(raw::writeList(
                           steps, JsonCoder{}, [](const SequenceStepConfig& s, const JsonCoder&) {
                               return writeSequenceStepConfig(s);
                           }));
                   }));
    }
    // A configuration read from {} is therefore written as {"strategies": []}.
    out.insert(QStringLiteral("strategies"),
               raw::writeList(c.strategies, JsonCoder{},
                              [](const SyncStrategyConfig& s, const JsonCoder&) {
                                  return writeSyncStrategyConfig(s);
                              }));
    return out;
}

// Gives the object form even without args; choosing the bare form is left to writeFieldMapping.
QJsonObject writeTransformSpec(const TransformSpec& c) {
    QJsonObject out;
    put(out, "name", c.name);
    if (c.args) {
        out.insert(QStringLiteral("args"), writeArgs(*c.args));
    }
    return out;
}

namespace {

// The parameter is auto because mappings come in a QList from the top-level records and in a
// vector when nested. This function and writeFieldMapping call each other until a mapping has no
// nested entries.
QJsonArray writeMappings(const auto& mappings) {
    QJsonArray out;
    for (const FieldMapping& m : mappings) {
        out.append(writeFieldMapping(m));
    }
    return out;
}

}  // namespace

QJsonObject writeFieldMapping(const FieldMapping& c) {
    QJsonObject out;
    put(out, "target", c.target);
    put(out, "source", c.source);
    put(out, "value", c.value);
    put(out, "extractor", c.extractor);
    put(out, "extractorArgs", c.extractorArgs);
    if (c.transforms) {
        QJsonArray specs;
        for (const TransformSpec& spec : *c.transforms) {
            // The args decide the form: absent ones give "trim", while a present empty list gives
            // {"name": "trim", "args": []}, so either form reads back as the same spec. A spec
            // read from {"name": "trim"} comes out as the bare "trim".
            if (spec.args) {
                specs.append(writeTransformSpec(spec));
            } else {
                specs.append(spec.name.text());
            }
        }
        out.insert(QStringLiteral("transforms"), specs);
    }
    if (c.mappings) {
        out.insert(QStringLiteral("mappings"), writeMappings(*c.mappings));
    }
    return out;
}

QJsonObject writeTransformConfiguration(const TransformConfiguration& c) {
    QJsonObject out;
    put(out, "entityType", c.entityType);
    put(out, "keyField", c.keyField);
    // Written even when empty, because readTransformConfiguration fails without this key.
    out.insert(QStringLiteral("mappings"), writeMappings(c.mappings));
    return out;
}

QJsonObject writeTransformationConfig(const TransformationConfig& c) {
    QJsonObject out;
    put(out, "description", c.description);
    put(out, "source", c.source);
    put(out, "entityType", c.entityType);
    put(out, "keyField", c.keyField);
    // No list writes no key and an empty list writes [], the two states that
    // readTransformationConfig tells apart.
    if (c.mappings) {
        out.insert(QStringLiteral("mappings"), writeMappings(*c.mappings));
    }
    return out;
}

}  // namespace corvanta::desktop
