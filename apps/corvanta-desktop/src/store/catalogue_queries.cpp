// The integration catalogue read from the account database: sources with their capabilities
// (each with its source's configuration) and categories.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include "models/json_fields.hpp"
#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace Conversions {

using namespace detail;

namespace {

// The JSON value of a catalogue column with its keys in camelCase; nothing when the text is
// absent or not JSON.
std::optional<QJsonValue> catalogueJson(const std::optional<std::string>& text) {
    const auto doc = parseJson(text);
    if (!doc) {
        return std::nullopt;
    }
    // A JSON document has an array or an object at its top level, so one test is enough to choose
    // between them.
    return camelCaseKeys(doc->isArray() ? QJsonValue(doc->array()) : QJsonValue(doc->object()));
}

}  // namespace

// Rebuilds arrays and objects level by level, so keys at any depth are renamed. Strings, numbers,
// booleans and nulls come back unchanged; a string such as "snake_value" is a value, not a key,
// and keeps its underscore.
QJsonValue camelCaseKeys(const QJsonValue& value) {
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray()) {
            out.append(camelCaseKeys(element));
        }
        return out;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = snakeCaseToCamel(it.key());
            // Two spellings of one key can meet after renaming, and the first one visited stays.
            // Keys are visited in sorted order, where "tokenUrl" comes before "token_url" ('U'
            // sorts below '_'), so the camelCase entry keeps its value.
            if (!out.contains(key)) {
                out.insert(key, camelCaseKeys(it.value()));
            }
        }
        return out;
    }
    return value;
}

// Fails only when the id is no UUID. An optional part that is absent or does not read leaves its
// field at the default, so one bad column does not cost the whole source. The capabilities and
// categories are attached as given, in the caller's order.
std::optional<Source> appSource(const corvanta_core::Source& row,
                                const QList<Capability>& capabilities,
                                const QList<Category>& categories) {
    const auto id = parseCoreId(row.id);
    if (!id) {
        return std::nullopt;
    }
    Source s;
    s.id = *id;
    s.name = fromCoreText(row.name);
    s.slug = fromCoreText(row.slug);
    s.description = fromCoreText(row.description);
    // A logo needs both its format and its content; a row with only one of them gets no logo.
    if (row.logo_format && row.logo_content) {
        s.logo = SourceLogo{fromCoreText(*row.logo_format), fromCoreText(*row.logo_content)};
    }
    // The keys are already in camelCase at this point, which is why a default coder can read a
    // document stored in snake_case.
    if (const auto oauth = catalogueJson(row.oauth_config)) {
        if (auto config = readPublicOAuthConfig(*oauth, JsonCoder{})) {
            s.oauthConfig = std::move(*config);
        }
    }
    if (const auto patterns = catalogueJson(row.error_patterns)) {
        auto list = readArray<SourceErrorPattern>(
            *patterns, [](const QJsonValue& v) { return readSourceErrorPattern(v, JsonCoder{}); });
        if (list) {
            s.errorPatterns = std::move(*list);
        }
    }
    s.capabilities = capabilities;
    s.categories = categories;
    return s;
}

}  // namespace Conversions

namespace {

using Conversions::detail::parseCoreId;

// The link's configuration document, its record keys read in either spelling; nothing when the
// column is absent or the document does not read.
std::optional<SourceCapabilityConfiguration> linkConfiguration(
    const std::optional<std::string>& text) {
    const auto doc = Conversions::detail::parseJson(text);
    // Only an object can be a configuration, so valid JSON such as [1] gives nothing as well.
    if (!doc || !doc->isObject()) {
        return std::nullopt;
    }
    auto config = readSourceCapabilityConfiguration(
        QJsonValue(doc->object()),
        JsonCoder{.dates = DateForm::secondsSince1970, .keys = KeyForm::fromSnakeCase});
    if (!config) {
        return std::nullopt;
    }
    return std::move(*config);
}

}  // namespace

// Checks for the database itself, so that a service which is not connected gives an empty list
// without a log line. Errors from the read proper are logged and also end in an empty list.
QList<Source> LocalDataService::listSources() {
    if (!core_) {
        return {};
    }
    return valueOrLogged("listSources", tryListSources());
}

// Only a missing database or a failed source listing is an error here. If a capability or category
// read fails, its grouping logs that and comes back empty, and the sources are still returned
// without that part.
std::expected<QList<Source>, QString> LocalDataService::tryListSources() {
    if (!core_) {
        return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
    }
    // The sources are read first, so a failure here returns before the capability and category
    // tables are touched.
    auto rows = core_->list_sources(corvanta_core::SourceFilter{});
    if (!rows) {
        return std::unexpected(QString::fromStdString(rows.error().display()));
    }
    const QHash<QUuid, QList<Capability>> capabilities = capabilitiesBySource();
    const QHash<QUuid, QList<Category>> categories = categoriesBySource();
    QList<Source> sources;
    sources.reserve(static_cast<qsizetype>(rows->size()));
    for (const corvanta_core::Source& row : *rows) {
        // The id is needed here as the key into both groupings, so a row with an unreadable id is
        // dropped and logged before the conversion is tried.
        const auto id = parseCoreId(row.id);
        if (!id) {
            Conversions::logDrop(QStringLiteral("source"), Conversions::fromCoreText(row.id),
                                 QStringLiteral("id/enum parse failed"));
            continue;
        }
        // A source with no entry in a grouping gets an empty list from value().
        if (auto source =
                Conversions::appSource(row, capabilities.value(*id), categories.value(*id))) {
            sources.push_back(std::move(*source));
        }
    }
    return sources;
}

