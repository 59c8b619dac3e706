/*
 * Tests the unread rule, the menu titles, the refresh and sign-out sequence and the tray menu
 * built from the list. Queries never reach a store: each test keeps the callback it is handed and
 * calls it when it wants the result to arrive, which makes late answers easy to stage. The badge
 * and window doubles record what they are told. Notifications posted to a ChangeCenter are
 * delivered through the event loop, so their effects are awaited with QTRY_COMPARE, while direct
 * refresh() calls and answers take effect at once.
 */
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include "data/change_names.hpp"
#include "shell/tray_menu.hpp"
#include "shell/unread_threads.hpp"
#include "shell/window_manager.hpp"

// Lets QTest store threads in data columns and QFETCH read them back; it has to stand at global
// scope, before its first use.
Q_DECLARE_METATYPE(corvanta::desktop::MessageThread)

using namespace corvanta::desktop;

namespace {

// A fixed present from which the other times are derived, so no result depends on the real clock.
constexpr Instant kUnreadNow{1'800'000'000.0};

// Keeps each call in order, "no badge" included, so the list's size tells how often something was
// published.
struct UnreadRecordingBadge : UnreadBadge {
    QList<std::optional<int>> counts;
    void setCount(std::optional<int> count) override { counts.append(count); }
};

// Reports no window as existing or visible and records the ids it is asked to open.
struct UnreadNoWindows : WindowBackend {
    QStringList opened;
    bool exists(const QString&) const override { return false; }
    bool anyVisible() const override { return false; }
    void open(const QString& id) override { opened.append(id); }
    void close(const QString&) override {}
    void activateApplication() override {}
};

Message unreadMessage(bool read, std::optional<Instant> snoozedUntil = std::nullopt,
                      double at = 0) {
    Message m;
    m.id = QUuid::createUuid();
    m.isRead = read;
    m.snoozedUntil = snoozedUntil;
    // `at` shifts the message in seconds from a base 100 seconds before now, so the default lies
    // in the past.
    m.timestamp = Instant{kUnreadNow.secondsSince1970 - 100 + at};
    m.sender = QStringLiteral("Ann Lee <ann@example.com>");
    m.title = QStringLiteral("Quarterly plan");
    return m;
}

MessageThread unreadThread(QList<Message> messages) {
    MessageThread t;
    t.messages = std::move(messages);
    return t;
}

// With no messages loaded, both isUnread() and the title have only the row to go by.
MessageThread unreadRowOnly(bool allRead, const QString& subject) {
    MessageThread t;
    Thread row;
    row.id = QUuid::createUuid();
    row.subject = subject;
    row.isAllRead = allRead;
    t.threadRow = row;
    return t;
}

// The unread conversations a tray menu lists, answered by the test through `answer`, and a
// window manager over no windows.
struct TrayRig {
    // Members are built in this order and destroyed in reverse: `unread` and `windows` hold
    // references to members above them, so those must come first. The query also captures `this`,
    // so a rig must stay where it was built.
    ChangeCenter changes;
    UnreadRecordingBadge badge;
    std::function<void(QList<MessageThread>)> answer;
    // Ignores the limit and keeps the latest callback only; a second refresh() replaces one still
    // unanswered.
    UnreadThreads unread{[this](int, auto a) { answer = std::move(a); }, badge,
                         [] { return kUnreadNow; }, changes};
    UnreadNoWindows backend;
    WindowManager windows{backend, changes};
};

}  // namespace

class UnreadThreadsTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest runs unreadRule() once for each row added here.
    void unreadRule_data() {
        QTest::addColumn<MessageThread>("thread");
        QTest::addColumn<bool>("unread");
        // The read message comes first, to show that a single unread one anywhere is enough.
        QTest::newRow("one unread")
            << unreadThread({unreadMessage(true), unreadMessage(false)}) << true;
        QTest::newRow("all read") << unreadThread({unreadMessage(true)}) << false;
        QTest::newRow("snoozed until tomorrow")
            << unreadThread({unreadMessage(false, Instant{kUnreadNow.secondsSince1970 + 86400})})
            << false;
        QTest::newRow("snooze passed")
            << unreadThread({unreadMessage(false, Instant{kUnreadNow.secondsSince1970 - 1})})
            << true;
        // The boundary: the snooze must lie strictly after now to hide the thread.
        QTest::newRow("snooze ends now")
            << unreadThread({unreadMessage(false, kUnreadNow)}) << true;
        QTest::newRow("row not all read") << unreadRowOnly(false, QStringLiteral("s")) << true;
        QTest::newRow("row all read") << unreadRowOnly(true, QStringLiteral("s")) << false;
        QTest::newRow("no row, no messages") << MessageThread{} << true;
    }
    void unreadRule() {
        QFETCH(MessageThread, thread);
        QFETCH(bool, unread);
        QCOMPARE(UnreadThreads::isUnread(thread, kUnreadNow), unread);
    }

