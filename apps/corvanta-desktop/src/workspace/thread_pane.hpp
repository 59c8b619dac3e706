#pragma once

// The conversation pane of the workspace: the thread in full when it is loaded, else a load
// of the whole conversation with its loading and failure states. One load at a time; a load
// that finds nothing, fails or is dropped is a failure, remembered for the thread it happened
// to, so moving to another thread and back shows it again without loading. While it shows a
// conversation, each change of the stored messages or threads reads that conversation again (a
// reply the mailbox's sync brought, a message read on another device), one read at a time; a read
// that finds nothing leaves what is shown.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "live/change_center.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

class AppDataModel;

class ThreadPaneController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the workspace")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString threadId READ threadId NOTIFY stateChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY stateChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY stateChanged)

  public:
    enum class State { Detail, Loading, Failed };
    Q_ENUM(State)

    // The whole conversation of a thread; none when it cannot be found.
    using Loader = std::function<QFuture<std::optional<MessageThread>>(const MessageThread&)>;

    // `center` tells of changes of the stored messages (none: the shared one).
    ThreadPaneController(AppDataModel& model, Loader loader, ChangeCenter* center = nullptr,
                         QObject* parent = nullptr);
    ~ThreadPaneController() override;

    // The thread of the route; the same pane follows the route from thread to thread.
    void setThread(const MessageThread& thread);
    [[nodiscard]] const MessageThread& thread() const { return thread_; }

    // The model's loaded copy of the selected thread, else the selected thread, else the
    // pane's own.
    [[nodiscard]] MessageThread displayedThread() const;
    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const std::optional<QString>& failedThreadId() const { return failedThreadId_; }
    [[nodiscard]] int loadsStarted() const { return loadsStarted_; }
    [[nodiscard]] int refreshesStarted() const { return refreshesStarted_; }
    [[nodiscard]] bool isLoading() const { return load_ != nullptr; }

    [[nodiscard]] QString threadId() const { return thread_.id; }
    [[nodiscard]] QString subject() const;
    [[nodiscard]] int messageCount() const;

    // "Try Again": forgets the failure of the current thread and loads it again.
    Q_INVOKABLE void tryAgain();

  signals:
    void stateChanged();

  private:
    struct Load {
        QString threadId;
        bool cancelled = false;
    };

    void modelChanged();
    // Detail, Failed or Loading, from the model's copy and the failure memo.
    [[nodiscard]] State currentState() const;
    void evaluate(bool mayStartLoad = true);
    void startLoad();
    void cancelLoad();
    void finishLoad(const std::shared_ptr<Load>& load, const std::optional<MessageThread>& result);
    // The stored messages changed: the conversation shown is read again.
    void messagesChanged();
    void startRefresh();
    void finishRefresh(const std::shared_ptr<Load>& refresh,
                       const std::optional<MessageThread>& result);

    AppDataModel& model_;
    Loader loader_;
    MessageThread thread_;
    std::optional<QString> failedThreadId_;
    // The thread whose load came back complete but was not kept by the model.
    std::optional<QString> unstoredThreadId_;
    State state_ = State::Loading;
    std::shared_ptr<Load> load_;
    int loadsStarted_ = 0;
    ChangeCenter* center_;
    QList<ChangeCenter::Token> observers_;
    // The read of the conversation shown under way, and whether a change came meanwhile.
    std::shared_ptr<Load> refresh_;
    bool refreshAgain_ = false;
    int refreshesStarted_ = 0;
};

}  // namespace corvanta::desktop
