#pragma once

#include <QObject>
#include <QPointer>

#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "data/thread_rows.hpp"
#include "inbox/inbox_sources.hpp"

namespace corvanta::desktop {

// The inbox's reads from the data manager, its thread rows and its message rows. Answers arrive on
// this object's thread (the GUI thread); once the manager is gone every read answers the neutral
// value at once.
class DataManagerInboxSource final : public InboxDataSource {
  public:
    DataManagerInboxSource(DataManager* manager, std::shared_ptr<ThreadRows> threads,
                           std::shared_ptr<MessageRows> messages);

    void queryInboxThreads(const ThreadsQueryScope& scope,
                           std::function<void(QList<MessageThread>)> done) override;
    QFuture<QList<MessageThread>> inboxThreadsAhead(const ThreadsQueryScope& scope) override;
    void queryMessages(const MessagesQueryScope& scope,
                       std::function<void(QList<Message>)> done) override;
    void queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) override;
    bool followHeaderCounts(QObject* context,
                            std::function<void(const InboxThreadCounts&)> counts) override;
    void channels(std::function<void(QList<Channel>)> done) override;
    void connections(std::function<void(QList<Connection>)> done) override;
    // The conversations loaded whole; a thread that cannot be loaded gives no messages.
    void conversationMessages(const QList<MessageThread>& threads,
                              std::function<void(QList<Message>)> done) override;
    void loadConversations(const QList<MessageThread>& threads,
                           std::function<void(QList<MessageThread>)> done) override;
    void snoozedSummary(Instant now, std::function<void(InboxSnoozedSummary)> done) override;
    void labelCatalog(
        const QUuid& channelId,
        std::function<void(std::expected<MessageLabelCatalog, MessageLabelCatalogError>)> done)
        override;
    // The data manager's inboxThreadsChanged, and the changes its messages' observer reads.
    bool followThreadChanges(QObject* context,
                             std::function<void(const InboxThreadChange&)> changed) override;
    [[nodiscard]] bool handsOnChange(const ChangeNotification& notification) const override;

  private:
    QPointer<DataManager> manager_;
    std::shared_ptr<ThreadRows> threads_;
    std::shared_ptr<MessageRows> messages_;
    // Whether the manager's observers are in force, for handsOnChange on a posting thread.
    std::shared_ptr<const std::atomic<bool>> observing_;
    // The continuations run on its thread and are dropped with it.
    QObject context_;
};

}  // namespace corvanta::desktop
