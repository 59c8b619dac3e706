/*
 * Checks how AppDataModel moves between routes and keeps its back history, along with the value
 * types behind it: route equality, the state of a loaded conversation, thread order, the selected
 * occurrence and the claim on the triage keys. Tests that use the model build a local one from
 * env() and drive it by direct calls, reading back the view, the section and the history. Where
 * signals are counted, the counts run on through the test, so a call added in the middle shifts
 * the expected numbers after it. Functions ending in _data fill the table that Qt Test feeds, row
 * by row, to the function of the same name.
 */
#include <QSignalSpy>
#include <QTest>

#include "appmodel/app_data_model.hpp"

using namespace corvanta::desktop;

namespace {

// The load state and the body are independent: navThread("X", true) is complete yet has no
// messages. A body adds one message with a new random id, so two threads built from the same
// arguments still differ in their message ids.
MessageThread navThread(const QString& id, bool complete = false, const QString& body = {}) {
    MessageThread t;
    t.id = id;
    t.loadState = complete ? MessageThread::LoadState::complete : MessageThread::LoadState::summary;
    if (!body.isEmpty()) {
        Message m;
        m.id = QUuid::createUuid();
        m.title = body;
        t.messages.push_back(m);
    }
    return t;
}

// The text must be a form QUuid::fromString can read; otherwise the id is null and activities
// meant to be different would share it. Passing the same text twice gives two versions of one
// activity.
Activity navActivity(const char* uuid, const QString& title) {
    Activity a;
    a.id = QUuid::fromString(QLatin1String(uuid));
    a.title = title;
    return a;
}

MessageFilter navUnread() {
    MessageFilter f;
    f.selection = MessageFilter::Unread{};
    return f;
}

using VK = ViewState::Kind;

}  // namespace

class AppNavigationTest : public QObject {
    Q_OBJECT

    ManualScheduler scheduler_;

    // The environment points at the fixture's own scheduler, so a model built from it must end
    // before the fixture does; the tests keep theirs as locals.
    AppModelEnvironment env() {
        AppModelEnvironment e;
        e.scheduler = &scheduler_;
        e.runPipeline = false;
        return e;
    }

  private slots:
    void sectionRawValues() {
        // The raw value differs from the enumerator's name, so this text is pinned here and a
        // renaming in the enum cannot change it unnoticed.
        QCOMPARE(navigationSectionRawValue(NavigationSection::today), QStringLiteral("Assistant"));
    }

    // The values streamed into a row must follow the order of the columns. The last column is the
    // route that goBack() falls back to when the history is empty.
    void routeEqualityKindAndRoot_data() {
        QTest::addColumn<ViewState>("a");
        QTest::addColumn<ViewState>("b");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<bool>("sameKind");
        QTest::addColumn<ViewState>("rootOfA");
        const ViewState all;
        const ViewState activityList = ViewState::plain(VK::activityList);
        const ViewState empty = ViewState::plain(VK::empty);
        // Threads compare by id alone: a summary and a complete copy with a message are the same
        // route, so a finished load does not count as a move.
        QTest::newRow("threads by id only")
            << ViewState::thread(navThread("X")) << ViewState::thread(navThread("X", true, "hi"))
            << true << true << all;
        QTest::newRow("threads of other ids")
            << ViewState::thread(navThread("X")) << ViewState::thread(navThread("Y")) << false
            << true << all;
        // Two message lists with different filters are of one kind but are not equal, and both
        // lead back to the unfiltered list.
        QTest::newRow("filters") << all << ViewState::messageList(navUnread()) << false << true
                                 << all;
        // An activity, unlike a thread, compares by its contents: one id with the titles a and b
        // gives two unequal routes.
        QTest::newRow("activity edited")
            << ViewState::activity(navActivity("{00000000-0000-0000-0000-000000000001}", "a"))
            << ViewState::activity(navActivity("{00000000-0000-0000-0000-000000000001}", "b"))
            << false << true << activityList;
        const ActivityListFilter open = ActivityListFilter::of(ActivityListFilter::Kind::overdue);
        // The root drops the filter, so going back from a filtered list ends at the plain one.
        QTest::newRow("filtered list")
            << ViewState::activityListFiltered(open) << ViewState::activityListFiltered(open)
            << true << true << activityList;
        QTest::newRow("settings vs add connection")
            << ViewState::plain(VK::settings) << ViewState::plain(VK::addConnection) << false
            << false << empty;
        QTest::newRow("scheduled")
            << ViewState::plain(VK::scheduledMessages) << ViewState::plain(VK::scheduledMessages)
            << true << true << all;
        QTest::newRow("roots are their own")
            << activityList << activityList << true << true << activityList;
    }
    void routeEqualityKindAndRoot() {
        QFETCH(ViewState, a);
        QFETCH(ViewState, b);
        QFETCH(bool, equal);
        QFETCH(bool, sameKind);
        QFETCH(ViewState, rootOfA);
        QCOMPARE(a == b, equal);
        QCOMPARE(a.isSameKind(b), sameKind);
        QVERIFY(a.rootView() == rootOfA);
        // A root must be its own root, or going back repeatedly on an empty history would keep
        // moving.
        QVERIFY(a.rootView().rootView() == rootOfA);
    }

