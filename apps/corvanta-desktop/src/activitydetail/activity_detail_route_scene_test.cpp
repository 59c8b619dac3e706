// The workspace's activity route offscreen: the real workspace QML and controller over the app
// model, opening the detail with its properties panel for the selected activity on a scratch
// account, with pictures light and dark in $HOME.

#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "activities/activity_list_controller.hpp"
#include "activitydetail/activity_detail_data_store.hpp"
#include "activitydetail/activity_detail_screens.hpp"
#include "activitydetail/activity_notes_saver.hpp"
#include "app/qml/app_singletons.hpp"
#include "appmodel/app_data_model.hpp"
#include "data/data_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_qml.hpp"
#include "workspace/workspace_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// A fixed time in seconds since 1970, given to the clocks set below so that the results do not
// depend on when the test runs.
constexpr double kStamp = 1'800'000'000.0;

// The window declares controller without a value; loadWorkspace() supplies it as a root property,
// and the Workspace element binds to it.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Workspace

Window {
    property var controller
    width: 1100
    height: 820
    visible: true
    Workspace { anchors.fill: parent; workspace: controller }
}
)";

// Gives null both when the loader is not found and when it has loaded nothing, so the tests can
// poll it until a route appears or goes away.
QQuickItem* loadedItem(UiScene& scene, const char* loader) {
    QQuickItem* l = scene.item(QString::fromLatin1(loader));
    return l != nullptr ? l->property("item").value<QQuickItem*>() : nullptr;
}

// A missing item gives an empty string, so a comparison fails with a readable message instead of
// crashing on a null pointer.
QString textIn(QQuickItem* parent, const char* name) {
    QQuickItem* item = UiScene::itemIn(parent, QString::fromLatin1(name));
    return item != nullptr ? item->property("text").toString() : QString();
}

// The real workspace QML over `ws`, with one route's screen makers `makers`.
template <class Makers>
bool loadWorkspace(UiScene& scene, Workspace& ws, Makers& makers) {
    // The installs and both properties come before load(), because the QML is created there and
    // needs its types, its controller and its screen makers at once.
    installAppControllers(scene.engine());
    installWorkspaceScreens(scene.engine());
    installActivityDetailScreens(scene.engine());
    scene.setRootProperty(QStringLiteral("controller"), &ws);
    scene.setController(makers);
    return scene.load(kScene);
}

// An activity that lasts one hour. The status is ready, so the detail shows no queued text, and
// the priority is normal, so the later choice of high is a real change.
Activity task(int n, const QString& title) {
    Activity a;
    a.id = idOf(n);
    a.title = title;
    a.type = Activity::ActivityType::task;
    a.status = Activity::Status::ready;
    a.priorityRaw = Activity::Priority::normal;
    a.startTime = Instant{kStamp};
    a.endTime = Instant{kStamp + 3600};
    return a;
}

// The route around the detail: toasts and opened conversations written down; Close leaves
// the model's activity.
class RouteHost final : public ActivityDetailRoute {
  public:
    // Keeps a reference to the model, which must outlive the host.
    explicit RouteHost(AppDataModel& model) : model_(model) {}
    QStringList toasts;
    QStringList opened;
    void openThread(const MessageThread& thread) override { opened << thread.id; }
    void showToast(const QString& text) override { toasts << text; }
    // Nothing is closed directly: with no selected activity the workspace leaves the route, and
    // the screen goes with it.
    void close() override { model_.setSelectedActivity(std::nullopt); }

  private:
    AppDataModel& model_;
};

}  // namespace

class ActivityDetailRouteSceneTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    ManualScheduler scheduler_;

    // Usable only between openAccount() and closeAccount(), as it follows the account pointer
    // without a test.
    DataManager& dm() { return *account_->dm; }

  private slots:
    void initTestCase() {
        // Texts formatted with the default locale would otherwise depend on the machine that runs
        // the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        openAccount();
        // The data and the fixed clock are in place before startAccount(), so whatever starts
        // there already finds both.
        account_->seed(&seedAccount);
        dm().setClock([] { return Instant{kStamp}; });
        startAccount();
    }
    void cleanupTestCase() { closeAccount(); }

    // Selecting an activity opens its detail with the panel; a panel edit is stored through
    // the detail's write path and shown again; another activity makes a new screen; Close
    // leaves the route and lets the screen go.
    void selectionOpensTheDetailWithItsPanel() {
        // The title contains tags, so the comparison with the shown title below also proves that
        // they stay in the text as typed.
        const Activity first = task(1, QStringLiteral("Plan the <b>offsite</b>"));
        const Activity second = task(2, QStringLiteral("Book the venue"));
        // Both activities have to be stored before a screen opens, because the detail model reads
        // its activity from the store as soon as it is made.
        QVERIFY(savedAndStored(*account_, first));
        QVERIFY(savedAndStored(*account_, second));
        settle(dm());

        // The order of these locals matters. They are destroyed from last to first, so the scene,
        // the workspace and the screens go before the host, the notes saver, the store and the
        // model that they refer to.
        auto model = quietModel(scheduler_);
        DataManagerDetailStore store(dm(), account_->messages, account_->threads,
                                     account_->messageGroups, account_->calendar,
                                     account_->activities);
        ActivityNotesSaver notes(store, scheduler_, Calendar{});
        RouteHost host(*model);
        const QStringList& toasts = host.toasts;
        DataManagerAttachStore attachStore(dm(), *account_->messages, *account_->messageGroups);
        // Called when the route needs a screen, so it reads the selection at that moment and not
        // when the test sets it up. It captures the locals by reference, and with no selection it
        // returns null.
        ActivityDetailScreens screens([&]() -> ActivityDetailScreen* {
            const auto selected = model->selectedActivity();
            if (!selected) {
                return nullptr;
            }
            auto c = std::make_unique<ActivityDetailController>(*selected, store, scheduler_,
                                                                Calendar{});
            // One saver serves each controller made here. It is declared outside the maker, so it
            // lives on when a screen is replaced.
            c->setNotesSaver(&notes);
            c->setClock([] { return Instant{kStamp}; });
            auto detail = std::make_unique<ActivityDetailModel>(std::move(c), store, scheduler_);
            ActivityDetailScreenServices s;
            // A function and not a list, so the panel can ask again later. The check for the group
            // "Launch" below depends on that.
            s.groups = [this] { return dm().activityGroups(); };
            s.route = &host;
            s.clock = [] { return Instant{kStamp}; };
            s.calendar = [] { return Calendar{}; };
            s.attachStore = &attachStore;
            // The bare pointer hands the screen over; the QPointer checks further down prove that
            // it is deleted once the route has left it.
            return new ActivityDetailScreen(std::move(detail), std::move(s));
        });

        WorkspaceEnvironment env;
        env.model = model.get();
        Workspace ws(env);
        UiScene scene;
        QVERIFY(loadWorkspace(scene, ws, screens));

        // Selecting is all the test does to open the detail. The route loads in its own time,
        // hence the polling on the next line.
        model->setSelectedActivity(first);
        QTRY_VERIFY(loadedItem(scene, "route.activity") != nullptr);
        // Held weakly so that the test can see below that the item really is destroyed, not just
        // hidden.
        QPointer<QQuickItem> screen = loadedItem(scene, "route.activity");
        QCOMPARE(screen->objectName(), QStringLiteral("activity.detail.screen"));
        QCOMPARE(textIn(screen, "activity.detail.title"), first.title);
        QQuickItem* panelItem = UiScene::itemIn(screen, QStringLiteral("activity.properties"));
        QVERIFY(panelItem != nullptr);
        QTRY_VERIFY(panelItem->isVisible());
        // The QML item exposes the C++ object behind it as a property, which gives the test direct
        // access to the panel and the controller.
        auto* screenObject = screen->property("screen").value<ActivityDetailScreen*>();
        QVERIFY(screenObject != nullptr);
        ActivityPropertiesPanel* panel = screenObject->panel();
        QCOMPARE(panel->activity()->id, first.id);
        // Lets the database work finish and the window draw before the picture is taken.
        settle(dm());
        QTest::qWait(100);
        QVERIFY(scene.shoot(QStringLiteral("activity-route-detail")));

        // A panel edit goes through the detail's save and comes back to the panel.
        panel->choosePriority(QStringLiteral("high"));
        settle(dm());
        // The new priority is checked in three places: in the data manager, in the panel and in
        // the detail's controller. The panel and the controller could otherwise agree on a value
        // that was never stored.
        QTRY_VERIFY(dm().activity(first.id)->priorityRaw == Activity::Priority::high);
        QVERIFY(panel->activity()->priorityRaw == Activity::Priority::high);
        QVERIFY(screenObject->detailModel()->controller().activity().priorityRaw ==
                Activity::Priority::high);
        // The edit must change the priority alone and leave the other stored values as they were.
        QCOMPARE(dm().activity(first.id)->title, first.title);

        // A group made elsewhere is offered by the panel, with no change of the detail.
        const auto offers = [panel](const QString& name) {
            // Reads the options afresh on each call, which is what allows it to be polled.
            for (const QVariant& v : panel->groupOptions()) {
                if (v.toMap().value(QStringLiteral("name")).toString() == name) {
                    return true;
                }
            }
            return false;
        };
        // Checked before the group is made, so that finding it afterwards can only come from the
        // new group.
        QVERIFY(!offers(QStringLiteral("Launch")));
        (void)dm().createActivityGroup(QStringLiteral("Launch"), false, std::nullopt);
        QTRY_VERIFY(offers(QStringLiteral("Launch")));

        // The calendar occurrence is known only after the route made the screen: it reaches
        // the shown detail when it is that activity's, and clears with none.
        const ActivityDetailController& shownController = screenObject->detailModel()->controller();
        // One day after the start, for the activity that is not shown: the occurrence must not
        // reach the open detail.
        screens.setCalendarOccurrence(second.id, Instant{kStamp + 86400});
        QVERIFY(!shownController.calendarOccurrence());
        screens.setCalendarOccurrence(first.id, Instant{kStamp + 86400});
        QCOMPARE(shownController.calendarOccurrence()->secondsSince1970, kStamp + 86400);
        // A null id without an occurrence is how "none" is passed, and it has to clear the one set
        // just before.
        screens.setCalendarOccurrence(QUuid(), std::nullopt);
        QVERIFY(!shownController.calendarOccurrence());

        // "Add Messages" opens the message search sheet over the screen; Cancel closes it.
        QVERIFY(screen->property("canAddMessages").toBool());
        // Passes when the button is missing as well as when it is hidden. The null test comes
        // first so that isVisible() is not called on nothing.
        QVERIFY(UiScene::itemIn(screen, QStringLiteral("activity.detail.delete")) == nullptr ||
                !UiScene::itemIn(screen, QStringLiteral("activity.detail.delete"))->isVisible());
        QQuickItem* add = UiScene::itemIn(screen, QStringLiteral("activity.detail.addMessages"));
        QVERIFY(add != nullptr && add->isEnabled());
        // A real click at the centre of the button, so the test also fails if another item covers
        // it.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(add));
        QTRY_VERIFY(screenObject->attach() != nullptr);
        QTRY_VERIFY(UiScene::itemIn(screen, QStringLiteral("activities.attach")) != nullptr);
        settle(dm());
        QTest::qWait(100);
        QVERIFY(scene.shoot(QStringLiteral("activity-route-attach")));
        // A weak pointer again: the test asks for the sheet's object to be destroyed, and its QML
        // item is checked separately.
        QPointer<QObject> sheet = screenObject->attach();
        // The method is called by name, so a missing one makes this return false and fails the
        // test rather than the build.
        QVERIFY(QMetaObject::invokeMethod(sheet.data(), "cancel"));
        QTRY_VERIFY(sheet.isNull());
        QTRY_VERIFY(UiScene::itemIn(screen, QStringLiteral("activities.attach")) == nullptr);

        // Another activity: a new screen over a new controller.
        model->setSelectedActivity(second);
        // While the routes change, the loader may be empty or still hold the old item, so both are
        // ruled out. Once the old item is destroyed, screen.data() is null and the first condition
        // does the work.
        QTRY_VERIFY(loadedItem(scene, "route.activity") != nullptr &&
                    loadedItem(scene, "route.activity") != screen.data());
        QCOMPARE(textIn(loadedItem(scene, "route.activity"), "activity.detail.title"),
                 second.title);
        QTRY_VERIFY(screen.isNull());

        // Close leaves the activity route; the screen is let go.
        auto* current =
            loadedItem(scene, "route.activity")->property("screen").value<ActivityDetailScreen*>();
        QPointer<ActivityDetailScreen> last = current;
        // The call goes through the route host, which clears the selection. The loader, the route
        // name and the screen object are then checked in turn.
        current->close();
        QTRY_VERIFY(loadedItem(scene, "route.activity") == nullptr);
        QVERIFY(ws.caseName() != QStringLiteral("activity"));
        QTRY_VERIFY(last.isNull());
        // None of the steps above may have shown a toast.
        QVERIFY(toasts.isEmpty());
    }

    // The filtered list route shows the list over a controller made with the route's filter;
    // going between the plain and the filtered route lets only the left route's list go,
    // whichever route is told first.
    void filteredListRouteCarriesItsFilter() {
        auto model = quietModel(scheduler_);
        // The settings live in a file in the scratch directory, so neither the user's own settings
        // nor an earlier run can affect the filters.
        QSettings settings(dir_->filePath(QStringLiteral("list.ini")), QSettings::IniFormat);
        ActivityListWritesOver writes(dm(), *account_->activities);
        ActivityListScreens lists([&]() -> ActivityListController* {
            ActivityListServices s;
            s.writes = &writes;
            s.settings = &settings;
            // Null on the plain route. The filter is copied into the optional, so the controller
            // holds no pointer into the model's view state, which the next navigation replaces.
            const ActivityListFilter* f = model->view().activityFilterValue();
            return new ActivityListController(std::move(s),
                                              f != nullptr ? std::optional(*f) : std::nullopt);
        });
        WorkspaceEnvironment env;
        env.model = model.get();
        Workspace ws(env);
        UiScene scene;
        QVERIFY(loadWorkspace(scene, ws, lists));

        // Gives null when the route is not loaded and also when its controller is of another type,
        // thanks to qobject_cast.
        const auto shownList = [&](const char* route) -> ActivityListController* {
            QQuickItem* item = loadedItem(scene, route);
            return item != nullptr ? qobject_cast<ActivityListController*>(
                                         item->property("controller").value<QObject*>())
                                   : nullptr;
        };
        model->navigate(ViewState::plain(ViewState::Kind::activityList));
        QTRY_VERIFY(shownList("route.activityList") != nullptr);
        // The label tells the two lists apart: "More Filters" when no filter was passed, "Overdue"
        // when the route's filter arrived.
        QCOMPARE(shownList("route.activityList")->moreFiltersLabel(),
                 QStringLiteral("More Filters"));

        model->navigate(ViewState::activityListFiltered(
            ActivityListFilter::of(ActivityListFilter::Kind::overdue)));
        QTRY_VERIFY(shownList("route.activityListFiltered") != nullptr);
        QPointer<ActivityListController> filtered = shownList("route.activityListFiltered");
        QCOMPARE(filtered->moreFiltersLabel(), QStringLiteral("Overdue"));
        QVERIFY(loadedItem(scene, "route.activityList") == nullptr);
        // Runs the event loop for a moment, so that a late deletion aimed at the wrong list would
        // happen before the next check.
        QTest::qWait(50);
        QVERIFY(!filtered.isNull());

        model->navigate(ViewState::plain(ViewState::Kind::activityList));
        QTRY_VERIFY(shownList("route.activityList") != nullptr);
        // Going back must release the filtered list, while the wait and the check below show that
        // the plain one now in use survives.
        QTRY_VERIFY(filtered.isNull());
        QPointer<ActivityListController> plain = shownList("route.activityList");
        QTest::qWait(50);
        QVERIFY(!plain.isNull());
        // A layout check at the end: no item may stick out of its parent.
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
    }
};

QTEST_MAIN(ActivityDetailRouteSceneTest)
#include "activity_detail_route_scene_test.moc"
