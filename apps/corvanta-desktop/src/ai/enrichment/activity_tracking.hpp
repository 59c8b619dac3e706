#pragma once

// Turning conversations into tracked tasks (the thread detail's "Track as Activity", the menu
// command, the inbox's bulk action, drops on the sidebar) and attaching dropped messages and
// conversations to an existing task; and finding an activity's source conversation and the
// transcript the model is given.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "models/activity.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"
#include "models/message_thread.hpp"
#include "models/thread.hpp"
#include "records/activity_resource.hpp"

namespace corvanta::desktop {

enum class TrackingOrigin { userSingle, userBulk, keyboard };

// The data layer and the window as tracking uses them. GUI thread.
class TrackingHost {
  public:
    virtual ~TrackingHost() = default;
    // Published at once, stored in the background.
    virtual MessageGroup createMessageGroup(const QString& title,
                                            const QList<Message>& messages) = 0;
    [[nodiscard]] virtual qint64 nextGroupSortOrder(const std::optional<QUuid>& group) const = 0;
    // Publishes the activity at once and stores it; the future tells whether it was stored.
    virtual QFuture<bool> publishActivity(const Activity& activity) = 0;
    // Takes a published activity (and its message group) back after its write failed.
    virtual void withdrawActivity(const Activity& activity) = 0;
    // Records the conversation as the activity's origin; `done` runs once that write ended.
    virtual void linkTrackedConversation(const MessageThread& thread, const QUuid& activityId,
                                         std::function<void()> done) = 0;
    virtual void recordTrackEvent(const MessageThread& thread, TrackingOrigin origin) = 0;
    // Shows the activity in the detail pane and clears the selected conversation.
    virtual void openActivity(const Activity& activity) = 0;
    virtual void showToast(const QString& text) = 0;
    virtual QFuture<QList<Message>> queryMessages(const QList<QUuid>& ids) = 0;
    virtual QFuture<QList<MessageThread>> queryThreads(const QStringList& threadIds) = 0;
    // Adds the messages to the activity's message group (making one when it has none).
    virtual void attachMessages(const QList<Message>& messages, const Activity& activity) = 0;
    // Links the conversation to the activity once.
    virtual void linkThread(const MessageThread& thread, const Activity& activity) = 0;
};

// A message's conversation key: its thread id, else the external id in its key, else its id.
[[nodiscard]] QString conversationKey(const Message& message);

class ActivityTracker : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        std::shared_ptr<TrackingHost> host;
        // Queues the new activity's enrichment once its origin link is stored.
        std::function<void()> enqueuePendingEnrichment;
        std::function<Instant()> now;
        std::function<QUuid()> newId;
    };

    explicit ActivityTracker(Environment environment, QObject* parent = nullptr);

    // The tracked activity; when it cannot be stored it is taken back and a toast says so.
    Activity trackAsActivity(const MessageThread& thread, bool open,
                             const std::optional<QUuid>& groupId, TrackingOrigin origin);
    void trackMessagesAsActivities(const QList<Message>& messages,
                                   const std::optional<QUuid>& groupId);
    // Each returns once its last write has been started.
    QFuture<void> trackDroppedMessages(const QList<QUuid>& ids,
                                       const std::optional<QUuid>& groupId);
    QFuture<void> trackDroppedConversations(const QStringList& threadIds,
                                            const std::optional<QUuid>& groupId);
    QFuture<void> linkDroppedMessages(const QList<QUuid>& ids, const Activity& activity);
    QFuture<void> linkDroppedConversations(const QStringList& threadIds, const Activity& activity);

  private:
    [[nodiscard]] Instant now() const;
    [[nodiscard]] QString trackedToast(qsizetype count) const;
    // The dropped conversations still stored, handed to `use`; none: the toast says so.
    QFuture<void> withDroppedConversations(const QStringList& threadIds,
                                           std::function<void(const QList<MessageThread>&)> use);

    Environment env_;
};

