#include "ai/app/enrichment_data_hosts.hpp"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "corvanta/html_text.hpp"
#include "corvanta/message_links.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_group_rows.hpp"
#include "data/message_rows.hpp"
#include "data/thread_rows.hpp"
#include "mailrender/email_display_content.hpp"
#include "messages/extracted_link.hpp"

namespace corvanta::desktop {

namespace {

// The most link resources an activity holds.

class DataManagerSourceReads final : public SourceThreadReads {
  public:
    DataManagerSourceReads(DataManager& data, std::shared_ptr<MessageRows> messages,
                           std::shared_ptr<ThreadRows> threads,
                           std::shared_ptr<MessageGroupRows> messageGroups)
        : data_(&data),
          messages_(std::move(messages)),
          threads_(std::move(threads)),
          messageGroups_(std::move(messageGroups)) {}

    QList<ActivityResource> resources(const QUuid& activityId) override {
        return data_ ? data_->queryActivityResources(activityId).result()
                     : QList<ActivityResource>{};
    }
    std::optional<Thread> thread(const QUuid& id) override {
        if (!data_) {
            return std::nullopt;
        }
        for (const Thread& row : data_->threads()) {
            if (row.id == id) {
                return row;
            }
        }
        return threads_->storedThreadRow(id);
    }
    QList<Message> threadMessages(const Thread& row) override {
        return data_ ? data_->threadMessages(row) : QList<Message>{};
    }
    std::optional<Thread> threadContaining(const QUuid& messageId) override {
        const auto found = message(messageId);
        if (!found || !data_) {
            return std::nullopt;
        }
        const auto id = data_->resolveThreadId(MessageThread::fromSingleMessage(*found));
        return id ? thread(*id) : std::nullopt;
    }
    std::optional<Message> message(const QUuid& id) override {
        return data_ ? data_->message(id) : std::nullopt;
    }
    QList<Message> liveMessages(const QList<QUuid>& ids) override {
        return data_ ? data_->fetchLiveMessages(ids) : QList<Message>{};
    }
    std::optional<MessageGroup> messageGroup(const QUuid& id) override {
        if (!data_) {
            return std::nullopt;
        }
        for (const MessageGroup& group : data_->messageGroups()) {
            if (group.id == id) {
                return group;
            }
        }
        return messageGroups_->storedMessageGroup(id);
    }
    QList<Message> conversationMessages(const Message& anchor) override {
        const QString key = conversationKey(anchor);
        const auto channel = anchor.channelId;
        return data_ ? messages_->storedConversationMessages(key, channel) : QList<Message>{};
    }
    Message fullMessage(const Message& m) override { return data_ ? data_->messageWithBody(m) : m; }
    QString bodyText(const Message& m) override { return messageBodyText(m); }
    QSet<QString> ownAddresses() override {
        QSet<QString> out;
        if (data_) {
            for (const QString& a : data_->ownEmailAddresses()) {
                out.insert(a.toLower());
            }
        }
        return out;
    }

  private:
    QPointer<DataManager> data_;
    std::shared_ptr<MessageRows> messages_;
    std::shared_ptr<ThreadRows> threads_;
    std::shared_ptr<MessageGroupRows> messageGroups_;
};

class DataManagerEnrichmentHost final : public EnrichmentHost {
  public:
    DataManagerEnrichmentHost(DataManager& data, std::shared_ptr<MessageRows> messages,
                              std::shared_ptr<ThreadRows> threads,
                              std::shared_ptr<MessageGroupRows> messageGroups,
                              EnrichmentHostHooks hooks)
        : data_(&data),
          manager_(&data),
          messages_(messages),
          reads_(sourceThreadReadsOver(data, std::move(messages), std::move(threads),
                                       std::move(messageGroups))),
          hooks_(std::move(hooks)) {}

