/*
 * Tests the main window at two levels: the controller against a real app model with recording
 * callbacks, and the QML built on it. A fixture wires the model, a private notification centre and
 * the controller together, so a posted notification runs through the controller and comes out as a
 * model change, a recorded callback or a log line. The scene tests load QML text into a window,
 * click and type in it, then read the model and the items back. Locale, time zone and the motion
 * setting are process-wide state, set before the tests that depend on them.
 */
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QSvgRenderer>
#include <QTcpServer>
#include <QTest>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "appmodel/app_health_monitor.hpp"
#include "appmodel/sync_error_center.hpp"
#include "data/change_names.hpp"
#include "live/scheduler.hpp"
#include "mainview/main_view.hpp"
#include "mainview/mainview_testutil.hpp"
#include "ui/date_formats.hpp"
#include "ui/symbol_icon.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Only "workspace" has a component here, so selecting another section has to remove the banner,
// which the scene test uses as its sign that the old screen is gone. `remote` is filled from C++
// before loading, so the banner shows text that the test controls.
constexpr const char* kMainViewScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Main
import Corvanta.Ui
import Corvanta.App as App

Window {
    property var remote
    id: window
    width: 1300
    height: 820
    visible: true
    property int retries: 0
    MainView {
        anchors.fill: parent
        controller: App.MainView
        sectionComponents: ({ "workspace": workspace })
        composeComponent: editor
    }
    // A stand-in for the compose editor.
    Component {
        id: editor
        Rectangle {
            objectName: "scene.editor"
            color: Theme.cardBackground
            Text { anchors.centerIn: parent; text: "Editor"; textFormat: Text.PlainText; color: Theme.textPrimary }
        }
    }
    // A stand-in for the workspace screen: its error banner over a remote text.
    Component {
        id: workspace
        Item {
            ErrorBanner {
                objectName: "scene.banner"
                width: parent.width
                message: remote
                retryAction: function() { window.retries += 1 }
                dismissAction: function() {}
            }
        }
    }
}
)";

// Each row is one badge case: zero, a positive count, a text that overrides a zero count, a
// negative count, and a long title beside a four-digit count. Only "h.count" raises `clicks`, so
// the counter tells whether that row passed its click on.
constexpr const char* kSidebarHeaderScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Main
import Corvanta.Ui
import Corvanta.App as App

Window {
    property var remote
    id: window
    width: 420
    height: 260
    visible: true
    color: Theme.appBackground
    property int clicks: 0
    Column {
        x: 10
        y: 10
        width: 400
        spacing: 4
        SidebarHeader { objectName: "h.plain"; width: parent.width; title: "Inbox"; icon: "tray"; count: 0 }
        SidebarHeader { objectName: "h.count"; width: parent.width; title: "Outbox"; icon: "tray.full"; count: 3; clickable: true; onActivated: window.clicks += 1 }
        SidebarHeader { objectName: "h.text"; width: parent.width; title: "Senders"; icon: "person.2"; count: 0; countText: "99+"; hasCountText: true; clickable: true }
        SidebarHeader { objectName: "h.negative"; width: parent.width; title: "Calendar"; icon: "calendar"; count: -2 }
        SidebarHeader { objectName: "h.long"; width: parent.width; title: remote; icon: "sparkles"; count: 1234 }
    }
}
)";

