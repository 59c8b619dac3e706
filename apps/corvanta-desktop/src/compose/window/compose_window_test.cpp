// The compose window's state over fakes: the prefill of each mode, the recipient rows'
// highlight and completion, the schedule menu and sheet, one controller per compose request.

#include <QJsonArray>
#include <QPointer>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "compose/compose_testutil.hpp"
#include "compose/window/compose_window_controller.hpp"
#include "compose/window/compose_window_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using compose_testing::channel;
using compose_testing::uuid;

namespace {

// The id offset of 100 keeps contacts apart from the other fixture ids: channels use 1 and 2, the
// sent message 9, the original message 500.
Contact contact(int n, const QString& first, const QString& email) {
    Contact c;
    c.id = uuid(100 + n);
    c.firstName = first;
    c.email = email;
    return c;
}

// One message covers the address rules of every mode: the sender has a display name, To holds the
// address of the channel that contextOf sends from, and Bo stands in both To and Cc, with
// different case and with and without a name.
Message original(const QString& title) {
    Message m;
    m.id = uuid(500);
    m.sender = QStringLiteral("Ann <ann@example.com>");
    m.title = title;
    m.metadata = AnyMap{{"to", AnyCodable(QJsonArray{"Me <me@work.com>", "Bo <bo@example.com>"})},
                        {"cc", AnyCodable(QJsonArray{"BO@Example.com", "cy@example.com"})}};
    return m;
}

// The controller works on these fakes and its clock captures this object, so a test declares its
// Harness before the controller. Locals are destroyed in reverse order, and the controller then
// goes first.
struct Harness {
    FakeComposeWindowSources sources;
    RecordingComposeHost host;
    FakeComposeDraftStore drafts;
    HeldComposeToast toasts;
    // A fixed noon, so that expectations about "This evening" or "one hour from now" do not depend
    // on when or where the tests run.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone("Europe/Berlin"));

    Harness() {
        sources.channelList = {channel(1, "me@work.com"), channel(2, "me@home.org")};
        // All three names start with "an", and only Anton continues with "ant". The row counts 3
        // and 2 in the highlight and completion tests rest on this list.
        sources.contactList = {contact(1, "Anna", "anna@example.com"),
                               contact(2, "Anton", "anton@example.com"),
                               contact(3, "Andrea", "andrea@example.com")};
        host.sendResult = uuid(9);
    }

