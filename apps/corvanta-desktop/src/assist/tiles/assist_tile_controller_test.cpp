/*
 * Checks which buttons an assist tile offers, what they say and where a press goes, using a deck
 * of fake cards. Core cards are dealt into the deck, read back as model items, and pressed by card
 * key and handler name. Results are then read from the recorded calls, writes and toasts, or from
 * the value map of a tile. The screen's flows are launched on a later turn of the event loop, so a
 * test has to process events before it trusts the call list. Labels and the greeting's compose
 * context come from free functions and are tested without a deck.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include "assist/actions/card_action_testutil.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "assist/tiles/tiles_testutil.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;
using Kind = AssistCardItem::Kind;
using H = TileHandler;

namespace {

using Created = std::expected<void, QString>;

// A deck over the fake data source with every card action behind the tiles, and a screen
// whose operations record what they were asked.
struct Fixture : testing::DeckFixture {
    // Shared by the greeting action, the breakdown action and the controller, which all hold its
    // address. It is declared ahead of them, so it is built first and destroyed after them.
    DraftingCardKeys drafting;
    std::unique_ptr<FocusHoldAction> focusHold;
    std::unique_ptr<GreetingDraftAction> greeting;
    std::unique_ptr<TaskBreakdownAction> breakdown;
    std::unique_ptr<MeetingPrepActions> prep;
    std::unique_ptr<AssistTileController> tiles;
    QStringList calls;
    // Writes into the list above, so that list must be declared first: default member initialisers
    // run in declaration order. The duplicate review callback appends to the same list, which lets
    // one comparison check the order of calls from both sources.
    testing::RecordingTodayOperations screen{calls};
    testing::FixedConflictOptions conflicts;
    // The focus hold's writes and toasts; its cards leave the deck.
    testing::RecordingCardWrites writes;
    // Dereferences the deck while the members are being initialised, so the base fixture must
    // already have created it. Base classes are constructed before members, which makes this order
    // work.
    testing::ModelCardDeck holdDeck{*deck};
    testing::RecordingCardWindow window;

    // Passing false leaves the duplicate review callback, the screen operations and the conflict
    // options out of the environment. The deck, the card actions and the drafting keys are wired
    // up either way, so a test can tell which buttons depend on the screen.
    explicit Fixture(bool withScreen = true) {
        const auto record = [this](QString what) { calls << what; };
        // The hold gets working recorders because one test runs it to the end. It takes the
        // fixture's clock, as the controller does, so both work from the same time.
        focusHold = std::make_unique<FocusHoldAction>(FocusHoldAction::Environment{
            .writes = &writes, .deck = &holdDeck, .window = &window, .now = clock.clock()});
        // Built with an empty environment, as are the breakdown and the meeting prep below. These
        // objects are enough to decide which handlers a tile gets, but no test here presses their
        // buttons.
        greeting =
            std::make_unique<GreetingDraftAction>(GreetingDraftAction::Environment{}, &drafting);
        breakdown =
            std::make_unique<TaskBreakdownAction>(TaskBreakdownAction::Environment{}, &drafting);
        prep = std::make_unique<MeetingPrepActions>(MeetingPrepActions::Environment{});
        AssistTileController::Environment env{
            .deck = deck.get(),
            .actions = actions.get(),
            .drafting = &drafting,
            .focusHold = focusHold.get(),
            .greeting = greeting.get(),
            .breakdown = breakdown.get(),
            .prep = prep.get(),
            .now = clock.clock(),
            .timeZone = [] { return QTimeZone("Europe/Berlin"); }};
        if (withScreen) {
            env.reviewDuplicateContacts = [record] { record(QStringLiteral("reviewDuplicates")); };
            // Gives the conflict source one other event to move. The id is random because no test
            // looks at it.
            conflicts.options = {{QUuid::createUuid(), QStringLiteral("Standup")}};
            env.today = &screen;
            env.conflicts = &conflicts;
        }
        // The environment is moved in, so every field has to be set before this line. The objects
        // it points to stay with the fixture and can still be changed by a test.
        tiles = std::make_unique<AssistTileController>(std::move(env));
    }

    // Builds the core form of a card, which a test may adjust before dealing it. The item function
    // below returns the model form that the deck made from it.
    static corvanta_core::AssistCard card(const QString& key, const char* kind) {
        return testing::coreCard(key, kind);
    }
    // Returns a copy, so it does not follow later deck changes. An unknown key gives a default
    // item with an empty key instead of a failure, so a mistyped key shows up only in the
    // comparison that uses it.
    AssistCardItem item(const QString& key) const {
        for (const AssistCardItem& c : deck->cards()) {
            if (c.key == key) {
                return c;
            }
        }
        return {};
    }
};

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after. Tests that need a deck build their own Fixture, so cards, calls
// and toasts do not carry over from one to the next.
class AssistTileControllerTest : public QObject {
    Q_OBJECT
  private slots:
    // Each kind gets exactly its handlers.
    void handlersByKind_data() {
        // Column names and types must match the QFETCH lines in the test below, since they are
        // looked up by name at run time.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("canUnsubscribe");
        QTest::addColumn<QList<H>>("extra");
        // The extra column holds only what a kind adds. Open, snooze and dismiss are expected on
        // every row and are added by the test itself.
        QTest::newRow("noisy sender") << "noisy_sender" << false << QList<H>{H::autoArchive};
        QTest::newRow("noisy sender with unsubscribe")
            << "noisy_sender" << true << QList<H>{H::autoArchive, H::unsubscribe};
        // The unsubscribe flag is set here on purpose: together with the row above it shows that
        // the flag adds the button for a noisy sender but not for a behavior rule.
        QTest::newRow("behavior rule") << "behavior_rule" << true << QList<H>{H::autoArchive};
        QTest::newRow("behavior snooze") << "behavior_snooze" << false << QList<H>{H::createMacro};
        QTest::newRow("lingering task")
            << "lingering_task" << false << QList<H>{H::reschedule, H::letGo, H::breakDownTask};
        QTest::newRow("overdue check-in")
            << "overdue_checkin" << false << QList<H>{H::complete, H::reschedule};
        QTest::newRow("conflict") << "conflict" << false << QList<H>{H::rescheduleConflict};
        QTest::newRow("commitment") << "commitment" << false << QList<H>{H::createTask};
        // No contact with an address: no greeting.
        QTest::newRow("birthday") << "birthday" << false << QList<H>{H::createTask};
        QTest::newRow("suggested automation")
            << "suggested_automation" << false << QList<H>{H::approveSuggestedRule};
        QTest::newRow("duplicates")
            << "duplicate_contacts" << false << QList<H>{H::reviewDuplicates};
        QTest::newRow("focus time") << "focus_time" << false << QList<H>{H::holdFocus};
        // The event is unknown: no join.
        QTest::newRow("meeting prep")
            << "meeting_prep" << false << QList<H>{H::openPrepAttendee, H::openPrepTracked};
        QTest::newRow("connect suggestion")
            << "connect_suggestion" << false << QList<H>{H::connect};
        QTest::newRow("catch up") << "catch_up" << false << QList<H>{H::draftReply};
        QTest::newRow("waiting on them") << "waiting_on_them" << false << QList<H>{H::draftReply};
        // An empty list still means three handlers: open, snooze and dismiss.
        QTest::newRow("rsvp") << "rsvp" << false << QList<H>{};
        QTest::newRow("weekly review") << "weekly_review" << false << QList<H>{};
    }
    void handlersByKind() {
        QFETCH(QString, kind);
        QFETCH(bool, canUnsubscribe);
        QFETCH(QList<H>, extra);
        Fixture f;
        // The temporary Latin-1 bytes live only until the end of this statement, so the pointer is
        // valid for the call and must not be kept.
        auto c = Fixture::card(QStringLiteral("k"), kind.toLatin1().constData());
        c.can_unsubscribe = canUnsubscribe;
        f.deal({c});
        QList<H> expected{H::open};
        expected += extra;
        expected += QList<H>{H::snooze, H::dismiss};
        // List comparison is by position, so the expected handlers are put in enumerator order,
        // the order this test demands of the controller. Rows can therefore list their extras in
        // whatever order reads best.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(f.tiles->handlers(f.item(QStringLiteral("k"))), expected);
    }

    // The action row: fixed order and words, the unsubscribe pill only beside the archive
    // pill (which turns ghost), the conflict menu only with options, "Open" hidden for the
    // kinds with nothing to open, and the busy words of the moment.
    void actionRow() {
        using K = AssistCardItem::Kind;
        // Rows are filled in by position, with four flags in a row: options, drafting, pending,
        // withThread. A field added in the middle would shift the values of every row after it,
        // and swapped flags would still compile.
        struct Case {
            const char* label;
            K kind;
            QList<H> handlers;
            bool options = false;
            bool drafting = false;
            bool pending = false;
            bool withThread = false;
            QStringList pills;  // label, "~" prefixed when ghost, "(busy)" when busy
        };
        // Handlers are given by hand, so a row can hold a combination that the controller need not
        // produce, such as unsubscribe without archive. A handler alone does not promise a pill:
        // the conflict row without options has rescheduleConflict but shows only "~Open", and a
        // commitment shows "~Open" only once it has a thread.
        const QList<Case> cases = {
            {"noisy with unsubscribe",
             K::noisySender,
             {H::open, H::unsubscribe, H::autoArchive},
             false,
             false,
             false,
             false,
             {"Unsubscribe & archive all", "~Archive all"}},
            {"noisy without",
             K::noisySender,
             {H::open, H::autoArchive},
             false,
             false,
             false,
             false,
             {"Archive all"}},
            {"unsubscribe alone shows nothing",
             K::noisySender,
             {H::open, H::unsubscribe},
             false,
             false,
             false,
             false,
             {}},
            {"behaviour rule",
             K::behaviorRule,
             {H::open, H::autoArchive},
             false,
             false,
             false,
             false,
             {"Create rule"}},
            {"conflict without options",
             K::conflict,
             {H::open, H::rescheduleConflict},
             false,
             false,
             false,
             false,
             {"~Open"}},
            {"conflict with options",
             K::conflict,
             {H::open, H::rescheduleConflict},
             true,
             false,
             false,
             false,
             {"Reschedule…", "~Open"}},
            {"overdue, marking done",
             K::overdueCheckin,
             {H::open, H::complete, H::reschedule},
             false,
             false,
             true,
             false,
             {"Mark done(Marking done…)", "Reschedule", "~Open"}},
            {"waiting on them",
             K::waitingOnThem,
             {H::open, H::draftReply},
             false,
             false,
             false,
             false,
             {"Draft follow-up", "~Open"}},
            {"awaiting reply drafting",
             K::awaitingReply,
             {H::open, H::draftReply},
             false,
             true,
             false,
             false,
             {"Draft reply(Drafting…)", "~Open"}},
            {"commitment without a conversation",
             K::commitment,
             {H::open, H::createTask},
             false,
             false,
             false,
             false,
             {"Create task"}},
            {"commitment with a thread",
             K::commitment,
             {H::open, H::createTask},
             false,
             false,
             false,
             true,
             {"Create task", "~Open"}},
            {"birthday",
             K::birthday,
             {H::open, H::createTask, H::draftGreeting},
             false,
             true,
             false,
             false,
             {"Create reminder", "Draft a note(Drafting…)", "~Open"}},
            {"lingering",
             K::lingeringTask,
             {H::open, H::reschedule, H::letGo, H::breakDownTask},
             false,
             false,
             false,
             false,
             {"Reschedule", "Let it go", "Break it down", "~Open"}},
            {"snooze macro",
             K::behaviorSnooze,
             {H::open, H::createMacro},
             false,
             false,
             false,
             false,
             {"Create macro"}},
            {"automation",
             K::suggestedAutomation,
             {H::open, H::approveSuggestedRule},
             false,
             false,
             false,
             false,
             {"Create rule"}},
            {"duplicates",
             K::duplicateContacts,
             {H::open, H::reviewDuplicates},
             false,
             false,
             false,
             false,
             {"Review & merge"}},
            {"focus",
             K::focusTime,
             {H::open, H::holdFocus},
             false,
             false,
             false,
             false,
             {"Hold this time", "~Open"}},
            {"meeting",
             K::meetingPrep,
             {H::open, H::joinMeeting},
             false,
             false,
             false,
             false,
             {"Join", "~Open"}},
            {"connect",
             K::connectSuggestion,
             {H::open, H::connect},
             false,
             false,
             false,
             false,
             {"Connect"}},
            {"rsvp", K::rsvp, {H::open}, false, false, false, false, {"~Open"}},
        };
        for (const Case& c : cases) {
            AssistCardItem card;
            card.kind = c.kind;
            // Any non-empty thread id will do. It is the only difference between the two
            // commitment rows, so it accounts for the added "~Open".
            if (c.withThread) {
                card.threadId = QStringLiteral("t");
            }
            QStringList pills;
            // Calls the row builder directly, so the busy states come from the flags of the case
            // and not from real drafting or pending work.
            for (const TileActionEntry& e :
                 tileActionEntries(card, c.handlers, c.options, c.drafting, c.pending)) {
                // Packs label, style and busy words into one string, so a single list comparison
                // covers all three and the order. A plain entry "Mark done" with the busy label
                // "Marking done…" becomes "Mark done(Marking done…)", and a ghost "Open" that is
                // not busy becomes "~Open". The sum binds tighter than the stream operator, so
                // each entry adds exactly one string.
                pills << (e.ghost ? QStringLiteral("~") : QString()) + e.label +
                             (e.busyLabel.isEmpty() ? QString() : "(" + e.busyLabel + ")");
            }
            // All cases share one test function, so the message has to name the case and show the
            // pills it really got. The first mismatch returns from the function and the later
            // cases do not run.
            QVERIFY2(pills == c.pills,
                     qPrintable(QStringLiteral("%1: %2").arg(c.label, pills.join(", "))));
        }
        // An event without a title keeps its quotes around nothing; no substitute title is put in.
        QCOMPARE(conflictMenuItemText(QString()), QStringLiteral("Move ''"));
        QCOMPARE(conflictMenuItemText(QStringLiteral("Standup")), QStringLiteral("Move 'Standup'"));
    }

    // Without the screen's operations their buttons are absent, never dead.
    void screenOperationsMissing() {
        Fixture f(false);
        auto noisy = Fixture::card(QStringLiteral("n"), "noisy_sender");
        // With the flag set, the missing unsubscribe button below can only be due to the missing
        // screen and not to the card.
        noisy.can_unsubscribe = true;
        f.deal({noisy, Fixture::card(QStringLiteral("o"), "overdue_checkin")});
        QCOMPARE(f.tiles->handlers(f.item(QStringLiteral("n"))),
                 (QList<H>{H::open, H::snooze, H::dismiss}));
        // Complete stays while reschedule goes, so marking a check-in done does not depend on the
        // screen's operations.
        QCOMPARE(f.tiles->handlers(f.item(QStringLiteral("o"))),
                 (QList<H>{H::open, H::complete, H::snooze, H::dismiss}));
        f.tiles->trigger(QStringLiteral("n"), QStringLiteral("unsubscribe"));
        // Gives a launch queued for a later turn the chance to run. Without this the empty list
        // would prove nothing.
        QCoreApplication::processEvents();
        QVERIFY(f.calls.isEmpty());
    }

    // Snooze and dismiss go through the deck, except for connection suggestions, whose flows
    // get the slug; a suggestion without one is ignored.
    void snoozeAndDismiss() {
        Fixture f;
        auto connect = Fixture::card(QStringLiteral("c"), "connect_suggestion");
        // For a connection suggestion the sender field carries the slug. The card with the key
        // "bare" is left without one.
        connect.sender = "acme";
        f.deal({Fixture::card(QStringLiteral("a"), "commitment"),
                Fixture::card(QStringLiteral("b"), "catch_up"), connect,
                Fixture::card(QStringLiteral("bare"), "connect_suggestion")});

        // The flag picks the length: false snoozes until tomorrow, true until next week. An
        // ordinary card leaves the deck within this call and leaves an undo entry behind, so both
        // can be checked without waiting.
        f.tiles->snoozeLater(QStringLiteral("a"), false);
        QCOMPARE(f.tiles->cardKeys(), (QStringList{"b", "c", "bare"}));
        QCOMPARE(f.deck->undoable()->label, QStringLiteral("Snoozed until tomorrow"));

        f.tiles->trigger(QStringLiteral("c"), QStringLiteral("snooze"));  // needs a date: nothing
        f.tiles->snoozeLater(QStringLiteral("c"), true);
        f.tiles->trigger(QStringLiteral("c"), QStringLiteral("dismiss"));
        f.tiles->snoozeLater(QStringLiteral("bare"), true);
        f.tiles->trigger(QStringLiteral("bare"), QStringLiteral("dismiss"));
        QVERIFY(f.calls.isEmpty());  // launched on a later turn
        // Five requests on connection cards lead to two calls. The snooze without a date and both
        // requests on "bare" are dropped. The last part of each entry differs: the snooze passes
        // its label, the dismissal passes the card key.
        QTRY_COMPARE(f.calls, (QStringList{"snoozeConnect:acme:Snoozed until next week",
                                           "dismissConnect:acme:c"}));
        // The controller does not take connection cards off the deck itself. The recording screen
        // only notes the request, so "c" and "bare" are still there.
        QCOMPARE(f.tiles->cardKeys(), (QStringList{"b", "c", "bare"}));

        f.tiles->trigger(QStringLiteral("b"), QStringLiteral("dismiss"));
        QCOMPARE(f.tiles->cardKeys(), (QStringList{"c", "bare"}));

        // A flow launched just before the screen went reaches nothing on its turn.
        f.tiles->trigger(QStringLiteral("c"), QStringLiteral("dismiss"));
        // Clears the screen between the launch and its turn. The flow has to look up the screen
        // when it runs, since a pointer kept from the moment of the press would record a third
        // call here.
        f.tiles->setTodayOperations(nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(f.calls.size(), 2);
    }

    // Buttons reach their operations with the card; a handler the tile lacks does nothing.
    void triggers() {
        // Unlike the cases without a screen, this fixture has all operations, so a press that
        // records nothing was turned down by the controller.
        Fixture f;
        auto noisy = Fixture::card(QStringLiteral("n"), "noisy_sender");
        noisy.sender = "news@x.example";
        f.deal({noisy, Fixture::card(QStringLiteral("o"), "overdue_checkin"),
                Fixture::card(QStringLiteral("d"), "duplicate_contacts")});
        f.tiles->trigger(QStringLiteral("n"), QStringLiteral("unsubscribe"));  // not offered
        f.tiles->trigger(QStringLiteral("n"), QStringLiteral("autoArchive"));
        f.tiles->trigger(QStringLiteral("n"), QStringLiteral("open"));
        f.tiles->trigger(QStringLiteral("o"), QStringLiteral("reschedule"));
        f.tiles->trigger(QStringLiteral("o"), QStringLiteral("letGo"));  // not offered
        f.tiles->trigger(QStringLiteral("d"), QStringLiteral("reviewDuplicates"));
        // A key that is not in the deck and, on the next line, a handler name that matches nothing
        // must both be ignored without a failure.
        f.tiles->trigger(QStringLiteral("gone"), QStringLiteral("open"));
        f.tiles->trigger(QStringLiteral("n"), QStringLiteral("bogus"));
        // One round of events runs everything launched above, in the order of the presses.
        QCoreApplication::processEvents();
        // Eight presses leave four entries. The other four were two handlers the card does not
        // offer, one unknown card and one unknown handler name.
        QCOMPARE(f.calls, (QStringList{"autoArchive:n", "openCard:n", "rescheduleCard:o",
                                       "reviewDuplicates"}));
    }

    // A tap focuses the cursor on the card; a card that left the deck sends it to the first
    // card, an empty deck clears it. One tile at a time carries the ring.
    void deckCursor() {
        Fixture f;
        f.deal({Fixture::card(QStringLiteral("a"), "catch_up"),
                Fixture::card(QStringLiteral("b"), "catch_up")});
        // Keys are dealt in the order a, b, so focusing "b" has to give index 1, counted from
        // zero.
        f.tiles->focusDeckCursor(QStringLiteral("b"));
        QCOMPARE(f.tiles->focusedKey(), std::optional<QString>("b"));
        QCOMPARE(f.tiles->focusedIndex(), std::optional<qsizetype>(1));
        QVERIFY(f.tiles->tile(QStringLiteral("b")).value("focused").toBool());
        QVERIFY(!f.tiles->tile(QStringLiteral("a")).value("focused").toBool());

        // Marking "b" as handled takes it off the deck. Focusing it again has to fall back to "a"
        // at index 0, not keep a key that no tile has.
        f.deck->markHandled(f.item(QStringLiteral("b")));
        f.tiles->focusDeckCursor(QStringLiteral("b"));
        QCOMPARE(f.tiles->focusedKey(), std::optional<QString>("a"));
        QCOMPARE(f.tiles->focusedIndex(), std::optional<qsizetype>(0));

        // Empties the deck. Key and index then both have no value, which differs from index 0 for
        // the first card.
        f.deck->markHandled(f.item(QStringLiteral("a")));
        f.tiles->focusDeckCursor(QStringLiteral("a"));
        QVERIFY(!f.tiles->focusedKey() && !f.tiles->focusedIndex());
    }

    // Busy states follow the drafting keys and the pending activity actions.
    void busyStates() {
        Fixture f;
        f.deal({Fixture::card(QStringLiteral("a"), "catch_up")});
        // The spy is attached after the deal, so the signals caused by dealing do not count.
        // Starting a draft must then emit exactly one change.
        QSignalSpy changed(f.tiles.get(), &AssistTileController::tilesChanged);
        QVERIFY(f.drafting.begin(QStringLiteral("a")));
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.tiles->tile(QStringLiteral("a")).value("isDrafting").toBool());
        f.drafting.end(QStringLiteral("a"));
        QVERIFY(!f.tiles->tile(QStringLiteral("a")).value("isDrafting").toBool());
        // The number stored for a card comes back as the offset of its tile.
        f.tiles->setUnavailableVerb(QStringLiteral("a"), 6.0);
        QCOMPARE(f.tiles->tile(QStringLiteral("a")).value("offset").toDouble(), 6.0);
        // An unknown key gives an empty map, not a map filled with default values.
        QVERIFY(f.tiles->tile(QStringLiteral("zzz")).isEmpty());
    }

    // The progress line: the tracked title, the checklist count only when there is a
    // checklist, and the status by its own name (a cancelled one is not shown as completed).
    void progressLine() {
        // The status is the stored word and the last field is the full line the user sees, so each
        // row checks the status wording together with the count.
        struct Row {
            const char* key;
            const char* status;
            std::uint32_t done;
            std::uint32_t total;
            const char* shown;
        };
        // The total decides whether a count is shown, not the number done: 0 of 0 leaves the count
        // out, while 0 of 5 still shows "0/5".
        const QList<Row> rows{
            {"plain", "working", 0, 0, "Tracked: Budget · In Progress"},
            {"list", "ready", 3, 5, "Tracked: Budget · 3/5 · To-Do"},
            {"none", "cancelled", 0, 5, "Tracked: Budget · 0/5 · Cancelled"},
        };
        Fixture f;
        // This card gets no progress at all, in contrast to "plain", which has progress but no
        // checklist.
        QList<corvanta_core::AssistCard> cards{Fixture::card(QStringLiteral("bare"), "catch_up")};
        for (const Row& r : rows) {
            auto c = Fixture::card(QLatin1String(r.key), "commitment");
            corvanta_core::AssistProgress p;
            p.activity_title = "Budget";
            p.status = r.status;
            p.items_done = r.done;
            p.items_total = r.total;
            c.progress = p;
            cards << c;
        }
        f.deal(cards);
        for (const Row& r : rows) {
            // The expected text contains a middle dot outside ASCII, so it has to be read as
            // UTF-8.
            QCOMPARE(f.tiles->tile(QLatin1String(r.key)).value("progress").toString(),
                     QString::fromUtf8(r.shown));
        }
        QCOMPARE(f.tiles->tile(QStringLiteral("bare")).value("progress").toString(), QString());
    }

    // The focus popover opens from the hold button and from opening the card; its confirm
    // passes the chosen calendar (none for "Corvanta only"), cancel closes it.
    void focusHold() {
        Fixture f;
        auto c = Fixture::card(QStringLiteral("f"), "focus_time");
        // Start and end are seconds, 5400 apart, which makes a window of 90 minutes.
        c.occurred_at = 1'766'152'800.0;   // 14:00 in Berlin
        c.focus_end_at = 1'766'158'200.0;  // 15:30
        f.deal({c});
        f.tiles->trigger(QStringLiteral("f"), QStringLiteral("open"));
        QVERIFY(f.tiles->focusHoldOpen());
        // Looks only for the en dash between start and end, so the check does not depend on how
        // the times themselves are written.
        QVERIFY(f.tiles->focusHoldCard().value("window").toString().contains(QChar(0x2013)));
        f.tiles->cancelFocusHold();
        QVERIFY(!f.tiles->focusHoldOpen());

        f.tiles->trigger(QStringLiteral("f"), QStringLiteral("holdFocus"));
        // Text that is not a valid id leaves the popover open, so the user can choose again. The
        // single created entry checked further down shows that this attempt wrote nothing.
        f.tiles->confirmFocusHold(QStringLiteral("not-a-uuid"));
        QVERIFY(f.tiles->focusHoldOpen());
        const QUuid calendar = QUuid::createUuid();
        // The calendar id travels as text and has to parse back to the same id, which the write
        // below confirms.
        f.tiles->confirmFocusHold(uuidLower(calendar));
        // The popover closes within the confirm call, while the write, the toast and the removal
        // of the card are waited for.
        QVERIFY(!f.tiles->focusHoldOpen());
        QTRY_COMPARE(f.writes.created.size(), 1);
        // Each recorded entry pairs the event with its calendar. The start must equal the card's
        // time exactly.
        QCOMPARE(f.writes.created[0].second, calendar);
        QCOMPARE(f.writes.created[0].first.startTime,
                 std::optional<Instant>(Instant{c.occurred_at}));
        QTRY_VERIFY(f.tiles->cardKeys().isEmpty());
        QCOMPARE(f.window.toasts, QStringList{QStringLiteral("Focus time held.")});
        // Opening a focus card leads to the popover, so no openCard entry may reach the screen.
        QVERIFY(f.calls.isEmpty());

        // Without an end the popover shows no time line.
        auto open = c;
        open.key = "f2";
        open.focus_end_at.reset();
        f.deal({c, open});
        f.tiles->trigger(QStringLiteral("f2"), QStringLiteral("holdFocus"));
        QVERIFY(f.tiles->focusHoldOpen());
        QCOMPARE(f.tiles->focusHoldCard().value("window").toString(), QString());
        // The popover of "f2" is still open here; a hold on another card needs no cancel in
        // between.
        f.tiles->trigger(QStringLiteral("f"), QStringLiteral("holdFocus"));
        // An empty id is a valid choice, unlike the malformed one above. The event then goes to
        // the plain save and not to the calendar creation, so it is counted in saved.
        f.tiles->confirmFocusHold(QString());
        QCOMPARE(f.writes.saved.size(), 1);
        // Skips the toast of the first hold, which is still in the list.
        QCOMPARE(f.window.toasts.mid(1),
                 QStringList{QStringLiteral("Focus time held in Corvanta.")});
    }

    void greetingCompose() {
        const ComposeContext context = greetingComposeContext(
            {QStringLiteral("  ada@example.com\n"), QStringLiteral("Happy birthday, Ada!"),
             QStringLiteral("Many happy returns")});
        QCOMPARE(context.mode, ComposeMode::newMessage);
        QCOMPARE(context.prefilledRecipients, QStringList{QStringLiteral("ada@example.com")});
        QCOMPARE(context.prefilledSubject, QStringLiteral("Happy birthday, Ada!"));
        QCOMPARE(context.prefilledBody, QStringLiteral("Many happy returns"));
        // The body is marked as plain text, and neither a channel nor a message to reply to is
        // preset.
        QVERIFY(!context.prefilledIsHtml && !context.channel && !context.replyTo);
        QVERIFY(context.prefilledCcRecipients.isEmpty() && context.prefilledAttachments.isEmpty());
        // Every call makes a new id, even for an empty draft, so two compose windows are never
        // taken for the same one.
        QVERIFY(context.id != greetingComposeContext({}).id);
    }
};

// Creates a QCoreApplication without a GUI, which is enough for the event loop these tests rely
// on. The moc include must follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AssistTileControllerTest)
#include "assist_tile_controller_test.moc"
