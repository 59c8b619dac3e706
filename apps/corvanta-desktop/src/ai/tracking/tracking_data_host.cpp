/*
 * Connects conversation tracking to the application's data and interface: writes go to the data
 * manager and message groups, while selection, navigation and toasts go to the app model. Calls
 * are passed straight on, apart from follow-up steps once a link was written and an account check
 * on the lists that queries return. The model and the event recorder may be absent, and their
 * steps are then skipped; the data parts are used without a check and must be set.
 */
#include "ai/tracking/tracking_data_host.hpp"

#include <QSet>

#include "appmodel/app_data_model.hpp"
#include "data/account_fence.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_group_rows.hpp"
#include "data/message_rows.hpp"
#include "models/query_scopes.hpp"

namespace corvanta::desktop {

namespace {

class DataTrackingHost final : public TrackingHost {
  public:
    explicit DataTrackingHost(TrackingHostParts parts) : parts_(std::move(parts)) {}

    MessageGroup createMessageGroup(const QString& title, const QList<Message>& messages) override {
        return parts_.messageGroups->createMessageGroupInBackground(title, messages);
    }

    [[nodiscard]] qint64 nextGroupSortOrder(const std::optional<QUuid>& group) const override {
        return parts_.data->nextGroupSortOrder(group);
    }

    // The check is queued behind the write, so it reads what the write left.
    QFuture<bool> publishActivity(const Activity& activity) override {
        // The save has to come first: the answer of the check is meaningful only for a write
        // already in the queue.
        data().saveActivityOptimistically(activity);
        return data().awaitActivityPersistence(activity);
    }

    void withdrawActivity(const Activity& activity) override {
        // The selection is cleared before the row is deleted, so the interface does not keep
        // showing an activity that is going away. Another selected activity stays as it is.
        if (parts_.model != nullptr) {
            const auto selected = parts_.model->selectedActivity();
            if (selected && selected->id == activity.id) {
                parts_.model->setSelectedActivity(std::nullopt);
            }
        }
        // Deleting the stored row deletes its origin links with it.
        data().deleteActivity(activity.id);
        // Only an activity that carries a group takes one with it, and the group goes after the
        // activity that refers to it.
        if (activity.messageGroupId) {
            parts_.messageGroups->deleteMessageGroup(*activity.messageGroupId);
        }
    }

    void linkTrackedConversation(const MessageThread& thread, const QUuid& activityId,
                                 std::function<void()> done) override {
        // The stored row is looked up and the link written in one queued block; the activity
        // is announced and `done` called once it ran, whatever it gave.
        DataManager* dm = parts_.data;
        // `done` is moved into the continuation because the write finishes after this function has
        // returned. Using `dm` as the context ties the continuation to the object it calls.
        thenOn(dm, dm->linkThread(thread, activityId),
               [dm, activityId, done = std::move(done)](const QFuture<bool>&) {
                   dm->postActivitiesUpdated(activityId);
                   if (done) {
                       done();
                   }
               });
    }

    void recordTrackEvent(const MessageThread& thread, TrackingOrigin origin) override {
        if (parts_.recordTrackEvent) {
            parts_.recordTrackEvent(thread, origin);
        }
    }

    void openActivity(const Activity& activity) override {
        if (parts_.model != nullptr) {
            // The activity is selected before the thread selection is cleared.
            parts_.model->setSelectedActivity(activity);
            parts_.model->selectThread(std::nullopt);
        }
    }

    void showToast(const QString& text) override {
        if (parts_.model != nullptr) {
            parts_.model->showToast(text);
        }
    }

    QFuture<QList<Message>> queryMessages(const QList<QUuid>& ids) override {
        // The set drops repeated ids and their order, so callers should match the messages by id
        // and not by position.
        return fenced(parts_.messages->queryMessages(QSet<QUuid>(ids.cbegin(), ids.cend())));
    }

    QFuture<QList<MessageThread>> queryThreads(const QStringList& threadIds) override {
        // With nothing to look up, a finished empty answer is returned and no query is made.
        if (threadIds.isEmpty()) {
            return QtFuture::makeReadyFuture(QList<MessageThread>{});
        }
        ThreadsQueryScope scope;
        scope.threadIds = QList<QString>(threadIds.cbegin(), threadIds.cend());
        return fenced(parts_.threads->queryInboxThreads(scope, true));
    }

    void attachMessages(const QList<Message>& messages, const Activity& activity) override {
        parts_.messageGroups->attachMessages(messages, activity);
    }

    void linkThread(const MessageThread& thread, const Activity& activity) override {
        (void)data().linkThread(thread, activity.id);
    }

  private:
    DataManager& data() { return *parts_.data; }

    // An answer read for an account that is no longer open when it arrives is dropped, so a
    // drop never tracks into the account opened meanwhile.
    template <class T>
    QFuture<QList<T>> fenced(QFuture<QList<T>> answer) {
        DataManager* dm = parts_.data;
        // The fence is taken when the question is asked, not when the answer arrives, and travels
        // with the continuation for the comparison.
        return thenOn(dm, answer, [dm, fence = dm->accountFence()](const QList<T>& found) {
            const auto asked = fence.handle().lock();
            // The test of `asked` matters when no account is open: both handles are then null and
            // would compare equal, letting the old answer through. Asked under one account and
            // answered under another, the handles differ and the list comes back empty.
            return asked && asked == dm->accountFence().handle().lock() ? found : QList<T>{};
        });
    }

    TrackingHostParts parts_;
};

}  // namespace

// Callers get only the interface; the parts are moved into the host, which keeps them for its
// lifetime.
std::shared_ptr<TrackingHost> trackingHostOver(TrackingHostParts parts) {
    return std::make_shared<DataTrackingHost>(std::move(parts));
}

}  // namespace corvanta::desktop
