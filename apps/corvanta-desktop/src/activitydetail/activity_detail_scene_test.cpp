// The detail screen offscreen: its real QML over the real controller and data manager on a
// scratch account, with pictures light and dark in $HOME.

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <utility>

#include "activitydetail/activity_detail_data_store.hpp"
#include "activitydetail/activity_detail_model.hpp"
#include "activitydetail/activity_sections.hpp"
#include "data/change_names.hpp"
#include "data/data_testutil.hpp"
#include "models/uuid_text.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "ui/url_opener.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using namespace std::chrono_literals;

namespace {

// Holds the proposal's answer: the checklist stays in generation until the test answers.
class HeldProposer final : public ChecklistProposer {
  public:
    // Keeps the callback and returns without calling it, so the model goes on waiting. A second
    // request before an answer would replace the first callback, which then never runs.
    void proposeChecklist(const Activity&, const QString&, const QString&,
                          std::function<void(std::expected<QStringList, QString>)> done) override {
        pending = std::move(done);
    }
    // Empty until a request arrives. The test takes it out to answer, which leaves it empty again
    // for the next request.
    std::function<void(std::expected<QStringList, QString>)> pending;
};

// One fixed "now" for the data manager, the controller and the start time in task(), so times on
// the screen don't depend on when the test runs.
constexpr double kSceneStamp = 1'800'000'000.0;

// The view gets its model through the window's activityDetail property, which show() fills before
// it loads this text.
constexpr const char* kDetailScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.ActivityDetail
import Corvanta.Ui

Window {
    property var activityDetail
    width: 1000
    height: 820
    visible: true
    color: Theme.appBackground
    ActivityDetailView {
        anchors.fill: parent
        detail: activityDetail
    }
}
)";

}  // namespace

