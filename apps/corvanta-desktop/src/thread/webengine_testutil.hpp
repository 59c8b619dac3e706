#pragma once
// Shared by the test programs that run a real Qt WebEngine offscreen: their entry point and
// the sanitizer option the engine needs. Include from the one file that holds the tests.

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "thread/mail_web_views.hpp"

// Chromium inside the engine frees some objects through a base pointer of another size, which
// the address sanitizer reports although the engine is not built with it; our code is checked
// for everything else. A test may add options of its own (":name=value") before including this.
#ifndef CORVANTA_TEST_ASAN_OPTIONS
#define CORVANTA_TEST_ASAN_OPTIONS ""
#endif
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0" CORVANTA_TEST_ASAN_OPTIONS;
}

namespace corvanta::desktop::testing {

// A 2x2 red PNG.
inline QByteArray smallPng() {
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAwMDAxMDAAAAbBAIBczAi3AAAAA"
        "BJ"
        "RU5ErkJggg==");
}

// Counts every connection and records each request line; answers images with a PNG and a
// cookie, everything else with a small text.
class Listener : public QObject {
  public:
    Listener() {
        QVERIFY(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer_[socket] += socket->readAll();
                    const QByteArray& got = buffer_[socket];
                    if (!got.contains("\r\n\r\n")) {
                        return;
                    }
                    const QByteArray line = got.left(got.indexOf("\r\n"));
                    requests << QString::fromLatin1(line);
                    const bool image = line.contains("/img");
                    const QByteArray body = image ? smallPng() : QByteArray("x");
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " +
                                  QByteArray(image ? "image/png" : "text/plain") +
                                  "\r\nSet-Cookie: tracker=1; Path=/\r\nContent-Length: " +
                                  QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    buffer_.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    int connections = 0;
    QStringList requests;

  private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

// Runs the tests of `Test` with the mail scheme registered and the engine initialised before
// the application object, on the software renderer.
template <class Test>
int runWebEngineTests(int argc, char** argv) {
    // Tests run as root in CI, where the engine's sandbox cannot start; the application never
    // turns it off.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_QUICK_BACKEND", "software");
    registerMailUrlScheme();
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace corvanta::desktop::testing
