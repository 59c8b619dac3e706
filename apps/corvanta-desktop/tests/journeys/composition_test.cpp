// The application's composition, whole and quick: `Application` started offscreen over folders
// of its own and a loopback address where no cloud answers, every hook a screen or service
// calls filled by its installer, a first window shown, then quit, everything it built taken down
// again. No cloud and no sign-in: a hook left empty by a change, or a fault in the order things
// are taken down at quit, fails here in seconds rather than minutes into a journey.

#include <QElapsedTimer>
#include <QFuture>
#include <QTcpServer>
#include <QTest>
#include <memory>

#include "app/application.hpp"
#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "keys/secret_store.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

// A loopback port nothing listens on: one the kernel gave and that was let go again.
quint16 closedLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 9;
    }
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

}  // namespace

class CompositionTest : public QObject {
    Q_OBJECT

  private slots:
    void startsWithEveryHookFilledAndQuits() {
        const QString address = QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort());
        ApplicationOptions options;
        options.arguments = {QCoreApplication::applicationFilePath()};
        options.apiUrl = QStringLiteral("http://") + address;
        options.grpcUrl = address;
        options.secretStore =
            std::make_shared<FileSecretStore>(folders().device + QStringLiteral("/secrets"));
        options.singleInstance = false;
        options.developmentBuild = true;
        auto app = std::make_unique<Application>(std::move(options));
        QElapsedTimer elapsed;
        elapsed.start();
        const auto started = app->start();
        QVERIFY2(started.has_value(), started ? "" : qPrintable(started.error()));
        const QStringList unset = app->unsetHooks();
        QVERIFY2(unset.isEmpty(), qPrintable(QStringLiteral("%1 hooks left unset: %2")
                                                 .arg(unset.size())
                                                 .arg(unset.join(QStringLiteral(", ")))));
        // Nobody is signed in: the start-up window comes, and the main window does not. It
        // quits while the start-up still tries to reach the cloud, as a person may.
        JOURNEY_WAIT(app->window(kSplash) != nullptr && app->window(kSplash)->isVisible(),
                     QStringLiteral("no start-up window shows"));
        JOURNEY_VERIFY(app->window(kMain) == nullptr || !app->window(kMain)->isVisible(),
                       QStringLiteral("the main window shows before anyone signed in"));
        QFuture<void> done = app->quit();
        JOURNEY_WAIT(done.isFinished(), QStringLiteral("the application does not finish quitting"));
        app.reset();
        qInfo("started, checked and quit in %lld ms", static_cast<long long>(elapsed.elapsed()));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("composition"),
                             [](int c, char** v, const QString&) {
                                 CompositionTest test;
                                 return QTest::qExec(&test, c, v);
                             });
}

#include "composition_test.moc"
