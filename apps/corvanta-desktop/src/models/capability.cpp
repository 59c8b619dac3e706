/*
 * Gives a capability its symbol and sort position from its slug and converts it to and from JSON.
 * Both lookups use fixed tables with a fallback, so an unknown slug still gets a usable answer.
 * Reading and writing use the same keys and hand the nested configuration to its own reader and
 * writer, so a key changed on one side must change on the other.
 */
#include "models/capability.hpp"

#include <QHash>
#include <limits>

namespace corvanta::desktop {

// The table is built on the first call and then shared. An unlisted slug gets the plain circle,
// and so does "Email", because the slug is not lower-cased here.
QString Capability::iconName() const {
    static const QHash<QString, QString> icons{
        {QStringLiteral("email"), QStringLiteral("envelope.fill")},
        {QStringLiteral("calendar"), QStringLiteral("calendar")},
        {QStringLiteral("contacts"), QStringLiteral("person.2.fill")},
        {QStringLiteral("files"), QStringLiteral("folder.fill")},
        {QStringLiteral("tasks"), QStringLiteral("checklist")},
        {QStringLiteral("authentication"), QStringLiteral("key.fill")},
    };
    return icons.value(slug, QStringLiteral("circle.fill"));
}

// "Email" gives 0. Slugs such as "files" and "authentication" have a symbol but no position, so
// they tie at the maximum and their order among themselves is left to the caller's sort.
qint64 Capability::displayOrder(const QString& slug) {
    static const QHash<QString, qint64> order{
        {QStringLiteral("email"), 0},
        {QStringLiteral("calendar"), 1},
        {QStringLiteral("contacts"), 2},
        {QStringLiteral("tasks"), 3},
    };
    return order.value(slug.toLower(), std::numeric_limits<qint64>::max());
}

JsonResult<Capability> readCapability(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    Capability c;
    c.id = r->uuid(QStringLiteral("id"));
    c.name = r->text(QStringLiteral("name"));
    c.slug = r->text(QStringLiteral("slug"));
    c.description = r->optText(QStringLiteral("description"));
    c.createdAt = r->optInstant(QStringLiteral("createdAt"));
    // The nested reader returns its own result, so an error inside the configuration reaches this
    // reader.
    c.configuration = r->optional(QStringLiteral("configuration"), [&coder](const QJsonValue& doc) {
        return readSourceCapabilityConfiguration(doc, coder);
    });
    // These two come from the capability's own object. The configuration can hold a "syncMethod"
    // too, and its interval is called "refreshInterval", without the unit.
    c.topLevelSyncMethod = r->optText(QStringLiteral("syncMethod"));
    c.topLevelRefreshIntervalSeconds = r->optInteger(QStringLiteral("refreshIntervalSeconds"));
    // The field reads above are not checked one by one; whether the capability as a whole was read
    // is decided here.
    return r->finish(std::move(c));
}

QJsonObject writeCapability(const Capability& c, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), c.id);
    w.put(QStringLiteral("name"), c.name);
    w.put(QStringLiteral("slug"), c.slug);
    w.put(QStringLiteral("description"), c.description);
    w.put(QStringLiteral("createdAt"), c.createdAt);
    if (c.configuration) {
        w.put(QStringLiteral("configuration"),
              QJsonValue(writeSourceCapabilityConfiguration(*c.configuration)));
    }
    w.put(QStringLiteral("syncMethod"), c.topLevelSyncMethod);
    w.put(QStringLiteral("refreshIntervalSeconds"), c.topLevelRefreshIntervalSeconds);
    return w.take();
}

}  // namespace corvanta::desktop
