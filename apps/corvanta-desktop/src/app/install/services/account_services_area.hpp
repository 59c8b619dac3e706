#pragma once

// The services around the open account that the data manager starts, stops and resets
// (AccountServices), with the palette's commands, the saved views and the assist deck.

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
#include "data/message_rows.hpp"
#include "filters/saved_view_store.hpp"
#include "keys/encryption_service.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "log/app_log.hpp"
#include "mcp/mcp_server_service.hpp"
#include "messages/message_undo_service.hpp"
#include "notifications/messages/message_notifier.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "notifications/reminders/reminder_services.hpp"
#include "shell/configuration_service.hpp"
#include "sync/queue/action_queue.hpp"
#include "sync/sync_service.hpp"
#include "system/search/desktop_index.hpp"

#include "app/hook_tables.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"

namespace corvanta::desktop {

// What opens a message list on the given filter (a saved view, a palette command): the
// application model's navigation, attached by its area.
class MessageListOpener {
  public:
    virtual void openMessageList(const MessageFilter& filter) = 0;

  protected:
    ~MessageListOpener() = default;
};

// The area's objects and what the data manager's account lifecycle asks of them. Some of the
// services it starts and stops are made by later areas, which attach them once made and detach
// them before they go (attachSync, attachMeetingReminders, attachMessages, attachScans,
// attachMessageListOpener): each is an entry of the start-up check, so one no area attached is
// a start-up error, and a call after its detach (the teardown) skips it.
class AccountServicesArea final : public AccountServices,
                                  public AccountBoundState,
                                  public ContactWriteBack {
  public:
    AccountServicesArea(SessionArea& session, DataArea& dataArea, HookReport& hooks)
        : configuration_(session.configuration),
          credentials_(session.credentials),
          search_(dataArea.search),
          dataArea_(dataArea),
          data_(dataArea.data),
          actionQueue_(dataArea.actionQueue),
          savedViews(
              savedViewServices(data_, *dataArea.messageRows, commandRegistry, messageListOpener_)),
          assistData_(std::make_shared<DataManagerAssistSource>(&data_, dataArea.assistRows,
                                                                dataArea.activityRows)),
          assistDeck({.data = assistData_,
                      .appendDuplicates = duplicateContactsAppender(
                          duplicateContactsSourceOver(&data_, dataArea.contactRows)),
                      .undoConnectDismissal =
                          connectDismissalUndoOver([this] { return matchScan_.get(); }),
                      .changes = &ChangeCenter::shared()}),
          assistActions({.data = assistData_, .deck = &assistDeck}),
          healthMonitor(SyncErrorCenter::shared()),
          messageUndo(undoScheduler_),
          desktopIndex(desktopIndexScheduler_, ChangeCenter::shared()) {
        data_.attachAccountServices({.services = *this, .state = *this, .writeBack = *this});
        hooks.noteAtEnd(QStringLiteral("AccountServicesArea"), [this] {
            return HookTable{sync_.entry(),
                             matchScan_.entry(),
                             messageListOpener_.entry(),
                             meetingReminders_.entry(),
                             messageNotifier_.entry(),
                             {"automation", automation_ != nullptr},
                             commitmentScan_.entry(),
                             weeklyReview_.entry()};
        });
    }
    ~AccountServicesArea() override { data_.detachAccountServices(); }
    AccountServicesArea(const AccountServicesArea&) = delete;
    AccountServicesArea& operator=(const AccountServicesArea&) = delete;

    // ---- AccountBoundState
    void resetAssistDeck() override { assistDeck.reset(); }
    void resetWeeklyReview() override {
        if (WeeklyReviewService* const weeklyReview = weeklyReview_.get()) {
            weeklyReview->reset();
        }
    }
    void resetCommitmentScan() override {
        if (CommitmentScanService* const commitmentScan = commitmentScan_.get()) {
            commitmentScan->reset();
        }
    }
    void resetSavedViews() override { savedViews.reset(); }
    void resetMessageUndo() override { messageUndo.reset(); }

    // ---- AccountServices
    std::optional<QUuid> storedUserId() override { return credentials_->userId(); }
    // Inside the opening block on the database queue: the drafts kept in the settings by an
    // earlier version move into the account that holds their channel.
    void migrateLegacyDrafts() override { LocalDraftStore::shared().migrateLegacyDrafts(); }
    QFuture<void> cleanUpOldFailedActions() override {
        const auto held = actionQueue_.lock();
        return held ? held->cleanUpOldFailedActions() : QFuture<void>();
    }
    void attachSearch(std::shared_ptr<corvanta_core::StorageHandle> storage) override {
        search_.attach(std::move(storage));
    }
    void startMeetingReminders(DataManager& manager) override {
        if (MeetingReminderService* const meetingReminders = meetingReminders_.get()) {
            meetingReminders->start(dataManagerReminderSource(&manager));
        }
    }
    void startMatchScan() override {
        if (MatchScanService* const matchScan = matchScan_.get()) {
            matchScan->start();
        }
    }
    void setDesktopIndexDataManager(DataManager* manager) override {
        if (manager == nullptr) {
            desktopIndex.setActivitySource({});
            return;
        }
        desktopIndex.setActivitySource([weak = QPointer<DataManager>(manager)] {
            return weak ? weak->queryActivities()
                        : QtFuture::makeReadyFuture<QList<Activity>>(QList<Activity>{});
        });
    }
    bool desktopIndexingEnabled() override { return DesktopIndexService::isEnabled(); }
    void desktopIndexStartObserving() override { desktopIndex.startObserving(); }
    void desktopIndexScheduleReindex() override { desktopIndex.scheduleReindex(); }
    void startHealthMonitor() override { healthMonitor.start(data_); }
    void stopAutomation() override {
        if (automation_) {
            automation_->reset();
        }
    }
    void stopMatchScan() override {
        if (MatchScanService* const matchScan = matchScan_.get()) {
            matchScan->stop();
        }
    }
    void desktopIndexStop() override { desktopIndex.stopObserving(); }
    void clearEncryptionKeys() override { EncryptionService::shared().clearKeys(); }
    QFuture<void> desktopIndexClear() override {
        desktopIndex.clearIndex();
        return QtFuture::makeReadyFuture();
    }
    // The reset and the wipe stop the account's sync engines and wait until nothing holds them.
    QFuture<void> stopSyncEngines() override {
        SyncService* const sync = sync_.get();
        return sync != nullptr ? sync->stopSyncEngines() : QFuture<void>();
    }
    QFuture<void> detachSearch() override { return search_.detach(); }
    void startMcpServer() override {
        if (McpServerService* mcp = dataArea_.attachedMcpServer()) {
            mcp->startIfEnabled();
        }
    }
    QFuture<void> stopMcpServer() override {
        McpServerService* mcp = dataArea_.attachedMcpServer();
        return mcp != nullptr ? mcp->reset() : QFuture<void>();
    }
    void resumeAfterReset() override {
        if (SyncService* const sync = sync_.get()) {
            (void)sync->start();
        }
    }
    void resetSyncCursors() override {
        configuration_.setLastSyncTimestamp(0);
        configuration_.setLastChangesetVersion(0);
    }

    // ---- ContactWriteBack
    void applyWriteBackResult(const QUuid& contactId, const QUuid& channelId,
                              const std::optional<QString>& etag) override {
        data_.applyWriteBackResult(contactId, channelId, etag);
    }

  private:
    // The saved views' services, over the palette's commands loaded with their built-in table
    // first.
    static SavedViewStoreServices savedViewServices(DataManager& data, MessageRows& messages,
                                                    CommandRegistry& commands,
                                                    const AttachedSlot<MessageListOpener>& slot) {
        commands.loadDefaultCommands();
        return {&data, &commands,
                [&slot](const MessageFilter& f) {
                    if (MessageListOpener* const opener = slot.get()) {
                        opener->openMessageList(f);
                    }
                },
                &messages};
    }

    ConfigurationService& configuration_;
    std::shared_ptr<AuthenticationService> credentials_;
    SearchService& search_;
    DataArea& dataArea_;
    DataManager& data_;
    std::weak_ptr<ActionQueue> actionQueue_;
    // The sync area's, while it exists.
    AttachedSlot<SyncService> sync_{"sync"};
    AttachedSlot<MatchScanService> matchScan_{"matchScan"};
    // The application model's area's, while it exists.
    AttachedSlot<MessageListOpener> messageListOpener_{"messageListOpener"};

  public:
    // The sync area attaches its service and the connection suggestions' scan once made, and
    // detaches them before they go.
    void attachSync(SyncService& sync, MatchScanService& matchScan) {
        sync_.attach(sync);
        matchScan_.attach(matchScan);
    }
    void detachSync() {
        sync_.detach();
        matchScan_.detach();
    }
    // The sync service while attached, else null.
    [[nodiscard]] SyncService* attachedSync() const { return sync_.get(); }
    // The application model's area attaches what opens a view once the model exists, and
    // detaches it before the model goes; a view chosen without it opens nothing.
    void attachMessageListOpener(MessageListOpener& opener) { messageListOpener_.attach(opener); }
    void detachMessageListOpener() { messageListOpener_.detach(); }

    // The notifications area attaches the meeting reminders once the notifications exist.
    void attachMeetingReminders(MeetingReminderService& reminders) {
        meetingReminders_.attach(reminders);
    }
    void detachMeetingReminders() { meetingReminders_.detach(); }
    [[nodiscard]] MeetingReminderService* attachedMeetingReminders() const {
        return meetingReminders_.get();
    }

    // The messages area attaches the new-message notifier the sync service arms, wakes and
    // resets, and the automation service, which sign-out resets first.
    void attachMessages(MessageNotifier& notifier, std::shared_ptr<AutomationService> automation) {
        messageNotifier_.attach(notifier);
        automation_ = std::move(automation);
    }
    void detachMessages() {
        messageNotifier_.detach();
        automation_.reset();
    }
    [[nodiscard]] MessageNotifier* attachedMessageNotifier() const {
        return messageNotifier_.get();
    }
    // Empty while none is attached; a reader that keeps the reference sees the attachment.
    [[nodiscard]] const std::shared_ptr<AutomationService>& attachedAutomation() const {
        return automation_;
    }

    // The AI area attaches the scans behind the assist deck's background work.
    void attachScans(CommitmentScanService& commitmentScan, WeeklyReviewService& weeklyReview) {
        commitmentScan_.attach(commitmentScan);
        weeklyReview_.attach(weeklyReview);
    }
    void detachScans() {
        commitmentScan_.detach();
        weeklyReview_.detach();
    }
    [[nodiscard]] CommitmentScanService* attachedCommitmentScan() const {
        return commitmentScan_.get();
    }
    [[nodiscard]] WeeklyReviewService* attachedWeeklyReview() const { return weeklyReview_.get(); }

  private:
    // Those of the later areas, while attached.
    AttachedSlot<MeetingReminderService> meetingReminders_{"meetingReminders"};
    AttachedSlot<MessageNotifier> messageNotifier_{"messageNotifier"};
    std::shared_ptr<AutomationService> automation_;
    AttachedSlot<CommitmentScanService> commitmentScan_{"commitmentScan"};
    AttachedSlot<WeeklyReviewService> weeklyReview_{"weeklyReview"};

  public:
    // ---- made here
    // The palette's commands (the built-in table and one per saved view) and the one store of
    // saved views, reset whenever the account changes; it opens a view through the attached
    // MessageListOpener.
    CommandRegistry commandRegistry;
    SavedViewStore savedViews;

  private:
    const std::shared_ptr<DataManagerAssistSource> assistData_;

  public:
    // The assist deck over the data manager, forgotten on every account change, and the
    // actions its cards offer.
    AssistDeckModel assistDeck;
    AssistCardActionService assistActions;
    // Channel failures reach the sync error centre (and from there the toast) once each.
    AppHealthMonitor healthMonitor;

  private:
    EventLoopScheduler undoScheduler_;
    EventLoopScheduler desktopIndexScheduler_;

  public:
    // The recent message triage actions that can be taken back; forgotten on every connect and
    // sign-out.
    MessageUndoService messageUndo;
    // The desktop search index over the open account's activities, answered by the search
    // provider registered by a later area.
    DesktopIndexService desktopIndex;
};

}  // namespace corvanta::desktop
