#pragma once

// Which addresses the application opens or sends to when the cloud (or its catalogue) gives
// them: https with a host, and, only when allowed, plain http to this machine's loopback
// interface (a development build against the local development cloud). An address carrying
// user information is never accepted.

#include <QUrl>

namespace corvanta::desktop {

// Whether this is a development build (configured with CORVANTA_DESKTOP_DEVELOPMENT): only
// such a build talks to the development cloud.
[[nodiscard]] bool isDevelopmentBuild();

// "127.0.0.1", "::1" or "localhost" (any case).
[[nodiscard]] bool isLoopbackHost(const QString& host);

// https with a host, or http to a loopback host when `allowLoopbackHttp`; valid, without user
// information in either case.
[[nodiscard]] bool acceptsCloudGivenAddress(const QUrl& url, bool allowLoopbackHttp);

// Plain http to a loopback host, valid and without user information.
[[nodiscard]] bool isLoopbackHttpAddress(const QUrl& url);

}  // namespace corvanta::desktop
