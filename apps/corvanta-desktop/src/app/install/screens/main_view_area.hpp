#pragma once

// The main window's root and the compose windows.

#include <QObject>
#include <memory>

#include "compose/window/compose_window_controller.hpp"
#include "mainview/main_view.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AppDataModel;
class DataArea;
class ContactRows;
class DataManager;
class MessageRows;
class MessageService;
class WindowsArea;

// A compose window's host over the main view's compose sheet and the messages area's message
// service (which is there whenever a window sends or saves), its toast in the application model
// and what it reads from the data manager and the stored contacts.
class ComposeAppServices final : public ComposeHost,
                                 public ComposeDraftStore,
                                 public ComposeToast,
                                 public ComposeWindowSources {
  public:
    ComposeAppServices(DataManager& data, ContactRows& contacts, MessageRows& messages,
                       std::unique_ptr<MessageService>& messageService,
                       MainViewController& mainView, AppDataModel& model)
        : data_(data),
          contacts_(contacts),
          messages_(messages),
          messageService_(messageService),
          mainView_(mainView),
          model_(model) {}

    std::expected<QUuid, QString> send(const ComposeContext& context,
                                       const MessageDraft& draft) override;
    void discard(const ComposeContext& context) override;
    void close(const ComposeContext& context) override;
    QFuture<bool> saveLocalDraft(const MessageDraft& draft, const QString& channelName,
                                 const QUuid& id) override;
    QFuture<bool> queueDraftAction(const MessageDraft& draft) override;
    std::optional<QString> toast() override;
    void setToast(std::optional<QString> toast) override;
    QList<Channel> channels() override;
    QFuture<QList<Contact>> contacts() override;
    QFuture<Message> completeMessage(const Message& message) override;

  private:
    DataManager& data_;
    ContactRows& contacts_;
    MessageRows& messages_;
    std::unique_ptr<MessageService>& messageService_;
    MainViewController& mainView_;
    AppDataModel& model_;
};

class MainViewArea {
  public:
    // `messageService` is the messages area's, null while it has none.
    MainViewArea(DataArea& dataArea, AccountServicesArea& accountServices, WindowsArea& windowsArea,
                 std::unique_ptr<MessageService>& messageService, AppDataModel& model);
    ~MainViewArea();
    MainViewArea(const MainViewArea&) = delete;
    MainViewArea& operator=(const MainViewArea&) = delete;

  private:
    // The main window's root: its bar, toast strip, sheets and start-time prompt, and the
    // Outbox warnings and custom commands it answers.
    MainViewController mainView_;
    // What a compose window leaves to run later (the clearing of its toast) ends with this
    // area, whose model it reaches.
    QObject composeLater_;
    ComposeAppServices composeServices_;
    // The compose window of the model's compose request ("composeWindows"): its send goes
    // through the main view's compose sheet, Save Draft to the local draft store and the queue.
    ComposeWindows composeWindows_;
};

}  // namespace corvanta::desktop
