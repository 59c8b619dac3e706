#include <QCoreApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <tuple>

#include "data/outbox_rows.hpp"
#include "data/triage_rows.hpp"
#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_screens.hpp"
#include "inbox/inbox_testutil.hpp"
#include "messages/message_service.hpp"
#include "messages/message_service_testutil.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"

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

// The reads run on the database queue in a sanitizer build, beside the rest of the suite: the
// first page of 137 conversations takes about 0.2 s of CPU alone and passed 5 s when the
// machine was busy.
template <class Done>
void waitFor(Done done) {
    QVERIFY(QTest::qWaitFor(done, 20000));
}

}  // namespace

class DataManagerInboxSourceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::shared_ptr<LocalDataService> service_;
    std::unique_ptr<DataManager> dm_;
    std::shared_ptr<OutboxRows> outbox_;
    std::shared_ptr<TriageRows> triage_;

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
        outbox_ = OutboxRows::over(*dm_);
        triage_ = TriageRows::over(*dm_);
        Channel published;
        published.id = kChannel;
        published.connectionId = kConnection;
        published.name = QStringLiteral("inbox");
        dm_->publishChannels({published});
    }

    void cleanupTestCase() {
        outbox_.reset();
        triage_.reset();
        dm_.reset();
        service_->disconnect();
    }

    // The controller's queries, paging and counts over the real reads.
    void controllerReadsTheAccount() {
        InboxController::Options options;
        options.data = std::make_shared<DataManagerInboxSource>(dm_.get(), ThreadRows::over(*dm_),
                                                                MessageRows::over(*dm_));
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

    // A narrowed header counts the rows the list shows, with the rows' own unread rule: a
    // conversation whose inbox message is read and whose archived one is not is unread there,
    // as its row says, though the store's inbox counts call it read. The list may hold only a
    // first page: the header then counts that page's rows.
    void narrowedHeaderCountsTheListedRows() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        LocalDataService::Options serviceOptions;
        serviceOptions.bootstrap.dataDirectory = dir.path() + QStringLiteral("/Data");
        serviceOptions.bootstrap.resourceDirectories = {dir.path() + QStringLiteral("/resources")};
        serviceOptions.now = [] { return kT; };
        auto service = std::make_shared<LocalDataService>(std::move(serviceOptions));
        service->connect(kUser);
        QVERIFY(service->isConnected());
        const core::StorageHandle& db = *service->core();
        seedMailChannel(db);
        const QUuid otherSource =
            *parseUuid(QStringLiteral("50505050-0000-4000-8000-000000000002"));
        const QUuid otherConnection =
            *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-00000000000b"));
        const QUuid otherChannel =
            *parseUuid(QStringLiteral("a0a0a0a0-0000-4000-8000-00000000000b"));
        core::Source source;
        source.id = text(otherSource);
        source.name = source.slug = "other";
        QVERIFY(db.upsert_source(source).has_value());
        core::Connection connection;
        connection.id = text(otherConnection);
        connection.user_id = text(kUser);
        connection.source_id = text(otherSource);
        connection.name = "Other";
        QVERIFY(db.upsert_connection(connection).has_value());
        core::Channel channel;
        channel.id = text(otherChannel);
        channel.connection_id = text(otherConnection);
        channel.source_id = text(otherSource);
        channel.capability = "email";
        channel.name = channel.external_id = "other";
        QVERIFY(db.upsert_channel(channel).has_value());
        // 130 conversations of Mail, every third unread, the first also with an older unread
        // message under a read newest one; three of Mail whose inbox message is read and whose
        // older archived message is not (the second of high priority), one more such but
        // snoozed; 7 of the other source, all unread.
        std::vector<core::Message> rows;
        for (int n = 1; n <= 130; ++n) {
            core::Message m = row(n, "mail" + std::to_string(n), "pending");
            m.is_read = n % 3 != 0;
            rows.push_back(std::move(m));
        }
        core::Message older = row(500, "mail1", "pending");
        older.is_read = false;
        rows.push_back(std::move(older));
        for (int n = 140; n <= 143; ++n) {
            const std::string thread = "split" + std::to_string(n);
            core::Message inbox = row(n, thread, "pending");
            inbox.is_read = true;
            inbox.priority = n == 141 ? "high" : "normal";
            if (n == 143) {
                inbox.snoozed_until = kT + 3600;
            }
            rows.push_back(std::move(inbox));
            core::Message archived = row(n + 460, thread, "archived");
            archived.is_read = false;
            rows.push_back(std::move(archived));
        }
        for (int n = 200; n < 207; ++n) {
            core::Message m = row(n, "other" + std::to_string(n), "pending");
            m.channel_id = text(otherChannel);
            m.source_id = text(otherSource);
            m.is_read = false;
            rows.push_back(std::move(m));
        }
        QVERIFY(db.upsert_messages(rows).has_value());
        DataManager dm(service);
        Source mail;
        mail.id = kSource;
        mail.name = QStringLiteral("Mail");
        Connection work;
        work.id = kConnection;
        work.userId = kUser;
        work.source = mail;
        Source other;
        other.id = otherSource;
        other.name = QStringLiteral("other");
        Connection otherWork;
        otherWork.id = otherConnection;
        otherWork.userId = kUser;
        otherWork.source = other;
        dm.publishConnections({work, otherWork});
        Channel mailChannel;
        mailChannel.id = kChannel;
        mailChannel.connectionId = kConnection;
        mailChannel.capability = QStringLiteral("email");
        mailChannel.name = QStringLiteral("inbox");
        Channel otherMailChannel = mailChannel;
        otherMailChannel.id = otherChannel;
        otherMailChannel.connectionId = otherConnection;
        otherMailChannel.name = QStringLiteral("other");
        dm.publishChannels({mailChannel, otherMailChannel});

        InboxController::Options options;
        options.data = std::make_shared<DataManagerInboxSource>(&dm, ThreadRows::over(dm),
                                                                MessageRows::over(dm));
        options.now = [] { return Instant{kT}; };
        InboxController inbox(std::move(options), MessageFilter{});
        inbox.show();
        waitFor([&] {
            return inbox.threadList()->hasLoaded() && inbox.channels().size() == 2 &&
                   inbox.connections().size() == 2;
        });
        inbox.refreshHeaderCounts();
        waitFor([&] { return inbox.restingCounts().has_value(); });
        const auto header = [&] {
            return std::tuple{inbox.displayedTotal(), inbox.displayedUnread(),
                              inbox.countsSpoken()};
        };
        const auto spoken = [](qint64 total, qint64 unread) {
            return (total == 1 ? QStringLiteral("1 conversation")
                               : QStringLiteral("%1 conversations").arg(total)) +
                   QStringLiteral(", %1 unread").arg(unread);
        };
        const auto loadEverything = [&] {
            for (int page = 0; page < 5 && !inbox.reachedEnd(); ++page) {
                inbox.loadMore();
                waitFor([&] { return !inbox.isLoadingMore(); });
            }
            QVERIFY(inbox.reachedEnd());
        };
        // Not narrowed: the store's counts of the inbox, where the conversations whose inbox
        // messages are all read count as read and the snoozed one not at all.
        QCOMPARE(inbox.threadListResult().size(), 100);
        QCOMPARE(header(), std::tuple(qint64{140}, qint64{51}, spoken(140, 51)));
        // Unread with the first page loaded: the unread rows of that page, Mail 1 and every
        // third up to 99; more rows as further pages load, the split conversations among them.
        inbox.setSelectedFilter(MessageFilter{MessageFilter::Unread{}});
        QCOMPARE(header(), std::tuple(qint64{34}, qint64{34}, spoken(34, 34)));
        loadEverything();
        QCOMPARE(header(), std::tuple(qint64{54}, qint64{54}, spoken(54, 54)));

        struct Case {
            const char* name;
            MessageFilter filter;
            QSet<QUuid> accounts;
            QString search;
            qint64 total;
            qint64 unread;
        };
        const QList<Case> cases = {
            {"unread", MessageFilter{MessageFilter::Unread{}}, {}, {}, 54, 54},
            {"a source", MessageFilter{MessageFilter::OfSource{mail}}, {}, {}, 133, 47},
            {"the other source", MessageFilter{MessageFilter::OfSource{other}}, {}, {}, 7, 7},
            {"priority", MessageFilter{MessageFilter::Priority{}}, {}, {}, 1, 1},
            {"snoozed", MessageFilter{MessageFilter::Snoozed{}}, {}, {}, 1, 1},
            {"one account", MessageFilter{}, {kChannel}, {}, 133, 47},
            {"a source and the other's account",
             MessageFilter{MessageFilter::OfSource{mail}},
             {otherChannel},
             {},
             0,
             0},
            // Mail 14 (read) and the three split conversations that are not snoozed.
            {"a search", MessageFilter{}, {}, QStringLiteral("message 14"), 4, 3},
            {"a search under unread",
             MessageFilter{MessageFilter::Unread{}},
             {},
             QStringLiteral("message 14"),
             3,
             3},
        };
        for (const Case& c : cases) {
            inbox.setSelectedFilter(c.filter);
            inbox.setAccountFilter(c.accounts);
            inbox.setDebouncedSearchText(c.search);
            loadEverything();
            QVERIFY2(inbox.visibleCount() == c.total, c.name);
            QVERIFY2(header() == std::tuple(c.total, c.unread, spoken(c.total, c.unread)),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, std::get<2>(header()))));
        }
        // Not narrowed again: the store's counts once more, not the 54 unread rows listed.
        inbox.setDebouncedSearchText({});
        inbox.setSelectedFilter(MessageFilter{});
        inbox.setAccountFilter({});
        QCOMPARE(header(), std::tuple(qint64{140}, qint64{51}, spoken(140, 51)));
        service->disconnect();
    }

    // A summary row stands for its whole conversation: a write on it reaches every message.
    void conversationMessagesLoadWholeConversations() {
        DataManagerInboxSource source(dm_.get(), ThreadRows::over(*dm_), MessageRows::over(*dm_));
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

    // Each visit of the route follows the sync service's first catch-up: with a connection and
    // nothing to show, the list area waits while the catch-up runs and shows the empty state
    // once it is done; a visit made later starts from the current value.
    void visitsFollowTheFirstCatchup() {
        Connection connection;
        connection.id = kConnection;
        connection.name = QStringLiteral("Work");
        dm_->publishConnections({connection});
        bool caughtUp = false;
        std::function<void()> changed;
        InboxScreens screens(
            [this] {
                InboxController::Options o;
                o.data = std::make_shared<DataManagerInboxSource>(dm_.get(), ThreadRows::over(*dm_),
                                                                  MessageRows::over(*dm_));
                o.now = [] { return Instant{kT}; };
                return o;
            },
            [] { return MessageFilter{MessageFilter::Snoozed{}}; });
        screens.followInitialCatchup([&] { return caughtUp; },
                                     [&](QObject*, std::function<void()> c) { changed = c; });
        QVERIFY(changed);
        const auto controllerOf = [](QObject* parts) {
            return qobject_cast<InboxController*>(parts->property("controller").value<QObject*>());
        };
        InboxController* inbox = controllerOf(screens.makeInbox());
        inbox->appear();
        waitFor(
            [&] { return inbox->threadList()->hasLoaded() && !inbox->connections().isEmpty(); });
        QVERIFY(!inbox->initialCatchupDone());
        QCOMPARE(inbox->listState(), QStringLiteral("loading"));
        caughtUp = true;
        changed();
        QCOMPARE(inbox->listState(), QStringLiteral("empty"));
        inbox->disappear();
        QVERIFY(controllerOf(screens.makeInbox())->initialCatchupDone());
        screens.releaseInbox();
        dm_->publishConnections({});
    }

    // The inbox's writes through the real message service: a change the service cannot store
    // (no provider route for a delete, a refused database write for a snooze) brings the rows
    // it hid back at once; a stored snooze keeps them hidden until the next result, which no
    // longer holds the conversation.
    void writesThroughTheMessageService_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("message");
        QTest::addColumn<bool>("refuseWrites");
        QTest::addColumn<bool>("stored");
        QTest::newRow("delete without a provider route") << "delete" << 7 << false << false;
        QTest::newRow("snooze, refused write") << "snooze" << 8 << true << false;
        QTest::newRow("snooze") << "snooze" << 9 << false << true;
    }
    void writesThroughTheMessageService() {
        QFETCH(QString, operation);
        QFETCH(int, message);
        QFETCH(bool, refuseWrites);
        QFETCH(bool, stored);
        const std::string thread = "w" + std::to_string(message);
        QVERIFY(service_->core()->upsert_messages({row(message, thread, "pending")}).has_value());
        testing::RawDatabase raw(service_->databasePath(kUser),
                                 testing::RawDatabase::Extension::none);
        QVERIFY(raw.isOpen());
        const QStringList statements{QStringLiteral("INSERT"), QStringLiteral("UPDATE")};
        if (refuseWrites) {
            for (const QString& statement : statements) {
                QVERIFY2(raw.refuse(statement, QStringLiteral("message")),
                         qPrintable(raw.lastError()));
            }
        }
        // Gone however the row ends, so that the next rows write again.
        const auto allowAgain = qScopeGuard([&] {
            for (const QString& statement : statements) {
                raw.allow(statement, QStringLiteral("message"));
            }
        });
        testing::MessageLines reports;
        MessageService::Options serviceOptions;
        serviceOptions.dataManager = dm_.get();
        serviceOptions.outboxRows = outbox_.get();
        serviceOptions.triageRows = triage_.get();
        serviceOptions.log = [](const QString&) {};
        serviceOptions.now = [] { return Instant{kT}; };
        testing::FakeMessageFailures failures(reports);
        testing::MessageLines wakeLines;
        testing::FakeSnoozeWakes wakes(wakeLines);
        MessageService messages(serviceOptions, failures, wakes);

        InboxController::Options options;
        options.data = std::make_shared<DataManagerInboxSource>(dm_.get(), ThreadRows::over(*dm_),
                                                                MessageRows::over(*dm_));
        options.actions =
            std::make_shared<MessageServiceInboxActions>([&messages] { return &messages; });
        options.now = [] { return Instant{kT}; };
        InboxController inbox(std::move(options), MessageFilter{});
        inbox.appear();
        const QString title = QStringLiteral("message %1").arg(message);
        const auto shown = [&] {
            for (const MessageThread& t : inbox.visibleThreads()) {
                if (t.summaryMessage && t.summaryMessage->title == title) {
                    return std::optional<QString>(t.id);
                }
            }
            return std::optional<QString>();
        };
        waitFor([&] { return shown().has_value(); });
        const QString key = *shown();
        // The rows hide at once. A write the service has already answered when the inbox
        // attaches its continuation brings them back within the same call, so the hiding is
        // seen as it happens, not after the call.
        bool hidden = false;
        const auto watch = connect(&inbox, &InboxController::hiddenThreadIdsChanged, this, [&] {
            if (inbox.hiddenThreadIds().contains(key) && !shown()) {
                hidden = true;
            }
        });
        inbox.toggleRow(key, false);
        if (operation == QLatin1String("delete")) {
            inbox.requestBulkDelete();
        } else {
            inbox.bulkSnooze(QDateTime::fromSecsSinceEpoch(qint64(kT) + 3600));
        }
        disconnect(watch);
        QVERIFY(hidden);
        if (stored) {
            waitFor([&] { return inbox.hiddenThreadIds().isEmpty(); });
            QVERIFY(!shown());
            QVERIFY(reports.lines().isEmpty());
        } else {
            waitFor([&] { return shown().has_value(); });
            QVERIFY(inbox.hiddenThreadIds().isEmpty());
            QCOMPARE(reports.lines().size(), 1);
        }
        const auto row = service_->core()->get_message(messageId(message));
        QVERIFY(row.has_value());
        QCOMPARE(row->status, std::string("pending"));
        QCOMPARE(row->snoozed_until.has_value(), stored);
        inbox.disappear();
    }

    // The pin's write answers whether the service stored the favourite, not that it was asked:
    // a message without a provider route is refused, and the answer says so.
    void pinAnswersWhetherStored() {
        constexpr int kMessage = 10;
        const std::string thread = "p" + std::to_string(kMessage);
        QVERIFY(service_->core()->upsert_messages({row(kMessage, thread, "pending")}).has_value());
        testing::MessageLines reports;
        MessageService::Options serviceOptions;
        serviceOptions.dataManager = dm_.get();
        serviceOptions.outboxRows = outbox_.get();
        serviceOptions.triageRows = triage_.get();
        serviceOptions.log = [](const QString&) {};
        serviceOptions.now = [] { return Instant{kT}; };
        testing::FakeMessageFailures failures(reports);
        testing::MessageLines wakeLines;
        testing::FakeSnoozeWakes wakes(wakeLines);
        MessageService messages(serviceOptions, failures, wakes);
        InboxController::Options options;
        options.data = std::make_shared<DataManagerInboxSource>(dm_.get(), ThreadRows::over(*dm_),
                                                                MessageRows::over(*dm_));
        options.now = [] { return Instant{kT}; };
        InboxController inbox(std::move(options), MessageFilter{});
        inbox.appear();
        const QString title = QStringLiteral("message %1").arg(kMessage);
        MessageThread conversation;
        waitFor([&] {
            return std::ranges::any_of(inbox.visibleThreads(), [&](const MessageThread& t) {
                if (t.summaryMessage && t.summaryMessage->title == title) {
                    conversation = t;
                    return true;
                }
                return false;
            });
        });
        std::optional<Message> loaded;
        // The source answers on its own context: it lives until the answer came.
        DataManagerInboxSource source(dm_.get(), ThreadRows::over(*dm_), MessageRows::over(*dm_));
        source.conversationMessages({conversation}, [&](QList<Message> found) {
            if (!found.isEmpty()) {
                loaded = found.first();
            }
        });
        waitFor([&] { return loaded.has_value(); });
        QVERIFY(!loaded->isFavorited);

        std::optional<bool> committed;
        MessageServiceInboxActions([&messages] {
            return &messages;
        }).toggleFavorite(*loaded, [&](bool c) { committed = c; });
        waitFor([&] { return committed.has_value(); });
        QCOMPARE(*committed, false);
        QCOMPARE(reports.lines().size(), 1);
        const auto stored = service_->core()->get_message(messageId(kMessage));
        QVERIFY(stored.has_value());
        QVERIFY(!stored->is_favorited);
        // Without the service there is nothing to store either.
        committed.reset();
        MessageServiceInboxActions([] { return nullptr; }).toggleFavorite(*loaded, [&](bool c) {
            committed = c;
        });
        QCOMPARE(committed, std::optional<bool>(false));
        inbox.disappear();
    }

    void aGoneManagerAnswersEmpty() {
        auto source = std::make_shared<DataManagerInboxSource>(nullptr, nullptr, nullptr);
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