    // Builds the controller, runs pending events, then calls appear, so a test starts with the
    // prefill already done. Set up the fakes before this call: the contacts future carries a copy
    // of the list as it was when asked for, and later edits need contactsUpdated.
    std::unique_ptr<ComposeWindowController> open(ComposeContext context) {
        // The hook taking an int and a callback drops the callback, so work handed to it does not
        // run in these tests. The time formatter answers "then" for every instant, which gives the
        // toast "Scheduled for then" without any locale or clock format in it.
        auto c = std::make_unique<ComposeWindowController>(
            std::move(context),
            ComposeWindowController::Services{{host,
                                               drafts,
                                               toasts,
                                               {},
                                               [](int, std::function<void()>) {},
                                               [](Instant) { return QStringLiteral("then"); }},
                                              sources,
                                              {},
                                              [this] { return now; },
                                              [] { return QTimeZone("Europe/Berlin"); }});
        // Whatever construction queued on the event loop is delivered here, before appear reads
        // the state.
        QCoreApplication::processEvents();
        c->appear();
        return c;
    }
};

// Each call makes a separate request, even with equal arguments, while a copy of the result stays
// the same request. oneControllerPerRequest relies on both.
ComposeContext contextOf(ComposeMode mode, std::optional<Message> m = std::nullopt) {
    ComposeContext c;
    c.mode = mode;
    c.channel = channel(1, "me@work.com");
    c.replyTo = std::move(m);
    return c;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and feeds each row of a _data slot
// to the slot of the same name. The tests build their own fakes, so the one thing that carries
// over is the application's quit, which is why that test stands last.
class ComposeWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void prefillPerMode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("showCcBcc");
        // The own address stays out of To and Cc; "BO@Example.com" is Bo of To in other case.
        QTest::newRow("reply, upper-case RE:") << int(ComposeMode::reply) << "RE: Plans"
                                               << "Ann <ann@example.com>"
                                               << ""
                                               << "Re: RE: Plans" << false;
        QTest::newRow("reply keeps Re:") << int(ComposeMode::reply) << "Re: Plans"
                                         << "Ann <ann@example.com>"
                                         << ""
                                         << "Re: Plans" << false;
        QTest::newRow("reply all") << int(ComposeMode::replyAll) << "Plans"
                                   << "Ann <ann@example.com>"
                                   << "Bo <bo@example.com>, cy@example.com"
                                   << "Re: Plans" << true;
        // A forward starts without recipients, and "FW:" is not taken for "Fwd:", so the subject
        // gets both.
        QTest::newRow("forward of FW:") << int(ComposeMode::forward) << "FW: Plans"
                                        << ""
                                        << ""
                                        << "Fwd: FW: Plans" << false;
        QTest::newRow("forward keeps Fwd:") << int(ComposeMode::forward) << "Fwd: Plans"
                                            << ""
                                            << ""
                                            << "Fwd: Plans" << false;
    }
    void prefillPerMode() {
        QFETCH(int, mode);
        QFETCH(QString, title);
        Harness h;
        auto c = h.open(contextOf(static_cast<ComposeMode>(mode), original(title)));
        // QTEST compares with the current row's column of that name, so these strings must match
        // the names given to addColumn.
        QTEST(c->recipients(), "to");
        QTEST(c->ccRecipients(), "cc");
        QTEST(c->subject(), "subject");
        QTEST(c->showCcBcc(), "showCcBcc");
        if (static_cast<ComposeMode>(mode) == ComposeMode::forward) {
            QVERIFY(
                c->bodyText().startsWith("\n\n---------- Forwarded message ---------\nFrom: "
                                         "Ann <ann@example.com>\n"));
            // The quoted header repeats the original To in full, own address included, unlike the
            // recipient fields of a reply.
            QVERIFY(c->bodyText().contains("\nTo: Me <me@work.com>, Bo <bo@example.com>\n"));
        }
    }

    void replyAllWithEveryoneInToLeavesCcHidden() {
        Harness h;
        Message m = original("Plans");
        // Nothing is left for Cc here: To holds just the own address, and the Cc entry is the
        // sender in other case, who is already in To.
        m.metadata = AnyMap{{"to", AnyCodable(QJsonArray{"me@work.com"})},
                            {"cc", AnyCodable(QJsonArray{"ANN@example.com"})}};
        auto c = h.open(contextOf(ComposeMode::replyAll, m));
        QCOMPARE(c->recipients(), QString("Ann <ann@example.com>"));
        QCOMPARE(c->ccRecipients(), QString());
        QVERIFY(!c->showCcBcc());
    }

    void newMessageFillsOnlyEmptyFields() {
        Harness h;
        ComposeContext ctx = contextOf(ComposeMode::newMessage);
        ctx.prefilledRecipients = {"a@example.com", "b@example.com"};
        ctx.prefilledSubject = "Hello";
        ctx.prefilledBody = "Body";
        // No Cc is given, so Bcc alone has to be enough to open the Cc and Bcc rows.
        ctx.prefilledBccRecipients = {"x@example.com"};
        auto c = h.open(ctx);
        QCOMPARE(c->recipients(), QString("a@example.com, b@example.com"));
        QVERIFY(c->showCcBcc());
        c->setSubject("Typed");
        // A second appear runs the prefill again; the typed subject has to win over the prefilled
        // "Hello".
        c->appear();
        QCOMPARE(c->subject(), QString("Typed"));
        QCOMPARE(c->title(), QString("New Message"));
        QCOMPARE(c->discardAlertTitle(), QString("Discard Draft?"));
    }

