/*
 * Exercises the channel operations layered on a DataManager, using real local storage in a
 * temporary directory, a fake cloud and a fake provider. Before each test, one source, one
 * capability and two connections are stored, and one channel per connection is published. A test
 * then starts an operation, runs the event loop until its future ends, and compares what is
 * published, what is stored and what the servers were asked. Many tests end with a check that
 * secrets stayed out of log lines and out of requests that should not carry them.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "cloud/api_options.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "data/change_names.hpp"
#include "data/channel_rows.hpp"
#include "data/cloud_testutil.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "models/uuid_text.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;
namespace json = corvanta_base::json;
using core::cloud::testing::FakeCloudServer;
using core::provider_http::testing::FakeProviderServer;
using corvanta::desktop::testing::FixedConfiguration;
using corvanta::desktop::testing::LoopbackApiClient;
using corvanta::desktop::testing::StoreLogCapture;
using Session = corvanta::desktop::testing::FixedSession;

namespace {

const QUuid kUser = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
const QUuid kSource = *parseUuid(QStringLiteral("50505050-0000-4000-8000-000000000001"));
const QUuid kCapability = *parseUuid(QStringLiteral("5ca00000-0000-4000-8000-000000000001"));
const QUuid kConnection = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-000000000001"));
const QUuid kOtherConnection = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-000000000002"));
const QUuid kOtherChannel = *parseUuid(QStringLiteral("a0a0a0a0-0000-4000-8000-000000000009"));
const QUuid kOldChannel = *parseUuid(QStringLiteral("a0a0a0a0-0000-4000-8000-000000000001"));
// The fake cloud is told to assign these two ids to the provider's calendars "work" and "home", so
// they stand for channels that exist only after discovery or an explicit save.
const QUuid kCalendarWork = *parseUuid(QStringLiteral("ca1e0000-0000-4000-8000-000000000001"));
const QUuid kCalendarHome = *parseUuid(QStringLiteral("ca1e0000-0000-4000-8000-000000000002"));

// Secrets that must travel only where they belong and never reach a log line.
constexpr const char* kAccessToken = "provider-access-token";
// Log lines are searched for this value as a substring, so it must not occur in ordinary wording.
// The word "account" in the token failure message does not contain it.
constexpr const char* kUserToken = "acct";
constexpr const char* kDeviceToken = "device-token-7";

// Stored records and most JSON bodies here use the lower-case form. The rename path is the
// exception and uses uuidUpper.
std::string text(const QUuid& id) {
    return uuidLower(id).toStdString();
}

// Text that does not parse gives a default Value and no error here, so a mistyped literal shows up
// only later, in the checks that depend on it.
json::Value parsed(const std::string& text) {
    auto value = json::parse(text);
    return value ? std::move(*value) : json::Value();
}

// A capability configuration that lists the calendars at the local provider.
std::string calendarConfiguration(const std::string& providerBase) {
    // The base URL is spliced in at run time, so the provider server must exist before this is
    // called. With these mappings the calendar {"id":"work","summary":"Work","on":true} becomes a
    // channel with external id "work", name "Work" and enabled true.
    return R"({"api":{"baseUrl":")" + providerBase +
           R"(","endpoints":{"calendars":{"path":"/calendars"}}},
            "discovery":{"endpoint":"calendars","transformation":"ch"},
            "transformations":{"ch":{"entityType":"calendar","mappings":[
                {"target":"external_id","source":"id"},{"target":"name","source":"summary"},
                {"target":"enabled","source":"on"}]}}})";
}

// Waits by running the event loop, because a plain blocking wait would stop work that has to be
// delivered on this thread. A timeout after 20 seconds aborts the whole run: the QVERIFY macros
// return without a value and cannot be used in a function that returns one.
template <class T>
T awaitValue(QFuture<T> future) {
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000)) {
        qFatal("a data manager operation did not finish");
    }
    return future.result();
}

// Separate from awaitValue because a QFuture<void> has no result to hand back; the time limit is
// the same.
void awaitDone(const QFuture<void>& future) {
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000)) {
        qFatal("a data manager operation did not finish");
    }
}

// ---- the services, recording what they were asked

class TokenService : public ConnectionService {
  public:
    // The call is recorded before the failure check, so `asked` also counts requests that end in
    // an error. Either way the future is already finished when it is returned.
    QFuture<std::expected<OAuthTokens, TokenError>> getValidTokens(const QUuid& connectionId,
                                                                   const Source& source) override {
        asked.push_back(connectionId);
        sources.push_back(source.slug);
        if (failure) {
            return QtFuture::makeReadyFuture(
                std::expected<OAuthTokens, TokenError>(std::unexpected(TokenError{*failure})));
        }
        OAuthTokens tokens;
        tokens.accessToken = QString::fromLatin1(kAccessToken);
        return QtFuture::makeReadyFuture(std::expected<OAuthTokens, TokenError>(tokens));
    }
    QFuture<void> uploadsSettled() override {
        // With no promise set, uploads count as settled at once. A test that sets one holds back
        // whoever waits on this future until it calls finish.
        return uploads ? uploads->future() : QtFuture::makeReadyFuture();
    }
    QList<QUuid> asked;
    QStringList sources;
    // When set, each token request fails with this text, which tests then look for in the returned
    // error or in the log.
    std::optional<QString> failure;
    QSet<QUuid> tokensAwaitingUpload() override { return awaiting; }
    // Token uploads still running while set.
    std::shared_ptr<QPromise<void>> uploads;
    // Connections reported as having a token blob the cloud has not received yet.
    QSet<QUuid> awaiting;
};

}  // namespace

// Qt Test runs init before and cleanup after each test function, and for each data row, so no test
// sees rows, requests or log lines left by another. Objects that cleanup does not reset are
// replaced by the next init.
class DataManagerChannelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeCloudServer> cloud_;
    std::unique_ptr<FakeProviderServer> provider_;
    std::shared_ptr<LocalDataService> service_;
    std::unique_ptr<DataManager> dm_;
    std::shared_ptr<ChannelRows> channels_;
    std::shared_ptr<TokenService> tokens_;
    std::shared_ptr<FixedConfiguration> configuration_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<LoopbackApiClient> api_;
    std::unique_ptr<StoreLogCapture> log_;

    // Direct access to the core's storage, for seeding rows and reading them back without going
    // through the DataManager or its published lists.
    const core::StorageHandle& db() { return *service_->core(); }

    // The API built by makeApi accepts loopback addresses whatever the argument is. Passing false
    // therefore exercises only the refusal controlled by allowLoopbackHttp.
    CloudServices services(bool allowLoopback) {
        CloudServices s;
        s.connections = tokens_;
        s.configuration = configuration_;
        s.account = session_;
        s.apiClient = api_;
        s.credentialsDeviceToken = [] { return std::optional(QString::fromLatin1(kDeviceToken)); };
        s.makeApi = [](std::shared_ptr<core::StorageHandle> storage, const std::string& base,
                       const std::string& auth, const std::optional<std::string>& device) {
            core::cloud::ApiOptions options;
            options.config_read.allow_loopback_http = true;
            options.provider_client.allow_loopback_http = true;
            return core::CorvantaApi::create_with_options(std::move(storage), base, auth, device,
                                                          options);
        };
        s.allowLoopbackHttp = allowLoopback;
        return s;
    }

    // Ids and slug match the rows stored by init, so operations given this record find the seeded
    // source and its calendar configuration.
    Connection connection() const {
        Connection c;
        c.id = kConnection;
        c.userId = kUser;
        c.name = QStringLiteral("Work");
        c.source.id = kSource;
        c.source.slug = QStringLiteral("gcal");
        return c;
    }

    // The name doubles as the external id, and the channel starts enabled.
    static Channel channel(const QUuid& id, const QUuid& connectionId, const QString& name) {
        Channel c;
        c.id = id;
        c.connectionId = connectionId;
        c.capability = QStringLiteral("calendar");
        c.name = name;
        c.externalId = name;
        c.enabled = true;
        return c;
    }

    // For comparisons where order does not matter. Repeated ids collapse too, so tests that care
    // about order or repeats compare the id lists instead.
    static QSet<QUuid> idSet(const auto& records) {
        const QList<QUuid> ids = testing::idsOf(records);
        return QSet<QUuid>(ids.cbegin(), ids.cend());
    }

    // No request to the cloud carried the provider's token; no log line held any secret.
    void expectSecretsKept() {
        // A failed check returns from this helper only and the calling test runs on, which is why
        // the call belongs at the end of a test.
        for (const auto& r : cloud_->http().requests()) {
            if (r.path.ends_with("/rename")) {
                continue;  // the one request that hands the token to the cloud
            }
            QVERIFY2(r.body.find(kAccessToken) == std::string::npos, r.target.c_str());
            QVERIFY2(r.target.find(kAccessToken) == std::string::npos, r.target.c_str());
        }
        // The user and device tokens are looked for in log lines only, since they rightly travel
        // in the headers of cloud requests. Lines dropped by an earlier clear of the capture are
        // not covered.
        for (const QString& line : log_->lines()) {
            for (const char* secret : {kAccessToken, kUserToken, kDeviceToken}) {
                QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
            }
        }
    }

    // The cloud paths requested, in order, as "METHOD /path".
    QStringList cloudRequests() const {
        // Requests sent by the core and by the application's own client both appear here, because
        // both are pointed at the same fake server.
        QStringList out;
        for (const auto& r : cloud_->http().requests()) {
            out.push_back(QString::fromStdString(r.method + " " + r.path));
        }
        return out;
    }

  private slots:
    // The order matters: the servers come first because their addresses go into the stored
    // configuration and the services, and the storage must be connected before rows are written.
    // The DataManager comes last, over storage that is already seeded.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        log_ = std::make_unique<StoreLogCapture>();
        cloud_ = std::make_unique<FakeCloudServer>();
        provider_ = std::make_unique<FakeProviderServer>();
        cloud_->http().set_accepted_token(kUserToken);
        provider_->set_accepted_token(kAccessToken);

        LocalDataService::Options options;
        // The data directory lies inside the temporary directory, so each test begins with an
        // empty database.
        options.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        options.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        service_ = std::make_shared<LocalDataService>(std::move(options));
        service_->connect(kUser);
        QVERIFY(service_->isConnected());

        // A calendar source whose capability lists calendars at the local provider.
        core::Source source;
        source.id = text(kSource);
        source.name = "Google";
        source.slug = "gcal";
        QVERIFY(db().upsert_source(source).has_value());
        core::Capability capability;
        capability.id = text(kCapability);
        capability.name = "Calendar";
        capability.slug = "calendar";
        QVERIFY(db().upsert_capability(capability).has_value());
        core::SourceCapability link;
        link.id = "link-calendar";
        link.source_id = text(kSource);
        link.capability_id = text(kCapability);
        // This link is what ties the source to the calendar capability and tells discovery where
        // and how to list calendars at the local provider.
        link.configuration_json = calendarConfiguration(provider_->base_url());
        QVERIFY(db().upsert_source_capability(link).has_value());
        // Only kConnection gets a token blob. The webhook test and the test of blobs awaiting
        // upload both rely on kOtherConnection having none.
        for (const auto& [id, tokens] :
             {std::pair{kConnection, true}, std::pair{kOtherConnection, false}}) {
            core::Connection c;
            c.id = text(id);
            c.user_id = text(kUser);
            c.source_id = text(kSource);
            c.name = id == kConnection ? "Work" : "Home";
            c.status = "active";
            if (tokens) {
                c.tokens = "sealed-blob";
            }
            QVERIFY(db().upsert_connection(c).has_value());
        }
        // The provider knows the calendars by its own ids; the cloud turns "work" into
        // kCalendarWork and "home" into kCalendarHome. Tests of discovery expect the cloud's ids.
        provider_->mailbox().add_calendar(parsed(R"({"id":"work","summary":"Work","on":true})"));
        provider_->mailbox().add_calendar(parsed(R"({"id":"home","summary":"Home","on":false})"));
        cloud_->set_discovered_id("work", text(kCalendarWork));
        cloud_->set_discovered_id("home", text(kCalendarHome));

        tokens_ = std::make_shared<TokenService>();
        configuration_ = std::make_shared<FixedConfiguration>();
        // The configuration and the API client each hold an address of their own. Tests that
        // change the configured URL leave the client's base as it is set here.
        configuration_->url = QString::fromStdString(cloud_->base_url());
        session_ = std::make_shared<Session>();
        session_->user = QString::fromLatin1(kUserToken);
        session_->device = QString::fromLatin1(kDeviceToken);
        api_ = std::make_shared<LoopbackApiClient>();
        api_->base = configuration_->url;
        api_->userToken = kUserToken;

        dm_ = std::make_unique<DataManager>(service_);
        channels_ = ChannelRows::over(*dm_);
        channels_->setCloudServices(services(true));
        // These two channels are published but not stored. A test that needs kOldChannel in the
        // database has to insert it itself.
        dm_->publishChannels({channel(kOldChannel, kConnection, QStringLiteral("old")),
                              channel(kOtherChannel, kOtherConnection, QStringLiteral("other"))});
    }

    // Taken down in reverse order of dependence: the channel operations refer to the DataManager,
    // which uses the storage service. The directory goes last because the database files lie in
    // it.
    void cleanup() {
        channels_.reset();
        dm_.reset();
        service_->disconnect();
        service_.reset();
        provider_.reset();
        cloud_.reset();
        log_.reset();
        dir_.reset();
    }

    // ---- discovery

    void discoveryPublishesTheStoredChannels() {
        // The operation asks for tokens, lists the calendars at the provider, posts them to the
        // cloud and publishes the result. The checks below follow that path from the token request
        // to the published list.
        const auto result = awaitValue(channels_->discoverChannels(connection()));
        QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error().display()));
        QCOMPARE(tokens_->asked, QList<QUuid>{kConnection});
        QCOMPARE(tokens_->sources, QStringList{QStringLiteral("gcal")});
        QCOMPARE(idSet(*result), (QSet<QUuid>{kCalendarWork, kCalendarHome}));
        // The other connection's channel first, then the re-read ones; the old one is gone.
        QCOMPARE(testing::idsOf(dm_->channels()),
                 QList<QUuid>{kOtherChannel} + testing::idsOf(*result));
        // The lookup used for hydration must follow the published list, so a newly discovered
        // channel has to be found there as well.
        QVERIFY(dm_->hydrationLookup().channels.contains(kCalendarWork));

        const auto requests = cloud_->http().requests();
        // Without this flag the loop would pass even if no discover request had been sent. Other
        // requests may be present and are ignored.
        bool posted = false;
        for (const auto& r : requests) {
            if (r.path == "/channels/discover") {
                posted = true;
                QCOMPARE(r.method, std::string("POST"));
                QCOMPARE(r.header("authorization"), std::string("Bearer ") + kUserToken);
                QCOMPARE(r.header("x-corvanta-device"), std::string(kDeviceToken));
                const json::Value body = parsed(r.body);
                QCOMPARE(*body.if_object()->find("connection_id")->if_string(), text(kConnection));
            }
        }
        QVERIFY(posted);
        expectSecretsKept();
    }

    void discoveryFailuresPublishNothing_data() {
        // Two rows expect insecureAddress for different reasons: one has a plain http address on a
        // remote host, the other keeps the loopback address but withdraws the permission for it.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("kind");
        QTest::newRow("token") << "token" << int(CloudCallError::Kind::token);
        QTest::newRow("http address") << "http" << int(CloudCallError::Kind::insecureAddress);
        QTest::newRow("loopback not allowed")
            << "loopback" << int(CloudCallError::Kind::insecureAddress);
        QTest::newRow("no database")
            << "database" << int(CloudCallError::Kind::databaseNotConnected);
        QTest::newRow("cloud refuses") << "cloud" << int(CloudCallError::Kind::api);
    }
    void discoveryFailuresPublishNothing() {
        QFETCH(QString, failure);
        QFETCH(int, kind);
        if (failure == u"token") {
            tokens_->failure =
                QStringLiteral("No refresh token available. Please reconnect the account.");
        } else if (failure == u"http") {
            configuration_->url = QStringLiteral("http://cloud.example.com");
        } else if (failure == u"loopback") {
            channels_->setCloudServices(services(false));
        } else if (failure == u"database") {
            // Runs the disconnect on the DataManager's own queue and waits for it, so the storage
            // is already gone when discovery starts.
            dm_->dbQueue().run([service = service_] { service->disconnect(); }).waitForFinished();
        } else {
            cloud_->http().script("/channels/discover",
                                  {core::provider_http::testing::FakeResponse::status(500)});
        }
        // The snapshot and the spy are taken after the failure is set up, so they reflect only
        // what discovery itself does.
        const QList<Channel> before = dm_->channels();
        QSignalSpy published(dm_.get(), &DataManager::published);
        const auto result = awaitValue(channels_->discoverChannels(connection()));
        QVERIFY(!result);
        QCOMPARE(int(result.error().kind), kind);
        QCOMPARE(dm_->channels(), before);
        QCOMPARE(published.size(), 0);
        // The other four failures must be noticed before anything is sent to the cloud. Only the
        // scripted 500 needs a request to come about.
        if (failure != u"cloud") {
            QVERIFY(cloud_->http().requests().empty());
        }
        if (failure == u"token") {
            QCOMPARE(result.error().display(),
                     QStringLiteral("No refresh token available. Please reconnect the account."));
        }
        expectSecretsKept();
    }

    // ---- connections and webhooks

    void fetchConnectionsPublishesOnlyChanges() {
        // The middle literal uses the delimiter j because "Work (cloud)" followed by a quote
        // contains the sequence that would end a plain raw string.
        cloud_->set_connections(parsed(R"([{"id":")" + text(kConnection) + R"(","user_id":")" +
                                       text(kUser) + R"j(","name":"Work (cloud)","status":"active",
            "tokens":"sealed-blob","source":{"id":")j" +
                                       text(kSource) + R"("}}])"));
        QSignalSpy published(dm_.get(), &DataManager::published);
        const auto first = awaitValue(channels_->fetchConnections());
        QVERIFY2(first.has_value(), qPrintable(first ? QString() : first.error().display()));
        // The connection the cloud does not list is gone from storage.
        QCOMPARE(testing::idsOf(*first), QList<QUuid>{kConnection});
        QCOMPARE(dm_->connections(), *first);
        QCOMPARE(dm_->connections()[0].name, QStringLiteral("Work (cloud)"));
        QCOMPARE(published.size(), 1);
        QVERIFY(dm_->hydrationLookup().connections.contains(kConnection));

        // The second call still asks the cloud, as the two requests below show. The answer is the
        // same, so the published signal stays at one emission.
        const auto again = awaitValue(channels_->fetchConnections());
        QVERIFY(again.has_value());
        QCOMPARE(published.size(), 1);
        QCOMPARE(cloudRequests(), (QStringList{QStringLiteral("GET /connections"),
                                               QStringLiteral("GET /connections")}));
        expectSecretsKept();
    }

    // Connections load from the cloud only once the token uploads queued before have settled.
    void fetchConnectionsWaitsForTokenUploads() {
        cloud_->set_connections(parsed(R"([])"));
        tokens_->uploads = std::make_shared<QPromise<void>>();
        tokens_->uploads->start();
        auto fetched = channels_->fetchConnections();
        // Runs the event loop for a moment so that a request sent too early has time to arrive.
        // Checking at once would prove nothing.
        QTest::qWait(50);
        QVERIFY(cloudRequests().isEmpty());
        QVERIFY(!fetched.isFinished());
        // Finishing the promise is the only thing that changes here, so the request seen
        // afterwards was held back by the uploads.
        tokens_->uploads->finish();
        const auto done = awaitValue(fetched);
        QVERIFY(done.has_value());
        QCOMPARE(cloudRequests(), QStringList{QStringLiteral("GET /connections")});
    }

    // A blob whose upload kept failing survives a load of the cloud's older copy; the others
    // take the cloud's.
    void fetchConnectionsKeepsBlobsTheCloudLacks() {
        // Builds one connection as the cloud would list it. The tests below differ in the blob:
        // "cloud-stale" competes with a local blob, "cloud-home" does not.
        const auto listed = [&](const QUuid& id, const char* name, const char* tokens) {
            return QJsonObject{
                {QStringLiteral("id"), QString::fromStdString(text(id))},
                {QStringLiteral("user_id"), QString::fromStdString(text(kUser))},
                {QStringLiteral("name"), QString::fromLatin1(name)},
                {QStringLiteral("status"), QStringLiteral("active")},
                {QStringLiteral("tokens"), QString::fromLatin1(tokens)},
                {QStringLiteral("source"),
                 QJsonObject{{QStringLiteral("id"), QString::fromStdString(text(kSource))}}}};
        };
        const QJsonArray both{listed(kConnection, "Work", "cloud-stale"),
                              listed(kOtherConnection, "Home", "cloud-home")};
        cloud_->set_connections(
            parsed(QJsonDocument(both).toJson(QJsonDocument::Compact).toStdString()));
        // Both connections are marked, but only kConnection has a local blob. It keeps
        // "sealed-blob", while kOtherConnection takes "cloud-home" in spite of its mark.
        tokens_->awaiting = {kConnection, kOtherConnection};
        const auto done = awaitValue(channels_->fetchConnections());
        QVERIFY(done.has_value());
        QCOMPARE(db().get_connection(text(kConnection))->tokens,
                 std::optional<std::string>("sealed-blob"));
        // No local blob to keep: the cloud's copy is all there is.
        QCOMPARE(db().get_connection(text(kOtherConnection))->tokens,
                 std::optional<std::string>("cloud-home"));

        // With no mark left, the same cloud answer replaces "sealed-blob" with "cloud-stale", so
        // it was the mark that protected the blob and not its presence.
        tokens_->awaiting.clear();
        QVERIFY(awaitValue(channels_->fetchConnections()).has_value());
        QCOMPARE(db().get_connection(text(kConnection))->tokens,
                 std::optional<std::string>("cloud-stale"));
    }

    void registerWebhooks() {
        // No stored tokens: neither the token service nor the cloud is asked.
        Connection home = connection();
        // Only the id decides the outcome here: init stored kOtherConnection without tokens, so
        // the call ends before the token service is asked.
        home.id = kOtherConnection;
        home.name = QStringLiteral("Home");
        awaitDone(channels_->registerWebhooks(home));
        QVERIFY(tokens_->asked.isEmpty());

        // Nothing due: the core is called, nothing is logged.
        awaitDone(channels_->registerWebhooks(connection()));
        QCOMPARE(tokens_->asked, QList<QUuid>{kConnection});

        tokens_->failure =
            QStringLiteral("No refresh token available. Please reconnect the account.");
        // The future carries no result, so a token failure cannot reach the caller and the log is
        // the only place to see it.
        awaitDone(channels_->registerWebhooks(connection()));
        QStringList lines;
        // Lines from other components are left out. The log is not cleared between the three
        // calls, so finding exactly one line also shows that the first two logged nothing.
        for (const QString& line : log_->lines()) {
            if (line.startsWith(u"[DataManager]")) {
                lines.push_back(line);
            }
        }
        QCOMPARE(lines, QStringList{QStringLiteral(
                            "[DataManager] webhook registration skipped for Work: No refresh token "
                            "available. Please reconnect the account.")});
        expectSecretsKept();
    }

    // ---- reconciliation

    void saveChannelsReconcilesOneConnection() {
        // kCalendarHome is given twice, and the first entry wins: the published name is "home",
        // not "again". Three channels go in and two are stored, which is what the log line counts.
        const QList<Channel> given{channel(kCalendarHome, kConnection, QStringLiteral("home")),
                                   channel(kCalendarWork, kConnection, QStringLiteral("work")),
                                   channel(kCalendarHome, kConnection, QStringLiteral("again"))};
        // The old channel is stored and published; a stored but unpublished one stays.
        for (const Channel& c :
             {channel(kOldChannel, kConnection, QStringLiteral("old")),
              channel(kCalendarWork, kConnection, QStringLiteral("unpublished"))}) {
            service_->insertChannel(c);
        }
        // Drops what the setup logged, leaving only the lines from the save.
        log_->clear();
        {
            // With the queue held by a long write the call does not wait, and the channels
            // show at once.
            constexpr int kHeldMs = 3000;
            // Keeps the storage queue busy for 3000 ms. The save must return in under 1000 ms, so
            // a version that waited for its write would fail clearly, with room left for a slow
            // machine.
            testing::TimedQueueHold hold(*dm_, kHeldMs);
            QElapsedTimer took;
            took.start();
            channels_->saveChannels(given, kConnection);
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            // The channel of the other connection stays in front, and the given ones follow in the
            // order of their first appearance.
            QCOMPARE(testing::idsOf(dm_->channels()),
                     (QList<QUuid>{kOtherChannel, kCalendarHome, kCalendarWork}));
            QCOMPARE(dm_->channels()[1].name, QStringLiteral("home"));
            QVERIFY(dm_->hydrationLookup().channels.contains(kCalendarHome));
        }
        // The hold has ended with its block, so the queued write can now run. The database may be
        // read only after it has settled.
        testing::settle(*dm_);
        const QList<Channel> stored = service_->listChannels(kConnection);
        QCOMPARE(idSet(stored), (QSet<QUuid>{kCalendarHome, kCalendarWork}));
        QVERIFY(log_->lines().contains(QStringLiteral("[DataManager] saveChannels(conn=") +
                                       uuidLower(kConnection) +
                                       QStringLiteral("): fetched 3, local DB now holds 2")));

        // An empty list removes the connection's published channels.
        channels_->saveChannels({}, kConnection);
        // Publication is immediate, so this is checked before settling, while the stored rows are
        // checked after. The other connection's channel must survive.
        QCOMPARE(testing::idsOf(dm_->channels()), QList<QUuid>{kOtherChannel});
        testing::settle(*dm_);
        QVERIFY(service_->listChannels(kConnection).isEmpty());
    }

    // ---- reference data

    void reloadReferenceDataPostsInOrder() {
        cloud_->set_sources(parsed(R"([{"id":")" + text(kSource) + R"(","name":"Google",
            "slug":"gcal","capabilities":[{"id":")" +
                                   text(kCapability) + R"(","name":"Calendar",
            "slug":"calendar"}],"categories":[]}])"));
        QStringList posts;
        QList<ChangeCenter::Token> observers;
        // The loop uses the shared names themselves, so the order of `posts` can be compared
        // directly with the same constants.
        for (const QString* name : {&changes::sourcesUpdated, &changes::capabilitiesUpdated,
                                    &changes::connectionsUpdated}) {
            observers.push_back(ChangeCenter::shared().observe(
                *name, [&posts](const ChangeNotification& n) { posts.push_back(n.name); }));
        }
        const auto done = awaitValue(channels_->reloadReferenceData());
        // Removed before any check that could leave the test early. The observers write to the
        // local `posts` by reference, and the shared centre would keep calling them after it is
        // gone.
        for (auto token : observers) {
            ChangeCenter::shared().remove(token);
        }
        QVERIFY2(done.has_value(), qPrintable(done ? QString() : done.error().display()));
        QCOMPARE(posts, (QStringList{changes::sourcesUpdated, changes::capabilitiesUpdated,
                                     changes::connectionsUpdated}));
        QCOMPARE(testing::idsOf(dm_->sources()), QList<QUuid>{kSource});
        QCOMPARE(dm_->sources()[0].capabilities.size(), 1);
        // The application's read, then the core's own refresh and the connections.
        QCOMPARE(
            cloudRequests(),
            (QStringList{QStringLiteral("GET /sources"), QStringLiteral("GET /sources"),
                         QStringLiteral("GET /ai/prompts"), QStringLiteral("GET /connections")}));

        // With sources published, the background form answers at once.
        const auto background = channels_->loadReferenceData(true);
        // Checked without running the event loop, so the future must already be finished when the
        // call returns.
        QVERIFY(background.isFinished());
        QVERIFY(background.result().has_value());
        expectSecretsKept();
    }

    void failedReferenceDataIsLoggedInTheBackground() {
        // A single default source is enough to make the published list non-empty, which lets the
        // background form answer at once although the refresh behind it will fail.
        dm_->publishSources({Source{}});
        cloud_->http().script("/sources",
                              {core::provider_http::testing::FakeResponse::status(503)});
        const auto background = channels_->loadReferenceData(true);
        QVERIFY(background.isFinished());
        // The refresh goes on after the future has finished, so the log line arrives later and has
        // to be polled for.
        QTRY_VERIFY(log_->lines()
                        .filter(QStringLiteral("[DataManager] Background reference data "
                                               "refresh failed: "))
                        .size() == 1);
        // In the foreground the failure is the caller's.
        cloud_->http().script("/sources",
                              {core::provider_http::testing::FakeResponse::status(503)});
        const auto foreground = awaitValue(channels_->loadReferenceData(false));
        QVERIFY(!foreground);
        // A failed read of the sources by the application has the kind `request`, unlike the
        // cloud's refusal during discovery, which is reported as `api`.
        QCOMPARE(foreground.error().kind, CloudCallError::Kind::request);
    }

    // ---- rename

    void renameSendsTheTrimmedNameAndStoresTheAnswer() {
        // Init only published this channel; it is stored here so that the rename has a row to
        // update.
        service_->insertChannel(channel(kOldChannel, kConnection, QStringLiteral("old")));
        // Registered under the upper-case id because the rename path carries the id in that form,
        // while the ids in the body stay lower-case.
        cloud_->set_channel(uuidUpper(kOldChannel).toStdString(),
                            parsed(R"({"id":")" + text(kOldChannel) + R"(","connection_id":")" +
                                   text(kConnection) + R"(","capability":"calendar",
                "name":"old","external_id":"old","enabled":true,"created_at":1,"updated_at":2})"));

        // Spaces, tabs and line breaks are removed at both ends only: " \n New name\t\n" becomes
        // "New name" with its inner space kept.
        const auto renamed = awaitValue(channels_->renameChannel(
            kOldChannel, QStringLiteral(" \n New name\t\n"), connection()));
        QVERIFY2(renamed.has_value(), qPrintable(renamed ? QString() : renamed.error().display()));
        QCOMPARE(renamed->name, QStringLiteral("New name"));
        QCOMPARE(dm_->channels()[0].name, QStringLiteral("New name"));
        // The renamed channel keeps its place in the list instead of moving to the end.
        QCOMPARE(testing::idsOf(dm_->channels()), (QList<QUuid>{kOldChannel, kOtherChannel}));
        QCOMPARE(service_->listChannels(kConnection).value(0).name, QStringLiteral("New name"));

        const auto requests = cloud_->http().requests();
        QCOMPARE(requests.size(), std::size_t{1});
        const auto& r = requests[0];
        QCOMPARE(r.method, std::string("POST"));
        QCOMPARE(r.path, "/channels/" + uuidUpper(kOldChannel).toStdString() + "/rename");
        // Compared as exact text, so the order of the keys and the lack of spaces count as well.
        // This is the one request that may carry the provider's token.
        QCOMPARE(r.body,
                 std::string(R"({"name":"New name","access_token":"provider-access-token"})"));
        QCOMPARE(r.header("authorization"), std::string("Bearer ") + kUserToken);
        QCOMPARE(r.header("x-corvanta-device"), std::string(kDeviceToken));
        QCOMPARE(r.header("content-type"), std::string("application/json"));
        QCOMPARE(api_->sent.size(), 1);
        QVERIFY(api_->sent[0].timeout == std::chrono::milliseconds(60000));
        expectSecretsKept();
    }

    void renameOfAnUnpublishedChannelWithoutSessionTokens() {
        // The server is told to expect no user token, since the request will arrive without an
        // authorization header. The services still supply a device token through
        // credentialsDeviceToken, yet the rename must not send it.
        cloud_->http().set_accepted_token(std::nullopt);
        session_->user.reset();
        session_->device.reset();
        cloud_->set_channel(uuidUpper(kCalendarWork).toStdString(),
                            parsed(R"({"id":")" + text(kCalendarWork) + R"(","connection_id":")" +
                                   text(kConnection) + R"(","capability":"calendar",
                "name":"x","external_id":"w","enabled":true,"created_at":1,"updated_at":2})"));
        // kCalendarWork is not in the published list. Renaming stores the cloud's answer but must
        // not add the channel to what is shown.
        const QList<Channel> before = dm_->channels();
        const auto renamed = awaitValue(
            channels_->renameChannel(kCalendarWork, QStringLiteral("  Work\n"), connection()));
        QVERIFY(renamed.has_value());
        QCOMPARE(renamed->name, QStringLiteral("Work"));
        QCOMPARE(dm_->channels(), before);
        QCOMPARE(service_->listChannels(kConnection).size(), 1);  // stored all the same
        const auto r = cloud_->http().requests().at(0);
        QCOMPARE(r.body, std::string(R"({"name":"Work","access_token":"provider-access-token"})"));
        QVERIFY(r.headers.find("authorization") == r.headers.end());
        QVERIFY(r.headers.find("x-corvanta-device") == r.headers.end());
    }

    void renameRefusals_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::newRow("http") << "http://cloud.example.com"
                              << int(CloudCallError::Kind::insecureAddress);
        QTest::newRow("no scheme")
            << "cloud.example.com" << int(CloudCallError::Kind::insecureAddress);
        // This address has the https scheme, so it is not refused as insecure; it fails because
        // its host cannot be parsed, which gives a different kind.
        QTest::newRow("unparsable") << "https://[bad" << int(CloudCallError::Kind::request);
    }
    void renameRefusals() {
        QFETCH(QString, url);
        QFETCH(int, kind);
        configuration_->url = url;
        const auto renamed =
            awaitValue(channels_->renameChannel(kOldChannel, QStringLiteral("x"), connection()));
        QVERIFY(!renamed);
        QCOMPARE(int(renamed.error().kind), kind);
        // The client's own record is checked along with the server's, because a request sent to
        // another host would not show up at the fake cloud.
        QVERIFY(api_->sent.isEmpty());
        QVERIFY(cloud_->http().requests().empty());
        expectSecretsKept();
    }
};

// Provides a main with a core application and event loop but no GUI, so no display is needed. The
// generated moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DataManagerChannelsTest)
#include "data_manager_channels_test.moc"