    void detailStateRules() {
        ConversationDetailState d;
        // The state is tested without a model. Preparing it with a summary leaves no loaded thread
        // but does note the id, which a later load is matched against.
        d.prepare(navThread("A"));
        QVERIFY(!d.loadedThread);
        QCOMPARE(d.loadedForDestinationId, std::optional(QStringLiteral("A")));
        // A summary never becomes the loaded thread; another destination is refused.
        QVERIFY(!d.acceptLoadedThread(navThread("A"), "A", navThread("A")));
        QVERIFY(!d.acceptLoadedThread(navThread("A", true), "A", navThread("B")));
        QVERIFY(!d.acceptLoadedThread(navThread("A", true), "A", std::nullopt));
        // Accepted because all three agree: the thread is complete, its id is the requested one,
        // and the destination shown is still that id.
        QVERIFY(d.acceptLoadedThread(navThread("A", true, "x"), "A", navThread("A")));
        // The argument has no messages, so a size of 1 proves that the loaded copy was returned in
        // its place.
        QCOMPARE(d.resolvedThread(navThread("A"))->messages.size(), 1);
        // For another destination the argument itself comes back, and the copy held for A is not
        // used.
        QCOMPARE(d.resolvedThread(navThread("B"))->id, QStringLiteral("B"));
        QVERIFY(!d.resolvedThread(std::nullopt));
        d.prepare(std::nullopt);
        QVERIFY(d == ConversationDetailState{});
    }

    // inbox → thread A (summary) → A's complete load → B → back → back.
    void navigationScript() {
        AppDataModel model(env());
        // A new model starts in `today`; the script starts in workspace so that the section
        // restored by goBack() can be checked further down.
        model.setNavigationSection(NavigationSection::workspace);
        // The spies are made after the section change, so signals from it are not in the counts.
        QSignalSpy views(&model, &AppDataModel::viewChanged);
        QSignalSpy details(&model, &AppDataModel::conversationDetailChanged);
        QStringList order;
        connect(&model, &AppDataModel::conversationDetailChanged, this,
                [&] { order << QStringLiteral("detail"); });
        connect(&model, &AppDataModel::viewChanged, this, [&] { order << QStringLiteral("view"); });

        model.selectThread(navThread("A"));
        QCOMPARE(model.backStack().size(), 1);
        QCOMPARE(model.conversationDetail().loadedForDestinationId,
                 std::optional(QStringLiteral("A")));
        // The detail is announced first, so a listener of viewChanged finds it already prepared
        // for the new route.
        QCOMPARE(order, QStringList({"detail", "view"}));

        model.applyLoadedThread(navThread("A", true, "full"), "A");
        QVERIFY(model.conversationDetail().loadedThread);
        // The load changes only the detail: the view count stays at 1 while the detail count goes
        // from 1 to 2.
        QCOMPARE(views.size(), 1);
        QCOMPARE(details.size(), 2);
        // A late load for a thread no longer shown is dropped.
        model.applyLoadedThread(navThread("Z", true), "Z");
        QCOMPARE(details.size(), 2);

        model.selectThread(navThread("B"));
        QCOMPARE(model.backStack().size(), 1);  // thread to thread records nothing
        QVERIFY(!model.conversationDetail().loadedThread);
        // A is complete but B is shown, so the load is refused; the count of 3 is made up of
        // opening A, loading A and opening B.
        model.applyLoadedThread(navThread("A", true, "late"), "A");
        QCOMPARE(details.size(), 3);

        model.goBack();
        QVERIFY(model.view() == ViewState{});
        QCOMPARE(model.navigationSection(), NavigationSection::workspace);
        QVERIFY(model.backStack().isEmpty());
        model.goBack();  // empty history: the root of the route
        QVERIFY(model.view() == ViewState{});
        // Four view changes: A, B, back to the list, and the second back, which notifies although
        // the route stays the same. The detail has one more, from A's load.
        QCOMPARE(views.size(), 4);
        QCOMPARE(details.size(), 5);

        // The same route again still notifies both.
        model.navigate(ViewState{});
        QCOMPARE(views.size(), 5);
        QCOMPARE(details.size(), 6);
    }

