/*
 * Loads activity sections into a real window, drives them with mouse, key and drag events, and
 * checks both what the items show and which calls reach the recording objects. `initTestCase()`
 * builds four section models and hands them to the scene once; the slots then share that scene in
 * order, so those that collapse, drag or switch the theme put things back. Two of the models stand
 * for the same group and share one `CollapsedStore`, so folding one folds the other. Edits end as
 * lines in `log_` and dropped threads in `drops_`, and nothing is really renamed or moved.
 */
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QMimeData>
#include <QSettings>
#include <QStyleHints>
#include <QTest>

#include "activities/activity_sections.hpp"
#include "activities/activity_testutil.hpp"
#include "activities/drag_previews.hpp"
#include "models/uuid_text.hpp"
#include "records/message_drag_payload.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The models arrive as root properties. The two views of the same group are wrapped in named items
// because their inner object names are identical; a search has to start at "first" or "second" to
// be definite. Each wrapper takes its section's height, so the column closes up when a section
// folds.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities
import Corvanta.Ui

Window {
    property var empty
    property var trip
    property var tripAgain
    property var ungrouped
    width: 380
    height: 1040
    visible: true
    color: Theme.appBackground
    Column {
        x: 8
        y: 8
        width: 364
        spacing: 8
        Item {
            objectName: "first"
            width: parent.width
            height: first.height
            ActivityGroupSection { id: first; section: trip }
        }
        Item {
            objectName: "second"
            width: parent.width
            height: second.height
            ActivityGroupSection { id: second; section: tripAgain }
        }
        ActivityGroupSection { section: empty }
        UngroupedActivitySection { section: ungrouped }
    }
}
)";

const QTimeZone kSceneZone("America/New_York");

// Wall time in the scene's zone, the same one the calendar and the ICU default get below; all
// three have to agree for the day labels to fit.
Instant sceneAt(int day, int hour, int minute = 0) {
    return Instant{static_cast<double>(
        QDateTime(QDate(2026, 3, day), QTime(hour, minute), kSceneZone).toSecsSinceEpoch())};
}

// Pads the number to 12 decimal digits for the last block of the id: 11 becomes
// 00000000-0000-4000-8000-000000000011. Row object names contain this id, which lets a test find a
// row by its number.
QUuid sceneUid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// The group id is 1 for each activity made here, including number 31, which a later test lists in
// a section for group 3.
Activity activity(int n, const char* title, Activity::ActivityType type, Activity::Status status,
                  Instant start, Instant end) {
    Activity a;
    a.id = sceneUid(n);
    a.title = QString::fromUtf8(title);
    a.type = type;
    a.status = status;
    a.startTime = start;
    a.endTime = end;
    a.groupId = sceneUid(1);
    return a;
}

ActivityGroup group(int n, const char* name, qint64 order) {
    ActivityGroup g;
    g.id = sceneUid(n);
    g.name = QString::fromUtf8(name);
    g.sortOrder = order;
    return g;
}

// Limits the search to what lies below `parent`; row 14, for one, exists in both views of the
// group.
QQuickItem* within(QQuickItem* parent, const QString& name) {
    return UiScene::itemIn(parent, name);
}

}  // namespace

class ActivitySceneTest : public QObject {
    Q_OBJECT

    QStringList log_;
    // Gets a reference to `log_`, so the list has to be declared before it.
    testing::RecordingActivityWrites writes_{log_};
    testing::RecordingSidebarDrops drops_;
    // The order of these members matters. They are destroyed from the last to the first, so the
    // scene goes before the models its QML uses, and the models go before the store whose address
    // they were given.
    std::unique_ptr<CollapsedStore> store_;
    std::unique_ptr<ActivitySectionModel> trip_, tripAgain_, empty_, ungrouped_;
    std::unique_ptr<UiScene> scene_;

    // Sets only the targets for edits and drops, both of them recorders; the remaining links keep
    // their defaults.
    ActivitySectionLinks links() {
        ActivitySectionLinks c;
        c.edits = &writes_;
        c.drops = &drops_;
        return c;
    }

