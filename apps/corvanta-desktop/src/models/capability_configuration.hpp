#pragma once

// A capability's provider configuration document as the application holds it: the root record
// and its fetch, API, action and protocol records (the sync and transform sections are in
// sync_configuration.hpp). Almost nothing of it is interpreted here; it is carried, compared and
// written back, and the core's provider sync reads the stored text with its own records.
//
// Reading is all-or-nothing: any failure anywhere fails the document. A document nested deeper
// than kMaxConfigurationDepth levels is refused before it is read. Through a coder with
// KeyForm::fromSnakeCase, record keys may be written in snake_case ("base_url"); a key given in
// both spellings fails. Keys of maps (endpoints, headers, params, actions, transformations,
// updates) are taken as written, so an action stays under "accept_event".

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

#include "models/any_codable.hpp"
#include "models/config_text.hpp"
#include "models/json_fields.hpp"
#include "models/sync_configuration.hpp"

namespace corvanta::desktop {

// Objects and arrays inside one another, counting the document itself as level 1.
inline constexpr int kMaxConfigurationDepth = 64;

struct PaginationConfiguration {
    ConfigText type;
    std::optional<ConfigText> requestParam;
    std::optional<ConfigText> responseField;
    std::optional<ConfigText> limitParam;
    std::optional<qint64> defaultLimit;

    friend bool operator==(const PaginationConfiguration&,
                           const PaginationConfiguration&) = default;
};

struct RateLimitConfiguration {
    std::optional<qint64> requestsPerSecond;
    std::optional<qint64> burst;

    friend bool operator==(const RateLimitConfiguration&, const RateLimitConfiguration&) = default;
};

struct EndpointConfiguration {
    ConfigText path;
    std::optional<ConfigText> method;
    std::optional<AnyMap> params;

    friend bool operator==(const EndpointConfiguration&, const EndpointConfiguration&) = default;
};

struct FetchConfiguration {
    ConfigText baseUrl;
    std::optional<QMap<QString, EndpointConfiguration>> endpoints;
    std::optional<PaginationConfiguration> pagination;
    std::optional<RateLimitConfiguration> rateLimit;
    std::optional<ConfigTextMap> headers;

    friend bool operator==(const FetchConfiguration&, const FetchConfiguration&) = default;
};

struct APIEndpointConfig {
    ConfigText path;
    std::optional<ConfigText> method;
    std::optional<AnyMap> params;
    std::optional<PaginationConfiguration> pagination;
    std::optional<ConfigText> contentType;
    std::optional<ConfigText> bodyFormat;
    std::optional<AnyCodable> bodyEnvelope;

    friend bool operator==(const APIEndpointConfig&, const APIEndpointConfig&) = default;
};

struct APIConfiguration {
    ConfigText baseUrl;
    std::optional<ConfigTextMap> headers;
    std::optional<QMap<QString, APIEndpointConfig>> endpoints;

    friend bool operator==(const APIConfiguration&, const APIConfiguration&) = default;
};

struct ActionConfig {
    std::optional<ConfigText> name;
    std::optional<ConfigText> icon;
    std::optional<ConfigText> category;
    std::optional<ConfigText> keyboardShortcut;
    std::optional<ConfigText> description;
    std::optional<bool> destructive;
    std::optional<ConfigText> confirmation;
    std::optional<ConfigText> actionType;
    std::optional<ConfigText> endpoint;
    std::optional<AnyCodable> body;
    std::optional<AnyCodable> bodyTemplate;
    std::optional<AnyMap> updates;
    std::optional<ConfigText> composeMode;
    std::optional<ConfigText> sendEndpoint;
    std::optional<ConfigText> draftEndpoint;
    std::optional<ConfigText> adapter;
    std::optional<ConfigText> operation;
    std::optional<ConfigText> bodyFormat;

    friend bool operator==(const ActionConfig&, const ActionConfig&) = default;
};

struct ProtocolEndpointFieldMap {
    std::optional<ConfigText> hostField;
    std::optional<ConfigText> portField;
    std::optional<ConfigText> encryptionField;