// Builds a suggestion for a task of `minutes` that was completed just after it was started. The
// default `transition` is evaluated at each call, so two suggestions share an id only when the
// test passes the same one.
ActivityStartCorrection mainViewCorrection(qint64 minutes, const char* title = "Write report",
                                           QUuid transition = QUuid::createUuid()) {
    // With 90 minutes the completion is 10:30:00, the recorded start 10:29:30 and the suggested
    // start 9:00:00, all UTC.
    ActivityStartCorrection c;
    // This id decides whether a suggestion is already waiting. The activity id below is new at
    // each call, and the recorded start is the same for all of them, so neither could tell a
    // repeat from a different suggestion.
    c.transitionId = transition;
    c.activityId = QUuid::createUuid();
    c.activityTitle = QString::fromUtf8(title);
    // Completed at 10:30 UTC on 2027-01-15.
    c.completedAt = Instant{1'800'009'000.0};
    // Thirty seconds before completion, to agree with the prompt's wording "less than a minute
    // after starting it".
    c.recordedStartAt = Instant{c.completedAt.secondsSince1970 - 30};
    // Instants count seconds, so minutes are scaled by 60: 90 minutes take off 5400 seconds, which
    // leads from 10:30 to 9:00.
    c.suggestedStartAt = Instant{c.completedAt.secondsSince1970 - 60.0 * double(minutes)};
    c.durationMinutes = minutes;
    return c;
}

// Declaration order matters: members are destroyed in reverse, so the controller goes first, then
// the model, and only then the centre, the health monitor and the scheduler they were given
// pointers to. The callbacks capture `this`, so a fixture must stay at one address while its
// controller lives.
struct MainViewFixture {
    ManualScheduler scheduler;
    ChangeCenter centre;
    SyncErrorCenter errors;
    // Built from `errors`, which therefore has to be declared above it.
    AppHealthMonitor health{errors};
    QStringList log;
    QList<ActivityStartCorrection> applied;
    // What the data manager answers: whether an entry was rewritten.
    bool applyRewrites = true;
    // The answers are kept (in `answers`) instead of given at once.
    bool holdAnswers = false;
    // Filled only while `holdAnswers` is set. A test takes a callback out and runs it when it
    // wants the answer to arrive, even after `view` is gone.
    QList<std::function<void(bool)>> answers;
    int weeklyReviews = 0;
    std::unique_ptr<AppDataModel> model;
    std::unique_ptr<MainViewController> view;

    // The services are filled in completely before they are moved into the controller on the last
    // line; a callback set after that would not reach it.
    MainViewFixture() {
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.runPipeline = false;
        model = std::make_unique<AppDataModel>(std::move(env));
        MainViewServices services;
        services.changes = &centre;
        services.health = &health;
        // Stands in for the data layer: it records the suggestion and ignores the time passed with
        // it. By default it answers before returning, which lets a test check the toast right
        // after accepting; with `holdAnswers` the answer is left to the test.
        services.applyStartCorrection = [this](const ActivityStartCorrection& c, Instant,
                                               std::function<void(bool)> done) {
            applied << c;
            if (holdAnswers) {
                answers << std::move(done);
            } else {
                done(applyRewrites);
            }
        };
        services.openWeeklyReview = [this] { ++weeklyReviews; };
        services.log = [this](const QString& line) { log << line; };
        view = std::make_unique<MainViewController>(*model, std::move(services));
    }

    // Events are processed after posting, so a handler that is delivered through the event loop
    // has also run by the time the caller checks the result.
    void post(const QString& name, const QVariantMap& info, const QVariant& object = {}) {
        centre.post({name, info, object});
        QCoreApplication::processEvents();
    }
};

}  // namespace

// Each test builds its own fixture or scene, so queue, toast and navigation start fresh. Tests
// with a `_data` partner run once per row.
class MainViewTest : public QObject {
    Q_OBJECT

  private slots:
    // Fixes ICU's default locale and zone for the whole process. The expected "9:00 ... AM" needs
    // both: another zone would shift the hour and another locale could use a 24-hour clock.
    // `adoptDefault` takes ownership of the zone, so it isn't deleted here.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    // The setting lives in the shared `Theme` instance and would outlast the test. Qt Test runs
    // `cleanup` after a failed test too, so the value is put back in either case.
    void init() { Theme::instance().setReduceMotionSetting(true); }
    void cleanup() { Theme::instance().setReduceMotionSetting(false); }

