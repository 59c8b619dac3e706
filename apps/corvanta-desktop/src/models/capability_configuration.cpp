/*
 * Converts a source's capability configuration between JSON and typed records. Reading starts with
 * a depth check on the whole document, then descends through one reader per record type, passing
 * the same coder down; writing mirrors that structure with plain functions that return objects.
 * Optional parts stay optional in both directions, so an absent nested record is not written as an
 * empty one. The key names appear once in a reader and once in its writer, and the two must agree
 * for a configuration to survive a round trip.
 */
#include "models/capability_configuration.hpp"

#include <QJsonArray>

namespace corvanta::desktop {

using namespace config;

namespace {

// Whether the value nests at most `levels` objects and arrays deep.
bool nestsWithin(const QJsonValue& v, int levels) {
    // Texts, numbers, booleans and null use up no level, so they pass even when `levels` is 0.
    if (!v.isObject() && !v.isArray()) {
        return true;
    }
    // Tested before going down, which also bounds the recursion itself: a very deep document is
    // given up at the limit instead of using more stack. With a limit of 1, {"a": 1} passes, while
    // {"a": {}} fails because the inner object arrives here with 0 left.
    if (levels == 0) {
        return false;
    }
    if (v.isArray()) {
        const QJsonArray array = v.toArray();
        for (const QJsonValue& member : array) {
            // Siblings get the same remaining depth, so width does not count. One member that is
            // too deep settles the answer and ends the search.
            if (!nestsWithin(member, levels - 1)) {
                return false;
            }
        }
        return true;
    }
    // `toObject` returns an object by value. Keeping it in a variable makes both iterators below
    // belong to the same object; calling `toObject` for each of them would compare iterators of
    // two different ones.
    const QJsonObject object = v.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!nestsWithin(it.value(), levels - 1)) {
            return false;
        }
    }
    return true;
}

template <class T, class Fn>
auto mapOf(const JsonCoder& coder, Fn fn) {
    // Builds a reader for an object whose keys are free names and whose values are records of type
    // T. The coder is held by reference, so the returned reader must not outlive it; `fn` is
    // copied. The uses below hand the reader straight to a field read within the coder's lifetime.
    return [&coder, fn](const QJsonValue& v) { return readMap<T>(v, readerOf<T>(coder, fn)); };
}

template <class T, class Fn>
void putRecord(QJsonObject& out, const char* key, const std::optional<T>& record, Fn write) {
    // An absent record adds no key at all, neither null nor {}, so reading the output back gives
    // an absent record again.
    if (record) {
        out.insert(QLatin1String(key), write(*record));
    }
}

template <class T, class Fn>
void putRecords(QJsonObject& out, const char* key, const std::optional<QMap<QString, T>>& map,
                Fn write) {
    // Absent and empty are different: without a map the key is left out, while a map with no
    // entries is still written under its key.
    if (map) {
        // The record writers return a QJsonObject, and the lambda wraps it as the QJsonValue that
        // a map entry needs.
        out.insert(QLatin1String(key),
                   writeMap(*map, [&write](const T& value) { return QJsonValue(write(value)); }));
    }
}

}  // namespace

JsonResult<PaginationConfiguration> readPaginationConfiguration(const QJsonValue& v,
                                                                const JsonCoder& coder) {
    // The record readers share this form: `readRecord` supplies the JSON reader and the record to
    // fill, and the lambda only assigns fields. Here "type" is required, so an object with just
    // "requestParam" is not a valid pagination.
    return readRecord<PaginationConfiguration>(
        v, coder, [&](JsonReader& r, PaginationConfiguration& c) {
            c.type = r.required(field("type"), readConfigText);
            c.requestParam = r.optional(field("requestParam"), readConfigText);
            c.responseField = r.optional(field("responseField"), readConfigText);
            c.limitParam = r.optional(field("limitParam"), readConfigText);
            c.defaultLimit = r.optInteger(field("defaultLimit"));
        });
}

JsonResult<RateLimitConfiguration> readRateLimitConfiguration(const QJsonValue& v,
                                                              const JsonCoder& coder) {
    // With both limits optional, an empty object reads as a record with nothing set, which is
    // distinct from having no rate limit record.
    return readRecord<RateLimitConfiguration>(
        v, coder, [&](JsonReader& r, RateLimitConfiguration& c) {
            c.requestsPerSecond = r.optInteger(field("requestsPerSecond"));
            c.burst = r.optInteger(field("burst"));
        });
}

JsonResult<EndpointConfiguration> readEndpointConfiguration(const QJsonValue& v,
                                                            const JsonCoder& coder) {
    // "params" is read as a map of arbitrary JSON values, so parameters are not restricted to
    // text.
    return readRecord<EndpointConfiguration>(
        v, coder, [&](JsonReader& r, EndpointConfiguration& c) {
            c.path = r.required(field("path"), readConfigText);
            c.method = r.optional(field("method"), readConfigText);
            c.params = r.optional(field("params"), readAnyValues);
        });
}

