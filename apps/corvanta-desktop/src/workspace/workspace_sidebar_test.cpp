// The sidebar over a scratch account: its badges from storage, which notification reloads
// which badge, the outbox read fenced to the open database, new activities stored through
// the data manager's queue (and taken back when storing fails), and its persisted settings.
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "activities/activity_timer.hpp"
#include "appmodel/app_data_model.hpp"
#include "data/change_names.hpp"
#include "data/data_testutil.hpp"
#include "models/uuid_text.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

void seedOutbox(const corvanta_core::StorageHandle& db) {
    const double later = nowSeconds() + 3600;
    for (const auto& [id, status, type] :
         {std::tuple{70, "queued", "send"}, std::tuple{71, "queued", "send"},
          std::tuple{72, "failed", "archive"}, std::tuple{73, "failed", "sync_channel"}}) {
        corvanta_core::ActionQueueEntry e;
        e.id = coreId(id);
        e.action_type = type;
        e.entity_type = "message";
        e.status = status;
        e.queue = "provider";
        if (std::string_view(type) == "send") {
            e.scheduled_for = later;
        }
        QVERIFY(db.upsert_action_queue_entry(e).has_value());
    }
}

void postUser(const QString& name) {
    ChangeCenter::shared().post({name, {{QStringLiteral("origin"), QStringLiteral("user")}}, {}});
}

}  // namespace

class WorkspaceSidebarTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<QSettings> settings_;
    ManualScheduler scheduler_;
    std::unique_ptr<AppDataModel> model_;
    QStringList log_;

    testing::Account& started() {
        account_->seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            seedOutbox(db);
        });
        startAccount();
        return *account_;
    }

    std::unique_ptr<Sidebar> sidebar() {
        SidebarEnvironment env;
        env.model = model_.get();
        env.dataManager = account_->dm.get();
        env.activityRows = account_->activities.get();
        env.focusRows = account_->focus.get();
        env.outboxRows = account_->outbox.get();
        env.threadRows = account_->threads.get();
        env.messageGroupRows = account_->messageGroups.get();
        env.settings = settings_.get();
        env.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        env.log = [this](const QString& line) { log_ << line; };
        auto s = std::make_unique<Sidebar>(env);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(s->hasLoaded(), 20000); }();
        return s;
    }

  private slots:
    void init() {
        openAccount();
        settings_ = std::make_unique<QSettings>(dir_->filePath(QStringLiteral("settings.ini")),
                                                QSettings::IniFormat);
        model_ = testing::quietModel(scheduler_);
        log_.clear();
    }
    void cleanup() {
        model_.reset();
        settings_.reset();
        closeAccount();
    }

    // Two scheduled sends and one failed action: Outbox 3; each notification reloads its
    // own badge only; a read that meets another database than the one the load began on
    // counts nothing.
    void badges() {
        testing::Account& a = started();
        auto s = sidebar();
        QCOMPARE(s->outboxBadge(), QStringLiteral("3"));
        const InboxThreadCounts counts = a.threads->queryInboxHeaderCounts().result();
        QCOMPARE(s->inboxBadge(), SidebarSections::badgeText(counts.total));
        QVERIFY(!s->inboxBadge().isEmpty());

        const int inboxLoads = s->loadsStarted(QStringLiteral("inbox"));
        const int outboxLoads = s->loadsStarted(QStringLiteral("outbox"));
        postUser(changes::actionQueueChanged);
        QTRY_COMPARE(s->loadsStarted(QStringLiteral("outbox")), outboxLoads + 1);
        postUser(changes::messagesUpdated);
        QTRY_COMPARE(s->loadsStarted(QStringLiteral("inbox")), inboxLoads + 1);
        settle(*a.dm);
        QCOMPARE(s->loadsStarted(QStringLiteral("outbox")), outboxLoads + 1);
        QCOMPARE(s->loadsStarted(QStringLiteral("inbox")), inboxLoads + 1);

        a.dm->dbQueue().runSync([&a] { a.service->disconnect(); });
        postUser(changes::actionQueueChanged);
        QTRY_COMPARE(s->outboxBadge(), QString());
    }

    // Stored: shown at once, selected, then listed from storage. Not stored: taken back out
    // and logged, never left as a phantom task.
    void newActivities() {
        testing::Account& a = started();
        auto s = sidebar();
        const QString id = s->createNewActivity();
        QCOMPARE(model_->view().kind(), ViewState::Kind::activity);
        QCOMPARE(uuidUpper(model_->selectedActivity()->id), id);
        QVERIFY(a.dm->activity(*parseUuid(id)).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const Activity& x : s->activities()) {
                    if (uuidUpper(x.id) == id) {
                        return true;
                    }
                }
                return false;
            }(),
            20000);
        const Activity stored = *a.dm->activity(*parseUuid(id));
        QCOMPARE(stored.endTime.secondsSince1970 - stored.startTime.secondsSince1970, 3600.0);
        QCOMPARE(stored.title, QString());
        QVERIFY(stored.isSomeday());
        QVERIFY(log_.isEmpty());
        // A second click: another untitled task, and that one is shown.
        const QString second = s->createNewActivity();
        QVERIFY(second != id);
        QCOMPARE(uuidUpper(model_->selectedActivity()->id), second);
        QTRY_VERIFY(log_.isEmpty() && a.dm->activity(*parseUuid(second)).has_value());

        a.dm->dbQueue().runSync([&a] { a.service->disconnect(); });
        const QString lost = s->createNewActivity();
        QVERIFY(a.dm->activity(*parseUuid(lost)).has_value());
        QTRY_VERIFY(!a.dm->activity(*parseUuid(lost)).has_value());
        QCOMPARE(log_.size(), 1);
        QVERIFY(log_[0].contains(uuidLower(*parseUuid(lost))));
    }

    // The clock row's timer offers its Pomodoro on the activity the main window shows: an event
    // opened from the calendar (which shows it in the workspace) names it while it is shown;
    // back in the calendar, or in any other section, the route waits behind that screen and the
    // timer offers a plain "Focus" again, and only the workspace brings the event back.
    void timerOffersWhatTheWindowShows_data() {
        QTest::addColumn<int>("section");
        QTest::newRow("calendar") << int(NavigationSection::calendar);
        QTest::newRow("today") << int(NavigationSection::today);
        QTest::newRow("contacts") << int(NavigationSection::crm);
        QTest::newRow("connections") << int(NavigationSection::connections);
        QTest::newRow("settings") << int(NavigationSection::settings);
    }
    void timerOffersWhatTheWindowShows() {
        QFETCH(int, section);
        (void)started();
        auto s = sidebar();
        ActivityTimerController timer(ActivityTimerController::Environment{});
        followShownActivity(timer, *model_, *s);
        QCOMPARE(timer.label(), QStringLiteral("Focus"));

        Activity event;
        event.id = QUuid::createUuid();
        event.title = QStringLiteral("Book club");
        event.type = Activity::ActivityType::event;
        model_->setNavigationSection(NavigationSection::calendar);
        model_->openActivity(event, std::nullopt);
        QCOMPARE(model_->navigationSection(), NavigationSection::workspace);
        QCOMPARE(timer.label(), QStringLiteral("Book club"));
        QCOMPARE(timer.helpText(),
                 QStringLiteral("Start a 25/5 Pomodoro for \u201CBook club\u201D"));

        model_->setNavigationSection(static_cast<NavigationSection>(section));
        QCOMPARE(model_->selectedActivity()->title, QStringLiteral("Book club"));
        QCOMPARE(timer.timeText(), QStringLiteral("25:00"));
        QCOMPARE(timer.label(), QStringLiteral("Focus"));
        QCOMPARE(timer.helpText(), QStringLiteral("Start a 25/5 Pomodoro focus session"));

        model_->setNavigationSection(NavigationSection::workspace);
        QCOMPARE(timer.label(), QStringLiteral("Book club"));
        // Another screen of the workspace: nothing shown to focus on.
        model_->navigate(ViewState::messageList(MessageFilter{}));
        QCOMPARE(timer.label(), QStringLiteral("Focus"));
    }

    // The workspace's loads over the data manager: a stored thread loads whole, an unknown
    // one fails; a group's members come back newest first without unknown ids.
    void workspaceLoads() {
        testing::Account& a = started();
        WorkspaceEnvironment env =
            WorkspaceEnvironment::overDataManager(model_.get(), a.dm.get(), a.messages, a.threads);
        const QList<Message> published = a.dm->messages();
        const auto m1 = std::find_if(published.cbegin(), published.cend(),
                                     [](const Message& m) { return m.id == idOf(kMessage1); });
        QVERIFY(m1 != published.cend());
        const auto whole = env.threadLoader(MessageThread::fromSingleMessage(*m1));
        QVERIFY(QTest::qWaitFor([&] { return whole.isFinished(); }, 20000));
        QVERIFY(whole.result().has_value());
        QCOMPARE(whole.result()->loadState, MessageThread::LoadState::complete);
        MessageThread unknown;
        unknown.id = QStringLiteral("nowhere");
        unknown.conversationExternalId = QStringLiteral("nowhere");
        const auto none = env.threadLoader(unknown);
        QVERIFY(QTest::qWaitFor([&] { return none.isFinished(); }, 20000));
        QVERIFY(!none.result().has_value());
        const auto members =
            env.membersLoader({idOf(kMessage1), idOf(kMessage2), QUuid::createUuid()});
        QVERIFY(QTest::qWaitFor([&] { return members.isFinished(); }, 20000));
        QCOMPARE(members.result().size(), 2);
        QCOMPARE(members.result().first().id, idOf(kMessage1));
    }

    void settings() {
        started();
        {
            auto s = sidebar();
            QVERIFY(!s->showActiveGroupsOnly());
            s->setShowActiveGroupsOnly(true);
            s->setShowActiveGroupsOnly(true);
            s->setGroupCollapsed(uuidLower(idOf(kGroup)), true);
        }
        QCOMPARE(settings_->value(QStringLiteral("sidebar.showActiveGroupsOnly")).toBool(), true);
        QCOMPARE(
            settings_->value(QStringLiteral("activityGroup.collapsed.") + uuidUpper(idOf(kGroup)))
                .toBool(),
            true);
        auto again = sidebar();
        QVERIFY(again->showActiveGroupsOnly());
        QVERIFY(again->isGroupCollapsed(uuidUpper(idOf(kGroup))));
    }
};

QTEST_GUILESS_MAIN(WorkspaceSidebarTest)
#include "workspace_sidebar_test.moc"