    void menuTitles_data() {
        QTest::addColumn<MessageThread>("thread");
        QTest::addColumn<QString>("title");
        QTest::newRow("names and subject")
            << unreadThread({unreadMessage(false)}) << "Ann Lee: Quarterly plan";
        QTest::newRow("subject alone") << unreadRowOnly(false, QStringLiteral("Hello")) << "Hello";
        QTest::newRow("empty") << unreadRowOnly(false, QString()) << "";
        QTest::newRow("exactly 50")
            << unreadRowOnly(false, QString(50, QLatin1Char('a'))) << QString(50, QLatin1Char('a'));
        // One over the limit: 47 letters and three dots, so the cut title is 50 long again.
        QTest::newRow("51") << unreadRowOnly(false, QString(51, QLatin1Char('a')))
                            << QString(47, QLatin1Char('a')) + "...";
        // Graphemes, not code units: 50 flags (two code points each) stay whole.
        QString flags;
        // Each flag takes four UTF-16 units, so the text is 200 units long yet counts as 50 and is
        // not cut.
        for (int i = 0; i < 50; ++i) {
            flags += QStringLiteral("\U0001F1EB\U0001F1F7");
        }
        QTest::newRow("50 flags") << unreadRowOnly(false, flags) << flags;
    }
    void menuTitles() {
        QFETCH(MessageThread, thread);
        QFETCH(QString, title);
        QCOMPARE(UnreadThreads::menuTitle(thread), title);
    }

    // Refreshes on sign-in and message changes; sign-out clears at once and a refresh that
    // started before it does not bring the old account's badge back.
    void refreshAndSignOut() {
        ChangeCenter changes;
        UnreadRecordingBadge badge;
        // Holds each pending callback, so the test can answer a query after later events have
        // happened.
        QList<std::function<void(QList<MessageThread>)>> answers;
        QList<int> limits;
        UnreadThreads unread(
            [&](int limit, std::function<void(QList<MessageThread>)> answer) {
                limits.append(limit);
                answers.append(std::move(answer));
            },
            badge, [] { return kUnreadNow; }, changes);
        unread.subscribe();
        // Subscribing alone starts no query.
        QVERIFY(answers.isEmpty());

        changes.post({changes::loggedIn, {}, {}});
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(limits, QList<int>{UnreadThreads::kQueryLimit});
        QList<MessageThread> twelve;
        for (int i = 0; i < 12; ++i) {
            twelve.append(unreadThread({unreadMessage(false)}));
        }
        // A thirteenth thread, already read, which the filter must leave out of the count of 12.
        twelve.append(unreadThread({unreadMessage(true)}));
        answers.takeFirst()(twelve);
        QCOMPARE(badge.counts, QList<std::optional<int>>{12});
        QCOMPARE(unread.threads().size(), 12);

        changes.post({changes::messagesUpdated, {}, {}});
        // Waits until the refresh has begun, so that it carries the generation from before the
        // sign-out posted next.
        QTRY_COMPARE(answers.size(), 1);
        changes.post({changes::loggedOut, {}, {}});
        QTRY_COMPARE(badge.counts.size(), 2);
        QCOMPARE(badge.counts.last(), std::optional<int>());
        answers.takeFirst()(twelve);  // late result of the old account
        QCOMPARE(badge.counts.size(), 2);
        QVERIFY(unread.threads().isEmpty());
        // A sync's batch that lands during the sign-out reads nothing of the account.
        changes.post({changes::messagesUpdated, {}, {}});
        // Runs the queued handler; without this the list would be empty merely because nothing had
        // been delivered yet.
        QCoreApplication::processEvents();
        QVERIFY(answers.isEmpty());
        changes.post({changes::loggedIn, {}, {}});
        QTRY_COMPARE(answers.size(), 1);
        // Accepted, since this refresh captured the generation already raised by the sign-out.
        answers.takeFirst()(twelve);
        QCOMPARE(badge.counts.last(), std::optional<int>(12));

        // Every unread conversation read: no badge.
        unread.refresh();
        answers.takeFirst()({unreadThread({unreadMessage(true)})});
        QCOMPARE(badge.counts.last(), std::optional<int>());
    }