JsonResult<FetchConfiguration> readFetchConfiguration(const QJsonValue& v, const JsonCoder& coder) {
    // Only "baseUrl" is required. The nested parts are optional as a whole, but one that is
    // present must meet its own rules.
    return readRecord<FetchConfiguration>(v, coder, [&](JsonReader& r, FetchConfiguration& c) {
        c.baseUrl = r.required(field("baseUrl"), readConfigText);
        // The endpoint's name is the key in the map, not a field of the record. In {"list":
        // {"path": "/items"}} the name is "list", and leaving out "path" makes that entry invalid.
        c.endpoints = r.optional(field("endpoints"),
                                 mapOf<EndpointConfiguration>(coder, readEndpointConfiguration));
        c.pagination = r.optional(field("pagination"), readerOf<PaginationConfiguration>(
                                                           coder, readPaginationConfiguration));
        c.rateLimit = r.optional(field("rateLimit"), readerOf<RateLimitConfiguration>(
                                                         coder, readRateLimitConfiguration));
        c.headers = r.optional(field("headers"), readConfigTextMap);
    });
}

JsonResult<APIEndpointConfig> readAPIEndpointConfig(const QJsonValue& v, const JsonCoder& coder) {
    // Shares "path", "method" and "params" with the fetch endpoint but is a separate type, which
    // adds its own pagination and the description of the body. A key added to one of them does not
    // appear in the other.
    return readRecord<APIEndpointConfig>(v, coder, [&](JsonReader& r, APIEndpointConfig& c) {
        c.path = r.required(field("path"), readConfigText);
        c.method = r.optional(field("method"), readConfigText);
        c.params = r.optional(field("params"), readAnyValues);
        c.pagination = r.optional(field("pagination"), readerOf<PaginationConfiguration>(
                                                           coder, readPaginationConfiguration));
        c.contentType = r.optional(field("contentType"), readConfigText);
        c.bodyFormat = r.optional(field("bodyFormat"), readConfigText);
        // Read as any JSON value, so its shape is not checked here; only the depth check on the
        // whole configuration limits it.
        c.bodyEnvelope = r.optional(field("bodyEnvelope"), readAny);
    });
}

JsonResult<APIConfiguration> readAPIConfiguration(const QJsonValue& v, const JsonCoder& coder) {
    // The headers here belong to the API as a whole; an endpoint record has no header field of its
    // own.
    return readRecord<APIConfiguration>(v, coder, [&](JsonReader& r, APIConfiguration& c) {
        c.baseUrl = r.required(field("baseUrl"), readConfigText);
        c.headers = r.optional(field("headers"), readConfigTextMap);
        c.endpoints =
            r.optional(field("endpoints"), mapOf<APIEndpointConfig>(coder, readAPIEndpointConfig));
    });
}

JsonResult<ActionConfig> readActionConfig(const QJsonValue& v, const JsonCoder& coder) {
    // Nothing is required, so this reader cannot tell whether the fields given together make a
    // usable action; code that uses the record has to allow for any of them being absent.
    return readRecord<ActionConfig>(v, coder, [&](JsonReader& r, ActionConfig& c) {
        c.name = r.optional(field("name"), readConfigText);
        c.icon = r.optional(field("icon"), readConfigText);
        c.category = r.optional(field("category"), readConfigText);
        c.keyboardShortcut = r.optional(field("keyboardShortcut"), readConfigText);
        c.description = r.optional(field("description"), readConfigText);
        // An optional boolean keeps three states apart: true, false and not stated.
        c.destructive = r.optBool(field("destructive"));
        c.confirmation = r.optional(field("confirmation"), readConfigText);
        c.actionType = r.optional(field("actionType"), readConfigText);
        c.endpoint = r.optional(field("endpoint"), readConfigText);
        // "body" and "bodyTemplate" accept any JSON value, whereas "updates" must be a map, though
        // its values are free.
        c.body = r.optional(field("body"), readAny);
        c.bodyTemplate = r.optional(field("bodyTemplate"), readAny);
        c.updates = r.optional(field("updates"), readAnyValues);
        c.composeMode = r.optional(field("composeMode"), readConfigText);
        c.sendEndpoint = r.optional(field("sendEndpoint"), readConfigText);
        c.draftEndpoint = r.optional(field("draftEndpoint"), readConfigText);
        c.adapter = r.optional(field("adapter"), readConfigText);
        c.operation = r.optional(field("operation"), readConfigText);
        c.bodyFormat = r.optional(field("bodyFormat"), readConfigText);
    });
}