    // The highlight: wraps both ways, resets when the token changes, moves to the new last row
    // when the list shrinks under it; the arrows are the field's while no list shows.
    void highlightFollowsKeysTypingAndTheList() {
        Harness h;
        auto c = h.open(contextOf(ComposeMode::newMessage));
        RecipientFieldModel& to = c->field(0);
        c->setRecipients("an");
        QVERIFY(!to.moveSelection(1));  // not focused: the key is the field's
        to.setFocused(true);
        QCOMPARE(to.suggestions().size(), 3);
        // One step up from row 0 of three lands on row 2, and the step down after it returns to
        // row 0.
        QVERIFY(to.moveSelection(-1));
        QCOMPARE(to.selectedIndex(), 2);
        QVERIFY(to.moveSelection(1));
        QCOMPARE(to.selectedIndex(), 0);
        to.hoverRow(2);
        QCOMPARE(to.selectedIndex(), 2);
        c->setRecipients("ant");
        QCOMPARE(to.selectedIndex(), 0);
        c->setRecipients("an");
        to.hoverRow(2);
        // The contacts change under the same token: two rows left.
        h.sources.contactList.removeLast();
        // The highlight was on row 2; with two rows left it has to move to row 1. No events are
        // run before the checks, so the new list must be in place when this call returns.
        c->contactsUpdated();
        QCOMPARE(to.suggestions().size(), 2);
        QCOMPARE(to.selectedIndex(), 1);
        c->setRecipients("zz");
        QVERIFY(!to.showsSuggestions());
        QVERIFY(!to.moveSelection(1));
        // With no list showing, accepting has nothing to complete and must leave the typed text as
        // it is.
        to.acceptSelectedSuggestion();
        QCOMPARE(c->recipients(), QString("zz"));
    }

    void acceptingCompletesAndExcludesInEveryRow() {
        Harness h;
        auto c = h.open(contextOf(ComposeMode::newMessage));
        RecipientFieldModel& to = c->field(0);
        RecipientFieldModel& cc = c->field(1);
        QSignalSpy focus(&to, &RecipientFieldModel::focusRequested);
        // Only the last token, "an", is being completed. The earlier address and its semicolon
        // must survive, while the two spaces before the token come out as one.
        c->setRecipients("bo@example.com ;  an");
        to.setFocused(true);
        to.acceptSuggestion(7);  // outside the list: nothing
        QCOMPARE(c->recipients(), QString("bo@example.com ;  an"));
        to.moveSelection(1);
        // Read before accepting, because the list is empty afterwards. Taking the address from the
        // list also keeps the test independent of how the contacts are ranked.
        const QString second = to.suggestions()[1].email;
        to.acceptSelectedSuggestion();
        QCOMPARE(c->recipients(), "bo@example.com ; " + second + ", ");
        QCOMPARE(to.selectedIndex(), 0);
        QCOMPARE(focus.count(), 1);
        QVERIFY(!to.showsSuggestions());  // the new token is empty
        c->setCcRecipients("an");
        cc.setFocused(true);
        // Three contacts match "an", but the one accepted in To is no longer offered in Cc, which
        // leaves two.
        QCOMPARE(cc.suggestions().size(), 2);
        for (const RecipientSuggestion& s : cc.suggestions()) {
            QVERIFY(s.email != second);
        }
        QCOMPARE(cc.accessibleName(), QString("Cc recipients"));
    }

    void scheduleMenuAndSheet() {
        Harness h;
        auto c = h.open(contextOf(ComposeMode::newMessage));
        c->setRecipients("bo@example.com");
        const QVariantList options = c->scheduleOptions();
        QCOMPARE(options.size(), 4);
        const QString first = options[0].toMap()["text"].toString();
        QVERIFY2(first.startsWith(QString::fromUtf8("This evening \u2014 ")), qPrintable(first));
        // The sheet opens one hour from now whatever was picked before; a past date is refused.
        auto* picker = static_cast<ComposeSchedulePicker*>(c->schedulePicker());
        picker->setCustomScheduleDate(h.now.addDays(3));
        c->pickDateAndTime();
        QVERIFY(c->showSchedulePicker());
        QCOMPARE(picker->customScheduleDate(), h.now.addSecs(3600));
        // One minute before the harness clock: canSchedule turns false, and a direct call of
        // schedule must send nothing either.
        picker->setCustomScheduleDate(h.now.addSecs(-60));
        QVERIFY(!picker->canSchedule());
        picker->schedule();
        QVERIFY(h.host.sent.isEmpty());
        picker->cancel();
        QVERIFY(!c->showSchedulePicker());
        // Opening again replaces the refused past date with now plus one hour, so the schedule
        // call below is valid without setting a date.
        c->pickDateAndTime();
        picker->schedule();
        // The send may finish through the event loop, so this waits for it; the checks below need
        // the recorded draft.
        QTRY_COMPARE(h.host.sent.size(), 1);
        // Noon in Berlin plus 3600 seconds is 13:00 there, compared as seconds since 1970 and so
        // free of any time zone.
        QCOMPARE(h.host.sent[0].scheduledFor->secondsSince1970,
                 static_cast<double>(h.now.addSecs(3600).toSecsSinceEpoch()));
        QCOMPARE(h.toasts.shown, std::optional<QString>("Scheduled for then"));
        QCOMPARE(h.host.closes, 1);
    }