// One account, store and notes saver serve all the slots, while the model and the scene are
// rebuilt by each show(). What a slot saves stays in the account for the slots after it, so they
// use task numbers to keep their activities apart.
class ActivityDetailSceneTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<DataManagerDetailStore> store_;
    // Lent to each controller as a raw pointer, so it has to outlive model_; cleanupTestCase()
    // resets the model first for that reason.
    std::unique_ptr<ActivityNotesSaver> saver_;
    // Time here moves when runTimers() advances it, not with the wall clock. Waits through
    // QTest::qWait leave it where it is.
    ManualScheduler scheduler_;
    std::unique_ptr<ActivityDetailModel> model_;
    std::unique_ptr<UiScene> scene_;
    QStringList toasts_;
    // URLs that reached the opener's backend. It is not cleared between slots, so a test that
    // expects it empty also relies on the slots before it.
    QList<QUrl> opened_;
    HeldProposer proposer_;

    DataManager& dm() { return *account_->dm; }

    // Puts an activity on screen as a fresh scene over a fresh model. Item pointers taken from an
    // earlier scene are dead after this call and must be looked up again.
    void show(const Activity& a) {
        // The scene goes before the model because its QML is bound to the raw model pointer.
        scene_.reset();
        model_.reset();
        // The activity has to be in the store before the controller opens on it, since later edits
        // are written to and read back from that store.
        QVERIFY(savedAndStored(*account_, a));
        settle(dm());
        auto c = std::make_unique<ActivityDetailController>(a, *store_, scheduler_, Calendar{});
        c->setToastHandler([this](const QString& t) { toasts_ << t; });
        c->setNotesSaver(saver_.get());
        c->setChecklistProposer(&proposer_);
        c->setClock([] { return Instant{kSceneStamp}; });
        // The model takes ownership of the controller, so handlers and clock are set on it before
        // this move.
        model_ = std::make_unique<ActivityDetailModel>(std::move(c), *store_, scheduler_);
        settle(dm());
        scene_ = std::make_unique<UiScene>();
        scene_->setRootProperty(QStringLiteral("activityDetail"), model_.get());
        QVERIFY(scene_->load(kDetailScene));
        QCoreApplication::processEvents();
    }

    // Lets the layouts settle before a picture.
    void shoot(const QString& name) {
        // A picture needs finished layouts: changing the width by one pixel and back makes them
        // run again, and the window ends at the size it had, 1000 wide in this scene.
        QTest::qWait(100);
        scene_->window()->setWidth(scene_->window()->width() + 1);
        QTest::qWait(50);
        scene_->window()->setWidth(scene_->window()->width() - 1);
        QTest::qWait(50);
        QVERIFY(scene_->shoot(name));
    }

    // Each call adds to the time already passed: 100ms and then 500ms puts a timer at 600ms. The
    // data manager settles before the events run, so the QML sees the results of what the timers
    // started.
    void runTimers(std::chrono::milliseconds by) {
        scheduler_.advanceTo(scheduler_.now() + by);
        settle(dm());
        QCoreApplication::processEvents();
    }

    // Builds a ready task that begins at the fixed "now". Tests that need an event change the type
    // before they call show().
    static Activity task(int n, const QString& title) {
        Activity a;
        a.id = idOf(n);
        a.title = title;
        a.type = Activity::ActivityType::task;
        a.status = Activity::Status::ready;
        a.startTime = Instant{kSceneStamp};
        a.endTime = Instant{kSceneStamp + 3600};
        return a;
    }

    // A missing item gives an empty string, so a comparison with the expected text fails instead
    // of crashing on a null pointer.
    static QString textOf(QQuickItem* item) {
        return item ? item->property("text").toString() : QString();
    }

  private slots:
    void initTestCase() {
        openAccount();
        // The seed data and the fixed clock go in before the account starts, so that starting
        // already works with both.
        account_->seed(&seedAccount);
        dm().setClock([] { return Instant{kSceneStamp}; });
        startAccount();
        store_ = std::make_unique<DataManagerDetailStore>(
            dm(), account_->messages, account_->threads, account_->messageGroups,
            account_->calendar, account_->activities);
        saver_ = std::make_unique<ActivityNotesSaver>(*store_, scheduler_, Calendar{});
        // Records each URL and reports success, so nothing is handed to the system's browser. The
        // backend captures this test object and is therefore removed in cleanupTestCase().
        UrlOpener::shared().setBackend([this](const QUrl& u) {
            opened_ << u;
            return true;
        });
    }
    void cleanupTestCase() {
        // The opener is shared by the process and would otherwise keep a callback into this
        // object. After it, things go in order of use: scene, model, saver, store, then the
        // account beneath them.
        UrlOpener::shared().setBackend({});
        scene_.reset();
        model_.reset();
        saver_.reset();
        store_.reset();
        closeAccount();
    }

    // The title names an image on a local server. If a text item rendered it as rich text, the
    // image would be fetched and the server would see a connection.
    void markupInTheTitleAndLinksStayInert() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString markup =
            QStringLiteral("<img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        show(task(30, markup));
        QCOMPARE(textOf(scene_->item(QStringLiteral("activity.detail.title"))), markup);

        // Both links are accepted as references, and the check is that their schemes, javascript
        // and file, don't reach the URL opener on a click.
        model_->addLink(markup, QStringLiteral("javascript:alert(1)"));
        model_->addLink(QStringLiteral("Local file"), QStringLiteral("file:///etc/passwd"));
        settle(dm());
        QCoreApplication::processEvents();
        QCOMPARE(model_->references().size(), 2);
        // The reference title shows the markup as text, and clicking either row opens nothing.
        const auto titles = [&] {
            // Both rows' titles carry the same object name, so the whole tree is walked to collect
            // them.
            QList<QQuickItem*> out;
            for (QQuickItem* i : UiScene::allItemsIn(scene_->root())) {
                if (i->objectName() == u"activity.detail.referenceTitle") {
                    out << i;
                }
            }
            return out;
        }();
        QCOMPARE(titles.size(), 2);
        QCOMPARE(textOf(titles.first()), markup);
        for (QQuickItem* t : titles) {
            QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(t));
        }
        QCOMPARE(opened_.size(), 0);
        // A fetch would be asynchronous, and the server notices connections through the event
        // loop, so it gets time to run before the check.
        QTest::qWait(200);
        QVERIFY(!server.hasPendingConnections());
    }

    // A title longer than the field shows its beginning when the activity opens.
    void aLongTitleShowsItsBeginning() {
        const QString title = QStringLiteral(
            "Quarterly planning review with the whole product and design group, "
            "then the budget and the hiring plan for the second half");
        show(task(32, title));
        QQuickItem* field = scene_->item(QStringLiteral("activity.detail.title"));
        QVERIFY(field != nullptr);
        // The title must really overflow the field, or the cursor check below would prove nothing.
        QVERIFY(field->property("contentWidth").toReal() > field->width());
        QCOMPARE(field->property("cursorPosition").toInt(), 0);
        QVERIFY(!field->hasActiveFocus());
        shoot(QStringLiteral("activity-detail-long-title"));
    }

    void typingInTheNotesSavesOnce() {
        show(task(31, QStringLiteral("Write the report")));
        int posts = 0;
        // Change notifications stand in for writes: each one raises the counter. The observer
        // refers to the local counter, so it is removed once the counting is done.
        const auto token = ChangeCenter::shared().observe(
            changes::activitiesUpdated, [&posts](const ChangeNotification&) { ++posts; });
        runTimers(2s);
        QCOMPARE(posts, 0);  // opening writes nothing
        QQuickItem* notes = scene_->item(QStringLiteral("activity.detail.notes"));
        QVERIFY(notes);
        notes->forceActiveFocus();
        // One key at a time, as a user types (QTest has no keyClicks for a QWindow here).
        for (const char ch : std::string_view("Draft outline")) {
            QTest::keyClick(scene_->window(), ch);
        }
        // Typing takes no scheduler time, so the 13 keys fall at one moment. Nothing is posted
        // after 100ms, and by 600ms there is a single post for all of them.
        runTimers(100ms);
        QCOMPARE(posts, 0);
        runTimers(500ms);
        ChangeCenter::shared().remove(token);
        QCOMPARE(posts, 1);
        // Three layers: the outer optional tells that the callback has run, the expected that the
        // read succeeded, and the inner optional that the activity exists.
        std::optional<std::expected<std::optional<Activity>, QString>> stored;
        store_->loadActivity(idOf(31), [&stored](auto read) { stored = std::move(read); });
        QTRY_VERIFY(stored.has_value());
        QVERIFY(*stored && **stored);
        QCOMPARE((**stored)->cleanDescription(), QStringLiteral("Draft outline"));
        QVERIFY(model_->didJustSave());

        // "Saved" fades in with motion, and appears at once under Reduce Motion.
        QQuickItem* saved = scene_->item(QStringLiteral("activity.detail.savedIndicator"));
        QTRY_COMPARE(saved->opacity(), 1.0);
        // Hiding starts from a scheduler timer, but the fade itself runs in real time, hence the
        // polling check after it.
        runTimers(2s);
        QTRY_VERIFY(!saved->isVisible());
        Theme& theme = Theme::instance();
        // The theme is shared by the process, so the setting is kept here and put back at the end
        // for the slots that follow.
        const bool motion = theme.reduceMotionSetting();
        theme.setReduceMotionSetting(true);
        // One more key causes a new save, which brings the indicator back now that motion is
        // reduced.
        QTest::keyClick(scene_->window(), '!');
        runTimers(600ms);
        QVERIFY(model_->didJustSave());
        QCoreApplication::processEvents();
        // A plain comparison without polling: full opacity and scale must be there after one round
        // of events, which a running fade would not give.
        QCOMPARE(saved->opacity(), 1.0);
        QCOMPARE(saved->scale(), 1.0);
        theme.setReduceMotionSetting(motion);
    }

    // Drags C by its handle onto the upper part of A, which turns A, B, C into C, A, B.
    void draggingAHandleReordersTheChecklist() {
        show(task(34, QStringLiteral("Reorder")));
        for (const char* t : {"A", "B", "C"}) {
            model_->addItem(QString::fromLatin1(t));
        }
        QTest::qWait(100);
        const auto idAt = [&](int i) {
            return model_->checklist().at(i).toMap().value("id").toString();
        };
        const QString a = idAt(0);
        const QString c = idAt(2);
        QQuickItem* handle = scene_->item(QStringLiteral("activity.checklist.drag.") + c);
        QQuickItem* rowA = scene_->item(QStringLiteral("activity.checklist.row.") + a);
        QVERIFY(handle && rowA);
        const QPoint from = UiScene::centreOf(handle);
        // A quarter of the way down the row lies in its upper half, so the drop goes before A and
        // dropAfter() is false. In a row 40 high this is y = 10.
        const QPoint to = rowA->mapToScene(QPointF(20, rowA->height() * 0.25)).toPoint();
        QTest::mousePress(scene_->window(), Qt::LeftButton, {}, from);
        // The pointer travels in six steps, as in a real drag, and the sixth lands exactly on the
        // target because the factor is then 6 / 6.
        for (int step = 1; step <= 6; ++step) {
            QTest::mouseMove(scene_->window(), from + (to - from) * step / 6);
        }
        QCOMPARE(model_->draggingId(), c);
        QCOMPARE(model_->dropTargetId(), a);
        QVERIFY(!model_->dropAfter());
        QTest::mouseRelease(scene_->window(), Qt::LeftButton, {}, to);
        QCOMPARE(idAt(0), c);
        QCOMPARE(idAt(1), a);
        QVERIFY(model_->draggingId().isEmpty());
    }

    // A right click on a checklist row opens its menu: the moves (not past the ends), the
    // conversion and the deletion.
    void checklistRowMenu() {
        show(task(36, QStringLiteral("Pack")));
        for (const char* t : {"Tent", "Stove"}) {
            model_->addItem(QString::fromLatin1(t));
        }
        QTest::qWait(100);
        const auto idAt = [&](int i) {
            return model_->checklist().at(i).toMap().value("id").toString();
        };
        const QString tent = idAt(0);
        const QString stove = idAt(1);
        QQuickItem* row = scene_->item(QStringLiteral("activity.checklist.row.") + tent);
        QVERIFY(row);
        QTest::mouseClick(scene_->window(), Qt::RightButton, {},
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        // The rows are made anew when the list changes: look the menu up each time.
        const auto menuOf = [&](const QString& id) -> QObject* {
            QQuickItem* r = scene_->item(QStringLiteral("activity.checklist.row.") + id);
            return r ? r->property("menu").value<QObject*>() : nullptr;
        };
        // Finds a menu entry by walking the menu's own count and itemAt(). The result is null when
        // the row, its menu or the entry is absent.
        const auto entryOf = [&](const QString& id, const char* name) -> QObject* {
            QObject* menu = menuOf(id);
            const QString wanted =
                QStringLiteral("activity.checklist.menu.") + QString::fromLatin1(name);
            for (int i = 0; menu && i < menu->property("count").toInt(); ++i) {
                QQuickItem* entry = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry),
                                          Q_ARG(int, i));
                if (entry && entry->objectName() == wanted) {
                    return entry;
                }
            }
            return nullptr;
        };
        QVERIFY(menuOf(tent));
        QTRY_VERIFY(menuOf(tent)->property("opened").toBool());
        QStringList texts;
        QList<bool> enabled;
        for (const char* name : {"moveUp", "moveDown", "convert", "delete"}) {
            QObject* entry = entryOf(tent, name);
            QVERIFY(entry);
            texts << entry->property("text").toString();
            enabled << entry->property("enabled").toBool();
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("Move Up"), QStringLiteral("Move Down"),
                                     QStringLiteral("Convert to Activity"),
                                     QStringLiteral("Delete Item")}));
        // Tent is the first of two rows, so it can't move up but can move down. Stove, as the last
        // row, has the opposite limit, checked next.
        QCOMPARE(enabled, (QList<bool>{false, true, true, true}));
        QVERIFY(!entryOf(stove, "moveDown")->property("enabled").toBool());
        shoot(QStringLiteral("activity-detail-checklist-menu"));
        QMetaObject::invokeMethod(menuOf(tent), "close");
        // Invoking the signal runs the entry's handler without a click, so the menu need not be
        // open.
        QMetaObject::invokeMethod(entryOf(tent, "moveDown"), "triggered");
        QTRY_COMPARE(idAt(0), stove);
        // Tent is now the second row. The entry is looked up again by id, so the move doesn't
        // matter, and Stove must be what remains.
        QMetaObject::invokeMethod(entryOf(tent, "delete"), "triggered");
        QTRY_COMPARE(model_->checklist().size(), 1);
        QCOMPARE(idAt(0), stove);
    }

    // While the model writes the checklist a spinner stands in for the button, and says what
    // it waits for when the pointer rests on it.
    void checklistGenerationSpinner() {
        show(task(37, QStringLiteral("Pack for the trip")));
        QQuickItem* spinner = scene_->item(QStringLiteral("activity.checklist.generating"));
        QQuickItem* button = scene_->item(QStringLiteral("activity.checklist.regenerate"));
        QVERIFY(spinner && button);
        QVERIFY(!spinner->isVisible() && button->isVisible());
        // Returns false here, and generation starts at once: the spinner replaces the button while
        // the proposer holds the callback.
        QVERIFY(!model_->requestChecklistGeneration());
        QTRY_VERIFY(spinner->isVisible());
        QVERIFY(!button->isVisible());
        QObject* tip = nullptr;
        // The hover handler is not a visual item, so it is sought among the QObject children, by
        // class name.
        for (QObject* child : spinner->children()) {
            if (child->inherits("QQuickHoverHandler")) {
                tip = child;
            }
        }
        QVERIFY(tip);
        QCOMPARE(tip->property("text").toString(), QStringLiteral("Generating checklist"));
        // The style fades the spinner in.
        QTest::qWait(400);
        shoot(QStringLiteral("activity-detail-checklist-generating"));
        QVERIFY(proposer_.pending);
        // The member is emptied before the callback runs, so the answer is given once. The error
        // ends the generation without a list, and the button must come back.
        std::exchange(proposer_.pending, {})(std::unexpected(QStringLiteral("stopped")));
        QTRY_VERIFY(button->isVisible());
        QVERIFY(!spinner->isVisible());
    }

    // An event's reminders: "No reminders" when there are none, the "Add" menu, and chips
    // with the bell whose remove button says what it does.
    void remindersBlock() {
        Activity e = task(35, QStringLiteral("Standup"));
        e.type = Activity::ActivityType::event;
        show(e);
        QQuickItem* empty = scene_->item(QStringLiteral("activity.detail.reminders.empty"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(textOf(empty), QStringLiteral("No reminders"));
        QCOMPARE(textOf(scene_->item(QStringLiteral("activity.detail.addReminder"))),
                 QStringLiteral("Add"));
        shoot(QStringLiteral("activity-detail-reminders-empty"));

        // The presets are stored as minutes: ten minutes becomes 10 and one day 24 * 60 = 1440,
        // the numbers in the chips' object names.
        model_->addReminder(QStringLiteral("tenMinutes"));
        model_->addReminder(QStringLiteral("oneDay"));
        settle(dm());
        QTRY_VERIFY(!empty->isVisible());
        // The chips' places once their column has laid them out.
        QVERIFY(scene_->layoutSettled());
        QQuickItem* dayChip = scene_->item(QStringLiteral("activity.detail.reminder.1440"));
        QQuickItem* tenChip = scene_->item(QStringLiteral("activity.detail.reminder.10"));
        QVERIFY(dayChip && tenChip);
        QVERIFY(dayChip->y() < tenChip->y());  // the largest offset first, one chip a line
        QVERIFY(UiScene::itemIn(dayChip, QStringLiteral("activity.detail.reminder.bell")));
        QQuickItem* remove = scene_->item(QStringLiteral("activity.detail.reminder.remove.10"));
        QVERIFY(remove);
        QCOMPARE(remove->width(), 24.0);
        shoot(QStringLiteral("activity-detail-reminders"));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(remove));
        settle(dm());
        // The lookup by name must come back null once the chip is gone, which leaves the one-day
        // reminder alone.
        QTRY_VERIFY(!scene_->item(QStringLiteral("activity.detail.reminder.10")));
        QCOMPARE(model_->reminders().size(), 1);
    }

    void pictures() {
        Activity a = task(32, QStringLiteral("Plan the offsite"));
        a.conferenceUrl = QStringLiteral("https://meet.google.com/abc-defg-hij");
        a.description = QStringLiteral("Book the venue and send the agenda.");
        a.status = Activity::Status::working;
        // The group below takes the first seeded message, and first() on an empty list is not
        // allowed.
        QVERIFY(!dm().messages().isEmpty());
        a.messageGroupId = account_->messageGroups
                               ->createMessageGroupInBackground(QStringLiteral("Offsite"),
                                                                {dm().messages().first()})
                               .id;
        // The group exists before this call, so the activity is saved with its id and the model
        // can find the message in it.
        show(a);
        for (const char* t : {"Book the venue", "Send the agenda", "Order lunch"}) {
            model_->addItem(QString::fromLatin1(t));
        }
        // Ticks the first of the three items, so the picture has done and open rows together.
        model_->toggleItem(model_->checklist().first().toMap().value("id").toString());
        model_->addLink(QStringLiteral("Venue options"),
                        QStringLiteral("https://example.org/venues"));
        settle(dm());
        QCoreApplication::processEvents();
        QVERIFY(scene_->item(QStringLiteral("activity.detail.meeting"))->isVisible());
        QCOMPARE(model_->groupMessages().size(), 1);
        shoot(QStringLiteral("activity-detail-task"));

        model_->complete();
        QQuickItem* banner = scene_->item(QStringLiteral("activity.detail.completionFeedback"));
        // Waits for the end of the entry animation, not just for visibility, or the picture could
        // catch the banner half faded or scaled.
        QTRY_VERIFY(banner->isVisible() && banner->opacity() == 1.0 && banner->scale() == 1.0);
        shoot(QStringLiteral("activity-detail-banner"));
        runTimers(2s);
        QTRY_VERIFY(!banner->isVisible());

        Activity e = task(33, QStringLiteral("Weekly sync"));
        e.type = Activity::ActivityType::event;
        e.recurrenceRule = QStringLiteral("FREQ=WEEKLY");
        e.sourceType = QStringLiteral("google");
        e.location = QStringLiteral("Room 4");
        // Given smallest first on purpose for the check below: the list puts the largest offset
        // first, so 1440 minutes leads as "1 day before".
        e.reminders =
            QList<ActivityReminder>{{QStringLiteral("popup"), 10}, {QStringLiteral("email"), 1440}};
        show(e);
        QVERIFY(!scene_->item(QStringLiteral("activity.detail.checklist"))->isVisible());
        QVERIFY(scene_->item(QStringLiteral("activity.detail.event"))->isVisible());
        QCOMPARE(model_->reminders().first().toMap().value("label").toString(),
                 QStringLiteral("1 day before"));
        shoot(QStringLiteral("activity-detail-event"));
        // True means that the deletion wants confirming first. The test then opens the dialog
        // itself, and the recurrence rule set above gives it the recurring title.
        QVERIFY(model_->requestDelete());
        // A dialog is a popup object and not an item in the scene, so it is looked up among the
        // window's QObject descendants.
        QObject* dialog =
            scene_->window()->findChild<QObject*>(QStringLiteral("activity.detail.deleteDialog"));
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        QTest::qWait(50);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Delete recurring event?"));
        shoot(QStringLiteral("activity-detail-event-delete"));
    }
};

QTEST_MAIN(ActivityDetailSceneTest)
#include "activity_detail_scene_test.moc"
