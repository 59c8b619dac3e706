/*
 * Drives the assist tiles' QML through real mouse clicks and property reads, with recording
 * doubles standing in for the places the actions lead to. Cards are dealt into a deck, a tile
 * controller over that deck is handed to a small QML scene as its `tiles` property, and the tests
 * then find items by object name and check what they show. Clicks travel back from the QML through
 * the controller to the actions, and end as entries in the recorders that the tests read. The
 * order within a test matters: deal the cards, install the tiles on the engine, set the root
 * property, then load the scene.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include "assist/actions/card_action_testutil.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "assist/tiles/assist_tiles_install.hpp"
#include "assist/tiles/tiles_testutil.hpp"
#include "models/uuid_text.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Each card gets one tile whose object name is "tile." plus its card key, so a card dealt as
// "reply" is found as "tile.reply". The banner takes its visibility and its count from the same
// controller property and disappears when that count falls below 1.
constexpr const char* kTilesScene = R"(
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.AssistTiles

Window {
    property var tiles
    width: 420
    height: 760
    visible: true
    color: Theme.appBackground
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        QuietHoursBanner {
            objectName: "banner"
            Layout.fillWidth: true
            visible: tiles.quietHoursHeldCount >= 1
            count: tiles.quietHoursHeldCount
            onReview: tiles.reviewHeldArrivals()
        }
        Repeater {
            model: tiles.cardKeys
            delegate: AssistCardTile {
                required property string modelData
                objectName: "tile." + modelData
                Layout.fillWidth: true
                controller: tiles
                cardKey: modelData
            }
        }
        Item { Layout.fillHeight: true }
    }
}
)";

// The Loader holds the popover only while `focusHoldOpen` is true, so looking up "popover" finds
// nothing before the hold is triggered and nothing again once it is closed. The fallback to an
// empty string keeps `windowText` a string when the card has no window.
constexpr const char* kPopoverScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.AssistTiles

Window {
    property var tiles
    width: 380
    height: 260
    visible: true
    color: Theme.appBackground
    Loader {
        objectName: "popoverLoader"
        x: 20; y: 20
        active: tiles.focusHoldOpen
        sourceComponent: FocusHoldPopover {
            objectName: "popover"
            windowText: tiles.focusHoldCard.window || ""
            calendars: tiles.focusHoldCalendars
            onConfirmed: function (calendarId) { tiles.confirmFocusHold(calendarId) }
            onCancelled: tiles.cancelFocusHold()
        }
    }
}
)";

// Markup in remote text: shown as typed, and never fetched.
const QString kMarkupTitle = QStringLiteral("<b>Reply</b> to <i>Ada</i> &amp; co");

using Created = std::expected<void, QString>;

// Holds the card deck, the actions and the recorders behind one controller. The controller is
// given plain pointers into this object and a lambda that captures `this`, so a fixture has to
// stay where it was built while the controller is in use.
struct Fixture : testing::DeckFixture {
    DraftingCardKeys drafting;
    std::unique_ptr<FocusHoldAction> focusHold;
    std::unique_ptr<MeetingPrepActions> prep;
    std::unique_ptr<AssistTileController> tiles;
    // Declared ahead of `screen`, whose initializer takes it. Choosing an activity to move adds an
    // entry such as "move:clash:" followed by the activity's id.
    QStringList opened;
    // The focus hold's writes; its cards leave the deck.
    testing::RecordingCardWrites holdWrites;
    // Built from the deck of the base class, which is fully constructed before any member here is
    // initialized.
    testing::ModelCardDeck holdDeck{*deck};
    // Where the meeting preparation card's lines lead, and the toasts.
    testing::ListCardReads prepReads;
    // Shared by the focus hold and the meeting preparation, so what either of them opens lands in
    // the same `opened` list, in the order it happened.
    testing::RecordingCardWindow prepWindow;
    testing::CountedHeldArrivals heldArrivals;
    // Read through a lambda each time the controller asks, so a test can fill the list after the
    // fixture is constructed.
    QList<FocusHoldCalendar> calendars;
    const QUuid standup = QUuid::createUuid();
    const QUuid untitled = QUuid::createUuid();
    testing::RecordingTodayOperations screen{opened};
    testing::FixedConflictOptions conflicts;

    // The focus hold and the meeting preparation are made before the controller, because its
    // environment takes their raw pointers and would otherwise be given null.
    Fixture() {
        conflicts.options = {{standup, QStringLiteral("Standup")}, {untitled, QString()}};
        focusHold = std::make_unique<FocusHoldAction>(FocusHoldAction::Environment{
            .writes = &holdWrites, .deck = &holdDeck, .window = &prepWindow, .now = clock.clock()});
        // The title that the activity lookup answers with. It differs from the "Budget <script>"
        // on the meeting card, so a recorded "activity:Budget" shows that the opened activity came
        // from the lookup and not from the card's text.
        prepReads.anyActivityTitle = QStringLiteral("Budget");
        // Set before the meeting preparation is made: the banner is expected to read 3 without a
        // test asking for a reload.
        heldArrivals.held = 3;
        prep = std::make_unique<MeetingPrepActions>(MeetingPrepActions::Environment{
            .reads = &prepReads,
            .window = &prepWindow,
            .held = &heldArrivals,
            .resolveJoin = [](const std::optional<QString>&) {
                // Answers with a link whatever text it is given, so the meeting card offers its
                // join action although the card itself carries no link.
                return std::optional(MeetingJoinLink{
                    QStringLiteral("Join Meet"), QUrl(QStringLiteral("https://m.example")), {}});
            }});
        tiles = std::make_unique<AssistTileController>(
            AssistTileController::Environment{.deck = deck.get(),
                                              .actions = actions.get(),
                                              .drafting = &drafting,
                                              .focusHold = focusHold.get(),
                                              .prep = prep.get(),
                                              .focusHoldCalendars = [this] { return calendars; },
                                              .today = &screen,
                                              .conflicts = &conflicts,
                                              .now = clock.clock()});
    }
};

// One meeting card that covers the branches of the preparation lines: an attendee with both reply
// flags, one with a single flag, one with neither, a tracked activity with counts and one without.
corvanta_core::AssistCard meetingCard() {
    auto c = testing::coreCard(QStringLiteral("prep"), "meeting_prep");
    c.title = "Design review at 15:00";
    c.detail = "Three people, one open item";
    c.activity_id = uuidLower(QUuid::createUuid()).toStdString();
    corvanta_core::AssistPrepAttendee owe;
    owe.name = "<b>Ada</b> Lovelace with a very long name that cannot fit on one line at all";
    owe.email = "ada@example.com";
    // Both flags are set on this attendee, and the badge is expected to read "You owe a reply":
    // the user's own debt takes precedence over the other side's.
    owe.i_owe_reply = true;
    owe.they_owe_reply = true;
    corvanta_core::AssistPrepAttendee waiting;
    waiting.name = "Grace";
    waiting.email = "grace@example.com";
    waiting.they_owe_reply = true;
    // The second attendee alone has a contact id, which is what a click on that line leads to.
    waiting.contact_id = uuidLower(QUuid::createUuid()).toStdString();
    corvanta_core::AssistPrepAttendee plain;
    plain.name = "Linus";
    plain.email = "linus@example.com";
    c.prep_attendees = {owe, waiting, plain};
    corvanta_core::AssistProgress budget;
    budget.activity_id = uuidLower(QUuid::createUuid()).toStdString();
    budget.activity_title = "Budget <script>";
    budget.items_done = 2;
    budget.items_total = 5;
    corvanta_core::AssistProgress bare;
    // Not a parsable id, so a click on this line must open nothing. The item counts are left unset
    // too, which hides the count where the line above shows "2/5".
    bare.activity_id = "not-a-uuid";
    bare.activity_title = "Agenda";
    c.prep_tracked = {budget, bare};
    return c;
}

QString textOf(QQuickItem* item) {
    return item->property("text").toString();
}

// A visible text item under `parent` (popups included, they live in the window's overlay)
// showing `text`.
QQuickItem* shownText(QQuickItem* parent, const QString& text) {
    // Walks the item tree depth first and returns the first match. An invisible child is skipped
    // with its whole subtree, while the visibility of `parent` itself is not looked at.
    for (QQuickItem* child : parent->childItems()) {
        if (!child->isVisible()) {
            continue;
        }
        // The comparison is exact and uses the text property, which holds the source string, so
        // markup has to be given with its tags to match.
        if (child->inherits("QQuickText") && textOf(child) == text) {
            return child;
        }
        if (QQuickItem* found = shownText(child, text)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Every slot builds a new fixture and scene,
// so no ring, draft or recorded entry carries over from one to the next.
class AssistTilesSceneTest : public QObject {
    Q_OBJECT
  private slots:
    // Titles and previews holding markup are shown as typed; the meeting lines show their
    // badges and counts; the ring marks the tapped tile; the banner reviews the held messages.
    void tiles() {
        // The fixture is declared before the scene and therefore destroyed after it, which keeps
        // the controller alive for as long as QML bindings can still read it.
        Fixture f;
        auto reply = testing::coreCard(QStringLiteral("reply"), "awaiting_reply");
        reply.title = kMarkupTitle.toStdString();
        reply.preview = "<img src=x> from news@x.example";
        corvanta_core::AssistProgress tracked;
        tracked.activity_title = "<b>Budget</b>";
        tracked.status = "working";
        // Only the title and the status are given, so the progress line shows the status in words:
        // "working" becomes "In Progress" after the title.
        reply.progress = tracked;
        f.deal({reply, meetingCard()});
        UiScene scene;
        // Both this and the root property come before the load, because the scene imports the
        // tiles' module and its bindings read `tiles` as soon as they are evaluated.
        installAssistTiles(scene.engine());
        scene.setRootProperty(QStringLiteral("tiles"), f.tiles.get());
        QVERIFY(scene.load(kTilesScene));

        QQuickItem* replyTile = scene.item(QStringLiteral("tile.reply"));
        QVERIFY(replyTile);
        QCOMPARE(textOf(UiScene::itemIn(replyTile, QStringLiteral("assist.tile.title"))),
                 kMarkupTitle);
        // The text comparison alone would pass for rich text as well, since the text property
        // returns the source string in either format. The format is what decides whether the tags
        // are shown or interpreted.
        QCOMPARE(UiScene::itemIn(replyTile, QStringLiteral("assist.tile.title"))
                     ->property("textFormat")
                     .toInt(),
                 int(Qt::PlainText));
        QQuickItem* progress =
            UiScene::itemIn(replyTile, QStringLiteral("assist.tile.progressText"));
        QVERIFY(progress->isVisible());
        QCOMPARE(textOf(progress), QStringLiteral("Tracked: <b>Budget</b> · In Progress"));
        QCOMPARE(progress->property("textFormat").toInt(), int(Qt::PlainText));
        // The meeting card has no progress of its own. Its progress item still exists and is
        // merely hidden, unlike an action the card does not offer, for which no item is found at
        // all.
        QVERIFY(!UiScene::itemIn(scene.item(QStringLiteral("tile.prep")),
                                 QStringLiteral("assist.tile.progress"))
                     ->isVisible());
        QVERIFY(UiScene::itemIn(replyTile, QStringLiteral("assist.tile.action.draftReply")));
        QVERIFY(!UiScene::itemIn(replyTile, QStringLiteral("assist.tile.action.letGo")));

        QQuickItem* prepTile = scene.item(QStringLiteral("tile.prep"));
        QQuickItem* first = UiScene::itemIn(prepTile, QStringLiteral("assist.prep.attendee.0"));
        QQuickItem* second = UiScene::itemIn(prepTile, QStringLiteral("assist.prep.attendee.1"));
        QQuickItem* third = UiScene::itemIn(prepTile, QStringLiteral("assist.prep.attendee.2"));
        QCOMPARE(textOf(UiScene::itemIn(first, QStringLiteral("assist.prep.attendee.badge"))),
                 QStringLiteral("You owe a reply"));
        QCOMPARE(textOf(UiScene::itemIn(second, QStringLiteral("assist.prep.attendee.badge"))),
                 QStringLiteral("Waiting on them"));
        // The badge item is present on an attendee without reply flags too, so what is checked is
        // its visibility and not its absence.
        QVERIFY(!UiScene::itemIn(third, QStringLiteral("assist.prep.attendee.badge"))->isVisible());
        QQuickItem* budget = UiScene::itemIn(prepTile, QStringLiteral("assist.prep.tracked.0"));
        QQuickItem* agenda = UiScene::itemIn(prepTile, QStringLiteral("assist.prep.tracked.1"));
        QCOMPARE(textOf(UiScene::itemIn(budget, QStringLiteral("assist.prep.tracked.count"))),
                 QStringLiteral("2/5"));
        QCOMPARE(textOf(UiScene::itemIn(budget, QStringLiteral("assist.prep.tracked.title"))),
                 QStringLiteral("Budget <script>"));
        QVERIFY(!UiScene::itemIn(agenda, QStringLiteral("assist.prep.tracked.count"))->isVisible());
        QVERIFY(UiScene::itemIn(prepTile, QStringLiteral("assist.tile.action.joinMeeting")));

        // Catches text that runs out of its tile. The first attendee's name is far too long for
        // the 420 pixel window, so the line has to shorten or wrap it to pass.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));

        // A tap on the tile's text rings it; the other loses its ring.
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(prepTile, QStringLiteral("assist.tile.detail"))));
        // Waits for the ring, as the click reaches the tile through the event loop. The other tile
        // is checked once that has happened, which shows that the ring moved instead of being
        // added.
        QTRY_VERIFY(UiScene::itemIn(prepTile, QStringLiteral("assist.tile.ring"))->isVisible());
        QVERIFY(!UiScene::itemIn(replyTile, QStringLiteral("assist.tile.ring"))->isVisible());
        // A reply being drafted: busy, its draft button off, the others on.
        QVERIFY(f.drafting.begin(QStringLiteral("reply")));
        // The key was added straight to the shared set, not by the tile's button, so the tile
        // becomes busy for a draft started elsewhere as well.
        QTRY_VERIFY(UiScene::itemIn(replyTile, QStringLiteral("assist.tile.busy"))->isVisible());
        QVERIFY(!UiScene::itemIn(replyTile, QStringLiteral("assist.tile.action.draftReply"))
                     ->isEnabled());
        QVERIFY(
            UiScene::itemIn(replyTile, QStringLiteral("assist.tile.action.dismiss"))->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("assist-tiles")));

        // The shake swings the tile and rests at the last offset until it is cleared.
        f.tiles->setUnavailableVerb(QStringLiteral("reply"), -5);
        // The second offset replaces the first, and the tile's own shift has to follow until it
        // rests at 5.
        f.tiles->setUnavailableVerb(QStringLiteral("reply"), 5);
        QTRY_COMPARE(replyTile->property("shakeX").toDouble(), 5.0);
        // No card key means no tile is shaking. The comparison below does not wait, so the tile
        // must return to 0 at once and not by way of an animation.
        f.tiles->setUnavailableVerb(std::nullopt, 0);
        QCOMPARE(replyTile->property("shakeX").toDouble(), 0.0);

        // Lines call their handlers; a tracked line without an activity does nothing.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(budget));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(agenda));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(second));
        // Three clicks give two entries. They are recorded in click order, so finding the activity
        // first and the contact directly after it shows that the agenda line between them added
        // nothing.
        QTRY_COMPARE(f.prepWindow.opened.size(), 2);
        QCOMPARE(f.prepWindow.opened[0], QStringLiteral("activity:Budget"));
        QVERIFY(f.prepWindow.opened[1].startsWith(QStringLiteral("contact:")));

        QQuickItem* banner = scene.item(QStringLiteral("banner"));
        QCOMPARE(textOf(UiScene::itemIn(banner, QStringLiteral("assist.quietHours.count"))),
                 QStringLiteral("3 messages waiting in your inbox"));
        // Changing the double does not tell the banner anything; the reload on the next line is
        // what fetches the new count. One message also takes the singular wording.
        f.heldArrivals.held = 1;
        f.prep->reloadHeldCount();
        QTRY_COMPARE(textOf(UiScene::itemIn(banner, QStringLiteral("assist.quietHours.count"))),
                     QStringLiteral("1 message waiting in your inbox"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(banner));
        // Reviewing brings the held count below 1, which hides the banner through its binding, and
        // leads to the inbox as the last recorded step.
        QTRY_VERIFY(!banner->isVisible());
        QCOMPARE(f.prepWindow.opened.last(), QStringLiteral("inbox"));
    }

    // Each pill draws its symbol (a bundled one) in the look its entry asks for, in the tile's
    // tint; the conflict pill keeps its place in the row and opens the activities to move;
    // "Later" sits under the row at the trailing edge and the dismiss cross is not in the row.
    void pillRow() {
        Fixture f;
        auto noisy = testing::coreCard(QStringLiteral("noisy"), "noisy_sender");
        noisy.sender = "news@x.example";
        // Makes the card offer the unsubscribe pill that the table below expects first in its row.
        noisy.can_unsubscribe = true;
        f.deal({testing::coreCard(QStringLiteral("clash"), "conflict"), noisy});
        UiScene scene;
        installAssistTiles(scene.engine());
        scene.setRootProperty(QStringLiteral("tiles"), f.tiles.get());
        QVERIFY(scene.load(kTilesScene));

        struct Pill {
            const char* tile;
            const char* handler;
            bool filled;
            const char* symbol;
            const char* tint;
        };
        // Each row names a tile, the handler that ends its pill's object name, whether the pill is
        // filled, its symbol and its tint. The two pills of one tile share a tint and differ in
        // their fill.
        for (const Pill& p : {
                 Pill{"clash", "rescheduleConflict", true, "calendar.badge.clock", "#ff3b30"},
                 Pill{"clash", "open", false, "", "#ff3b30"},
                 Pill{"noisy", "unsubscribe", true, "envelope.badge.shield.half.filled", "#ff2d55"},
                 Pill{"noisy", "autoArchive", false, "archivebox", "#ff2d55"},
             }) {
            const QString what = QString::fromLatin1(p.tile) + u'.' + QLatin1String(p.handler);
            QQuickItem* pill =
                UiScene::itemIn(scene.item(QStringLiteral("tile.") + QLatin1String(p.tile)),
                                QStringLiteral("assist.tile.action.") + QLatin1String(p.handler));
            QVERIFY2(pill, qPrintable(what));
            QVERIFY2(pill->property("prominent").toBool() == p.filled, qPrintable(what));
            QVERIFY2(pill->property("tint").value<QColor>().name() == QLatin1String(p.tint),
                     qPrintable(what));
            QQuickItem* symbol = UiScene::itemIn(pill, QStringLiteral("assist.pill.symbol"));
            // A row may name no symbol. The pill's leading part must then be hidden, and the
            // checks of the symbol's name are skipped.
            const bool drawn = *p.symbol != '\0';
            QVERIFY2(
                UiScene::itemIn(pill, QStringLiteral("assist.pill.lead"))->isVisible() == drawn,
                qPrintable(what));
            if (drawn) {
                QVERIFY2(symbol->property("name").toString() == QLatin1String(p.symbol),
                         qPrintable(what));
                // The name alone would match even for a symbol that cannot be found, so this also
                // asks whether it was resolved to one that can be drawn.
                QVERIFY2(symbol->property("resolved").toBool(), qPrintable(what));
            }
        }

        QQuickItem* clash = scene.item(QStringLiteral("tile.clash"));
        QQuickItem* row = UiScene::itemIn(clash, QStringLiteral("assist.tile.actions"));
        QQuickItem* move =
            UiScene::itemIn(row, QStringLiteral("assist.tile.action.rescheduleConflict"));
        QVERIFY(move->x() < UiScene::itemIn(row, QStringLiteral("assist.tile.action.open"))->x());
        // The search starts at the row and not at the tile. Dismiss and snooze do exist on the
        // tile, and the lookups further down find them from there.
        QVERIFY(!UiScene::itemIn(row, QStringLiteral("assist.tile.action.dismiss")));
        QVERIFY(!UiScene::itemIn(row, QStringLiteral("assist.tile.action.snooze")));
        QQuickItem* later = UiScene::itemIn(clash, QStringLiteral("assist.tile.action.snooze"));
        // The row and the "Later" button may have different parents, so both boxes are mapped to
        // scene coordinates before their edges are compared.
        const QRectF rowBox = row->mapRectToScene(row->boundingRect());
        const QRectF laterBox = later->mapRectToScene(later->boundingRect());
        QVERIFY(laterBox.top() >= rowBox.bottom());
        QCOMPARE(laterBox.right(), rowBox.right());
        QVERIFY(UiScene::itemIn(clash, QStringLiteral("assist.tile.action.dismiss"))->isVisible());
        // Header and actions only: the tile still keeps its least height.
        QCOMPARE(clash->height(), 236.0);
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("assist-tiles-pills")));

        // The menu lists both activities, the untitled one too, and moves the one chosen.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(move));
        // Looked up again on each attempt of the wait below, because the menu's entries need not
        // exist right after the click. The null check comes first, so visibility is asked only of
        // an item that was found.
        QQuickItem* second = nullptr;
        QTRY_VERIFY((second = scene.item(QStringLiteral("assist.tile.conflict.1"))) &&
                    second->isVisible());
        QCOMPARE(textOf(scene.item(QStringLiteral("assist.tile.conflict.0"))),
                 QStringLiteral("Move 'Standup'"));
        QCOMPARE(textOf(second), QStringLiteral("Move ''"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(second));
        // Entry 1 of the menu is the second conflict option, so the recorded move carries the id
        // of the untitled activity together with the key of the card it was chosen on.
        QTRY_COMPARE(f.opened, QStringList{"move:clash:" + uuidLower(f.untitled)});
    }

    // Each kind shows its caption, symbol and tint (the accent for its own kinds, the system
    // teal for anniversaries; the two triage habits share a caption only); the kind line reads
    // the time since the card upper-cased; hovering tints the border, deepens the shadow and
    // brings up the why mark, whose tip alone shows the card's why, as typed.
    void kindLook() {
        Fixture f;
        struct Look {
            const char* key;
            const char* kind;
            const char* caption;
            const char* symbol;
            const char* tint;
        };
        const QList<Look> looks{
            {"clash", "conflict", "Schedule conflict", "exclamationmark.triangle.fill", "#ff3b30"},
            {"promise", "commitment", "You promised", "hand.raised.fill", "#38bac0"},
            {"wedding", "anniversary", "Anniversary", "heart.fill", "#30b0c7"},
            {"rule", "behavior_rule", "Triage habit", "archivebox.fill", "#ff2d55"},
            {"macro", "behavior_snooze", "Triage habit", "bolt.fill", "#ffcc00"},
            {"review", "weekly_review", "Weekly review", "chart.line.text.clipboard", "#38bac0"},
        };
        QList<corvanta_core::AssistCard> cards;
        // The key serves both as the card's key and as the end of its tile's object name, so the
        // keys in the table have to be distinct.
        for (const Look& l : looks) {
            cards << testing::coreCard(QLatin1String(l.key), l.kind);
        }
        // Three hours are 10'800 seconds, which puts this card at 1'765'989'200. Measured from
        // 1'766'000'000, the kind line reads "3 hr. ago".
        cards[0].occurred_at = 1'766'000'000.0 - 3 * 3600.0;
        cards[0].why = "Both at <b>10:00</b>";
        f.deal(cards);
        UiScene scene;
        installAssistTiles(scene.engine());
        scene.setRootProperty(QStringLiteral("tiles"), f.tiles.get());
        QVERIFY(scene.load(kTilesScene));

        for (const Look& l : looks) {
            const QString what = QLatin1String(l.key);
            QQuickItem* tile = scene.item(QStringLiteral("tile.") + what);
            QVERIFY2(tile, qPrintable(what));
            QQuickItem* caption = UiScene::itemIn(tile, QStringLiteral("assist.tile.kind"));
            QVERIFY2(textOf(caption) == QLatin1String(l.caption), qPrintable(what));
            QVERIFY2(caption->property("color").value<QColor>().name() == QLatin1String(l.tint),
                     qPrintable(what));
            QQuickItem* symbol = UiScene::itemIn(tile, QStringLiteral("assist.tile.kindSymbol"));
            QVERIFY2(symbol->property("name").toString() == QLatin1String(l.symbol),
                     qPrintable(what));
            QVERIFY2(symbol->property("resolved").toBool(), qPrintable(what));
            const QColor well = UiScene::itemIn(tile, QStringLiteral("assist.tile.kindIcon"))
                                    ->property("color")
                                    .value<QColor>();
            // The name of a colour leaves out its alpha, so the two are checked apart: the well
            // behind the symbol has the kind's tint at 14 percent opacity.
            QVERIFY2(well.name() == QLatin1String(l.tint) && qRound(well.alphaF() * 100) == 14,
                     qPrintable(what));
        }

        QQuickItem* clash = scene.item(QStringLiteral("tile.clash"));
        QQuickItem* when = UiScene::itemIn(clash, QStringLiteral("assist.tile.when"));
        QCOMPARE(textOf(when), QStringLiteral("· 3 hr. ago"));
        // The upper case comes from the font. The text itself keeps its ordinary letters, which is
        // why the line above compares it with "hr. ago" in lower case.
        QCOMPARE(when->property("font").value<QFont>().capitalization(), QFont::AllUppercase);
        QQuickItem* border = UiScene::itemIn(clash, QStringLiteral("assist.tile.border"));
        QQuickItem* shadow = UiScene::itemIn(clash, QStringLiteral("assist.tile.shadow"));
        QQuickItem* why = UiScene::itemIn(clash, QStringLiteral("assist.tile.why"));
        QVERIFY(why->property("resolved").toBool());
        const QString whyText = QStringLiteral("Both at <b>10:00</b>");
        // Reads the colour through the border's grouped property on every call, so the waiting
        // comparisons below see each step of the animation and not a value taken once.
        const auto borderColour = [&] {
            return border->property("border").value<QObject*>()->property("color").value<QColor>();
        };
        struct Hovered {
            bool over;
            double borderAlpha;
            double shadow;
            double radius;
            double why;
        };
        // The pointer goes onto the why mark first, which hovers the tile and opens the tip
        // together, and then to the banner outside the tile. The second pass shows that each
        // effect is taken back.
        for (const Hovered& h :
             {Hovered{true, 0.45, 0.14, 9, 0.9}, Hovered{false, 1, 0.05, 3, 0.35}}) {
            QTest::mouseMove(scene.window(),
                             h.over ? UiScene::centreOf(why)
                                    : UiScene::centreOf(scene.item(QStringLiteral("banner"))));
            // Compared as whole percentages, so 0.14 becomes 14 and the last tiny fractions of an
            // animated value do not matter.
            QTRY_COMPARE(qRound(shadow->property("strength").toDouble() * 100),
                         qRound(h.shadow * 100));
            QTRY_COMPARE(qRound(why->opacity() * 100), qRound(h.why * 100));
            QTRY_COMPARE(qRound(shadow->property("radius").toDouble()), qRound(h.radius));
            if (h.over) {
                // The colour animates: its alpha can arrive before its last step of red.
                QTRY_COMPARE(qRound(borderColour().alphaF() * 100), 45);
                QTRY_COMPARE(borderColour().toRgb().name(), QStringLiteral("#ff3b30"));
                // The why text is nowhere on the tile, only in the tip.
                QVERIFY(!shownText(clash, whyText));
                // The search starts at the scene's root this time, because the tip is a popup and
                // lies outside the tile's own subtree.
                QTRY_VERIFY(shownText(scene.root(), whyText));
            } else {
                QTRY_COMPARE(borderColour(), Theme::instance().border());
                QTRY_VERIFY(!shownText(scene.root(), whyText));
            }
        }
        QVERIFY(scene.shoot(QStringLiteral("assist-tiles-kinds")));
    }

    // The popover: the hold window, "Corvanta only" first, then each calendar by its own id
    // (two with one label included); Hold with no choice keeps the hold in the application.
    void focusPopover() {
        Fixture f;
        // Two calendars share a label on purpose of the id check below: only the id can tell them
        // apart once one is picked.
        f.calendars = {{QUuid::createUuid(), QStringLiteral("Work <b>cal</b>")},
                       {QUuid::createUuid(), QStringLiteral("Home")},
                       {QUuid::createUuid(), QStringLiteral("Home")}};
        auto c = testing::coreCard(QStringLiteral("focus"), "focus_time");
        // The hold runs from this moment to the one on the next line, 5'400 seconds or 90 minutes
        // later.
        c.occurred_at = 1'766'152'800.0;
        c.focus_end_at = 1'766'158'200.0;
        f.deal({c});
        UiScene scene;
        installAssistTiles(scene.engine());
        scene.setRootProperty(QStringLiteral("tiles"), f.tiles.get());
        QVERIFY(scene.load(kPopoverScene));
        QVERIFY(!scene.item(QStringLiteral("popover")));
        // Triggered on the controller directly, since this scene has no tile to click. It opens
        // the hold, and the Loader then creates the popover.
        f.tiles->trigger(QStringLiteral("focus"), QStringLiteral("holdFocus"));
        QTRY_VERIFY(scene.item(QStringLiteral("popover")));
        QQuickItem* picker = scene.item(QStringLiteral("assist.focusHold.picker"));
        // Three calendars plus the leading "Corvanta only" entry make four.
        QCOMPARE(picker->property("count").toInt(), 4);
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Corvanta only"));
        QVERIFY(
            textOf(scene.item(QStringLiteral("assist.focusHold.window"))).contains(QChar(0x2013)));
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("assist-focus-popover")));

        // The second "Home" keeps its own id (moving the index alone chooses nothing).
        picker->setProperty("currentIndex", 3);
        // Because of that leading entry, picker index 3 stands for the calendar at list index 2.
        QCOMPARE(picker->property("currentValue").toString(), uuidLower(f.calendars[2].id));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("assist.focusHold.hold"))));
        // Exactly one save, no event created in a calendar and no channel id on the saved
        // activity: a hold kept in the application goes through the plain save and not through the
        // calendar's creation path.
        QTRY_COMPARE(f.holdWrites.saved.size(), 1);
        QVERIFY(f.holdWrites.created.isEmpty());
        QCOMPARE(f.holdWrites.saved[0].channelId, std::optional<QUuid>());
        // Confirming also closes the hold, so the Loader drops the popover.
        QTRY_VERIFY(!scene.item(QStringLiteral("popover")));
    }
};

// Supplies the main function that runs the slots above. The generated moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AssistTilesSceneTest)
#include "assist_tiles_scene_test.moc"
