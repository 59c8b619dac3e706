/*
 * Streams GETs from a TLS test server and compares both ends: the status and address the session
 * reports, the bytes the sink collected, and how often the server was asked for a path. Each test
 * starts its own server and trusts it by giving the session that server's CA certificate. The sink
 * stores whatever reaches it, so an empty sink body proves that nothing was delivered.
 */
#include <QTest>

#include "net/tls_test_server_testutil.hpp"
#include "net/url_session.hpp"

using namespace corvanta::desktop;
using corvanta::desktop::testing::TlsTestServer;

namespace {

class StreamTestSink : public BodySink {
  public:
    // Stores the piece before answering, so a sink with `accept` off still holds the piece it
    // turned down.
    bool write(const char* data, qsizetype size) override {
        body.append(data, size);
        return accept;
    }
    QByteArray body;
    bool accept = true;
};

}  // namespace

class UrlSessionStreamTest : public QObject {
    Q_OBJECT

  private slots:
    void bodyGoesToTheSinkWithProgress() {
        TlsTestServer server;
        const QByteArray body(100000, 'x');
        server.on("/file", {200, {}, body});
        const UrlSession session(UrlSession::Options{server.caPem()});
        StreamTestSink sink;
        qint64 lastReceived = 0;
        qint64 lastTotal = 0;
        StreamRequest request;
        request.url = server.url("/file");
        // Each call overwrites the last, so after the exchange both variables hold the final
        // report: 100000 bytes received of 100000 announced.
        request.progress = [&](qint64 received, qint64 total) {
            lastReceived = received;
            lastTotal = total;
        };
        const auto response = session.stream(request, sink);
        QVERIFY(response.has_value());
        QCOMPARE(response->status, 200);
        QCOMPARE(response->url, server.url("/file"));
        QCOMPARE(sink.body, body);
        QCOMPARE(lastReceived, body.size());
        QCOMPARE(lastTotal, body.size());
    }

    // Each hop is checked before it is sent; a redirect's own body never reaches the sink, and
    // a cookie one hop sets is not sent on the next.
    void redirectsAreCheckedHopByHop() {
        TlsTestServer server;
        // The target is relative; the check on `asked.at(1)` expects it resolved to a full address
        // on the same host.
        server.on("/start", {302, {{"Location", "/next"}, {"Set-Cookie", "a=b"}}, "moved"});
        server.on("/next",
                  {301, {{"Location", server.url("/final", "127.0.0.1").toEncoded()}}, ""});
        server.on("/final", {200, {}, "payload"});
        const UrlSession session(UrlSession::Options{server.caPem()});

        struct Case {
            const char* name;
            bool allowLoopbackAddress;
        };
        for (const Case& c : {Case{"followed", true}, Case{"refused", false}}) {
            StreamTestSink sink;
            QList<QUrl> asked;
            StreamRequest request;
            request.url = server.url("/start");
            request.allowUrl = [&](const QUrl& url) {
                asked.append(url);
                return c.allowLoopbackAddress || url.host() == u"localhost";
            };
            // The server outlives both cases and its counts add up, so each case measures against
            // the count taken just before it.
            const int finalBefore = server.count("/final");
            const auto response = session.stream(request, sink);
            // Three in both cases: /start, /next and /final are each asked about once, and the
            // refused address is asked about before it is turned down.
            QCOMPARE(asked.size(), 3);
            QCOMPARE(asked.at(1), server.url("/next"));
            if (c.allowLoopbackAddress) {
                QVERIFY2(response.has_value(), c.name);
                QCOMPARE(response->url, server.url("/final", "127.0.0.1"));
                QCOMPARE(sink.body, QByteArray("payload"));
                QCOMPARE(server.count("/final"), finalBefore + 1);
            } else {
                QVERIFY2(!response.has_value(), c.name);
                QCOMPARE(response.error().refusedUrl, server.url("/final", "127.0.0.1"));
                QVERIFY(sink.body.isEmpty());
                QCOMPARE(server.count("/final"), finalBefore);
            }
        }
        for (const QByteArray& head : server.requestHeads()) {
            QVERIFY(!head.toLower().contains("cookie:"));
        }
    }

    // The sink's refusal comes first, with a sink of its own because that one does receive data.
    // The other three failures share `sink`, which must still be empty at the end.
    void failuresEndTheExchange() {
        TlsTestServer server;
        server.on("/file", {200, {}, QByteArray(1000, 'y')});
        server.on("/loop", {302, {{"Location", "/loop"}}, ""});
        const UrlSession trusting(UrlSession::Options{server.caPem()});
        // Without a CA of its own it relies on the system's certificates, which do not vouch for
        // the test server.
        const UrlSession systemTrust;

        StreamTestSink refusing;
        refusing.accept = false;
        StreamRequest request;
        request.url = server.url("/file");
        QVERIFY(!trusting.stream(request, refusing).has_value());

        StreamTestSink sink;
        QVERIFY(!systemTrust.stream(request, sink).has_value());

        request.url = server.url("/loop");
        request.maxRedirects = 3;
        const auto looped = trusting.stream(request, sink);
        QVERIFY(!looped.has_value());
        // The first request and three followed redirects make four; the fourth answer is one
        // redirect too many and ends the exchange.
        QCOMPARE(server.count("/loop"), 4);

        request.url = QUrl(QStringLiteral("ftp://localhost/file"));
        QVERIFY(!trusting.stream(request, sink).has_value());
        QVERIFY(sink.body.isEmpty());
    }

    // A failing status comes back as the response; its body stays out of the sink.
    void failingStatusKeepsItsBodyOut() {
        TlsTestServer server;
        StreamTestSink sink;
        StreamRequest request;
        // No reply is registered for this path, so the server answers 404.
        request.url = server.url("/missing");
        const auto response = UrlSession(UrlSession::Options{server.caPem()}).stream(request, sink);
        QVERIFY(response.has_value());
        QCOMPARE(response->status, 404);
        QVERIFY(sink.body.isEmpty());
    }
};

QTEST_GUILESS_MAIN(UrlSessionStreamTest)
#include "url_session_stream_test.moc"
