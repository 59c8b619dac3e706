// The outbox area: the Outbox and senders screens over the data manager and the action queue,
// and the sync status of the sidebar and the tray.

#include "app/install/screens/outbox_area.hpp"

#include "app/composition.hpp"
#include "app/install/screens/tray_area.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "account/account_manager.hpp"
#include "ai/app/ai_app_services.hpp"
#include "appmodel/app_data_model.hpp"
#include "appmodel/sync_error_center.hpp"
#include "data/data_manager.hpp"
#include "data/outbox_rows.hpp"
#include "data/sender_rows.hpp"
#include "log/app_log.hpp"
#include "net/cloud_address.hpp"
#include "outbox/outbox_screens.hpp"
#include "outbox/sync_status_view.hpp"
#include "shell/configuration_service.hpp"
#include "shell/tray_menu.hpp"
#include "store/local_data_service.hpp"
#include "sync/queue/action_queue.hpp"
#include "sync/sync_service.hpp"
#include "tray/tray_window.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

// The status model's published sources: the sync service while it exists, the account, the
// background jobs and the channel errors.
class OutboxSyncStatusFeed final : public SyncStatusFeed {
  public:
    // Keeps a reference to the owner's unique_ptr and not to the service itself, so each read sees
    // whether the sync service exists at that moment. While it does not, the status is a default
    // one and the activity list is empty.
    OutboxSyncStatusFeed(std::unique_ptr<SyncService>& sync, AccountManager& account)
        : sync_(sync), account_(account) {}

    SyncServiceStatus syncStatus() override {
        return sync_ ? sync_->status() : SyncServiceStatus();
    }
    QList<SyncActivity> syncActivities() override {
        QList<SyncActivity> out;
        if (sync_) {
            for (const SyncActivity& a : sync_->activeSyncActivities()) {
                out.append(a);
            }
        }
        return out;
    }
    // No model download reports here.
    std::optional<double> downloadProgress() override { return std::nullopt; }
    bool needsReauthentication() override { return account_.needsReauthentication(); }
    std::optional<QString> deviceRegistrationBlockMessage() override {
        return account_.deviceRegistrationBlockMessage();
    }
    QList<BackgroundActivity> backgroundActivities() override {
        return BackgroundActivityCenter::shared().activities();
    }
    std::optional<SyncErrorEvent> latestChannelError() override {
        return SyncErrorCenter::shared().latestError();
    }
    void observeSources(QObject* context, std::function<void()> changed) override {
        // The sync service is connected only if it exists at this call; the other three sources
        // are connected in either case. Every connection has `context` as its receiver, so all of
        // them end when it is destroyed.
        if (sync_) {
            QObject::connect(sync_.get(), &SyncService::statusChanged, context, changed);
        }
        QObject::connect(&account_, &AccountManager::sessionChanged, context, changed);
        QObject::connect(&BackgroundActivityCenter::shared(),
                         &BackgroundActivityCenter::activitiesChanged, context, changed);
        QObject::connect(&SyncErrorCenter::shared(), &SyncErrorCenter::latestErrorChanged, context,
                         changed);
    }
    // The network's return: the sync service restarts its stream, on its own thread.
    void nudgeReconnect(const QString& reason) override {
        // The service can be deleted between this call and the moment the queued one runs. The
        // lambda therefore carries a QPointer and its own copy of the reason, and checks the
        // pointer again before using it.
        SyncService* const sync = sync_.get();
        if (sync == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            sync,
            [service = QPointer<SyncService>(sync), reason] {
                if (service) {
                    (void)service->nudgeInternalSyncReconnect(reason);
                }
            },
            Qt::QueuedConnection);
    }

  private:
    std::unique_ptr<SyncService>& sync_;
    AccountManager& account_;
};

// A cloud on this machine (a development build's Localhost environment) answers over loopback
// whatever the system says of its network: never "Offline".
class LoopbackSyncStatusNetwork final : public SyncStatusNetwork {
  public:
    // Reachability is constant here, so there is no change to report and observeNetwork drops its
    // callback.
    bool reachable() override { return true; }
    void observeNetwork(QObject*, std::function<void(bool)>) override {}
};

// The status model of a sync status view over the store, the sync service and the account.
std::function<std::unique_ptr<SyncStatusModel>()> outboxSyncStatusModels(
    const ConfigurationService& configuration, DataManager& data, OutboxRows& outbox,
    std::unique_ptr<SyncService>& sync, AccountManager& account) {
    // Both conditions are needed: with a loopback host but loopback HTTP not allowed, this is
    // false and the models get a null network source.
    const bool cloudOnThisMachine =
        configuration.allowsLoopbackHttp() && isLoopbackHost(QUrl(configuration.apiURL()).host());
    // Shared by every model the view makes; the view lets its model go before its services.
    auto store = std::make_shared<SyncStatusStoreOver>(data, outbox);
    auto feed = std::make_shared<OutboxSyncStatusFeed>(sync, account);
    auto loopback = cloudOnThisMachine ? std::make_shared<LoopbackSyncStatusNetwork>() : nullptr;
    // Each call makes a new model around the same store, feed and network. The model receives bare
    // pointers, and the shared pointers captured here are what keeps those objects alive, so this
    // function has to outlive the models it makes.
    return [store, feed, loopback] {
        SyncStatusSources sources;
        sources.store = store.get();
        sources.feed = feed.get();
        sources.network = loopback.get();
        sources.log = [](const QString& line) { appLogText(line); };
        return std::make_unique<SyncStatusModel>(std::move(sources));
    };
}

}  // namespace

