/*
 * Runs the Today screen, its digest card, its pinned rows and the assist pills as real QML scenes
 * against in-memory fixtures. A test fills its fixtures, installs the modules, sets the root
 * properties and only then loads the scene. From there it drives the window with mouse events or
 * posts changes to the ChangeCenter, and reads the results from named items and from the recording
 * fakes. Waiting checks (QTRY_...) are used where a value arrives through the event loop, a reload
 * or an animation.
 */
#include <qcoro/qcorotask.h>
#include <QAccessible>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "account/app_time_pulse.hpp"
#include "app/qml/app_singletons.hpp"
#include "assist/tiles/tiles_testutil.hpp"
#include "assist/ui/weekly_review_sheet_model.hpp"
#include "assist/ui/weekly_review_testutil.hpp"
#include "data/change_names.hpp"
#include "inbox/inbox_sources.hpp"
#include "live/change_center.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "models/uuid_text.hpp"
#include "today/daily_digest_card.hpp"
#include "today/digest_card_testutil.hpp"
#include "today/today_controller.hpp"
#include "today/today_controller_testutil.hpp"
#include "today/today_install.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The whole screen with its tiles and digest card. The two root properties are declared without a
// value and filled by the test before loading. The 1300 by 1560 window is the size to which the
// test returns after its resizes.
constexpr const char* kTodayScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Today

Window {
    property var digestModel
    property var todayController
    width: 1300
    height: 1560
    visible: true
    TodayView {
        objectName: "today"
        anchors.fill: parent
        controller: todayController
        tiles: App.AssistTiles
        digestCard: digestModel
    }
}
)";

// The digest card by itself: 728 wide with 16 on either side fills the 760 of the window exactly.
constexpr const char* kDigestScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Today

Window {
    property var digestModel
    width: 760
    height: 330
    visible: true
    color: Theme.appBackground
    DailyDigestCard {
        x: 16; y: 16
        width: 728
        card: digestModel
    }
}
)";

// The screen with a weekly review sheet but without tiles or a digest card, for the caught-up
// state.
constexpr const char* kSheetScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Today

Window {
    property var reviewSheet
    property var todayController
    width: 1100
    height: 760
    visible: true
    TodayView {
        anchors.fill: parent
        controller: todayController
        weeklyReviewSheet: reviewSheet
    }
}
)";

// The screen with nothing but a controller, which the test of the pinned rows fills with two
// conversations.
constexpr const char* kPinnedScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Today

Window {
    property var todayController
    width: 1100
    height: 520
    visible: true
    TodayView {
        anchors.fill: parent
        controller: todayController
    }
}
)";

// Three pills side by side: one plain, one prominent with a tint, one disabled. The object names
// are the keys by which pillLooks finds them.
constexpr const char* kPillScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.AssistTiles

Window {
    width: 400
    height: 80
    visible: true
    color: Theme.appBackground
    Row {
        x: 20; y: 20
        spacing: 20
        TileButton { objectName: "ghost"; text: "Open" }
        TileButton { objectName: "filled"; text: "Mark done"; prominent: true; tint: "#FF9500" }
        TileButton { objectName: "disabled"; text: "Draft reply"; enabled: false }
    }
}
)";

// A local HTTP server that records the path of every request.
class RequestLog : public QObject {
  public:
    RequestLog() {
        // No port is given, so the system picks a free one and parallel runs do not collide.
        // base() reads that port back, so it is meaningful only once this call has succeeded.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, hence the loop
            // until none is left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The first line of a request such as "GET /probe HTTP/1.1" splits at the
                    // spaces into three parts, and part 1 is the path "/probe". A line without
                    // spaces would give an empty entry.
                    paths << QString::fromLatin1(socket->readLine().split(' ').value(1));
                    socket->write(
                        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // disconnectFromHost sends what is still buffered before it closes, so the 404
                    // goes out first.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    [[nodiscard]] QString base() const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort());
    }
    QStringList paths;

  private:
    QTcpServer server_;
};

// Hands out whatever data holds at the time of the read. Tests change the public member between
// reads to move the day on, then post a change so that it is read again.
class FixedLoader final : public DailyDigestSnapshotLoader {
  public:
    // A copy: the coroutine's return moves from a member it names.
    QCoro::Task<DailyDigestSourceData> read() override {
        DailyDigestSourceData copy = data;
        co_return copy;
    }
    DailyDigestSourceData data;
};

// Answers a prompt with the fixed text, without looking at the prompt and without streaming any
// part of it through the callback. The resident flag stands for the service's view of the model;
// the card's view is a separate flag in its reads.
class AnsweringModel final : public DailyDigestModel {
  public:
    bool isModelResident() const override { return resident; }
    QCoro::Task<AIResult<QString>> streamResponse(QString, std::shared_ptr<AIStreamCancellation>,
                                                  std::function<void(QString)>) override {
        co_return AIResult<QString>(answer);
    }
    QString answer;
    bool resident = true;
};

// The one "now" of these tests, 15 December 2026 at 09:30 local time, so that times in the
// fixtures can be given as offsets: 1800 seconds later is 10:00. It depends on the time zone that
// initTestCase sets.
Instant nowAt() {
    return *Calendar::current().instant(QDate(2026, 12, 15), QTime(9, 30));
}

Activity dueTask(const QString& title, Instant due) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = Activity::ActivityType::task;
    a.title = title;
    // The due time is written to the start, the end and the scheduling metadata's due date alike,
    // so the three cannot disagree. The result is the copy that updatingMetadata returns.
    a.startTime = due;
    a.endTime = due;
    SchedulingMetadata block;
    block.schedulingType = SchedulingType::scheduled;
    block.dueDate = due;
    return a.updatingMetadata(block);
}

// The digest card over a service with a fixed snapshot and a model that answers at once.
struct DigestParts {
    // Declared first and so destroyed last: the cache file of the service lies in this directory.
    // For the same reason the card, which is given a plain pointer to the service, comes after it
    // and goes before it.
    QTemporaryDir scratch;
    std::shared_ptr<FixedLoader> loader = std::make_shared<FixedLoader>();
    std::shared_ptr<AnsweringModel> model = std::make_shared<AnsweringModel>();
    std::unique_ptr<DailyDigestService> service;
    std::unique_ptr<DailyDigestCardModel> card;
    std::shared_ptr<testing::HeldDigestReads> reads = std::make_shared<testing::HeldDigestReads>();