  private slots:
    void initTestCase() {
        // Emptied before anything else is created, so that no value stored by an earlier run gets
        // into this one.
        QSettings().clear();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
        store_ = std::make_unique<CollapsedStore>();
        const QList<ActivityGroup> groups{group(1, "Trip", 0), group(2, "Empty", 1)};
        ActivityRowContext context;
        context.now = sceneAt(11, 10, 30);
        context.calendar = Calendar{kSceneZone, 1};
        // Each special look gets its own row: checklist numbers for 11, the selection for 12 and
        // the generating state for 14.
        context.checklistCounts.insert(sceneUid(11), {4, 3});
        context.selectedId = sceneUid(12);
        context.generatingIds.insert(sceneUid(14));
        using T = Activity::ActivityType;
        using S = Activity::Status;
        ActivitySectionInput trip;
        trip.group = groups[0];
        trip.allGroups = groups;
        // Now lies halfway through its slot and it has checklist counts, so this first row has
        // progress bars to compare.
        Activity linked =
            activity(11, "Write report", T::task, S::working, sceneAt(11, 10), sceneAt(11, 11));
        linked.messageGroupId = sceneUid(70);
        MessageGroup mg;
        mg.id = sceneUid(70);
        mg.messageIds = {sceneUid(71), sceneUid(72)};
        trip.messageGroups = {mg};
        // Runs from 10:00 to 11:00 around now, which gives it the NOW marker; the title is longer
        // than the 364-point column can show.
        Activity event = activity(12, "Stand-up with a rather long title that has to be cut",
                                  T::event, S::working, sceneAt(11, 10), sceneAt(11, 11));
        // Pending and over since 10:00 yesterday, so it gets the overdue mark.
        Activity late =
            activity(13, "Book hotel", T::task, S::pending, sceneAt(10, 9), sceneAt(10, 10));
        // Active tomorrow and present in both views; the collapse test watches this row in the
        // second one.
        Activity busy =
            activity(14, "Draft agenda", T::task, S::working, sceneAt(12, 9), sceneAt(12, 10));
        trip.activities = {linked, event, late, busy};
        Activity cancelled =
            activity(15, "Old errand", T::task, S::cancelled, sceneAt(9, 9), sceneAt(9, 10));
        Activity reminder =
            activity(16, "Call Ana", T::reminder, S::ready, sceneAt(11, 8), sceneAt(11, 9));
        reminder.isAllDay = true;
        // These two are in the part of the section that stays folded until `toggleRest()` is
        // called.
        trip.restActivities = {cancelled, reminder};
        trip_ = std::make_unique<ActivitySectionModel>(sceneUid(1), store_.get(), links(),
                                                       ActivityServices{});
        trip_->setInput(trip, context);
        // Comes after the input, so that there are rest rows to open; the toggle's label then
        // offers to hide them.
        trip_->toggleRest();
        // The same group id and the same store as `trip_` make the two models share their
        // collapsed state.
        tripAgain_ = std::make_unique<ActivitySectionModel>(sceneUid(1), store_.get(), links(),
                                                            ActivityServices{});
        // A copy, so the group, message groups and rest rows stay equal and only the active rows
        // are replaced below.
        ActivitySectionInput tripShort = trip;
        // An event from a source shows that source's logo in place of the calendar symbol.
        Activity sourced =
            activity(17, "Team sync", T::event, S::ready, sceneAt(12, 14), sceneAt(12, 15));
        Source source;
        source.id = sceneUid(80);
        source.name = u"Harbor Mail"_qs;
        source.slug = u"harbor"_qs;
        sourced.source = source;
        tripShort.activities = {busy, sourced};
        tripAgain_->setInput(tripShort, context);
        empty_ = std::make_unique<ActivitySectionModel>(sceneUid(2), store_.get(), links(),
                                                        ActivityServices{});
        ActivitySectionInput emptyInput;
        emptyInput.group = groups[1];
        emptyInput.allGroups = groups;
        empty_->setInput(emptyInput, context);
        ungrouped_ = std::make_unique<ActivitySectionModel>(std::nullopt, store_.get(), links(),
                                                            ActivityServices{});
        // Neither group nor activities: the section shows what an empty ungrouped list shows.
        ungrouped_->setInput({}, context);

        scene_ = std::make_unique<UiScene>();
        // The import of `Corvanta.Activities` in the scene needs the types installed in this
        // engine first, and the properties have to be set before `load` so that the sections find
        // their models when they are created.
        installActivityScreens(scene_->engine());
        scene_->setRootProperty(u"trip"_qs, trip_.get());
        scene_->setRootProperty(u"tripAgain"_qs, tripAgain_.get());
        scene_->setRootProperty(u"empty"_qs, empty_.get());
        scene_->setRootProperty(u"ungrouped"_qs, ungrouped_.get());
        QVERIFY(scene_->load(kScene));
    }

