/*
 * Answers the shell's search calls from the desktop index and hands picked results to the
 * application through hooks. The calls arrive over D-Bus as slots once registerOn() has exported
 * the object. Each slot asks answering() first and gives an empty answer, or does nothing, when it
 * says no. Searches yield identifiers, GetResultMetas() turns those into display data, and
 * ActivateResult() turns one into a deep link.
 */
#include "system/search/search_provider.hpp"

#include <QDBusMetaType>
#include <QUrl>

#include "system/search/desktop_index.hpp"

namespace corvanta::desktop {

SearchProvider::SearchProvider(DesktopIndexService& index, Hooks hooks, QObject* parent)
    : QObject(parent), index_(index), hooks_(std::move(hooks)) {
    // Qt D-Bus can only send the list of maps returned by GetResultMetas() once its type is
    // registered. Doing it here puts it before any registerOn().
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

bool SearchProvider::registerOn(QDBusConnection bus) {
    return bus.registerObject(QString::fromLatin1(kObjectPath), this,
                              QDBusConnection::ExportAllSlots);
}

std::optional<CorvantaDeepLink> SearchProvider::deepLinkForResult(const QString& identifier) {
    // Built from components, so that "/", "?" or "#" in the identifier stay in the path and
    // make the parse fail instead of being cut off as a query or fragment.
    QUrl url;
    url.setScheme(QString::fromLatin1(UrlRouter::kScheme));
    url.setHost(QStringLiteral("activity"));
    // DecodedMode takes the identifier literally, so a "%2F" in it is not turned into a slash.
    url.setPath(QLatin1Char('/') + identifier, QUrl::DecodedMode);
    return deepLinkFromUrl(url);
}

// Both conditions are asked again on each call, so a change takes effect at once. An unset
// isLocked hook counts as not locked.
bool SearchProvider::answering() const {
    return DesktopIndexService::isEnabled() && !(hooks_.isLocked && hooks_.isLocked());
}

QStringList SearchProvider::GetInitialResultSet(const QStringList& terms) {
    return answering() ? index_.search(terms) : QStringList{};
}

QStringList SearchProvider::GetSubsearchResultSet(const QStringList& previousResults,
                                                  const QStringList& terms) {
    return answering() ? index_.search(terms, &previousResults) : QStringList{};
}

QList<QVariantMap> SearchProvider::GetResultMetas(const QStringList& identifiers) {
    QList<QVariantMap> metas;
    if (!answering()) {
        return metas;
    }
    for (const QString& id : identifiers) {
        // An identifier the index does not know is skipped, so the answer can be shorter than the
        // request.
        if (const DesktopIndexItem* item = index_.item(id)) {
            metas.append(QVariantMap{{QStringLiteral("id"), item->uniqueIdentifier},
                                     {QStringLiteral("name"), item->title},
                                     {QStringLiteral("description"), item->kind}});
        }
    }
    return metas;
}

void SearchProvider::ActivateResult(const QString& identifier, const QStringList&, uint) {
    if (!answering()) {
        return;
    }
    // The identifier is not looked up in the index; only its form decides whether a link is
    // opened.
    if (const auto link = deepLinkForResult(identifier); link && hooks_.openDeepLink) {
        hooks_.openDeepLink(*link);
    }
}

void SearchProvider::LaunchSearch(const QStringList&, uint) {
    if (answering() && hooks_.activateMainWindow) {
        hooks_.activateMainWindow();
    }
}

}  // namespace corvanta::desktop

#include "moc_search_provider.cpp"
