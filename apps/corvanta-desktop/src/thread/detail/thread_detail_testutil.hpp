#pragma once
// A conversation screen's surroundings for tests: every part the controller reaches, each
// answering nothing and doing nothing until a test's rig overrides what it looks at. A test
// hands the controller only the parts it means to have (`services()` names them).

#include <QFuture>

#include "thread/detail/thread_detail_controller.hpp"

namespace corvanta::desktop::testing {

class ThreadDetailRig : public ThreadStore,
                        public ThreadRelations,
                        public ThreadTriage,
                        public ThreadNavigation,
                        public ThreadReplies,
                        public ThreadDesktop {
  public:
    ThreadDetailRig() = default;
    ThreadDetailRig(const ThreadDetailRig&) = delete;
    ThreadDetailRig& operator=(const ThreadDetailRig&) = delete;
    virtual ~ThreadDetailRig() = default;

    // Nothing stored: a read finds no message.
    QFuture<std::optional<Message>> fetchMessage(const QUuid&) override {
        return QtFuture::makeReadyFuture(std::optional<Message>());
    }
    QFuture<QList<corvanta_core::ActionQueueEntry>> outboxEntries() override {
        return QtFuture::makeReadyFuture(QList<corvanta_core::ActionQueueEntry>());
    }
    QFuture<QList<StandardMessageAction>> standardActions(QList<Message>) override {
        return QtFuture::makeReadyFuture(QList<StandardMessageAction>());
    }
    QList<Source> sources() override { return {}; }

    QFuture<ConversationActivities> linkedActivities(const MessageThread&) override {
        return QtFuture::makeReadyFuture(ConversationActivities());
    }

    void markReadOnOpen(const QList<Message>&) override {}
    void toggleFavorite(const Message&) override {}
    void setRead(const QList<Message>&, bool) override {}
    void changeStatus(const QList<Message>&, Message::Status, const QString&, ActionType) override {
    }
    void snooze(const QList<Message>&, Instant) override {}
    void unsnooze(const QList<Message>&) override {}

    void openOutbox() override {}
    void openActivity(const Activity&) override {}
    void trackAsActivity(const MessageThread&) override {}
    void closeThread() override {}
    void selectNextThread() override {}

    QFuture<QList<Channel>> channels(const QUuid&) override {
        return QtFuture::makeReadyFuture(QList<Channel>());
    }
    bool isEnabledEmailChannel(const QUuid&) override { return false; }
    std::optional<PendingReplyDraft> pendingReplyDraft() override { return std::nullopt; }
    void clearPendingReplyDraft() override {}
    // No panel.
    std::unique_ptr<InlineReplyPanelController> makeInlineReply(const InlineReplyMode&,
                                                                const Channel&,
                                                                std::optional<QString>,
                                                                std::optional<QString>,
                                                                std::function<void()>) override {
        return nullptr;
    }

    bool openUrl(const QUrl&) override { return false; }
    bool openFile(const QUrl&) override { return false; }
    void log(const QString&) override {}
    QString chordText(const QString&) override { return {}; }
    void observeShortcuts(QObject*, std::function<void()>) override {}

    // The parts of the controller's services; `services` hands over those asked for.
    enum Part : unsigned {
        store = 1U << 0U,
        relations = 1U << 1U,
        triage = 1U << 2U,
        navigation = 1U << 3U,
        replies = 1U << 4U,
        desktop = 1U << 5U,
    };
    // The parts in `parts` over this rig; the others stay null (skipped).
    [[nodiscard]] ThreadDetailController::Services services(unsigned parts) {
        ThreadDetailController::Services s;
        s.store = (parts & store) != 0 ? this : nullptr;
        s.relations = (parts & relations) != 0 ? this : nullptr;
        s.triage = (parts & triage) != 0 ? this : nullptr;
        s.navigation = (parts & navigation) != 0 ? this : nullptr;
        s.replies = (parts & replies) != 0 ? this : nullptr;
        s.desktop = (parts & desktop) != 0 ? this : nullptr;
        return s;
    }
};

}  // namespace corvanta::desktop::testing
