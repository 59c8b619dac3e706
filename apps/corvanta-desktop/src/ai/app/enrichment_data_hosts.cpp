/*
 * Connects the enrichment pipeline to the data manager and answers its questions about an
 * activity's source conversation. A conversation query copies the published collections and takes
 * the account fence when it is called, then runs as one block on the database queue, where most
 * lookups try the published rows before the stored ones. If that account is no longer open by
 * then, the caller gets a neutral answer. Link gathering carries one fence through its reads and
 * its final write for the same reason. Recovery facts take a separate path that is called from
 * workers and reads storage only.
 */
#include "ai/app/enrichment_data_hosts.hpp"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "corvanta/html_text.hpp"
#include "corvanta/message_links.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_rows.hpp"
#include "data/resident_thread_key.hpp"
#include "mailrender/email_display_content.hpp"
#include "messages/extracted_link.hpp"

namespace corvanta::desktop {

namespace {

// The most link resources an activity holds.

// What finding a source conversation reads, in one block of the database queue: the
// collections published when it was asked, then the store (none once the account it was asked
// for is no longer open).
struct PublishedRows {
    QList<Thread> threads;
    QList<Message> messages;
    QList<MessageGroup> groups;
    // Lower-cased when filled in, so an address must be lower-cased before it is looked up here.
    QSet<QString> ownAddresses;
};

// Both the store pointer and the published rows are borrowed, so an instance must not outlive the
// queue block that made it. With a null store, lookups answer from the published rows alone.
class QueuedSourceReads final : public SourceThreadReads {
  public:
    QueuedSourceReads(const MessageRows::StoredConversationReads* store,
                      const PublishedRows& published)
        : store_(store), published_(published) {}

    // Activity resources are not among the published rows, so this goes straight to the store.
    QList<ActivityResource> resources(const QUuid& activityId) override {
        return store_ != nullptr ? store_->activityResources(activityId)
                                 : QList<ActivityResource>{};
    }
    std::optional<Thread> thread(const QUuid& id) override {
        for (const Thread& row : published_.threads) {
            if (row.id == id) {
                return row;
            }
        }
        return store_ != nullptr ? store_->threadRow(id) : std::nullopt;
    }
    QList<Message> threadMessages(const Thread& row) override {
        // The external id is what ties messages to a conversation; without one there is nothing to
        // match.
        if (!row.externalId) {
            return {};
        }
        QList<Message> out;
        for (const Message& message : published_.messages) {
            // A row without a channel accepts messages of every channel. A row with one skips
            // messages of another channel and those that have none.
            if (row.channelId && message.channelId != row.channelId) {
                continue;
            }
            if (ResidentThreadKey::forMessage(message).externalId == *row.externalId) {
                out.push_back(message);
            }
        }
        // The two sources are not merged: a single published match is enough to answer without the
        // store, which is read only when nothing published belongs to the conversation.
        if (!out.isEmpty() || store_ == nullptr) {
            return out;
        }
        return store_->conversationMessages(*row.externalId, row.channelId);
    }
    std::optional<Thread> threadContaining(const QUuid& messageId) override {
        const auto found = message(messageId);
        if (!found) {
            return std::nullopt;
        }
        // The published row of the message's conversation, else the stored one.
        const QString key = ResidentThreadKey::forMessage(*found).externalId;
        // An empty key would match any row whose external id is also empty, tying unrelated
        // conversations together.
        if (!key.isEmpty()) {
            for (const Thread& row : published_.threads) {
                // A channel missing on either side counts as agreement; only two known, different
                // channels rule a row out. This is looser than threadMessages(), which skips a
                // message without a channel when the row has one.
                const bool channelAgrees =
                    !found->channelId || !row.channelId || *row.channelId == *found->channelId;
                if (row.externalId && *row.externalId == key && channelAgrees) {
                    return row;
                }
            }
        }
        const std::optional<Thread> stored =
            store_ != nullptr ? store_->threadOfMessage(found->id) : std::nullopt;
        // Only the id of the stored row is used: looking it up again through thread() lets a
        // published version of the same row win.
        return stored ? thread(stored->id) : std::nullopt;
    }
    std::optional<Message> message(const QUuid& id) override {
        for (const Message& published : published_.messages) {
            if (published.id == id) {
                return published;
            }
        }
        return store_ != nullptr ? store_->liveMessage(id) : std::nullopt;
    }
    // The result does not follow the order of `ids`: published messages come first, in their
    // published order, then stored ones in the order asked. For ids A, B, C with only B published,
    // the answer is B, A, C. Ids found in neither place are left out.
    QList<Message> liveMessages(const QList<QUuid>& ids) override {
        QList<Message> out;
        QSet<QUuid> found;
        const QSet<QUuid> wanted(ids.cbegin(), ids.cend());
        for (const Message& message : published_.messages) {
            if (wanted.contains(message.id)) {
                out.push_back(message);
                found.insert(message.id);
            }
        }
        for (const QUuid& id : ids) {
            if (store_ == nullptr || found.contains(id)) {
                continue;
            }
            found.insert(id);  // asked for once
            if (auto stored = store_->liveMessage(id)) {
                out.push_back(std::move(*stored));
            }
        }
        return out;
    }
    std::optional<MessageGroup> messageGroup(const QUuid& id) override {
        for (const MessageGroup& group : published_.groups) {
            if (group.id == id) {
                return group;
            }
        }
        return store_ != nullptr ? store_->messageGroup(id) : std::nullopt;
    }
    // Reads the store only, unlike threadMessages(), so messages that are merely published do not
    // appear.
    QList<Message> conversationMessages(const Message& anchor) override {
        return store_ != nullptr
                   ? store_->conversationMessages(conversationKey(anchor), anchor.channelId)
                   : QList<Message>{};
    }
    Message fullMessage(const Message& m) override {
        // A message that already carries its payload is returned as it is, which spares a read of
        // the store.
        if (m.data || store_ == nullptr) {
            return m;
        }
        return MessageRows::withStoredBody(m, store_->liveMessage(m.id));
    }
    QString bodyText(const Message& m) override { return messageBodyText(m); }
    QSet<QString> ownAddresses() override { return published_.ownAddresses; }