    QList<Activity> activities() const override {
        return data_ ? data_->activities() : QList<Activity>{};
    }
    void saveActivity(const Activity& activity) override {
        if (data_) {
            data_->saveActivity(activity);
        }
    }
    QList<ActivityItem> activityItems(const QUuid& activityId) override {
        return data_ ? data_->queryActivityItems(activityId).result() : QList<ActivityItem>{};
    }
    QFuture<bool> replaceChecklist(const QUuid& activityId,
                                   const QList<ActivityItem>& items) override {
        return data_ ? data_->replaceActivityItems(activityId, items)
                     : QtFuture::makeReadyFuture(false);
    }
    std::optional<MessageThread> sourceThread(const Activity& activity) override {
        return desktop::sourceThread(*reads_, activity);
    }
    ThreadTranscript transcript(const MessageThread& thread) override {
        const auto [text, latest] = threadTranscript(*reads_, thread);
        return {text, latest};
    }
    void linkSourceLinks(const MessageThread& thread, const Activity& activity) override {
        if (!data_) {
            return;
        }
        QSet<QString> known;
        for (const ActivityResource& r : reads_->resources(activity.id)) {
            if (r.resourceType == ActivityResource::ResourceType::link && r.url) {
                known.insert(*r.url);
            }
        }
        // Newest message first, each body read whole, on the database queue; the resources are
        // written once the links are known, and only into the account they were read for.
        const QPointer<DataManager> data = data_;
        thenOn(data_.data(),
               collectExtractedLinks(*messages_, data_->accountFence(), thread.messages, known),
               [data, activityId = activity.id,
                fence = data_->accountFence()](const QList<ExtractedLink>& links) {
                   if (!data || links.isEmpty()) {
                       return;
                   }
                   const Instant now{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) /
                                     1000.0};
                   QList<ActivityResource> added;
                   for (const ExtractedLink& link : links) {
                       ActivityResource resource;
                       resource.id = QUuid::createUuid();
                       resource.activityId = activityId;
                       resource.resourceType = ActivityResource::ResourceType::link;
                       resource.title = link.title.value_or(QString::fromStdString(
                           corvanta_core::message_link_fallback_label(link.url.toStdString())));
                       resource.url = link.url;
                       resource.createdAt = now;
                       resource.updatedAt = now;
                       added.append(resource);
                   }
                   data->writeActivityResourcesInBackground(
                       added, activityId, [] {}, fence);
               });
    }
    void refreshDetail(const QUuid& activityId) override {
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
        if (manager_ == nullptr || !manager_->hasLocalDataService()) {
            return {};
        }
        DataManager::ActivitySourceRows rows = manager_->activitySourceRows(activity.id);
        EnrichmentRecoveryFacts facts;
        facts.items = std::move(rows.items);
        if (const auto latest = latestOf(rows.messages)) {
            facts.hasSourceThread = true;
            facts.latestTitle = latest->title;
            facts.latestBody = QString::fromStdString(
                corvanta_core::decode_html_entities(messageBodyText(*latest).toStdString()));
        }
        return facts;
    }

  private:
    QPointer<DataManager> data_;
    // The data manager lives as long as the process; read from workers, never through data_.
    DataManager* manager_;
    std::shared_ptr<MessageRows> messages_;
    std::shared_ptr<SourceThreadReads> reads_;
    EnrichmentHostHooks hooks_;
};

}  // namespace

QString messageBodyText(const Message& message) {
    // `data` is the provider's JSON object holding the bodies, never a body itself.
    const auto payload = message.type == Message::MessageType::email
                             ? decodeBodyDictionary(message.data)
                             : std::nullopt;
    if (!payload) {
        return message.preview;
    }
    const MessageBodies bodies = messageTextAndHTML(*payload);
    if (bodies.text && !bodies.text->isEmpty()) {
        return *bodies.text;
    }
    if (bodies.html && !bodies.html->isEmpty()) {
        return QString::fromStdString(
            corvanta_core::html_to_plain_text(bodies.html->toStdString()));
    }
    return message.preview;
}

std::shared_ptr<SourceThreadReads> sourceThreadReadsOver(
    DataManager& data, std::shared_ptr<MessageRows> messages, std::shared_ptr<ThreadRows> threads,
    std::shared_ptr<MessageGroupRows> messageGroups) {
    return std::make_shared<DataManagerSourceReads>(data, std::move(messages), std::move(threads),
                                                    std::move(messageGroups));
}

std::shared_ptr<EnrichmentHost> enrichmentHostOver(DataManager& data,
                                                   std::shared_ptr<MessageRows> messages,
                                                   std::shared_ptr<ThreadRows> threads,
                                                   std::shared_ptr<MessageGroupRows> messageGroups,
                                                   EnrichmentHostHooks hooks) {
    return std::make_shared<DataManagerEnrichmentHost>(
        data, std::move(messages), std::move(threads), std::move(messageGroups), std::move(hooks));
}

}  // namespace corvanta::desktop