    void rowsAndPlaceholdersShow() {
        // Each lookup goes from the view to the row and then to the part, because every row uses
        // the same names for its parts.
        QQuickItem* first = scene_->item(u"first"_qs);
        QQuickItem* title = within(within(first, u"activity.row."_qs + uuidUpper(sceneUid(11))),
                                   u"activity.row.title"_qs);
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Write report"));
        // Plain text keeps markup in a title from being interpreted.
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        // One bar per indicator the row's state gives, drawn by the row's painted part.
        QQuickItem* decor = within(within(first, u"activity.row."_qs + uuidUpper(sceneUid(11))),
                                   u"activity.row.decor"_qs);
        QVERIFY(decor);
        // Asked first, because the comparison after it would also hold if state and item both had
        // no bars.
        QVERIFY(decor->property("barCount").toInt() >= 1);
        QCOMPARE(decor->property("barCount").toInt(),
                 int(trip_->rows().rows().at(0).state.progress.size()));
        QQuickItem* now = within(within(first, u"activity.row."_qs + uuidUpper(sceneUid(12))),
                                 u"activity.row.now"_qs);
        QVERIFY(now && now->isVisible());
        QCOMPARE(now->property("text").toString(), u"NOW"_qs);
        // Reads the symbol names from the painted item, which has no child item for each symbol
        // that could be looked up.
        QVERIFY(within(within(first, u"activity.row."_qs + uuidUpper(sceneUid(13))),
                       u"activity.row.decor"_qs)
                    ->property("marks")
                    .toStringList()
                    .contains(u"exclamationmark.circle.fill"_qs));
        // The badge is not the number of rows: four activities and two rest entries were given,
        // and it reads 3.
        QCOMPARE(within(first, u"activity.group.badge"_qs)->property("text").toString(), u"3"_qs);
        QCOMPARE(within(first, u"activity.restToggle.text"_qs)->property("text").toString(),
                 u"Hide To-Dos"_qs);
        QQuickItem* logo = within(
            within(scene_->item(u"second"_qs), u"activity.row."_qs + uuidUpper(sceneUid(17))),
            u"activity.row.logo"_qs);
        QVERIFY(logo && logo->isVisible());
        // An event without a source may have no logo item at all or a hidden one; either is
        // accepted.
        QQuickItem* noLogo = within(within(first, u"activity.row."_qs + uuidUpper(sceneUid(12))),
                                    u"activity.row.logo"_qs);
        QVERIFY(noLogo == nullptr || !noLogo->isVisible());
        QVERIFY(scene_->shoot(u"activity-sections"_qs));
    }

