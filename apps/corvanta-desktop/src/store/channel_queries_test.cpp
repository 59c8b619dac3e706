/*
 * Runs the channel and connection calls of LocalDataService against databases in a temporary
 * folder and checks what they return, what the core then reads back and which log lines appear.
 * Tests that need a database open an account of their own by number, so writes and dropped tables
 * do not reach other tests. seededService gives each account the same rows, and a log capture made
 * after it sees only the calls under test. Secret values contain "blob" or "secret", so a leak can
 * be found by searching the lines.
 */
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// The first character tells the kinds apart in a failure message: 5 for sources, c for
// connections, a for channels. The last digit gives an order that the sorted log lines below rely
// on.
const std::string kSource = "50000000-0000-4000-8000-000000000001";
const std::string kOtherSource = "50000000-0000-4000-8000-000000000002";
const std::string kWork = "c0000000-0000-4000-8000-000000000001";
const std::string kHome = "c0000000-0000-4000-8000-000000000002";
const std::string kOrphan = "c0000000-0000-4000-8000-000000000003";
const std::string kInbox = "a0000000-0000-4000-8000-000000000001";
const std::string kArchive = "a0000000-0000-4000-8000-000000000002";
const std::string kTrash = "a0000000-0000-4000-8000-000000000003";
const std::string kCalendar = "a0000000-0000-4000-8000-000000000004";
const std::string kUser = "0a000000-0000-4000-8000-000000000000";
const std::string kSourceData = R"({"account":"ann@example.com"})";
// The fixed clock of every service here. It lies far from the small times in the rows, so a field
// stamped by a write stands out.
constexpr double kNow = 1'800'000'000.0;

// Dereferences without a check, so it is only for texts known to be valid UUIDs.
QUuid uuid(const std::string& text) {
    return *parseUuid(QString::fromStdString(text));
}

// Pads `n` with zeros to eight decimal digits: 6 gives 00000006-0000-4000-8000-00000000000a. Each
// number therefore names a different account and database.
QUuid account(int n) {
    return uuid(QStringLiteral("%1-0000-4000-8000-00000000000a")
                    .arg(n, 8, 10, QLatin1Char('0'))
                    .toStdString());
}

core::Connection connectionRow(const std::string& id, const std::string& source,
                               const std::string& name) {
    core::Connection c;
    c.id = id;
    c.user_id = kUser;
    c.source_id = source;
    c.name = name;
    // Differs from "active", "disconnected" and "deleted", the statuses the tests expect after a
    // change, so a write that did nothing cannot pass.
    c.status = "needs_reconnection";
    c.last_sync_at = 50;
    c.created_at = 10;
    c.updated_at = 20;
    c.source_data = kSourceData;
    // The word "blob" is what verifyNoSecretLogged searches for; a token text without it would
    // escape that check.
    c.tokens = "blob-stored";
    return c;
}

// Sets neither a status nor `enabled`, so a test that needs other than the defaults changes the
// row afterwards, as seed does for Inbox and Trash.
core::Channel channelRow(const std::string& id, const std::string& connection,
                         const std::string& name) {
    core::Channel c;
    c.id = id;
    c.connection_id = connection;
    c.capability = "email";
    c.name = name;
    c.external_id = name;
    c.created_at = 1;
    c.updated_at = 2;
    return c;
}