    void sendIsInertWithoutTo() {
        Harness h;
        auto c = h.open(contextOf(ComposeMode::newMessage));
        c->sendNow();
        // This instant lies in 2033, well after the harness clock, so the missing recipient is
        // what stops the send and not a past date.
        c->sendAt(2'000'000'000.0);
        QVERIFY(h.host.sent.isEmpty());
        QCOMPARE(h.host.closes, 0);
    }

    void attachmentRows() {
        Harness h;
        auto c = h.open(contextOf(ComposeMode::newMessage));
        QTemporaryDir dir;
        QFile f(dir.filePath("notes.zip"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'x'));
        // Closing flushes the 2048 bytes, so the size read from disk is complete when the file is
        // attached.
        f.close();
        // The second path does not exist and must be skipped without taking the valid file with
        // it.
        c->attachFiles(
            {QUrl::fromLocalFile(f.fileName()), QUrl::fromLocalFile(dir.filePath("gone"))});
        QCOMPARE(c->attachmentRows().size(), 1);
        const QVariantMap row = c->attachmentRows()[0].toMap();
        QCOMPARE(row["filename"].toString(), QString("notes.zip"));
        QCOMPARE(row["symbol"].toString(), QString("doc.zipper"));
        QVERIFY(row["size"].toString().contains("2"));
        c->removeAttachment(row["id"].toString());
        QVERIFY(c->attachmentRows().isEmpty());
        // Removing the row must leave the user's file on disk.
        QVERIFY(f.exists());
    }

    void oneControllerPerRequest() {
        int made = 0;
        FakeComposeWindowSources sources;
        RecordingComposeHost host;
        FakeComposeDraftStore drafts;
        HeldComposeToast toasts;
        // The factory counts its calls, so the test can tell a kept controller from one that was
        // built again.
        ComposeWindows windows([&](const ComposeContext& ctx) {
            ++made;
            return std::make_unique<ComposeWindowController>(
                ctx, ComposeWindowController::Services{{host, drafts, toasts}, sources});
        });
        ComposeContext a = contextOf(ComposeMode::newMessage);
        windows.follow(a);
        QObject* first = windows.controller();
        QVERIFY(first != nullptr);
        windows.follow(a);
        QCOMPARE(windows.controller(), first);
        windows.follow(contextOf(ComposeMode::newMessage));
        QCOMPARE(made, 2);
        // Without a request the controller is gone from the window at once, though the object
        // itself may still wait for its deferred deletion.
        windows.follow(std::nullopt);
        QCOMPARE(windows.controller(), nullptr);
        // No event loop runs after this test body returns to it, so the deferred deletions are
        // carried out here, while the fakes the controllers work on still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The wait ends with the future's value, or with nothing when the future was cancelled
    // without a result.
    void awaitInLocalLoopEndings() {
        QPromise<int> answered;
        answered.start();
        // The timer fires inside the local loop that awaitInLocalLoop runs. The promise is
        // captured by reference, which holds because the wait ends before the promise leaves
        // scope.
        QTimer::singleShot(0, [&answered] {
            answered.addResult(7);
            answered.finish();
        });
        QCOMPARE(awaitInLocalLoop(answered.future()), std::optional<int>(7));

        QPromise<int> cancelled;
        cancelled.start();
        QTimer::singleShot(0, [&cancelled] {
            // Cancelling alone does not finish a future; the finish call after it does, and with
            // no result stored the wait gives nothing.
            cancelled.future().cancel();
            cancelled.finish();
        });
        QCOMPARE(awaitInLocalLoop(cancelled.future()), std::nullopt);
    }

    // A new request while the window's send waits in its local loop: the sending controller
    // and its view stay until the send has returned, then the newest request is followed.
    void requestChangedWhileSending() {
        // The host's callback needs the windows object, which is built later from a factory that
        // uses the host. The pointer breaks that circle and is set before the first send.
        ComposeWindows* windowsRef = nullptr;
        ComposeContext next = contextOf(ComposeMode::newMessage);
        next.prefilledSubject = QStringLiteral("second");
        int made = 0;
        FakeComposeWindowSources sources;
        sources.channelList = {channel(1, "me@work.com")};
        RecordingComposeHost host;
        FakeComposeDraftStore drafts;
        drafts.queueAnswer = false;
        HeldComposeToast toasts;
        // Stands in for a send that takes a while: the timers below fire inside its local loop, so
        // everything they do happens while sendNow is still on the stack. Destroying the sending
        // controller at that point would pull it away under its own call.
        host.onSend = [&](const MessageDraft&) -> std::expected<QUuid, QString> {
            QPromise<bool> queued;
            queued.start();
            // Save Draft and the close button wait for the send as well.
            QTimer::singleShot(0, [&] {
                auto* sending = qobject_cast<ComposeWindowController*>(windowsRef->controller());
                sending->saveDraft();
                sending->requestClose();
                sending->confirmDiscard();
            });
            // Three changes arrive during one send: the next request, none, and the next request
            // again. Only the last state counts once the send returns, so the factory runs once
            // more and made ends at 2.
            QTimer::singleShot(0, [&] { windowsRef->follow(next); });
            QTimer::singleShot(0, [&] { windowsRef->follow(std::nullopt); });
            QTimer::singleShot(0, [&] { windowsRef->follow(next); });
            // Due after the zero timers, so the wait ends once the calls above have been made.
            QTimer::singleShot(1, [&queued] {
                queued.addResult(true);
                queued.finish();
            });
            // The result is an optional, so this tests whether an answer came and not whether the
            // answer was true.
            if (!awaitInLocalLoop(queued.future())) {
                return std::unexpected(QStringLiteral("not queued"));
            }
            return uuid(9);
        };
        ComposeWindows windows([&](const ComposeContext& ctx) {
            ++made;
            return std::make_unique<ComposeWindowController>(
                ctx, ComposeWindowController::Services{
                         {host, drafts, toasts, {}, [](int, std::function<void()>) {}}, sources});
        });
        windowsRef = &windows;
        windows.follow(contextOf(ComposeMode::newMessage));
        // A QPointer turns null when its object is deleted, which lets the end of the test check
        // that the first controller is really gone.
        QPointer<ComposeWindowController> first =
            qobject_cast<ComposeWindowController*>(windows.controller());
        first->setRecipients(QStringLiteral("bo@example.com"));
        first->sendNow();
        QTRY_COMPARE(made, 2);
        // One close for the finished send; the close and the discard asked for meanwhile add none.
        QCOMPARE(host.closes, 1);
        auto* second = qobject_cast<ComposeWindowController*>(windows.controller());
        QVERIFY(second != nullptr && second != first);
        QCOMPARE(second->compose().context().prefilledSubject, QStringLiteral("second"));
        // The first controller is released by deferred deletion, so its pointer is null only after
        // these events are delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
    }

    // The application quitting ends the wait with nothing, never with a GUI thread blocked on
    // a future only it could finish; also when the quit came before the wait. Last: once told
    // to quit, no event loop of this thread runs again.
    void awaitEndsWhenTheApplicationQuits() {
        QPromise<int> during;
        during.start();
        // Fires inside the wait: the exit ends the local loop while the promise is still open,
        // which must give nothing instead of waiting on.
        QTimer::singleShot(0, [] { QCoreApplication::exit(); });
        QCOMPARE(awaitInLocalLoop(during.future()), std::nullopt);
        QPromise<int> after;
        after.start();
        // The application has already been told to exit, so this wait has to return at once
        // although no one has finished the promise.
        QCOMPARE(awaitInLocalLoop(after.future()), std::nullopt);
        during.finish();
        after.finish();
    }
};

// Runs the tests under a QCoreApplication, which gives timers and deferred deletion their event
// loop without a display. The moc include below is needed because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(ComposeWindowTest)
#include "compose_window_test.moc"
