/*
 * Runs the shortcut performer against a real application model, with recording fakes in place of
 * the message service, the activity store and the main window. A test sets up the model, performs
 * one or more actions, then compares three outcomes: the notifications heard on a private change
 * centre, the calls the fakes wrote into one list, and the model's own state. The routing table
 * covers the choice between bulk selection, open conversation and triage owner; the other tests
 * cover navigation, activities and the deferred hooks. Each test function or table row builds its
 * own fixture, so nothing carries over.
 */
#include <QCoreApplication>
#include <QTest>
#include <memory>

#include "appmodel/app_data_model.hpp"
#include "commands/performer/shortcut_performer.hpp"
#include "commands/performer/shortcut_performer_testutil.hpp"
#include "data/change_names.hpp"
#include "models/calendar/scheduling_metadata.hpp"

using namespace corvanta::desktop;

namespace {

// Every time in these tests derives from this fixed instant, since the fixture's clock returns it
// instead of the system time.
constexpr Instant kNow{1'800'000'000.0};
// Only a recognisable marker, 50,000 seconds after kNow and so less than a full day: the fixture's
// preset rule hands it out for "tomorrow", and describe() knows it again by equality.
constexpr Instant kTomorrow{1'800'050'000.0};
// Shared by the channel and by the open thread's messages, so that the messages belong to a
// channel the model has.
const QUuid kChannel = QUuid::fromString(u"aaaaaaaa-0000-0000-0000-000000000001");

// The single channel the fixture's model is given; the New Message check expects the composer to
// open on it.
Channel mailChannel() {
    Channel c;
    c.id = kChannel;
    c.capability = QStringLiteral("email");
    c.enabled = true;
    return c;
}

// The open conversation: an older unread message and the newest, read.
MessageThread openThread() {
    // Messages go in oldest first, stamped kNow - 100 and kNow - 99 seconds. The two differ in
    // read state on purpose: toggling the newest gives "newest=unread", while acting on the wrong
    // one would show up as "older=read".
    MessageThread t;
    t.id = QStringLiteral("open");
    for (int i = 0; i < 2; ++i) {
        Message m;
        m.id = QUuid::createUuid();
        m.channelId = kChannel;
        m.title = i == 0 ? QStringLiteral("older") : QStringLiteral("newest");
        m.isRead = i == 1;
        m.timestamp = Instant{kNow.secondsSince1970 - 100.0 + i};
        t.messages << m;
    }
    t.loadState = MessageThread::LoadState::complete;
    return t;
}

// Each call draws a new id, and the fake store finds its row by id. A test that wants an opened
// copy and a published row to be the same activity must therefore copy one value rather than call
// this twice.
Activity performerActivity(const char* title, Activity::Status status = Activity::Status::ready) {
    Activity a;
    a.id = QUuid::createUuid();
    a.title = QString::fromLatin1(title);
    a.status = status;
    return a;
}

// A notification as the tables write it: the name, then "(direction,extend)" for cursor moves
// and "(until)" for snoozes.
QString describe(const ChangeNotification& n) {
    QString text = n.name;
    const QVariantMap& info = n.userInfo;
    if (info.contains(changes::directionKey)) {
        text += info.value(changes::directionKey).value<CursorDirection>() == CursorDirection::down
                    ? "(down"
                    : "(up";
        // Looked at only inside a cursor move, and printed only when the key is present. A list
        // move thus reads "(down,false)" and a deck move, which carries no extend entry, reads
        // "(down)", so the tables can tell an absent flag from a false one.
        if (info.contains(changes::extendKey)) {
            text += info.value(changes::extendKey).toBool() ? ",true" : ",false";
        }
        text += ')';
    }
    if (info.contains(changes::snoozedUntilKey)) {
        // Any wake time but the marker prints "(other)", which no row expects, so a snooze
        // carrying the wrong date fails its comparison.
        text += info.value(changes::snoozedUntilKey).value<Instant>() == kTomorrow ? "(tomorrow)"
                                                                                   : "(other)";
    }
    return text;
}

// Declaration order matters here: the scheduler and the centre precede the model that receives
// their addresses, and the call list precedes the fakes that keep a reference to it. Members are
// destroyed in reverse, so the performer goes first and whatever others point to goes last.
struct PerformerFixture {
    ManualScheduler scheduler;
    ChangeCenter center;
    std::unique_ptr<AppDataModel> model;
    QStringList posted;
    QStringList calls;
    testing::RecordingShortcutMessages messages{calls};
    testing::RecordingShortcutActivities activities{calls};
    testing::RecordingMainWindow window{calls};
    std::unique_ptr<ShortcutPerformer> performer;

    PerformerFixture() {
        AppModelEnvironment e;
        e.scheduler = &scheduler;
        e.runPipeline = false;
        // The same centre is given to model and performer, so the tests hear what either posts
        // there and stay apart from the shared centre.
        e.changeCenter = &center;
        e.channels = [] { return QList<Channel>{mailChannel()}; };
        model = std::make_unique<AppDataModel>(std::move(e));
        // Only the names listed here are heard. A new notification has to be added, or a row
        // expecting no notification would pass although one was posted.
        for (const QString& name : {changes::inboxCursorMove,    changes::inboxOpen,
                                    changes::inboxReply,         changes::inboxToggleSelect,
                                    changes::inboxSelectAll,     changes::inboxMarkDone,
                                    changes::inboxSnoozeMenu,    changes::inboxToggleRead,
                                    changes::inboxTriageDelete,  changes::inboxHelp,
                                    changes::inboxFocusTop,      changes::inboxEscape,
                                    changes::deckCursorMove,     changes::deckOpen,
                                    changes::deckAccept,         changes::deckLater,
                                    changes::deckDismiss,        changes::deckHelp,
                                    changes::inboxMarkRead,      changes::inboxArchive,
                                    changes::inboxDelete,        changes::inboxTrackActivity,
                                    changes::activitiesComplete, changes::inboxSnooze,
                                    changes::activitiesSnooze,   changes::inlineReplyRequested}) {
            center.observe(name, [this](const ChangeNotification& n) { posted << describe(n); });
        }
        ShortcutPerformerServices s;
        s.center = &center;
        s.now = [] { return kNow; };
        // Presets other than tomorrow yield no date, which the performer's contract treats as not
        // snoozed; a snooze through the wrong preset therefore cannot produce the expected
        // "(tomorrow)".
        s.presetWakeDate = [](SnoozePreset preset, Instant) -> std::optional<Instant> {
            return preset == SnoozePreset::tomorrow ? std::optional(kTomorrow) : std::nullopt;
        };
        s.messages = &messages;
        s.activities = &activities;
        s.window = &window;
        performer = std::make_unique<ShortcutPerformer>(model.get(), std::move(s));
    }

    // Each claim uses a new owner id that is not kept, so a fixture cannot release a claim again;
    // a test needing another holder claims anew.
    void claim(TriageKeyContext context) { model->claimTriageKeys(context, QUuid::createUuid()); }
    [[nodiscard]] bool threadOpen() const {
        return model->view().kind() == ViewState::Kind::thread;
    }
};

// The lookup result is dereferenced unchecked, so the identifier must be one from the catalogue.
ShortcutAction action(const char* identifier) {
    return *shortcutActionFromIdentifier(QString::fromLatin1(identifier));
}

}  // namespace

// Qt Test runs the private slots as tests and calls a slot ending in "_data" first, to fill the
// table for the slot of the same name.
class ShortcutPerformerTest : public QObject {
    Q_OBJECT

  private slots:
    // (action, who holds the triage keys, what is selected, whether a conversation is open) to
    // the notifications posted and the calls made; "closed" when the open conversation closed.
    void routing_data() {
        // Column names and types must match the QFETCH lines in routing(). The "selected" text is
        // searched for the words "threads" and "activities", so one row can ask for both.
        QTest::addColumn<QString>("action");
        QTest::addColumn<TriageKeyContext>("context");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("posted");
        QTest::addColumn<QString>("calls");
        using C = TriageKeyContext;
        const C none = C::none;
        const C list = C::inboxList;
        // The lone "closed" carries the point: had the open message been trashed as well, the
        // calls would read "newest=trash,closed".
        QTest::newRow("bulk delete leaves the open message alone")
            << "delete_message" << none << "threads" << true << "app.bulkAction.inbox.delete"
            << "closed";
        QTest::newRow("bulk archive")
            << "archive_message" << none << "threads" << true << "app.bulkAction.inbox.archive"
            << "closed";
        QTest::newRow("bulk mark read keeps the conversation")
            << "mark_as_read" << none << "threads" << true << "app.bulkAction.inbox.markRead"
            << "";
        QTest::newRow("reply ignores the selection")
            << "reply_to_message" << none << "threads" << true << "app.message.inlineReplyRequested"
            << "";
        // The newest message starts out read, so the action named mark as read turns it unread;
        // the older, unread message must not appear in the calls.
        QTest::newRow("mark read toggles the newest message only")
            << "mark_as_read" << none << "" << true << ""
            << "newest=unread";
        QTest::newRow("mark read with nothing open") << "mark_as_read" << none << "" << false << ""
                                                     << "";
        QTest::newRow("archive moves on") << "archive_message" << none << "" << true << ""
                                          << "newest=archive,closed";
        QTest::newRow("delete closes") << "delete_message" << none << "" << true << ""
                                       << "newest=trash,closed";
        QTest::newRow("bulk track") << "convert_to_activity" << none << "threads" << true
                                    << "app.bulkAction.inbox.trackActivity"
                                    << "";
        QTest::newRow("track the open conversation")
            << "convert_to_activity" << none << "" << true << ""
            << "track open";
        QTest::newRow("bulk complete") << "complete_activity" << none << "activities" << false
                                       << "app.bulkAction.activities.complete"
                                       << "";
        // With both kinds selected only the thread notification is posted, so the activity
        // selection counts only when no threads are selected.
        QTest::newRow("snooze threads before activities")
            << "snooze" << none << "threads,activities" << true
            << "app.bulkAction.inbox.snooze(tomorrow)"
            << "closed";
        QTest::newRow("snooze activities") << "snooze" << none << "activities" << true
                                           << "app.bulkAction.activities.snooze(tomorrow)"
                                           << "";
        // Snooze works on selections alone: an open conversation is neither snoozed nor closed.
        QTest::newRow("snooze nothing selected") << "snooze" << none << "" << true << ""
                                                 << "";
        QTest::newRow("J in the list") << "inbox_cursor_down" << list << "" << false
                                       << "app.triage.inbox.cursorMove(down,false)"
                                       << "";
        QTest::newRow("Shift+K in the list") << "inbox_cursor_extend_up" << list << "" << false
                                             << "app.triage.inbox.cursorMove(up,true)"
                                             << "";
        QTest::newRow("delete thread in the list")
            << "triage_delete" << list << "" << false << "app.triage.inbox.delete"
            << "";
        // The deck has no range selection, so the extending move becomes a plain one and the
        // extend entry is left out, not sent as false.
        QTest::newRow("extend down on the deck moves plainly")
            << "inbox_cursor_extend_down" << C::assistDeck << "" << false
            << "app.triage.deck.cursorMove(down)"
            << "";
        // The same action posts inbox or deck notifications depending on the holder of the keys;
        // on the deck, done means accept.
        QTest::newRow("mark done on the deck accepts")
            << "triage_mark_done" << C::assistDeck << "" << false << "app.triage.deck.accept"
            << "";
        // Toggle read has no counterpart on the deck, so the action ends there without a
        // notification.
        QTest::newRow("toggle read on the deck")
            << "triage_toggle_read" << C::assistDeck << "" << false << ""
            << "";
        // The snooze menu holds the keys, yet cursor moves post nothing to the list behind it.
        // Escape differs: it is still posted, as a later row checks.
        QTest::newRow("arrows in the snooze menu")
            << "inbox_cursor_down" << C::inboxSnoozeMenu << "" << false << ""
            << "";
        QTest::newRow("triage with nobody holding the keys")
            << "triage_mark_done" << none << "" << false << ""
            << "";
        // While the list holds the keys, escape is only posted, and the open conversation stays.
        // When the deck holds them instead, the action falls back to closing the conversation.
        QTest::newRow("escape in the list keeps the open conversation")
            << "clear_selection" << list << "threads" << true << "app.triage.inbox.escape"
            << "";
        QTest::newRow("escape in the snooze menu")
            << "clear_selection" << C::inboxSnoozeMenu << "" << true << "app.triage.inbox.escape"
            << "";
        QTest::newRow("escape elsewhere closes the conversation")
            << "clear_selection" << C::assistDeck << "" << true << ""
            << "closed";
        QTest::newRow("focus messages in the list")
            << "focus_messages" << list << "" << true << "app.triage.inbox.focusTop"
            << "";
        QTest::newRow("search brings the window up") << "search" << none << "" << false << ""
                                                     << "raise";
    }

    void routing() {
        QFETCH(QString, action);
        QFETCH(TriageKeyContext, context);
        QFETCH(QString, selected);
        QFETCH(bool, open);
        QFETCH(QString, posted);
        QFETCH(QString, calls);
        PerformerFixture f;
        if (open) {
            f.model->selectThread(openThread());
        }
        if (selected.contains("threads")) {
            // Neither id is that of the open thread, so a bulk row that ends in "closed" shows the
            // conversation closing even when it is not part of the selection.
            f.model->setInboxSelection({QStringLiteral("x"), QStringLiteral("y")});
        }
        if (selected.contains("activities")) {
            f.model->setActivitySelection({QUuid::createUuid()});
        }
        f.claim(context);
        f.performer->perform(*shortcutActionFromIdentifier(action));
        // The whole list is compared, so a second, unexpected notification fails the row as surely
        // as a missing one.
        QCOMPARE(f.posted.join(';'), posted);
        QStringList observed = f.calls;
        // No row expects a "compose" entry, so an action that opens the composer by mistake fails
        // here.
        if (f.model->composeContext()) {
            observed << "compose " + f.model->composeContext()->replyTo.value_or(Message{}).title;
        }
        // Added after the recorded calls from the model's final state, so "newest=archive,closed"
        // does not prove that the archive call came before the closing.
        if (open && !f.threadOpen()) {
            observed << "closed";
        }
        QCOMPARE(observed.join(','), calls);
    }

    void navigationAndViewState() {
        PerformerFixture f;
        f.performer->perform(action("go_to_contacts"));
        QCOMPARE(f.model->navigationSection(), NavigationSection::crm);
        f.performer->perform(action("go_to_settings"));
        QCOMPARE(f.model->navigationSection(), NavigationSection::settings);

        // Outside the inbox list, Focus Messages opens the list of all messages afresh.
        f.model->setNavigationSection(NavigationSection::calendar);
        f.model->selectThread(openThread());
        f.performer->perform(action("focus_messages"));
        // Nobody holds the triage keys here, so the wish to focus the top is left as a flag in the
        // model instead of being posted; the check for no notifications below is the other half of
        // this.
        QVERIFY(f.model->pendingInboxFocusTop());
        QCOMPARE(f.model->navigationSection(), NavigationSection::workspace);
        QCOMPARE(f.model->view().kind(), ViewState::Kind::messageList);
        // Opening afresh means the conversation that was showing is not kept as a step to go back
        // to.
        QVERIFY(f.model->backStack().isEmpty());
        QVERIFY(f.posted.isEmpty());

        f.performer->perform(action("toggle_sidebar"));
        QVERIFY(!f.model->showSidebar());
        f.performer->perform(action("toggle_command_palette"));
        QVERIFY(f.model->showCommandPalette());
        f.performer->perform(action("toggle_command_palette"));
        QVERIFY(!f.model->showCommandPalette());
        // Quick open is run twice because it must open and not toggle: a toggle would leave the
        // palette closed after the second run.
        f.performer->perform(action("quick_open"));
        f.performer->perform(action("quick_open"));
        QVERIFY(f.model->showCommandPalette());
        // Two palette toggles and two quick opens make four raises, so closing the palette raises
        // the window too, while the navigation and sidebar actions before them do not.
        QCOMPARE(f.calls, (QStringList{"raise", "raise", "raise", "raise"}));

        f.performer->perform(action("new_message"));
        QVERIFY(f.model->composeContext());
        QCOMPARE(f.model->composeContext()->mode, ComposeMode::newMessage);
        QCOMPARE(f.model->composeContext()->channel->id, kChannel);
    }

    void activities() {
        PerformerFixture f;
        // Focus Activities with none published does nothing; then it opens the first.
        f.performer->perform(action("focus_activities"));
        QVERIFY(!f.model->selectedActivity());
        f.activities.published = {performerActivity("first"), performerActivity("second")};
        f.performer->perform(action("focus_activities"));
        QCOMPARE(f.model->selectedActivity()->title, QStringLiteral("first"));

        // Completing selects the published row as stored.
        f.performer->perform(action("complete_activity"));
        // The fake store answers before its call returns, so the selection can be checked straight
        // away without running the event loop.
        QCOMPARE(f.calls.last(), QStringLiteral("complete first"));
        QCOMPARE(f.model->selectedActivity()->status, Activity::Status::completed);

        // A completed activity reopens as ready (not pending) and stays selected.
        f.performer->perform(action("complete_activity"));
        // Reopening goes through a plain save; the store's completion call is used in the other
        // direction only.
        QCOMPARE(f.calls.last(), QStringLiteral("save first"));
        QCOMPARE(f.model->selectedActivity()->status, Activity::Status::ready);
        QCOMPARE(f.model->selectedActivity()->id, f.activities.published[0].id);
    }

    // The route keeps the copy the activity was opened with; the shortcut acts on the row as
    // published now, and a reopening writes that row (an edit made since is not undone).
    void completionActsOnThePublishedRow() {
        PerformerFixture f;
        Activity opened = performerActivity("draft");
        f.activities.published = {opened};
        f.model->setSelectedActivity(opened);
        // The opened copy still says "draft" and ready, the published row "renamed" and completed.
        // Acting on the stale copy would record "complete draft"; acting on the row reopens it and
        // records "save renamed".
        f.activities.published[0].title = QStringLiteral("renamed");
        f.activities.published[0].status = Activity::Status::completed;
        f.performer->perform(action("complete_activity"));
        QCOMPARE(f.calls, QStringList{QStringLiteral("save renamed")});
        QCOMPARE(f.model->selectedActivity()->status, Activity::Status::ready);
        QCOMPARE(f.model->selectedActivity()->title, QStringLiteral("renamed"));
    }

    void newActivityOpensOnlyWhatWasStored() {
        PerformerFixture f;
        f.performer->perform(action("new_activity"));
        const std::optional<Activity> opened = f.model->selectedActivity();
        QVERIFY(opened);
        QVERIFY(opened->title.isEmpty());
        QCOMPARE(opened->type, Activity::ActivityType::task);
        QCOMPARE(opened->status, Activity::Status::ready);
        QCOMPARE(opened->color, std::optional(QStringLiteral("#007AFF")));
        QCOMPARE(opened->priorityRaw, std::optional(Activity::Priority::normal));
        QCOMPARE(opened->startTime, kNow);
        // One hour after the fixed clock: 1,800,000,000 + 3,600 = 1,800,003,600.
        QCOMPARE(opened->endTime.secondsSince1970, kNow.secondsSince1970 + 3600.0);
        QVERIFY(!opened->isAllDay && !opened->channelId && !opened->groupId);
        // The description is the scheduling block and nothing else.
        QCOMPARE(opened->schedulingMetadata(), SchedulingMetadata::someday());
        // Replacing the text with none must give back the same string, which shows that no user
        // text stood beside the block.
        QCOMPARE(opened->replacingDescription(std::nullopt).description, opened->description);

        // A failed write opens nothing and says so.
        PerformerFixture failing;
        // The fake still records the save but reports false, which takes the performer down its
        // failure path.
        failing.activities.saves = false;
        failing.performer->perform(action("new_activity"));
        QVERIFY(!failing.model->selectedActivity());
        QVERIFY(failing.model->toastMessage().value_or(QString()).startsWith("⚠️"));
    }

    void hooksFollowTheTriageOwnerAndHopToALaterTurn_data() {
        QTest::addColumn<TriageKeyContext>("context");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("suspended");
        using C = TriageKeyContext;
        // Any holder makes the context active; only the inbox modal and the deck's later menu also
        // suspend dispatch. The snooze menu is active without suspending, so active does not imply
        // suspended.
        QTest::newRow("nobody") << C::none << false << false;
        QTest::newRow("inbox list") << C::inboxList << true << false;
        QTest::newRow("snooze menu") << C::inboxSnoozeMenu << true << false;
        QTest::newRow("inbox modal") << C::inboxModal << true << true;
        QTest::newRow("deck") << C::assistDeck << true << false;
        QTest::newRow("deck later menu") << C::assistDeckLaterMenu << true << true;
    }

    void hooksFollowTheTriageOwnerAndHopToALaterTurn() {
        QFETCH(TriageKeyContext, context);
        QFETCH(bool, active);
        QFETCH(bool, suspended);
        PerformerFixture f;
        QList<ShortcutAction> performed;
        ShortcutManagerHooks hooks =
            shortcutManagerHooks(f.model.get(), [&performed](ShortcutAction a) { performed << a; });
        f.claim(context);
        QCOMPARE(hooks.isTriageContextActive(), active);
        QCOMPARE(hooks.isShortcutDispatchSuspended(), suspended);
        hooks.onAction(ShortcutAction::goBack);
        // Nothing may run inside the hook call itself; the action arrives only once the event loop
        // has been turned below.
        QVERIFY(performed.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(performed, QList<ShortcutAction>{ShortcutAction::goBack});

        // Once the model is gone both answer false and actions are dropped, also one already
        // on its way.
        hooks.onAction(ShortcutAction::search);
        // The first search is already queued when the model goes, the second is asked for
        // afterwards. The count staying at 1 shows that both are dropped, so the model is checked
        // at delivery too.
        f.model.reset();
        QCoreApplication::processEvents();
        hooks.onAction(ShortcutAction::search);
        QCoreApplication::processEvents();
        QCOMPARE(performed.size(), 1);
        QVERIFY(!hooks.isTriageContextActive());
        QVERIFY(!hooks.isShortcutDispatchSuspended());
        // There is nothing left to compare: the check is that performing returns normally, as the
        // performer sees that its model is gone.
        f.performer->perform(ShortcutAction::goToCalendar);
    }
};

// Provides a QCoreApplication without a GUI, which is enough for the event processing the hook
// test relies on.
QTEST_GUILESS_MAIN(ShortcutPerformerTest)
#include "shortcut_performer_test.moc"
