// The main view area: the main window's root and the compose windows over the model.

#include "app/install/screens/main_view_area.hpp"

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSettings>
#include <QTimer>

#include "appmodel/app_data_model.hpp"
#include "appmodel/app_health_monitor.hpp"
#include "compose/local_draft_store.hpp"
#include "compose/signatures/account_tint.hpp"
#include "compose/window/compose_window_controller.hpp"
#include "data/activities/activity_hooks.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/change_names.hpp"
#include "data/contact_rows.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "data/sender_rows.hpp"
#include "live/change_center.hpp"
#include "live/queued_observer.hpp"
#include "log/app_log.hpp"
#include "mainview/main_view.hpp"
#include "messages/message_service.hpp"
#include "messages/scheduled_send.hpp"
#include "sync/queue/action_queue.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

// The activity rows and the action queue are captured as weak pointers, so these callbacks neither
// keep them alive nor touch them once they are gone. The health monitor and the sender rows are
// held by plain address and reference, and must outlive the services returned here.
MainViewServices mainViewServicesOver(const std::shared_ptr<ActivityRows>& activities,
                                      SenderRows& senders,
                                      const std::shared_ptr<ActionQueue>& actionQueue,
                                      AppHealthMonitor& healthMonitor) {
    const auto wallClock = appWallClock;
    MainViewServices mainViewServices;
    mainViewServices.health = &healthMonitor;
    mainViewServices.applyStartCorrection = [rows = std::weak_ptr(activities)](
                                                const ActivityStartCorrection& correction,
                                                Instant now, std::function<void(bool)> done) {
        // The correction is answered on both paths: with the rows gone, `done` gets false at once,
        // so a caller waiting for it is not left hanging. An empty `done` is skipped on that path.
        if (const auto held = rows.lock()) {
            held->applyStartCorrection(correction, now, std::move(done));
        } else if (done) {
            done(false);
        }
    };
    mainViewServices.log = [](const QString& line) { appLogText(line); };
    mainViewServices.now = wallClock;
    mainViewServices.composeSheet.waitForDurableStates = [queue = std::weak_ptr(actionQueue)](
                                                             const QUuid& id, double seconds) {
        // A queue that has gone gives an already finished future with the timed-out outcome, so
        // the compose sheet handles it just like a wait that ran out.
        const auto held = queue.lock();
        return held ? held->waitForDurableStates(id, seconds)
                    : QtFuture::makeReadyFuture(DurableActionOutcome::timedOut());
    };
    mainViewServices.composeSheet.recordSenderUnsubscribed = [&senders](const QString& sender) {
        return senders.recordSenderUnsubscribed(sender);
    };
    return mainViewServices;
}

}  // namespace

// Sends nothing by itself. It packs two ways of submitting into a ComposeSubmission, one that
// updates an existing scheduled send and one that queues a new message, and returns what the main
// view's compose sheet makes of them. Both callbacks hold their own copy of the draft, so later
// edits in the window do not reach them.
std::expected<QUuid, QString> ComposeAppServices::send(const ComposeContext& context,
                                                       const MessageDraft& draft) {
    ComposeSubmission submission;
    submission.scheduledFor = draft.scheduledFor;
    submission.updateScheduled = [this, draft](const QString& id) {
        // The wait gives an optional around the service's own answer. An empty one counts as
        // false, so the scheduled send is reported as updated only on a definite true.
        const std::optional<bool> updated =
            awaitInLocalLoop(messageService_->updateScheduledSend(id, draft));
        return updated.value_or(false);
    };
    submission.queue = [this, draft]() -> std::expected<QUuid, QString> {
        // The signature goes on first and the quoted message is appended to the signed draft;
        // swapping the two calls would sign a draft that already holds the quote.
        const std::optional<MessageDraft> ready = awaitInLocalLoop(
            messageService_->appendQuotedMessage(messageService_->applySignature(draft)));
        if (!ready) {
            return std::unexpected(QStringLiteral("The message could not be queued."));
        }
        // Failure comes in two layers here. An empty optional means the wait brought no answer and
        // gets the general text, while an error inside the SendResult passes on the service's own
        // description. Otherwise the id in the result is returned.
        const std::optional<MessageService::SendResult> answer =
            awaitInLocalLoop(messageService_->send(*ready, ActionType::send));
        if (!answer) {
            return std::unexpected(QStringLiteral("The message could not be queued."));
        }
        const MessageService::SendResult& sent = *answer;
        if (!sent) {
            return std::unexpected(sent.error().description());
        }
        return *sent;
    };
    return mainView_.composeSheet().send(context, submission);
}