  private:
    const MessageRows::StoredConversationReads* store_;
    const PublishedRows& published_;
};

// The queries run later on the queue, so each lambda holds its own copies of the activity, thread
// or context; references to the caller's arguments could dangle by then.
class DataManagerSourceQueries final : public SourceThreadQueries {
  public:
    DataManagerSourceQueries(DataManager& data, std::shared_ptr<MessageRows> messages)
        : data_(&data), messages_(std::move(messages)) {}

    QFuture<std::optional<MessageThread>> sourceThread(const Activity& activity) override {
        return read(std::optional<MessageThread>{}, [activity](SourceThreadReads& reads) {
            return desktop::sourceThread(reads, activity);
        });
    }
    QFuture<ThreadTranscript> transcript(const MessageThread& thread) override {
        return read(ThreadTranscript{}, [thread](SourceThreadReads& reads) {
            const auto [text, latest] = threadTranscript(reads, thread);
            return ThreadTranscript{text, latest};
        });
    }
    QFuture<QString> checklistContext(const Activity& activity,
                                      const std::optional<QString>& context) override {
        // The neutral answer here is not empty: it is the context passed in, or the activity's
        // cleaned description when none was given.
        return read(context.value_or(activity.cleanDescription()),
                    [activity, context](SourceThreadReads& reads) {
                        return desktop::checklistContext(reads, activity, context);
                    });
    }

  private:
    // `reading` in one block of the queue over the rows published now; `none` when the
    // account open now is no longer open as the block runs.
    template <class T, class Read>
    QFuture<T> read(T none, Read reading) {
        // The pointer clears itself when the data manager is destroyed; the caller then still gets
        // a finished future and needs no special case.
        if (!data_) {
            return QtFuture::makeReadyFuture(std::move(none));
        }
        const DataManager& data = *data_;
        // Copied before the block is queued, so the block never touches the live collections while
        // their owner changes them.
        PublishedRows published{data.threads(), data.messages(), data.messageGroups(), {}};
        for (const QString& address : data.ownEmailAddresses()) {
            published.ownAddresses.insert(address.toLower());
        }
        // The fence is taken together with the copied rows, so both stand for the same account.
        return messages_->readWithStoredConversations(
            data.accountFence(),
            [published = std::move(published), none = std::move(none),
             reading = std::move(reading)](
                const MessageRows::StoredConversationReads* store) mutable -> T {
                // A null store means the account has changed. Going on would answer from the
                // copied rows of the account that was left.
                if (store == nullptr) {
                    return none;
                }
                // `reads` borrows `published`, which the lambda owns, so `reading` must not keep
                // it or return anything that refers to it.
                QueuedSourceReads reads(store, published);
                return reading(reads);
            });
    }

