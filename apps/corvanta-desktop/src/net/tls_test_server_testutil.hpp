#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace corvanta::desktop::testing {

// An HTTPS server for tests on 127.0.0.1 (a port the kernel picks), with a certificate of its
// own that is also the authority to trust (`caPem`), valid for "localhost" and 127.0.0.1. It
// answers GET requests from a table of paths, one request per connection, and counts them.
// Paths without an entry get 404.
class TlsTestServer {
  public:
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Off: no Content-Length; the body ends when the connection closes.
        bool announceLength = true;
    };

    TlsTestServer();
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    [[nodiscard]] QByteArray caPem() const { return caPem_; }
    [[nodiscard]] int port() const { return port_; }
    // "https://<host>:<port><path>".
    [[nodiscard]] QUrl url(const QByteArray& path,
                           const QString& host = QStringLiteral("localhost")) const;

    void on(const QByteArray& path, Reply reply);
    [[nodiscard]] int count(const QByteArray& path) const;
    // Every request head as received, in order.
    [[nodiscard]] QList<QByteArray> requestHeads() const;

  private:
    void serve();
    void serveOne(int client);

    struct Tls;
    std::unique_ptr<Tls> tls_;
    QByteArray caPem_;
    int fd_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<QByteArray, Reply> replies_;
    std::map<QByteArray, int> counts_;
    QList<QByteArray> heads_;
    std::thread thread_;
};

}  // namespace corvanta::desktop::testing
