#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "shell/single_instance.hpp"

using namespace corvanta::desktop;

namespace {

using Action = SingleInstance::Request::Action;

// Runs a second launch on its own thread, as a second process would block, until it ends.
// `busy`: how long this thread, the primary's, is kept from its event loop first, as a primary
// under load is.
std::optional<SingleInstance::Answer> forwardFromSecondLaunch(
    const QString& socket, const SingleInstance::Request& request, int* role,
    const QString& lock = {}, std::optional<SingleInstanceError>* error = nullptr,
    std::chrono::milliseconds busy = std::chrono::milliseconds(0)) {
    std::atomic<int> done{-1};
    std::optional<SingleInstance::Answer> answer;
    std::thread second([&] {
        SingleInstance instance(socket, lock);
        const auto answered = instance.start(request);
        answer = instance.forwardedAnswer();
        if (!answered && error) {
            *error = answered.error();
        }
        done = answered ? static_cast<int>(*answered) : -2;
    });
    std::this_thread::sleep_for(busy);
    // The primary answers on this thread's event loop meanwhile.
    QDeadlineTimer deadline(10000);
    while (done.load() == -1 && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    second.join();
    *role = done.load();
    return answer;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString socket() const { return QDir(dir_.path()).filePath(QStringLiteral("s.socket")); }
    QString lock() const { return QDir(dir_.path()).filePath(QStringLiteral("data/a.lock")); }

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

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        const QString link =
            QStringLiteral("corvanta://activity/9f3e1c2a-1111-4222-8333-444455556666");
        QTest::newRow("plain") << QStringList{} << int(Action::open) << ""
                               << ""
                               << "";
        QTest::newRow("url") << QStringList{link} << int(Action::open) << "" << link << "";
        QTest::newRow("palette") << QStringList{"--palette"} << int(Action::palette) << ""
                                 << ""
                                 << "";
        QTest::newRow("quick capture")
            << QStringList{"--quick-capture"} << int(Action::quickCapture) << ""
            << ""
            << "";
        QTest::newRow("quick add, one argument")
            << QStringList{"--quick-add", "Call mom tomorrow at 5pm"} << int(Action::quickAdd)
            << "Call mom tomorrow at 5pm"
            << ""
            << "";
        // Unquoted words are the rest of the line, options among them included.
        QTest::newRow("quick add, the rest of the line")
            << QStringList{"--quick-add", "Buy", "milk", "--palette"} << int(Action::quickAdd)
            << "Buy milk --palette"
            << ""
            << "";
        QTest::newRow("options left to others")
            << QStringList{"--no-sandbox", "--palette"} << int(Action::palette) << ""
            << ""
            << "";
        QTest::newRow("quick add without text") << QStringList{"--quick-add"} << 0 << ""
                                                << ""
                                                << "--quick-add needs the text to add.";
        QTest::newRow("quick add of blanks") << QStringList{"--quick-add", "  "} << 0 << ""
                                             << ""
                                             << "--quick-add needs the text to add.";
        QTest::newRow("quick add too long")
            << QStringList{"--quick-add", QString(SingleInstance::kMaxQuickAddChars + 1, u'x')} << 0
            << ""
            << ""
            << "--quick-add takes at most 8000 characters.";
        QTest::newRow("quick add at the limit")
            << QStringList{"--quick-add", QString(SingleInstance::kMaxQuickAddChars, u'x')}
            << int(Action::quickAdd) << QString(SingleInstance::kMaxQuickAddChars, u'x') << ""
            << "";
        QTest::newRow("two actions")
            << QStringList{"--palette", "--quick-capture"} << 0 << ""
            << ""
            << "Give only one of --palette, --quick-add and --quick-capture.";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QString, error);
        arguments.prepend(QStringLiteral("corvanta-desktop"));
        const auto request = SingleInstance::requestFromArguments(arguments);
        if (!error.isEmpty()) {
            QVERIFY(!request.has_value());
            QCOMPARE(request.error().message, error);
            return;
        }
        QVERIFY(request.has_value());
        QCOMPARE(int(request->action), action);
        QCOMPARE(request->text, text);
        QCOMPARE(request->url, url.isEmpty() ? std::nullopt : std::optional(QUrl(url)));
    }