    void trayMenuEntries() {
        TrayRig rig;
        // The names bind to the rig's members in declaration order, so reordering TrayRig changes
        // what they mean.
        auto& [changes, badge, answer, unread, backend, windows] = rig;
        QList<MessageThread> chosen;
        TrayMenu tray(
            unread, windows, [&chosen](const MessageThread& t) { chosen.append(t); }, changes);
        auto texts = [&tray] {
            QStringList t;
            for (QAction* a : tray.menu()->actions()) {
                t << (a->isSeparator() ? QStringLiteral("--")
                                       : a->text() + (a->isEnabled() ? "" : " (off)"));
            }
            return t;
        };
        QCOMPARE(texts(), (QStringList{"No unread threads (off)", "--", "Open Corvanta",
                                       "Quick Add", "Settings", "Quit Corvanta"}));
        // Called directly, so `answer` is set when it returns; this test never subscribes.
        unread.refresh();
        QList<MessageThread> many;
        for (int i = 0; i < 12; ++i) {
            many.append(unreadRowOnly(false, QStringLiteral("Thread %1").arg(i)));
        }
        answer(many);
        const QStringList shown = texts();
        // Header and separator, the ten threads allowed out of twelve, then a separator and four
        // commands.
        QCOMPARE(shown.size(), 2 + 10 + 5);
        QCOMPARE(shown.mid(0, 3),
                 (QStringList{"Unread Threads (off)", "--", QStringLiteral("Thread 0")}));
        // Threads start at index 2, so the tenth is at 11.
        QCOMPARE(shown.at(11), QStringLiteral("Thread 9"));

        // The sync status line leads the menu, disabled; an empty text takes it away.
        tray.setSyncStatus(QStringLiteral("checkmark.circle.fill"), QStringLiteral("All synced"));
        QCOMPARE(texts().mid(0, 3),
                 (QStringList{"All synced (off)", "--", "Unread Threads (off)"}));
        tray.setSyncStatus({}, {});
        QCOMPARE(texts().value(0), QStringLiteral("Unread Threads (off)"));

        // Signed in, choosing an entry opens the main window (through the bridge) and the
        // conversation.
        windows.startupPhaseChanged(StartupPhase::ready);
        // Forgets windows opened so far, so the comparison below sees only what the chosen entry
        // opens.
        backend.opened.clear();
        // Index 3 is the second thread, after the header, the separator and "Thread 0".
        tray.menu()->actions().at(3)->trigger();
        QCOMPARE(chosen, QList<MessageThread>{many.at(1)});
        // The callback has run by now, but the window is opened through a posted change, hence the
        // wait.
        QTRY_COMPARE(backend.opened, QStringList{QString::fromLatin1(WindowManager::kMain)});
    }

