/*
 * Sends plain HTTP requests over loopback sockets and checks both what the caller gets back and
 * the raw bytes the server received. A small server accepts a fixed number of connections on its
 * own thread and gives each the same prepared reply; its record is read only after that thread has
 * been joined. Failures are provoked by a socket that never answers, a port just given back, or a
 * request refused before it connects. The last test uses no session and runs a table of addresses
 * through the rule for those the cloud gives.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <string>
#include <thread>
#include <vector>

#include "net/cloud_address.hpp"
#include "net/url_session.hpp"

using namespace corvanta::desktop;

namespace {

// A one-thread HTTP server on the loopback interface answering `count` requests in turn with
// the given response, keeping each request's head and body as received.
class LoopbackServer {
  public:
    // The socket listens before the constructor returns, so a client may connect at once; its
    // connection waits in the backlog until the thread accepts it.
    LoopbackServer(int count, std::string response) : response_(std::move(response)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, and `getsockname` below reads back which one it
        // chose.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            qFatal("cannot listen on the loopback interface");
        }
        port_ = ntohs(addr.sin_port);
        // Started last, because the thread uses `fd_` and `response_`. `count` is captured by
        // value, since the parameter is gone once the constructor returns.
        thread_ = std::thread([this, count] {
            for (int i = 0; i < count; ++i) {
                serveOne();
            }
        });
    }
    ~LoopbackServer() {
        // Wakes a pending accept when a test ends early.
        ::shutdown(fd_, SHUT_RDWR);
        // Already joined if the test called `requests()`; a second join would throw. The
        // descriptor is closed only after the join, so its number cannot be reused while the
        // thread still works with it.
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(fd_);
    }

    QUrl url(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path)));
    }
    // The requests received; call after the last exchange.
    const std::vector<std::string>& requests() {
        // The join waits for all `count` rounds, after which nothing writes to the vector and no
        // lock is needed. A test must therefore have made as many connections as it announced, or
        // this blocks.
        if (thread_.joinable()) {
            thread_.join();
        }
        return requests_;
    }

  private:
    // Handles one connection with one request: reads the request to its end, records it, replies
    // and closes. Closing each time is why the prepared replies say "Connection: close".
    void serveOne() {
        const int client = ::accept(fd_, nullptr, nullptr);
        // Once the destructor has shut the socket down, accept fails, the remaining rounds return
        // here at once and the thread ends.
        if (client < 0) {
            return;
        }
        std::string received;
        char buffer[4096];
        // `npos` means the end of the head has not been seen yet, so the full length is still
        // unknown.
        size_t wanted = std::string::npos;
        while (wanted == std::string::npos || received.size() < wanted) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // Zero means the client closed its side, a negative value an error; what arrived until
            // then is still recorded.
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(n));
            // Searches everything received so far, not just the new piece, because the blank line
            // may be split between two reads.
            const size_t end = received.find("\r\n\r\n");
            if (wanted == std::string::npos && end != std::string::npos) {
                size_t length = 0;
                const size_t at = received.find("Content-Length: ");
                // The header counts only if it stands inside the head. Without it the length stays
                // 0 and the request ends with its head.
                if (at != std::string::npos && at < end) {
                    // 16 is the length of "Content-Length: "; `stoul` stops at the line break
                    // after the digits.
                    length = std::stoul(received.substr(at + 16));
                }
                // Head, four bytes of blank line, then body: a head ending at offset 120 with a
                // 13-byte body gives 137.
                wanted = end + 4 + length;
            }
        }
        requests_.push_back(received);
        ::send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    int fd_ = -1;
    int port_ = 0;
    std::string response_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

const std::string kSetsCookie =
    "HTTP/1.1 200 OK\r\nSet-Cookie: session=abc; Path=/\r\nContent-Length: 2\r\n"
    "Connection: close\r\n\r\nok";

// Gives the text for QVERIFY2, which may evaluate its message even when the check passes;
// `error()` must not be called on a response that holds a value.
QByteArray why(const std::expected<HttpResponse, HttpError>& response) {
    return response ? QByteArray() : response.error().message.toUtf8();
}

// Header names ignore case, so the search runs on a lower-cased copy. The leading line break ties
// the match to the start of a line, which keeps "Set-Cookie:" from matching.
bool hasCookieHeader(const std::string& request) {
    std::string lower = request;
    for (char& c : lower) {
        // The cast to unsigned char is needed because `tolower` is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("\r\ncookie:") != std::string::npos;
}

}  // namespace

class UrlSessionTest : public QObject {
    Q_OBJECT

  private slots:
    // Has to stay the first test: Qt Test runs the slots in order, and later ones use the shared
    // session, after which its creation can no longer be raced by two threads.
    void oneSessionForTheProcess() {
        UrlSession* first = nullptr;
        UrlSession* second = nullptr;
        std::thread a([&first] { first = &UrlSession::shared(); });
        std::thread b([&second] { second = &UrlSession::shared(); });
        a.join();
        b.join();
        QVERIFY(first == second);
        QVERIFY(first == &UrlSession::shared());
    }

    void cookiesAreNeitherKeptNorSent() {
        LoopbackServer server(2, kSetsCookie);
        for (int i = 0; i < 2; ++i) {
            HttpRequest request;
            request.url = server.url("/sources");
            const auto response = UrlSession::shared().send(request);
            QVERIFY2(response.has_value(), why(response).constData());
            QCOMPARE(response->status, 200);
            QCOMPARE(response->body, QByteArray("ok"));
        }
        const auto& requests = server.requests();
        QCOMPARE(requests.size(), size_t(2));
        // Only the second request can give a kept cookie away, since the first went out before
        // this server had set one.
        QVERIFY(!hasCookieHeader(requests.at(1)));
    }

    void sendsMethodHeadersAndBody() {
        LoopbackServer server(1,
                              "HTTP/1.1 201 Created\r\nX-Reply: yes\r\nContent-Length: "
                              "0\r\nConnection: close\r\n\r\n");
        HttpRequest request;
        request.method = "POST";
        request.url = server.url("/account/devices");
        request.headers = {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}};
        request.body = R"({"token":"x"})";
        request.timeout = std::chrono::seconds(60);
        const auto response = UrlSession::shared().send(request);
        QVERIFY2(response.has_value(), why(response).constData());
        QCOMPARE(response->status, 201);
        // QByteArray compares case-sensitively, so this also checks that the name comes back as
        // the server wrote it.
        QVERIFY(response->headers.contains(qMakePair(QByteArray("X-Reply"), QByteArray("yes"))));
        const std::string& received = server.requests().at(0);
        QVERIFY(received.starts_with("POST /account/devices HTTP/1.1\r\n"));
        // The line breaks on both sides show that the header stands on a line of its own with its
        // value unchanged.
        QVERIFY(received.find("\r\nAuthorization: Bearer t0k\r\n") != std::string::npos);
        QVERIFY(received.ends_with(R"({"token":"x"})"));
    }

    // Qt Test calls this first and then runs `refusesOtherSchemes` once per row; column names and
    // types must match the QFETCH there.
    void refusesOtherSchemes_data() {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd"));
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/x"));
        QTest::newRow("empty") << QUrl();
    }
    void refusesOtherSchemes() {
        QFETCH(QUrl, url);
        HttpRequest request;
        request.url = url;
        QVERIFY(!UrlSession::shared().send(request).has_value());
    }

    void refusesHeadersThatBreakLines_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        // Written out as given, this value would end its line and start a second header, "Cookie:
        // b".
        QTest::newRow("line break in value")
            << QByteArray("X-Token") << QByteArray("a\r\nCookie: b");
        QTest::newRow("line feed in name") << QByteArray("X\nY") << QByteArray("v");
        // Joined with its value this would read "Cookie: a: b", a header of another name than the
        // one given.
        QTest::newRow("colon in name") << QByteArray("Cookie: a") << QByteArray("b");
        QTest::newRow("empty name") << QByteArray() << QByteArray("b");
        // The explicit length keeps all three bytes; without it the value would end at the NUL and
        // be just "a".
        QTest::newRow("NUL in value") << QByteArray("X-Token") << QByteArray("a\0b", 3);
    }
    void refusesHeadersThatBreakLines() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        HttpRequest request;
        // Nothing listens here: a refused request never gets as far as connecting.
        request.url = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        request.headers = {{name, value}};
        const auto response = UrlSession::shared().send(request);
        QVERIFY(!response.has_value());
        // The exact message matters: a failed connection would be an error too, but would not show
        // that the header was refused.
        QCOMPARE(response.error().message, QStringLiteral("invalid header"));
    }

    void silentServerTimesOut() {
        // A listening socket that never answers: the connection is made, the answer never comes.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        QVERIFY(fd >= 0);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        // The system completes connections to a listening socket without an accept, so the
        // time-out strikes while waiting for the answer and not while connecting.
        QVERIFY(::listen(fd, 4) == 0);
        QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(addr.sin_port)));
        request.timeout = std::chrono::milliseconds(200);
        const auto response = UrlSession::shared().send(request);
        ::close(fd);
        // Checked after the socket is closed, because a failing check returns from the test
        // function at once.
        QVERIFY(!response.has_value());
        QCOMPARE(response.error().reason, HttpError::Reason::timedOut);
    }

    void redirectComesBackWhenNotFollowed() {
        // The redirect names a port where nothing listens: following it would fail the send.
        int deadPort = 0;
        {
            // With zero rounds the thread ends immediately. The server only obtains a free port,
            // which is released when the block ends.
            LoopbackServer probe(0, {});
            deadPort = probe.url("/").port();
        }
        const std::string location = "http://127.0.0.1:" + std::to_string(deadPort) + "/next";
        LoopbackServer server(1, "HTTP/1.1 302 Found\r\nLocation: " + location +
                                     "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
        HttpRequest request;
        request.url = server.url("/account/keys");
        request.headers = {{"Authorization", "Bearer t0k"}};
        request.followRedirects = false;
        const auto response = UrlSession::shared().send(request);
        QVERIFY2(response.has_value(), why(response).constData());
        QCOMPARE(response->status, 302);
        QCOMPARE(response->body, QByteArray("moved"));
        // The redirect's target must reach the caller unchanged, as the session has not acted on
        // it.
        QVERIFY(response->headers.contains(
            qMakePair(QByteArray("Location"), QByteArray::fromStdString(location))));
        QCOMPARE(server.requests().size(), size_t(1));
    }

    void connectionFailureIsAnError() {
        // A port that was just free: nothing listens there.
        int port = 0;
        {
            LoopbackServer probe(0, {});
            port = probe.url("/").port();
        }
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        request.timeout = std::chrono::seconds(5);
        const auto response = UrlSession::shared().send(request);
        QVERIFY(!response.has_value());
        // Loopback refuses a connection to a closed port at once, long before the five seconds are
        // over, so the reason is not `timedOut`.
        QCOMPARE(response.error().reason, HttpError::Reason::cannotConnect);
    }
    // The one rule for addresses the cloud gives: https anywhere; plain http only to loopback
    // and only when allowed; never with user information.
    void cloudGivenAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowLoopbackHttp");
        QTest::addColumn<bool>("accepted");
        // `allow` is the flag handed to the rule and `accepted` the answer expected from it.
        const auto row = [](const char* name, const char* url, bool allow, bool accepted) {
            QTest::newRow(name) << QString::fromUtf8(url) << allow << accepted;
        };
        row("https", "https://accounts.example.com/oauth/authorize?x=1", false, true);
        row("https, loopback allowed", "https://accounts.example.com/a", true, true);
        row("https to loopback", "https://127.0.0.1:8443/a", false, true);
        row("HTTPS in capitals", "HTTPS://accounts.example.com/a", false, true);
        // The next row has the same address with the flag on, so the flag alone decides between
        // them.
        row("http loopback, not allowed", "http://127.0.0.1:8888/oauth/authorize?a=b", false,
            false);
        row("http 127.0.0.1", "http://127.0.0.1:8888/oauth/authorize?a=b", true, true);
        row("http ::1", "http://[::1]:8888/oauth/authorize", true, true);
        row("http localhost", "http://localhost:8888/oauth/authorize", true, true);
        row("http LOCALHOST", "http://LOCALHOST:8888/x", true, true);
        row("http other host", "http://accounts.example.com/oauth/authorize", true, false);
        row("http other loopback-looking host", "http://127.0.0.1.example.com/x", true, false);
        row("http 127.0.0.2", "http://127.0.0.2:8888/x", true, false);
        row("http private address", "http://192.168.1.10:8888/x", true, false);
        // Host and flag would both pass here, so the user information alone causes the refusal.
        row("http with user info", "http://user:pw@127.0.0.1:8888/x", true, false);
        row("https with user info", "https://user@accounts.example.com/x", false, false);
        // The third slash starts the path, which leaves the host empty even though the scheme is
        // https.
        row("no host", "https:///path", true, false);
        row("file", "file:///etc/passwd", true, false);
        row("javascript", "javascript:alert(1)", true, false);
        row("empty", "", true, false);
    }
    void cloudGivenAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, allowLoopbackHttp);
        QFETCH(bool, accepted);
        // Strict parsing makes a malformed address invalid where the default mode would try to
        // repair it, so the rule judges the address as written.
        QCOMPARE(acceptsCloudGivenAddress(QUrl(url, QUrl::StrictMode), allowLoopbackHttp),
                 accepted);
    }
};

QTEST_GUILESS_MAIN(UrlSessionTest)
#include "url_session_test.moc"
