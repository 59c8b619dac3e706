/*
 * Tests the two recovery controllers without any view, through their public calls and the actions
 * handed to them. The set-up tests write real files into a temporary folder and read the real
 * clipboard; the unlock tests replace the submit action with a lambda that answers at once or
 * keeps the callback for later. The tests build their own controllers, so no controller state
 * passes from one to the next, but they share one temporary folder and the process environment, so
 * a test that changes a variable has to put it back.
 */
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "recovery/recovery_screens.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The undashed form of 24 characters that the controllers store; the display form adds five dashes
// and is 29 long.
constexpr auto kRecoveryCode = "ABCD0123EFGH4567JKMN89PQ";

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in `_data` supplies the rows
// for the slot of the same name.
class RecoveryScreensTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{
        QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("recovery-XXXXXX"))};

  private slots:
    // The saved file: byte for byte, no final line feed, readable by the user only; a save
    // over an existing file replaces it.
    void savedFileIsExact() {
        // The empty braces give an empty confirm action, which is enough here because saving does
        // not use it.
        RecoveryCodeSetupController setup(SecretBytes(32), QString::fromLatin1(kRecoveryCode), {});
        QCOMPARE(setup.displayCode(), QStringLiteral("ABCD-0123-EFGH-4567-JKMN-89PQ"));
        const QString path = dir_.filePath(QStringLiteral("Corvanta Recovery Code.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is longer than the new 300 bytes, so a save that wrote over it without
        // replacing it would leave a tail of x and fail the size check.
        old.write(QByteArray(1000, 'x'));
        old.close();
        QVERIFY(setup.saveToFile(QUrl::fromLocalFile(path)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.size(), 300);
        QCOMPARE(
            bytes,
            QByteArray(
                "Corvanta Recovery Code\n======================\n\n"
                "ABCD-0123-EFGH-4567-JKMN-89PQ\n\n"
                "If you lose access to your signed-in devices, this code is how you get\n"
                "your encrypted data back. Keep it somewhere safe and private \xE2\x80\x94 anyone\n"
                "with it can decrypt your data, and Corvanta cannot recover or reset it\n"
                "for you."));
        // Only the read and write bits of group and others are compared, and none may be set. The
        // owner's bits are masked out, since platforms may report more of them.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                       QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(setup.didDownload());
        QVERIFY(setup.errorMessage().isEmpty());
    }

    // A place that cannot be written shows the message; a later good save clears it.
    void failedSaveThenGoodSave() {
        RecoveryCodeSetupController setup(SecretBytes(32), QString::fromLatin1(kRecoveryCode), {});
        // The folder "missing" is not created, so the file cannot be opened there.
        QVERIFY(
            !setup.saveToFile(QUrl::fromLocalFile(dir_.filePath(QStringLiteral("missing/x.txt")))));
        QCOMPARE(setup.errorMessage(),
                 QString::fromLatin1(RecoveryCodeSetupController::kSaveFailed));
        QVERIFY(!setup.didDownload());
        // A URL that is not a local file is refused before any file is opened. The error is still
        // set at this point, so the good save that follows has something to clear.
        QVERIFY(!setup.saveToFile(QUrl(QStringLiteral("https://example.com/x.txt"))));
        QVERIFY(setup.saveToFile(QUrl::fromLocalFile(dir_.filePath(QStringLiteral("ok.txt")))));
        QVERIFY(setup.errorMessage().isEmpty());
        QVERIFY(setup.didDownload());
    }

    // The proposed file lies in a folder that exists: the documents folder when the home has
    // one, else the home itself (a fresh home has no Documents). Saving there writes the file.
    void proposedFileIsInAnExistingFolder() {
        // The variables belong to the whole process, so their values are kept here and put back at
        // the end for the tests that run later.
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedDocuments = qgetenv("XDG_DOCUMENTS_DIR");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        QTemporaryDir home;
        // Home and configuration both move to an empty folder, so a documents folder set up on the
        // machine cannot decide the result.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        qunsetenv("XDG_DOCUMENTS_DIR");
        const QString name = QStringLiteral("Corvanta Recovery Code.txt");
        const QUrl fresh = RecoveryCodeSetupController::proposedFile();
        // Asking for the proposed file must not create the documents folder as a side effect.
        QVERIFY(QDir(home.filePath(QStringLiteral("Documents"))).exists() == false);
        QCOMPARE(fresh.toLocalFile(), QDir(home.path()).filePath(name));
        RecoveryCodeSetupController setup(SecretBytes(32), QString::fromLatin1(kRecoveryCode), {});
        QVERIFY(setup.saveToFile(fresh));
        QVERIFY(QFile::exists(fresh.toLocalFile()));

        // Now the folder exists, and the same static call has to give the other answer: the choice
        // is made on each call and not remembered from the first.
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        QCOMPARE(RecoveryCodeSetupController::proposedFile().toLocalFile(),
                 QDir(home.filePath(QStringLiteral("Documents"))).filePath(name));
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
        // The variable was unset above, so when it had no value before there is nothing to put
        // back.
        if (!savedDocuments.isEmpty()) {
            qputenv("XDG_DOCUMENTS_DIR", savedDocuments);
        }
    }

    // A failed save says where and why in the log, never the code.
    void failedSaveIsLoggedWithoutTheCode() {
        RecoveryCodeSetupController setup(SecretBytes(32), QString::fromLatin1(kRecoveryCode), {});
        testing::CategoryLogCapture log("app");
        const QString path = dir_.filePath(QStringLiteral("missing/x.txt"));
        QVERIFY(!setup.saveToFile(QUrl::fromLocalFile(path)));
        QVERIFY(!setup.saveToFile(QUrl(QStringLiteral("https://example.com/x.txt"))));
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(
            lines.at(0).startsWith(QStringLiteral("[Recovery] Could not save the recovery code")),
            qPrintable(lines.at(0)));
        QVERIFY2(lines.at(0).contains(path), qPrintable(lines.at(0)));
        for (const QString& line : lines) {
            // The dashes fall between groups of four, so looking for the first and the last group
            // finds the code in its dashed and its undashed form alike.
            QVERIFY2(
                !line.contains(QStringLiteral("ABCD")) && !line.contains(QStringLiteral("89PQ")),
                qPrintable(line));
        }
    }

    // The copy is the display form, marked as a secret; "Copied" ends after 1.5 s.
    void copy() {
        RecoveryCodeSetupController setup(SecretBytes(32), QString::fromLatin1(kRecoveryCode), {});
        setup.copyCode();
        // The flag is set inside copyCode() itself, so it can be checked without running the event
        // loop.
        QVERIFY(setup.didCopy());
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data != nullptr);
        QCOMPARE(data->text(), QStringLiteral("ABCD-0123-EFGH-4567-JKMN-89PQ"));
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        // The macro runs the event loop while it waits, which the timer needs in order to fire.
        // The limit of 5 s leaves a slow machine ample room beyond the 1.5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!setup.didCopy(), 5000);
    }

    // Confirm hands the key and the code over once; the screen stays working.
    void confirmOnce() {
        int calls = 0;
        SecretBytes key(32);
        RecoveryCodeSetupController setup(key, QString::fromLatin1(kRecoveryCode),
                                          [&](SecretBytes k, QString code) {
                                              ++calls;
                                              // A failed QCOMPARE returns only from this lambda,
                                              // but it still marks the test as failed.
                                              QCOMPARE(k.size(), std::size_t(32));
                                              QCOMPARE(code, QString::fromLatin1(kRecoveryCode));
                                          });
        setup.confirm();
        setup.confirm();
        QCOMPARE(calls, 1);
        // The controller does not clear the flag itself after confirming, so it is still set
        // although the action has returned.
        QVERIFY(setup.isWorking());
    }

    void canSubmit_data() {
        // The kinds travel as plain ints, a type the test data can hold without registering the
        // enum; canSubmit() casts them back.
        QTest::addColumn<QList<int>>("kinds");  // cloud::WrappedKeyKind values
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("canSubmit");
        const QList<int> code{int(cloud::WrappedKeyKind::recoveryCode)};
        QTest::newRow("valid") << code << QString::fromLatin1(kRecoveryCode) << true;
        QTest::newRow("lower case with blanks and dashes")
            << code << QStringLiteral("abcd 0123-efgh 4567-jkmn 89pq") << true;
        QTest::newRow("look-alikes") << code << QStringLiteral("OBCD0123EFGH4567JKMN89PI") << true;
        QTest::newRow("empty") << code << QString() << false;
        QTest::newRow("23 characters")
            << code << QStringLiteral("ABCD0123EFGH4567JKMN89P") << false;
        QTest::newRow("25 characters")
            << code << QStringLiteral("ABCD0123EFGH4567JKMN89PQR") << false;
        // Right length, but the last character is U, which no code contains, so length alone is
        // not enough.
        QTest::newRow("outside the alphabet")
            << code << QStringLiteral("ABCD0123EFGH4567JKMN89PU") << false;
        QTest::newRow("no recovery copy")
            << QList<int>{} << QString::fromLatin1(kRecoveryCode) << false;
        QTest::newRow("passphrase only") << QList<int>{int(cloud::WrappedKeyKind::passphrase)}
                                         << QString::fromLatin1(kRecoveryCode) << false;
        // The recovery code comes second in the list, so a check of the first entry only would
        // fail this row.
        QTest::newRow("passphrase then code")
            << QList<int>{int(cloud::WrappedKeyKind::passphrase),
                          int(cloud::WrappedKeyKind::recoveryCode)}
            << QString::fromLatin1(kRecoveryCode) << true;
    }
    void canSubmit() {
        QFETCH(QList<int>, kinds);
        QFETCH(QString, typed);
        QFETCH(bool, canSubmit);
        QList<cloud::WrappedKeySummary> methods;
        for (const int kind : kinds) {
            cloud::WrappedKeySummary summary;
            summary.kind = static_cast<cloud::WrappedKeyKind>(kind);
            methods << summary;
        }
        QStringList submitted;
        // Answers inside the call, so submit() has to cope with a callback that runs before the
        // action returns.
        RecoveryUnlockController unlock(methods, [&](QString text, auto done) {
            submitted << text;
            done(std::nullopt);
        });
        unlock.setTypedCode(typed);
        QCOMPARE(unlock.canSubmit(), canSubmit);
        // Called in the refused rows too, to show that submit() checks for itself and does not
        // rely on a disabled button.
        unlock.submit();
        // Passed on exactly as typed, or not at all.
        QCOMPARE(submitted, canSubmit ? QStringList{typed} : QStringList{});
        QVERIFY(unlock.errorMessage().isEmpty());
    }

    // While a submission runs nothing more is submitted; a failure shows its text and keeps
    // the field; the next submission clears the message when it starts.
    void submissionLifecycle() {
        // The test relies on the default kind of a summary being the recovery code; with another
        // kind the first submit() would be refused.
        cloud::WrappedKeySummary summary;
        std::function<void(std::optional<QString>)> pending;
        int calls = 0;
        RecoveryUnlockController unlock({summary}, [&](QString, auto done) {
            ++calls;
            // Keeps the callback unanswered, which holds the controller in its working state until
            // the test calls `pending`.
            pending = std::move(done);
        });
        unlock.setTypedCode(QString::fromLatin1(kRecoveryCode));
        unlock.submit();
        QVERIFY(unlock.isWorking());
        QVERIFY(!unlock.canSubmit());
        unlock.submit();
        QCOMPARE(calls, 1);
        pending(QStringLiteral("We couldn't unlock with that recovery code."));
        QVERIFY(!unlock.isWorking());
        QCOMPARE(unlock.errorMessage(),
                 QStringLiteral("We couldn't unlock with that recovery code."));
        QCOMPARE(unlock.typedCode(), QString::fromLatin1(kRecoveryCode));
        // The kept text is still valid, so the retry needs no new typing. The message must be gone
        // while the second attempt is still unanswered.
        unlock.submit();
        QCOMPARE(calls, 2);
        QVERIFY(unlock.errorMessage().isEmpty());
        pending(std::nullopt);
        QVERIFY(!unlock.isWorking());
        QVERIFY(unlock.errorMessage().isEmpty());
    }
};

// Creates the application object that the clipboard and the timers need. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(RecoveryScreensTest)
#include "recovery_screens_test.moc"
