// The services around the open account that the data manager starts, stops and resets
// (AccountServices), with the palette's commands, the saved views and the assist deck.

#include "app/composition.hpp"
#include "app/hook_tables.hpp"

#include <QPointer>

#include "account/authentication_service.hpp"
#include "ai/search/search_service.hpp"
#include "appmodel/app_health_monitor.hpp"
#include "appmodel/sync_error_center.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/data/data_manager_assist_source.hpp"
#include "assist/data/data_manager_scans.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "automation/automation_service.hpp"
#include "compose/local_draft_store.hpp"
#include "data/account_services.hpp"
#include "data/data_manager.hpp"
#include "filters/saved_view_store.hpp"
#include "keys/encryption_service.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "mcp/mcp_server_service.hpp"
#include "messages/message_undo_service.hpp"
#include "notifications/messages/message_notifier.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "notifications/reminders/reminder_services.hpp"
#include "shell/app_log.hpp"
#include "shell/configuration_service.hpp"
#include "sync/queue/action_queue.hpp"
#include "sync/sync_service.hpp"
#include "system/search/desktop_index.hpp"

namespace corvanta::desktop {

AreaScope installAccountServicesArea(AppContext& ctx) {
    // ---- needs
    auto& configuration = *ctx.configuration;
    auto& credentials = *ctx.credentials;
    auto& search = *ctx.search;
    auto& mcp = *ctx.mcp;
    auto& data = *ctx.data;
    auto& actionQueue = *ctx.actionQueue;

    // The palette's commands (the built-in table and one per saved view) and the one store of
    // saved views, reset by the data manager whenever the account changes; it opens a view
    // through the model, made further down.
    CommandRegistry commandRegistry;
    commandRegistry.loadDefaultCommands();
    const auto openMessageList = std::make_shared<std::function<void(const MessageFilter&)>>();
    SavedViewStore savedViews({&data, &commandRegistry, [openMessageList](const MessageFilter& f) {
                                   if (*openMessageList) {
                                       (*openMessageList)(f);
                                   }
                               }});
    // The assist deck's background work, made below once the services they use exist.
    std::unique_ptr<CommitmentScanService> commitmentScan;
    std::unique_ptr<WeeklyReviewService> weeklyReview;
    std::unique_ptr<MatchScanService> matchScan;
    // The assist deck over the data manager, forgotten on every account change, and the
    // actions its cards offer.
    const auto assistData = std::make_shared<DataManagerAssistSource>(&data);
    AssistDeckModel assistDeck(
        {.data = assistData,
         .appendDuplicates = duplicateContactsAppender(duplicateContactsSourceOver(&data)),
         .undoConnectDismissal = connectDismissalUndoOver([&matchScan] { return matchScan.get(); }),
         .changes = &ChangeCenter::shared()});
    AssistCardActionService assistActions({.data = assistData, .deck = &assistDeck});
    AccountServices services;
    // The meeting reminders, made once the notifications exist (null before and after);
    // started over every open account.
    MeetingReminderService* meetingReminders = nullptr;
    services.startMeetingReminders = [&meetingReminders](DataManager* manager) {
        if (meetingReminders) {
            meetingReminders->start(dataManagerReminderSource(manager));
        }
    };
    services.resetAssistDeck = [&assistDeck] { assistDeck.reset(); };
    services.resetWeeklyReview = [&weeklyReview] {
        if (weeklyReview) {
            weeklyReview->reset();
        }
    };
    services.resetCommitmentScan = [&commitmentScan] {
        if (commitmentScan) {
            commitmentScan->reset();
        }
    };
    services.startMatchScan = [&matchScan] {
        if (matchScan) {
            matchScan->start();
        }
    };
    services.stopMatchScan = [&matchScan] {
        if (matchScan) {
            matchScan->stop();
        }
    };
    services.resetSavedViews = [&savedViews] { savedViews.reset(); };
    services.cleanUpOldFailedActions = [queue = std::weak_ptr(actionQueue)] {
        const auto held = queue.lock();
        return held ? held->cleanUpOldFailedActions() : QFuture<void>();
    };
    // The account's sync machinery, made once the session is there; the reset and the wipe stop
    // its engines and wait until nothing holds them.
    std::unique_ptr<SyncService> sync;
    // The new-message notifier the sync service arms, wakes and resets; set once it is made.
    MessageNotifier* messageNotifier = nullptr;
    // The automation service, made once the notifications exist; sign-out resets it first.
    std::shared_ptr<AutomationService> automation;
    services.stopAutomation = [&automation] {
        if (automation) {
            automation->reset();
        }
    };
    services.stopSyncEngines = [&sync] { return sync ? sync->stopSyncEngines() : QFuture<void>(); };
    services.resumeAfterReset = [&sync] {
        if (sync) {
            (void)sync->start();
        }
    };
    services.attachSearch = [&search](std::shared_ptr<corvanta_core::StorageHandle> storage) {
        search.attach(std::move(storage));
    };
    services.detachSearch = [&search] { return search.detach(); };
    services.stopMcpServer = [&mcp] { return mcp ? mcp->reset() : QFuture<void>(); };
    services.storedUserId = [credentials] { return credentials->userId(); };
    services.resetSyncCursors = [&configuration] {
        configuration.setLastSyncTimestamp(0);
        configuration.setLastChangesetVersion(0);
    };
    services.clearEncryptionKeys = [] { EncryptionService::shared().clearKeys(); };
    services.applyWriteBackResult = data.writeBackResultHook();
    // Channel failures reach the sync error centre (and from there the toast) once each.
    AppHealthMonitor healthMonitor(SyncErrorCenter::shared(),
                                   [](const QString& line) { appLogText(line); });
    services.startHealthMonitor = [&healthMonitor, &data] { healthMonitor.start(data); };
    // The recent message triage actions that can be taken back; forgotten on every connect and
    // sign-out.
    EventLoopScheduler undoScheduler;
    MessageUndoService messageUndo(undoScheduler);
    services.resetMessageUndo = [&messageUndo] { messageUndo.reset(); };
    // Inside the opening block on the database queue: the drafts kept in the settings by an
    // earlier version move into the account that holds their channel.
    services.migrateLegacyDrafts = [] { LocalDraftStore::shared().migrateLegacyDrafts(); };
    // The desktop search index over the open account's activities, answered by the search
    // provider registered further down.
    EventLoopScheduler desktopIndexScheduler;
    DesktopIndexService desktopIndex(desktopIndexScheduler, ChangeCenter::shared());
    services.setDesktopIndexDataManager = [&desktopIndex](DataManager* manager) {
        if (manager == nullptr) {
            desktopIndex.setActivitySource({});
            return;
        }
        desktopIndex.setActivitySource([weak = QPointer<DataManager>(manager)] {
            return weak ? weak->queryActivities()
                        : QtFuture::makeReadyFuture<QList<Activity>>(QList<Activity>{});
        });
    };
    services.desktopIndexingEnabled = [] { return DesktopIndexService::isEnabled(); };
    services.desktopIndexStartObserving = [&desktopIndex] { desktopIndex.startObserving(); };
    services.desktopIndexScheduleReindex = [&desktopIndex] { desktopIndex.scheduleReindex(); };
    services.desktopIndexStop = [&desktopIndex] { desktopIndex.stopObserving(); };
    services.desktopIndexClear = [&desktopIndex] {
        desktopIndex.clearIndex();
        return QtFuture::makeReadyFuture();
    };
    ctx.hooks.note(QStringLiteral("AccountServices"), hookTable(services));
    data.setAccountServices(std::move(services));

    // ---- gives
    ctx.meetingReminders = &meetingReminders;
    ctx.sync = &sync;
    ctx.commitmentScan = &commitmentScan;
    ctx.matchScan = &matchScan;
    ctx.messageNotifier = &messageNotifier;
    ctx.automation = &automation;
    ctx.desktopIndex = &desktopIndex;
    ctx.messageUndo = &messageUndo;
    ctx.weeklyReview = &weeklyReview;
    ctx.assistDeck = &assistDeck;
    ctx.openMessageList = &openMessageList;
    ctx.assistActions = &assistActions;
    ctx.healthMonitor = &healthMonitor;
    ctx.savedViews = &savedViews;
    ctx.commandRegistry = &commandRegistry;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
