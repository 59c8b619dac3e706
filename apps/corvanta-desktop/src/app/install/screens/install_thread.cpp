// The conversation screen of the thread pane, its attachments and inline replies.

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

AreaScope installThreadArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& sync = ctx.syncArea->sync;
    auto& engine = ctx.windowsArea->engine;
    auto& messageService = *ctx.messageService;
    auto& aiServices = *ctx.aiServices;
    auto& model = *ctx.model;
    auto& tracker = *ctx.tracker;
    auto& workspace = *ctx.workspace;
    auto& notifications = *ctx.notifications;

    // Attachment files of the open conversation (fetched through the provider engine while sync
    // runs) and the one attachment preview window.
    AttachmentCache::Options attachmentOptions;
    attachmentOptions.engine = [&sync] {
        return makeProviderAttachmentEngine(sync ? sync->providerEngineHandle() : nullptr);
    };
    attachmentOptions.inlineContent = mailInlineImageContent();
    const std::shared_ptr<AttachmentCache> attachmentCache =
        AttachmentCache::create(std::move(attachmentOptions));
    AttachmentPreview attachmentPreview;
    // The conversation screen of the thread pane: a fresh controller per conversation shown.
    ThreadDetailScreens threadDetailScreens([&data, &messageService, &model, &tracker,
                                             attachmentCache, &attachmentPreview, &aiServices,
                                             &notifications] {
        auto detailServices = ThreadDetailController::servicesOf(data, *messageService);
        detailServices.attachments = attachmentCache;
        detailServices.openFile = [](const QUrl& file) { return QDesktopServices::openUrl(file); };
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
        detailServices.openActivity = [&model](const Activity& a) { model.setSelectedActivity(a); };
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
    });
    QObject::connect(&model, &AppDataModel::pendingReplyDraftChanged, &threadDetailScreens,
                     [&threadDetailScreens] {
                         if (ThreadDetailController* c = threadDetailScreens.controller()) {
                             c->consumePendingReplyDraft();
                         }
                     });
    const auto followThreadPane = [&workspace, &threadDetailScreens] {
        const ThreadPaneController* pane = workspace.threadPaneController();
        if (pane != nullptr && pane->state() == ThreadPaneController::State::Detail) {
            threadDetailScreens.show(pane->displayedThread());
        } else {
            threadDetailScreens.clear();
        }
    };
    // The workspace makes a thread pane while its route shows a conversation and lets it go
    // after: each new pane is followed from the route change that made it.
    auto followedPane = std::make_shared<QPointer<ThreadPaneController>>();
    const auto followRoute = [&workspace, &threadDetailScreens, followedPane, followThreadPane] {
        ThreadPaneController* pane = workspace.threadPaneController();
        if (pane != nullptr && pane != followedPane->data()) {
            *followedPane = pane;
            QObject::connect(pane, &ThreadPaneController::stateChanged, &threadDetailScreens,
                             followThreadPane);
        }
        followThreadPane();
    };
    QObject::connect(&workspace, &Workspace::routeChanged, &threadDetailScreens, followRoute);
    followRoute();
    AppControllers::of(engine).set(AppControllers::ThreadDetailScreens, &threadDetailScreens);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