    // An open menu keeps its entries while the status and the unread conversations change
    // under it: the entry being chosen still works, and the changes show once it has closed.
    void openMenuKeepsItsEntries() {
        TrayRig rig;
        auto& [changes, badge, answer, unread, backend, windows] = rig;
        TrayMenu tray(unread, windows, {}, changes);
        tray.setSyncStatus({}, QStringLiteral("Syncing\u2026"));
        QMenu* menu = tray.menu();
        // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
        menu->popup(QPoint(40, 60));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // Turns null if a rebuild deletes the action, which is how the test would notice one.
        const QPointer<QAction> quit = menu->actions().constLast();
        QCOMPARE(quit->text(), QStringLiteral("Quit Corvanta"));

        tray.setSyncStatus({}, QStringLiteral("Last synced just now"));
        unread.refresh();
        // Publishing emits changed(), which asks for a second rebuild while the menu is still
        // open.
        answer({unreadRowOnly(false, QStringLiteral("Lunch on Friday?"))});
        QVERIFY(!quit.isNull());
        QCOMPARE(menu->actions().constFirst()->text(), QStringLiteral("Syncing\u2026"));

        // Choosing it closes the menu first, then runs its action.
        QSignalSpy quitting(&tray, &TrayMenu::quitRequested);
        // Hiding only queues the rebuild, so the action still exists when it is triggered on the
        // next line.
        menu->hide();
        quit->trigger();
        QCOMPARE(quitting.size(), 1);
        QTRY_COMPARE(menu->actions().constFirst()->text(), QStringLiteral("Last synced just now"));
        // The status, the header and their two separators take indexes 0 to 3.
        QCOMPARE(menu->actions().at(4)->text(), QStringLiteral("Lunch on Friday?"));
    }

    // Under a display with a tray (xvfb-run, dbus-run-session, trayer): the icon sits in the
    // tray and its menu lists the unread conversations; the screen is kept as "tray-menu.png"
    // in the home folder. Skipped offscreen.
    void trayMenuScreenshot() {
        // Needs a real display, as the test grabs the screen; show() would create no icon without
        // a tray.
        if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
            !QSystemTrayIcon::isSystemTrayAvailable()) {
            QSKIP("needs a display with a system tray");
        }
        TrayRig rig;
        auto& [changes, badge, answer, unread, backend, windows] = rig;
        TrayMenu tray(unread, windows, {}, changes);
        tray.setSyncStatus(
            QStringLiteral("arrow.triangle.2.circlepath"),
            QStringLiteral("Sending/updating 2 items \u00b7 Updating 3 sources\u2026"));
        // A running focus session and an open issue: the red dot on the icon, both in the tip.
        tray.setLabel(
            QStringLiteral("Corvanta needs attention \u2014 open to resolve\nFocus 04:05"), true);
        // The status and label set above were only stored; the icon is created here and takes them
        // up.
        tray.show();
        unread.refresh();
        // The second subject has 60 characters, so the picture also shows a shortened title.
        answer({unreadThread({unreadMessage(false)}),
                unreadRowOnly(false, QStringLiteral("Invoice 2291 for the October deliveries and "
                                                    "the storage fees")),
                unreadRowOnly(false, QStringLiteral("Lunch on Friday?"))});
        tray.menu()->popup(QPoint(40, 60));
        QVERIFY(QTest::qWaitForWindowExposed(tray.menu()));
        // Leaves time for the menu and the icon to be painted before the grab.
        QTest::qWait(300);
        // Window id 0 grabs the whole screen, the tray included.
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        QVERIFY(screen.save(QDir(qEnvironmentVariable("HOME")).filePath("tray-menu.png")));
        tray.menu()->hide();
    }
};

// Creates the application object before the slots run; the menus and the queued deliveries depend
// on it.
QTEST_MAIN(UnreadThreadsTest)
#include "unread_threads_test.moc"
