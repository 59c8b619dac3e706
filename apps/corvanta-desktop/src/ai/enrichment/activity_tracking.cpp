/*
 * Turns conversations into task activities and, in the other direction, resolves an activity back
 * to its conversation and renders that as text. The tracker methods work through the host: the
 * drop handlers query by id, continue in a callback guarded by a QPointer, and end in
 * trackAsActivity or a link call, with a toast for the outcome. The free functions further down
 * read only through the SourceThreadReads passed in and keep no state. There, sourceThread tries
 * one clue after another, threadFromAnchor and threadFromMessages widen a clue to a whole
 * conversation, and checklistContext passes the result to threadTranscript.
 */
#include "ai/enrichment/activity_tracking.hpp"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "corvanta/html_text.hpp"
#include "corvanta/message_keys.hpp"
#include "corvanta/text_keys.hpp"
#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

namespace {

// In seconds, because it is added to secondsSince1970: an activity starting at 1000 ends at 4600.
constexpr double kTrackedActivityLength = 3600;

// Drops repeats but keeps the place of each first occurrence: {b, a, b} gives {b, a}. The set only
// answers whether an id was seen; the list carries the order, which trackDroppedMessages needs to
// create activities in drop order.
QList<QUuid> uniqueIds(const QList<QUuid>& ids) {
    QList<QUuid> out;
    QSet<QUuid> seen;
    for (const QUuid& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

// Titles and bodies may hold HTML entities, so "Tom &amp; Jerry" has to become "Tom & Jerry"
// before it is shown or put in a transcript.
QString decoded(const QString& text) {
    return QString::fromStdString(corvanta_core::decode_html_entities(text.toStdString()));
}

// Wraps messages already at hand. They are taken as the whole conversation, hence the complete
// load state; `row` is empty when no stored thread row stands behind them.
MessageThread conversationOf(const QString& id, const QString& externalId,
                             const QList<Message>& messages, std::optional<Thread> row) {
    MessageThread thread;
    thread.id = id;
    thread.conversationExternalId = externalId;
    thread.messages = messages;
    thread.threadRow = std::move(row);
    thread.loadState = MessageThread::LoadState::complete;
    return thread;
}

}  // namespace

// An empty thread id counts as missing, and a key from which no external id can be recovered is
// passed over. A message with neither therefore forms a conversation of its own under its id.
QString conversationKey(const Message& message) {
    if (message.threadId && !message.threadId->isEmpty()) {
        return *message.threadId;
    }
    if (message.key) {
        const std::string key = message.key->toStdString();
        if (auto external = corvanta_core::recover_external_id(std::string_view(key))) {
            return QString::fromStdString(*external);
        }
    }
    return message.id.toString(QUuid::WithoutBraces).toLower();
}

// Tracks the best candidate by pointer into the list, so only the winner is copied. The strict
// comparison is what keeps the first of equals: timestamps 5, 9, 9 return the second element. An
// empty list gives nullopt.
std::optional<Message> latestOf(const QList<Message>& messages) {
    const Message* latest = nullptr;
    for (const Message& message : messages) {
        if (latest == nullptr || message.timestamp > latest->timestamp) {
            latest = &message;
        }
    }
    return latest != nullptr ? std::optional<Message>(*latest) : std::nullopt;
}

ActivityTracker::ActivityTracker(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // newId gets a default here so that trackAsActivity can call it unchecked. A missing clock is
    // handled in now() and a missing enrichment callback at its call; the host has no substitute
    // and must be set.
    if (!env_.newId) {
        env_.newId = [] { return QUuid::createUuid(); };
    }
}

Instant ActivityTracker::now() const {
    if (env_.now) {
        return env_.now();
    }
    // The cast comes before the division so that the milliseconds survive as a fraction: 1500 ms
    // becomes 1.5 s.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

QString ActivityTracker::trackedToast(qsizetype count) const {
    return count == 1 ? QStringLiteral("Activity tracked.")
                      : QStringLiteral("%1 activities tracked.").arg(count);
}

// Builds the activity, starts its writes and returns without waiting for them, so the caller holds
// the activity even if storing it fails later. Nothing looks for an earlier activity of the same
// conversation: a second call makes a second one with a new id.
Activity ActivityTracker::trackAsActivity(const MessageThread& thread, bool open,
                                          const std::optional<QUuid>& groupId,
                                          TrackingOrigin origin) {
    // One clock reading serves start, end, created and updated, so these fields agree exactly
    // within one activity.
    const Instant at = now();
    const Message latest = thread.latestMessage(at);
    // The group has to exist first because its id goes into the activity below. It receives the
    // raw title, while the activity's own title is decoded.
    const MessageGroup group = env_.host->createMessageGroup(latest.title, thread.messages);

    Activity activity;
    activity.id = env_.newId();
    activity.type = Activity::ActivityType::task;
    activity.title = decoded(latest.title);
    activity.startTime = at;
    activity.endTime = Instant{at.secondsSince1970 + kTrackedActivityLength};
    activity.mode = Activity::Mode::background;
    activity.status = Activity::Status::pending;
    activity.color = QStringLiteral("#007AFF");
    activity.messageGroupId = group.id;
    activity.persistedCreatedAt = at;
    activity.persistedUpdatedAt = at;
    activity.priorityRaw = Activity::Priority::normal;
    // The adjusted activity is the return value, so it must be assigned back for the change to
    // take effect.
    activity = activity.defaultingToSomeday();
    // The order is asked for before this activity is published. In a bulk call each activity
    // therefore asks after the previous one was published, which lets a host hand out rising
    // positions.
    if (groupId) {
        activity.groupId = groupId;
        activity.groupSortOrder = env_.host->nextGroupSortOrder(groupId);
    }

    // Both callbacks below can run after the tracker is destroyed. The QPointer is null by then,
    // so they reach env_ only through it.
    QPointer<ActivityTracker> self(this);
    // A row that could not be stored must not stay on screen as if it were: it is taken back
    // and the user is told.
    thenOn(this, env_.host->publishActivity(activity), [self, activity](bool stored) {
        if (self && !stored) {
            self->env_.host->withdrawActivity(activity);
            self->env_.host->showToast(QStringLiteral("Couldn't track the conversation."));
        }
    });
    // The link is requested without waiting for the store result above. The callback may run
    // before this call returns, so nothing later in this method may be needed by it.
    env_.host->linkTrackedConversation(thread, activity.id, [self] {
        if (self && self->env_.enqueuePendingEnrichment) {
            self->env_.enqueuePendingEnrichment();
        }
    });
    env_.host->recordTrackEvent(thread, origin);
    // Only the opening path shows a success toast here. Callers that pass false show one toast for
    // their whole batch, which avoids one per activity.
    if (open) {
        env_.host->openActivity(activity);
        env_.host->showToast(QStringLiteral("Activity tracked."));
    }
    return activity;
}

// Each message gets its own activity, even when two share a conversation key. The list size picks
// both origin and toast: one message is userSingle, two or more are userBulk.
void ActivityTracker::trackMessagesAsActivities(const QList<Message>& messages,
                                                const std::optional<QUuid>& groupId) {
    // Without this return an empty list would be announced as "0 activities tracked."
    if (messages.isEmpty()) {
        return;
    }
    const TrackingOrigin origin =
        messages.size() == 1 ? TrackingOrigin::userSingle : TrackingOrigin::userBulk;
    for (const Message& message : messages) {
        const QString key = conversationKey(message);
        // No thread row is known here, so the key serves as both thread id and external id.
        trackAsActivity(conversationOf(key, key, {message}, std::nullopt), false, groupId, origin);
    }
    env_.host->showToast(trackedToast(messages.size()));
}

QFuture<void> ActivityTracker::trackDroppedMessages(const QList<QUuid>& ids,
                                                    const std::optional<QUuid>& groupId) {
    // Removing repeats first also keeps the count right: the same id dropped twice is tracked as
    // userSingle with the singular toast.
    const QList<QUuid> unique = uniqueIds(ids);
    if (unique.isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    QPointer<ActivityTracker> self(this);
    return thenOn(
        this, env_.host->queryMessages(unique),
        [self, unique, groupId](const QList<Message>& found) {
            if (!self) {
                return;
            }
            // Walks the dropped ids rather than the result, so the host may answer in any order.
            // Ids without a message are skipped: {two, gone, one} gives {two, one}.
            QList<Message> ordered;
            for (const QUuid& id : unique) {
                const auto it = std::find_if(found.cbegin(), found.cend(),
                                             [&](const Message& m) { return m.id == id; });
                if (it != found.cend()) {
                    ordered.append(*it);
                }
            }
            // The toast appears only when nothing was found; a partial result is tracked with the
            // messages that remain.
            if (ordered.isEmpty()) {
                self->env_.host->showToast(QStringLiteral("Couldn't find the dropped message."));
                return;
            }
            self->trackMessagesAsActivities(ordered, groupId);
        });
}

// `use` runs only while the tracker is alive and with a non-empty list. The callers depend on
// this: their callbacks capture plain `this` and do not check for an empty list.
QFuture<void> ActivityTracker::withDroppedConversations(
    const QStringList& threadIds, std::function<void(const QList<MessageThread>&)> use) {
    QPointer<ActivityTracker> self(this);
    return thenOn(this, env_.host->queryThreads(threadIds),
                  [self, use = std::move(use)](const QList<MessageThread>& threads) {
                      if (!self) {
                          return;
                      }
                      if (threads.isEmpty()) {
                          self->env_.host->showToast(
                              QStringLiteral("Couldn't find the dropped conversation."));
                          return;
                      }
                      use(threads);
                  });
}

QFuture<void> ActivityTracker::trackDroppedConversations(const QStringList& threadIds,
                                                         const std::optional<QUuid>& groupId) {
    return withDroppedConversations(
        threadIds, [this, groupId](const QList<MessageThread>& threads) {
            // The number found decides, not the number dropped: three dropped with one still
            // stored counts as userSingle. Activities are created in the order the host returned
            // the threads.
            const TrackingOrigin origin =
                threads.size() == 1 ? TrackingOrigin::userSingle : TrackingOrigin::userBulk;
            for (const MessageThread& thread : threads) {
                trackAsActivity(thread, false, groupId, origin);
            }
            env_.host->showToast(trackedToast(threads.size()));
        });
}

QFuture<void> ActivityTracker::linkDroppedMessages(const QList<QUuid>& ids,
                                                   const Activity& activity) {
    const QList<QUuid> unique = uniqueIds(ids);
    if (unique.isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    QPointer<ActivityTracker> self(this);
    return thenOn(
        this, env_.host->queryMessages(unique), [self, activity](const QList<Message>& found) {
            if (!self) {
                return;
            }
            if (found.isEmpty()) {
                self->env_.host->showToast(QStringLiteral("Couldn't find the dropped message."));
                return;
            }
            self->env_.host->attachMessages(found, activity);
            // Worded by what was found, so two dropped ids with one message left say "Message
            // linked."
            self->env_.host->showToast(found.size() == 1 ? QStringLiteral("Message linked.")
                                                         : QStringLiteral("Messages linked."));
        });
}

QFuture<void> ActivityTracker::linkDroppedConversations(const QStringList& threadIds,
                                                        const Activity& activity) {
    return withDroppedConversations(
        threadIds, [this, activity](const QList<MessageThread>& threads) {
            for (const MessageThread& thread : threads) {
                env_.host->linkThread(thread, activity);
            }
            env_.host->showToast(threads.size() == 1 ? QStringLiteral("Conversation linked.")
                                                     : QStringLiteral("Conversations linked."));
        });
}

// ---- the source conversation --------------------------------------------------------------

namespace {

// A rebuilt conversation takes its id from the activity; the mail conversation's own key travels
// in conversationExternalId.
QString activityThreadId(const Activity& activity) {
    return activity.id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> anchorOf(const ActivityResource& resource) {
    if (!resource.metadata) {
        return std::nullopt;
    }
    // No separate error checks are needed: malformed JSON yields an empty object, a missing key an
    // empty string, and text that is no UUID a null QUuid, so each of these ends as nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(resource.metadata->toUtf8());
    const QUuid anchor(document.object().value(QStringLiteral("anchor_message_id")).toString());
    return anchor.isNull() ? std::nullopt : std::optional<QUuid>(anchor);
}

MessageThread fromStoredThread(const Activity& activity, const Thread& row,
                               const QList<Message>& messages) {
    const auto latest = latestOf(messages);
    // The row's own external id wins, with an empty one counting as missing. Otherwise the latest
    // message supplies the key, so the result can depend on which message is newest.
    const QString external = row.externalId && !row.externalId->isEmpty()
                                 ? *row.externalId
                                 : (latest ? conversationKey(*latest) : QString());
    return conversationOf(activityThreadId(activity), external, messages, row);
}

MessageThread fromLooseMessages(const Activity& activity, const QList<Message>& messages) {
    const auto latest = latestOf(messages);
    return conversationOf(activityThreadId(activity), latest ? conversationKey(*latest) : QString(),
                          messages, std::nullopt);
}

}  // namespace

// Widens one message to its conversation, preferring a stored thread that contains it, because
// only that result carries a thread row. `fallback` is used only when the anchor message itself
// cannot be read; an empty conversation gives nullopt.
std::optional<MessageThread> threadFromAnchor(SourceThreadReads& reads, const QUuid& anchor,
                                              const Activity& activity,
                                              const QList<Message>& fallback) {
    if (const auto row = reads.threadContaining(anchor)) {
        const QList<Message> messages = reads.threadMessages(*row);
        if (!messages.isEmpty()) {
            return fromStoredThread(activity, *row, messages);
        }
    }
    // Reached when no stored thread contains the anchor, or when that thread has no messages.
    const auto message = reads.message(anchor);
    if (!message) {
        if (fallback.isEmpty()) {
            return std::nullopt;
        }
        return fromLooseMessages(activity, fallback);
    }
    const QList<Message> conversation = reads.conversationMessages(*message);
    if (conversation.isEmpty()) {
        return std::nullopt;
    }
    return fromLooseMessages(activity, conversation);
}

std::optional<MessageThread> threadFromMessages(SourceThreadReads& reads,
                                                const QList<Message>& messages,
                                                const Activity& activity) {
    const auto latest = latestOf(messages);
    if (!latest) {
        return std::nullopt;
    }
    // The newest message is the anchor, and the whole list goes along as fallback, so the messages
    // in hand are still used if the anchor cannot be read.
    return threadFromAnchor(reads, latest->id, activity, messages);
}

// Tries the clues in a fixed order: the stored thread, the anchor in its metadata, the message
// resources, then the message group. A clue that leads nowhere passes on to the next, and only the
// first thread resource is considered.
std::optional<MessageThread> sourceThread(SourceThreadReads& reads, const Activity& activity) {
    const QList<ActivityResource> resources = reads.resources(activity.id);
    const auto threadResource =
        std::find_if(resources.cbegin(), resources.cend(), [](const ActivityResource& r) {
            return r.resourceType == ActivityResource::ResourceType::thread;
        });
    const bool hasThreadResource = threadResource != resources.cend();
    if (hasThreadResource && threadResource->resourceId) {
        if (const auto row = reads.thread(*threadResource->resourceId)) {
            const QList<Message> messages = reads.threadMessages(*row);
            // A row without messages counts as not found, so the anchor still gets its turn.
            if (!messages.isEmpty()) {
                return fromStoredThread(activity, *row, messages);
            }
        }
    }
    if (hasThreadResource) {
        if (const auto anchor = anchorOf(*threadResource)) {
            // An empty fallback makes an unreadable anchor return nullopt, which lets the search
            // go on to the message resources.
            if (auto found = threadFromAnchor(reads, *anchor, activity, {})) {
                return found;
            }
        }
    }
    QList<QUuid> messageIds;
    for (const ActivityResource& resource : resources) {
        if (resource.resourceType == ActivityResource::ResourceType::message &&
            resource.resourceId && !messageIds.contains(*resource.resourceId)) {
            messageIds.append(*resource.resourceId);
        }
    }
    if (!messageIds.isEmpty()) {
        if (auto found = threadFromMessages(reads, reads.liveMessages(messageIds), activity)) {
            return found;
        }
    }
    // The group counts only for an activity that has a thread resource. One with message resources
    // alone, whose messages are gone, has no source conversation even if its group still lists
    // messages.
    if (!hasThreadResource || !activity.messageGroupId) {
        return std::nullopt;
    }
    const auto group = reads.messageGroup(*activity.messageGroupId);
    if (!group) {
        return std::nullopt;
    }
    return threadFromMessages(reads, reads.liveMessages(group->messageIds), activity);
}

QString checklistContext(SourceThreadReads& reads, const Activity& activity,
                         const std::optional<QString>& context) {
    if (const auto thread = sourceThread(reads, activity)) {
        return threadTranscript(reads, *thread).first;
    }
    // value_or tests presence, not content: a given but empty context still wins over the
    // description.
    return context.value_or(activity.cleanDescription());
}

std::pair<QString, QString> threadTranscript(SourceThreadReads& reads,
                                             const MessageThread& thread) {
    // The full message is fetched first because the one in the list may lack the payload its body
    // is read from.
    const auto bodyOf = [&reads](const Message& message) {
        return decoded(reads.bodyText(reads.fullMessage(message)));
    };
    // Taken from the list as given, not from the sorted copy. If B and C share the newest time and
    // B is listed first, latestBody is B's although the transcript ends with C.
    const auto latest = latestOf(thread.messages);
    const QString latestBody = latest ? bodyOf(*latest) : QString();
    if (thread.messages.isEmpty()) {
        return {latestBody, latestBody};
    }
    // Sorts a copy, since the thread is const. The stable sort keeps messages with equal times in
    // their given order, so the transcript is the same on each run.
    QList<Message> ordered = thread.messages;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Message& a, const Message& b) { return a.timestamp < b.timestamp; });
    const QSet<QString> own = reads.ownAddresses();
    QStringList lines;
    for (const Message& message : ordered) {
        QString speaker =
            message.sender
                ? QString::fromStdString(corvanta_core::extract_name(message.sender->toStdString()))
                : QStringLiteral("Unknown");
        if (message.sender &&
            own.contains(
                QString::fromStdString(corvanta_core::extract_email(message.sender->toStdString()))
                    .toLower())) {
            speaker += QStringLiteral(" (me)");
        }
        lines.append(speaker + QStringLiteral(": ") + bodyOf(message));
    }
    return {lines.join(QStringLiteral("\n\n")), latestBody};
}

}  // namespace corvanta::desktop

#include "moc_activity_tracking.cpp"
