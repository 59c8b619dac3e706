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
#include "commands/keyboard_shortcuts_manager.hpp"
#include "compose/inline/inline_reply_services.hpp"
#include "compose/signatures/account_tint.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "data/outbox_rows.hpp"
#include "live/change_center.hpp"
#include "live/queued_observer.hpp"
#include "log/app_log.hpp"
#include "messages/message_service.hpp"
#include "models/calendar/calendar.hpp"
#include "notifications/desktop_notifications.hpp"
#include "sync/sync_service.hpp"
#include "sync/transfer/attachment_cache.hpp"
#include "thread/detail/attachment_list.hpp"
#include "thread/detail/attachment_preview.hpp"
#include "thread/detail/thread_detail_screens.hpp"
#include "ui/app_controllers.hpp"
#include "ui/url_opener.hpp"
#include "workspace/workspace.hpp"

namespace corvanta::desktop {

namespace {

// Keeps the conversation screen in step with the workspace's thread pane and supplies what the
// screen needs. ThreadArea builds a detail controller on demand from a store, an attachment cache
// and a Links object, which carries navigation, replies and desktop actions to the application.
// Route changes lead to the current pane, and the pane's state decides whether a thread is shown
// or cleared. Starting an inline reply builds a separate controller with its own account and
// message adapters, which also listens for channel changes until it is destroyed.
std::shared_ptr<AttachmentCache> threadAttachmentCache(std::unique_ptr<SyncService>& sync) {
    AttachmentCache::Options attachmentOptions;
    // The sync pointer is captured by reference and read on each call, so the cache follows a sync
    // service that is made, replaced or dropped later. While there is none, a null handle is
    // passed on.
    attachmentOptions.engine = [&sync] {
        return makeProviderAttachmentEngine(sync ? sync->providerEngineHandle() : nullptr);
    };
    attachmentOptions.inlineContent = mailInlineImageContent();
    return AttachmentCache::create(std::move(attachmentOptions));
}

}  // namespace

// The application model's side of the conversation screen, its inline replies and the desktop
// around it.
class ThreadArea::Links final : public ThreadNavigation,
                                public ThreadReplies,
                                public ThreadDesktop {
  public:
    // messageService is kept as a reference to the owning pointer, not to the service, so a reply
    // started later uses whichever service the pointer holds then.
    Links(DataManager& data, MessageRows& messages, std::unique_ptr<MessageService>& messageService,
          AiAppServices& aiServices, AppDataModel& model, ActivityTracker& tracker,
          DesktopNotifications& notifications)
        : data_(data),
          messages_(messages),
          messageService_(messageService),
          aiServices_(aiServices),
          model_(model),
          tracker_(tracker),
          notifications_(notifications) {}

    void openOutbox() override {
        model_.navigate(ViewState::plain(ViewState::Kind::scheduledMessages));
    }
    void openActivity(const Activity& activity) override { model_.setSelectedActivity(activity); }
    // The tracker's result is deliberately discarded; the screen gets no answer from this call.
    void trackAsActivity(const MessageThread& thread) override {
        (void)tracker_.trackAsActivity(thread, true, std::nullopt, TrackingOrigin::userSingle);
    }
    void closeThread() override { model_.selectThread(std::nullopt); }
    void selectNextThread() override { model_.selectNextThread(); }

    QFuture<QList<Channel>> channels(const QUuid& id) override {
        // The data manager answers at once, so the list is wrapped in an already finished future
        // to fit the asynchronous interface.
        return QtFuture::makeReadyFuture(data_.channels(QSet<QUuid>{id}, std::nullopt));
    }
    bool isEnabledEmailChannel(const QUuid& id) override {
        const QList<Channel> email = model_.enabledEmailChannels();
        // The id has to be among the enabled email channels: a channel of another kind, or a
        // disabled one, gives false, and so does an empty list.
        return std::any_of(email.cbegin(), email.cend(),
                           [&id](const Channel& c) { return c.id == id; });
    }
    std::optional<PendingReplyDraft> pendingReplyDraft() override {
        return model_.pendingReplyDraft();
    }
    // The composer took the draft: a reply draft kept from a notification is now safe.
    void clearPendingReplyDraft() override {
        // The draft is read before the model is cleared, because the notification router needs to
        // know which one was taken. With no pending draft the router is not called, and the
        // clearing below changes nothing of substance.
        if (const std::optional<PendingReplyDraft> taken = model_.pendingReplyDraft()) {
            notifications_.router().replyDraftTaken(*taken);
        }
        model_.setPendingReplyDraft({});
    }
    std::unique_ptr<InlineReplyPanelController> makeInlineReply(
        const InlineReplyMode& mode, const Channel& channel, std::optional<QString> body,
        std::optional<QString> conversation, std::function<void()> onClose) override;

    // Links go through the application's own opener, whereas files below go straight to the
    // desktop's handler.
    bool openUrl(const QUrl& url) override { return UrlOpener::shared().open(url); }
    bool openFile(const QUrl& file) override { return QDesktopServices::openUrl(file); }
    void log(const QString& line) override { appLogText(line); }
    QString chordText(const QString& actionId) override {
        return KeyboardShortcutsManager::shared().chordText(actionId);
    }
    void observeShortcuts(QObject* context, std::function<void()> changed) override {
        // The context object bounds the connection: Qt drops it when the context is destroyed, so
        // the callback cannot run after that.
        QObject::connect(&KeyboardShortcutsManager::shared(),
                         &KeyboardShortcutsManager::shortcutsChanged, context, std::move(changed));
    }

  private:
    DataManager& data_;
    MessageRows& messages_;
    std::unique_ptr<MessageService>& messageService_;
    AiAppServices& aiServices_;
    AppDataModel& model_;
    ActivityTracker& tracker_;
    DesktopNotifications& notifications_;
};

namespace {

// The account of an inline reply: the data manager's channels and addresses, the name the
// person gave, the tints of the settings.
class InlineReplyAccountOver final : public ReplyAccount {
  public:
    InlineReplyAccountOver(DataManager& data, AppDataModel& model) : data_(data), model_(model) {}
    QList<Channel> channels() override { return data_.channels(); }
    QSet<QString> ownEmailAddresses() override { return data_.ownEmailAddresses(); }
    std::optional<QString> ownName() override {
        QString name = model_.senderName();
        // An empty name is reported as no name, so callers test one condition: "" gives an empty
        // optional, "Ann" gives "Ann".
        return name.isEmpty() ? std::nullopt : std::optional(std::move(name));
    }
    QColor tintColor(const QUuid& channelId) override {
        // The settings are opened on each call, so a tint changed in the meantime is picked up by
        // the next lookup.
        QSettings settings;
        return accountTintColor(accountTint(channelId, settings));
    }

