/*
 * Covers settings lookup, event scrubbing and the path from a crash to a sent report. The lookup
 * is table driven, while scrubbing sends one crowded event through scrubEvent and then
 * encodeEvent, so the posted bytes are checked as well as the struct. The crash test forks a child
 * that dies of a real signal, then plays the next launch in the parent by calling
 * sendPendingReports on the same folder. Environment and transport are lambdas handed to the code
 * under test, so nothing depends on the machine's variables or on a network.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "shell/crash_reporter.hpp"

using namespace corvanta::desktop;
namespace cr = corvanta::desktop::crash_reporting;

class CrashReporterTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest runs settings() once for each row. A row with an empty expected dsn stands for "no
    // settings", and its environment and release columns are then not compared.
    void settings_data() {
        QTest::addColumn<QVariantMap>("env");
        QTest::addColumn<QString>("buildDsn");
        QTest::addColumn<QString>("dsn");  // empty: reporting off
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("release");
        const QString d = QStringLiteral("https://reports.example/ingest");
        QTest::newRow("nothing") << QVariantMap{} << QString() << QString() << QString()
                                 << QString();
        QTest::newRow("env") << QVariantMap{{"CRASH_REPORTING_DSN", d}} << QString() << d
                             << "production"
                             << "corvanta-desktop@1.2+7";
        // A DSN variable set to "" must fall through to the build's DSN instead of switching
        // reporting off.
        QTest::newRow("empty env, build dsn")
            << QVariantMap{{"CRASH_REPORTING_DSN", ""}} << "https://build.example/x"
            << "https://build.example/x"
            << "production"
            << "corvanta-desktop@1.2+7";
        // The empty environment name is kept as "", unlike the empty DSN in the row above, so the
        // two variables cannot share one rule for empty values.
        QTest::newRow("empty environment, release")
            << QVariantMap{{"CRASH_REPORTING_DSN", d},
                           {"CRASH_REPORTING_ENVIRONMENT", ""},
                           {"CRASH_REPORTING_RELEASE", "r9"}}
            << QString() << d << ""
            << "r9";
    }
    void settings() {
        QFETCH(QVariantMap, env);
        QFETCH(QString, buildDsn);
        QFETCH(QString, dsn);
        QFETCH(QString, environment);
        QFETCH(QString, release);
        const auto s = cr::resolveSettings(
            [&env](const char* name) -> std::optional<QString> {
                const QString key = QString::fromLatin1(name);
                // Keeps "not set" (nullopt) apart from "set to empty"; the rows with empty values
                // depend on that difference.
                return env.contains(key) ? std::optional(env.value(key).toString()) : std::nullopt;
            },
            buildDsn, QStringLiteral("corvanta-desktop"), QStringLiteral("1.2"),
            QStringLiteral("7"));
        QCOMPARE(s.has_value(), !dsn.isEmpty());
        if (s) {
            QCOMPARE(s->dsn, dsn);
            QCOMPARE(s->environment, environment);
            QCOMPARE(s->release, release);
        }
    }

    void scrubbing() {
        cr::Event e;
        // The code stands both in the URL and in the separate query string, so clearing just one
        // of them would still leak it.
        e.request =
            cr::Request{QStringLiteral("https://api.example/account/connect/callback?code=abc#x"),
                        QStringLiteral("code=abc"),
                        QStringLiteral("sid=1"),
                        {{QStringLiteral("Authorization"), QStringLiteral("Bearer t")},
                         {QStringLiteral("X-CSRF-Token"), QStringLiteral("c")},
                         {QStringLiteral("Content-Type"), QStringLiteral("application/json")}}};
        e.user = cr::User{QStringLiteral("u1"), QStringLiteral("a@b.c"), QStringLiteral("ann"),
                          QStringLiteral("10.0.0.1")};
        e.serverName = QStringLiteral("host");
        // Six breadcrumbs go in and the first two are dropped by category, so indexes 0 to 3 of
        // the result are the two "http" entries, "ui" and "navigation", in their old order.
        e.breadcrumbs = {
            {QStringLiteral("console"), {}},
            {QStringLiteral("log"), {}},
            {QStringLiteral("http"), {{"url", "https://api.example/oauth/token?code=abc"}}},
            {QStringLiteral("http"), {{"url", "https://api.example/mail?page=2#top"}}},
            {QStringLiteral("ui"), {{"target", "button"}}},
            {QStringLiteral("navigation"),
             {{"url", "corvanta://account/connect/callback?state=s"}}},
        };
        const cr::Event s = cr::scrubEvent(e);
        QCOMPARE(s.request->url, QStringLiteral("https://api.example/account/connect/callback"));
        QVERIFY(!s.request->queryString && !s.request->cookies);
        // The names are given in mixed case, so this also covers matching without regard to case:
        // two of three headers go and Content-Type stays.
        QCOMPARE(s.request->headers.size(), 1);
        QCOMPARE(s.request->headers.first().first, QStringLiteral("Content-Type"));
        QCOMPARE(s.user->id, QStringLiteral("u1"));
        QVERIFY(!s.user->email && !s.user->username && !s.user->ipAddress);
        QVERIFY(!s.serverName);
        QCOMPARE(s.breadcrumbs.size(), 4);
        QCOMPARE(s.breadcrumbs[0].data.value("url").toString(),
                 QStringLiteral("https://api.example/oauth/token"));
        QCOMPARE(s.breadcrumbs[1].data.value("url").toString(),
                 QStringLiteral("https://api.example/mail"));
        // Data without a "url" entry must come through unchanged, with no empty "url" added.
        QCOMPARE(s.breadcrumbs[2].data, (QVariantMap{{"target", "button"}}));
        QCOMPARE(s.breadcrumbs[3].data.value("url").toString(),
                 QStringLiteral("corvanta://account/connect/callback"));
        // Searching the raw bytes also finds a secret that slipped into a field the checks above
        // do not name.
        const QByteArray posted = cr::encodeEvent(s, {"https://r.example", "production", "r1"});
        QVERIFY(!posted.contains("code=") && !posted.contains("state=") &&
                !posted.contains("Bearer"));
        QCOMPARE(
            QJsonDocument::fromJson(posted).object().value("tags").toObject().value("platform"),
            QJsonValue(QStringLiteral("linux")));
    }

    // A crashing run leaves its signal and backtrace; the next launch posts it once and removes
    // it, and keeps it when the endpoint refuses.
    void crashIsSentAtNextLaunch() {
        QTemporaryDir dir;
        // The child ends by signal or by _exit, so its copy of `dir` is never destroyed and the
        // folder is still there for the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            // If the handler cannot be installed the child leaves with status 3, which fails the
            // WIFSIGNALED check below instead of passing for a crash.
            if (cr::installCrashHandler(dir.path())) {
                ::raise(SIGABRT);
            }
            ::_exit(3);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        // The handler must let the process die of the original signal after writing; an exit from
        // within it would fail here.
        QCOMPARE(WTERMSIG(status), SIGABRT);
        const QStringList reports = QDir(dir.path()).entryList({"run-*.crash"}, QDir::Files);
        QCOMPARE(reports.size(), 1);

        const cr::Settings settings{QStringLiteral("https://reports.example/ingest"), "test", "r"};
        QList<HttpRequest> posted;
        // Captured by reference in `send`, so assigning to it changes the endpoint's answer
        // between launches; it starts as a refusal.
        int status200 = 503;
        auto send = [&](const HttpRequest& r) -> std::expected<HttpResponse, HttpError> {
            posted.append(r);
            return HttpResponse{status200, {}, {}};
        };
        // The result counts accepted reports, not attempts: one was posted, yet 0 is returned and
        // the file stays.
        QCOMPARE(cr::sendPendingReports(dir.path(), settings, send), 0);
        QCOMPARE(QDir(dir.path()).entryList({"run-*.crash"}, QDir::Files).size(), 1);
        status200 = 200;
        QCOMPARE(cr::sendPendingReports(dir.path(), settings, send), 1);
        // One refused attempt and one accepted attempt of the same report.
        QCOMPARE(posted.size(), 2);
        QCOMPARE(posted.last().url, QUrl(settings.dsn));
        const QString message =
            QJsonDocument::fromJson(posted.last().body).object().value("message").toString();
        // The signal number is written with two digits, so SIGABRT (6) reads "06".
        QVERIFY2(message.startsWith(QStringLiteral("signal 06\n")), qPrintable(message));
        // More than two line ends means that lines follow the signal line, so the backtrace was
        // written too.
        QVERIFY(message.count(QLatin1Char('\n')) > 2);
        QVERIFY(QDir(dir.path()).entryList({"run-*.crash"}, QDir::Files).isEmpty());

        // Only https endpoints receive reports.
        QFile again(QDir(dir.path()).filePath("run-1.crash"));
        // The folder is empty by now; without a waiting report, the 0 below would prove nothing.
        QVERIFY(again.open(QIODevice::WriteOnly));
        again.write("signal 11\n");
        again.close();
        QCOMPARE(cr::sendPendingReports(dir.path(), {"http://reports.example", "", ""}, send), 0);
        // Still 2: for an http endpoint the sender is not even called.
        QCOMPARE(posted.size(), 2);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CrashReporterTest)
#include "crash_reporter_test.moc"
