#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "shell/single_instance.hpp"

using namespace corvanta::desktop;

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString socket() const { return QDir(dir_.path()).filePath(QStringLiteral("s.socket")); }

  private slots:
    void init() { QFile::remove(socket()); }

    // The second launch hands over its URL and activation token and is told to exit; a plain
    // second launch asks only to come forward.
    void secondInstanceDeliversItsUrl() {
        SingleInstance first(socket());
        const auto started = first.start({});
        QVERIFY(started);
        QCOMPARE(*started, SingleInstance::Role::primary);
        QCOMPARE(QFileInfo(socket()).permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
        QSignalSpy requested(&first, &SingleInstance::requested);

        const QUrl url(QStringLiteral("corvanta://activity/9f3e1c2a-1111-4222-8333-444455556666"));
        for (const auto& request :
             {SingleInstance::Request{url, QStringLiteral("token-1")}, SingleInstance::Request{}}) {
            std::atomic<int> role{-1};
            std::thread second([&] {
                SingleInstance instance(socket());
                const auto answered = instance.start(request);
                role = answered ? static_cast<int>(*answered) : -2;
            });
            QTRY_VERIFY(role.load() != -1);
            second.join();
            QCOMPARE(role.load(), static_cast<int>(SingleInstance::Role::forwarded));
        }
        QTRY_COMPARE(requested.size(), 2);
        const auto withUrl = requested.at(0).at(0).value<SingleInstance::Request>();
        QCOMPARE(withUrl.url, std::optional(url));
        QCOMPARE(withUrl.activationToken, QStringLiteral("token-1"));
        const auto plain = requested.at(1).at(0).value<SingleInstance::Request>();
        QVERIFY(!plain.url);
        QVERIFY(plain.activationToken.isEmpty());
    }

    // A socket file left by a crashed instance is taken over.
    void staleSocketIsReplaced() {
        {
            QLocalServer crashed;
            QVERIFY(crashed.listen(socket()));
            crashed.setMaxPendingConnections(0);
            crashed.close();
        }
        QFile stale(socket());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance instance(socket());
        const auto role = instance.start({});
        QVERIFY(role);
        QCOMPARE(*role, SingleInstance::Role::primary);
    }

    // The runtime folder must be set, this user's and private; nothing falls back elsewhere.
    void runtimeFolderRules() {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const auto ok = SingleInstance::defaultSocketPath();
        QVERIFY(ok);
        QCOMPARE(*ok, runtime.path() + QStringLiteral("/corvanta-desktop.socket"));
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
        QVERIFY(!SingleInstance::defaultSocketPath());
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(!SingleInstance::defaultSocketPath());
        qputenv("XDG_RUNTIME_DIR", saved);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