    void historyAcrossSectionsAndCompleteCopies() {
        AppDataModel model(env());
        // From `today`, the same kind still records the section.
        model.navigate(ViewState::messageList(navUnread()));
        QCOMPARE(model.backStack().size(), 1);
        QCOMPARE(model.backStack().front().section, NavigationSection::today);

        model.selectThread(navThread("X"));
        model.applyLoadedThread(navThread("X", true, "full"), "X");
        model.openActivity(navActivity("{00000000-0000-0000-0000-000000000002}", "t"),
                           Instant{5.0});
        // The entry was recorded after the load and carries the complete copy, although the route
        // was opened with a summary. That is why goBack() below shows the message without a second
        // load.
        const NavLocation recorded = model.backStack().back();
        QCOMPARE(recorded.view.threadValue()->loadState, MessageThread::LoadState::complete);

        model.goBack();
        QCOMPARE(model.view().kind(), VK::thread);
        QCOMPARE(model.conversationDetail().loadedThread->messages.size(), 1);
        // Two entries are left: the unread list, then the starting point in `today`.
        model.goBack();
        model.goBack();
        QCOMPARE(model.navigationSection(), NavigationSection::today);
        QVERIFY(model.backStack().isEmpty());
    }

    void emptyHistoryFallbacks_data() {
        QTest::addColumn<ViewState>("from");
        QTest::addColumn<ViewState>("expected");
        QTest::newRow("activity") << ViewState::activity(
                                         navActivity("{00000000-0000-0000-0000-000000000003}", "a"))
                                  << ViewState::plain(VK::activityList);
        QTest::newRow("senders") << ViewState::plain(VK::senders) << ViewState{};
        QTest::newRow("settings") << ViewState::plain(VK::settings) << ViewState::plain(VK::empty);
    }
    // With no history, goBack() goes to the root of the current route and also moves to the
    // workspace section. The section is set to calendar first so that this second effect can be
    // seen.
    void emptyHistoryFallbacks() {
        QFETCH(ViewState, from);
        QFETCH(ViewState, expected);
        AppDataModel model(env());
        model.resetNavigation(from);
        model.setNavigationSection(NavigationSection::calendar);
        model.goBack();
        QVERIFY(model.view() == expected);
        QCOMPARE(model.navigationSection(), NavigationSection::workspace);
    }

    void selectNextThread_data() {
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("openComplete");
        QTest::addColumn<QString>("expected");  // empty: closed, back to the inbox
        QTest::newRow("B opens C") << "B" << false << "C";
        QTest::newRow("complete copy of B found by id") << "B" << true << "C";
        QTest::newRow("C is last") << "C" << false << "";
        QTest::newRow("D not listed") << "D" << false << "";
    }
    // The inbox order is A, B, C. From B the next is C; from C, or from D which is not in the
    // list, there is none and the thread is closed.
    void selectNextThread() {
        QFETCH(QString, open);
        QFETCH(bool, openComplete);
        QFETCH(QString, expected);
        AppDataModel model(env());
        model.resetNavigation(ViewState{});
        model.setInboxThreadOrder({navThread("A"), navThread("B"), navThread("C")});
        model.selectThread(navThread(open));
        // The open thread now differs from the summary in the list, so the search has to go by id
        // and not by contents.
        if (openComplete) {
            model.applyLoadedThread(navThread(open, true, "x"), open);
        }
        model.selectNextThread();
        QCOMPARE(model.selectedThreadId(), expected);
        if (expected.isEmpty()) {
            QVERIFY(model.view() == ViewState{});
        } else {
            // Moving on to the next thread replaces the open one, leaving the inbox as the only
            // entry, so a single step back returns there.
            QCOMPARE(model.backStack().size(), 1);
        }
    }

    void activitySelectionKeepsOccurrence() {
        AppDataModel model(env());
        const Activity a = navActivity("{00000000-0000-0000-0000-00000000000a}", "a");
        const Activity b = navActivity("{00000000-0000-0000-0000-00000000000b}", "b");
        model.openActivity(a, Instant{100.0});
        QCOMPARE(model.calendarOccurrenceSelection(),
                 std::optional(CalendarOccurrence{a.id, Instant{100.0}}));
        // Selecting the activity already shown brings no instant of its own, so the occurrence at
        // 100.0 must survive. Selecting b drops it, as it belongs to a.
        model.setSelectedActivity(a);
        QCOMPARE(model.calendarOccurrenceSelection(),
                 std::optional(CalendarOccurrence{a.id, Instant{100.0}}));
        model.setSelectedActivity(b);
        QVERIFY(!model.calendarOccurrenceSelection());
        model.openActivity(a, Instant{7.0});
        // Leaving for a list clears the occurrence too, not only a change of activity.
        model.navigate(ViewState{});
        QVERIFY(!model.calendarOccurrenceSelection());

        // Clearing a selection that is not shown does nothing.
        const auto before = model.backStack().size();
        model.setSelectedActivity(std::nullopt);
        model.selectThread(std::nullopt);
        model.setSelectedMessageGroup(std::nullopt);
        QCOMPARE(model.backStack().size(), before);
        QVERIFY(model.view() == ViewState{});
    }

