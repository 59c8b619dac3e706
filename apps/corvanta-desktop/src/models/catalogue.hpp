#pragma once

#include <QDebug>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/capability.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

// One category of the integration catalogue.
struct Category {
    QUuid id;
    QString name;
    QString slug;
    std::optional<QString> description;
    Instant createdAt;

    friend bool operator==(const Category&, const Category&) = default;
};

struct SourceLogo {
    QString format;
    QString content;

    friend bool operator==(const SourceLogo&, const SourceLogo&) = default;
};

struct PublicOAuthConfig {
    QString authType;
    std::optional<QString> tokenUrl;
    std::optional<QString> clientId;

    friend bool operator==(const PublicOAuthConfig&, const PublicOAuthConfig&) = default;
};

// Travels as {"match": ..., "action": ...}.
struct SourceErrorPattern {
    QString match_string;
    QString action;

    friend bool operator==(const SourceErrorPattern&, const SourceErrorPattern&) = default;
};

// One entry of the integration catalogue: a provider the user can connect.
struct Source {
    QUuid id;
    QString name;
    QString slug;
    std::optional<QString> description;
    QList<Capability> capabilities;
    QList<Category> categories;
    QList<SourceErrorPattern> errorPatterns;
    std::optional<SourceLogo> logo;
    std::optional<PublicOAuthConfig> oauthConfig;
    std::optional<qint64> priority;
    std::optional<QList<AnyCodable>> detectionPatterns;

    // The action of the first pattern whose lower-cased match text occurs in the lower-cased
    // message, unchanged; nothing when none matches.
    [[nodiscard]] std::optional<QString> errorAction(const QString& message) const;
    // The first capability whose slug equals `slug` exactly.
    [[nodiscard]] std::optional<Capability> capability(const QString& slug) const;
    [[nodiscard]] bool hasAuthenticationCapability() const;
    // Lower-case slugs left out of the lists of sources the application offers.
    static const QSet<QString>& excludedSlugs();

    friend bool operator==(const Source&, const Source&) = default;
};

// A link between the signed-in user and one provider account.
struct Connection {
    QUuid id;
    QUuid userId;
    QString name;
    // The sealed token blob. Never logged or shown: the debug form below says only whether
    // one is present.
    std::optional<QString> tokens;
    std::optional<QString> status;
    std::optional<Instant> lastSyncAt;
    Instant createdAt;
    Instant updatedAt;
    Source source;

    friend bool operator==(const Connection&, const Connection&) = default;
};

// Names the connection by id, name and source name, and says whether a token blob is held.
QString describe(const Connection& c);
QDebug operator<<(QDebug out, const Connection& c);

JsonResult<Category> readCategory(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeCategory(const Category& c, const JsonCoder& coder);
JsonResult<SourceLogo> readSourceLogo(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeSourceLogo(const SourceLogo& l, const JsonCoder& coder);
JsonResult<PublicOAuthConfig> readPublicOAuthConfig(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writePublicOAuthConfig(const PublicOAuthConfig& o, const JsonCoder& coder);
JsonResult<SourceErrorPattern> readSourceErrorPattern(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeSourceErrorPattern(const SourceErrorPattern& p, const JsonCoder& coder);
JsonResult<Source> readSource(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeSource(const Source& s, const JsonCoder& coder);
JsonResult<Connection> readConnection(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeConnection(const Connection& c, const JsonCoder& coder);

}  // namespace corvanta::desktop