JsonResult<ProtocolEndpointFieldMap> readProtocolEndpointFieldMap(const QJsonValue& v,
                                                                  const JsonCoder& coder) {
    // Text throughout, "portField" included: a JSON number is not what this reader asks for there.
    return readRecord<ProtocolEndpointFieldMap>(
        v, coder, [&](JsonReader& r, ProtocolEndpointFieldMap& c) {
            c.hostField = r.optional(field("hostField"), readConfigText);
            c.portField = r.optional(field("portField"), readConfigText);
            c.encryptionField = r.optional(field("encryptionField"), readConfigText);
        });
}

JsonResult<ProtocolSendConfig> readProtocolSendConfig(const QJsonValue& v, const JsonCoder& coder) {
    // The same three field keys as the receiving side, plus an adapter of its own beside the one
    // in the enclosing protocol record.
    return readRecord<ProtocolSendConfig>(v, coder, [&](JsonReader& r, ProtocolSendConfig& c) {
        c.adapter = r.optional(field("adapter"), readConfigText);
        c.hostField = r.optional(field("hostField"), readConfigText);
        c.portField = r.optional(field("portField"), readConfigText);
        c.encryptionField = r.optional(field("encryptionField"), readConfigText);
    });
}

JsonResult<ProtocolConfiguration> readProtocolConfiguration(const QJsonValue& v,
                                                            const JsonCoder& coder) {
    return readRecord<ProtocolConfiguration>(
        v, coder, [&](JsonReader& r, ProtocolConfiguration& c) {
            c.adapter = r.optional(field("adapter"), readConfigText);
            // The two directions use different record types, so the reader for "receive" cannot
            // stand in for the one for "send".
            c.receive = r.optional(field("receive"), readerOf<ProtocolEndpointFieldMap>(
                                                         coder, readProtocolEndpointFieldMap));
            c.send = r.optional(field("send"),
                                readerOf<ProtocolSendConfig>(coder, readProtocolSendConfig));
        });
}

JsonResult<SourceCapabilityConfiguration> readSourceCapabilityConfiguration(
    const QJsonValue& v, const JsonCoder& coder) {
    // Checked before a field is read, and on the whole document, so it also covers the free-form
    // values and keys that no reader below asks for. The outermost object counts as the first
    // level. A value that is neither object nor array passes this check and is left to
    // `readRecord`.
    if (!nestsWithin(v, kMaxConfigurationDepth)) {
        return std::unexpected(
            JsonError{QStringLiteral("nested deeper than %1 levels").arg(kMaxConfigurationDepth)});
    }
    return readRecord<SourceCapabilityConfiguration>(
        v, coder, [&](JsonReader& r, SourceCapabilityConfiguration& c) {
            c.syncMethod = r.optional(field("syncMethod"), readConfigText);
            c.refreshInterval = r.optInteger(field("refreshInterval"));
            c.fetch = r.optional(field("fetch"),
                                 readerOf<FetchConfiguration>(coder, readFetchConfiguration));
            // "transform" is a single record, while "transformations" below is a map of named
            // records of another type. They are independent, and one configuration may carry both.
            c.transform = r.optional(field("transform"), readerOf<TransformConfiguration>(
                                                             coder, readTransformConfiguration));
            c.sync = r.optional(field("sync"), readerOf<SyncStrategiesConfiguration>(
                                                   coder, readSyncStrategiesConfiguration));
            c.api =
                r.optional(field("api"), readerOf<APIConfiguration>(coder, readAPIConfiguration));
            c.transformations =
                r.optional(field("transformations"),
                           mapOf<TransformationConfig>(coder, readTransformationConfig));
            c.actions = r.optional(field("actions"), mapOf<ActionConfig>(coder, readActionConfig));
            // The JSON key is "protocol" although the field is named `protocolConfig`; the writer
            // uses the same key.
            c.protocolConfig = r.optional(field("protocol"), readerOf<ProtocolConfiguration>(
                                                                 coder, readProtocolConfiguration));
        });
}

// The writers take no coder and report no error, since a filled record can be turned into JSON
// directly. The order of the calls does not show in the result, because QJsonObject keeps its keys
// sorted.
QJsonObject writePaginationConfiguration(const PaginationConfiguration& c) {
    QJsonObject out;
    put(out, "type", c.type);
    put(out, "requestParam", c.requestParam);
    put(out, "responseField", c.responseField);
    put(out, "limitParam", c.limitParam);
    put(out, "defaultLimit", c.defaultLimit);
    return out;
}

QJsonObject writeRateLimitConfiguration(const RateLimitConfiguration& c) {
    QJsonObject out;
    put(out, "requestsPerSecond", c.requestsPerSecond);
    put(out, "burst", c.burst);
    return out;
}