// ---- the source conversation -------------------------------------------------------------

// What finding a source conversation reads, all in one block of the database queue.
class SourceThreadReads {
  public:
    virtual ~SourceThreadReads() = default;
    [[nodiscard]] virtual QList<ActivityResource> resources(const QUuid& activityId) = 0;
    // The published or stored thread row.
    [[nodiscard]] virtual std::optional<Thread> thread(const QUuid& id) = 0;
    [[nodiscard]] virtual QList<Message> threadMessages(const Thread& thread) = 0;
    [[nodiscard]] virtual std::optional<Thread> threadContaining(const QUuid& messageId) = 0;
    [[nodiscard]] virtual std::optional<Message> message(const QUuid& id) = 0;
    // Messages not marked deleted.
    [[nodiscard]] virtual QList<Message> liveMessages(const QList<QUuid>& ids) = 0;
    [[nodiscard]] virtual std::optional<MessageGroup> messageGroup(const QUuid& id) = 0;
    // The messages of the conversation key in the channel.
    [[nodiscard]] virtual QList<Message> conversationMessages(const Message& anchor) = 0;
    // The message with its provider payload: itself when it has one, else the stored row
    // unless that is deleted or unreadable.
    [[nodiscard]] virtual Message fullMessage(const Message& message) = 0;
    // The e-mail's text body, else its HTML as text, else the preview.
    [[nodiscard]] virtual QString bodyText(const Message& message) = 0;
    // The person's own addresses (lower case): their messages are theirs in a transcript.
    [[nodiscard]] virtual QSet<QString> ownAddresses() = 0;
};

struct ThreadTranscript {
    QString transcript;
    QString latestBody;
};

// Finding an activity's source conversation and a conversation's transcript: asked on the GUI
// thread, read in one block of the database queue. The futures finish on the queue's thread;
// a block that runs after the account asked for was closed finds nothing (the neutral answer:
// no conversation, an empty transcript, the given context).
class SourceThreadQueries {
  public:
    virtual ~SourceThreadQueries() = default;
    [[nodiscard]] virtual QFuture<std::optional<MessageThread>> sourceThread(
        const Activity& activity) = 0;
    [[nodiscard]] virtual QFuture<ThreadTranscript> transcript(const MessageThread& thread) = 0;
    // The transcript of the source conversation, else the given context, else the activity's
    // description without its scheduling block.
    [[nodiscard]] virtual QFuture<QString> checklistContext(
        const Activity& activity, const std::optional<QString>& context) = 0;
};

// The latest message: the greatest timestamp, the first of equals.
[[nodiscard]] std::optional<Message> latestOf(const QList<Message>& messages);

[[nodiscard]] std::optional<MessageThread> sourceThread(SourceThreadReads& reads,
                                                        const Activity& activity);
[[nodiscard]] std::optional<MessageThread> threadFromAnchor(SourceThreadReads& reads,
                                                            const QUuid& anchor,
                                                            const Activity& activity,
                                                            const QList<Message>& fallback);
[[nodiscard]] std::optional<MessageThread> threadFromMessages(SourceThreadReads& reads,
                                                              const QList<Message>& messages,
                                                              const Activity& activity);
// The text checklist suggestions are asked from: the source conversation's transcript, else
// the given context, else the activity's visible description.
[[nodiscard]] QString checklistContext(SourceThreadReads& reads, const Activity& activity,
                                       const std::optional<QString>& context);

// One "speaker: body" line per message, oldest first, separated by blank lines; and the body
// of the latest message. A message the person sent (from one of their own addresses) names its
// speaker with " (me)" after the name, so that a model reading the transcript knows which side
// is the person's.
[[nodiscard]] std::pair<QString, QString> threadTranscript(SourceThreadReads& reads,
                                                           const MessageThread& thread);

}  // namespace corvanta::desktop
