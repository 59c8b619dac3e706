/*
 * Turns an opened URL into requests on the target, an OAuth callback or a log line when nothing
 * matches. openUrl tries the activity link first; a URL that fails that parse goes to
 * handleIncomingUrl, which checks the scheme, then validity, then the route made of host and path.
 * An activity link that comes before start-up is ready waits in pending_ until startupStateChanged
 * hands it back to handleDeepLink. The router keeps references to the target and the callbacks, so
 * both must outlive it.
 */
#include "shell/url_router.hpp"

#include "log/app_log.hpp"
#include "models/uuid_text.hpp"
#include "shell/oauth_callbacks.hpp"

namespace corvanta::desktop {

std::optional<CorvantaDeepLink> deepLinkFromUrl(const QUrl& url) {
    if (!url.isValid() || url.host() != QLatin1String("activity")) {
        return std::nullopt;
    }
    QString path = url.path();
    // One slash goes and no more, so a second slash, a trailing slash or a further segment stays
    // in the text and fails the UUID parse.
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    const std::optional<QUuid> id = parseUuid(path);
    if (!id) {
        return std::nullopt;
    }
    return CorvantaDeepLink{*id};
}

std::optional<QUrl> deepLinkUrl(const CorvantaDeepLink& link, const QString& scheme) {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("activity"));
    url.setPath(QLatin1Char('/') + uuidUpper(link.activityId));
    if (!url.isValid() || url.scheme() != scheme) {
        return std::nullopt;
    }
    return url;
}

QString redactedUrlDescription(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) {
        return QStringLiteral("<invalid Corvanta URL>");
    }
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QList<UrlQueryItem> urlQueryItems(const QUrl& url) {
    QList<UrlQueryItem> items;
    if (!url.hasQuery()) {
        return items;
    }
    // Splitting works on the still encoded text, so an escaped separator stays inside its value:
    // "a=1%262" gives one item with the value "1&2".
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& part : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        auto decode = [](QString text) {
            // Plus turns into a space before the percent-decoding, so an escaped "%2B" still comes
            // out as a plus.
            text.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(text.toUtf8());
        };
        if (eq < 0) {
            items.append({decode(part), std::nullopt});
        } else {
            items.append({decode(part.left(eq)), decode(part.mid(eq + 1))});
        }
    }
    return items;
}

std::optional<QString> queryValue(const QList<UrlQueryItem>& items, const QString& name) {
    for (const UrlQueryItem& item : items) {
        if (item.name == name) {
            // The first match decides: for "a=&a=1" the answer is none, not "1".
            if (!item.value || item.value->isEmpty()) {
                return std::nullopt;
            }
            return item.value;
        }
    }
    return std::nullopt;
}

UrlRouter::UrlRouter(UrlRouterTarget& target, OAuthCallbacks& callbacks)
    : target_(target), callbacks_(callbacks) {}

void UrlRouter::openUrl(const QUrl& url, const QString& label) {
    appLog("[CorvantaApp] onOpenURL (" + label + "): " + redactedUrlDescription(url));
    if (const auto link = deepLinkFromUrl(url)) {
        handleDeepLink(*link);
    } else {
        handleIncomingUrl(url);
    }
}

void UrlRouter::handleIncomingUrl(const QUrl& url) {
    // The scheme comes before validity, so text without a scheme is reported as "nil" and not as a
    // failed parse.
    if (url.scheme() != QLatin1String(kScheme)) {
        const QString scheme = url.scheme().isEmpty() ? QStringLiteral("nil") : url.scheme();
        appLog("[CorvantaApp] Unhandled URL scheme: " + scheme + ", expected: " + kScheme);
        return;
    }
    if (!url.isValid()) {
        appLog("[CorvantaApp] Failed to parse Corvanta URL");
        return;
    }
    const QList<UrlQueryItem> items = urlQueryItems(url);
    const QString route = url.host() + url.path();

    // A missing, empty or malformed id falls through to the checks below; without an "error" item
    // it ends as an unhandled path.
    if (route == QLatin1String("account/connections")) {
        if (const auto text = queryValue(items, QStringLiteral("connection"))) {
            if (const auto id = parseUuid(*text)) {
                // Signed out or still starting, the window comes forward (the start-up one)
                // and no account's connection is shown.
                target_.activateMainWindow();
                if (target_.isStartupReady()) {
                    target_.showConnection(*id);
                }
                return;
            }
        }
    }
    const bool callback = route == QLatin1String("account/connect/callback");
    const QString state = queryValue(items, QStringLiteral("state")).value_or(QString());
    // The error is looked at before any code and on whatever route, so a connection callback that
    // carries both is not exchanged.
    if (const auto error = queryValue(items, QStringLiteral("error"))) {
        appLog("[CorvantaApp] OAuth error: " + *error);
        // A sign-in started here ends with the provider's refusal, so that its screen can be
        // used again.
        if (callback && !state.startsWith(QLatin1String("connection:"))) {
            callbacks_.handleAuthenticationCallback(items);
        }
        return;
    }
    if (callback) {
        if (state.startsWith(QLatin1String("connection:"))) {
            callbacks_.handleConnectionCallback(items);
        } else {
            callbacks_.handleAuthenticationCallback(items);
        }
        return;
    }
    appLog("[CorvantaApp] Unhandled URL path: " + route);
}

void UrlRouter::handleDeepLink(const CorvantaDeepLink& link) {
    if (!target_.isStartupReady()) {
        pending_ = link;
        return;
    }
    target_.activateMainWindow();
    // The lambda takes its own copy of the id, because the answer may come after this call has
    // returned and `link` is gone.
    const QUuid id = link.activityId;
    target_.openActivity(id, [id](bool found) {
        if (!found) {
            appLog("[CorvantaApp] Deep link to unknown activity", id);
        }
    });
}

void UrlRouter::startupStateChanged(bool ready) {
    if (!ready || !pending_) {
        return;
    }
    // Copied and cleared before it is handled: a second ready report then finds nothing, and if
    // the target still says it is not ready, handleDeepLink can hold the link again without it
    // being wiped here.
    const CorvantaDeepLink link = *pending_;
    pending_.reset();
    handleDeepLink(link);
}

}  // namespace corvanta::desktop