    explicit DigestParts(ChangeCenter* center) {
        Activity standup;
        standup.id = QUuid::createUuid();
        standup.type = Activity::ActivityType::event;
        standup.title = QStringLiteral("Standup");
        // The standup runs from 10:00 to 10:30, half an hour after the fixed "now", so it is still
        // ahead and is the first event of the day.
        standup.startTime = Instant{nowAt().secondsSince1970 + 1800};
        standup.endTime = Instant{nowAt().secondsSince1970 + 3600};
        loader->data.activities = {standup};
        // Digest texts in the tests below are written for or against this count of 4 and the
        // standup at 10:00.
        loader->data.unreadCount = 4;
        reads->name = QStringLiteral("Ada");
        reads->peak = PeakProductivityWindow{9, 12};
        DailyDigestService::Environment env;
        env.model = model;
        // The service and the card share this one loader, so a change to its data reaches the
        // digest's text and the glance row from the same source.
        env.loader = loader;
        env.cache = std::make_shared<DailyDigestCache>(scratch.filePath("digest.json"));
        env.currentUserId = [] { return QStringLiteral("0b7e1d2c-0000-4000-8000-000000000001"); };
        service = std::make_unique<DailyDigestService>(std::move(env));
        card = std::make_unique<DailyDigestCardModel>(
            DailyDigestCardModel::Environment{.service = service.get(),
                                              .loader = loader,
                                              .reads = reads,
                                              .enqueueBackground = [](const Action&) {},
                                              .center = center,
                                              .now = [] { return nowAt(); }});
    }

    bool writeDigest(const QString& text) {
        // The answer must be in place before generate starts, as the model reads it when it is
        // asked.
        model->answer = text;
        QCoro::Task<bool> run = service->generate(nowAt());
        // True means that the service has a digest within five seconds, not that its summary
        // equals the given text: the service may put its own lines in place of a text whose
        // numbers do not hold.
        return QTest::qWaitFor([this] { return service->hasDigest(); }, 5000);
    }
};

// The pinned rows' loads: every conversation as the favourites' query delivered it.
struct NoQueries final : InboxDataSource {
    void queryInboxThreads(const ThreadsQueryScope&,
                           std::function<void(QList<MessageThread>)> done) override {
        // The loads answer at once and with nothing, so a write that names a message can only have
        // taken it from the conversation that was delivered.
        done({});
    }
    void queryMessages(const MessagesQueryScope&,
                       std::function<void(QList<Message>)> done) override {
        done({});
    }
    void queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) override { done({}); }
    void channels(std::function<void(QList<Channel>)> done) override { done({}); }
    void connections(std::function<void(QList<Connection>)> done) override { done({}); }
};

// The pinned rows' writes, as "verb title,title".
struct WriteLog final : InboxMessageActions {
    QStringList writes;
    void note(const QString& verb, const QList<Message>& messages) {
        QStringList titles;
        for (const Message& m : messages) {
            titles << m.title;
        }
        // Titles are joined by commas without a space: a snooze of the messages Notes and Plan
        // would be logged as "snooze Notes,Plan".
        writes << verb + QLatin1Char(' ') + titles.join(QLatin1Char(','));
    }
    // The wake time is not logged. Tests see that a snooze was written, and for which messages,
    // but not until when.
    void snooze(const QList<Message>& m, Instant, std::function<void(bool)> done) override {
        note(QStringLiteral("snooze"), m);
        // Success is reported before the call returns, so a row action runs to its end without
        // waiting for a reply.
        done(true);
    }
    void changeStatus(const QList<Message>& m, Message::Status, const QString& verb,
                      std::function<void(bool)> done) override {
        // The verb is the one the row action passes along, which is how the menu's "done" entry
        // turns up as "archive".
        note(verb, m);
        done(true);
    }
    void markRead(const QList<Message>& m, bool read, std::function<void(bool)> done) override {
        // One call covers both directions; the flag chooses the word that is logged.
        note(read ? QStringLiteral("read") : QStringLiteral("unread"), m);
        done(true);
    }
    void toggleFavorite(const Message& m, std::function<void(bool)> done) override {
        note(QStringLiteral("favorite"), {m});
        done(true);
    }
    void unfavorite(const QList<Message>& m, std::function<void(bool)> done) override {
        note(QStringLiteral("unfavorite"), m);
        done(true);
    }
};

Message pinnedMail(const QString& title, const QString& sender, bool favourite, double age) {
    Message m;
    m.id = QUuid::createUuid();
    m.title = title;
    m.sender = sender;
    m.isFavorited = favourite;
    // A favourite is made unread and any other message read, so the two rows of the pinned test
    // differ in both respects.
    m.isRead = !favourite;
    // The age is in seconds before the fixed "now": 3600 gives 08:30 and 7200 gives 07:30.
    m.timestamp = Instant{nowAt().secondsSince1970 - age};
    return m;
}

// Every item showing text that holds markup, and whether each shows it as plain text.
int plainMarkupTexts(QQuickItem* root, QStringList& notPlain) {
    int shown = 0;
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        // Items without a textFormat property, such as rectangles and layouts, cannot render
        // markup and are passed over.
        if (item->metaObject()->indexOfProperty("textFormat") < 0) {
            continue;
        }
        if (item->property("text").toString().contains(QStringLiteral("<img"))) {
            ++shown;
            if (item->property("textFormat").toInt() != int(Qt::PlainText)) {
                notPlain << item->objectName();
            }
        }
    }
    // The number found is returned along with the offenders, because an empty offender list alone
    // would also result from a scene in which no markup is shown.
    return shown;
}

