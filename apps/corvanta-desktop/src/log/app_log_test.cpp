#include <QStringList>
#include <QTest>

#include "log/app_log.hpp"

using namespace corvanta::desktop;

namespace {

// Every message written while a test runs.
QStringList written;
void capture(QtMsgType, const QMessageLogContext&, const QString& text) {
    written.append(text);
}

}  // namespace

class AppLogTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        written.clear();
        qInstallMessageHandler(capture);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void escapedLogTexts() {
        const QList<std::pair<QString, QString>> cases{
            {QStringLiteral("plain \"text\" \\n kept"), QStringLiteral("plain \"text\" \\n kept")},
            {QStringLiteral("a\r\nb\tc\x1b[0m\x7f"), QStringLiteral("a\\r\\nb\\tc\\x1b[0m\\x7f")},
            {QStringLiteral("x\u2066y\u200Fz\u061C\u2029"),
             QStringLiteral("x\\u2066y\\u200fz\\u061c\\u2029")},
            {QStringLiteral("caf\u00e9 \U0001F600"), QStringLiteral("caf\u00e9 \U0001F600")},
            {QString(QChar(0xD800)) + QStringLiteral("x"), QStringLiteral("\\ud800x")},
        };
        for (const auto& [raw, expected] : cases) {
            QCOMPARE(escapedLogText(raw), expected);
            QCOMPARE(escapedLogText(expected), expected);
        }
    }

    // Every message of the process's Qt logging passes through the escaping.
    void installedEscapingCoversOtherCategories() {
        installLogEscaping();
        qWarning().noquote() << "peer said x\n[CorvantaApp] forged";
        QCOMPARE(written, QStringList{QStringLiteral("peer said x\\n[CorvantaApp] forged")});
    }

    void logFunction() {
        appLog("[Test] value", 3, true, QStringLiteral("x"));
        appLog();
        QCOMPARE(written, (QStringList{QStringLiteral("[Test] value 3 true x"), QString()}));
        QVERIFY(!verboseLoggingEnabled());
    }
};

QTEST_GUILESS_MAIN(AppLogTest)
#include "app_log_test.moc"