// A loopback port: listening (connections wait unaccepted) or, after `close()`, refusing.
class LoopbackPort {
  public:
    LoopbackPort() {
        // Non-blocking, so that accept in anyoneCalled returns at once when nobody is waiting
        // instead of hanging the test.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // The zeroed port asks the system for any free one, which getsockname then reads back. A
        // fixed number could clash with another program.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The steps need this order, and port_ stays 0 if one of them fails.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
            ::listen(fd_, 4) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~LoopbackPort() { close(); }
    // A copy would share the descriptor, and both objects would close it.
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    [[nodiscard]] QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    [[nodiscard]] bool anyoneCalled() const {
        // The system completes a connection to a listening socket before accept is called, so a
        // caller that came and went during the test is still found here. Each call takes one
        // waiting connection off the queue.
        const int peer = ::accept(fd_, nullptr, nullptr);
        if (peer >= 0) {
            ::close(peer);
            return true;
        }
        return false;
    }
    // May be called early and again by the destructor; resetting fd_ keeps the second call from
    // closing a descriptor that has since been given to something else. port_ is kept, so url()
    // still names the port that now refuses.
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first. The
// helpers above them are not slots, so they are not taken for tests.
class ChannelQueriesTest : public QObject {
    Q_OBJECT

    // Made by initTestCase rather than with the object: `-functions` and `-help` end the program
    // before any test, and the folder would be left behind.
    std::optional<QTemporaryDir> dir_;
    // Counts the calls of the deviceToken callback over all services of this object. It carries
    // over from test to test, so a test that relies on it must reset it or run before any other
    // read.
    int deviceTokenReads_ = 0;

    LocalDataService::Options options() {
        LocalDataService::Options o;
        // Needs dir_ to be filled, so options() may be called only once initTestCase has run. All
        // services share the folder and are kept apart by their account.
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        o.now = [] { return kNow; };
        // Captures this object, so a service made with these options must not outlive it.
        o.deviceToken = [this] {
            ++deviceTokenReads_;
            return std::optional<QString>(QStringLiteral("device-secret"));
        };
        return o;
    }

    // One source in the catalogue; the connections Work and Home of it, Orphan of a source that
    // is not; Work's channels Inbox (disabled), Archive and Trash (deleted), Home's Calendar.
    static void seed(const core::StorageHandle& db) {
        // A failed QVERIFY returns from this helper only. The test is marked as failed, but the
        // calling code carries on.
        core::Source source;
        source.id = kSource;
        source.name = "Mail";
        source.slug = "mail";
        QVERIFY(db.upsert_source(source).has_value());
        core::Source other = source;
        other.id = kOtherSource;
        other.slug = "other";
        QVERIFY(db.upsert_source(other).has_value());
        QVERIFY(db.upsert_connection(connectionRow(kWork, kSource, "Work")).has_value());
        QVERIFY(db.upsert_connection(connectionRow(kHome, kSource, "Home")).has_value());
        QVERIFY(db.upsert_connection(connectionRow(kOrphan, kOtherSource, "Orphan")).has_value());
        // Removed only after Orphan has been stored with it, which leaves a connection that points
        // to a source outside the catalogue.
        QVERIFY(db.delete_source(kOtherSource).has_value());
        core::Channel inbox = channelRow(kInbox, kWork, "Inbox");
        // Disabled but not deleted: the listing must still contain it and carry the flag.
        inbox.enabled = false;
        QVERIFY(db.upsert_channel(inbox).has_value());
        QVERIFY(db.upsert_channel(channelRow(kArchive, kWork, "Archive")).has_value());
        core::Channel trash = channelRow(kTrash, kWork, "Trash");
        trash.status = "deleted";
        QVERIFY(db.upsert_channel(trash).has_value());
        QVERIFY(db.upsert_channel(channelRow(kCalendar, kHome, "Calendar")).has_value());
    }

    // A connected service over a seeded database of its own.
    std::unique_ptr<LocalDataService> seededService(int n) {
        auto service = std::make_unique<LocalDataService>(options());
        service->connect(account(n));
        // A failed connect leaves the database unseeded and still returns the service, which is
        // why the tests check isConnected() before anything else.
        if (service->isConnected()) {
            seed(*service->core());
        }
        return service;
    }

    // Keeps the order of the list, so comparing the names checks the sorting as well.
    static QStringList names(const QList<Channel>& channels) {
        QStringList out;
        for (const Channel& c : channels) {
            out.push_back(c.name);
        }
        return out;
    }

    static void verifyNoSecretLogged(const QStringList& lines) {
        for (const QString& line : lines) {
            QVERIFY2(
                !line.contains(QLatin1String("blob")) && !line.contains(QLatin1String("secret")),
                qPrintable(line));
        }
    }

  private slots:
    void initTestCase() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }

    void withoutADatabase() {
        // Never connected, so every call below meets the missing core.
        LocalDataService service(options());
        testing::StoreLogCapture logs;
        QVERIFY(service.listChannels().isEmpty());
        QVERIFY(service.listChannels(uuid(kWork)).isEmpty());
        QVERIFY(service.listConnections().isEmpty());
        service.setConnectionStatus(uuid(kWork), QStringLiteral("active"));
        service.setConnectionTokens(uuid(kWork), QStringLiteral("blob-new"));
        service.completeConnectionOAuth(uuid(kWork), QStringLiteral("blob-new"));
        QVERIFY(!service.disconnectConnection(uuid(kWork)));
        QVERIFY(!service.deleteConnection(uuid(kWork)));
        service.deleteChannel(uuid(kInbox));
        // Listing, changing and removing are silent without a database. The two inserts that
        // follow each warn that their row was skipped.
        QVERIFY(logs.lines().isEmpty());

        Channel channel;
        channel.name = QStringLiteral("Inbox");
        service.insertChannel(channel);
        Connection connection;
        connection.name = QStringLiteral("Work");
        connection.tokens = QStringLiteral("blob-new");
        service.insertConnection(connection);
        QCOMPARE(logs.lines(),
                 (QStringList{QString::fromUtf8("[LocalDataService] ⚠️ insertChannel SKIPPED "
                                                "'Inbox' — core is nil (DB not connected)"),
                              QString::fromUtf8("[LocalDataService] ⚠️ insertConnection SKIPPED "
                                                "'Work' — core is nil (DB not connected)")}));

        // Refused before the credentials are read.
        const auto refreshed =
            service.refreshConnections(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t"));
        QVERIFY(!refreshed);
        QCOMPARE(refreshed.error().kind, RefreshConnectionsError::Kind::databaseNotConnected);
        QCOMPARE(refreshed.error().display(),
                 QStringLiteral("The local account database is not connected."));
        // Holds because this test runs before any refresh gets as far as the device token. A test
        // placed above it that does so would break this line.
        QCOMPARE(deviceTokenReads_, 0);
    }

    void channelsListEveryOneThatIsNotDeleted() {
        auto service = seededService(1);
        QVERIFY(service->isConnected());
        const core::StorageHandle& db = *service->core();
        // An id that is no UUID drops the row, silently here.
        QVERIFY(db.upsert_channel(channelRow("not-a-uuid", kWork, "Broken")).has_value());

        testing::StoreLogCapture logs;
        const QList<Channel> all = service->listChannels();
        // Sorted by name, although Inbox was stored first. Trash is missing as deleted and Broken
        // for its id, and the checks below rely on Inbox being at index 2.
        QCOMPARE(names(all), (QStringList{"Archive", "Calendar", "Inbox"}));
        QVERIFY(!all[2].enabled);
        QCOMPARE(all[2].connectionId, uuid(kWork));
        // channelRow names no source, so the one seen here has to come from the channel's
        // connection.
        QCOMPARE(all[2].sourceId, std::optional<QUuid>(uuid(kSource)));
        QCOMPARE(names(service->listChannels(uuid(kWork))), (QStringList{"Archive", "Inbox"}));
        QCOMPARE(names(service->listChannels(uuid(kHome))), QStringList{"Calendar"});
        // A connection without channels is an ordinary empty result and logs nothing.
        QVERIFY(service->listChannels(uuid(kOrphan)).isEmpty());
        QVERIFY(logs.lines().isEmpty());
    }

    void connectionsCarryTheirSourceAndOrphansAreLeftOut() {
        auto service = seededService(2);
        QVERIFY(service->isConnected());
        testing::StoreLogCapture logs;
        const QList<Connection> connections = service->listConnections();
        // Three connections are stored; Orphan is the one left out.
        QCOMPARE(connections.size(), qsizetype(2));
        const QList<Source> sources = service->listSources();
        QCOMPARE(sources.size(), qsizetype(1));
        QStringList seen;
        for (const Connection& c : connections) {
            seen.push_back(c.name);
            QCOMPARE(c.source, sources.front());
            QCOMPARE(c.tokens, std::optional<QString>("blob-stored"));
        }
        // Sorted because the order of the connections is not part of what is checked.
        seen.sort();
        QCOMPARE(seen, (QStringList{"Home", "Work"}));
        const QString orphanLine =
            QStringLiteral("[LocalDataService] Source not found for connection %1: sourceId=%2")
                .arg(QString::fromStdString(kOrphan), QString::fromStdString(kOtherSource));
        QCOMPARE(logs.lines(), QStringList{orphanLine});

        // Without a catalogue every connection is left out, each with its line.
        QVERIFY(service->core()->delete_source(kSource).has_value());
        // Drops the orphan line of the first listing, which would otherwise be counted again.
        logs.clear();
        QVERIFY(service->listConnections().isEmpty());
        QStringList lines = logs.lines();
        // The lines differ first in the connection id, which ends in 1, 2 or 3, so sorting puts
        // Orphan's line last, at index 2.
        lines.sort();
        QCOMPARE(lines.size(), qsizetype(3));
        QCOMPARE(lines[2], orphanLine);
        verifyNoSecretLogged(lines);
    }

    void writesKeepWhatTheModelDoesNotCarry() {
        auto service = seededService(3);
        QVERIFY(service->isConnected());
        const core::StorageHandle& db = *service->core();
        testing::StoreLogCapture logs;

        // A channel write does not revive a deleted channel.
        core::Channel trash = *db.get_channel(kTrash);
        // Made from the row already marked as deleted, so the write below runs the case of saving
        // a channel that the user no longer sees.
        Channel model = *Conversions::appChannel(trash);
        model.name = QStringLiteral("Bin");
        service->insertChannel(model);
        QCOMPARE(db.get_channel(kTrash)->status, std::string("deleted"));
        QCOMPARE(db.get_channel(kTrash)->name, std::string("Bin"));
        QVERIFY(!names(service->listChannels()).contains(QStringLiteral("Bin")));
        // A new channel is stored active.
        Channel fresh = model;
        // Only the id and the name differ from the deleted channel. That the new row comes out
        // "active" shows that the status is not taken from the model.
        fresh.id = uuid("a0000000-0000-4000-8000-00000000000f");
        fresh.name = QStringLiteral("Sent");
        service->insertChannel(fresh);
        QCOMPARE(db.get_channel("a0000000-0000-4000-8000-00000000000f")->status,
                 std::string("active"));

        // A connection write keeps the stored provider data; a new one starts with "{}".
        const QMap<QUuid, Source> sources{{uuid(kSource), service->listSources().front()}};
        // appConnection needs the sources to find the connection's own; with an empty map it would
        // return nothing and the dereference would fail.
        Connection work = *Conversions::appConnection(*db.get_connection(kWork), sources);
        work.name = QStringLiteral("Work mail");
        // The tokens are part of the model, so they must replace the stored blob while the
        // provider data beside them stays.
        work.tokens = QStringLiteral("blob-rotated");
        service->insertConnection(work);
        const core::Connection stored = *db.get_connection(kWork);
        QCOMPARE(stored.source_data, kSourceData);
        QCOMPARE(stored.name, std::string("Work mail"));
        QCOMPARE(stored.tokens, std::optional<std::string>("blob-rotated"));
        Connection added = work;
        // A copy of Work under an unused id. Its source_data becomes "{}" and not Work's data,
        // because the model has no such value to pass on.
        added.id = uuid("c0000000-0000-4000-8000-00000000000f");
        added.name = QStringLiteral("Added");
        service->insertConnection(added);
        QCOMPARE(db.get_connection("c0000000-0000-4000-8000-00000000000f")->source_data,
                 std::string("{}"));

        // The complete list in the order of the four writes. An extra line, or a token inside one
        // of these, makes the comparison fail.
        QCOMPARE(logs.lines(),
                 (QStringList{
                     QString::fromUtf8("[LocalDataService] ✓ saved channel 'Bin' id=") +
                         QString::fromStdString(kTrash) + " conn=" + QString::fromStdString(kWork) +
                         " capability=email",
                     QString::fromUtf8("[LocalDataService] ✓ saved channel 'Sent' id=a0000000-"
                                       "0000-4000-8000-00000000000f conn=") +
                         QString::fromStdString(kWork) + " capability=email",
                     QString::fromUtf8("[LocalDataService] ✓ saved connection 'Work mail' id=") +
                         QString::fromStdString(kWork),
                     QString::fromUtf8("[LocalDataService] ✓ saved connection 'Added' "
                                       "id=c0000000-0000-4000-8000-00000000000f"),
                 }));
    }

    void connectionChangesTouchOnlyTheirFields() {
        auto service = seededService(4);
        QVERIFY(service->isConnected());
        const core::StorageHandle& db = *service->core();
        const core::Connection before = *db.get_connection(kWork);
        // Each case names one call and the status and tokens the row must have afterwards; a value
        // equal to the seeded one means that the call must leave that field alone.
        const struct {
            const char* name;
            std::function<void()> change;
            std::optional<std::string> status;
            std::optional<std::string> tokens;
        } cases[] = {
            {"status", [&] { service->setConnectionStatus(uuid(kWork), QStringLiteral("active")); },
             "active", "blob-stored"},
            {"tokens", [&] { service->setConnectionTokens(uuid(kWork), QStringLiteral("blob-2")); },
             "needs_reconnection", "blob-2"},
            // The store keeps a completed sign-in as "active".
            {"oauth",
             [&] { service->completeConnectionOAuth(uuid(kWork), QStringLiteral("blob-3")); },
             "active", "blob-3"},
        };
        testing::StoreLogCapture logs;
        for (const auto& c : cases) {
            // Puts the seeded row back before each case. Without it the tokens case would start
            // from the "active" left by the status case and fail.
            QVERIFY(db.upsert_connection(before).has_value());
            c.change();
            core::Connection expected = before;
            expected.status = c.status;
            expected.tokens = c.tokens;
            expected.updated_at = kNow;
            // Compares the whole row, so a change to any other field, such as last_sync_at or
            // source_data, fails the case too. updated_at must have moved from 20 to kNow.
            QVERIFY2(*db.get_connection(kWork) == expected, c.name);
        }
        QVERIFY(logs.lines().isEmpty());

        // An id without a row: one line, nothing written.
        const QUuid missing = uuid("c0000000-0000-4000-8000-0000000000ee");
        service->completeConnectionOAuth(missing, QStringLiteral("blob-4"));
        QCOMPARE(logs.lines(),
                 QStringList{"[LocalDataService] completeConnectionOAuth failed: no live row: "
                             "connection c0000000-0000-4000-8000-0000000000ee"});
        QVERIFY(!db.get_connection(uuidLower(missing).toStdString()));

        // A removed row stays removed: a late status or token write leaves it as it is.
        core::Connection removed = before;
        removed.status = "deleted";
        QVERIFY(db.upsert_connection(removed).has_value());
        // Read back after the write, so the later comparison uses the row exactly as the store
        // keeps it.
        const core::Connection stored = *db.get_connection(kWork);
        service->setConnectionStatus(uuid(kWork), QStringLiteral("active"));
        service->setConnectionTokens(uuid(kWork), QStringLiteral("blob-5"));
        QVERIFY(*db.get_connection(kWork) == stored);
        // The number of lines is left open here; what counts is that neither the refused writes
        // nor the earlier ones put a token in the log.
        verifyNoSecretLogged(logs.lines());
    }

    void disconnectKeepsTheDataAndDeleteDestroysIt() {
        auto service = seededService(5);
        QVERIFY(service->isConnected());
        const core::StorageHandle& db = *service->core();
        testing::StoreLogCapture logs;

        QVERIFY(service->disconnectConnection(uuid(kWork)));
        const core::Connection frozen = *db.get_connection(kWork);
        QCOMPARE(frozen.status, std::optional<std::string>("disconnected"));
        QVERIFY(!frozen.tokens);
        QCOMPARE(frozen.source_data, kSourceData);
        // The channels outlive the disconnect: the same two names as before it, with Trash still
        // hidden.
        QCOMPARE(names(service->listChannels(uuid(kWork))), (QStringList{"Archive", "Inbox"}));

        // Uses Home because Work is already frozen by the steps above. Home's only channel,
        // Calendar, must go with it.
        QVERIFY(service->deleteConnection(uuid(kHome)));
        QVERIFY(!db.get_connection(kHome));
        QVERIFY(service->listChannels(uuid(kHome)).isEmpty());
        QVERIFY(logs.lines().isEmpty());
    }

    void coreFailuresAreLoggedAndReportedAsSuch() {
        const Channel inbox = *Conversions::appChannel(channelRow(kInbox, kWork, "Inbox"));
        // `dropped` is the table removed before the call, which makes the core fail for real.
        // `line` is just the start of the expected log line, since the rest is the core's own
        // error text.
        const struct {
            const char* dropped;
            std::function<void(LocalDataService&)> call;
            const char* line;
        } cases[] = {
            {"channel", [](LocalDataService& s) { QVERIFY(s.listChannels().isEmpty()); },
             "[LocalDataService] listChannels failed: "},
            {"channel", [](LocalDataService& s) { QVERIFY(s.listChannels(uuid(kWork)).isEmpty()); },
             "[LocalDataService] listChannels(forConnectionId) failed: "},
            {"connection", [](LocalDataService& s) { QVERIFY(s.listConnections().isEmpty()); },
             "[LocalDataService] listConnections failed: "},
            {"connection",
             [](LocalDataService& s) { QVERIFY(!s.disconnectConnection(uuid(kWork))); },
             "[LocalDataService] disconnectConnection failed: "},
            {"connection", [](LocalDataService& s) { QVERIFY(!s.deleteConnection(uuid(kWork))); },
             "[LocalDataService] deleteConnection failed: "},
            {"channel", [](LocalDataService& s) { s.deleteChannel(uuid(kInbox)); },
             "[LocalDataService] deleteChannel failed: "},
            {"connection",
             [](LocalDataService& s) {
                 s.setConnectionTokens(uuid(kWork), QStringLiteral("blob-x"));
             },
             "[LocalDataService] setConnectionTokens failed: "},
            // The stored row cannot be read: nothing is written over it.
            {"channel", [&](LocalDataService& s) { s.insertChannel(inbox); },
             "[LocalDataService] \u2717 upsertChannel FAILED 'Inbox' id=a0000000-0000-4000-8000-"
             "000000000001 conn=c0000000-0000-4000-8000-000000000001: "},
        };
        // Starts above the accounts 1 to 5 of the earlier tests. The eight cases use 6 to 13,
        // which stays clear of account 20 in the last test.
        int n = 6;
        for (const auto& c : cases) {
            // A new account for each case, because a dropped table stays gone for whatever uses
            // the database next.
            auto service = seededService(n);
            QVERIFY(service->isConnected());
            {
                // Opens the service's own database file a second time. The block ends this object
                // before the service is called.
                testing::RawDatabase raw(service->databasePath(account(n)));
                QVERIFY(raw.isOpen());
                QVERIFY2(raw.exec(QStringLiteral("DROP TABLE ") + c.dropped),
                         qPrintable(raw.lastError()));
            }
            ++n;
            // Made after the seeding and the drop, so the one line counted below can only come
            // from the call.
            testing::StoreLogCapture logs;
            c.call(*service);
            QStringList lines = logs.lines();
            // The source listing of listConnections still works.
            QCOMPARE(lines.size(), qsizetype(1));
            const QString prefix = QString::fromUtf8(c.line);
            // The size check asks for some text after the prefix: a failure logged without its
            // reason does not pass.
            QVERIFY2(lines.front().startsWith(prefix) && lines.front().size() > prefix.size(),
                     qPrintable(lines.front()));
            verifyNoSecretLogged(lines);
        }
    }

    void refreshingConnectionsAsksTheCloudOnlyWithAToken() {
        auto service = seededService(20);
        QVERIFY(service->isConnected());
        // The connections before any refresh, compared at the end to show that a failed one leaves
        // them as they were.
        const auto stored = service->core()->list_connections({});
        // The counter is shared with the earlier tests, so it starts again here.
        deviceTokenReads_ = 0;
        testing::StoreLogCapture logs;

        // No token: refused with its own error, nothing sent, the credentials not read.
        LoopbackPort listening;
        // Points at a port that really listens, so a request sent in spite of the missing token
        // would be seen by anyoneCalled.
        const auto refused = service->refreshConnections(listening.url(), QString());
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, RefreshConnectionsError::Kind::missingAuthToken);
        QVERIFY(!refused.error().display().isEmpty());
        QVERIFY(!listening.anyoneCalled());
        QCOMPARE(deviceTokenReads_, 0);

        // The cloud cannot be reached: its error comes back as it was, nothing changes.
        LoopbackPort closed;
        // Taking a port and giving it up again yields an address where the connection is refused,
        // so the failure comes without a real server.
        closed.close();
        // The token contains "secret", so the checks below catch it both in the error text and in
        // the log.
        const auto failed = service->refreshConnections(closed.url(), QStringLiteral("secret-t"));
        QVERIFY(!failed);
        QCOMPARE(failed.error().kind, RefreshConnectionsError::Kind::cloud);
        QVERIFY(failed.error().cloud.has_value());
        QCOMPARE(failed.error().cloud->kind, core::ApiErrorKind::Http);
        QCOMPARE(failed.error().display(), QString::fromStdString(failed.error().cloud->display()));
        QVERIFY2(failed.error().display().startsWith(QLatin1String("http error: ")),
                 qPrintable(failed.error().display()));
        QVERIFY(!failed.error().display().contains(QLatin1String("secret")));
        // One read for the whole refresh: the refused call above added none, and this one asks
        // once before it goes to the network.
        QCOMPARE(deviceTokenReads_, 1);
        QCOMPARE(service->core()->list_connections({}), stored);
        verifyNoSecretLogged(logs.lines());
    }
};

// Supplies a main() without a GUI, so the tests run where there is no display. The .moc include
// after it is needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(ChannelQueriesTest)
#include "channel_queries_test.moc"