    // The bar's seven sections in order, their tooltips with the desktop's key names, and a
    // shipped symbol for each.
    void navigationSections() {
        const QList<NavigationItem>& items = navigationItems();
        QCOMPARE(items.size(), 7);
        QStringList tooltips;
        // The section's number must equal its position, since QML hands sections over as plain
        // integers through `select(int)`. Reordering the enum or the list alone fails here.
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(static_cast<int>(items[i].section), int(i));
            tooltips << items[i].tooltip;
            const QString path = symbolResourcePath(items[i].symbol);
            // A missing resource gives an empty path and a damaged one an invalid renderer; the
            // message names the symbol in both cases.
            QVERIFY2(!path.isEmpty() && QSvgRenderer(path).isValid(), qPrintable(items[i].symbol));
        }
        // The key numbers don't follow the positions all the way: "Insights" is fifth and has no
        // key, so "Connections", the sixth, takes Ctrl+5.
        QCOMPARE(tooltips, (QStringList{"Assistant (Ctrl+1)", "Workspace (Ctrl+2)",
                                        "Calendar (Ctrl+3)", "Contacts (Ctrl+4)", "Insights",
                                        "Connections (Ctrl+5)", "Settings (Ctrl+,)"}));
        QVERIFY(items[4].labelled && !items[5].labelled && !items[6].labelled);
    }

    // The rows cover the singular and plural of both units and the mixed form: 90 is one hour and
    // 30 left over, so "1h 30m". Hours are the largest unit, so 1440 minutes read "24 hours" and
    // not a day.
    void estimateTexts_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << qint64(1) << "1 minute";
        QTest::newRow("45") << qint64(45) << "45 minutes";
        QTest::newRow("60") << qint64(60) << "1 hour";
        QTest::newRow("90") << qint64(90) << "1h 30m";
        QTest::newRow("120") << qint64(120) << "2 hours";
        QTest::newRow("1440") << qint64(1440) << "24 hours";
    }
    void estimateTexts() {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(startCorrectionEstimateText(minutes), text);
    }

    // A 90-minute task completed at 10:30: the start moves to 9:00 AM.
    void startCorrectionTexts() {
        const ActivityStartCorrection c = mainViewCorrection(90);
        const QString time = formatDate(DateText::shortTime, c.suggestedStartAt);
        // Only the two ends are compared, because locale data may put an ordinary or a narrow
        // no-break space before "AM". The message below is then checked with this same string,
        // whichever space it holds.
        QVERIFY2(time.startsWith(QStringLiteral("9:00")) && time.endsWith(QStringLiteral("AM")),
                 qPrintable(time));
        QCOMPARE(startCorrectionMessage(c),
                 QStringLiteral("You completed \u201CWrite report\u201D less than a minute after "
                                "starting it. Its estimate is 1h 30m. Did you mean to start 1h "
                                "30m earlier, at ") +
                     time + QStringLiteral("?"));
        QCOMPARE(startCorrectionAcceptLabel(c), QStringLiteral("Start 1h 30m Earlier"));
    }

    // Suggestions queue in arrival order, a start already waiting once; "Keep Current Time"
    // changes nothing; accepting applies and toasts; other objects are ignored.
    void startCorrectionQueue() {
        MainViewFixture f;
        const QUuid transition = QUuid::createUuid();
        const auto first = mainViewCorrection(45, "First", transition);
        const auto second = mainViewCorrection(60, "Second");
        f.post(changes::startCorrectionSuggested, {}, QVariant::fromValue(first));
        f.post(changes::startCorrectionSuggested, {}, QVariant::fromValue(first));
        // Title, length and activity id differ from the first suggestion and only the transition
        // id is shared, which is enough for it to be dropped.
        f.post(changes::startCorrectionSuggested, {},
               QVariant::fromValue(mainViewCorrection(10, "Again", transition)));
        f.post(changes::startCorrectionSuggested, {}, QVariant::fromValue(second));
        // The notification's object can hold any type; one that isn't a suggestion must leave the
        // queue as it was.
        f.post(changes::startCorrectionSuggested, {}, QVariant(QStringLiteral("not one")));
        // Five posts leave two entries: the repeat, the one with the same transition and the
        // string are all turned away.
        QCOMPARE(f.view->startCorrections().size(), 2);
        QVERIFY(
            f.view->currentStartCorrectionMessage().contains(QStringLiteral("\u201CFirst\u201D")));
        // Drops "First" without calling the apply callback, so "Second" moves up to the prompt.
        f.view->keepStartCorrectionTime();
        QVERIFY(f.applied.isEmpty());
        QVERIFY(!f.model->toastMessage());
        QVERIFY(
            f.view->currentStartCorrectionMessage().contains(QStringLiteral("\u201CSecond\u201D")));
        f.view->acceptStartCorrection();
        // The callback gets the whole suggestion as it was posted, and "First" never reaches it.
        QCOMPARE(f.applied, QList<ActivityStartCorrection>{second});
        QCOMPARE(f.model->toastMessage(), std::optional(QStringLiteral("Start time updated.")));
        QVERIFY(!f.view->hasStartCorrection());
    }

    // Accepting a correction that rewrites nothing (the entry moved, or the write failed) says
    // nothing.
    void anAcceptedCorrectionThatRewritesNothingShowsNoToast() {
        MainViewFixture f;
        f.applyRewrites = false;
        f.post(changes::startCorrectionSuggested, {},
               QVariant::fromValue(mainViewCorrection(30, "Offset")));
        f.view->acceptStartCorrection();
        // The request was made, yet the answer `false` keeps the toast away. The suggestion still
        // leaves the queue, so the user isn't asked about it again.
        QCOMPARE(f.applied.size(), 1);
        QVERIFY(!f.model->toastMessage());
        QVERIFY(!f.view->hasStartCorrection());
    }

    // The toast waits for the stored answer; an answer that comes after the window's
    // controller is gone changes nothing.
    void theStartCorrectionToastWaitsForTheStoredAnswer() {
        MainViewFixture f;
        f.holdAnswers = true;
        f.post(changes::startCorrectionSuggested, {},
               QVariant::fromValue(mainViewCorrection(30, "Held")));
        f.post(changes::startCorrectionSuggested, {},
               QVariant::fromValue(mainViewCorrection(20, "Later")));
        // Accepting removes the suggestion at once, without waiting for the answer: one entry is
        // left in the queue while "Held" is still unanswered.
        f.view->acceptStartCorrection();
        QCOMPARE(f.answers.size(), 1);
        QVERIFY(!f.model->toastMessage());
        QCOMPARE(f.view->startCorrections().size(), 1);
        f.answers.takeFirst()(true);
        QCOMPARE(f.model->toastMessage(), std::optional(QStringLiteral("Start time updated.")));

        // Clears the first toast, so that the last check can only see one raised by the second
        // answer.
        f.model->setToastMessage(std::nullopt);
        f.view->acceptStartCorrection();
        QCOMPARE(f.answers.size(), 1);
        // The model outlives the controller here. The callback still held in `answers` has to
        // notice that its controller is gone and leave the model alone.
        f.view.reset();
        f.answers.takeFirst()(true);
        QVERIFY(!f.model->toastMessage());
    }

    // "customCommand": the three identifiers act; anything else changes nothing.
    void customCommands_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("reviews");
        using K = AppDataModel::ViewKind;
        // The state each row starts from. Rows that expect no effect list these same values, so
        // any stray navigation shows up as a difference.
        const int calendar = int(NavigationSection::calendar);
        const int start = int(K::activityList);
        QTest::newRow("outbox") << QVariantMap{{"actionId", "open-outbox"}}
                                << int(NavigationSection::workspace) << int(K::scheduledMessages)
                                << 0;
        QTest::newRow("senders") << QVariantMap{{"actionId", "browse-senders"}}
                                 << int(NavigationSection::workspace) << int(K::senders) << 0;
        // Changes the section and asks for the review once, but leaves the view kind as it was.
        QTest::newRow("weekly review") << QVariantMap{{"actionId", "open-weekly-review"}}
                                       << int(NavigationSection::today) << start << 1;
        QTest::newRow("other") << QVariantMap{{"actionId", "open-inbox"}} << calendar << start << 0;
        QTest::newRow("no info") << QVariantMap{} << calendar << start << 0;
        // A value of another type must match none of the identifiers.
        QTest::newRow("a number") << QVariantMap{{"actionId", 3}} << calendar << start << 0;
    }
    void customCommands() {
        QFETCH(QVariantMap, info);
        QFETCH(int, section);
        QFETCH(int, view);
        QFETCH(int, reviews);
        MainViewFixture f;
        // Set before the command is posted, and different from the section every effective command
        // leads to, so a command that did nothing can't pass for one that worked.
        f.model->resetNavigation(ViewState::plain(ViewState::Kind::activityList));
        f.model->setNavigationSection(NavigationSection::calendar);
        f.post(QStringLiteral("customCommand"), info);
        QCOMPARE(f.view->navigationSection(), section);
        QCOMPARE(int(f.model->viewKind()), view);
        QCOMPARE(f.weeklyReviews, reviews);
        // Opening the outbox must not leave the activity list behind as a step to go back to.
        if (view == int(AppDataModel::ViewKind::scheduledMessages)) {
            QVERIFY(f.model->backStack().isEmpty());
        }
    }

    // Shown: logged, and the release notes due after an update may open; the sheet closes
    // through the model.
    void appearingAndWhatsNew() {
        MainViewFixture f;
        f.view->appeared();
        QCOMPARE(f.log, QStringList{QStringLiteral("[Startup] \U0001FA9F MainView.onAppear")});
        // Written to the model directly: the controller's What's New getters must follow it, and
        // `dismissWhatsNew` must clear it there and not merely hide the sheet.
        f.model->setWhatsNew(WhatsNewPayload{QUuid::createUuid(), QStringLiteral("2.4.1"), {}, {}});
        QVERIFY(f.view->whatsNewShown());
        QCOMPARE(f.view->whatsNewVersion(), QStringLiteral("2.4.1"));
        f.view->dismissWhatsNew();
        QVERIFY(!f.model->whatsNew());
    }

    // The window: the bar selects sections (tinted and underlined, or underlined only), the dot
    // on Connections follows the health issues, the sidebar comes and goes, the palette's
    // dimming closes it, the toast and the error banner show remote text literally with no
    // request made, and the prompt and the sheet open over it. Pictures along the way.
    void mainWindowScene() {
        // Listens on a free local port. The texts below carry an image address that points to it,
        // so an item that rendered them as rich text would try to connect, and the last check
        // would see that.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Markup, right-to-left letters and 30 repeats of "retry later ", about 360 characters, so
        // the text tests literal display, mixed direction and overflow at once. It ends in a
        // space, which matters for the toast below.
        const QString remote =
            QStringLiteral("<b>Sync</b> failed <img src=http://127.0.0.1:%1/x> \u0641\u0634\u0644 ")
                .arg(server.serverPort()) +
            QStringLiteral("retry later ").repeated(30);
        MainViewFixture f;
        f.model->setNavigationSection(NavigationSection::workspace);
        UiScene scene;
        // Controllers, screens and the root property are put in place before `load`, because the
        // scene's bindings read them as soon as it is created.
        installAppControllers(scene.engine());
        installMainScreens(scene.engine());
        scene.setController(*f.view);
        scene.setRootProperty(QStringLiteral("remote"), remote);
        QVERIFY(scene.load(kMainViewScene));
        // Loading the scene has to report the window's appearance exactly once.
        QCOMPARE(f.log.size(), 1);

        QQuickItem* connections = scene.item(QStringLiteral("nav.Connections"));
        QVERIFY(!UiScene::itemIn(connections, QStringLiteral("nav.badge"))->isVisible());
        // The health monitor over the real data layer: a scratch account whose connection must
        // be signed in again.
        QTemporaryDir dir;
        // The directory is declared before the account that uses it, so the account is destroyed
        // first and its files are still there until then.
        QVERIFY(dir.isValid());
        testing::Account data(dir.path());
        testing::startAccountNeedingReconnection(data);
        f.health.start(*data.dm);
        QTRY_VERIFY(UiScene::itemIn(connections, QStringLiteral("nav.badge"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("main.sidebar"))->width(), 400.0);

        QQuickItem* banner = scene.item(QStringLiteral("scene.banner"));
        QVERIFY(banner != nullptr);
        QQuickItem* bannerText =
            UiScene::itemIn(banner, QStringLiteral("state.error.banner.message"));
        // The banner keeps the full text and limits only what it draws, to two lines.
        QCOMPARE(bannerText->property("text").toString(), remote);
        QCOMPARE(bannerText->property("lineCount").toInt(), 2);
        f.view->toastController().handleOutboundSendFailed({{QStringLiteral("message"), remote}});
        QQuickItem* toastText = scene.item(QStringLiteral("main.toast.text"));
        // The toast drops the trailing space that the banner keeps, hence the trimmed text.
        QTRY_COMPARE(toastText->property("text").toString(), remote.trimmed());
        QCOMPARE(toastText->property("textFormat").toInt(), 0);  // Text.PlainText
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("main-view-workspace")));

        // Calendar: tinted and underlined; Settings: underlined only; the old screen is gone.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("nav.Calendar"))));
        QCOMPARE(f.model->navigationSection(), NavigationSection::calendar);
        // Retried because the old section's items may go away only after the click has been
        // handled.
        QTRY_VERIFY(scene.item(QStringLiteral("scene.banner")) == nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("nav.Settings"))));
        QCOMPARE(f.model->navigationSection(), NavigationSection::settings);
        QQuickItem* settings = scene.item(QStringLiteral("nav.Settings"));
        QCOMPARE(UiScene::itemIn(settings, QStringLiteral("nav.underline"))
                     ->property("color")
                     .value<QColor>(),
                 Theme::accent());
        f.model->setShowSidebar(false);
        QTRY_VERIFY(!scene.item(QStringLiteral("main.sidebar"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("main-view-settings")));

        // The palette over a dimmed window; a click on the dimming closes it.
        f.model->setShowCommandPalette(true);
        QTRY_VERIFY(scene.item(QStringLiteral("main.commandPaletteLayer"))->isVisible());
        QQuickItem* palette = scene.item(QStringLiteral("main.commandPalette"));
        QCOMPARE(palette->y(), 60.0);
        QVERIFY(palette->width() <= 600.0);
        QVERIFY(scene.shoot(QStringLiteral("main-view-palette")));
        // A point near the window's lower left corner, meant to hit the dimmed area and not the
        // palette.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(40, 700));
        QTRY_VERIFY(!f.model->showCommandPalette());

        // The start-time prompt: the title shown as it stands; accepting toasts.
        ActivityStartCorrection markedUp = mainViewCorrection(90);
        markedUp.activityTitle =
            QStringLiteral(
                "<i>Draft</i> <img src=http://127.0.0.1:%1/x> \u0645\u0633\u0648\u062F\u0629")
                .arg(server.serverPort());
        f.post(changes::startCorrectionSuggested, {}, QVariant::fromValue(markedUp));
        // The item may not exist until the prompt opens, so the null check comes first and guards
        // the visibility call on each retry.
        QTRY_VERIFY(scene.item(QStringLiteral("main.startCorrection.message")) != nullptr &&
                    scene.item(QStringLiteral("main.startCorrection.message"))->isVisible());
        QQuickItem* message = scene.item(QStringLiteral("main.startCorrection.message"));
        QVERIFY(message->property("text").toString().contains(markedUp.activityTitle));
        QCOMPARE(message->property("textFormat").toInt(), 0);
        QVERIFY(scene.shoot(QStringLiteral("main-view-start-correction")));
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("main.startCorrection.accept"))));
        QTRY_COMPARE(f.applied.size(), 1);
        QCOMPARE(f.model->toastMessage(), std::optional(QStringLiteral("Start time updated.")));

        // The compose sheet follows the model's request, at least 550 by 450.
        ComposeContext request;
        // `discard` is given this same request further down, so it carries an id of its own to be
        // known by.
        request.id = QUuid::createUuid();
        f.model->setComposeContext(request);
        QTRY_VERIFY(scene.item(QStringLiteral("scene.editor")) != nullptr &&
                    scene.item(QStringLiteral("scene.editor"))->isVisible());
        QQuickItem* editor = scene.item(QStringLiteral("scene.editor"));
        QVERIFY(editor->width() >= 550 && editor->height() >= 450);
        f.view->composeSheet().discard(request);
        // The editor may be destroyed or merely hidden; either counts as closed.
        QTRY_VERIFY(scene.item(QStringLiteral("scene.editor")) == nullptr ||
                    !scene.item(QStringLiteral("scene.editor"))->isVisible());

        // What's New over the window; Done closes it through the model.
        f.model->setWhatsNew(WhatsNewPayload{QUuid::createUuid(), QStringLiteral("2.4.1"), {}, {}});
        QTRY_VERIFY(scene.item(QStringLiteral("whatsnew")) != nullptr &&
                    scene.item(QStringLiteral("whatsnew"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("main-view-whats-new")));
        // The sheet is closed by the keyboard, so this also needs Return to reach it over the rest
        // of the window.
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(!f.model->whatsNew());

        // The server learns of a connection only through the event loop. Without this pass, a
        // request just made could go unseen and the check below would succeed for the wrong
        // reason.
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }

    // Sidebar rows: no badge at 0 or below, the count or the given text otherwise, the chevron
    // always; a clickable row takes clicks, a plain one has no padding.
    void sidebarHeaders() {
        UiScene scene;
        installAppControllers(scene.engine());
        installMainScreens(scene.engine());
        // Some 150 characters in a row 400 wide: the title has to give way without pushing the
        // badge or the chevron out of the row.
        scene.setRootProperty(QStringLiteral("remote"),
                              QStringLiteral("<b>Very</b> long shared mailbox name ").repeated(4));
        QVERIFY(scene.load(kSidebarHeaderScene));
        // Gives the badge's text, or an empty string when it is hidden. It relies on the text
        // being the badge's first child item.
        const auto badge = [&](const char* row) {
            QQuickItem* b = UiScene::itemIn(scene.item(QString::fromLatin1(row)),
                                            QStringLiteral("sidebar.header.badge"));
            return b->isVisible() ? b->childItems().first()->property("text").toString()
                                  : QString();
        };
        QCOMPARE(badge("h.plain"), QString());
        QCOMPARE(badge("h.count"), QStringLiteral("3"));
        // The count is 0, which alone would hide the badge; the given text shows it all the same.
        QCOMPARE(badge("h.text"), QStringLiteral("99+"));
        QCOMPARE(badge("h.negative"), QString());
        QCOMPARE(badge("h.long"), QStringLiteral("1234"));
        // "h.plain" and "h.negative" aren't clickable and have no badge, so the chevron must
        // depend on neither.
        for (const char* row : {"h.plain", "h.count", "h.negative"}) {
            QVERIFY(UiScene::itemIn(scene.item(QString::fromLatin1(row)),
                                    QStringLiteral("sidebar.header.chevron"))
                        ->isVisible());
        }
        QQuickItem* plain = scene.item(QStringLiteral("h.plain"));
        QCOMPARE(UiScene::itemIn(plain, QStringLiteral("sidebar.header.title"))->x(), 30.0);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(plain));
        // Comes after a click on the plain row, and the total must still be one.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("h.count"))));
        QCOMPARE(scene.window()->property("clicks").toInt(), 1);
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("sidebar-headers")));
    }
};

// Supplies `main` with the application object that the windows and event processing need. The
// class with `Q_OBJECT` is defined in a source file, so its generated moc code has to be included
// below it.
QTEST_MAIN(MainViewTest)
#include "main_view_test.moc"