// "path" is a plain field rather than an optional one, so it is written even when the text is
// empty, as the reader requires the key.
QJsonObject writeEndpointConfiguration(const EndpointConfiguration& c) {
    QJsonObject out;
    put(out, "path", c.path);
    put(out, "method", c.method);
    put(out, "params", c.params);
    return out;
}

// The nested writers are passed as functions, and the two helpers decide whether they run, so no
// presence checks are needed here.
QJsonObject writeFetchConfiguration(const FetchConfiguration& c) {
    QJsonObject out;
    put(out, "baseUrl", c.baseUrl);
    putRecords(out, "endpoints", c.endpoints, writeEndpointConfiguration);
    putRecord(out, "pagination", c.pagination, writePaginationConfiguration);
    putRecord(out, "rateLimit", c.rateLimit, writeRateLimitConfiguration);
    put(out, "headers", c.headers);
    return out;
}

// Uses the same pagination writer as the fetch configuration, so a change to that record's keys
// affects both places.
QJsonObject writeAPIEndpointConfig(const APIEndpointConfig& c) {
    QJsonObject out;
    put(out, "path", c.path);
    put(out, "method", c.method);
    put(out, "params", c.params);
    putRecord(out, "pagination", c.pagination, writePaginationConfiguration);
    put(out, "contentType", c.contentType);
    put(out, "bodyFormat", c.bodyFormat);
    put(out, "bodyEnvelope", c.bodyEnvelope);
    return out;
}

QJsonObject writeAPIConfiguration(const APIConfiguration& c) {
    QJsonObject out;
    put(out, "baseUrl", c.baseUrl);
    put(out, "headers", c.headers);
    putRecords(out, "endpoints", c.endpoints, writeAPIEndpointConfig);
    return out;
}

// Must list the same keys as `readActionConfig`. A field left out here would still be read but
// would be lost the next time the configuration is saved.
QJsonObject writeActionConfig(const ActionConfig& c) {
    QJsonObject out;
    put(out, "name", c.name);
    put(out, "icon", c.icon);
    put(out, "category", c.category);
    put(out, "keyboardShortcut", c.keyboardShortcut);
    put(out, "description", c.description);
    put(out, "destructive", c.destructive);
    put(out, "confirmation", c.confirmation);
    put(out, "actionType", c.actionType);
    put(out, "endpoint", c.endpoint);
    put(out, "body", c.body);
    put(out, "bodyTemplate", c.bodyTemplate);
    put(out, "updates", c.updates);
    put(out, "composeMode", c.composeMode);
    put(out, "sendEndpoint", c.sendEndpoint);
    put(out, "draftEndpoint", c.draftEndpoint);
    put(out, "adapter", c.adapter);
    put(out, "operation", c.operation);
    put(out, "bodyFormat", c.bodyFormat);
    return out;
}

QJsonObject writeProtocolEndpointFieldMap(const ProtocolEndpointFieldMap& c) {
    QJsonObject out;
    put(out, "hostField", c.hostField);
    put(out, "portField", c.portField);
    put(out, "encryptionField", c.encryptionField);
    return out;
}

QJsonObject writeProtocolSendConfig(const ProtocolSendConfig& c) {
    QJsonObject out;
    put(out, "adapter", c.adapter);
    put(out, "hostField", c.hostField);
    put(out, "portField", c.portField);
    put(out, "encryptionField", c.encryptionField);
    return out;
}

// Keeps the adapter of the protocol apart from the one inside "send"; neither is filled in from
// the other.
QJsonObject writeProtocolConfiguration(const ProtocolConfiguration& c) {
    QJsonObject out;
    put(out, "adapter", c.adapter);
    putRecord(out, "receive", c.receive, writeProtocolEndpointFieldMap);
    putRecord(out, "send", c.send, writeProtocolSendConfig);
    return out;
}

// The counterpart of `readSourceCapabilityConfiguration`. Keys that the reader does not ask for
// have no place in the record, so they are not in the output after a round trip.
QJsonObject writeSourceCapabilityConfiguration(const SourceCapabilityConfiguration& c) {
    QJsonObject out;
    put(out, "syncMethod", c.syncMethod);
    put(out, "refreshInterval", c.refreshInterval);
    putRecord(out, "fetch", c.fetch, writeFetchConfiguration);
    putRecord(out, "transform", c.transform, writeTransformConfiguration);
    putRecord(out, "sync", c.sync, writeSyncStrategiesConfiguration);
    putRecord(out, "api", c.api, writeAPIConfiguration);
    // Plural keys go through `putRecords`, which writes a map of named entries; the single records
    // around them use `putRecord`.
    putRecords(out, "transformations", c.transformations, writeTransformationConfig);
    putRecords(out, "actions", c.actions, writeActionConfig);
    putRecord(out, "protocol", c.protocolConfig, writeProtocolConfiguration);
    return out;
}

}  // namespace corvanta::desktop