    friend bool operator==(const ProtocolEndpointFieldMap&,
                           const ProtocolEndpointFieldMap&) = default;
};

struct ProtocolSendConfig {
    std::optional<ConfigText> adapter;
    std::optional<ConfigText> hostField;
    std::optional<ConfigText> portField;
    std::optional<ConfigText> encryptionField;

    friend bool operator==(const ProtocolSendConfig&, const ProtocolSendConfig&) = default;
};

struct ProtocolConfiguration {
    std::optional<ConfigText> adapter;
    std::optional<ProtocolEndpointFieldMap> receive;
    std::optional<ProtocolSendConfig> send;

    friend bool operator==(const ProtocolConfiguration&, const ProtocolConfiguration&) = default;
};

// The document's root; every field optional.
struct SourceCapabilityConfiguration {
    std::optional<ConfigText> syncMethod;
    std::optional<qint64> refreshInterval;
    std::optional<FetchConfiguration> fetch;
    std::optional<TransformConfiguration> transform;
    std::optional<SyncStrategiesConfiguration> sync;
    std::optional<APIConfiguration> api;
    std::optional<QMap<QString, TransformationConfig>> transformations;
    std::optional<QMap<QString, ActionConfig>> actions;   // keyed by action identifier
    std::optional<ProtocolConfiguration> protocolConfig;  // JSON key "protocol"

    // Whether `actions` holds an entry under exactly that key.
    [[nodiscard]] bool offersAction(const QString& actionKey) const {
        return actions && actions->contains(actionKey);
    }

    friend bool operator==(const SourceCapabilityConfiguration&,
                           const SourceCapabilityConfiguration&) = default;
};

JsonResult<PaginationConfiguration> readPaginationConfiguration(const QJsonValue& v,
                                                                const JsonCoder& coder);
JsonResult<RateLimitConfiguration> readRateLimitConfiguration(const QJsonValue& v,
                                                              const JsonCoder& coder);
JsonResult<EndpointConfiguration> readEndpointConfiguration(const QJsonValue& v,
                                                            const JsonCoder& coder);
JsonResult<FetchConfiguration> readFetchConfiguration(const QJsonValue& v, const JsonCoder& coder);
JsonResult<APIEndpointConfig> readAPIEndpointConfig(const QJsonValue& v, const JsonCoder& coder);
JsonResult<APIConfiguration> readAPIConfiguration(const QJsonValue& v, const JsonCoder& coder);
JsonResult<ActionConfig> readActionConfig(const QJsonValue& v, const JsonCoder& coder);
JsonResult<ProtocolEndpointFieldMap> readProtocolEndpointFieldMap(const QJsonValue& v,
                                                                  const JsonCoder& coder);
JsonResult<ProtocolSendConfig> readProtocolSendConfig(const QJsonValue& v, const JsonCoder& coder);
JsonResult<ProtocolConfiguration> readProtocolConfiguration(const QJsonValue& v,
                                                            const JsonCoder& coder);
// The whole document, depth-checked first.
JsonResult<SourceCapabilityConfiguration> readSourceCapabilityConfiguration(const QJsonValue& v,
                                                                            const JsonCoder& coder);

QJsonObject writePaginationConfiguration(const PaginationConfiguration& c);
QJsonObject writeRateLimitConfiguration(const RateLimitConfiguration& c);
QJsonObject writeEndpointConfiguration(const EndpointConfiguration& c);
QJsonObject writeFetchConfiguration(const FetchConfiguration& c);
QJsonObject writeAPIEndpointConfig(const APIEndpointConfig& c);
QJsonObject writeAPIConfiguration(const APIConfiguration& c);
QJsonObject writeActionConfig(const ActionConfig& c);
QJsonObject writeProtocolEndpointFieldMap(const ProtocolEndpointFieldMap& c);
QJsonObject writeProtocolSendConfig(const ProtocolSendConfig& c);
QJsonObject writeProtocolConfiguration(const ProtocolConfiguration& c);
QJsonObject writeSourceCapabilityConfiguration(const SourceCapabilityConfiguration& c);

}  // namespace corvanta::desktop