// The queue is held weakly, here and in the calls below: once it is gone they do nothing. While it
// exists, the lock keeps it alive for the length of the call, and the result is deliberately
// dropped.
void OutboxAppServices::wakeQueue() {
    if (const auto held = queue_.lock()) {
        (void)held->wakeAfterQueuedActions(appWallClock());
    }
}

void OutboxAppServices::afterRetry() {
    if (const auto held = queue_.lock()) {
        (void)held->repairAfterRetry();
    }
}

// The data service is looked up on the calling thread, but the read itself runs on the database
// queue and answers through the future. A null service gives an empty list, which the caller
// cannot tell from having no failed actions.
QFuture<QList<corvanta_core::ActionQueueEntry>> OutboxAppServices::loadFailedActions() {
    return data_.dbQueue().run([service = data_.localDataService()] {
        return service != nullptr ? service->failedUserActions()
                                  : QList<corvanta_core::ActionQueueEntry>();
    });
}

void OutboxAppServices::requeueFailedActions() {
    if (const auto held = queue_.lock()) {
        (void)held->requeueFailedActions();
    }
}

void OutboxAppServices::discardFailedActions() {
    if (const auto held = queue_.lock()) {
        (void)held->discardFailedActions();
    }
}

void OutboxAppServices::discardFailedAction(const QString& id) {
    if (const auto held = queue_.lock()) {
        (void)held->discardFailedAction(id);
    }
}

// Setting the request in the model is all that is needed: MainViewArea follows the model's compose
// context and has the compose windows act on it.
void OutboxAppServices::openCompose(const ComposeContext& context) {
    model_.setComposeContext(context);
}

void OutboxAppServices::showToast(const QString& text) {
    model_.showToast(text);
}

// Returns icon, text and tone, in that order. The tone becomes a plain word: warning and accent
// keep their names, and any other value falls through to "normal".
std::tuple<QString, QString, QString> OutboxAppServices::aiStatus() {
    const AIStatusSummary ai = ai_.ai().statusSummary();
    return std::tuple(ai.icon, ai.text,
                      ai.tone == AIStatusSummary::Tone::warning  ? QStringLiteral("warning")
                      : ai.tone == AIStatusSummary::Tone::accent ? QStringLiteral("accent")
                                                                 : QStringLiteral("normal"));
}

// The sidebar and the tray each call outboxSyncStatusModels, so they share no store, feed or
// model, though both read the same sync service and account. The sync service is passed as its
// owner's unique_ptr, so it may be null when this area is made.
OutboxArea::OutboxArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea,
                       AccountArea& accountArea, WindowsArea& windowsArea, TrayArea& trayArea,
                       AiAppServices& aiServices, AppDataModel& model, TrayPopupWindow& trayWindow)
    : services_(dataArea.data, dataArea.actionQueue, model, aiServices),
      outboxStore_(dataArea.data, *dataArea.outboxRows),
      sendersStore_(*dataArea.senderRows),
      outboxScreens_(
          [this] {
              // outboxStore_ and services_ each fill two places because each implements two of the
              // interfaces the Outbox screen asks for.
              return OutboxServices{outboxStore_, outboxStore_, services_, services_, appWallClock};
          },
          [this] {
              return SendersServices{sendersStore_, services_};
          }),
      sidebarSyncStatus_(
          {outboxSyncStatusModels(session.configuration, dataArea.data, *dataArea.outboxRows,
                                  syncArea.sync, accountArea.account),
           services_, services_, appWallClock}),
      traySyncStatus_(
          {outboxSyncStatusModels(session.configuration, dataArea.data, *dataArea.outboxRows,
                                  syncArea.sync, accountArea.account),
           services_, services_, appWallClock}) {
    auto& engine = windowsArea.engine;
    auto& tray = trayArea.tray;
    // One function feeds both the tray and its popup window, so the two show the same text. The
    // popup is captured by reference and has to live as long as the connection below.
    const auto showTraySyncStatus = [&tray, &trayWindow, this] {
        tray.setSyncStatus(traySyncStatus_.icon(), traySyncStatus_.text());
        trayWindow.setSyncText(traySyncStatus_.text());
    };
    QObject::connect(&traySyncStatus_, &SyncStatusView::summaryChanged, &tray, showTraySyncStatus);
    // The signal tells only of later changes, so the first status is pushed by hand; without this
    // call the tray would get none until something changed.
    showTraySyncStatus();
    // Only the screens and the sidebar's status are registered with the engine. The tray's status
    // reaches the user through the function above.
    AppControllers::of(engine).set(outboxScreens_);
    AppControllers::of(engine).set(sidebarSyncStatus_);
}

OutboxArea::~OutboxArea() = default;

}  // namespace corvanta::desktop