void ComposeAppServices::discard(const ComposeContext& context) {
    mainView_.composeSheet().discard(context);
}

void ComposeAppServices::close(const ComposeContext& context) {
    // The request is cleared only while it is still this window's. If the model already holds a
    // request with another id, closing the old window leaves the new one alone.
    if (model_.composeContext() && model_.composeContext()->id == context.id) {
        model_.setComposeContext(std::nullopt);
    }
}

QFuture<bool> ComposeAppServices::saveLocalDraft(const MessageDraft& draft,
                                                 const QString& channelName, const QUuid& id) {
    return LocalDraftStore::shared().save(draft, channelName, id);
}

// The result is reduced to whether the service accepted the draft; its id or error text does not
// reach the window.
QFuture<bool> ComposeAppServices::queueDraftAction(const MessageDraft& draft) {
    return messageService_->send(draft, ActionType::saveDraft)
        .then([](const MessageService::SendResult& r) { return r.has_value(); });
}

std::optional<QString> ComposeAppServices::toast() {
    return model_.toastMessage();
}

void ComposeAppServices::setToast(std::optional<QString> toast) {
    model_.setToastMessage(std::move(toast));
}

QList<Channel> ComposeAppServices::channels() {
    return data_.channels();
}

QFuture<QList<Contact>> ComposeAppServices::contacts() {
    return contacts_.queryContacts();
}

QFuture<Message> ComposeAppServices::completeMessage(const Message& message) {
    return messages_.queryMessageWithBody(data_.accountFence(), message);
}

// The members are built in the order of the header: the main view, then the compose services that
// refer to it, then the windows whose factory uses those services. They are destroyed in reverse,
// so a window never outlasts what it calls. `messageService` is passed on as a reference to its
// owner's pointer, so a service made after this area is still found at the time of a send.
MainViewArea::MainViewArea(DataArea& dataArea, AccountServicesArea& accountServices,
                           WindowsArea& windowsArea,
                           std::unique_ptr<MessageService>& messageService, AppDataModel& model)
    : mainView_(model, mainViewServicesOver(dataArea.activityRows, *dataArea.senderRows,
                                            dataArea.actionQueue, accountServices.healthMonitor)),
      composeServices_(dataArea.data, *dataArea.contactRows, *dataArea.messageRows, messageService,
                       mainView_, model),
      composeWindows_([this](const ComposeContext& context) {
          // The same composeServices_ object fills four of these places, as host, draft store,
          // toast and sources.
          ComposeWindowController::Services s{
              {composeServices_, composeServices_, composeServices_, unreadableAttachmentNames,
               [this](int ms, std::function<void()> work) {
                   QTimer::singleShot(ms, &composeLater_, std::move(work));
               }},
              composeServices_,
              [](const QUuid& id) {
                  QSettings settings;
                  return accountTintColor(accountTint(id, settings));
              }};
          auto window = std::make_unique<ComposeWindowController>(context, std::move(s));
          ComposeWindowController* const w = window.get();
          // Both observers capture the bare window pointer, so their registrations have to end
          // with the window.
          const ChangeCenter::Token channels =
              observeQueued(ChangeCenter::shared(), changes::channelsUpdated, w,
                            [w](const ChangeNotification&) { w->channelsUpdated(); });
          const ChangeCenter::Token contacts =
              observeQueued(ChangeCenter::shared(), changes::contactsUpdated, w,
                            [w](const ChangeNotification&) { w->contactsUpdated(); });
          // By the time `destroyed` is emitted the controller part of the window is already gone,
          // so this handler works from copies of the tokens and does not touch the window.
          QObject::connect(window.get(), &QObject::destroyed, [channels, contacts] {
              ChangeCenter::shared().remove(channels);
              ChangeCenter::shared().remove(contacts);
          });
          return window;
      }) {
    auto& engine = windowsArea.engine;
    // composeWindows_ is the context of the connection, which therefore ends with this area even
    // if the model lives on.
    QObject::connect(&model, &AppDataModel::composeContextChanged, &composeWindows_,
                     [this, &model] { composeWindows_.follow(model.composeContext()); });
    AppControllers::of(engine).set(composeWindows_);
    AppControllers::of(engine).set(mainView_);
}

MainViewArea::~MainViewArea() = default;

}  // namespace corvanta::desktop
