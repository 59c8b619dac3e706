#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_testutil.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

using namespace testing::inbox;

constexpr double kT = 1'800'000'000.0;

core::Message row(int n, const std::string& thread, const std::string& status) {
    core::Message m;
    m.id = messageId(n);
    m.channel_id = text(kChannel);
    m.thread_id = thread;
    m.title = "message " + std::to_string(n);
    m.type = "email";
    m.status = status;
    m.timestamp = m.created_at = m.updated_at = kT - n;
    m.source_id = text(kSource);
    return m;
}

template <class Done>
void waitFor(Done done) {
    QVERIFY(QTest::qWaitFor(done, 5000));
}

}  // namespace

class DataManagerInboxSourceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::shared_ptr<LocalDataService> service_;
    std::unique_ptr<DataManager> dm_;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        LocalDataService::Options options;
        options.bootstrap.dataDirectory = dir_.path() + QStringLiteral("/Data");
        options.bootstrap.resourceDirectories = {dir_.path() + QStringLiteral("/resources")};
        options.now = [] { return kT; };
        service_ = std::make_shared<LocalDataService>(std::move(options));
        service_->connect(kUser);
        QVERIFY(service_->isConnected());
        const core::StorageHandle& db = *service_->core();
        seedMailChannel(db);
        // Three conversations in the inbox (the first of two messages), two trashed messages
        // of one more.
        QVERIFY(db.upsert_messages({row(1, "t1", "pending"), row(6, "t1", "pending"),
                                    row(2, "t2", "pending"), row(3, "t3", "pending"),
                                    row(4, "gone", "deleted"), row(5, "gone", "deleted")})
                    .has_value());
        dm_ = std::make_unique<DataManager>(service_);
        Channel published;
        published.id = kChannel;
        published.connectionId = kConnection;
        published.name = QStringLiteral("inbox");
        dm_->publishChannels({published});
    }

    void cleanupTestCase() {
        dm_.reset();
        service_->disconnect();
    }

    // The controller's queries, paging and counts over the real reads.
    void controllerReadsTheAccount() {
        InboxController::Options options;
        options.data = std::make_shared<DataManagerInboxSource>(dm_.get());
        options.now = [] { return Instant{kT}; };
        InboxController inbox(std::move(options), MessageFilter{});
        inbox.show();
        waitFor([&] { return inbox.threadList()->hasLoaded() && inbox.trashList()->hasLoaded(); });
        QCOMPARE(inbox.threadListResult().size(), 3);
        QCOMPARE(inbox.visibleThreads().size(), 3);
        QVERIFY(inbox.reachedEnd());
        QCOMPARE(inbox.trashPage().loadedMessageCount, 2);
        QCOMPARE(inbox.trashPage().threads.size(), 1);
        QCOMPARE(inbox.channels().size(), 1);

        inbox.refreshHeaderCounts();
        waitFor([&] { return inbox.restingCounts().has_value(); });
        QCOMPARE(inbox.restingCounts()->total, 3);

        inbox.setSelectedFilter(MessageFilter{MessageFilter::Trash{}});
        waitFor([&] { return !inbox.trashList()->isLoading(); });
        QCOMPARE(inbox.visibleThreads().size(), 1);
    }

    // A summary row stands for its whole conversation: a write on it reaches every message.
    void conversationMessagesLoadWholeConversations() {
        DataManagerInboxSource source(dm_.get());
        QList<MessageThread> summaries;
        bool loaded = false;
        source.queryInboxThreads({}, [&](QList<MessageThread> threads) {
            summaries = std::move(threads);
            loaded = true;
        });
        waitFor([&] { return loaded; });
        summaries.removeIf([](const MessageThread& t) {
            return !t.summaryMessage || t.summaryMessage->title != QStringLiteral("message 1");
        });
        QCOMPARE(summaries.size(), 1);
        QStringList titles;
        loaded = false;
        source.conversationMessages(summaries, [&](QList<Message> messages) {
            for (const Message& m : messages) {
                titles << m.title;
            }
            loaded = true;
        });
        waitFor([&] { return loaded; });
        titles.sort();
        QCOMPARE(titles, QStringList({"message 1", "message 6"}));
    }

    void aGoneManagerAnswersEmpty() {
        auto source = std::make_shared<DataManagerInboxSource>(nullptr);
        bool answered = false;
        source->queryInboxThreads(
            {}, [&](QList<MessageThread> threads) { answered = threads.isEmpty(); });
        QVERIFY(answered);
        InboxThreadCounts counts{1, 1};
        source->queryInboxHeaderCounts([&](InboxThreadCounts c) { counts = c; });
        QCOMPARE(counts, InboxThreadCounts{});
        bool none = false;
        source->conversationMessages({MessageThread{}},
                                     [&](QList<Message> messages) { none = messages.isEmpty(); });
        QVERIFY(none);
        std::optional<MessageLabelCatalogError> error;
        source->labelCatalog(kChannel, [&](auto catalog) { error = catalog.error(); });
        QCOMPARE(error, MessageLabelCatalogError{});
    }
};

QTEST_GUILESS_MAIN(DataManagerInboxSourceTest)
#include "data_manager_inbox_source_test.moc"