    QPointer<DataManager> data_;
    std::shared_ptr<MessageRows> messages_;
};

// The links as link resources of the activity, written in the background into the account
// they were read for.
void writeLinks(const QPointer<DataManager>& data, const QUuid& activityId,
                const AccountFence& fence, const QList<ExtractedLink>& links) {
    if (!data || links.isEmpty()) {
        return;
    }
    // Milliseconds become fractional seconds, so 1500 gives 1.5. All links of one call share this
    // time.
    const Instant now{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    QList<ActivityResource> added;
    for (const ExtractedLink& link : links) {
        ActivityResource resource;
        resource.id = QUuid::createUuid();
        resource.activityId = activityId;
        resource.resourceType = ActivityResource::ResourceType::link;
        // A link without a title gets a label made from its address.
        resource.title = link.title.value_or(QString::fromStdString(
            corvanta_core::message_link_fallback_label(link.url.toStdString())));
        resource.url = link.url;
        resource.createdAt = now;
        resource.updatedAt = now;
        added.append(resource);
    }
    // The fence is the one the links were gathered under; taking a new one here would let them
    // land in an account opened since.
    data->writeActivityResourcesInBackground(
        added, activityId, [] {}, fence);
}

class DataManagerEnrichmentHost final : public EnrichmentHost {
  public:
    // queries_ is built from the member messages_, because the parameter has been moved from by
    // then. messages_ must therefore stay declared above queries_, since members are initialized
    // in declaration order.
    DataManagerEnrichmentHost(DataManager& data, std::shared_ptr<MessageRows> messages,
                              EnrichmentHostHooks hooks)
        : data_(&data),
          manager_(&data),
          activities_(data),
          messages_(std::move(messages)),
          queries_(sourceThreadQueriesOver(data, messages_)),
          hooks_(std::move(hooks)) {}

    QList<Activity> activities() const override {
        return data_ ? data_->activities() : QList<Activity>{};
    }
    void saveActivity(const Activity& activity) override {
        if (data_) {
            activities_.saveActivity(activity);
        }
    }
    QList<ActivityItem> activityItems(const QUuid& activityId) override {
        // result() blocks the calling thread until the query has finished, unlike the conversation
        // queries, which hand back their future.
        return data_ ? data_->queryActivityItems(activityId).result() : QList<ActivityItem>{};
    }
    QFuture<bool> replaceChecklist(const QUuid& activityId,
                                   const QList<ActivityItem>& items) override {
        return data_ ? data_->replaceActivityItems(activityId, items)
                     : QtFuture::makeReadyFuture(false);
    }
    QFuture<std::optional<MessageThread>> sourceThread(const Activity& activity) override {
        return queries_->sourceThread(activity);
    }
    QFuture<ThreadTranscript> transcript(const MessageThread& thread) override {
        return queries_->transcript(thread);
    }
    void linkSourceLinks(const MessageThread& thread, const Activity& activity) override {
        if (!data_) {
            return;
        }
        // The links already held, then the conversation's (newest message first, each body
        // read whole), both on the database queue; the resources are written once the links
        // are known, and only into the account they were read for.
        const QPointer<DataManager> data = data_;
        // The fence is captured now, before the first read, and reused by both later steps, so an
        // account change at any point between them is noticed.
        thenOn(data_.data(), data_->queryActivityResources(activity.id),
               [data, messages = messages_, fence = data_->accountFence(), activityId = activity.id,
                thread](const QList<ActivityResource>& resources) {
                   // The data manager may have gone while the read was queued, so each step checks
                   // it again.
                   if (!data) {
                       return;
                   }
                   // Keeps a repeated run from adding duplicates: once a first run has written a
                   // message's two links, the next one passes both as known, gathers nothing new,
                   // and writeLinks() returns early.
                   QSet<QString> known;
                   for (const ActivityResource& r : resources) {
                       if (r.resourceType == ActivityResource::ResourceType::link && r.url) {
                           known.insert(*r.url);
                       }
                   }
                   thenOn(data.data(),
                          collectExtractedLinks(*messages, fence, thread.messages, known),
                          [data, activityId, fence](const QList<ExtractedLink>& links) {
                              writeLinks(data, activityId, fence, links);
                          });
               });
    }
    void refreshDetail(const QUuid& activityId) override {
        // Either hook may be unset, and calling an empty std::function throws.
        if (hooks_.refreshDetail) {
            hooks_.refreshDetail(activityId);
        }
    }
    void ensureBackgroundAction(const Action& action) override {
        if (hooks_.ensureBackgroundAction) {
            hooks_.ensureBackgroundAction(action);
        }
    }
    // On a worker: storage only, through the data manager's queue.
    EnrichmentRecoveryFacts recoveryFacts(const Activity& activity) override {
        // Without local storage the default facts are returned, with no items and no source
        // conversation.
        if (manager_ == nullptr || !manager_->hasLocalDataService()) {
            return {};
        }
        DataManager::ActivitySourceRows rows = manager_->activitySourceRows(activity.id);
        EnrichmentRecoveryFacts facts;
        facts.items = std::move(rows.items);
        // With no source messages the conversation fields keep their defaults, but the items are
        // still reported.
        if (const auto latest = latestOf(rows.messages)) {
            facts.hasSourceThread = true;
            facts.latestTitle = latest->title;
            // Previews and plain-text bodies can hold HTML entities: "Ana &amp; Bo" becomes "Ana &
            // Bo".
            facts.latestBody = QString::fromStdString(
                corvanta_core::decode_html_entities(messageBodyText(*latest).toStdString()));
        }
        return facts;
    }

  private:
    QPointer<DataManager> data_;
    // The data manager lives as long as the process; read from workers, never through data_.
    DataManager* manager_;
    // The enriched activities' writes (made and called on the GUI thread).
    ActivityRows activities_;
    std::shared_ptr<MessageRows> messages_;
    std::shared_ptr<SourceThreadQueries> queries_;
    EnrichmentHostHooks hooks_;
};

}  // namespace

// Tries the text body, then the HTML body, then the preview. Other message types go straight to
// the preview, even when they carry a payload.
QString messageBodyText(const Message& message) {
    // `data` is the provider's JSON object holding the bodies, never a body itself.
    const auto payload = message.type == Message::MessageType::email
                             ? decodeBodyDictionary(message.data)
                             : std::nullopt;
    if (!payload) {
        return message.preview;
    }
    const MessageBodies bodies = messageTextAndHTML(*payload);
    // An empty text body counts as missing: {"text":"","html":"<p>Hello</p>"} gives "Hello", not
    // an empty string.
    if (bodies.text && !bodies.text->isEmpty()) {
        return *bodies.text;
    }
    if (bodies.html && !bodies.html->isEmpty()) {
        return QString::fromStdString(
            corvanta_core::html_to_plain_text(bodies.html->toStdString()));
    }
    // Reached when the payload is readable but both bodies are missing or empty.
    return message.preview;
}

// The data manager is not owned: the queries watch it through a QPointer and give neutral answers
// once it is gone.
std::shared_ptr<SourceThreadQueries> sourceThreadQueriesOver(
    DataManager& data, std::shared_ptr<MessageRows> messages) {
    return std::make_shared<DataManagerSourceQueries>(data, std::move(messages));
}

// The host keeps a plain pointer to `data` for recoveryFacts(), so `data` must outlive every
// worker call to it.
std::shared_ptr<EnrichmentHost> enrichmentHostOver(DataManager& data,
                                                   std::shared_ptr<MessageRows> messages,
                                                   EnrichmentHostHooks hooks) {
    return std::make_shared<DataManagerEnrichmentHost>(data, std::move(messages), std::move(hooks));
}

}  // namespace corvanta::desktop
