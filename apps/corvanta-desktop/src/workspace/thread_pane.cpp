#include "workspace/thread_pane.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "appmodel/app_data_model.hpp"
#include "data/change_names.hpp"
#include "data/deliver_when_done.hpp"
#include "live/queued_observer.hpp"

namespace corvanta::desktop {

ThreadPaneController::ThreadPaneController(AppDataModel& model, Loader loader, ChangeCenter* center,
                                           QObject* parent)
    : QObject(parent),
      model_(model),
      loader_(std::move(loader)),
      center_(center != nullptr ? center : &ChangeCenter::shared()) {
    connect(&model_, &AppDataModel::viewChanged, this, &ThreadPaneController::modelChanged);
    connect(&model_, &AppDataModel::conversationDetailChanged, this,
            &ThreadPaneController::modelChanged);
    // A sync stores a conversation's new messages and then its thread row, reported one after
    // the other. Observers run under the centre's lock, on the posting thread: hand off only.
    for (const QString& name : {changes::messagesUpdated, changes::threadsUpdated}) {
        observers_ << observeQueued(*center_, name, this,
                                    [this](const ChangeNotification&) { messagesChanged(); });
    }
}

ThreadPaneController::~ThreadPaneController() {
    for (const ChangeCenter::Token token : observers_) {
        center_->remove(token);
    }
    cancelLoad();
    if (refresh_ != nullptr) {
        refresh_->cancelled = true;
    }
}

void ThreadPaneController::setThread(const MessageThread& thread) {
    const bool otherThread = thread.id != thread_.id;
    thread_ = thread;
    if (otherThread) {
        // A load runs for one thread only; the new one gets its own.
        cancelLoad();
        unstoredThreadId_.reset();
    }
    evaluate();
    emit stateChanged();
}

MessageThread ThreadPaneController::displayedThread() const {
    if (auto resolved = model_.conversationDetail().resolvedThread(model_.selectedThread())) {
        return *resolved;
    }
    return thread_;
}

QString ThreadPaneController::subject() const {
    return displayedThread().subject();
}

int ThreadPaneController::messageCount() const {
    return static_cast<int>(displayedThread().messages.size());
}

void ThreadPaneController::tryAgain() {
    if (failedThreadId_ && *failedThreadId_ == thread_.id) {
        failedThreadId_.reset();
    }
    unstoredThreadId_.reset();
    evaluate();
}

void ThreadPaneController::modelChanged() {
    // While the model already routes to another thread, the pane still holds the old one
    // until the workspace hands it the new: nothing to decide in between. A change of the
    // model alone starts no load; the route's thread (setThread) and "Try Again" do.
    const auto selected = model_.selectedThread();
    if (selected && selected->id != thread_.id) {
        return;
    }
    evaluate(false);
}

ThreadPaneController::State ThreadPaneController::currentState() const {
    if (displayedThread().loadState == MessageThread::LoadState::complete) {
        return State::Detail;
    }
    if (failedThreadId_ && *failedThreadId_ == thread_.id) {
        return State::Failed;
    }
    return State::Loading;
}

void ThreadPaneController::evaluate(bool mayStartLoad) {
    if (currentState() == State::Loading && mayStartLoad && unstoredThreadId_ != thread_.id &&
        (load_ == nullptr || load_->threadId != thread_.id)) {
        // One load per thread at a time; none for a thread loaded once already and not kept by
        // the model.
        cancelLoad();
        startLoad();
    }
    // Decided after the start: an answer that was ready at once has been taken in already
    // (its own evaluation ran inside the start), and its outcome stands.
    const State next = currentState();
    if (next != State::Loading) {
        cancelLoad();
    }
    if (next != state_) {
        state_ = next;
        emit stateChanged();
    }
}

void ThreadPaneController::startLoad() {
    if (!loader_) {
        return;
    }
    auto load = std::make_shared<Load>();
    load->threadId = thread_.id;
    load_ = load;
    ++loadsStarted_;
    const MessageThread thread = thread_;
    // A load that fails or is dropped without an answer counts as not found: the pane shows
    // the notice with its "Try Again", never "Loading" for good.
    thenOn(this, loader_(thread),
           [this, load](const std::optional<MessageThread>& result) { finishLoad(load, result); })
        // Cancellation first: a failure handler passes a cancelled answer on as an empty one.
        .onCanceled(this, [this, load] { finishLoad(load, std::nullopt); })
        .onFailed(this, [this, load] { finishLoad(load, std::nullopt); });
}

void ThreadPaneController::cancelLoad() {
    if (load_ != nullptr) {
        load_->cancelled = true;
        load_.reset();
    }
}

void ThreadPaneController::finishLoad(const std::shared_ptr<Load>& load,
                                      const std::optional<MessageThread>& result) {
    // Checked once, after the wait and before anything changes: a superseded load's answer,
    // found or not, is dropped.
    if (load->cancelled) {
        return;
    }
    load_.reset();
    // A copy that is not the whole conversation would leave the pane loading for ever: it
    // counts as not found, with the notice and its "Try Again".
    if (!result || result->loadState != MessageThread::LoadState::complete) {
        failedThreadId_ = load->threadId;
        evaluate();
        return;
    }
    model_.applyLoadedThread(*result, load->threadId);
    if (displayedThread().loadState != MessageThread::LoadState::complete) {
        // The model kept nothing (its selection moved on): no second load for this thread
        // until the route changes.
        unstoredThreadId_ = load->threadId;
    }
    evaluate();
}

void ThreadPaneController::messagesChanged() {
    if (state_ != State::Detail || !loader_) {
        return;
    }
    if (refresh_ != nullptr) {
        refreshAgain_ = true;
        return;
    }
    startRefresh();
}

void ThreadPaneController::startRefresh() {
    auto refresh = std::make_shared<Load>();
    refresh->threadId = thread_.id;
    refresh_ = refresh;
    refreshAgain_ = false;
    ++refreshesStarted_;
    // The loader hands a whole conversation back as it is: the one shown is asked for as its
    // summary, so that it is read from the store.
    MessageThread shown = displayedThread();
    shown.loadState = MessageThread::LoadState::summary;
    thenOn(this, loader_(shown), [this, refresh](const std::optional<MessageThread>& result) {
        finishRefresh(refresh, result);
    }).onCanceled(this, [this, refresh] {
          finishRefresh(refresh, std::nullopt);
      }).onFailed(this, [this, refresh] { finishRefresh(refresh, std::nullopt); });
}

void ThreadPaneController::finishRefresh(const std::shared_ptr<Load>& refresh,
                                         const std::optional<MessageThread>& result) {
    if (refresh->cancelled || refresh_ != refresh) {
        return;
    }
    refresh_.reset();
    // Still the conversation shown: what was read replaces it. Nothing found (the
    // conversation gone meanwhile) leaves it as it is.
    if (refresh->threadId == thread_.id && state_ == State::Detail && result &&
        result->loadState == MessageThread::LoadState::complete) {
        model_.applyLoadedThread(*result, refresh->threadId);
        emit stateChanged();
    }
    if (refreshAgain_ && state_ == State::Detail) {
        startRefresh();
    }
}

}  // namespace corvanta::desktop

#include "moc_thread_pane.cpp"
