// The thread area: the conversation screen of the thread pane over the workspace's route, with
// the attachments of the open conversation and inline replies.

#include "app/install/screens/thread_area.hpp"

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSettings>

#include "ai/app/ai_app_services.hpp"
#include "ai/enrichment/activity_tracking.hpp"
#include "appmodel/app_data_model.hpp"
#include "compose/inline/inline_reply_services.hpp"
#include "compose/signatures/account_tint.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "live/change_center.hpp"
#include "messages/message_service.hpp"
#include "models/calendar/calendar.hpp"
#include "notifications/desktop_notifications.hpp"
#include "shell/app_log.hpp"
#include "sync/sync_service.hpp"
#include "sync/transfer/attachment_cache.hpp"
#include "thread/attachment_list.hpp"
#include "thread/attachment_preview.hpp"
#include "thread/thread_detail_screens.hpp"
#include "ui/app_controllers.hpp"
#include "workspace/workspace.hpp"

namespace corvanta::desktop {

namespace {

std::shared_ptr<AttachmentCache> threadAttachmentCache(std::unique_ptr<SyncService>& sync) {
    AttachmentCache::Options attachmentOptions;
    attachmentOptions.engine = [&sync] {
        return makeProviderAttachmentEngine(sync ? sync->providerEngineHandle() : nullptr);
    };
    attachmentOptions.inlineContent = mailInlineImageContent();
    return AttachmentCache::create(std::move(attachmentOptions));
}

}  // namespace

ThreadArea::ThreadArea(DataArea& dataArea, SyncArea& syncArea, WindowsArea& windowsArea,
                       std::unique_ptr<MessageService>& messageService, AiAppServices& aiServices,
                       AppDataModel& model, ActivityTracker& tracker, Workspace& workspace,
                       DesktopNotifications& notifications)
    : attachmentCache_(threadAttachmentCache(syncArea.sync)),
      threadDetailScreens_([&data = dataArea.data, &messageService, &model, &tracker,
                            attachmentCache = attachmentCache_,
                            &attachmentPreview = attachmentPreview_, &aiServices, &notifications] {
          auto detailServices = ThreadDetailController::servicesOf(data, *messageService);
          detailServices.attachments = attachmentCache;
          detailServices.openFile = [](const QUrl& file) {
              return QDesktopServices::openUrl(file);
          };
          detailServices.preview = &attachmentPreview;
          detailServices.openOutbox = [&model] {
              model.navigate(ViewState::plain(ViewState::Kind::scheduledMessages));
          };
          detailServices.isEnabledEmailChannel = [&model](const QUuid& id) {
              const QList<Channel> email = model.enabledEmailChannels();
              return std::any_of(email.cbegin(), email.cend(),
                                 [&id](const Channel& c) { return c.id == id; });
          };
          detailServices.pendingReplyDraft = [&model] { return model.pendingReplyDraft(); };
          // The composer took the draft: a reply draft kept from a notification is now safe.
          detailServices.clearPendingReplyDraft = [&model, &notifications] {
              if (const std::optional<PendingReplyDraft> taken = model.pendingReplyDraft()) {
                  notifications.router().replyDraftTaken(*taken);
              }
              model.setPendingReplyDraft({});
          };
          detailServices.openActivity = [&model](const Activity& a) {
              model.setSelectedActivity(a);
          };
          detailServices.trackAsActivity = [&tracker](const MessageThread& thread) {
              (void)tracker.trackAsActivity(thread, true, std::nullopt, TrackingOrigin::userSingle);
          };
          detailServices.closeThread = [&model] { model.selectThread(std::nullopt); };
          detailServices.selectNextThread = [&model] { model.selectNextThread(); };
          detailServices.log = [](const QString& line) { appLogText(line); };
          detailServices.makeInlineReply =
              [&data, &messageService, &model, &aiServices](
                  const InlineReplyMode& mode, const Channel& channel, std::optional<QString> body,
                  std::optional<QString> conversation,
                  std::function<void()> onClose) -> std::unique_ptr<QObject> {
              InlineReplyController::Services s;
              s.channels = [&data] { return data.channels(); };
              s.ownEmailAddresses = [&data] { return data.ownEmailAddresses(); };
              s.ownName = [&model]() -> std::optional<QString> {
                  QString name = model.senderName();
                  return name.isEmpty() ? std::nullopt : std::optional(std::move(name));
              };
              s.completeMessage = [&data](const Message& m) { return data.messageWithBody(m); };
              s.applySignature = [&messageService](const MessageDraft& d) {
                  return messageService->applySignature(d);
              };
              s.appendQuotedMessage = [&messageService](const MessageDraft& d) {
                  return messageService->appendQuotedMessage(d);
              };
              s.send = [&messageService](const MessageDraft& d) {
                  return messageService->send(d, ActionType::send);
              };
              s.showToast = [&model](const QString& text) { model.showToast(text); };
              s.streamDraftReply = draftReplyStreamerOf(aiServices.ai());
              s.tintColor = [](const QUuid& id) {
                  QSettings settings;
                  return accountTintColor(accountTint(id, settings));
              };
              s.calendar = [] { return Calendar::current(); };
              auto panel = std::make_unique<InlineReplyController>(
                  std::move(s),
                  InlineReplyController::Inputs{mode, channel, std::move(onClose), std::move(body),
                                                std::move(conversation)});
              // The account picker follows the channel list; the change may be posted off the
              // GUI thread, so it is handed over there.
              QPointer<InlineReplyController> weak(panel.get());
              const ChangeCenter::Token token = ChangeCenter::shared().observe(
                  changes::channelsUpdated, [weak](const ChangeNotification&) {
                      QMetaObject::invokeMethod(
                          qApp,
                          [weak] {
                              if (weak) {
                                  weak->channelsUpdated();
                              }
                          },
                          Qt::QueuedConnection);
                  });
              QObject::connect(panel.get(), &QObject::destroyed,
                               [token] { ChangeCenter::shared().remove(token); });
              return panel;
          };
          return std::make_unique<ThreadDetailController>(std::move(detailServices));
      }) {
    auto& engine = windowsArea.engine;
    QObject::connect(&model, &AppDataModel::pendingReplyDraftChanged, &threadDetailScreens_,
                     [this] {
                         if (ThreadDetailController* c = threadDetailScreens_.controller()) {
                             c->consumePendingReplyDraft();
                         }
                     });
    const auto followThreadPane = [&workspace, this] {
        const ThreadPaneController* pane = workspace.threadPaneController();
        if (pane != nullptr && pane->state() == ThreadPaneController::State::Detail) {
            threadDetailScreens_.show(pane->displayedThread());
        } else {
            threadDetailScreens_.clear();
        }
    };
    // The workspace makes a thread pane while its route shows a conversation and lets it go
    // after: each new pane is followed from the route change that made it.
    auto followedPane = std::make_shared<QPointer<ThreadPaneController>>();
    const auto followRoute = [&workspace, this, followedPane, followThreadPane] {
        ThreadPaneController* pane = workspace.threadPaneController();
        if (pane != nullptr && pane != followedPane->data()) {
            *followedPane = pane;
            QObject::connect(pane, &ThreadPaneController::stateChanged, &threadDetailScreens_,
                             followThreadPane);
        }
        followThreadPane();
    };
    QObject::connect(&workspace, &Workspace::routeChanged, &threadDetailScreens_, followRoute);
    followRoute();
    AppControllers::of(engine).set(threadDetailScreens_);
}

ThreadArea::~ThreadArea() = default;

}  // namespace corvanta::desktop
