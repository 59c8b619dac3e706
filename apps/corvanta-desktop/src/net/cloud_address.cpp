/*
 * Decides by scheme, host and user information whether an address may be used; the http exception
 * is built from the same checks as the https rule.
 */
#include "net/cloud_address.hpp"

namespace corvanta::desktop {

bool isDevelopmentBuild() {
#ifdef CORVANTA_DESKTOP_DEVELOPMENT
    return true;
#else
    return false;
#endif
}

bool isLoopbackHost(const QString& host) {
    return host == u"127.0.0.1" || host == u"::1" ||
           host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

namespace {

bool plainAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty();
}

}  // namespace

bool isLoopbackHttpAddress(const QUrl& url) {
    return plainAddress(url) && url.scheme().compare(u"http", Qt::CaseInsensitive) == 0 &&
           isLoopbackHost(url.host());
}

bool acceptsCloudGivenAddress(const QUrl& url, bool allowLoopbackHttp) {
    if (!plainAddress(url)) {
        return false;
    }
    if (url.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
        return true;
    }
    return allowLoopbackHttp && isLoopbackHttpAddress(url);
}

}  // namespace corvanta::desktop