    // Only a trimmed name that is neither empty nor equal to the old one leads to a write: "  Trip
    // 2 " is saved as "Trip 2", while " Trip " trims to the current name and is dropped. Escape
    // discards a name that would otherwise be valid.
    void renaming_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("trimmed") << "  Trip 2 " << false << QStringList{u"rename 01 Trip 2"_qs};
        QTest::newRow("equal") << " Trip " << false << QStringList{};
        QTest::newRow("blank") << "   " << false << QStringList{};
        QTest::newRow("escape") << "Other" << true << QStringList{};
    }
    void renaming() {
        QFETCH(QString, typed);
        QFETCH(bool, escape);
        QFETCH(QStringList, calls);
        // The log is shared by all slots and table rows, so entries from an earlier one would
        // spoil the comparison.
        log_.clear();
        const bool wasCollapsed = trip_->collapsed();
        QQuickItem* first = scene_->item(u"first"_qs);
        QQuickItem* header = within(first, u"activity.group.header"_qs);
        QTest::mouseDClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(header));
        QQuickItem* field = within(first, u"activity.group.nameField"_qs);
        // Waits for focus as well as visibility, since keys sent earlier would go to another item.
        QTRY_VERIFY(field->isVisible() && field->hasActiveFocus());
        // Holds for each table row, also after the rename in the first one, because the recorder
        // notes the call and leaves the group's name alone.
        QCOMPARE(field->property("text").toString(), QStringLiteral("Trip"));
        // Selects the old name so that typing replaces it; otherwise the new text would be added
        // to "Trip".
        QTest::keyClick(scene_->window(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : typed) {
            // Keys are sent as Latin-1 characters, so names in the table have to stay within that
            // set.
            QTest::keyClick(scene_->window(), c.toLatin1());
        }
        QTest::keyClick(scene_->window(), escape ? Qt::Key_Escape : Qt::Key_Return);
        QTRY_VERIFY(!field->isVisible());
        QCOMPARE(log_, calls);
        // A click that is held back to see whether a second one follows acts only after this
        // interval. Waiting 50 ms longer catches a fold that would come late.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QCOMPARE(trip_->collapsed(), wasCollapsed);  // the double click did not collapse
    }

    // One click collapses every view of the group; the other group stays open.
    void collapseIsShared() {
        QQuickItem* first = scene_->item(u"first"_qs);
        QQuickItem* second = scene_->item(u"second"_qs);
        QQuickItem* row = within(second, u"activity.row."_qs + uuidUpper(sceneUid(14)));
        QVERIFY(row && row->isVisible());
        // Clicks the header of the first view and watches a row of the second, so the state has to
        // travel through the shared store.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(within(first, u"activity.group.header"_qs)));
        QTRY_VERIFY(!row->isVisible());
        QVERIFY(tripAgain_->collapsed());
        // Group 2 uses the same store under its own id and has to stay open.
        QVERIFY(!empty_->collapsed());
        QVERIFY(scene_->shoot(u"activity-sections-collapsed"_qs));
        // Opening from the other view proves the opposite direction and restores the scene for the
        // slots that follow.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(within(second, u"activity.group.header"_qs)));
        QTRY_VERIFY(row->isVisible());
        QVERIFY(!trip_->collapsed());
    }

    // The header's lines follow the drop engine: above 16 the top line, from 16 the bottom.
    void dropLines() {
        QQuickItem* first = scene_->item(u"first"_qs);
        QQuickItem* before = within(first, u"activity.group.lineBefore"_qs);
        QQuickItem* after = within(first, u"activity.group.lineAfter"_qs);
        const QStringList groupType{u"com.corvanta.activity-group"_qs};
        // Calls the model directly with positions on both sides of the border, 15.9 and 16, so the
        // change of line is checked without depending on pixel rounding in the window.
        trip_->dragEnter(ActivitySectionModel::Header, 0, groupType, 15.9, true);
        QVERIFY(before->isVisible() && !after->isVisible());
        trip_->dragMove(ActivitySectionModel::Header, 0, groupType, 16, true);
        QVERIFY(!before->isVisible() && after->isVisible());
        QVERIFY(scene_->shoot(u"activity-group-drop-line"_qs));
        // Leaving clears both lines; one left visible would also show in the next slots' pictures.
        trip_->dragExit(ActivitySectionModel::Header, 0);
        QVERIFY(!before->isVisible() && !after->isVisible());
    }

    // A real drop event on the window reaches the placeholder's zone: foreign text is taken,
    // the section lights up while it hovers and clears on the drop, then the payload arrives.
    void syntheticDropOnThePlaceholder() {
        drops_.trackedThreads.clear();
        QQuickItem* placeholderText = nullptr;
        // Matches object name and wording together; if several items fit, the last one in the list
        // is used.
        for (QQuickItem* item : UiScene::allItemsIn(scene_->root())) {
            if (item->objectName() == u"activity.placeholder.text" &&
                item->property("text").toString() == u"Drop activities here") {
                placeholderText = item;
            }
        }
        QVERIFY(placeholderText);
        // A point just inside the text's top left corner, mapped to scene coordinates, which is
        // what an event sent to the window needs.
        const QPoint point = placeholderText->mapToScene(QPointF(4, 4)).toPoint();
        QMimeData data;
        data.setData(u"text/plain"_qs,
                     SidebarMessageDragPayload{SidebarMessageDragPayload::Kind::threads, {u"t9"_qs}}
                         .textForm());
        // Enter, move and drop are sent in the order a real drag delivers them. `sendEvent`
        // returns only after handling, so data and events can live on the stack.
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(scene_->window(), &enter);
        QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(scene_->window(), &move);
        QTRY_VERIFY(empty_->contentDropTarget());
        QVERIFY(scene_->shoot(u"activity-placeholder-drop-target"_qs));
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(scene_->window(), &drop);
        // The highlight has to be gone as soon as the drop has been handled, so this is checked
        // without waiting. The payload may arrive later, which is why the next check retries.
        QVERIFY(!empty_->contentDropTarget());
        QTRY_COMPARE(drops_.trackedThreads.size(), 1);
        QCOMPARE(drops_.trackedThreads.first().first, QStringList{u"t9"_qs});
        // Id 2 is the empty group's, so the thread went to the section under the pointer.
        QCOMPARE(drops_.trackedThreads.first().second, std::optional(sceneUid(2)));
        // The same drop carrying an activity from outside the process is refused.
        log_.clear();
        QMimeData foreign;
        foreign.setData(u"com.corvanta.activity"_qs, transferBytes(ActivityTransfer{sceneUid(11)}));
        QDragEnterEvent enter2(point, Qt::MoveAction, &foreign, Qt::LeftButton, {});
        QCoreApplication::sendEvent(scene_->window(), &enter2);
        QDropEvent drop2(point, Qt::MoveAction, &foreign, Qt::LeftButton, {});
        QCoreApplication::sendEvent(scene_->window(), &drop2);
        // A refusal sends no signal to wait for; 20 ms of event processing gives a wrongly
        // accepted drop time to reach the log.
        QTest::qWait(20);
        QVERIFY(log_.isEmpty());
    }

    // Both cards widen with their title and keep their height, and an empty title still gives a
    // usable picture. With the same empty title the group card is the wider of the two.
    void dragCards() {
        for (const auto kind : {DragPreviewKind::activity, DragPreviewKind::group}) {
            const QImage small = dragPreviewImage(kind, QString());
            const QImage wide = dragPreviewImage(kind, u"A much longer title"_qs);
            QVERIFY(!small.isNull() && small.width() > 24);
            QVERIFY(wide.width() > small.width());
            QCOMPARE(wide.height(), small.height());
        }
        QVERIFY(dragPreviewImage(DragPreviewKind::group, {}).width() >
                dragPreviewImage(DragPreviewKind::activity, {}).width());
        // The two cards as the pointer carries them, light and dark.
        Theme& theme = Theme::instance();
        // Two kinds in two colour schemes make four pictures, written to the directory `HOME`
        // names; a save that fails also fails the test.
        const QString home = qEnvironmentVariable("HOME");
        for (const bool dark : {false, true}) {
            theme.setColorSchemeOverride(dark ? ColorSchemeOverride::dark
                                              : ColorSchemeOverride::light);
            const QString suffix = dark ? u"-dark.png"_qs : u"-light.png"_qs;
            QVERIFY(dragPreviewImage(DragPreviewKind::activity, u"Write report"_qs)
                        .save(home + u"/activity-drag-card"_qs + suffix));
            QVERIFY(dragPreviewImage(DragPreviewKind::group, u"Trip"_qs)
                        .save(home + u"/activity-group-drag-card"_qs + suffix));
        }
        // The theme is one shared object, so the override has to be lifted or later slots would
        // run in the dark scheme.
        theme.setColorSchemeOverride(ColorSchemeOverride::system);
    }

    // Text of the user's in a row menu's group entry and in the shared button is shown as
    // written: the style's own labels take markup (and an image tag there crashes).
    void markupInMenusAndButtonsShowsAsWritten() {
        // A section whose one row can move to a group named with markup.
        ActivitySectionInput input;
        // The name holds a formatting tag and an image tag; the button in the scene has the same
        // text, so both controls can go through the same checks.
        const ActivityGroup marked = group(3, "<b>x</b> <img src=x>", 0);
        input.group = marked;
        input.allGroups = {marked};
        input.activities = {activity(31, "Plan", Activity::ActivityType::task,
                                     Activity::Status::working, sceneAt(11, 10), sceneAt(11, 11))};
        ActivityRowContext context;
        context.now = sceneAt(11, 10, 30);
        context.calendar = Calendar{kSceneZone, 1};
        // Declared before the scene, so it is destroyed after it and the QML never holds a dead
        // model.
        ActivitySectionModel section(sceneUid(3), store_.get(), links(), ActivityServices{});
        section.setInput(input, context);
        UiScene scene;
        // This scene has an engine of its own, and types installed in the first one are not
        // available here.
        installActivityScreens(scene.engine());
        scene.setRootProperty(u"markedSection"_qs, &section);
        QVERIFY(scene.load(R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities
import Corvanta.Ui
Window {
    width: 320
    height: 240
    visible: true
    color: Theme.appBackground
    // The entries as the menu builds them when it opens (not drawn: a popup's pictures
    // outlive a second window under the leak checker).
    property ActivitySectionModel markedSection
    function groupEntry() {
        menu.groups = markedSection.menuGroups(ActivitySectionModel.Row, 0);
        for (let i = 0; i < menu.count; ++i) {
            const sub = menu.menuAt(i);
            if (sub && sub.title === "Move to Group") {
                for (let j = 0; j < sub.count; ++j) {
                    if (sub.itemAt(j).objectName === "activity.menu.group")
                        return sub.itemAt(j);
                }
            }
        }
        return null;
    }
    ActivityRowMenu {
        id: menu
        section: markedSection
        zoneKind: ActivitySectionModel.Row
        rowIndex: 0
    }
    PressableButton { objectName: "button"; y: 200; text: "<b>x</b> <img src=x>" }
}
)"));
        QVariant entry;
        // `groupEntry` fills the menu from row 0 and returns the first group entry of the "Move to
        // Group" submenu, or null without one. A QML function is called by name and hands its
        // result back as a `QVariant`.
        QVERIFY(QMetaObject::invokeMethod(scene.root()->window(), "groupEntry",
                                          Q_RETURN_ARG(QVariant, entry)));
        // Lets pending events run, so that work the controls have put off is done before their
        // labels are read.
        QCoreApplication::processEvents();
        auto* menuEntry = entry.value<QQuickItem*>();
        QVERIFY(menuEntry != nullptr);
        QCOMPARE(menuEntry->objectName(), QStringLiteral("activity.menu.group"));
        for (QQuickItem* control : {menuEntry, scene.item(QStringLiteral("button"))}) {
            QVERIFY(control != nullptr);
            auto* label = control->property("contentItem").value<QQuickItem*>();
            QVERIFY(label != nullptr);
            // The format is the decisive check: a label that interprets markup would still return
            // the same `text`.
            QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
            QCOMPARE(label->property("text").toString(), QStringLiteral("<b>x</b> <img src=x>"));
        }
    }

    // Closes the window and its engine while the models that the QML is bound to still exist.
    void cleanupTestCase() { scene_.reset(); }
};

// Needs a GUI application, since the slots open windows and send them mouse, key and drag events.
QTEST_MAIN(ActivitySceneTest)
#include "activity_scene_test.moc"
