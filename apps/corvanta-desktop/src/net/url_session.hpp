#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <expected>
#include <memory>

namespace corvanta::desktop {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    // Sent as given, in order. Credentials travel here, per request.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Zero: no time-out of the session's own.
    std::chrono::milliseconds timeout{0};
    // Off: a redirect comes back as the response it is (status 3xx, its own headers and body)
    // instead of being followed, so the request's headers go nowhere else.
    bool followRedirects = true;
};

struct HttpResponse {
    int status = 0;
    // The headers of the final response, names as the server sent them.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct HttpError {
    // What kind of failure, where the transport can tell.
    enum class Reason { other, notConnected, timedOut, cannotConnect, cannotFindHost };
    QString message;
    Reason reason = Reason::other;
};

// The one HTTP session through which requests to the cloud leave the application. It keeps
// no cookies: none that a response sets is stored, and none is ever added to a request. It
// reuses connections and name lookups between requests and may be used from any thread at
// once; `send` blocks the calling thread until the exchange ends. Only http and https are
// spoken, also after a redirect; a request may turn redirects off.
class UrlSession {
  public:
    UrlSession();
    ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    // The session of the process, made on first use (concurrent first users get the same one)
    // and never torn down.
    static UrlSession& shared();

    [[nodiscard]] std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace corvanta::desktop
