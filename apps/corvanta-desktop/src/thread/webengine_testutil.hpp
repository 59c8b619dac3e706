#pragma once
// Shared by the test programs that run a real Qt WebEngine offscreen: their entry point and
// the sanitizer option the engine needs. Include from the one file that holds the tests.

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QByteArray>
#include <QTest>

#include "thread/mail_web_views.hpp"

// Chromium inside the engine frees some objects through a base pointer of another size, which
// the address sanitizer reports although the engine is not built with it; our code is checked
// for everything else.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace corvanta::desktop::testing {

// A 2x2 red PNG.
inline QByteArray smallPng() {
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAwMDAxMDAAAAbBAIBczAi3AAAAA"
        "BJ"
        "RU5ErkJggg==");
}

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
