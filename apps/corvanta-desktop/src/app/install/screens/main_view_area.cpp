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
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/sender_rows.hpp"
#include "live/change_center.hpp"
#include "log/app_log.hpp"
#include "mainview/main_view.hpp"
#include "messages/message_service.hpp"
#include "messages/scheduled_send.hpp"
#include "sync/queue/action_queue.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

MainViewServices mainViewServicesOver(DataManager& data, SenderRows& senders,
                                      const std::shared_ptr<ActionQueue>& actionQueue,
                                      AppHealthMonitor& healthMonitor) {
    const auto wallClock = appWallClock;
    MainViewServices mainViewServices;
    mainViewServices.health = &healthMonitor;
    mainViewServices.applyStartCorrection = [&data](const ActivityStartCorrection& correction,
                                                    Instant now) {
        return data.applyStartCorrection(correction, now);
    };
    mainViewServices.log = [](const QString& line) { appLogText(line); };
    mainViewServices.now = wallClock;
    mainViewServices.composeSheet.waitForDurableStates = [queue = std::weak_ptr(actionQueue)](
                                                             const QUuid& id, double seconds) {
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

MainViewArea::MainViewArea(DataArea& dataArea, AccountServicesArea& accountServices,
                           WindowsArea& windowsArea,
                           std::unique_ptr<MessageService>& messageService, AppDataModel& model)
    : mainView_(model, mainViewServicesOver(dataArea.data, *dataArea.senderRows,
                                            dataArea.actionQueue, accountServices.healthMonitor)),
      composeWindows_([&data = dataArea.data, &messageService, &model, &mainView = mainView_,
                       &composeLater = composeLater_](const ComposeContext& context) {
          ComposeWindowController::Services s;
          s.channels = [&data] { return data.channels(); };
          s.contacts = [&data] { return data.queryContacts(); };
          s.completeMessage = [&data](const Message& m) { return data.messageWithBody(m); };
          s.tintColor = [](const QUuid& id) {
              QSettings settings;
              return accountTintColor(accountTint(id, settings));
          };
          s.compose.onSend = [&messageService, &mainView, context](const MessageDraft& d) {
              ComposeSubmission submission;
              submission.scheduledFor = d.scheduledFor;
              submission.updateScheduled = [&messageService, d](const QString& id) {
                  const std::optional<bool> updated =
                      awaitInLocalLoop(messageService->updateScheduledSend(id, d));
                  return updated.value_or(false);
              };
              submission.queue = [&messageService, d]() -> std::expected<QUuid, QString> {
                  const MessageDraft ready =
                      messageService->appendQuotedMessage(messageService->applySignature(d));
                  const std::optional<MessageService::SendResult> answer =
                      awaitInLocalLoop(messageService->send(ready, ActionType::send));
                  if (!answer) {
                      return std::unexpected(QStringLiteral("The message could not be queued."));
                  }
                  const MessageService::SendResult& sent = *answer;
                  if (!sent) {
                      return std::unexpected(sent.error().description());
                  }
                  return *sent;
              };
              return mainView.composeSheet().send(context, submission);
          };
          s.compose.onDiscard = [&mainView, context] { mainView.composeSheet().discard(context); };
          s.compose.unreadableAttachmentNames = unreadableAttachmentNames;
          s.compose.saveLocalDraft = [](const MessageDraft& d, const QString& name,
                                        const QUuid& id) {
              return LocalDraftStore::shared().save(d, name, id);
          };
          s.compose.queueDraftAction = [&messageService](const MessageDraft& d) {
              return messageService->send(d, ActionType::saveDraft)
                  .then([](const MessageService::SendResult& r) { return r.has_value(); });
          };
          s.compose.later = [&composeLater](int ms, std::function<void()> work) {
              QTimer::singleShot(ms, &composeLater, std::move(work));
          };
          s.compose.toast = [&model] { return model.toastMessage(); };
          s.compose.setToast = [&model](std::optional<QString> t) {
              model.setToastMessage(std::move(t));
          };
          s.compose.close = [&model, id = context.id] {
              if (model.composeContext() && model.composeContext()->id == id) {
                  model.setComposeContext(std::nullopt);
              }
          };
          auto window = std::make_unique<ComposeWindowController>(context, std::move(s));
          QPointer<ComposeWindowController> weak(window.get());
          const auto follow = [weak](const QString& change) {
              return ChangeCenter::shared().observe(
                  change, [weak, change](const ChangeNotification&) {
                      QMetaObject::invokeMethod(
                          qApp,
                          [weak, change] {
                              if (weak && change == changes::channelsUpdated) {
                                  weak->channelsUpdated();
                              } else if (weak) {
                                  weak->contactsUpdated();
                              }
                          },
                          Qt::QueuedConnection);
                  });
          };
          const ChangeCenter::Token channels = follow(changes::channelsUpdated);
          const ChangeCenter::Token contacts = follow(changes::contactsUpdated);
          QObject::connect(window.get(), &QObject::destroyed, [channels, contacts] {
              ChangeCenter::shared().remove(channels);
              ChangeCenter::shared().remove(contacts);
          });
          return window;
      }) {
    auto& engine = windowsArea.engine;
    QObject::connect(&model, &AppDataModel::composeContextChanged, &composeWindows_,
                     [this, &model] { composeWindows_.follow(model.composeContext()); });
    AppControllers::of(engine).set(composeWindows_);
    AppControllers::of(engine).set(mainView_);
}

MainViewArea::~MainViewArea() = default;

}  // namespace corvanta::desktop
