#pragma once

// The inbox screen's makers for the workspace: a fresh controller with its two list models for
// each visit of the inbox route, over the application's model, data manager and message
// service; and the adapter that carries the inbox's writes to the service.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_services.hpp"
#include "inbox/inbox_thread_list_model.hpp"

namespace corvanta::desktop {

class AppDataModel;
class MessageService;
class SyncErrorCenter;

// The inbox's writes through the message service, as bulk user changes. The service reports
// its own failures and registers the undo; each write answers whether the service stored it,
// and with the service gone it answers not committed, so the hidden rows come back.
class MessageServiceInboxActions final : public InboxMessageActions {
  public:
    explicit MessageServiceInboxActions(std::function<MessageService*()> service);

    void snooze(const QList<Message>& messages, Instant until,
                std::function<void(bool committed)> done) override;
    void changeStatus(const QList<Message>& messages, Message::Status to, const QString& verb,
                      std::function<void(bool committed)> done) override;
    void snooze(const QList<Message>& messages, Instant until, InboxWriteOrigin origin,
                std::function<void(bool committed)> done) override;
    void changeStatus(const QList<Message>& messages, Message::Status to, const QString& verb,
                      InboxWriteOrigin origin, std::function<void(bool committed)> done) override;
    void markRead(const QList<Message>& messages, bool read,
                  std::function<void(bool committed)> done) override;
    void unsnooze(const QList<Message>& messages,
                  std::function<void(bool committed)> done) override;
    void untrash(const QList<Message>& messages, std::function<void(bool committed)> done) override;
    void toggleFavorite(const Message& message, std::function<void(bool committed)> done) override;
    void unfavorite(const QList<Message>& messages,
                    std::function<void(bool committed)> done) override;

  private:
    std::function<MessageService*()> service_;
};

// One visit of the inbox: the controller and the list's models, for the screen.
class InboxScreenParts : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvanta::desktop::InboxController* controller READ controller CONSTANT)
    Q_PROPERTY(corvanta::desktop::InboxThreadListModel* threadModel READ threadModel CONSTANT)
    Q_PROPERTY(
        corvanta::desktop::InboxThreadSectionsModel* sectionsModel READ sectionsModel CONSTANT)

  public:
    InboxScreenParts(InboxController::Options options, MessageFilter filter,
                     QObject* parent = nullptr);

    [[nodiscard]] InboxController* controller() const { return controller_; }
    [[nodiscard]] InboxThreadListModel* threadModel() const { return threads_; }
    [[nodiscard]] InboxThreadSectionsModel* sectionsModel() const { return sections_; }
    [[nodiscard]] InboxController* inbox() const { return controller_; }

  private:
    InboxController* controller_;
    InboxThreadListModel* threads_;
    InboxThreadSectionsModel* sections_;
};

class InboxScreens : public QObject {
    Q_OBJECT
    // The sync error banner above the list: "source: message" of the latest error, empty
    // without one.
    Q_PROPERTY(QString syncErrorText READ syncErrorText NOTIFY syncErrorChanged)
    Q_PROPERTY(bool canRetrySync READ canRetrySync NOTIFY syncErrorChanged)

  public:
    // `options` makes the services of a new controller; `filter` is the route's filter.
    InboxScreens(std::function<InboxController::Options()> options,
                 std::function<MessageFilter()> filter, QObject* parent = nullptr);

    // A fresh visit, replacing the one before (which goes once the screen let go of it). Its
    // list starts from the rows the last visit's list holds by now, when it queried the same
    // scope: the rows stay on screen until the new page replaces them.
    Q_INVOKABLE QObject* makeInbox();
    Q_INVOKABLE void releaseInbox();
    // The route moved to another filter while the inbox showed.
    Q_INVOKABLE void followFilter();
    // The application came to the front: the current visit's inbox hears of it.
    void applicationActivated();

    // The header's tabs and compose button and the empty state's connect action, through the
    // application model (nothing without one).
    void setAppModel(AppDataModel* model);
    Q_INVOKABLE void openInboxTab();
    Q_INVOKABLE void openTodosTab();
    Q_INVOKABLE void composeNew();
    Q_INVOKABLE void openConnections();

    // The banner's error centre and its retry (a nudge of the sync service; none: no retry).
    void setSyncErrors(SyncErrorCenter* center, std::function<void()> retry);
    // Whether the sync service finished its first catch-up, and a subscription to its changes
    // (the handler runs on this thread); each visit follows it. Without it every visit counts
    // the catch-up as done.
    using CatchupObserver = std::function<void(QObject* context, std::function<void()> changed)>;
    void followInitialCatchup(std::function<bool()> done, const CatchupObserver& observe);
    [[nodiscard]] QString syncErrorText() const;
    [[nodiscard]] bool canRetrySync() const { return static_cast<bool>(retrySync_); }
    Q_INVOKABLE void dismissSyncError();
    Q_INVOKABLE void retrySync();

  signals:
    void syncErrorChanged();

  private:
    std::function<InboxController::Options()> options_;
    std::function<MessageFilter()> filter_;
    QPointer<InboxScreenParts> current_;
    // The last visit's thread list, still following the messages while no inbox shows.
    InboxController::KeptThreadList kept_;
    QPointer<AppDataModel> model_;
    QPointer<SyncErrorCenter> syncErrors_;
    std::function<void()> retrySync_;
    std::function<bool()> catchupDone_;
    void applyInitialCatchup();
};

}  // namespace corvanta::desktop