// The figure a glance tile shows, or nothing while the tile is not there.
QString glanceValue(UiScene& scene, const char* tile) {
    // A missing tile gives a null string rather than a crash, so a waiting comparison can call
    // this again until the tile appears.
    QQuickItem* item = scene.item(QString::fromLatin1(tile));
    return item == nullptr ? QString()
                           : UiScene::itemIn(item, QStringLiteral("today.glance.value"))
                                 ->property("text")
                                 .toString();
}

QString digestText(UiScene& scene) {
    // Unlike glanceValue this needs the text item to exist, so it is called only once the scene
    // with the digest card is loaded.
    return scene.item(QStringLiteral("today.digest.text"))->property("text").toString();
}

}  // namespace

// Each test slot builds its own scene and fixtures, so the slots can run singly and in any order.
// What they share is process-wide: the time zone and the Theme instance.
class TodaySceneTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before the first test slot, so the zone is set before a fixture asks for
    // the local time. Without it, "10:00" in the expected texts would still be built locally, but
    // the day's length and offsets would vary with the machine.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    // The whole screen: the digest, four kinds of tiles, the agenda. Markup in a card title,
    // an activity title, a conversation subject and the digest shows as typed and fetches
    // nothing, while a rich-text probe in the same scene reaches the server; clearing every
    // card leaves "All clear".
    void screen() {
        RequestLog server;
        // If any of the texts were rendered as rich text, its image would be fetched from the
        // recording server and the path "/x" would show up in the log.
        const QString beacon = QStringLiteral("<img src=%1x>").arg(server.base());
        ChangeCenter center;
        testing::DeckFixture f;
        QStringList calls;
        testing::RecordingTodayOperations screen(calls);
        AssistTileController tiles(
            {.deck = f.deck.get(), .actions = f.actions.get(), .today = &screen});
        // Due at 09:30, with the other task due an hour later. Both lie within today, and the
        // earlier one is the first row, on which the clicks below rely.
        const Activity standup = dueTask(QStringLiteral("Standup"), nowAt());
        const Activity review = dueTask(QStringLiteral("<b>Review</b> ") + beacon,
                                        Instant{nowAt().secondsSince1970 + 3600});
        Message mail;
        mail.id = QUuid::createUuid();
        mail.title = QStringLiteral("<i>Quarterly</i> plan ") + beacon;
        mail.sender = QStringLiteral("Grace Hopper <grace@example.com>");
        mail.timestamp = Instant{nowAt().secondsSince1970 - 1800};
        MessageThread pinned;
        pinned.id = QStringLiteral("thread-1");
        pinned.messages = {mail};
        QDateTime clock =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(nowAt().secondsSince1970 * 1000.0));
        // The pulse reads the clock variable through a reference, so the variable must outlive it;
        // it is declared just before.
        AppTimePulse pulse([&clock] { return clock; });
        auto workspace = std::make_shared<testing::RecordingTodayWorkspace>();
        auto rowWrites = std::make_shared<testing::RecordingTodayWrites>();
        const QStringList& opened = workspace->opened;
        // The loaders deliver synchronously from local variables captured by reference, which are
        // declared earlier and so outlive the controller.
        TodayController today({.activities =
                                   [&](auto deliver) {
                                       deliver({standup, review});
                                   },
                               .favoritedThreads = [&](auto deliver) { deliver({pinned}); },
                               .queryOptions = {.center = &center},
                               .pulse = &pulse,
                               .deck = f.deck.get(),
                               .tiles = &tiles,
                               .workspace = workspace,
                               .writes = rowWrites});
        DigestParts digest(&center);
        QVERIFY(
            digest.writeDigest(QStringLiteral("Two meetings and <u>one</u> deadline ") + beacon));

        auto reply = testing::coreCard(QStringLiteral("reply"), "awaiting_reply");
        reply.title = (QStringLiteral("Reply to <b>Ada</b> ") + beacon).toStdString();
        reply.detail = "Sent Tuesday";
        auto clash = testing::coreCard(QStringLiteral("clash"), "conflict");
        clash.title = "Standup overlaps Review";
        // The cards refer to the two activities by lower-case UUID text, the form in which the
        // core cards carry identifiers.
        clash.activity_id = uuidLower(standup.id).toStdString();
        clash.secondary_activity_id = uuidLower(review.id).toStdString();
        auto overdue = testing::coreCard(QStringLiteral("overdue"), "overdue_checkin");
        overdue.title = "Expense report is overdue";
        overdue.activity_id = uuidLower(standup.id).toStdString();
        auto noisy = testing::coreCard(QStringLiteral("noisy"), "noisy_sender");
        noisy.title = "news@example.com sends a lot";
        noisy.sender = "news@example.com";
        f.deal({reply, clash, overdue, noisy});

        // Declared after the models and controllers, so it is destroyed before them and no QML
        // item is left bound to an object that is gone.
        UiScene scene;
        installAppControllers(scene.engine());
        installToday(scene.engine());
        scene.setRootProperty(QStringLiteral("todayController"), &today);
        // The tile controller goes in through the scene's own setter, not as a root property,
        // because the QML takes the tiles from the App module's AssistTiles.
        scene.setController(tiles);
        scene.setRootProperty(QStringLiteral("digestModel"), digest.card.get());
        QVERIFY(scene.load(kTodayScene));
        QTRY_COMPARE(today.dueTodayRows().size(), 2);
        QTRY_VERIFY(!digest.card->loading());

        for (const char* key : {"reply", "clash", "overdue", "noisy"}) {
            QVERIFY2(scene.item(QStringLiteral("today.tile.") + QLatin1String(key)), key);
        }
        QVERIFY(scene.item(QStringLiteral("today.dueToday"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("today.pinned"))->isVisible());
        // Neither activity is snoozed, and four cards are still open, so the snoozed section, the
        // caught-up state and the "handled" line must stay hidden.
        QVERIFY(!scene.item(QStringLiteral("today.snoozedBack"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("today.caughtUp"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("today.deck.handled"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("today.askColumn")));
        QTRY_COMPARE(scene.item(QStringLiteral("today.digest.text"))->property("text").toString(),
                     digest.service->summary());

        // The digest's answer states numbers its data does not hold (the beacon's address): the
        // card shows its data lines instead, so three texts of markup remain on the screen.
        QVERIFY(!scene.item(QStringLiteral("today.digest.text"))
                     ->property("text")
                     .toString()
                     .contains(QStringLiteral("<img")));
        QStringList notPlain;
        QCOMPARE(plainMarkupTexts(scene.root(), notPlain), 3);
        QVERIFY2(notPlain.isEmpty(), qPrintable(notPlain.join(QStringLiteral(", "))));
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("today-tiles")));

        // The probe: rich text in the same scene does reach the server.
        std::unique_ptr<QQuickItem> probeItem = scene.addRichTextProbe(server.base());
        QVERIFY(probeItem != nullptr);
        QTRY_VERIFY(server.paths.contains(QStringLiteral("/probe")));
        // Requests that are already waiting are taken in before the log is compared.
        QCoreApplication::processEvents();
        // The whole log is compared, not just searched: an image fetched by one of the marked-up
        // texts would have left a further path beside the probe's.
        QCOMPARE(server.paths, QStringList{QStringLiteral("/probe")});
        // The probe is removed so that it takes no part in the layout checks that follow.
        probeItem.reset();

        // The deck's tiles stack in one column, at most 680 wide, 12 apart, in a narrow window
        // and a wide one alike.
        for (const int width : {700, 1000, 2400}) {
            scene.window()->resize(width, 1560);
            QVERIFY(scene.layoutSettled());
            const QQuickItem* grid = scene.item(QStringLiteral("today.deck.grid"));
            const QQuickItem* deck = grid->parentItem();
            // The grid takes the deck's width up to 680 and stays at 680 beyond that, however wide
            // the window is.
            QTRY_COMPARE(grid->width(), std::min(680.0, deck->width()));
            qreal y = 0;
            for (const char* key : {"reply", "clash", "overdue", "noisy"}) {
                const QQuickItem* tile =
                    scene.item(QStringLiteral("today.tile.") + QLatin1String(key));
                QCOMPARE(tile->mapToItem(grid, QPointF(0, 0)), QPointF(0, y));
                QCOMPARE(tile->width(), grid->width());
                QVERIFY(tile->height() > 100);
                // y runs along as the expected top of the next tile. With tiles 150 and 200 high,
                // the second starts at 162 and y ends at 374; without the gap after the last tile
                // the grid is 362 high.
                y += tile->height() + 12;
            }
            QCOMPARE(grid->height(), y - 12);
        }
        scene.window()->resize(1300, 1560);
        // The deck cursor on the last tile of a short window scrolls it to the middle.
        scene.window()->resize(1300, 600);
        // The new height reaches the column through the event loop; moving the cursor before that
        // would scroll for the old size.
        QTRY_COMPARE(scene.item(QStringLiteral("today.column"))->height(), 600.0);
        tiles.focusDeckCursor(QStringLiteral("noisy"));
        // The column's contentItem is the part that scrolls; it carries contentY and
        // contentHeight.
        QQuickItem* flick = scene.item(QStringLiteral("today.column"))
                                ->property("contentItem")
                                .value<QQuickItem*>();
        const QQuickItem* last = scene.item(QStringLiteral("today.tile.noisy"));
        // The vertical centre of the last tile in window coordinates. Half of the 600 high window
        // is 300, the value it is measured against.
        const auto middle = [&] {
            return last->mapToItem(scene.root(), QPointF(0, last->height() / 2)).y();
        };
        // Centred, or as near as the end of the column allows.
        const auto settled = [&] {
            // The furthest the column can scroll: content 1500 high in a view of 600 ends at 900.
            // A last tile too close to the end cannot be centred, and then this limit is the right
            // place to stop.
            const double maxY = flick->property("contentHeight").toDouble() - flick->height();
            return std::abs(middle() - 300) < 2 ||
                   std::abs(flick->property("contentY").toDouble() - maxY) < 1;
        };
        QTRY_VERIFY2(settled(), qPrintable(QString::number(middle())));
        // Guards the check above, which a column too short to scroll would also satisfy, with both
        // its limit and its position at 0.
        QVERIFY(flick->property("contentY").toDouble() > 100);
        // The scroll's animation (0.2 s) has ended.
        QTest::qWait(300);
        // Checked again after the wait, so that a position merely passed during the animation does
        // not count as the final one.
        QVERIFY(settled());
        scene.window()->resize(1300, 1560);
        QTRY_COMPARE(scene.item(QStringLiteral("today.column"))->height(), 1560.0);
        // A press on a column still moving only stops it: wait until it rests at the top.
        flick->setProperty("contentY", 0.0);
        QTRY_VERIFY(!flick->property("moving").toBool() &&
                    flick->property("contentY").toDouble() == 0.0);

        // A row (the activity list's flat row) opens its activity wherever it is clicked: it
        // has no check circle, and completes nothing.
        QQuickItem* firstDue = scene.item(QStringLiteral("today.dueToday.row.0"));
        QVERIFY(firstDue);
        QCOMPARE(firstDue->property("title").toString(), QStringLiteral("Standup"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(firstDue));
        QTRY_COMPARE(opened, QStringList{"Standup"});
        // The second click lands 20 from the left edge, where a check circle would sit; it has to
        // open the activity just like the click in the centre.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          firstDue->mapToScene(QPointF(20, firstDue->height() / 2)).toPoint());
        QTRY_COMPARE(opened, (QStringList{"Standup", "Standup"}));
        QVERIFY(rowWrites->writes.isEmpty());
        QVERIFY(UiScene::itemIn(firstDue, QStringLiteral("activity.row.statusDot"))->isVisible());

        // Every card cleared: "All clear" with the count, the undo of the last one.
        for (const char* key : {"reply", "clash", "overdue", "noisy"}) {
            // Dismissing goes through the tile controller, the same object whose deck counts the
            // cards as handled.
            tiles.trigger(QString::fromLatin1(key), QStringLiteral("dismiss"));
        }
        QTRY_VERIFY(scene.item(QStringLiteral("today.deck.handled"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("today.deck.handled.text"))->property("text").toString(),
                 QStringLiteral("4 items handled — nothing needs your attention."));
        QVERIFY(scene.item(QStringLiteral("today.deck.undo"))->isVisible());
        QVERIFY(!UiScene::itemIn(scene.item(QStringLiteral("today.deck.header")),
                                 QStringLiteral("today.header.count"))
                     ->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("today-all-clear")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("today.deck.undo.button"))));
        // The undo takes back only the last dismissal, so the count drops from 4 to 3.
        QTRY_COMPARE(f.deck->handledCount(), 3);
    }

    // The pinned conversations in the inbox's row: found by name in the query's order, the
    // subject's markup shown as typed, the selection by id only (a newer copy of the selected
    // conversation stays marked), and each row's own pointer handling: a tap opens, the star
    // pins or unpins, the selection box does nothing, the menu's entries and snooze presets
    // write through the row actions and "Pick a date…" opens the date sheet.
    void pinnedRows() {
        ChangeCenter center;
        MessageThread plan;
        plan.id = QStringLiteral("thread-1");
        plan.messages = {pinnedMail(QStringLiteral("<i>Quarterly</i> plan <img src=x>"),
                                    QStringLiteral("Grace Hopper <grace@example.com>"), true,
                                    3600)};
        MessageThread notes;
        notes.id = QStringLiteral("thread-2");
        notes.messages = {pinnedMail(QStringLiteral("Notes"),
                                     QStringLiteral("Alan Kay <alan@example.com>"), false, 7200)};
        QDateTime clock =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(nowAt().secondsSince1970 * 1000.0));
        AppTimePulse pulse([&clock] { return clock; });
        auto workspace = std::make_shared<testing::RecordingTodayWorkspace>();
        // Set before the controller is made, so the second row is the one selected from the start
        // and the later switch to the first can be told from a default.
        workspace->thread = QStringLiteral("thread-2");
        auto writes = std::make_shared<WriteLog>();
        // A reference to the workspace's own list: clearing it before a click also clears what the
        // workspace has recorded.
        QStringList& opened = workspace->opened;
        // No deck, tiles or activities are given. The conversations are captured by reference, so
        // the message added to plan further down is part of the next delivery.
        TodayController today({.favoritedThreads =
                                   [&](auto deliver) {
                                       deliver({plan, notes});
                                   },
                               .queryOptions = {.center = &center},
                               .pulse = &pulse,
                               .workspace = workspace,
                               .threadData = std::make_shared<NoQueries>(),
                               .threadActions = writes});
        UiScene scene;
        installAppControllers(scene.engine());
        installToday(scene.engine());
        scene.setRootProperty(QStringLiteral("todayController"), &today);
        QVERIFY(scene.load(kPinnedScene));
        QTRY_VERIFY(scene.item(QStringLiteral("today.pinned.row.1")));
        QQuickItem* first = scene.item(QStringLiteral("today.pinned.row.0"));
        QQuickItem* second = scene.item(QStringLiteral("today.pinned.row.1"));
        // Two conversations were delivered, so there must be no third row.
        QVERIFY(!scene.item(QStringLiteral("today.pinned.row.2")));
        QCOMPARE(first->property("key").toString(), QStringLiteral("thread-1"));
        // The row shows the sender's name without the address that follows it in angle brackets.
        QCOMPARE(first->property("sender").toString(), QStringLiteral("Grace Hopper"));
        QCOMPARE(first->property("isPinned").toBool(), true);
        const QQuickItem* capsule = UiScene::itemIn(scene.item(QStringLiteral("today.pinned")),
                                                    QStringLiteral("today.header.count"));
        QCOMPARE(capsule->childItems().value(0)->property("text").toString(), QStringLiteral("2"));
        QQuickItem* subject = UiScene::itemIn(first, QStringLiteral("inbox.row.subject"));
        QVERIFY(subject);
        QCOMPARE(subject->property("text").toString(),
                 QStringLiteral("<i>Quarterly</i> plan <img src=x>"));
        QCOMPARE(subject->property("textFormat").toInt(), int(Qt::PlainText));
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));

        // Selection by id.
        QVERIFY(!first->property("isSelected").toBool());
        QVERIFY(second->property("isSelected").toBool());
        QVERIFY(workspace->observed());
        // The first argument is the selected activity, the second the conversation; only the
        // latter concerns these rows.
        workspace->select(std::nullopt, QStringLiteral("thread-1"));
        QVERIFY(first->property("isSelected").toBool());
        QVERIFY(!second->property("isSelected").toBool());
        // The selection box's swap (0.2 s) has ended.
        QTest::qWait(300);
        QVERIFY(scene.shoot(QStringLiteral("today-pinned")));
        // A newer copy of it (a second message) is still the selected row.
        plan.messages << pinnedMail(QStringLiteral("Re: plan"), QStringLiteral("Ada <a@b.c>"),
                                    false, 60);
        // The notice makes the live query ask again, which delivers plan with its second message.
        center.post({changes::messagesUpdated, {}, {}});
        QTRY_COMPARE(first->property("countText").toString(), QStringLiteral("(2)"));
        // The same item is still in place: the row was updated rather than rebuilt. The selection
        // survives because it is matched by id and not by the conversation's content.
        QCOMPARE(scene.item(QStringLiteral("today.pinned.row.0")), first);
        QVERIFY(first->property("isSelected").toBool());
        workspace->select(std::nullopt, std::nullopt);
        QVERIFY(!first->property("isSelected").toBool());

        // The row's cells: where a click lands decides what it does.
        const struct {
            const char* what;
            // A point in the row's own coordinates, mapped to the window before the click. The
            // selection box is hit at (24, 29) and the star at (60, 29), so only the horizontal
            // position tells the cells apart.
            QPointF at;
            // Both lists are exact expectations: an empty one means that the click must leave no
            // trace of that kind.
            QStringList opened;
            QStringList writes;
        } clicks[] = {
            {"the selection box", {16 + 8, 17 + 12}, {}, {}},
            {"the star",
             {16 + 36 + 8, 17 + 12},
             {},
             {"unfavorite <i>Quarterly</i> plan <img src=x>"}},
            {"the subject", {400, 29}, {"thread-1"}, {}},
            {"the time", {first->width() - 30, 29}, {"thread-1"}, {}},
        };
        for (const auto& click : clicks) {
            // Cleared before each click, so that what is found afterwards belongs to this click
            // alone.
            opened.clear();
            writes->writes.clear();
            QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                              first->mapToScene(click.at).toPoint());
            QTRY_COMPARE_WITH_TIMEOUT(writes->writes.size(), click.writes.size(), 1000);
            QVERIFY2(opened == click.opened, click.what);
            QVERIFY2(writes->writes == click.writes, click.what);
        }

        // The pointer over the star: the row takes the hover tint and the star's tooltip shows.
        QTest::mouseMove(scene.window(),
                         first->mapToScene(QPointF(16 + 36 + 8, 17 + 12)).toPoint());
        QTRY_VERIFY(first->property("hovered").toBool());
        QTRY_VERIFY(UiScene::itemIn(scene.window()->contentItem(),
                                    QStringLiteral("today.pinned.row.tooltip.text")));
        QQuickItem* tip = UiScene::itemIn(scene.window()->contentItem(),
                                          QStringLiteral("today.pinned.row.tooltip.text"));
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(tip->property("text").toString(), QStringLiteral("Unpin from top"));
        QTest::mouseMove(scene.window(), second->mapToScene(QPointF(400, 29)).toPoint());
        QTRY_VERIFY(!first->property("hovered").toBool());
        QTRY_VERIFY(!tip->isVisible());

        // The menu of the second row, as the inbox's: an entry writes through the row actions.
        opened.clear();
        writes->writes.clear();
        QTest::mouseClick(scene.window(), Qt::RightButton, {}, UiScene::centreOf(second));
        // A menu may be placed in the window's overlay instead of below the scene's root, so the
        // entry is also looked for from the window's content item.
        QTRY_VERIFY(scene.item(QStringLiteral("today.pinned.rowMenu.done")) ||
                    UiScene::itemIn(scene.window()->contentItem(),
                                    QStringLiteral("today.pinned.rowMenu.done")));
        QQuickItem* done = UiScene::itemIn(scene.window()->contentItem(),
                                           QStringLiteral("today.pinned.rowMenu.done"));
        QVERIFY(done);
        QTRY_VERIFY(done->isVisible() && done->width() > 0);
        // The click lands once the menu has finished opening: during its enter transition the
        // entry is still moving and a click can miss it on a slow machine.
        QObject* rowMenu =
            scene.window()->findChild<QObject*>(QStringLiteral("today.pinned.rowMenu"));
        QVERIFY(rowMenu);
        QTRY_VERIFY(rowMenu->property("opened").toBool());
        QVERIFY(scene.layoutSettled());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(done));
        // The entry called "done" is written with the verb "archive". Neither the right click nor
        // the click on the entry may open the conversation.
        QTRY_COMPARE(writes->writes, QStringList{QStringLiteral("archive Notes")});
        QVERIFY(opened.isEmpty());

        // The snooze presets and the date sheet.
        TodayPinnedThreads* rows = today.pinnedView();
        writes->writes.clear();
        rows->chooseRowSnoozePreset(QStringLiteral("thread-2"), 1);
        QTRY_COMPARE(writes->writes, QStringList{QStringLiteral("snooze Notes")});
        QVERIFY(!rows->snoozeSheetVisible());
        // Position 4 is the custom preset: it only remembers the row's key and opens the sheet; a
        // write has to wait for the chosen date.
        rows->chooseRowSnoozePreset(QStringLiteral("thread-2"), 4);
        QVERIFY(rows->snoozeSheetVisible());
        QTRY_VERIFY(UiScene::itemIn(scene.window()->contentItem(),
                                    QStringLiteral("inbox.snoozeDateSheet.title")));
        QTRY_VERIFY(UiScene::itemIn(scene.window()->contentItem(),
                                    QStringLiteral("inbox.snoozeDateSheet.title"))
                        ->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("today-pinned-snooze-sheet")));
        rows->cancelCustomSnooze();
        QVERIFY(!rows->snoozeSheetVisible());
        rows->chooseRowSnoozePreset(QStringLiteral("thread-2"), 4);
        // One day after the fixed "now", 16 December at 09:30.
        rows->snoozeUntil(nowAt().secondsSince1970 + 86400);
        // One write comes from the preset and one from the chosen date; the sheet that was
        // cancelled in between added none.
        QTRY_COMPARE(writes->writes,
                     (QStringList{QStringLiteral("snooze Notes"), QStringLiteral("snooze Notes")}));
        QVERIFY(!rows->snoozeSheetVisible());
        // A conversation no longer pinned has no menu and takes no action.
        QVERIFY(rows->rowMenu(QStringLiteral("thread-9")).isEmpty());
        rows->chooseRowMenuItem(QStringLiteral("thread-9"), QStringLiteral("done"));
        QCOMPARE(writes->writes.size(), 2);
    }

    // Nothing due, nothing pinned and no deck: the caught-up state; the weekly review sheet
    // shows while the service presents it and goes with "Done".
    void caughtUpAndWeeklyReview() {
        ChangeCenter center;
        // Only the change center is given: without queries there is nothing to list, and without a
        // deck the deck section stays hidden.
        TodayController today({.queryOptions = {.center = &center}});
        QStringList approvals;
        testing::HeldWeeklyReview review(approvals);
        WeeklyReviewSheetModel sheet(review, {});
        UiScene scene;
        installAppControllers(scene.engine());
        installToday(scene.engine());
        scene.setRootProperty(QStringLiteral("todayController"), &today);
        scene.setRootProperty(QStringLiteral("reviewSheet"), &sheet);
        QVERIFY(scene.load(kSheetScene));
        QVERIFY(scene.item(QStringLiteral("today.caughtUp"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("today.deck"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("today.weeklyReview"))->isVisible());
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("today-caught-up")));
        sheet.setPresented(true);
        // The sheet's content is created when it is presented, not with the screen, so the item
        // has to be waited for.
        QTRY_VERIFY(scene.item(QStringLiteral("weeklyReview")));
        QVERIFY(scene.item(QStringLiteral("today.weeklyReview"))->isVisible());
        sheet.done();
        QTRY_VERIFY(!scene.item(QStringLiteral("today.weeklyReview"))->isVisible());
        // After "Done" the content is gone from the scene altogether, not merely hidden.
        QVERIFY(!scene.item(QStringLiteral("weeklyReview")));
    }

    // The pill's looks: ghost and filled at rest and hovered, a disabled pill keeping its
    // resting look under the pointer, and the press shrinking it.
    void pillLooks() {
        UiScene scene;
        installAppControllers(scene.engine());
        installToday(scene.engine());
        QVERIFY(scene.load(kPillScene));
        const auto background = [&](const char* name) {
            return UiScene::itemIn(scene.item(QString::fromLatin1(name)),
                                   QStringLiteral("assist.pill.background"));
        };
        const auto fillAlpha = [&](const char* name) {
            // Alpha runs from 0 to 1 and is stored with limited precision, so the checks round it
            // to whole percent: 0.1804 counts as 18.
            return background(name)->property("color").value<QColor>().alphaF();
        };
        // The border is a grouped property, an object with its own colour, and therefore has to be
        // read in two steps.
        const auto borderAlpha = [&](const char* name) {
            return background(name)
                ->property("border")
                .value<QObject*>()
                ->property("color")
                .value<QColor>()
                .alphaF();
        };
        // Theme is a single instance for the process, so the setting is turned off again at the
        // end; otherwise the tests after this one would run with reduced motion.
        Theme::instance().setReduceMotionSetting(true);
        QCOMPARE(qRound(fillAlpha("ghost") * 100), 0);
        QCOMPARE(qRound(borderAlpha("ghost") * 100), 18);
        QCOMPARE(qRound(fillAlpha("filled") * 100), 85);
        QCOMPARE(scene.item(QStringLiteral("disabled"))->opacity(), 0.55);

        struct Hover {
            const char* name;
            int fill;
            // In percent like the fill; 0 means that the border is not checked, as for the filled
            // pill.
            int border;
        };
        // Against the values at rest, the ghost pill's fill goes from 0 to 8 and its border from
        // 18 to 35, and the filled pill goes from 85 to 100. The disabled pill must stay at 0 and
        // 18.
        for (const Hover& h :
             {Hover{"ghost", 8, 35}, Hover{"filled", 100, 0}, Hover{"disabled", 0, 18}}) {
            QTest::mouseMove(scene.window(),
                             UiScene::centreOf(scene.item(QString::fromLatin1(h.name))));
            QTRY_COMPARE(qRound(fillAlpha(h.name) * 100), h.fill);
            if (h.border > 0) {
                QCOMPARE(qRound(borderAlpha(h.name) * 100), h.border);
            }
        }
        QQuickItem* filled = scene.item(QStringLiteral("filled"));
        QTest::mousePress(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(filled));
        // The pill stays at 0.96 for as long as the button is held, so it is checked between the
        // press and the release.
        QTRY_COMPARE(filled->scale(), 0.96);
        QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(filled));
        QTRY_COMPARE(filled->scale(), 1.0);
        QVERIFY(scene.shoot(QStringLiteral("today-pills")));
        Theme::instance().setReduceMotionSetting(false);
    }

    // The digest card's states: the model not ready with the service's error, and a written
    // digest with the glance row.
    void digestCardStates() {
        ChangeCenter center;
        DigestParts digest(&center);
        // Readiness is kept in two places: the card asks its reads, the service asks its model.
        // Both are switched together here and again below, or the card and the service would
        // contradict each other.
        digest.reads->modelReady = false;
        digest.model->resident = false;
        // The flags are plain members that announce nothing, so the card has to be told to read
        // them again.
        digest.card->modelReadinessChanged();
        digest.service->regenerate(nowAt());  // refused: the model is not resident
        UiScene scene;
        installAppControllers(scene.engine());
        installToday(scene.engine());
        scene.setRootProperty(QStringLiteral("digestModel"), digest.card.get());
        QVERIFY(scene.load(kDigestScene));
        QCOMPARE(scene.item(QStringLiteral("today.digest.text"))->property("text").toString(),
                 QStringLiteral("AI overview will appear once a model is ready."));
        QTRY_VERIFY(!digest.card->loading());
        // With no model ready there is nothing a refresh could do, so the button is disabled while
        // the service's error is shown.
        QVERIFY(!scene.item(QStringLiteral("today.digest.refresh"))->isEnabled());
        QTRY_VERIFY(scene.item(QStringLiteral("today.digest.error"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("today.digest.error"))->property("text").toString(),
                 digest.service->lastErrorText());
        QVERIFY(scene.shoot(QStringLiteral("today-digest-offline")));

        digest.reads->modelReady = true;
        digest.model->resident = true;
        digest.card->modelReadinessChanged();
        QVERIFY(digest.writeDigest(QStringLiteral(
            "A light morning: standup at 10:00, then a clear afternoon for the report.")));
        QTRY_VERIFY(scene.item(QStringLiteral("today.glance.unread")));
        QCOMPARE(digest.card->snapshot().eventsToday.size(), 1);
        // A screen reader hears the unread item with its unit, messages, as one item.
        {
            QAccessible::setActive(true);
            // Switches accessibility off again at the end of the block, even when a failing check
            // returns from the test early.
            const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
            const qint64 unread = digest.card->snapshot().unreadCount;
            // Makes sure that the plural in the expected name below is the right form.
            QVERIFY(unread > 1);
            QQuickItem* item = scene.item(QStringLiteral("today.glance.unread"));
            QCOMPARE(UiScene::itemIn(item, QStringLiteral("today.glance.value"))
                         ->property("text")
                         .toString(),
                     QString::number(unread));
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(item);
            QVERIFY(spoken != nullptr);
            QCOMPARE(spoken->text(QAccessible::Name),
                     QStringLiteral("%1 unread messages").arg(unread));
        }
        // Present because the fixture's reads name a peak window from 9 to 12.
        QVERIFY(scene.item(QStringLiteral("today.glance.peak")));
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("today-digest")));
    }

    // The day moves after the digest was written: the digest's text and the unread item beside it
    // give the same count at every step, and the model's text stays while all it states holds.
    void theDigestAgreesWithTheGlanceAfterAChange() {
        ChangeCenter center;
        DigestParts digest(&center);
        // The text states two things, 4 unread messages and the Standup at 10:00, and both hold in
        // the fixture's data.
        const QString written =
            QStringLiteral("4 unread messages wait, and the Standup is at 10:00.");
        QVERIFY(digest.writeDigest(written));
        // Since what it states holds, the service keeps the model's text word for word.
        QCOMPARE(digest.service->summary(), written);
        UiScene scene;
        installAppControllers(scene.engine());
        installToday(scene.engine());
        scene.setRootProperty(QStringLiteral("digestModel"), digest.card.get());
        QVERIFY(scene.load(kDigestScene));
        QTRY_COMPARE(glanceValue(scene, "today.glance.unread"), QStringLiteral("4"));
        QCOMPARE(digestText(scene), written);

        // Copied from the standup so that it is an event too, with an id of its own, and moved to
        // 14:30 to 15:30.
        Activity review = digest.loader->data.activities.first();
        review.id = QUuid::createUuid();
        review.title = QStringLiteral("Review");
        review.startTime = Instant{nowAt().secondsSince1970 + 5 * 3600};
        review.endTime = Instant{nowAt().secondsSince1970 + 6 * 3600};
        struct Case {
            const char* name;
            qint64 unread;
            bool secondEvent;
            // Whether the card should show the model's text as written, rather than lines made
            // from the data.
            bool modelText;
        };
        // The written text needs 4 unread messages: 6 and 5 displace it, and 4 brings it back. A
        // second event leaves both of its statements true, so it stays; 3 unread displace it
        // again.
        for (const Case& c : {
                 Case{"two more came in", 6, false, false},
                 Case{"two read, one marked unread", 5, false, false},
                 Case{"back to the written count", 4, false, true},
                 Case{"another event, no count stated moved", 4, true, true},
                 Case{"fewer unread than written", 3, true, false},
             }) {
            digest.loader->data.unreadCount = c.unread;
            // Drops the review that an earlier case may have appended and leaves the standup
            // alone, so the cases do not build on each other.
            digest.loader->data.activities.resize(1);
            if (c.secondEvent) {
                digest.loader->data.activities.append(review);
            }
            // The same notice serves the cases in which the events change, since it makes the card
            // read its snapshot afresh.
            center.post({changes::messagesUpdated, {}, {}});
            // Waits for the unread count and the number of events together, so the texts below are
            // read only after the card has taken in this case.
            QTRY_VERIFY2(digest.card->snapshot().unreadCount == c.unread &&
                             digest.card->snapshot().eventsToday.size() == (c.secondEvent ? 2 : 1),
                         c.name);
            QVERIFY2(glanceValue(scene, "today.glance.unread") == QString::number(c.unread),
                     c.name);
            QVERIFY2(digestText(scene).contains(QStringLiteral("%1 unread").arg(c.unread)),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, digestText(scene))));
            // Checked in both directions: the written text must be there when it holds and must be
            // gone when it does not.
            QVERIFY2((digestText(scene) == written) == c.modelText,
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, digestText(scene))));
        }
        QVERIFY(scene.shoot(QStringLiteral("today-digest-moved")));
    }

    // A day with twelve overdue tasks and a model text that counts the five it could read: the
    // card states the twelve and names the oldest, as the glance row counts them; finishing the
    // oldest moves both to eleven and names the next.
    void theDigestCountsAndNamesTheOverdueTasks() {
        ChangeCenter center;
        DigestParts digest(&center);
        const QStringList titles{"Visa form", "Tax return", "Lease",   "Permit",
                                 "Survey",    "Rota",       "Minutes", "Invoice run",
                                 "Roster",    "Budget",     "Slides",  "Report"};
        for (qsizetype i = 0; i < titles.size(); ++i) {
            // The titles run from oldest to newest: "Visa form" was due 12 days ago, on 3
            // December, and "Report" one day ago, on 14 December.
            digest.loader->data.activities.append(
                dueTask(titles[i], Instant{nowAt().secondsSince1970 - 86400.0 * (12 - i)}));
        }
        digest.loader->data.unreadCount = 42;
        // The 42 is right but the 5 is not, as twelve tasks are overdue; one wrong number is
        // enough for the data lines to replace the whole text.
        QVERIFY(digest.writeDigest(
            QStringLiteral("You have 42 unread messages and 5 overdue tasks, Visa form first.")));
        UiScene scene;
        installAppControllers(scene.engine());
        installToday(scene.engine());
        scene.setRootProperty(QStringLiteral("digestModel"), digest.card.get());
        QVERIFY(scene.load(kDigestScene));
        QTRY_COMPARE(glanceValue(scene, "today.glance.overdue"), QStringLiteral("12"));
        QCOMPARE(glanceValue(scene, "today.glance.unread"), QStringLiteral("42"));
        // The full text is compared, which also fixes the order: overdue tasks with the two oldest
        // by name, then unread messages, then the first event.
        QCOMPARE(digestText(scene),
                 QStringLiteral("12 tasks are overdue, the oldest \u201cVisa form\u201d and "
                                "\u201cTax return\u201d. You have 42 unread messages. "
                                "First on today's calendar: \u201cStandup\u201d at 10:00 AM."));
        QVERIFY(scene.shoot(QStringLiteral("today-digest-overdue")));

        // Index 0 is the standup from the fixture, so index 1 is "Visa form", the oldest task.
        digest.loader->data.activities.removeAt(1);
        center.post({changes::activitiesUpdated, {}, {}});
        QTRY_COMPARE(glanceValue(scene, "today.glance.overdue"), QStringLiteral("11"));
        // Only the first sentence is compared, as this change touches neither the unread count nor
        // the calendar.
        QVERIFY2(
            digestText(scene).startsWith(QStringLiteral(
                "11 tasks are overdue, the oldest \u201cTax return\u201d and \u201cLease\u201d.")),
            qPrintable(digestText(scene)));
    }
};

QTEST_MAIN(TodaySceneTest)
#include "today_scene_test.moc"