  private:
    DataManager& data_;
    AppDataModel& model_;
};

// The original's stored body through the message rows, for the account open now; the
// signature, the quote and the send through the messages area's service.
class InlineReplyMessagesOver final : public ReplyMessages {
  public:
    InlineReplyMessagesOver(DataManager& data, MessageRows& messages,
                            std::unique_ptr<MessageService>& messageService)
        : data_(data), messages_(messages), messageService_(messageService) {}
    QFuture<Message> completeMessage(const Message& message) override {
        // The fence is fetched at the moment of the call, which ties the query to the account open
        // then rather than to the one open when the reply panel was made.
        return messages_.queryMessageWithBody(data_.accountFence(), message);
    }
    MessageDraft applySignature(const MessageDraft& draft) override {
        // Reads through the reference to the owning pointer, so a service must be present whenever
        // a reply signs, quotes or sends.
        return messageService_->applySignature(draft);
    }
    QFuture<MessageDraft> appendQuotedMessage(const MessageDraft& draft) override {
        return messageService_->appendQuotedMessage(draft);
    }
    QFuture<std::expected<QUuid, MessageServiceError>> send(const MessageDraft& draft) override {
        return messageService_->send(draft, ActionType::send);
    }

  private:
    DataManager& data_;
    MessageRows& messages_;
    std::unique_ptr<MessageService>& messageService_;
};

}  // namespace

// Defined here, after the two adapters, because it creates both of them and they are local to this
// source.
std::unique_ptr<InlineReplyPanelController> ThreadArea::Links::makeInlineReply(
    const InlineReplyMode& mode, const Channel& channel, std::optional<QString> body,
    std::optional<QString> conversation, std::function<void()> onClose) {
    InlineReplyController::Services s;
    s.account = std::make_shared<InlineReplyAccountOver>(data_, model_);
    s.messages = std::make_shared<InlineReplyMessagesOver>(data_, messages_, messageService_);
    // Captures the model by reference, so the model must outlive the panel.
    s.showToast = [&model = model_](const QString& text) { model.showToast(text); };
    s.streamDraftReply = draftReplyStreamerOf(aiServices_.ai());
    // Evaluated each time the reply asks, so a change of the current calendar is not missed by a
    // panel that stays open. The model tier below, by contrast, is fixed when the panel is made.
    s.calendar = [] { return Calendar::current(); };
    auto panel = std::make_unique<InlineReplyController>(
        std::move(s), InlineReplyController::Inputs{mode, channel, std::move(onClose),
                                                    std::move(body), std::move(conversation),
                                                    draftModelTierFor(aiServices_.ai())});
    // The account picker follows the channel list; the change may be posted off the GUI
    // thread, so it is handed over there.
    InlineReplyController* const p = panel.get();
    const ChangeCenter::Token token =
        observeQueued(ChangeCenter::shared(), changes::channelsUpdated, p,
                      [p](const ChangeNotification&) { p->channelsUpdated(); });
    // The panel's owner knows nothing of the token, so the panel's own destruction removes the
    // observer. The token is captured by value because this function has returned by then; without
    // the removal, each closed reply would leave a registration behind.
    QObject::connect(panel.get(), &QObject::destroyed,
                     [token] { ChangeCenter::shared().remove(token); });
    return panel;
}

// messageService must already hold a service, because it is dereferenced for the detail store
// during construction. The controllers made by the factory borrow over_, links_ and
// attachmentPreview_ as plain pointers, so these have to outlive them.
ThreadArea::ThreadArea(DataArea& dataArea, SyncArea& syncArea, WindowsArea& windowsArea,
                       std::unique_ptr<MessageService>& messageService, AiAppServices& aiServices,
                       AppDataModel& model, ActivityTracker& tracker, Workspace& workspace,
                       DesktopNotifications& notifications)
    : attachmentCache_(threadAttachmentCache(syncArea.sync)),
      over_(std::make_unique<ThreadDetailOver>(dataArea.data, *dataArea.messageRows,
                                               *dataArea.outboxRows, *messageService)),
      links_(std::make_unique<Links>(dataArea.data, *dataArea.messageRows, messageService,
                                     aiServices, model, tracker, notifications)),
      threadDetailScreens_([this] {
          ThreadDetailController::Services services;
          services.store = over_.get();
          services.relations = over_.get();
          services.triage = over_.get();
          services.navigation = links_.get();
          services.replies = links_.get();
          services.desktop = links_.get();
          services.attachments = attachmentCache_;
          services.preview = &attachmentPreview_;
          return std::make_unique<ThreadDetailController>(std::move(services));
      }) {
    auto& engine = windowsArea.engine;
    QObject::connect(&model, &AppDataModel::pendingReplyDraftChanged, &threadDetailScreens_,
                     [this] {
                         // A controller may not exist when a draft arrives. The draft then stays
                         // in the model, as nothing here clears it.
                         if (ThreadDetailController* c = threadDetailScreens_.controller()) {
                             c->consumePendingReplyDraft();
                         }
                     });
    const auto followThreadPane = [&workspace, this] {
        const ThreadPaneController* pane = workspace.threadPaneController();
        // Only the Detail state has a conversation to show. With no pane, or a pane in another
        // state, the screen is cleared so the previous thread does not linger.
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
        // Connects once per pane. If the route changes three times while the same pane lives, only
        // the first change connects; otherwise one state change would run the handler three times.
        if (pane != nullptr && pane != followedPane->data()) {
            *followedPane = pane;
            QObject::connect(pane, &ThreadPaneController::stateChanged, &threadDetailScreens_,
                             followThreadPane);
        }
        // Runs on each route change, even for a pane already followed or for none, so the screen
        // also clears when the pane goes away.
        followThreadPane();
    };
    QObject::connect(&workspace, &Workspace::routeChanged, &threadDetailScreens_, followRoute);
    // The route may already show a conversation at this point, and no signal will repeat that, so
    // the handler is run once by hand.
    followRoute();
    AppControllers::of(engine).set(threadDetailScreens_);
}

// Kept in this source because Links is complete only here, and destroying the object behind links_
// needs its full type.
ThreadArea::~ThreadArea() = default;

}  // namespace corvanta::desktop
