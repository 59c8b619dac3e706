// The inbox screen offscreen: the real QML over the real controller reading a scratch account,
// with the header, the action bar, the banners, the menus, the alerts and the overlays, and
// pictures light and dark.

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "appmodel/sync_error_center.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/activities/focus_rows.hpp"
#include "data/change_names.hpp"
#include "data/outbox_rows.hpp"
#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_qml.hpp"
#include "inbox/inbox_screens.hpp"
#include "inbox/inbox_services.hpp"
#include "inbox/inbox_testutil.hpp"
#include "inbox/inbox_thread_list_model.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/workspace_qml.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

using namespace testing::inbox;

double nowSeconds() {
    return static_cast<double>(QDateTime::currentSecsSinceEpoch());
}

core::Message row(int n, const std::string& thread, const std::string& title, bool read,
                  const std::string& status = "pending") {
    core::Message m;
    m.id = messageId(n);
    m.channel_id = text(kChannel);
    m.thread_id = thread;
    m.title = title;
    m.preview = "Preview of " + title;
    m.type = "email";
    m.status = status;
    m.is_read = read;
    m.timestamp = m.created_at = m.updated_at = nowSeconds() - 600.0 * n;
    m.source_id = text(kSource);
    return m;
}

// The scratch account's conversations: one with markup in its subject, one whose name is
// decomposed (NFD), and plain ones; one read. The trash holds nothing.
const char* const kMarkupTitle = "<img src=http://127.0.0.1:1/x> <b>Budget</b> & plan";
const char* const kNfdTitle = "Lunch with Zoe\xcc\x88";

constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Inbox

Window {
    property var errorHost
    property var inbox
    property var sections
    property var threads
    width: 1100
    height: 720
    visible: true
    InboxScreen {
        id: screen
        objectName: "screen"
        anchors.fill: parent
        controller: inbox
        syncErrors: errorHost
        threadModel: threads
        sectionsModel: sections
    }
}
)";

// Writes are recorded and committed at once.
class RecordingActions : public InboxMessageActions {
  public:
    void changeStatus(const QList<Message>& messages, Message::Status, const QString& verb,
                      std::function<void(bool committed)> done) override {
        verbs << verb;
        changed += messages.size();
        done(true);
    }
    void markRead(const QList<Message>&, bool, std::function<void(bool committed)> done) override {
        done(true);
    }
    void snooze(const QList<Message>& messages, Instant until,
                std::function<void(bool committed)> done) override {
        snoozed += messages.size();
        lastUntil = until;
        done(true);
    }
    qsizetype snoozed = 0;
    std::optional<Instant> lastUntil;
    QStringList verbs;
    qsizetype changed = 0;
};

// The application model: the triage keys and the toasts.
class RecordingApp : public InboxAppModel {
  public:
    [[nodiscard]] TriageKeyContext triageKeyContext() const override { return context; }
    [[nodiscard]] std::optional<QUuid> triageKeyContextOwner() const override { return owner; }
    void claimTriageKeys(TriageKeyContext c, const QUuid& o) override {
        context = c;
        owner = o;
    }
    void releaseTriageKeys(const QUuid& o) override {
        if (owner == o) {
            context = TriageKeyContext::none;
            owner.reset();
        }
    }
    [[nodiscard]] bool pendingInboxFocusTop() const override { return false; }
    void setPendingInboxFocusTop(bool) override {}
    void showToast(const QString& text) override { toasts << text; }

    TriageKeyContext context = TriageKeyContext::none;
    std::optional<QUuid> owner;
    QStringList toasts;
};

// Sweeps that count what the test says and run nothing.
class CountingSweeps : public InboxSweeps {
  public:
    void count(const InboxSweepScope&, std::function<void(qint64)> done) override {
        done(matching);
    }
    void execute(const InboxSweepScope&, corvanta_core::SweepOp, qint64,
                 std::function<void(SenderSweepExecution)> done) override {
        done(SenderSweepExecution::failure(QStringLiteral("not here")));
    }
    void undo(const QString&, std::function<void(bool)> done) override { done(false); }

    qint64 matching = 0;
};

template <class Done>
bool waitFor(Done done) {
    return QTest::qWaitFor(done, 10000);
}

}  // namespace

// The default chords, one of them rebindable by the test.
class DefaultShortcuts : public QObject, public InboxShortcuts {
  public:
    DefaultShortcuts() {
        for (const AppKeyboardShortcut& s : defaultShortcuts()) {
            map_.insert(s.action, s);
        }
    }
    [[nodiscard]] std::optional<AppKeyboardShortcut> shortcut(
        ShortcutAction action) const override {
        const auto found = map_.constFind(action);
        return found == map_.cend() ? std::nullopt : std::optional(*found);
    }
    void observe(QObject* context, std::function<void()> changed) override {
        connect(this, &QObject::objectNameChanged, context, std::move(changed));
    }
    void rebind(const AppKeyboardShortcut& s) {
        map_.insert(s.action, s);
        setObjectName(objectName() + QLatin1Char('+'));
    }

  private:
    QHash<ShortcutAction, AppKeyboardShortcut> map_;
};

class InboxScreenTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::shared_ptr<LocalDataService> service_;
    std::unique_ptr<DataManager> dm_;
    std::shared_ptr<OutboxRows> outbox_;
    // One for the inbox and the sidebar, as the application has: both show its count reads.
    std::shared_ptr<ThreadRows> threadRows_;
    std::unique_ptr<InboxController> inbox_;
    std::shared_ptr<RecordingActions> actions_ = std::make_shared<RecordingActions>();
    std::unique_ptr<InboxThreadListModel> threads_;
    std::unique_ptr<InboxThreadSectionsModel> sections_;
    SyncErrorCenter errors_;
    InboxScreens errorHost_{{}, {}};
    int retries_ = 0;
    std::unique_ptr<UiScene> scene_;
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    std::shared_ptr<CountingSweeps> sweeps_ = std::make_shared<CountingSweeps>();
    std::shared_ptr<DefaultShortcuts> shortcuts_ = std::make_shared<DefaultShortcuts>();

    QQuickItem* item(const char* name) const { return scene_->item(QString::fromLatin1(name)); }
    bool shows(const char* name) const {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    QString textOf(const char* name) const {
        QQuickItem* found = item(name);
        return found == nullptr ? QString() : found->property("text").toString();
    }
    // What a screen reader hears for the header's counts (accessibility must be on).
    QString heardCounts() const {
        QAccessibleInterface* counts = QAccessible::queryAccessibleInterface(item("inbox.counts"));
        return counts == nullptr ? QStringLiteral("<not accessible>")
                                 : counts->text(QAccessible::Name);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }
    void resetScreen() {
        inbox_->clearSelection();
        inbox_->setSelectedFilter(MessageFilter{});
        inbox_->setMatchingSweep(std::nullopt, 0);
        inbox_->setInboxSweepUndo(std::nullopt);
        inbox_->setShowBulkDeleteConfirmation(false);
        inbox_->setShowSaveViewPrompt(false);
        inbox_->cancelPendingSweep();
        inbox_->closeOverlayFromBackdrop();
        inbox_->setSnoozeCustomSheetVisible(false);
        inbox_->setCursor({});
        // The fake writes change nothing in the account: rows they hid come back.
        inbox_->restoreThreads(inbox_->hiddenThreadIds());
        QVERIFY(waitFor([&] { return inbox_->listState() == QLatin1String("list"); }));
        settle();
    }
    QStringList visibleTitles() const {
        QStringList out;
        for (const MessageThread& t : inbox_->visibleThreads()) {
            out << t.subject();
        }
        return out;
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        LocalDataService::Options options;
        options.bootstrap.dataDirectory = dir_.path() + QStringLiteral("/Data");
        options.bootstrap.resourceDirectories = {dir_.path() + QStringLiteral("/resources")};
        service_ = std::make_shared<LocalDataService>(std::move(options));
        service_->connect(kUser);
        QVERIFY(service_->isConnected());
        const core::StorageHandle& db = *service_->core();
        seedMailChannel(db);
        QVERIFY(db.upsert_messages(
                      {row(1, "t1", kMarkupTitle, false), row(2, "t2", kNfdTitle, false),
                       row(3, "t3", "Flight to Lisbon", true), row(4, "t4", "Team offsite", false),
                       row(5, "t5", "Invoice 2291", true), row(6, "t6", "Weekly report", false)})
                    .has_value());
        dm_ = std::make_unique<DataManager>(service_);
        outbox_ = OutboxRows::over(*dm_);
        threadRows_ = ThreadRows::over(*dm_);
        Channel published;
        published.id = kChannel;
        published.connectionId = kConnection;
        published.name = QStringLiteral("inbox");
        dm_->publishChannels({published});
        Connection publishedConnection;
        publishedConnection.id = kConnection;
        publishedConnection.name = QStringLiteral("Work");
        dm_->publishConnections({publishedConnection});

        InboxController::Options inboxOptions;
        inboxOptions.data = std::make_shared<DataManagerInboxSource>(dm_.get(), threadRows_,
                                                                     MessageRows::over(*dm_));
        inboxOptions.now = [] { return Instant{nowSeconds()}; };
        inboxOptions.actions = actions_;
        inboxOptions.app = app_;
        inboxOptions.sweeps = sweeps_;
        inboxOptions.shortcuts = shortcuts_;
        inbox_ = std::make_unique<InboxController>(std::move(inboxOptions), MessageFilter{});

        threads_ = std::make_unique<InboxThreadListModel>(inbox_.get());
        sections_ = std::make_unique<InboxThreadSectionsModel>(threads_.get());
        // Rows slide in and out with motion; the layout checks look at where they rest.
        Theme::instance().setReduceMotionSetting(true);
        scene_ = std::make_unique<UiScene>();
        installAppControllers(scene_->engine());
        installWorkspaceScreens(scene_->engine());
        installInboxScreens(scene_->engine());
        scene_->setRootProperty(QStringLiteral("inbox"), inbox_.get());
        scene_->setRootProperty(QStringLiteral("threads"), threads_.get());
        errorHost_.setSyncErrors(&errors_, [this] { ++retries_; });
        scene_->setRootProperty(QStringLiteral("errorHost"), &errorHost_);
        scene_->setRootProperty(QStringLiteral("sections"), sections_.get());
        // Before the first load the list area waits.
        QCOMPARE(inbox_->listState(), QStringLiteral("loading"));
        // The screen appearing starts the queries and claims the triage keys.
        QVERIFY(scene_->load(kScene));
        QCOMPARE(app_->context, TriageKeyContext::inboxList);
        // It takes the keys as it comes on screen.
        QVERIFY(item("screen")->hasActiveFocus());
        QVERIFY(waitFor([&] { return inbox_->listState() == QLatin1String("list"); }));
        settle();
    }

    void cleanupTestCase() {
        scene_.reset();
        sections_.reset();
        threads_.reset();
        inbox_.reset();
        outbox_.reset();
        threadRows_.reset();
        dm_.reset();
        service_->disconnect();
    }

    // The header row: the live counts, the exact placeholder, the tabs; no list area overflow.
    void headerShowsCountsAndSearch() {
        resetScreen();
        QVERIFY(shows("inbox.list"));
        QVERIFY(!shows("inbox.loading"));
        QCOMPARE(textOf("inbox.counts.total"), QStringLiteral("6"));
        QCOMPARE(textOf("inbox.counts.unread"), QStringLiteral("4"));
        QCOMPARE(item("inbox.search")->property("placeholderText").toString(),
                 QStringLiteral("Search messages..."));
        QVERIFY(shows("inbox.tab.inbox"));
        QVERIFY(shows("inbox.tab.todos"));
        QCOMPARE(textOf("inbox.filterChip.title"), QStringLiteral("All Messages"));
        // One account among the loaded conversations: no account row.
        QCOMPARE(inbox_->accountEntries().size(), 1);
        QVERIFY(!shows("inbox.accountFilter"));
        // The store's counts of the inbox while the list is not narrowed, the listed rows' once
        // it is.
        inbox_->refreshHeaderCounts();
        QVERIFY(waitFor([&] { return inbox_->restingCounts().has_value(); }));
        QCOMPARE(textOf("inbox.counts.total"), QStringLiteral("6"));
        inbox_->setSelectedFilter(MessageFilter{MessageFilter::Unread{}});
        QVERIFY(waitFor([&] { return inbox_->visibleCount() == 4; }));
        QCOMPARE(textOf("inbox.counts.total"), QStringLiteral("4"));
        const QStringList outside = scene_->itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-screen")));
    }

    // Which controls the action bar shows, by filter, search and selection.
    void actionBarFollowsTheState() {
        struct Case {
            const char* name;
            MessageFilter filter;
            bool select;
            QStringList shown;
            QStringList hidden;
        };
        const QList<Case> cases = {
            {"all, nothing selected",
             MessageFilter{},
             false,
             {"inbox.filterChip", "inbox.sweepMenu", "inbox.saveView", "inbox.layoutMenu"},
             {"inbox.clearFilter", "inbox.selectionGroup"}},
            {"unread with a selection",
             MessageFilter{MessageFilter::Unread{}},
             true,
             {"inbox.clearFilter", "inbox.sweepMenu", "inbox.bulk.read", "inbox.bulk.done",
              "inbox.bulk.snooze", "inbox.bulk.track", "inbox.bulk.delete", "inbox.bulk.clear"},
             {"inbox.bulk.unsnooze", "inbox.bulk.restore"}},
            {"snoozed",
             MessageFilter{MessageFilter::Snoozed{}},
             false,
             {"inbox.clearFilter"},
             {"inbox.sweepMenu"}},
            {"trash",
             MessageFilter{MessageFilter::Trash{}},
             false,
             {"inbox.clearFilter"},
             {"inbox.sweepMenu"}},
        };
        for (const Case& c : cases) {
            resetScreen();
            inbox_->setSelectedFilter(c.filter);
            settle();
            if (c.select) {
                QVERIFY(waitFor([&] { return !inbox_->visibleKeys().isEmpty(); }));
                inbox_->toggleRow(inbox_->visibleKeys().first(), false);
                settle();
            }
            for (const QString& name : c.shown) {
                QVERIFY2(shows(name.toLatin1().constData()), c.name);
            }
            for (const QString& name : c.hidden) {
                QVERIFY2(!shows(name.toLatin1().constData()), c.name);
            }
        }
        // A settled search hides "Sweep…" even under All.
        resetScreen();
        QCOMPARE(item("inbox.sweepMenu")->property("text").toString(), QStringLiteral("Sweep…"));
        inbox_->setDebouncedSearchText(QStringLiteral("lisbon"));
        settle();
        QVERIFY(!shows("inbox.sweepMenu"));
        inbox_->setDebouncedSearchText(QString());
        settle();
        QVERIFY(shows("inbox.sweepMenu"));
    }

    // The read toggle follows whether the selection holds an unread conversation; the count
    // reads "N selected"; Clear empties the selection.
    void selectionGroupTexts() {
        resetScreen();
        const QList<MessageThread> visible = inbox_->visibleThreads();
        QString readKey;
        QString unreadKey;
        for (const MessageThread& t : visible) {
            const bool unread = t.messages.isEmpty()
                                    ? !(t.threadRow.has_value() && t.threadRow->isAllRead)
                                    : std::any_of(t.messages.begin(), t.messages.end(),
                                                  [](const Message& m) { return !m.isRead; });
            (unread ? unreadKey : readKey) = t.id;
        }
        QVERIFY(!readKey.isEmpty() && !unreadKey.isEmpty());
        inbox_->toggleRow(readKey, false);
        settle();
        QCOMPARE(item("inbox.bulk.read")->property("title").toString(),
                 QStringLiteral("Mark as Unread"));
        QCOMPARE(item("inbox.bulk.read")->property("icon").toString(), QStringLiteral("circle"));
        inbox_->toggleRow(unreadKey, false);
        settle();
        QCOMPARE(item("inbox.bulk.read")->property("title").toString(),
                 QStringLiteral("Mark as Read"));
        QCOMPARE(textOf("inbox.selectionCount"), QStringLiteral("2 selected"));
        const QStringList outside = scene_->itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-action-bar")));
        QVERIFY(QMetaObject::invokeMethod(item("inbox.bulk.clear"), "action"));
        settle();
        QVERIFY(inbox_->selection().selected.isEmpty());
        QVERIFY(!shows("inbox.selectionGroup"));
    }

    // The matching banner and its click, the undo banner's precedence, no banner when the
    // selection already covers the count.
    void bannersAndMatchingSelection() {
        resetScreen();
        const QList<QString> keys = inbox_->visibleKeys();
        for (int i = 0; i < 3; ++i) {
            inbox_->toggleRow(keys.at(i), false);
        }
        inbox_->setMatchingSweep(InboxSweepScope{}, 40);
        settle();
        QVERIFY(shows("inbox.banner"));
        QCOMPARE(textOf("inbox.banner.text"),
                 QStringLiteral("All 3 loaded conversations selected"));
        QCOMPARE(textOf("inbox.banner.action"), QStringLiteral("Select everything matching (40)"));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-banner-matching")));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.banner.action")));
        settle();
        QVERIFY(inbox_->isMatchingSelection());
        QCOMPARE(textOf("inbox.banner.text"), QStringLiteral("All 40 matching messages selected"));
        QCOMPARE(textOf("inbox.banner.action"), QStringLiteral("Use the bulk actions above"));
        QVERIFY(!item("inbox.banner")->isEnabled());
        // While everything matching is selected, snooze and track (which act on loaded rows
        // only) are disabled; archive, delete and the read toggle stay and become sweeps.
        QVERIFY(!item("inbox.bulk.snooze")->isEnabled());
        QVERIFY(!item("inbox.bulk.track")->isEnabled());
        QVERIFY(item("inbox.bulk.done")->isEnabled());
        QVERIFY(item("inbox.bulk.delete")->isEnabled());
        QVERIFY(item("inbox.bulk.read")->isEnabled());

        // The undo banner takes precedence.
        inbox_->setInboxSweepUndo(SenderSweepExecution{QStringLiteral("sweep-1"), 12, {}});
        settle();
        QCOMPARE(textOf("inbox.banner.text"), QStringLiteral("Updated 12 matching messages"));
        QCOMPARE(textOf("inbox.banner.action"), QStringLiteral("Undo"));
        QVERIFY(item("inbox.banner")->isEnabled());
        QVERIFY(scene_->shoot(QStringLiteral("inbox-banner-undo")));
        // Without an id the undo does not show and the matching rule decides.
        inbox_->setInboxSweepUndo(SenderSweepExecution::failure(QStringLiteral("no")));
        settle();
        QCOMPARE(textOf("inbox.banner.text"), QStringLiteral("All 40 matching messages selected"));

        // A count no larger than the selection shows nothing.
        inbox_->setMatchingSweep(InboxSweepScope{}, 3);
        settle();
        QVERIFY(!shows("inbox.banner"));
    }

    // The filter menu's fixed entries, a choice through it, and the sections that follow the
    // loaded conversations.
    void filterMenuChoosesAFilter() {
        resetScreen();
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.filterChip")));
        settle();
        auto* menu = scene_->window()->findChild<QObject*>(QStringLiteral("inbox.filterMenu.menu"));
        QVERIFY(menu != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000));
        QStringList titles;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry),
                                      Q_ARG(int, i));
            const QString t = entry ? entry->property("text").toString() : QString();
            titles << (t.isEmpty() ? QStringLiteral("-") : t);
        }
        QCOMPARE(titles.mid(0, 8), (QStringList{"All Messages", "-", "Unread", "High Priority",
                                                "Needs Reply", "Snoozed", "-", "Trash"}));
        // The loaded conversations carry a source: a "By Source" section follows.
        QCOMPARE(inbox_->sourceOptions().isEmpty(), !titles.contains(QStringLiteral("By Source")));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-filter-menu")));
        QObject* unread =
            scene_->window()->findChild<QObject*>(QStringLiteral("inbox.filter.unread"));
        QVERIFY(unread != nullptr);
        QVERIFY(QMetaObject::invokeMethod(unread, "triggered"));
        QMetaObject::invokeMethod(menu, "close");
        settle();
        QCOMPARE(inbox_->filterKind(), QStringLiteral("unread"));
        QCOMPARE(textOf("inbox.filterChip.title"), QStringLiteral("Unread"));
        // The clear-filter button goes back to All.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.clearFilter")));
        settle();
        QCOMPARE(inbox_->filterKind(), QStringLiteral("all"));
    }

    // Each alert shows from its state and writes it back when it closes.
    void alertsFollowTheirState() {
        resetScreen();
        const QList<QString> keys = inbox_->visibleKeys();
        for (int i = 0; i < 5; ++i) {
            inbox_->toggleRow(keys.at(i), false);
        }
        QVERIFY(QMetaObject::invokeMethod(item("inbox.bulk.delete"), "action"));
        settle();
        QVERIFY(inbox_->showBulkDeleteConfirmation());
        QVERIFY(inbox_->hiddenThreadIds().isEmpty());
        QVERIFY(shows("inbox.deleteAlert.title"));
        QCOMPARE(textOf("inbox.deleteAlert.title"), QStringLiteral("Delete 5 conversations?"));
        QCOMPARE(textOf("inbox.deleteAlert.message"),
                 QStringLiteral("They'll move to Trash, where you can restore them."));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-alert-delete")));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.deleteAlert.cancel")));
        settle();
        QVERIFY(!inbox_->showBulkDeleteConfirmation());
        QCOMPARE(inbox_->selection().selected.size(), 5);

        // A sweep with nothing older than 7 days is a toast and no alert.
        sweeps_->matching = 0;
        inbox_->startSweepNamed(7, QStringLiteral("archive"));
        QCOMPARE(app_->toasts.value(0), QStringLiteral("No matching messages older than 7 days."));
        QVERIFY(!inbox_->pendingInboxSweep().has_value());
        sweeps_->matching = 14;
        inbox_->startSweepNamed(30, QStringLiteral("markRead"));
        settle();
        QVERIFY(shows("inbox.sweepAlert.title"));
        QCOMPARE(textOf("inbox.sweepAlert.title"), QStringLiteral("Mark read 14 messages?"));
        QCOMPARE(item("inbox.sweepAlert.primary")->property("text").toString(),
                 QStringLiteral("Mark read"));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-alert-sweep")));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.sweepAlert.cancel")));
        settle();
        QVERIFY(!inbox_->pendingInboxSweep().has_value());
        QVERIFY(!shows("inbox.sweepAlert.title"));

        // The save-view prompt: a blank name keeps "Save" disabled.
        inbox_->openSaveViewPrompt();
        settle();
        QVERIFY(shows("inbox.saveViewPrompt.title"));
        QCOMPARE(item("inbox.saveViewPrompt.primary")->property("text").toString(),
                 QStringLiteral("Save"));
        QVERIFY(!item("inbox.saveViewPrompt.primary")->isEnabled());
        inbox_->setSavedViewName(QStringLiteral(" \n "));
        settle();
        QVERIFY(!item("inbox.saveViewPrompt.primary")->isEnabled());
        inbox_->setSavedViewName(QStringLiteral("Travel"));
        settle();
        QVERIFY(item("inbox.saveViewPrompt.primary")->isEnabled());
        QVERIFY(scene_->shoot(QStringLiteral("inbox-save-view")));
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        settle();
        QVERIFY(!inbox_->showSaveViewPrompt());
        QCOMPARE(inbox_->savedViewName(), QStringLiteral("Travel"));
        // Closed by Escape, it opens again from its flag.
        inbox_->setShowSaveViewPrompt(true);
        settle();
        QVERIFY(shows("inbox.saveViewPrompt.title"));
        inbox_->setShowSaveViewPrompt(false);
        settle();
        QVERIFY(!shows("inbox.saveViewPrompt.title"));
    }

    // The snooze key menu over its backdrop, the custom date sheet it opens, and the backdrop
    // closing both surfaces.
    void overlaysAndTheCustomDateSheet() {
        resetScreen();
        inbox_->setSnoozeKeyMenuVisible(true);
        settle();
        QVERIFY(shows("inbox.overlay"));
        QVERIFY(shows("inbox.snoozeKeyMenu"));
        QVERIFY(!shows("inbox.cheatSheet"));
        QVERIFY(waitFor([&] { return item("inbox.overlay")->opacity() == 1.0; }));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-snooze-overlay")));
        // A click on the backdrop closes it and snoozes nothing.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, QPoint(20, 680));
        settle();
        QVERIFY(!inbox_->snoozeKeyMenuVisible());
        QVERIFY(inbox_->hiddenThreadIds().isEmpty());
        QVERIFY(waitFor([&] { return !shows("inbox.overlay"); }));

        inbox_->setShortcutCheatSheetVisible(true);
        settle();
        QVERIFY(shows("inbox.cheatSheet"));
        QVERIFY(waitFor([&] { return item("inbox.overlay")->opacity() == 1.0; }));
        // One row per triage action, each with its chord as bound now; a rebinding shows at
        // once in the open sheet.
        const auto chords = [&] {
            QStringList out;
            for (QQuickItem* i : UiScene::allItemsIn(item("inbox.cheatSheet"))) {
                if (i->objectName() == QLatin1String("inbox.cheatSheet.chord")) {
                    out << i->property("text").toString();
                }
            }
            return out;
        };
        QCOMPARE(chords().size(), 13);
        QCOMPARE(chords().first(), QStringLiteral("J"));
        QVERIFY(chords().contains(QStringLiteral("Shift+#")));
        QVERIFY(scene_->itemsOutsideTheirParents().isEmpty());
        QVERIFY(scene_->shoot(QStringLiteral("inbox-cheat-sheet")));
        shortcuts_->rebind(
            {ShortcutAction::triageMarkDone, QStringLiteral("e"), {ShortcutModifiers::option}});
        settle();
        QVERIFY(chords().contains(QStringLiteral("Alt+E")));
        QVERIFY(!chords().contains(QStringLiteral("E")));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, QPoint(20, 680));
        settle();
        QVERIFY(!inbox_->shortcutCheatSheetVisible());

        // "Pick Date…" closes the menu and opens the sheet; cancelling it snoozes nothing.
        inbox_->setSnoozeKeyMenuVisible(true);
        settle();
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.snoozeKeyMenu.custom")));
        settle();
        QVERIFY(!inbox_->snoozeKeyMenuVisible());
        QVERIFY(inbox_->snoozeCustomSheetVisible());
        QVERIFY(shows("inbox.snoozeDateSheet.picker"));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-snooze-date-sheet")));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.snoozeDateSheet.cancel")));
        settle();
        QVERIFY(!inbox_->snoozeCustomSheetVisible());
        QVERIFY(inbox_->hiddenThreadIds().isEmpty());

        // Picking a date with neither a selection nor a cursor closes the sheet, hides nothing.
        inbox_->setSnoozeCustomSheetVisible(true);
        settle();
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.snoozeDateSheet.pick")));
        settle();
        QVERIFY(!inbox_->snoozeCustomSheetVisible());
        QVERIFY(inbox_->hiddenThreadIds().isEmpty());

        // "Tomorrow" with two selected conversations hides both at once and clears the
        // selection.
        const QList<QString> keys = inbox_->visibleKeys();
        inbox_->toggleRow(keys.at(0), false);
        inbox_->toggleRow(keys.at(1), false);
        inbox_->setSnoozeKeyMenuVisible(true);
        settle();
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.snoozeKeyMenu.tomorrow")));
        settle();
        QCOMPARE(inbox_->hiddenThreadIds(), (QSet<QString>{keys.at(0), keys.at(1)}));
        QVERIFY(inbox_->selection().selected.isEmpty());
        QCOMPARE(actions_->snoozed, 2);
        QVERIFY(actions_->lastUntil.has_value() &&
                actions_->lastUntil->secondsSince1970 > nowSeconds());
    }

    // The screen's own keys over the mounted list: the cursor moves with Down and Up, Delete
    // moves the selected conversations to the trash (their rows leave at once), Escape peels
    // the selection, then the cursor.
    void keyboardTriage() {
        resetScreen();
        actions_->verbs.clear();
        QQuickItem* screen = item("screen");
        screen->forceActiveFocus();
        QVERIFY(screen->hasActiveFocus());
        const QList<QString> keys = inbox_->visibleKeys();
        QTest::keyClick(scene_->window(), Qt::Key_Down);
        QCOMPARE(inbox_->cursor().focusedId, std::optional<QString>(keys.at(0)));
        QTest::keyClick(scene_->window(), Qt::Key_Down);
        QTest::keyClick(scene_->window(), Qt::Key_Down);
        QCOMPARE(inbox_->cursor().focusedId, std::optional<QString>(keys.at(2)));
        QTest::keyClick(scene_->window(), Qt::Key_Up);
        QCOMPARE(inbox_->cursor().focusedId, std::optional<QString>(keys.at(1)));
        settle();
        QVERIFY(scene_->shoot(QStringLiteral("inbox-list-cursor")));

        // Delete with nothing selected does nothing.
        QTest::keyClick(scene_->window(), Qt::Key_Delete);
        QVERIFY(inbox_->hiddenThreadIds().isEmpty());
        QVERIFY(actions_->verbs.isEmpty());

        // Two selected: Delete (and Backspace alike) trashes them without asking.
        inbox_->toggleRow(keys.at(3), false);
        inbox_->toggleRow(keys.at(4), false);
        QTest::keyClick(scene_->window(), Qt::Key_Backspace);
        settle();
        QVERIFY(!inbox_->showBulkDeleteConfirmation());
        QCOMPARE(actions_->verbs, QStringList{QStringLiteral("trash")});
        QVERIFY(inbox_->selection().selected.isEmpty());
        QVERIFY(!inbox_->visibleKeys().contains(keys.at(3)));
        QVERIFY(!inbox_->visibleKeys().contains(keys.at(4)));

        // Escape: first the selection, then the cursor, then nothing is left to peel.
        inbox_->toggleRow(keys.at(0), false);
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        QVERIFY(inbox_->selection().selected.isEmpty());
        QVERIFY(inbox_->cursor().focusedId.has_value());
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        QVERIFY(!inbox_->cursor().focusedId.has_value());
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        QVERIFY(!inbox_->cursor().focusedId.has_value());
    }

    // Typing into "Search messages...": markup is searched as text and shown as text; a
    // composed query finds the decomposed name.
    void searchTypedIntoTheField() {
        resetScreen();
        struct Case {
            const char* typed;
            QString expectedSubject;
        };
        const QList<Case> cases = {
            {"<b>budget", QString::fromUtf8(kMarkupTitle)},
            {"zo\xc3\xab", QString::fromUtf8(kNfdTitle)},
            {"ZOE\xcc\x88", QString::fromUtf8(kNfdTitle)},
        };
        for (const Case& c : cases) {
            QQuickItem* field = item("inbox.search");
            QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(field));
            QVERIFY(field->hasActiveFocus());
            QMetaObject::invokeMethod(field, "selectAll");
            QTest::keyClick(scene_->window(), Qt::Key_Backspace);
            for (const QChar ch : QString::fromUtf8(c.typed)) {
                QTest::sendKeyEvent(QTest::Click, scene_->window(), Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
            }
            QCOMPARE(inbox_->searchText(), QString::fromUtf8(c.typed));
            const QString typed = QString::fromUtf8(c.typed);
            const bool one = waitFor([&] {
                return inbox_->debouncedSearchText() == typed && inbox_->visibleCount() == 1;
            });
            QVERIFY2(one,
                     qPrintable(QStringLiteral("%1: debounced '%2', %3 visible")
                                    .arg(QString::fromUtf8(c.typed), inbox_->debouncedSearchText())
                                    .arg(inbox_->visibleCount())));
            QCOMPARE(inbox_->visibleThreads().first().subject(), c.expectedSubject);
            settle();
            QList<QQuickItem*> subjects;
            for (QQuickItem* i : UiScene::allItemsIn(scene_->root())) {
                if (i->objectName() == QLatin1String("inbox.row.subject") && i->isVisible()) {
                    subjects << i;
                }
            }
            QCOMPARE(subjects.size(), 1);
            QCOMPARE(subjects.first()->property("text").toString(), c.expectedSubject);
            QCOMPARE(subjects.first()->property("textFormat").toInt(), int(Qt::PlainText));
        }
        QVERIFY(shows("inbox.search.clear"));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-search-nfd")));
        // The clear button empties the field at once and hides itself; the list follows once
        // the text settles.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.search.clear")));
        QCOMPARE(inbox_->searchText(), QString());
        settle();
        QVERIFY(!shows("inbox.search.clear"));
        QVERIFY(waitFor([&] { return inbox_->visibleCount() == 6; }));
        item("screen")->forceActiveFocus();
    }

    // The sync error banner between the hairline and the snooze strip: "source: message",
    // retry handed on, dismiss clears the latest error until a new one.
    void syncErrorBanner() {
        resetScreen();
        QVERIFY(!shows("inbox.syncError"));
        errors_.setLatestError(SyncErrorEvent{QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                              QStringLiteral("<b>Work</b>"),
                                              QStringLiteral("Sign in again")});
        settle();
        QVERIFY(shows("inbox.syncError"));
        QQuickItem* banner =
            UiScene::itemIn(item("inbox.syncError"), QStringLiteral("state.error.banner"));
        QVERIFY(banner != nullptr);
        QCOMPARE(banner->property("message").toString(),
                 QStringLiteral("<b>Work</b>: Sign in again"));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-sync-error")));
        errorHost_.retrySync();
        QCOMPARE(retries_, 1);
        errorHost_.dismissSyncError();
        settle();
        QVERIFY(!errors_.latestError().has_value());
        QVERIFY(!shows("inbox.syncError"));
    }

    // The To-Dos tab: with motion the accent and the capsule move over first and the screen
    // asks for the To-Dos 0.2 s later (one request for a double click); with Reduce Motion it
    // asks at once. The Inbox tab asks at once either way.
    void tabsSwitchWithTheirAnimation() {
        resetScreen();
        QObject* screen = scene_->item(QStringLiteral("screen"));
        QVERIFY(screen != nullptr);
        QSignalSpy todos(screen, SIGNAL(openTodos()));
        QSignalSpy inboxTab(screen, SIGNAL(openInbox()));
        const auto clickTab = [&](const char* name) {
            QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(item(name)));
        };
        QQuickItem* capsule = item("inbox.tab.todos.capsule");
        QVERIFY(capsule != nullptr);
        QCOMPARE(capsule->opacity(), 0.0);

        Theme::instance().setReduceMotionSetting(false);
        clickTab("inbox.tab.todos");
        clickTab("inbox.tab.todos");
        QCOMPARE(todos.count(), 0);
        QTest::qWait(100);
        QVERIFY(capsule->opacity() > 0.0);
        QCOMPARE(todos.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(todos.count(), 1, 2000);
        QTest::qWait(300);
        QCOMPARE(todos.count(), 1);

        Theme::instance().setReduceMotionSetting(true);
        clickTab("inbox.tab.todos");
        QCOMPARE(todos.count(), 2);
        QCOMPARE(item("inbox.tab.inbox.capsule")->opacity(), 1.0);
        clickTab("inbox.tab.inbox");
        QCOMPARE(inboxTab.count(), 1);
    }

    // The route's maker: each visit gets fresh parts and the previous ones go; another filter
    // on the same route reaches the controller; writes without a message service are not
    // committed, so the rows they hid come back.
    void screensMakerAndWrites() {
        MessageFilter routeFilter;
        InboxScreens screens(
            [this] {
                InboxController::Options o;
                o.data = std::make_shared<DataManagerInboxSource>(dm_.get(), ThreadRows::over(*dm_),
                                                                  MessageRows::over(*dm_));
                o.actions = std::make_shared<MessageServiceInboxActions>(
                    [] { return static_cast<MessageService*>(nullptr); });
                return o;
            },
            [&routeFilter] { return routeFilter; });
        QPointer<QObject> first = screens.makeInbox();
        QVERIFY(first != nullptr);
        auto* inbox =
            qobject_cast<InboxController*>(first->property("controller").value<QObject*>());
        QVERIFY(inbox != nullptr);
        QVERIFY(first->property("threadModel").value<QObject*>() != nullptr);
        QPointer<QObject> second = screens.makeInbox();
        QVERIFY(waitFor([&] { return first.isNull(); }));
        inbox = qobject_cast<InboxController*>(second->property("controller").value<QObject*>());
        inbox->appear();
        QVERIFY(waitFor([&] { return inbox->visibleCount() == 6; }));
        routeFilter = MessageFilter{MessageFilter::Unread{}};
        screens.followFilter();
        QVERIFY(waitFor([&] { return inbox->filterKind() == QLatin1String("unread"); }));
        // The tabs and compose do nothing without an application model.
        screens.openTodosTab();
        screens.composeNew();

        // A delete with the service gone: hidden at once, back once the write is refused.
        const QString key = inbox->visibleKeys().first();
        inbox->toggleRow(key, false);
        inbox->requestBulkDelete();
        QVERIFY(waitFor([&] { return inbox->visibleKeys().contains(key); }));
        inbox->disappear();
        screens.releaseInbox();
        QVERIFY(waitFor([&] { return second.isNull(); }));
    }

    // The list area's other states: the trash form, the search form (before the debounced
    // text caught up) and the layout menu's stored choice.
    void listAreaStatesAndLayout() {
        resetScreen();
        inbox_->setSelectedFilter(MessageFilter{MessageFilter::Trash{}});
        QVERIFY(waitFor([&] { return inbox_->listState() == QLatin1String("empty"); }));
        settle();
        QVERIFY(shows("inbox.empty"));
        QCOMPARE(inbox_->emptyForm(), QStringLiteral("trash"));
        QQuickItem* placeholder =
            UiScene::itemIn(item("inbox.empty"), QStringLiteral("state.empty"));
        QVERIFY(placeholder != nullptr && placeholder->isVisible());
        QCOMPARE(placeholder->property("title").toString(), QStringLiteral("Trash is empty"));
        QVERIFY(placeholder->width() > 0 && placeholder->height() > 0);
        QCOMPARE(placeholder->opacity(), 1.0);
        QVERIFY(scene_->shoot(QStringLiteral("inbox-empty-trash")));
        inbox_->setSelectedFilter(MessageFilter{});
        QVERIFY(waitFor([&] { return inbox_->listState() == QLatin1String("list"); }));
        inbox_->setDebouncedSearchText(QStringLiteral("no such words"));
        inbox_->setSearchText(QStringLiteral("no such words"));
        settle();
        QCOMPARE(inbox_->emptyForm(), QStringLiteral("search"));
        QVERIFY(shows("inbox.empty"));
        QVERIFY(shows("inbox.searchNotice"));
        inbox_->setCorpusSearchIndexReady(true);
        settle();
        QVERIFY(!shows("inbox.searchNotice"));
        inbox_->setDebouncedSearchText(QString());
        inbox_->setSearchText(QString());
        settle();

        const bool before = inbox_->splitInboxSections();
        inbox_->setSplitInboxSections(true);
        settle();
        QCOMPARE(item("inbox.layoutMenu.symbol")->property("name").toString(),
                 QStringLiteral("rectangle.split.3x1"));
        inbox_->setSplitInboxSections(before);
    }

    // The strip reads the controller's own summary: it shows while a conversation is snoozed
    // and a click opens Snoozed; nothing snoozed leaves no strip.
    void snoozeStripFollowsTheSummary() {
        resetScreen();
        QVERIFY(!shows("inbox.snoozeStrip"));
        const core::StorageHandle& db = *service_->core();
        core::Message snoozed = row(7, "t7", "Dentist", false);
        snoozed.snoozed_until = nowSeconds() + 3 * 3600;
        QVERIFY(db.upsert_messages({snoozed}).has_value());
        inbox_->clockTick();
        QVERIFY(waitFor([&] { return inbox_->snoozedCount() == 1; }));
        settle();
        QVERIFY(shows("inbox.snoozeStrip"));
        QCOMPARE(textOf("inbox.snoozeStrip.count"), QStringLiteral("1 snoozed"));
        QVERIFY(textOf("inbox.snoozeStrip.next").startsWith(QStringLiteral("· next returns ")));
        QCOMPARE(item("inbox.snoozeStrip")->property("texts").toMap().value("accessibleName"),
                 QVariant(QStringLiteral("1 snoozed conversations; open Snoozed")));
        QVERIFY(scene_->shoot(QStringLiteral("inbox-snooze-strip")));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {},
                          UiScene::centreOf(item("inbox.snoozeStrip")));
        settle();
        QCOMPARE(inbox_->filterKind(), QStringLiteral("snoozed"));
        // Nothing snoozed any more: the strip takes no space.
        snoozed.status = "archived";
        snoozed.snoozed_until.reset();
        QVERIFY(db.upsert_messages({snoozed}).has_value());
        inbox_->clockTick();
        QVERIFY(waitFor([&] { return inbox_->snoozedCount() == 0; }));
        settle();
        QVERIFY(!shows("inbox.snoozeStrip"));
        inbox_->setSelectedFilter(MessageFilter{});
    }

    // Triage and new mail in quick steps: the sidebar's Inbox badge and the header show the
    // same count after every step, never one behind the other.
    void sidebarAndHeaderCountTogether() {
        resetScreen();
        QTemporaryDir settingsDir;
        QSettings settings(settingsDir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        FocusRows focusRows(*dm_);
        ActivityRows activityRows(*dm_);
        SidebarEnvironment env;
        env.dataManager = dm_.get();
        env.activityRows = &activityRows;
        env.focusRows = &focusRows;
        env.outboxRows = outbox_.get();
        env.threadRows = threadRows_.get();
        env.settings = &settings;
        env.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        Sidebar sidebar(env);
        QVERIFY(waitFor([&] { return sidebar.hasLoaded(); }));
        inbox_->refreshHeaderCounts();
        QVERIFY(waitFor([&] {
            return inbox_->restingCounts().has_value() &&
                   sidebar.inboxCount() == inbox_->displayedTotal();
        }));
        // Whenever either changes, the other shows the same number once the event is handled.
        QStringList apart;
        const auto check = [&] {
            QTimer::singleShot(0, this, [&] {
                if (sidebar.inboxCount() != inbox_->displayedTotal()) {
                    apart << QStringLiteral("sidebar %1, header %2")
                                 .arg(sidebar.inboxCount())
                                 .arg(inbox_->displayedTotal());
                }
            });
        };
        connect(&sidebar, &Sidebar::inboxCountChanged, this, check);
        connect(inbox_.get(), &InboxController::restingCountsChanged, this, check);
        const core::StorageHandle& db = *service_->core();
        const qint64 start = inbox_->displayedTotal();
        // As sync posts its writes: the data manager reads the touched messages once and hands
        // their conversations on, and the list merges them at once.
        dm_->registerNotificationObservers();
        const auto unobserve = qScopeGuard([this] { dm_->removeNotificationObservers(); });
        const auto post = [](const std::vector<core::Message>& messages) {
            QSet<QUuid> ids;
            for (const core::Message& m : messages) {
                ids.insert(*parseUuid(QString::fromStdString(m.id)));
            }
            ChangeCenter::shared().post(
                ChangeNotification{changes::messagesUpdated,
                                   {{changes::originKey, changes::originSync},
                                    {changes::touchedIdsKey, QVariant::fromValue(ids)}}});
        };
        // A burst of new mail, then the same conversations archived one by one.
        std::vector<core::Message> burst;
        for (int n = 40; n < 46; ++n) {
            burst.push_back(row(n, "burst" + std::to_string(n), "Burst", false));
        }
        QVERIFY(db.upsert_messages(burst).has_value());
        post(burst);
        QVERIFY(waitFor([&] { return inbox_->displayedTotal() == start + 6; }));
        QCOMPARE(sidebar.inboxCount(), inbox_->displayedTotal());
        for (std::size_t i = 0; i < burst.size(); ++i) {
            burst[i].status = "archived";
            QVERIFY(db.upsert_messages({burst[i]}).has_value());
            post({burst[i]});
            const qint64 expected = start + 6 - static_cast<qint64>(i) - 1;
            QVERIFY(waitFor([&] { return inbox_->displayedTotal() == expected; }));
            QCOMPARE(sidebar.inboxCount(), expected);
        }
        settle();
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QLatin1Char('\n'))));
        disconnect(inbox_.get(), &InboxController::restingCountsChanged, this, nullptr);
    }

    // The header's two numbers count conversations, where other screens' "unread" counts
    // messages: a screen reader hears the unit with them, once, and after a read change the
    // numbers it hears are the ones shown.
    void headerCountsAreSpokenWithTheirUnit() {
        resetScreen();
        inbox_->refreshHeaderCounts();
        QVERIFY(waitFor([&] { return inbox_->restingCounts().has_value(); }));
        settle();
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        const auto shown = [this] {
            return QStringLiteral("%1 conversations, %2 unread")
                .arg(textOf("inbox.counts.total"), textOf("inbox.counts.unread"));
        };
        const qint64 total = inbox_->displayedTotal();
        const qint64 unread = inbox_->displayedUnread();
        QCOMPARE(heardCounts(), shown());

        // One new conversation of two unread messages: one more of each, not two.
        const core::StorageHandle& db = *service_->core();
        std::vector<core::Message> pair{row(60, "spoken", "Spoken counts", false),
                                        row(61, "spoken", "Re: Spoken counts", false)};
        QVERIFY(db.upsert_messages(pair).has_value());
        inbox_->refreshHeaderCounts();
        QVERIFY(waitFor([&] { return inbox_->displayedTotal() == total + 1; }));
        settle();
        QCOMPARE(heardCounts(),
                 QStringLiteral("%1 conversations, %2 unread").arg(total + 1).arg(unread + 1));
        QCOMPARE(heardCounts(), shown());

        // Read, it leaves the unread number and stays in the total.
        for (core::Message& m : pair) {
            m.is_read = true;
        }
        QVERIFY(db.upsert_messages(pair).has_value());
        inbox_->refreshHeaderCounts();
        QVERIFY(waitFor([&] { return inbox_->displayedUnread() == unread; }));
        settle();
        QCOMPARE(heardCounts(),
                 QStringLiteral("%1 conversations, %2 unread").arg(total + 1).arg(unread));
        QCOMPARE(heardCounts(), shown());

        for (core::Message& m : pair) {
            m.status = "archived";
        }
        QVERIFY(db.upsert_messages(pair).has_value());
        inbox_->refreshHeaderCounts();
        QVERIFY(waitFor([&] { return inbox_->displayedTotal() == total; }));
    }

    // Under the Unread filter the header shows the rows listed, and a screen reader hears
    // those numbers: a conversation whose inbox message is read and whose older archived
    // message is not is listed as unread, so it is counted as unread too.
    void narrowedHeaderShowsTheRowsListed() {
        resetScreen();
        const core::StorageHandle& db = *service_->core();
        std::vector<core::Message> split{row(70, "split", "Split conversation", true),
                                         row(71, "split", "Split, archived", false, "archived")};
        QVERIFY(db.upsert_messages(split).has_value());
        const auto post = [] {
            ChangeCenter::shared().post({changes::messagesUpdated,
                                         {{QStringLiteral("origin"), QStringLiteral("user")}},
                                         {}});
        };
        post();
        inbox_->refreshHeaderCounts();
        QVERIFY(waitFor(
            [&] { return visibleTitles().contains(QStringLiteral("Split conversation")); }));
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        const auto showsTheRows = [&] {
            const QString listed = QString::number(threads_->rowCount());
            QCOMPARE(textOf("inbox.counts.total"), listed);
            QCOMPARE(textOf("inbox.counts.unread"), listed);
            QCOMPARE(heardCounts(), QStringLiteral("%1 conversations, %1 unread").arg(listed));
        };
        inbox_->setSelectedFilter(MessageFilter{MessageFilter::Unread{}});
        QVERIFY(waitFor(
            [&] { return visibleTitles().contains(QStringLiteral("Split conversation")); }));
        settle();
        QCOMPARE(threads_->rowCount(), inbox_->visibleCount());
        showsTheRows();
        const int listed = threads_->rowCount();

        for (core::Message& m : split) {
            m.status = "archived";
        }
        QVERIFY(db.upsert_messages(split).has_value());
        post();
        QVERIFY(waitFor([&] { return threads_->rowCount() == listed - 1; }));
        settle();
        showsTheRows();
        resetScreen();
    }
};

QTEST_MAIN(InboxScreenTest)
#include "inbox_screen_test.moc"
