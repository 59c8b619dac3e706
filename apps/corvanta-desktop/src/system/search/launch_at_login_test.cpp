// The login item as an autostart entry: written, read back and removed; the entry's Exec line
// for awkward paths; failures logged with the requested state and answered false.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "system/search/launch_at_login.hpp"

using namespace corvanta::desktop;
using Status = LaunchAtLoginService::Status;

namespace {

// Holds what the handler below caught since the last init(), so a test can count the lines of one
// failure.
QStringList logged;
// A Qt message handler is a plain function pointer and cannot capture, hence the list at namespace
// level. While it is installed, messages are collected instead of printed.
void capture(QtMsgType, const QMessageLogContext&, const QString& text) {
    logged.append(text);
}

// QVERIFY returns from this helper only: when the file cannot be opened the test counts as failed,
// but the caller still runs on. The bytes are flushed when `file` is destroyed, so they are on
// disk before the service reads them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// Wherever a service is created here it gets a folder inside a QTemporaryDir, which keeps the
// user's own autostart folder out of the tests.
class LaunchAtLoginTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test function and each data row, so messages of one never count in another.
    void init() {
        logged.clear();
        qInstallMessageHandler(capture);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void writtenReadBackRemoved() {
        QTemporaryDir home;
        // Neither "config" nor "autostart" exists in the new folder, so enabling has to create
        // both levels.
        LaunchAtLoginService service(home.filePath("config/autostart"), "/opt/corvanta/bin/app");
        QCOMPARE(service.status(), Status::notRegistered);
        QVERIFY(service.setEnabled(true));
        QCOMPARE(service.status(), Status::enabled);
        QFile entry(service.entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
        // The newlines on both sides make this a match of the whole line: an argument after the
        // path would fail it.
        QVERIFY(text.contains("\nExec=\"/opt/corvanta/bin/app\"\n"));
        // Enabling again rewrites the same entry.
        QVERIFY(service.setEnabled(true));
        QVERIFY(service.setEnabled(false));
        QCOMPARE(service.status(), Status::notRegistered);
        QVERIFY(!QFile::exists(service.entryPath()));
        // Removing what is not there is no failure.
        QVERIFY(service.setEnabled(false));
        // Covers the whole sequence, the repeated enable and the repeated removal included.
        QVERIFY(logged.isEmpty());
    }

    // What the status reads from an entry someone else wrote or edited.
    void statusOfExistingEntry_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<Status>("status");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nExec=x\n") << Status::enabled;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n")
                                << Status::notRegistered;
        // The value decides, not the presence of the key, and blanks around "=" are accepted.
        QTest::newRow("hidden false")
            << QByteArray("[Desktop Entry]\nHidden = false\n") << Status::enabled;
        // A `Hidden` below another group header belongs to that group and leaves the entry
        // enabled.
        QTest::newRow("hidden in an action group")
            << QByteArray("[Desktop Entry]\nExec=x\n[Desktop Action new]\nHidden=true\n")
            << Status::enabled;
    }
    void statusOfExistingEntry() {
        QFETCH(QByteArray, entry);
        QFETCH(Status, status);
        QTemporaryDir folder;
        LaunchAtLoginService service(folder.path(), "/bin/app");
        writeFile(service.entryPath(), entry);
        QCOMPARE(service.status(), status);
    }

    void execQuoting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("space") << "/home/me/My Apps/corvanta"
                               << QByteArray("Exec=\"/home/me/My Apps/corvanta\"");
        // Each reserved character ends up behind two backslashes: quoting the argument adds one,
        // and escaping the string value doubles it.
        QTest::newRow("reserved") << "/a\"b$c`d" << QByteArray("Exec=\"/a\\\\\"b\\\\$c\\\\`d\"");
        // The same two steps turn one backslash into four: quoting makes two of it, escaping makes
        // four.
        QTest::newRow("backslash") << "/a\\b" << QByteArray("Exec=\"/a\\\\\\\\b\"");
        // "%" starts a field code in an Exec line, so a literal one is doubled.
        QTest::newRow("percent") << "/100%/app" << QByteArray("Exec=\"/100%%/app\"");
    }
    void execQuoting() {
        QFETCH(QString, path);
        QFETCH(QByteArray, exec);
        const QByteArray text = LaunchAtLoginService::entryText(path);
        QVERIFY2(text.contains("\n" + exec + "\n"), text.constData());
    }

    // The autostart folder's place is taken by a file: enabling fails; the entry's place is a
    // folder with a file in it: disabling fails. Each logs once and the status stays as read.
    void failures() {
        QTemporaryDir home;
        writeFile(home.filePath("autostart"), "not a folder");
        LaunchAtLoginService blocked(home.filePath("autostart"), "/bin/app");
        QVERIFY(!blocked.setEnabled(true));
        QCOMPARE(blocked.status(), Status::notRegistered);
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.at(0).startsWith("[LaunchAtLoginService] setEnabled(true) failed: "),
                 qPrintable(logged.at(0)));

        // init() does not run between the two halves of this test, so the first failure is cleared
        // by hand.
        logged.clear();
        LaunchAtLoginService stuck(home.filePath("other"), "/bin/app");
        QVERIFY(QDir().mkpath(stuck.entryPath()));
        // With a file inside, the folder at the entry's path cannot be removed as an empty one
        // either.
        writeFile(stuck.entryPath() + "/inside", "x");
        QVERIFY(!stuck.setEnabled(false));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.at(0).startsWith("[LaunchAtLoginService] setEnabled(false) failed: " +
                                         stuck.entryPath()),
                 qPrintable(logged.at(0)));
        // The same folder also blocks writing, and it is not read back as an entry.
        QVERIFY(!stuck.setEnabled(true));
        QCOMPARE(stuck.status(), Status::notRegistered);
    }
};

QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "launch_at_login_test.moc"
