/*
 * Checks the message, thread, group, label and count methods of LocalDataService against a real
 * SQLite file in a temporary folder. Before each case init deletes the old database files,
 * connects a new service and stores one account; the case then adds its rows through the core
 * storage handle, or through raw SQL when it needs a fault or a row the handle is not used for. It
 * reads back through the service and compares the result with hand-written values or with the
 * store's own answer. The service's clock is fixed at kNow, so time windows have exact edges.
 * Message ids carry a plain number, which lets expected lists be written as short runs of
 * integers.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/inbox_counts.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

const QUuid kUser = *parseUuid(u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const std::string kConnection = "c0c0c0c0-0000-4000-8000-000000000001";
const std::string kSource = "50505050-0000-4000-8000-000000000001";
const std::string kChannelA = "a0a0a0a0-0000-4000-8000-000000000001";
const std::string kChannelB = "b0b0b0b0-0000-4000-8000-000000000002";
// The core store takes ids as text and the service takes QUuid, so each channel exists in both
// forms. These must stay below the strings they parse: globals in one source file are initialized
// from top to bottom.
const QUuid kA = *parseUuid(QString::fromStdString(kChannelA));
const QUuid kB = *parseUuid(QString::fromStdString(kChannelB));
// The service gets this value as its clock, so a window's edge can be hit to the second. Whole
// seconds of this size are exact in a double.
constexpr double kNow = 1'800'000'000.0;
constexpr double kDay = 86'400.0;
// Held as qint64 so that kU32Max + 1 and + 2 go past 32 bits instead of wrapping round to 0 and 1.
constexpr qint64 kU32Max = std::numeric_limits<std::uint32_t>::max();

// Pads n with zeros to the 12 digits of the last UUID group, so 50 ends in 000000000050. The
// digits are decimal, which are also valid hex, so the text still parses as a UUID; n must not be
// negative.
std::string uuidNumber(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1")
        .arg(n, 12, 10, QLatin1Char('0'))
        .toStdString();
}

QUuid idNumber(int n) {
    return *parseUuid(QString::fromStdString(uuidNumber(n)));
}

// Message `n` (id ...00n), pending and unread unless changed.
core::Message row(int n, std::optional<std::string> channel, double timestamp) {
    // The thread id follows the number, so two rows are separate conversations unless a case gives
    // them the same one. All three times get the same value, and metadata, key and body are left
    // for the case to set.
    core::Message m;
    m.id = uuidNumber(n);
    m.channel_id = std::move(channel);
    m.title = "m" + std::to_string(n);
    m.type = "email";
    m.timestamp = timestamp;
    m.created_at = timestamp;
    m.updated_at = timestamp;
    m.source_id = kSource;
    m.thread_id = "t" + std::to_string(n);
    return m;
}

// The message numbers, in list order.
QList<int> numbers(const QList<Message>& messages) {
    QList<int> out;
    for (const Message& m : messages) {
        // Reverses uuidNumber by reading the last 12 digits as a decimal number: 000000001001
        // gives 1001. An id with hex letters there would give 0, so this works only for ids made
        // by uuidNumber.
        out.push_back(uuidLower(m.id).right(12).toInt());
    }
    return out;
}

}  // namespace

// QTest runs each private slot as a case, and a slot ending in _data supplies the rows for the
// slot of the same name. init and cleanup run around each data row as well, so no row sees
// messages stored by another.
class MessageQueriesTest : public QObject {
    Q_OBJECT

    // Made by initTestCase rather than with the object: `-functions` and `-help` end the program
    // before any test, and the folder would be left behind.
    std::optional<QTemporaryDir> dir_;
    // Built anew by init and dropped by cleanup. It is declared after dir_, so it is destroyed
    // first and the folder outlives the service using it.
    std::unique_ptr<LocalDataService> service_;

    // Gives cases the store beneath the service, so that rows can be put in place without the
    // methods under test. Use it only while the service is connected.
    [[nodiscard]] const core::StorageHandle& db() const { return *service_->core(); }

    // A failed QVERIFY2 returns from this helper alone: the failure is recorded, but the calling
    // case goes on to its next line.
    void upsert(const core::Message& m) {
        const auto written = db().upsert_message(m);
        QVERIFY2(written.has_value(), written ? "" : written.error().display().c_str());
    }

    // The account: one source with an "email" capability configured for folders, one
    // connection, the channels A ("email") and B ("messages", no labeling declared).
    void seedAccount() {
        // Rows go in parents first: the link names the source and a capability, the connection
        // names the source, and the channels name both the connection and the source.
        core::Source source;
        source.id = kSource;
        source.name = "Mail";
        source.slug = "mail";
        QVERIFY(db().upsert_source(source));
        for (const char* slug : {"email", "messages"}) {
            core::Capability capability;
            capability.id = std::string("cap-") + slug;
            capability.name = slug;
            capability.slug = slug;
            QVERIFY(db().upsert_capability(capability));
        }
        core::SourceCapability link;
        link.id = "link-email";
        link.source_id = kSource;
        link.capability_id = "cap-email";
        // Only the "email" capability is linked to the source. labelCatalogs relies on this:
        // channel A reports the mode "folders" given here, while B has no configuration to read
        // and reports "labels".
        link.configuration_json = R"({"labeling":{"mode":"folders"}})";
        QVERIFY(db().upsert_source_capability(link));
        core::Connection connection;
        connection.id = kConnection;
        connection.user_id = uuidLower(kUser).toStdString();
        connection.source_id = kSource;
        connection.name = "Work";
        QVERIFY(db().upsert_connection(connection));
        for (const auto& [id, capability] :
             {std::pair{kChannelA, "email"}, std::pair{kChannelB, "messages"}}) {
            core::Channel channel;
            channel.id = id;
            channel.connection_id = kConnection;
            channel.source_id = kSource;
            // The channel refers to its capability by slug ("email"), not by the row id
            // ("cap-email") that the link above uses.
            channel.capability = capability;
            channel.name = capability;
            channel.external_id = capability;
            QVERIFY(db().upsert_channel(channel));
        }
    }

    // m1..m5: A pending unread at 100, A pending read at 200, A deleted at 300, A archived
    // unread at 400, B pending unread at 500.
    void seedScopeMessages() {
        // Times rise with the numbers, so a list with the newest first runs 5, 4, 2, 1 once the
        // deleted m3 is left out.
        upsert(row(1, kChannelA, 100));
        auto m2 = row(2, kChannelA, 200);
        m2.is_read = true;
        upsert(m2);
        auto m3 = row(3, kChannelA, 300);
        m3.status = "deleted";
        upsert(m3);
        auto m4 = row(4, kChannelA, 400);
        m4.status = "archived";
        upsert(m4);
        upsert(row(5, kChannelB, 500));
    }

  private slots:
    void initTestCase() { dir_.emplace(); }
    void init() {
        QVERIFY(dir_->isValid());
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        // Replaces the service's clock, so "the last 30 days" is counted back from kNow and not
        // from the day the test runs.
        o.now = [] { return kNow; };
        // The service has to exist before the clean-up below because it supplies the database
        // path, and the files have to be gone before connect opens them.
        service_ = std::make_unique<LocalDataService>(o);
        // Every case starts from an empty database.
        QFile::remove(service_->databasePath(kUser));
        // SQLite keeps its write-ahead log and shared-memory index beside the main file. Both go
        // with it, since a log left behind could bring old pages into the new database.
        QFile::remove(service_->databasePath(kUser) + "-wal");
        QFile::remove(service_->databasePath(kUser) + "-shm");
        service_->connect(kUser);
        QVERIFY(service_->isConnected());
        seedAccount();
    }

    // Runs after failed cases too. Disconnecting here means the next init does not delete files
    // that this service still has open.
    void cleanup() {
        service_->disconnect();
        service_.reset();
    }

    void messageScopes_data() {
        QTest::addColumn<MessagesQueryScope>("scope");
        QTest::addColumn<QList<int>>("expected");
        // Starts from an empty scope and applies one setter, so each row states only the fields it
        // changes and leaves the rest unset.
        const auto scope = [](auto&& set) {
            MessagesQueryScope s;
            set(s);
            return s;
        };
        QTest::newRow("nothing narrowed: every message but the deleted")
            << MessagesQueryScope{} << QList{5, 4, 2, 1};
        // m3 is in channel A as well, but it is deleted and the scope does not ask for that
        // status, so three of A's four messages are listed.
        QTest::newRow("channel") << scope([](auto& s) { s.channelId = kA; }) << QList{4, 2, 1};
        QTest::newRow("the trash lists deleted messages")
            << scope([](auto& s) { s.status = QStringLiteral("deleted"); }) << QList{3};
        QTest::newRow("status") << scope([](auto& s) { s.status = QStringLiteral("archived"); })
                                << QList{4};
        // m4 is archived and unread and still appears: unreadOnly drops the read m2 and does not
        // restrict the status to pending.
        QTest::newRow("unread only")
            << scope([](auto& s) { s.unreadOnly = true; }) << QList{5, 4, 1};
        QTest::newRow("obligation and priority are not sent") << scope([](auto& s) {
            s.obligation = ObligationStatus::needsReply;
            s.priority = Message::Priority::high;
        }) << QList{5, 4, 2, 1};
        // An offset without a limit still works: it skips m5, the newest, and returns the rest.
        QTest::newRow("offset alone") << scope([](auto& s) { s.offset = 1; }) << QList{4, 2, 1};
        // Limits and offsets beyond the store's 32 bits saturate; negative ones are 0.
        QTest::newRow("limit 2") << scope([](auto& s) { s.limit = 2; }) << QList{5, 4};
        // A negative limit means no messages. It is neither an error nor "no limit".
        QTest::newRow("limit -5") << scope([](auto& s) { s.limit = -5; }) << QList<int>{};
        // The low 32 bits of 2^32 are all zero, so cutting the value down instead of saturating it
        // would give limit 0 and an empty list.
        QTest::newRow("limit 2^32")
            << scope([](auto& s) { s.limit = kU32Max + 1; }) << QList{5, 4, 2, 1};
        // Cut down to 32 bits this would be limit 1 and list m5 alone; saturated, it lists all
        // four.
        QTest::newRow("limit 2^32 + 1")
            << scope([](auto& s) { s.limit = kU32Max + 2; }) << QList{5, 4, 2, 1};
        QTest::newRow("limit max qint64")
            << scope([](auto& s) { s.limit = std::numeric_limits<qint64>::max(); })
            << QList{5, 4, 2, 1};
        // Cut down to 32 bits this offset would be 1 and give 4, 2, 1. Saturated, it skips past
        // every message.
        QTest::newRow("offset 2^32 + 1") << scope([](auto& s) {
            s.limit = 10;
            s.offset = kU32Max + 2;
        }) << QList<int>{};
        QTest::newRow("offset -3") << scope([](auto& s) {
            s.limit = 10;
            s.offset = -3;
        }) << QList{5, 4, 2, 1};
    }

    void messageScopes() {
        QFETCH(MessagesQueryScope, scope);
        QFETCH(QList<int>, expected);
        // Seeded here and not in the data slot, because init runs after the data slot and empties
        // the database before each row.
        seedScopeMessages();
        QCOMPARE(numbers(service_->fetchMessages(scope)), expected);
    }

    void aScopeThatNarrowsNothingIsCappedAtAThousand() {
        std::vector<core::Message> rows;
        // 1001 messages are one more than the cap, so a capped list and a whole one differ by
        // exactly one entry.
        for (int n = 1; n <= 1001; ++n) {
            auto m = row(n, kChannelA, n);
            m.thread_id = "one";
            rows.push_back(m);
        }
        QVERIFY(db().upsert_messages(rows));
        MessagesQueryScope offsetOnly;
        // Skipping one of 1001 leaves exactly 1000, so the size alone would not show whether the
        // offset was applied. The first number does: message 1001 is skipped and the list starts
        // at 1000.
        offsetOnly.offset = 1;
        MessagesQueryScope readOrNot;
        // Setting unreadOnly to false is not the same as leaving it unset. It filters nothing out,
        // yet it counts as a chosen scope and lifts the cap, so all 1001 messages come back.
        readOrNot.unreadOnly = false;
        MessagesQueryScope channel;
        channel.channelId = kA;
        QCOMPARE(service_->fetchMessages({}).size(), qsizetype(1000));
        QCOMPARE(service_->fetchMessages(offsetOnly).size(), qsizetype(1000));
        QCOMPARE(numbers(service_->fetchMessages(offsetOnly)).front(), 1000);
        QCOMPARE(service_->fetchMessages(readOrNot).size(), qsizetype(1001));
        QCOMPARE(service_->fetchMessages(channel).size(), qsizetype(1001));
    }

    void recentMessagesAreTheWindowsLiveMessages() {
        // The window includes its edge: message 2, exactly 30 days old, is listed, and message 1,
        // one second older, is not. Message 3 shows that a message without a channel belongs to
        // the list too.
        const double from = kNow - 30 * kDay;
        upsert(row(1, kChannelA, from - 1));
        upsert(row(2, kChannelA, from));
        upsert(row(3, std::nullopt, kNow));
        auto deleted = row(4, kChannelA, kNow);
        deleted.status = "deleted";
        upsert(deleted);
        QCOMPARE(numbers(service_->fetchRecentMessages(30)), (QList{3, 2}));
        // With zero days the window starts at kNow itself, which leaves only the message stamped
        // with that very time.
        QCOMPARE(numbers(service_->fetchRecentMessages(0)), (QList{3}));
    }

    // The window is read page by page; every page end falls inside a run of equal times, and
    // the result is the store's own whole list, once, in its order.
    void aLongWindowIsReadWholeAcrossPages() {
        std::vector<core::Message> rows;
        for (int n = 1; n <= 1203; ++n) {
            // n / 7 is an integer division, so up to seven neighbours share a time: 7 to 13 all
            // lie one second before kNow. Reading page by page by time alone would drop or repeat
            // messages inside such a run.
            auto m = row(n, n % 2 == 0 ? kChannelA : kChannelB, kNow - static_cast<double>(n / 7));
            if (n % 10 == 0) {
                m.status = "deleted";
            }
            // The label depends on n, so the check at the end can tell whether each message came
            // back with its own metadata and not a neighbour's.
            m.metadata = n % 3 == 0 ? R"({"label_ids":["INBOX"]})" : R"({"label_ids":["SENT"]})";
            rows.push_back(m);
        }
        // One day older than the window, so neither the expected list nor the service's list may
        // hold it.
        rows.push_back(row(9001, kChannelA, kNow - 31 * kDay));
        QVERIFY(db().upsert_messages(rows));

        // The expected list comes from one read over the same window. This leaves the order among
        // equal times to the store, and the paged read has to reproduce it.
        core::MessageFilter whole;
        whole.exclude_deleted = true;
        whole.since_timestamp = kNow - 30 * kDay;
        const auto expected = db().list_messages(whole);
        QVERIFY(expected.has_value());
        QList<int> expectedNumbers;
        for (const core::Message& m : *expected) {
            // The last group of a UUID starts at character 24, after 8 + 4 + 4 + 4 digits and four
            // hyphens.
            expectedNumbers.push_back(std::stoi(m.id.substr(24)));
        }
        // Every tenth of the 1203 messages is deleted, which is 120, so 1083 remain. The check
        // keeps the comparison below from passing on a short list.
        QCOMPARE(expectedNumbers.size(), qsizetype(1203 - 120));

        const QList<Message> read = service_->fetchRecentMessages(30);
        QCOMPARE(numbers(read), expectedNumbers);
        for (const Message& m : read) {
            const int n = uuidLower(m.id).right(12).toInt();
            const QString label = n % 3 == 0 ? QStringLiteral("INBOX") : QStringLiteral("SENT");
            QVERIFY(m.metadata.has_value());
            QCOMPARE(m.metadata->value(QStringLiteral("label_ids")).rendered(),
                     QStringLiteral("[\"%1\"]").arg(label));
        }
    }

    // The pages are separate reads: a message whose time moves back while they run can be
    // read on an early page and again on a later one. It is listed once.
    void aMessageMovedBetweenPagesIsListedOnce() {
        std::vector<core::Message> rows;
        for (int n = 1; n <= 1100; ++n) {
            rows.push_back(row(n, kChannelA, kNow - static_cast<double>(n)));
        }
        QVERIFY(db().upsert_messages(rows));
        std::atomic<bool> stop{false};
        // Moves message 9000 back and forth between kNow, the top of the list, and 29 days
        // earlier, near its end. Both times lie inside the 30-day window, so the message belongs
        // to the result wherever it stands.
        std::thread writer([&] {
            bool newest = true;
            while (!stop.load()) {
                (void)db().upsert_message(row(9000, kChannelA, newest ? kNow : kNow - 29 * kDay));
                newest = !newest;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        // A round may hold 1100 messages or 1101. If message 9000 jumps from a page still to be
        // read to one already read, that round misses it, which is accepted; listing it twice is
        // not.
        for (int round = 0; round < 10; ++round) {
            const QList<int> read = numbers(service_->fetchRecentMessages(30));
            const QSet<int> distinct(read.cbegin(), read.cend());
            if (distinct.size() != read.size()) {
                // QFAIL returns from the case, and destroying a std::thread that is still joinable
                // ends the whole program, so the writer is stopped and joined first.
                stop.store(true);
                writer.join();
                QFAIL(qPrintable(QStringLiteral("a repeated message in round %1").arg(round)));
            }
            QVERIFY(read.size() == 1100 || read.size() == 1101);
        }
        stop.store(true);
        writer.join();
    }

    void lightweightMessagesComeWithoutBodies() {
        auto m1 = row(1, kChannelA, 100);
        m1.data = "the body";
        upsert(m1);
        auto m3 = row(3, kChannelA, 300);
        m3.status = "deleted";
        upsert(m3);
        // Confirms that the body really is stored. Without this, the missing body below could just
        // as well come from a failed write.
        QVERIFY(db().get_message(uuidNumber(1))->data.has_value());

        // Asking by id also returns the deleted message 3, unlike the lists, and the unknown id 9
        // is left out without an error. The numbers are compared as sets because no order is
        // expected here.
        const QList<Message> found =
            service_->fetchMessagesLightweight({idNumber(1), idNumber(3), idNumber(9)});
        const QList<int> foundNumbers = numbers(found);
        QCOMPARE(QSet<int>(foundNumbers.begin(), foundNumbers.end()), (QSet<int>{1, 3}));
        for (const Message& m : found) {
            QVERIFY(!m.data.has_value());
        }
        QVERIFY(service_->fetchMessagesLightweight({}).isEmpty());
    }

    void conversationMessagesOldestFirst() {
        auto first = row(1, kChannelA, 100);
        first.thread_id = "conv";
        upsert(first);
        auto last = row(2, kChannelA, 300);
        last.thread_id = "conv";
        upsert(last);
        // No provider thread id: the key names the conversation.
        auto keyed = row(3, kChannelA, 200);
        keyed.thread_id = "";
        // The key joins the channel id and the conversation id with a colon, so this message can
        // be matched only by a caller that knows the channel.
        keyed.key = kChannelA + ":conv";
        upsert(keyed);
        auto deleted = row(4, kChannelA, 250);
        deleted.thread_id = "conv";
        deleted.status = "deleted";
        upsert(deleted);
        // Same thread id in another channel: it belongs to the result when no channel is given and
        // drops out when channel A is asked for.
        auto elsewhere = row(5, kChannelB, 50);
        elsewhere.thread_id = "conv";
        upsert(elsewhere);

        // Without a channel the thread id alone decides, giving times 50, 100 and 300. Message 3
        // is missing because its thread id is empty, and message 4 because it is deleted.
        QCOMPARE(numbers(service_->fetchConversationMessages(QStringLiteral("conv"), std::nullopt)),
                 (QList{5, 1, 2}));
        // With channel A the key matches as well, so message 3 at time 200 falls between 1 and 2,
        // and message 5 in channel B is gone.
        QCOMPARE(numbers(service_->fetchConversationMessages(QStringLiteral("conv"), kA)),
                 (QList{1, 3, 2}));
        QVERIFY(service_->fetchConversationMessages(QStringLiteral("other"), kA).isEmpty());
    }

    void messageCounts() {
        seedScopeMessages();
        // Counts m1, m4 and m5: archived messages count when no status is given, while the read m2
        // and the deleted m3 do not.
        QCOMPARE(service_->unreadMessageCount(std::nullopt, std::nullopt), qint64(3));
        QCOMPARE(service_->unreadMessageCount(kA, std::nullopt), qint64(2));
        QCOMPARE(service_->unreadMessageCount(std::nullopt, Message::Status::archived), qint64(1));
        QCOMPARE(service_->unreadMessageCount(kB, Message::Status::archived), qint64(0));
        // m3 is deleted and unread, yet the count is 0 even when that status is asked for. This
        // differs from fetchMessages, which lists m3 for the same status.
        QCOMPARE(service_->unreadMessageCount(std::nullopt, Message::Status::deleted), qint64(0));
        QCOMPARE(service_->totalMessageCount(), qint64(4));
    }

    void threadScopes_data() {
        QTest::addColumn<ThreadsQueryScope>("scope");
        QTest::addColumn<QStringList>("expected");
        const auto scope = [](auto&& set) {
            ThreadsQueryScope s;
            set(s);
            return s;
        };
        QTest::newRow("nothing set: deleted threads still left out")
            << ThreadsQueryScope{} << QStringList{"t4", "t2", "t1"};
        // Unlike in the message scopes, obligation and priority do narrow the list of threads.
        QTest::newRow("obligation awaiting them")
            << scope([](auto& s) { s.obligation = ObligationStatus::awaitingThem; })
            << QStringList{"t1"};
        QTest::newRow("priority low")
            << scope([](auto& s) { s.priority = Message::Priority::low; }) << QStringList{"t2"};
        QTest::newRow("channel") << scope([](auto& s) { s.channelId = kB; }) << QStringList{"t4"};
        QTest::newRow("unread only")
            << scope([](auto& s) { s.unreadOnly = true; }) << QStringList{"t4", "t1"};
        // t3 is named explicitly but is deleted, so naming a thread does not bring it back.
        QTest::newRow("external ids") << scope([](auto& s) {
            s.externalIds = QList<QString>{QStringLiteral("t1"), QStringLiteral("t3")};
        }) << QStringList{"t1"};
        QTest::newRow("limit 1") << scope([](auto& s) { s.limit = 1; }) << QStringList{"t4"};
        QTest::newRow("limit -1") << scope([](auto& s) { s.limit = -1; }) << QStringList{};
        // Cut down to 32 bits this would be limit 1 and list t4 alone.
        QTest::newRow("limit 2^32 + 1")
            << scope([](auto& s) { s.limit = kU32Max + 2; }) << QStringList{"t4", "t2", "t1"};
    }

    void threadScopes() {
        QFETCH(ThreadsQueryScope, scope);
        QFETCH(QStringList, expected);
        upsert(row(1, kChannelA, 100));
        auto m2 = row(2, kChannelA, 200);
        m2.is_read = true;
        upsert(m2);
        upsert(row(3, kChannelA, 300));
        upsert(row(4, kChannelB, 400));
        // The first listing derives the rows; then they are given what sync would set.
        const auto derived = db().list_threads({});
        QVERIFY(derived.has_value());
        QCOMPARE(derived->size(), std::size_t(4));
        // Taken by copy because the listing is const. Fields not changed here go back to the store
        // as they were derived.
        for (core::Thread thread : *derived) {
            if (thread.external_id == "t1") {
                thread.obligation_status = "awaiting_them";
            } else if (thread.external_id == "t2") {
                thread.priority = "low";
            } else if (thread.external_id == "t3") {
                thread.status = "deleted";
            }
            // The service lists the threads again below, so these values have to survive that
            // later listing and must not be derived afresh from the messages.
            QVERIFY(db().upsert_thread(thread));
        }

        QStringList listed;
        for (const Thread& t : service_->fetchInboxThreads(scope)) {
            // Inbox rows carry only the thread's own fields; the related channel, connection,
            // source and messages stay unset.
            QVERIFY(!t.channel && !t.connection && !t.source && !t.messages);
            listed.push_back(t.externalId.value_or(QString()));
        }
        QCOMPARE(listed, expected);
    }

    void inboxCountsFromTheStore() {
        // One mail conversation in two channels, unread in an older copy.
        auto a = row(1, kChannelA, kNow - 300);
        // Both messages have <root@x> as their first reference, which makes them one conversation
        // although their channels and thread ids differ. The newer copy is read, but the unread
        // older one keeps the conversation unread.
        a.metadata = R"({"references":"<root@x>"})";
        upsert(a);
        auto b = row(2, kChannelB, kNow - 200);
        b.metadata = R"({"references":"<root@x> <b@x>"})";
        b.is_read = true;
        upsert(b);
        // A chat whose latest message is snoozed until tomorrow.
        auto chat1 = row(3, kChannelB, kNow - 100);
        chat1.thread_id = "chat";
        upsert(chat1);
        auto chat2 = row(4, kChannelB, kNow - 50);
        chat2.thread_id = "chat";
        chat2.is_read = true;
        // A snooze on the latest message hides the whole conversation, including the older unread
        // chat1.
        chat2.snoozed_until = kNow + kDay;
        upsert(chat2);
        // Not pending or deleted: not counted.
        auto archived = row(5, kChannelA, kNow);
        archived.status = "archived";
        upsert(archived);
        auto deleted = row(6, kChannelA, kNow);
        deleted.status = "deleted";
        upsert(deleted);

        // The first number counts conversations and the second those with an unread message. At
        // kNow only the mail conversation shows.
        const InboxThreadCounts now{1, 1};
        QCOMPARE(service_->inboxThreadCounts(Instant{kNow}), now);
        const InboxThreadCounts dayAfter{2, 2};
        // The snooze is over at the exact moment it names, so the chat returns at kNow + kDay,
        // unread because of chat1.
        QCOMPARE(service_->inboxThreadCounts(Instant{kNow + kDay}), dayAfter);
    }

    // The counts read only the count columns and the conversation headers; each case gives
    // what reading the whole rows and decoding their metadata gives.
    void inboxCountsMatchTheWholeRows() {
        struct Row {
            std::optional<std::string> channel;
            std::string metadata;
            std::string threadId;
            std::optional<std::string> key;
            bool read = false;
        };
        // One set of messages and the counts it must give: conversations first, then the unread
        // ones among them.
        struct Case {
            std::string name;
            QList<Row> rows;
            InboxThreadCounts expected;
        };
        // No channel with this id is stored, so a message's channel need not exist for the message
        // to be counted.
        const std::string kOther = "a0a0a0a0-0000-4000-8000-000000000003";
        // Two traces as a guide. In the blank-text case, the two messages in A share a channel and
        // t1 and form one unread conversation; B's t1 is a second, read one, giving 2 and 1. In
        // the capitals case, the upper-case id and kChannelB are the same channel, so t1 is one
        // conversation; a channel that is no UUID counts as no channel, so both t9 messages form
        // the other, giving 2 and 2.
        QList<Case> cases = {
            {"the first reference joins accounts",
             {{kChannelA, R"({"references":" <r@x>\t<s@x>"})", "t1", {}},
              {kChannelB, R"({"in_reply_to":"<r@x>","references":""})", "t2", {}, true}},
             {1, 1}},
            {"a header that is no text is passed over",
             {{kChannelA, R"({"references":5,"message_id":"<m@x>"})", "t1", {}, true},
              {kChannelB,
               R"({"references":{"a":"<m@x>"},"internet_message_id":"<m@x>"})",
               "t2",
               {},
               true}},
             {1, 0}},
            {"blank texts are no identity",
             {{kChannelA, R"({"references":"  ","in_reply_to":"","message_id":""})", "t1", {}},
              {kChannelA, R"({"message_id":""})", "t1", {}, true},
              {kChannelB, R"({"message_id":""})", "t1", {}, true}},
             {2, 1}},
            {"metadata that is no JSON object",
             {{kChannelA, "{not json", "t1", {}},
              {kChannelA, R"(["references","<r@x>"])", "t1", {}},
              {kChannelB, "{not json", "t1", {}, true}},
             {2, 1}},
            {"the key or the id names the conversation",
             {{kChannelA, "{}", "", std::string("ch:ext1"), true},
              {kChannelA, "{}", "", std::string("ch:ext1")},
              {kOther, "{}", "", std::nullopt},
              {std::nullopt, "{}", "", std::string("nochannel")}},
             {3, 3}},
            {"a folded header's first line",
             {{kChannelA, R"({"references":"<r@x>\r\n <s@x>"})", "t1", {}},
              {kChannelB, R"({"message_id":"<r@x>"})", "t2", {}, true}},
             {1, 1}},
            {"a channel in capitals, and no channel but a text",
             {{"B0B0B0B0-0000-4000-8000-000000000002", "{}", "t1", {}},
              {kChannelB, "{}", "t1", {}, true},
              {"not-a-uuid", "{}", "t9", {}, true},
              {std::nullopt, "{}", "t9", {}}},
             {2, 2}},
        };
        // Each white space ends the first reference; a zero-width space (U+200B) and a word
        // joiner (U+2060) do not.
        for (const char32_t c :
             {U'\t',     U'\n',     U'\v',     U'\f',     U'\r',     U' ',      U'\u0085',
              U'\u00a0', U'\u1680', U'\u2000', U'\u2001', U'\u2002', U'\u2003', U'\u2004',
              U'\u2005', U'\u2006', U'\u2007', U'\u2008', U'\u2009', U'\u200a', U'\u2028',
              U'\u2029', U'\u202f', U'\u205f', U'\u3000', U'\u200b', U'\u2060'}) {
            const std::string text = QString::fromUcs4(&c, 1).toStdString();
            // The character stands before and after <r@x>. White space is trimmed away and the
            // reference equals the other message's id; any other character stays part of the text,
            // and the two do not meet.
            const QJsonObject leading{
                {"references", QString::fromStdString(text + "<r@x>" + text)}};
            // Here the character splits the reference itself. White space ends it at "<r", which
            // is the id of the fourth message, so t3 and t4 join.
            const QJsonObject inside{{"references", QString::fromStdString("<r" + text + "@x>")}};
            // Building the text through QJsonDocument escapes control characters such as tab and
            // line feed, which may not stand raw inside a JSON string.
            const auto json = [](const QJsonObject& o) {
                return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
            };
            // White space joins the four messages into two pairs; otherwise they remain four
            // conversations. The unread count is 1 either way, as only the first message is
            // unread.
            const bool space = c != U'\u200b' && c != U'\u2060';
            cases.push_back({"white space U+" + QString::number(c, 16).toStdString(),
                             {{kChannelA, json(leading), "t1", {}},
                              {kChannelB, R"({"message_id":"<r@x>"})", "t2", {}, true},
                              {kChannelA, json(inside), "t3", {}, true},
                              {kChannelB, R"({"message_id":"<r"})", "t4", {}, true}},
                             {space ? 2 : 4, 1}});
        }
        // Runs on across the cases, so no id or time is used twice, and within a case each later
        // message is one second older.
        int next = 1;
        for (const Case& c : cases) {
            // init runs once for this whole slot, so each case has to clear the messages of the
            // one before it.
            const auto previous = db().list_messages({});
            QVERIFY(previous);
            for (const core::Message& stored : *previous) {
                QVERIFY(db().delete_message(stored.id));
            }
            for (const Row& r : c.rows) {
                auto m = row(next, r.channel, kNow - next);
                ++next;
                // Stored as raw text, which lets metadata that is not valid JSON reach the
                // database.
                m.metadata = r.metadata;
                m.thread_id = r.threadId;
                m.key = r.key;
                m.is_read = r.read;
                upsert(m);
            }
            // The slow way to the same answer: read whole pending rows, convert each one and tally
            // them. The service's counts must equal this tally, computed for the same moment.
            QList<InboxCountItem> whole;
            core::MessageFilter pending;
            pending.status = "pending";
            const auto stored = db().list_messages(pending);
            QVERIFY(stored);
            for (const core::Message& message : *stored) {
                whole.push_back(InboxCountItem::from(*Conversions::appMessage(message)));
            }
            const InboxThreadCounts counts = service_->inboxThreadCounts(Instant{kNow});
            QVERIFY2(counts == InboxThreadCounts::tally(whole, Instant{kNow}), c.name.c_str());
            // Checked against the hand-written numbers too, since agreement alone would miss a
            // mistake made by both ways of counting.
            QVERIFY2(counts == c.expected, c.name.c_str());
        }
    }

    void groupsCarryTheirMembersMessages() {
        auto body = row(1, kChannelA, 100);
        body.data = "body";
        upsert(body);
        auto gone = row(2, kChannelA, 200);
        gone.status = "deleted";
        upsert(gone);
        upsert(row(3, kChannelA, 300));
        // The last number is the update time, which comes back as persistedUpdatedAt: 20 here.
        core::MessageGroup live{uuidNumber(50), kSource, "Trip", 10, "active", 20};
        core::MessageGroup dead{uuidNumber(51), kSource, "Old", 30, "deleted", 40};
        QVERIFY(db().upsert_message_group_with_members(
            live, {uuidNumber(3), uuidNumber(2), uuidNumber(1)}));
        // Message 1 belongs to both groups, so a message may have more than one group.
        QVERIFY(db().upsert_message_group_with_members(dead, {uuidNumber(1)}));

        const QList<MessageGroup> groups = service_->listMessageGroups();
        // The group with status "deleted" is not listed, even though its only member is a live
        // message.
        QCOMPARE(groups.size(), qsizetype(1));
        const MessageGroup& g = groups.front();
        QCOMPARE(g.id, idNumber(50));
        QCOMPARE(g.title, QStringLiteral("Trip"));
        QCOMPARE(g.persistedUpdatedAt, std::optional(Instant{20}));
        // The deleted member stays a member but brings no message; no message brings its body.
        QCOMPARE(g.messageIds, (QList{idNumber(3), idNumber(2), idNumber(1)}));
        QVERIFY(g.messages.has_value());
        QCOMPARE(numbers(*g.messages), (QList{3, 1}));
        for (const Message& m : *g.messages) {
            QVERIFY(!m.data.has_value());
        }
        // Fetching one group gives the same value as the listing, messages included. A deleted
        // group and an unknown id both answer with no group.
        QCOMPARE(service_->fetchMessageGroup(idNumber(50)), std::optional(g));
        QCOMPARE(service_->fetchMessageGroup(idNumber(51)), std::nullopt);
        QCOMPARE(service_->fetchMessageGroup(idNumber(52)), std::nullopt);
        // The membership is still readable for the deleted group that fetchMessageGroup no longer
        // returns.
        QCOMPARE(service_->listMessageGroupMembers(QString::fromStdString(uuidNumber(51))),
                 QList{idNumber(1)});
    }

    void upsertingAGroupReplacesItsMembership() {
        for (int n : {1, 2, 3}) {
            upsert(row(n, kChannelA, n));
        }
        const auto a = idNumber(1), b = idNumber(2), c = idNumber(3);
        MessageGroup group =
            MessageGroup::create(idNumber(50), idNumber(60), QStringLiteral("Trip"), Instant{10},
                                 std::nullopt, {b, c}, std::nullopt, Instant{kNow});
        QVERIFY(service_->upsertMessageGroup(group));
        // Covers three changes in one write: 3 leaves, 1 joins, and 2 moves from the first place
        // to the second.
        group.messageIds = {a, b};
        group.title = QStringLiteral("Renamed");
        QVERIFY(service_->upsertMessageGroup(group));

        const auto members = db().list_message_group_members(uuidNumber(50));
        QVERIFY(members.has_value());
        QCOMPARE(members->size(), std::size_t(2));
        // The last field is the member's position, counted from 0 in the order of messageIds.
        QCOMPARE(members->at(0), (core::MessageGroupMember{uuidNumber(50), uuidNumber(1), 0}));
        QCOMPARE(members->at(1), (core::MessageGroupMember{uuidNumber(50), uuidNumber(2), 1}));
        QCOMPARE(db().get_message_group(uuidNumber(50))->title, std::string("Renamed"));
    }

    void aFailedMembershipChangeKeepsTheGroupAsItWas() {
        for (int n : {1, 2, 3}) {
            upsert(row(n, kChannelA, n));
        }
        const auto a = idNumber(1), b = idNumber(2), c = idNumber(3);
        MessageGroup group =
            MessageGroup::create(idNumber(50), std::nullopt, QStringLiteral("Trip"), Instant{10},
                                 Instant{11}, {b, c}, std::nullopt, Instant{kNow});
        QVERIFY(service_->upsertMessageGroup(group));

        // Writing C fails: removing every member and adding them back one by one would lose B
        // and C and report nothing.
        testing::RawDatabase side(service_->databasePath(kUser),
                                  testing::RawDatabase::Extension::none);
        // Set up after the first upsert, which itself has to insert message 3. From here on any
        // insert of message 3 as a member aborts, and the text 'injected' is what the log line
        // below must end with.
        QVERIFY2(side.exec(QString::fromUtf8(
                     ("CREATE TRIGGER fault BEFORE INSERT ON message_group_message WHEN "
                      "NEW.message_id = '" +
                      uuidNumber(3) + "' BEGIN SELECT RAISE(ABORT, 'injected'); END")
                         .c_str())),
                 qPrintable(side.lastError()));
        group.messageIds = {a, c};
        group.title = QStringLiteral("Renamed");
        // Capturing starts just before the failing write, so the comparison sees that call's line
        // and nothing earlier.
        testing::StoreLogCapture logs;
        QVERIFY(!service_->upsertMessageGroup(group));
        QCOMPARE(logs.lines(),
                 QStringList{QStringLiteral("[LocalDataService] upsertMessageGroup failed: "
                                            "storage error: sqlite error: injected")});
        // Members and title must be kept or changed together: after the failure the old pair is
        // there in its old order, and the title is still "Trip".
        QCOMPARE(service_->listMessageGroupMembers(QString::fromStdString(uuidNumber(50))),
                 (QList{b, c}));
        QCOMPARE(service_->fetchMessageGroup(idNumber(50))->title, QStringLiteral("Trip"));

        QVERIFY2(side.exec(QString::fromUtf8("DROP TRIGGER fault")), qPrintable(side.lastError()));
        // The same value goes through once the trigger is gone, which shows that the failed
        // attempt left nothing open that blocks later writes.
        QVERIFY(service_->upsertMessageGroup(group));
        QCOMPARE(service_->listMessageGroupMembers(QString::fromStdString(uuidNumber(50))),
                 (QList{a, c}));
    }

    void labelCatalogs() {
        testing::RawDatabase side(service_->databasePath(kUser),
                                  testing::RawDatabase::Extension::none);
        // Written as raw SQL so that some columns can be NULL and the labels go in out of their
        // listed order.
        QVERIFY2(side.exec(QString::fromUtf8(
                     ("INSERT INTO label (id, channel_id, external_id, name, label_type, "
                      "color, messages_total, messages_unread) VALUES "
                      "('l1', '" +
                      kChannelA +
                      "', 'Label_1', 'zebra', 'user', '#fff', 4, 1),"
                      "('l2', '" +
                      kChannelA +
                      "', 'INBOX', 'Inbox', 'system', NULL, NULL, NULL),"
                      "('l3', '" +
                      kChannelA +
                      "', 'Label_3', 'Apple', 'user', NULL, 0, 0),"
                      "('l4', '" +
                      kChannelB + "', 'Label_4', 'b', 'user', NULL, NULL, NULL)")
                         .c_str())),
                 qPrintable(side.lastError()));

        testing::StoreLogCapture logs;
        const auto a = service_->fetchMessageLabelCatalog(kA);
        QVERIFY(a.has_value());
        QCOMPARE(a->channelId, kA);
        QCOMPARE(a->mode, QStringLiteral("folders"));
        QStringList ids;
        for (const MessageLabel& l : a->labels) {
            ids.push_back(l.id);
            QCOMPARE(l.channelId, std::optional(kA));
        }
        // The system label comes first although "Apple" sorts before "Inbox"; the user labels
        // follow by name, so l3 precedes l1.
        QCOMPARE(ids, (QStringList{"l2", "l3", "l1"}));
        const MessageLabel& zebra = a->labels.at(2);
        QCOMPARE(zebra.externalId, QStringLiteral("Label_1"));
        QCOMPARE(zebra.name, QStringLiteral("zebra"));
        QCOMPARE(zebra.labelType, QStringLiteral("user"));
        QCOMPARE(zebra.color, std::optional(QStringLiteral("#fff")));
        QCOMPARE(zebra.messagesTotal, std::optional<qint64>(4));
        QCOMPARE(zebra.messagesUnread, std::optional<qint64>(1));
        // Columns that are NULL or were never filled come back as no value. They are not turned
        // into 0 or an empty text.
        QCOMPARE(zebra.threadsTotal, std::nullopt);
        QCOMPARE(a->labels.at(0).color, std::nullopt);

        // No labeling declared for the channel's capability: labels.
        const auto b = service_->fetchMessageLabelCatalog(kB);
        QVERIFY(b.has_value());
        QCOMPARE(b->mode, QStringLiteral("labels"));
        QCOMPARE(b->labels.size(), qsizetype(1));

        // A row the store cannot read fails the whole catalogue, without a log line.
        QVERIFY2(side.exec(QString::fromUtf8(
                     ("INSERT INTO label (id, channel_id, external_id, created_at) VALUES "
                      "('bad', '" +
                      kChannelA + "', 'x', 'not a time')")
                         .c_str())),
                 qPrintable(side.lastError()));
        // The three readable labels of channel A are not returned in part. The caller gets the
        // reason in the error value, which is why nothing is logged.
        const auto failed = service_->fetchMessageLabelCatalog(kA);
        QVERIFY(!failed.has_value());
        QCOMPARE(failed.error().kind, MessageLabelCatalogError::Kind::readFailed);
        QVERIFY2(failed.error().description.startsWith(QStringLiteral("storage error: ")),
                 qPrintable(failed.error().description));
        QVERIFY(logs.lines().isEmpty());
    }

    void storeFailuresAreLoggedAndAnswerEmpty() {
        seedScopeMessages();
        // A readable group is stored as well, so an empty group list below comes from the failure
        // and not from an empty table.
        QVERIFY(db().upsert_message_group({uuidNumber(50), kSource, "g", 1, "active", 1}));
        testing::RawDatabase side(service_->databasePath(kUser),
                                  testing::RawDatabase::Extension::none);
        // The message and thread reads fail while the columns they read are missing; the group
        // list fails on a row it cannot read.
        QVERIFY2(
            side.exec(QString::fromUtf8("ALTER TABLE message RENAME COLUMN status TO status_away")),
            qPrintable(side.lastError()));
        QVERIFY2(side.exec(
                     QString::fromUtf8("ALTER TABLE thread RENAME COLUMN subject TO subject_away")),
                 qPrintable(side.lastError()));
        // SQLite keeps the text 'x' in created_at, and the store cannot read it as a time. That
        // one row fails the whole listing.
        QVERIFY2(side.exec(QString::fromUtf8(
                     "INSERT INTO message_group (id, created_at, status, updated_at) VALUES "
                     "('bad', 'x', 'active', 0)")),
                 qPrintable(side.lastError()));

        testing::StoreLogCapture logs;
        // The calls from here to listMessageGroups must keep the order of the names listed below,
        // because log lines and names are compared by position.
        QVERIFY(service_->fetchRecentMessages(30).isEmpty());
        QVERIFY(service_->fetchMessages({}).isEmpty());
        QVERIFY(service_->fetchMessagesLightweight({idNumber(1)}).isEmpty());
        QVERIFY(service_->fetchConversationMessages(QStringLiteral("t1"), std::nullopt).isEmpty());
        QVERIFY(!service_->fetchLatestMessageForThread(kA, QStringLiteral("t1"), false));
        QVERIFY(service_->fetchMessagesForThreads(kA, {QStringLiteral("t1")}, true).isEmpty());
        // The reads of one row fail without a line.
        QVERIFY(!service_->fetchLiveMessage(idNumber(1)));
        QVERIFY(!service_->fetchThreadRow(idNumber(1)));
        // A count that fails answers 0, so a caller cannot tell it from a true zero; only the log
        // shows the difference.
        QCOMPARE(service_->unreadMessageCount(std::nullopt, std::nullopt), qint64(0));
        QCOMPARE(service_->totalMessageCount(), qint64(0));
        QVERIFY(service_->fetchInboxThreads({}).isEmpty());
        QCOMPARE(service_->inboxThreadCounts(Instant{kNow}), InboxThreadCounts{});
        QVERIFY(service_->listMessageGroups().isEmpty());

        const QStringList lines = logs.lines();
        // fetchLiveMessage and fetchThreadRow are called above but have no entry here, as they
        // fail without a line.
        const QStringList operations{"fetchRecentMessages",
                                     "fetchMessages",
                                     "fetchMessagesLightweight",
                                     "fetchConversationMessages",
                                     "fetchLatestMessageForThread",
                                     "fetchMessagesForThreads",
                                     "unreadMessageCount",
                                     "totalMessageCount",
                                     "fetchInboxThreads",
                                     "inboxThreadCounts",
                                     "listMessageGroups"};
        // Compared first so that the loop cannot index past the lines, and so that a missing or
        // extra line fails here.
        QCOMPARE(lines.size(), operations.size());
        for (qsizetype i = 0; i < operations.size(); ++i) {
            // Only the start is compared; the SQLite text after it differs from one operation to
            // another.
            const QString prefix =
                "[LocalDataService] " + operations[i] + " failed: storage error: ";
            QVERIFY2(lines[i].startsWith(prefix), qPrintable(lines[i]));
        }
    }

    void withoutADatabaseEverythingIsEmptyAndQuiet() {
        // init has already connected, so the connection is closed again here. The log capture
        // starts afterwards and sees only the calls below; db() must not be used in this case.
        service_->disconnect();
        testing::StoreLogCapture logs;
        QVERIFY(service_->fetchRecentMessages(30).isEmpty());
        QVERIFY(service_->fetchMessages({}).isEmpty());
        QVERIFY(service_->fetchMessagesLightweight({idNumber(1)}).isEmpty());
        QVERIFY(service_->fetchConversationMessages(QStringLiteral("t"), kA).isEmpty());
        QVERIFY(!service_->fetchLatestMessageForThread(kA, QStringLiteral("t"), false));
        QVERIFY(service_->fetchMessagesForThreads(std::nullopt, {QStringLiteral("t")}, false)
                    .isEmpty());
        QVERIFY(!service_->fetchLiveMessage(idNumber(1)));
        QVERIFY(!service_->fetchThreadRow(idNumber(1)));
        QCOMPARE(service_->unreadMessageCount(kA, std::nullopt), qint64(0));
        QCOMPARE(service_->totalMessageCount(), qint64(0));
        QVERIFY(service_->fetchInboxThreads({}).isEmpty());
        QCOMPARE(service_->inboxThreadCounts(Instant{kNow}), InboxThreadCounts{});
        QVERIFY(service_->listMessageGroups().isEmpty());
        QVERIFY(service_->listMessageGroupMembers(QStringLiteral("g")).isEmpty());
        QCOMPARE(service_->fetchMessageGroup(idNumber(50)), std::nullopt);
        // A write without a database reports false and, unlike a failed write on an open one,
        // leaves no log line.
        QVERIFY(!service_->upsertMessageGroup(MessageGroup{}));
        const auto catalog = service_->fetchMessageLabelCatalog(kA);
        QVERIFY(!catalog.has_value());
        // The label catalogue tells the two failures apart: storageUnavailable when there is no
        // database, readFailed when an open one cannot be read.
        QCOMPARE(catalog.error().kind, MessageLabelCatalogError::Kind::storageUnavailable);
        QVERIFY(logs.lines().isEmpty());
    }
};

// Runs the cases under QCoreApplication, so no display is needed. The .moc include has to follow
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_GUILESS_MAIN(MessageQueriesTest)
#include "message_queries_test.moc"