    // A route keeps the activity it was opened with; the published values replace it there and
    // in the history, so a detail made again and the Activity menu see the activity as it is.
    void activityRoutesTakeThePublishedValues() {
        AppDataModel model(env());
        Activity a = navActivity("{00000000-0000-0000-0000-00000000000c}", "a");
        a.status = Activity::Status::completed;
        const Activity b = navActivity("{00000000-0000-0000-0000-00000000000d}", "b");
        model.setSelectedActivity(a);
        model.navigate(ViewState::plain(VK::activityList));
        model.setSelectedActivity(b);
        QSignalSpy views(&model, &AppDataModel::viewChanged);

        // Both edited copies keep their ids, which is how they are matched to the routes holding
        // the old values.
        Activity reopened = a;
        reopened.status = Activity::Status::ready;
        reopened.title = QStringLiteral("a, renamed");
        Activity completed = b;
        completed.status = Activity::Status::completed;
        model.refreshActivityRoutes({reopened, completed});
        // Two activities were replaced but the view is announced once, for the shown one; the
        // change to the entry in the history is silent.
        QCOMPARE(views.size(), 1);
        QVERIFY(*model.selectedActivity() == completed);
        QCOMPARE(model.backStack().size(), 3);  // Today, then a, then the list
        QVERIFY(*model.backStack()[1].view.activityValue() == reopened);

        // The same values again, or a list without the shown activity: nothing changes.
        model.refreshActivityRoutes({reopened, completed});
        model.refreshActivityRoutes({reopened});
        QCOMPARE(views.size(), 1);
        QVERIFY(*model.selectedActivity() == completed);
        // The first step back lands on the list and the second on a, which must appear with its
        // new title and status.
        model.goBack();
        model.goBack();
        QVERIFY(*model.selectedActivity() == reopened);
    }

    void resetNavigationAndSession() {
        AppDataModel model(env());
        model.navigate(ViewState::plain(VK::senders));
        model.selectThread(navThread("A"));
        model.resetNavigation(ViewState::plain(VK::activityList));
        QVERIFY(model.backStack().isEmpty());
        // The two entries made before the reset are gone, so this goes to the root of the list,
        // which is the list itself.
        model.goBack();
        QVERIFY(model.view() == ViewState::plain(VK::activityList));

        // Each piece of session state gets a value first, so that the checks after the reset
        // cannot pass on defaults.
        model.selectThread(navThread("A"));
        model.setSelectedConnectionId(QUuid::createUuid());
        model.composeNewMessage(std::nullopt, ComposeMode::newMessage);
        model.showToast(QStringLiteral("hi"));
        model.setInboxThreadOrder({navThread("A")});
        model.setShowCommandPalette(true);
        const QUuid owner = QUuid::createUuid();
        model.claimTriageKeys(TriageKeyContext::inboxList, owner);
        model.resetSessionState();
        QCOMPARE(model.navigationSection(), NavigationSection::workspace);
        QVERIFY(model.view() == ViewState{});
        QVERIFY(model.backStack().isEmpty());
        QVERIFY(!model.selectedConnectionId() && !model.composeContext() && !model.toastMessage());
        QVERIFY(model.inboxThreadOrder().isEmpty() && !model.showCommandPalette());
        // The claim on the triage keys is not part of the session reset; it lasts until its owner
        // releases it.
        QCOMPARE(model.triageKeyContext(), TriageKeyContext::inboxList);
    }

    void triageKeysReleasedOnlyByOwner() {
        AppDataModel model(env());
        const QUuid inbox = QUuid::createUuid();
        const QUuid deck = QUuid::createUuid();
        model.claimTriageKeys(TriageKeyContext::inboxList, inbox);
        // A newer claim takes over without the older one being released first.
        model.claimTriageKeys(TriageKeyContext::assistDeck, deck);
        model.releaseTriageKeys(inbox);  // lost its claim: a late release changes nothing
        QCOMPARE(model.triageKeyContext(), TriageKeyContext::assistDeck);
        QCOMPARE(model.triageKeyContextOwner(), std::optional(deck));
        model.releaseTriageKeys(deck);
        QCOMPARE(model.triageKeyContext(), TriageKeyContext::none);
        QVERIFY(!model.triageKeyContextOwner());
    }
};

// Generates a main() with a QCoreApplication, so the test needs no display. The moc output has to
// be included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AppNavigationTest)
#include "app_navigation_test.moc"
