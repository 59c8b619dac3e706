#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>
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
    // Set when a streamed exchange's address check turned this address down before anything
    // was sent to it.
    QUrl refusedUrl;
};

// Receives a response body piece by piece as it arrives; answering false ends the exchange as
// failed. Called on the thread that runs `UrlSession::stream`.
class BodySink {
  public:
    virtual ~BodySink() = default;
    virtual bool write(const char* data, qsizetype size) = 0;
};

// A GET whose body goes to a sink instead of memory, for large files.
struct StreamRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Ends an exchange that makes no progress (no connection, or not one byte a second) for this
    // long; zero: no such limit.
    std::chrono::milliseconds stallTimeout{0};
    // Ends each hop that lasts longer than this; zero: no limit.
    std::chrono::milliseconds timeout{0};
    int maxRedirects = 10;
    // Asked for every address before anything is sent to it: the first one and the target of
    // each redirect. False ends the exchange with the address as `refusedUrl`. Unset: every
    // http(s) address.
    std::function<bool(const QUrl&)> allowUrl;
    // After each piece of the final body: bytes so far and the announced length (-1: none).
    std::function<void(qint64, qint64)> progress;
};

struct StreamResponse {
    int status = 0;
    // The address that gave the final response, after the redirects.
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The one HTTP session through which requests to the cloud leave the application. It keeps
// no cookies: none that a response sets is stored, and none is ever added to a request. It
// reuses connections and name lookups between requests and may be used from any thread at
// once; `send` blocks the calling thread until the exchange ends. Only http and https are
// spoken, also after a redirect; a request may turn redirects off.
class UrlSession {
  public:
    struct Options {
        // PEM certificates trusted in place of the system's; empty: the system's.
        QByteArray caCertificatesPem;
    };

    UrlSession();
    explicit UrlSession(Options options);
    ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    // The session of the process, made on first use (concurrent first users get the same one)
    // and never torn down.
    static UrlSession& shared();

    [[nodiscard]] std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

    // Follows redirects one hop at a time, each target checked by `allowUrl` first; only the
    // body of a final 2xx response reaches the sink (others are dropped). Nothing is cached.
    [[nodiscard]] std::expected<StreamResponse, HttpError> stream(const StreamRequest& request,
                                                                  BodySink& sink) const;

  private:
    struct Shared;
    void applyTrust(void* easy) const;
    std::unique_ptr<Shared> shared_;
    Options options_;
};

}  // namespace corvanta::desktop
