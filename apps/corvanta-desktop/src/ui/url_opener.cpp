/*
 * Decides which addresses may leave the application and gives the accepted ones to the desktop.
 * Each public opening method works out a verdict by the rule for its source and passes it with the
 * address to `hand`, which logs a refusal or calls the backend. Only a meeting application's link
 * goes to the backend directly, because its scheme would fail the content rule.
 */
#include "ui/url_opener.hpp"

#include <QDesktopServices>

#include "net/cloud_address.hpp"
#include "ui/ui_log.hpp"

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcUi, "corvanta.ui")

UrlOpener::UrlOpener() : allowLoopbackHttp_(isDevelopmentBuild()) {}

UrlOpener& UrlOpener::shared() {
    static UrlOpener opener;
    return opener;
}

void UrlOpener::setBackend(Backend backend) {
    backend_ = std::move(backend);
}

bool UrlOpener::acceptsContentUrl(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        // A mailto address has no host and its recipient is the path, so "mailto:?subject=x" is
        // refused here.
        return !url.path().isEmpty();
    }
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void UrlOpener::setAllowsLoopbackHttp(bool allowed) {
    allowLoopbackHttp_ = allowed;
}

bool UrlOpener::acceptsCloudUrl(const QUrl& url, bool allowLoopbackHttp) {
    return acceptsCloudGivenAddress(url, allowLoopbackHttp);
}

bool UrlOpener::acceptsCloudGiven(const QUrl& url) const {
    return acceptsCloudUrl(url, allowLoopbackHttp_);
}

bool UrlOpener::open(const QUrl& url) const {
    return hand(url, acceptsContentUrl(url), "content");
}

bool UrlOpener::openCloudGiven(const QUrl& url) const {
    return hand(url, acceptsCloudGiven(url), "cloud");
}

bool UrlOpener::openMeeting(const QUrl& join, const QUrl& web) const {
    const QString scheme = join.scheme().toLower();
    const bool meetingApp = join.isValid() && (scheme == u"zoommtg" || scheme == u"msteams");
    if (meetingApp && (backend_ ? backend_(join) : QDesktopServices::openUrl(join))) {
        return true;
    }
    // `web` is used only when the handler declined a meeting application's link. A join link of
    // another scheme is judged itself: an https one opens and `web` is ignored.
    return open(meetingApp ? web : join);
}

bool UrlOpener::hand(const QUrl& url, bool accepted, const char* kind) const {
    if (!accepted) {
        // The scheme only: the rest of a refused address may carry anything.
        qCInfo(lcUi).noquote() << "[UrlOpener] dropped an address; scheme:"
                               << (url.isValid() ? url.scheme().left(32)
                                                 : QStringLiteral("<invalid>"))
                               << "kind:" << kind;
        return false;
    }
    // Calling an empty `std::function` throws, hence the test before the call.
    return backend_ ? backend_(url) : QDesktopServices::openUrl(url);
}

}  // namespace corvanta::desktop