// Joins links to capabilities in memory, from one listing of each table. Within a source, the
// capabilities keep the order in which the core listed the links. If either listing fails, the
// failure is logged and the whole grouping is empty.
QHash<QUuid, QList<Capability>> LocalDataService::capabilitiesBySource() {
    if (!core_) {
        return {};
    }
    auto catalogue = core_->list_capabilities(corvanta_core::CapabilityFilter{});
    if (!catalogue) {
        logServiceFailure("listCapabilities", catalogue.error().display());
        return {};
    }
    // The map holds pointers into the catalogue listing, so that listing must stay alive and
    // unchanged until the links have been joined.
    QHash<QString, const corvanta_core::Capability*> byId;
    byId.reserve(static_cast<qsizetype>(catalogue->size()));
    for (const corvanta_core::Capability& row : *catalogue) {
        byId.insert(Conversions::fromCoreText(row.id), &row);
    }
    auto links = core_->list_source_capabilities(corvanta_core::SourceCapabilityFilter{});
    if (!links) {
        logServiceFailure("listSourceCapabilities", links.error().display());
        return {};
    }
    QHash<QUuid, QList<Capability>> grouped;
    for (const corvanta_core::SourceCapability& link : *links) {
        // A link with an unreadable source id, an unknown capability or an unreadable capability
        // id is skipped without a log line.
        const auto sourceId = parseCoreId(link.source_id);
        if (!sourceId) {
            continue;
        }
        const corvanta_core::Capability* row =
            byId.value(Conversions::fromCoreText(link.capability_id), nullptr);
        if (row == nullptr) {
            continue;
        }
        const auto id = parseCoreId(row->id);
        if (!id) {
            continue;
        }
        Capability c;
        c.id = *id;
        c.name = Conversions::fromCoreText(row->name);
        c.slug = Conversions::fromCoreText(row->slug);
        c.description = Conversions::fromCoreText(row->description);
        // A stored time of zero or below counts as not set, so createdAt stays empty. Categories
        // differ: they take the stored time as it is, zero included.
        if (row->created_at > 0) {
            c.createdAt = Instant{row->created_at};
        }
        // The configuration comes from the link, not from the capability, so one capability can be
        // configured differently under two sources. This is also why a fresh value is built for
        // each link.
        c.configuration = linkConfiguration(link.configuration_json);
        // These two come from the link's own columns and are kept apart from the values in the
        // configuration document, which may differ: a link can say "push" while its document says
        // "poll".
        c.topLevelSyncMethod = Conversions::fromCoreText(link.sync_method);
        if (link.refresh_interval_seconds) {
            c.topLevelRefreshIntervalSeconds = *link.refresh_interval_seconds;
        }
        // The entry is created with its first capability, so a source without a usable link has no
        // key at all.
        grouped[*sourceId].push_back(std::move(c));
    }
    return grouped;
}

// Works like the capability grouping, with a failed listing logged and leaving everything empty.
// The links carry nothing but the pairing, so the values come from the category row alone.
QHash<QUuid, QList<Category>> LocalDataService::categoriesBySource() {
    if (!core_) {
        return {};
    }
    auto catalogue = core_->list_categories(corvanta_core::CategoryFilter{});
    if (!catalogue) {
        logServiceFailure("listCategories", catalogue.error().display());
        return {};
    }
    // Points into the category listing, which has to outlive the loop over the links.
    QHash<QString, const corvanta_core::Category*> byId;
    byId.reserve(static_cast<qsizetype>(catalogue->size()));
    for (const corvanta_core::Category& row : *catalogue) {
        byId.insert(Conversions::fromCoreText(row.id), &row);
    }
    auto links = core_->list_source_categories(corvanta_core::SourceCategoryFilter{});
    if (!links) {
        logServiceFailure("listSourceCategories", links.error().display());
        return {};
    }
    QHash<QUuid, QList<Category>> grouped;
    for (const corvanta_core::SourceCategory& link : *links) {
        const auto sourceId = parseCoreId(link.source_id);
        if (!sourceId) {
            continue;
        }
        const corvanta_core::Category* row =
            byId.value(Conversions::fromCoreText(link.category_id), nullptr);
        if (row == nullptr) {
            continue;
        }
        const auto id = parseCoreId(row->id);
        if (!id) {
            continue;
        }
        // The creation time is always set, so a stored 0 becomes Instant{0} rather than an absent
        // value.
        grouped[*sourceId].push_back(Category{
            *id, Conversions::fromCoreText(row->name), Conversions::fromCoreText(row->slug),
            Conversions::fromCoreText(row->description), Instant{row->created_at}});
    }
    return grouped;
}

}  // namespace corvanta::desktop