    // Every launcher action of the desktop entry runs a command line the parser takes.
    void desktopEntryActionsParse() {
        QFile entry(QStringLiteral(CORVANTA_DESKTOP_ENTRY));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList actions;
        bool inAction = false;
        for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
            if (line.startsWith(u'[')) {
                inAction = line.startsWith(u"[Desktop Action ");
            } else if (inAction && line.startsWith(u"Exec=")) {
                const auto request = SingleInstance::requestFromArguments(
                    line.mid(5).split(u' ', Qt::SkipEmptyParts));
                QVERIFY2(request.has_value(), qPrintable(line));
                actions.append(QString::number(int(request->action)));
            }
        }
        QCOMPARE(actions, QStringList{QString::number(int(Action::quickCapture))});
    }

    // Each action travels to the running instance; the instance's answer (a quick add's
    // sentence) travels back to the second launch, also one given after the request was
    // acknowledged; requests without one get none.
    void commandLineIsForwarded() {
        SingleInstance first(socket());
        QVERIFY(first.start({}));
        QSignalSpy requested(&first, &SingleInstance::requested);
        first.setAnswerer([](const SingleInstance::Request& r, SingleInstance::Reply reply) {
            if (r.action != Action::quickAdd) {
                reply(std::nullopt);
                return;
            }
            SingleInstance::Answer answer{QStringLiteral("Added “%1” to Corvanta.").arg(r.text),
                                          r.text == u"fail"};
            if (r.text == u"later") {
                QTimer::singleShot(800, [reply, answer] { reply(answer); });
                return;
            }
            reply(answer);
        });
        SingleInstance::Request palette;
        palette.action = Action::palette;
        SingleInstance::Request add;
        add.action = Action::quickAdd;
        add.text = QStringLiteral("Call mom");
        // The longest line the command line lets through, in characters of three UTF-8 bytes.
        SingleInstance::Request longest = add;
        longest.text = QString(SingleInstance::kMaxQuickAddChars, u'€');
        SingleInstance::Request failing = add;
        failing.text = QStringLiteral("fail");
        SingleInstance::Request later = add;
        later.text = QStringLiteral("later");
        const struct {
            SingleInstance::Request request;
            std::optional<SingleInstance::Answer> answer;
        } cases[] = {
            {palette, std::nullopt},
            {add, SingleInstance::Answer{QStringLiteral("Added “Call mom” to Corvanta."), false}},
            {failing, SingleInstance::Answer{QStringLiteral("Added “fail” to Corvanta."), true}},
            {later, SingleInstance::Answer{QStringLiteral("Added “later” to Corvanta."), false}},
            {longest,
             SingleInstance::Answer{QStringLiteral("Added “%1” to Corvanta.").arg(longest.text),
                                    false}},
        };
        for (const auto& c : cases) {
            int role = -1;
            const auto answer = forwardFromSecondLaunch(socket(), c.request, &role);
            QCOMPARE(role, static_cast<int>(SingleInstance::Role::forwarded));
            QCOMPARE(answer, c.answer);
        }
        QTRY_COMPARE(requested.size(), 5);
        const auto got = requested.at(1).at(0).value<SingleInstance::Request>();
        QCOMPARE(got.action, Action::quickAdd);
        QCOMPARE(got.text, QStringLiteral("Call mom"));
        QCOMPARE(requested.at(0).at(0).value<SingleInstance::Request>().action, Action::palette);

        // A launcher of an older or newer build: no action, or one this build does not know,
        // only brings the window forward.
        for (const QByteArray& line : {QByteArray(R"({"activationToken":"t"})"),
                                       QByteArray(R"({"action":"dance","text":"x"})")}) {
            QLocalSocket raw;
            raw.connectToServer(socket());
            QVERIFY(raw.waitForConnected(3000));
            raw.write(line + '\n');
            QTRY_VERIFY(raw.canReadLine() || raw.state() != QLocalSocket::ConnectedState);
            QCOMPARE(raw.readLine().trimmed(), QByteArray("ok"));
        }
        QTRY_COMPARE(requested.size(), 7);
        for (int i = 5; i < 7; ++i) {
            const auto plain = requested.at(i).at(0).value<SingleInstance::Request>();
            QCOMPARE(plain.action, Action::open);
            QVERIFY(plain.text.isEmpty());
        }

        // A quick add longer than the command line lets through is neither answered nor added.
        {
            QLocalSocket raw;
            raw.connectToServer(socket());
            QVERIFY(raw.waitForConnected(3000));
            const QString text(SingleInstance::kMaxQuickAddChars + 1, u'x');
            raw.write("{\"action\":\"quickAdd\",\"text\":\"" + text.toUtf8() + "\"}\n");
            QTRY_VERIFY(raw.state() != QLocalSocket::ConnectedState);
            QCOMPARE(raw.readAll(), QByteArray("ok\n"));
        }
        int role = -1;
        QCOMPARE(forwardFromSecondLaunch(socket(), palette, &role), std::nullopt);
        QCOMPARE(role, static_cast<int>(SingleInstance::Role::forwarded));
        QTRY_COMPARE(requested.size(), 8);
        QCOMPARE(requested.at(7).at(0).value<SingleInstance::Request>().action, Action::palette);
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

    // The account's lock decides who runs: with the socket file removed (as a temp cleaner
    // does), the running instance listens again and takes a later launch's request.
    void removedSocketIsRecreatedByTheLockHolder() {
        SingleInstance first(socket(), lock());
        const auto started = first.start({});
        QVERIFY(started);
        QCOMPARE(*started, SingleInstance::Role::primary);
        QCOMPARE(QFileInfo(lock()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
        QSignalSpy requested(&first, &SingleInstance::requested);
        QVERIFY(QFile::remove(socket()));

        // The launch finds nobody at first (the primary is busy and has not noticed yet), and
        // then hands its request over once, not again on every look until its deadline: after
        // the launch has ended and the primary has served whatever reached it, exactly one.
        const auto settled = [&requested](int expected) {
            QDeadlineTimer quiet(1500);
            while (!quiet.hasExpired() && requested.size() <= expected) {
                QTest::qWait(20);
            }
            return requested.size();
        };
        int role = -1;
        forwardFromSecondLaunch(socket(), {std::nullopt, QString(), Action::palette, QString()},
                                &role, lock(), nullptr, std::chrono::milliseconds(200));
        QCOMPARE(role, int(SingleInstance::Role::forwarded));
        QCOMPARE(settled(1), 1);
        QCOMPARE(requested.at(0).at(0).value<SingleInstance::Request>().action, Action::palette);

        // Once more, now that the replaced server is gone.
        QVERIFY(QFile::remove(socket()));
        forwardFromSecondLaunch(socket(), {}, &role, lock(), nullptr,
                                std::chrono::milliseconds(200));
        QCOMPARE(role, int(SingleInstance::Role::forwarded));
        QCOMPARE(settled(2), 2);
        QCOMPARE(requested.at(1).at(0).value<SingleInstance::Request>().action, Action::open);
    }

    // Connections that send nothing, or half a request, keep no later launch out and are
    // closed: the oldest at once when too many are waiting, the rest at their deadline.
    void idleConnectionsAreClosed() {
        SingleInstance first(socket(), lock());
        QVERIFY(first.start({}));
        QSignalSpy requested(&first, &SingleInstance::requested);
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < SingleInstance::kMaxWaitingConnections + 3; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(socket());
            QVERIFY(idle.back()->waitForConnected(3000));
            if (i % 2 == 1) {
                idle.back()->write("{\"action\":\"pal");
                QVERIFY(idle.back()->waitForBytesWritten(3000));
            }
        }
        const auto open = [&] {
            return std::count_if(idle.begin(), idle.end(), [](const auto& s) {
                return s->state() == QLocalSocket::ConnectedState;
            });
        };
        QTRY_COMPARE(open(), SingleInstance::kMaxWaitingConnections);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(idle[i]->state(), QLocalSocket::UnconnectedState);
        }

        int role = -1;
        forwardFromSecondLaunch(socket(), {}, &role, lock());
        QCOMPARE(role, int(SingleInstance::Role::forwarded));
        QCOMPARE(requested.size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(open(), 0, SingleInstance::kRequestDeadlineMs + 3000);
        for (const auto& s : idle) {
            QCOMPARE(s->readAll(), QByteArray());
        }
        QCOMPARE(requested.size(), 1);
    }

    // A holder of the lock that does not answer (its socket gone for good) keeps later
    // launches out; once it ends, the next launch runs.
    void heldLockRefusesASecondInstance() {
        {
            SingleInstance holder(QDir(dir_.path()).filePath(QStringLiteral("other.socket")),
                                  lock());
            QVERIFY(holder.start({}));
            int role = -1;
            std::optional<SingleInstanceError> error;
            forwardFromSecondLaunch(socket(), {}, &role, lock(), &error);
            QCOMPARE(role, -2);
            QVERIFY(error);
            QVERIFY(error->anotherInstance);
            QVERIFY2(error->message.startsWith(
                         QStringLiteral("Corvanta is already running on this account")),
                     qPrintable(error->message));
            // It did not take the socket path either.
            QVERIFY(!QFileInfo::exists(socket()));
        }
        SingleInstance next(socket(), lock());
        const auto role = next.start({});
        QVERIFY(role);
        QCOMPARE(*role, SingleInstance::Role::primary);
    }

    // The lock is held only on a plain file of this user's: anything else at its path (a link,
    // even to a file of this user's, a folder, a pipe, another user's file) keeps every launch
    // from running, saying what is wrong, and what it points to is left as it was.
    void unusableLockFileFailsClosed_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("link to a file") << "link";
        QTest::newRow("link to nothing") << "dangling link";
        QTest::newRow("folder") << "folder";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("another user's file") << "foreign";
    }
    void unusableLockFileFailsClosed() {
        QFETCH(QString, state);
        if (state == u"foreign" && ::getuid() != 0) {
            QSKIP("giving a file to another user needs root");
        }
        QTemporaryDir data;
        const QString lockPath = QDir(data.path()).filePath(QStringLiteral("a.lock"));
        const QString target = QDir(data.path()).filePath(QStringLiteral("target"));
        const QByteArray lockName = QFile::encodeName(lockPath);
        if (state == u"link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept");
            file.close();
            QVERIFY(QFile::link(target, lockPath));
        } else if (state == u"dangling link") {
            QVERIFY(QFile::link(target, lockPath));
        } else if (state == u"folder") {
            QVERIFY(QDir().mkdir(lockPath));
        } else if (state == u"pipe") {
            QCOMPARE(::mkfifo(lockName.constData(), 0600), 0);
        } else {
            QFile file(lockPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
        }

        // Two launches that do not find each other's socket: neither runs.
        for (const char* name : {"one.socket", "two.socket"}) {
            SingleInstance instance(QDir(dir_.path()).filePath(QString::fromLatin1(name)),
                                    lockPath);
            const auto role = instance.start({});
            QVERIFY2(!role, name);
            QVERIFY(role.error().lockUnusable);
            QVERIFY(!role.error().anotherInstance);
            QVERIFY2(role.error().message.contains(lockPath), qPrintable(role.error().message));
            QVERIFY2(role.error().advice.contains(lockPath) &&
                         role.error().advice.contains(u"Remove that file"),
                     qPrintable(role.error().advice));
        }
        if (state == u"link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("kept"));
        } else if (state == u"dangling link") {
            QVERIFY(!QFileInfo::exists(target));
        }
        struct stat st {};
        QCOMPARE(::lstat(lockName.constData(), &st), 0);
        QCOMPARE(S_ISLNK(st.st_mode), state.contains(u"link"));
    }

    // The folder the lock goes in must be a private folder of this user's: a link (even to a
    // private folder of this user's) or another user's folder keeps every launch from
    // running, with advice about the folder, not a file; nothing is made inside it.
    void unusableDataFolderFailsClosed_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("link to a private folder") << "link";
        QTest::newRow("another user's folder") << "foreign";
    }
    void unusableDataFolderFailsClosed() {
        QFETCH(QString, state);
        if (state == u"foreign" && ::getuid() != 0) {
            QSKIP("giving a folder to another user needs root");
        }
        QTemporaryDir data;
        const QString target = QDir(data.path()).filePath(QStringLiteral("target"));
        const QString folder = QDir(data.path()).filePath(QStringLiteral("Data"));
        QVERIFY(QDir().mkpath(state == u"link" ? target : folder));
        if (state == u"link") {
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0700), 0);
            QVERIFY(QFile::link(target, folder));
        } else {
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        const QString lockPath = QDir(folder).filePath(QStringLiteral("a.lock"));
        SingleInstance instance(QDir(dir_.path()).filePath(QStringLiteral("d.socket")), lockPath);
        const auto role = instance.start({});
        QVERIFY(!role);
        QVERIFY(role.error().lockUnusable);
        QVERIFY2(role.error().message.contains(folder), qPrintable(role.error().message));
        QVERIFY2(role.error().advice.contains(folder) &&
                     role.error().advice.contains(u"not a private folder of yours") &&
                     !role.error().advice.contains(u"Remove that file"),
                 qPrintable(role.error().advice));
        QVERIFY(!QFileInfo::exists(lockPath));
        QVERIFY(QDir(state == u"link" ? target : folder).isEmpty());
    }

    // A primary that holds its lock until the process ends keeps later launches out after it
    // is gone, for as long as the process winds down.
    void lockHeldUntilExitOutlivesTheInstance() {
        const QString held = QDir(dir_.path()).filePath(QStringLiteral("held/a.lock"));
        {
            SingleInstance first(QDir(dir_.path()).filePath(QStringLiteral("held.socket")), held);
            QCOMPARE(first.start({}), SingleInstance::Role::primary);
            first.holdLockUntilExit();
        }
        SingleInstance next(QDir(dir_.path()).filePath(QStringLiteral("next.socket")), held);
        const auto role = next.start({});
        QVERIFY(!role);
        QVERIFY(role.error().anotherInstance);
    }

    // The runtime folder when it is set, this user's and private; else a private folder of this
    // user's in the temporary folder, made when missing and refused when it is anyone else's,
    // open to others or a link.
    void socketFolderRules_data() {
        QTest::addColumn<QString>("runtime");  // "private", "open", "long" or "unset"
        QTest::addColumn<QString>(
            "fallback");  // what is there before: "none", "private", "open",
                          // "link", "foreign" or "long" (the temporary folder deep)
        QTest::addColumn<QString>("expected");  // "runtime", "fallback", "tmp" or "refused"
        QTest::newRow("private runtime folder") << "private"
                                                << "none"
                                                << "runtime";
        QTest::newRow("no runtime folder") << "unset"
                                           << "none"
                                           << "fallback";
        QTest::newRow("no runtime folder, fallback kept") << "unset"
                                                          << "private"
                                                          << "fallback";
        QTest::newRow("runtime folder open to others") << "open"
                                                       << "none"
                                                       << "fallback";
        QTest::newRow("fallback open to others") << "unset"
                                                 << "open"
                                                 << "refused";
        QTest::newRow("fallback is a link") << "unset"
                                            << "link"
                                            << "refused";
        QTest::newRow("fallback of another user") << "unset"
                                                  << "foreign"
                                                  << "refused";
        // A runtime folder so deep that the socket's path does not fit its address.
        QTest::newRow("runtime path too long") << "long"
                                               << "none"
                                               << "fallback";
        QTest::newRow("runtime path too long, fallback of another user") << "long"
                                                                         << "foreign"
                                                                         << "refused";
        // The temporary folder too deep as well: /tmp itself.
        QTest::newRow("runtime and temporary paths too long") << "long"
                                                              << "long"
                                                              << "tmp";
    }
    void socketFolderRules() {
        QFETCH(QString, runtime);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        if (fallback == u"foreign" && ::getuid() != 0) {
            QSKIP("giving a folder to another user needs root");
        }
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTemp = qgetenv("TMPDIR");
        QTemporaryDir runtimeTop;
        QTemporaryDir tempTop;
        const QString deep(100, u'd');
        const auto deepIn = [&deep](const QTemporaryDir& top) {
            const QString path = QDir(top.path()).filePath(deep);
            QDir().mkpath(path);
            return path;
        };
        const QString runtimePath = runtime == u"long" ? deepIn(runtimeTop) : runtimeTop.path();
        const QString tempPath = fallback == u"long" ? deepIn(tempTop) : tempTop.path();
        ::chmod(QFile::encodeName(runtimePath).constData(), runtime == u"open" ? 0755 : 0700);
        if (runtime == u"unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimePath));
        }
        qputenv("TMPDIR", QFile::encodeName(tempPath));
        const QString folder = (expected == u"tmp" ? QStringLiteral("/tmp") : tempPath) +
                               QStringLiteral("/corvanta-desktop-%1").arg(::getuid());
        const QByteArray folderName = QFile::encodeName(folder);
        if (expected == u"tmp") {
            struct stat there {};
            if (::lstat(folderName.constData(), &there) == 0 &&
                (!S_ISDIR(there.st_mode) || there.st_uid != ::getuid() ||
                 (there.st_mode & 0077) != 0)) {
                QSKIP("/tmp holds an unusable folder of that name");
            }
        } else if (fallback == u"link") {
            QVERIFY(QDir().mkpath(tempPath + QStringLiteral("/elsewhere")));
            ::chmod(QFile::encodeName(tempPath + QStringLiteral("/elsewhere")).constData(), 0700);
            QVERIFY(QFile::link(tempPath + QStringLiteral("/elsewhere"), folder));
        } else if (fallback != u"none" && fallback != u"long") {
            QCOMPARE(::mkdir(folderName.constData(), fallback == u"open" ? 0755 : 0700), 0);
            ::chmod(folderName.constData(), fallback == u"open" ? 0755 : 0700);
            if (fallback == u"foreign") {
                QCOMPARE(::chown(folderName.constData(), 65534, 65534), 0);
            }
        }

        const auto path = SingleInstance::defaultSocketPath();
        qputenv("TMPDIR", savedTemp);
        if (savedRuntime.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        }
        if (expected == u"refused") {
            QVERIFY(!path);
            return;
        }
        QVERIFY2(path, path ? "" : qPrintable(path.error().message));
        QVERIFY2(SingleInstance::socketPathFits(*path), qPrintable(*path));
        if (expected == u"runtime") {
            QCOMPARE(*path, runtimePath + QStringLiteral("/corvanta-desktop.socket"));
            QVERIFY(!QFileInfo::exists(folder));
            return;
        }
        QCOMPARE(*path, folder + QStringLiteral("/corvanta-desktop.socket"));
        struct stat st {};
        QCOMPARE(::lstat(folderName.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(st.st_uid, ::getuid());

        // A callback's launch there reaches the instance listening there.
        SingleInstance first(*path);
        QCOMPARE(first.start({}), SingleInstance::Role::primary);
        QSignalSpy requested(&first, &SingleInstance::requested);
        const QUrl url(QStringLiteral("corvanta://oauth/callback?code=c&state=s"));
        int role = -1;
        forwardFromSecondLaunch(*path, SingleInstance::Request{url, {}}, &role);
        QCOMPARE(role, static_cast<int>(SingleInstance::Role::forwarded));
        QTRY_COMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).value<SingleInstance::Request>().url, std::optional(url));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
