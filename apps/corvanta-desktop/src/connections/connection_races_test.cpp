/*
 * Checks that OAuth tokens stored on this machine survive loads of the connection list while their
 * upload is under way, refused or repeated. Each test runs the connection service and the channel
 * rows over a local store in a temporary directory, against a fake HTTP cloud. Tokens go out as
 * sealed blobs in PUT requests, and the fake lists an accepted blob again, so the next load brings
 * it back. The access token's text tells which copy won. Setup leaves the token "old" both in the
 * cloud's list and in the local store, and every test starts from there.
 */
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>

#include "base/json.hpp"
#include "cloud/api_options.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "connections/connection_service.hpp"
#include "connections/connection_service_testutil.hpp"
#include "data/channel_rows.hpp"
#include "data/cloud_testutil.hpp"
#include "data/connection_rows.hpp"
#include "data/data_manager.hpp"
#include "keys/encryption_service.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;
namespace json = corvanta_base::json;
using core::cloud::testing::FakeCloudServer;
using core::provider_http::testing::FakeRequest;
using core::provider_http::testing::FakeResponse;
using testing::FixedConfiguration;
using testing::FixedSession;
using testing::LoopbackApiClient;

namespace {

const QUuid kRacesUser = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
const QUuid kRacesSource = *parseUuid(QStringLiteral("50505050-0000-4000-8000-000000000001"));
const QUuid kRacesConnection = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-000000000001"));
constexpr const char* kUserToken = "user-token";

// A fixed 32-byte key, the same on every run: byte i is 7 * i + 1, giving 1, 8, 15 and so on up to
// 218 for i = 31, so no value wraps around.
SecretBytes raceKey() {
    SecretBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key.mutableBytes()[i] = static_cast<std::uint8_t>(7 * i + 1);
    }
    return key;
}

// Only the access token differs between two sets made here, which is why comparing that one text
// is enough to identify a stored copy.
OAuthTokens tokens(const char* access) {
    return {QString::fromLatin1(access), QStringLiteral("r"), QStringLiteral("Bearer"),
            std::nullopt, std::nullopt};
}

}  // namespace

// The cloud keeps the last blob PUT for the connection and lists it; loads of connections from
// it must never store an older copy over the tokens stored here.
class ConnectionRacesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeCloudServer> cloud_;
    std::shared_ptr<LocalDataService> store_;
    std::unique_ptr<DataManager> dm_;
    std::shared_ptr<ConnectionRows> connections_;
    std::shared_ptr<ChannelRows> channels_;
    // The service gets a plain pointer to this object, so it has to outlive service_. The tests
    // seal their own blobs with it too, so both sides share one key.
    EncryptionService encryption_;
    std::shared_ptr<ProviderConnectionService> service_;
    std::shared_ptr<testing::FakeConnectionServiceMemory> memory_;
    // While true, the PUT handler set up in init() answers 503 and leaves the cloud's list as it
    // was. Atomic, as is the counter, so that the handler and the test body may use them from
    // different threads.
    std::atomic<bool> failPuts_ = false;
    std::atomic<int> puts_ = 0;

    // The cloud's connection list with `blob` as its copy of the tokens, and `more`
    // connections with theirs.
    void cloudLists(const std::string& blob,
                    const std::vector<std::pair<QUuid, std::string>>& more = {}) {
        // The list is replaced as a whole at each call. Without `more`, only kRacesConnection
        // remains listed, and that is also what an accepted PUT for it leaves behind.
        std::vector<std::pair<QUuid, std::string>> listed{{kRacesConnection, blob}};
        listed.insert(listed.end(), more.begin(), more.end());
        json::Value items = json::Value::array();
        for (const auto& [id, tokens] : listed) {
            json::Value item =
                json::Value::object({{"id", uuidLower(id).toStdString()},
                                     {"user_id", uuidLower(kRacesUser).toStdString()},
                                     {"name", "Work"},
                                     {"status", "active"},
                                     {"tokens", tokens}});
            // The source is given by its id alone; init() puts the row with that id into the local
            // store.
            item.set("source",
                     json::Value::object({{"id", uuidLower(kRacesSource).toStdString()}}));
            items.push(item);
        }
        cloud_->set_connections(items);
    }

    // A failed read and a connection without tokens both give "(none)", so a comparison fails with
    // a readable value instead of dereferencing nothing.
    [[nodiscard]] QString storedAccessToken() {
        auto stored = service_->getTokens(kRacesConnection);
        return stored && *stored ? (*stored)->accessToken : QStringLiteral("(none)");
    }

    // Loads the cloud's list once and waits up to 20 seconds for it. The wait keeps processing
    // events, so work queued on this thread can still run. A failed check returns from this helper
    // only; the calling test continues, already marked as failed.
    void reload() {
        auto loaded = channels_->fetchConnections();
        QVERIFY(QTest::qWaitFor([&] { return loaded.isFinished(); }, 20000));
        // The condition inside the message keeps error() from being called on a result that holds
        // a value.
        QVERIFY2(loaded.result().has_value(),
                 qPrintable(loaded.result() ? QString() : loaded.result().error().display()));
    }

  private slots:
    // Qt Test runs this before each test slot, so counters, directory, server and store never
    // carry over from one test to the next.
    void init() {
        puts_ = 0;
        failPuts_ = false;
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        cloud_ = std::make_unique<FakeCloudServer>();
        cloud_->http().set_accepted_token(kUserToken);
        // The upload path has the id in upper case and without braces, here
        // "/connections/C0C0C0C0-0000-4000-8000-000000000001/tokens", while the listed JSON uses
        // the lower-case form.
        const std::string put =
            "/connections/" +
            kRacesConnection.toString(QUuid::WithoutBraces).toUpper().toStdString() + "/tokens";
        cloud_->http().on("PUT", put, [this](const FakeRequest& request) {
            // Counted before the failure switch is looked at, so refused uploads are included in
            // the number.
            ++puts_;
            if (failPuts_) {
                return FakeResponse::status(503);
            }
            auto body = json::parse(request.body);
            const json::Object* object = body ? body->if_object() : nullptr;
            const json::Value* blob = object ? object->find("tokens") : nullptr;
            if (blob == nullptr || blob->if_string() == nullptr) {
                return FakeResponse::status(400);
            }
            // An accepted blob becomes the cloud's copy at once, and the next load will meet it.
            cloudLists(*blob->if_string());
            return FakeResponse::json(json::Value::object({}));
        });

        LocalDataService::Options options;
        options.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        options.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        store_ = std::make_shared<LocalDataService>(std::move(options));
        store_->connect(kRacesUser);
        QVERIFY(store_->isConnected());
        core::Source source;
        source.id = uuidLower(kRacesSource).toStdString();
        source.name = "Mail";
        source.slug = "mail";
        QVERIFY(store_->core()->upsert_source(source).has_value());

        // The key has to be set before anything is sealed, which first happens further down for
        // the "old" tokens.
        encryption_.setMasterKey(raceKey());
        auto configuration = std::make_shared<FixedConfiguration>();
        configuration->url = QString::fromStdString(cloud_->base_url());
        auto api = std::make_shared<LoopbackApiClient>();
        api->base = configuration->url;
        api->userToken = kUserToken;
        dm_ = std::make_unique<DataManager>(store_);

        ConnectionServiceParts parts;
        parts.encryption = &encryption_;
        connections_ = std::make_shared<ConnectionRows>(*dm_);
        channels_ = ChannelRows::over(*dm_);
        parts.rows = makeDataManagerTokenRows(*dm_, connections_);
        parts.apiClient = api;
        // Runs delayed work immediately and ignores the delay, so repeated uploads cost the tests
        // no waiting time.
        parts.schedule = [](std::chrono::milliseconds, std::function<void()> work) { work(); };
        // The test keeps its own reference to look at the uploads still pending.
        memory_ = std::make_shared<testing::FakeConnectionServiceMemory>();
        parts.memory = memory_;
        service_ = ProviderConnectionService::create(std::move(parts));

        CloudServices services;
        services.connections = service_;
        services.configuration = configuration;
        auto session = std::make_shared<FixedSession>();
        session->user = QString::fromLatin1(kUserToken);
        services.account = session;
        services.apiClient = api;
        services.makeApi = [](std::shared_ptr<core::StorageHandle> storage, const std::string& base,
                              const std::string& auth, const std::optional<std::string>& device) {
            // Both switches are needed for the core client to accept the fake server's plain HTTP
            // address, once for reading its configuration and once for provider calls.
            core::cloud::ApiOptions o;
            o.config_read.allow_loopback_http = true;
            o.provider_client.allow_loopback_http = true;
            return core::CorvantaApi::create_with_options(std::move(storage), base, auth, device,
                                                          o);
        };
        services.allowLoopbackHttp = true;
        channels_->setCloudServices(std::move(services));

        // The connection as the cloud first lists it, with the tokens of an earlier sign-in.
        const auto old = sealOAuthTokens(encryption_, tokens("old"));
        QVERIFY(old.has_value());
        // The local row is created by an ordinary load rather than written directly. The
        // comparison below stops a test from starting with anything but "old" in place.
        cloudLists(old->toStdString());
        reload();
        QCOMPARE(storedAccessToken(), QStringLiteral("old"));
    }

    // The order matters: uploads and pool threads must be done before the objects they may use are
    // released. The service and the rows go before the data manager they were built on, the store
    // is disconnected after that, and the directory holding its files goes last.
    void cleanup() {
        service_->uploadsSettled().waitForFinished();
        QThreadPool::globalInstance()->waitForDone();
        service_.reset();
        connections_.reset();
        channels_.reset();
        dm_.reset();
        store_->disconnect();
        store_.reset();
        cloud_.reset();
        dir_.reset();
    }

    // A reconnect stores new tokens; a load right after it keeps them.
    void reconnectThenReloadKeepsTheNewBlob() {
        // There is deliberately no wait for the upload before the reload. The load may meet the
        // older blob or the new one, and "new" has to remain in either case.
        QVERIFY(service_->storeTokens(tokens("new"), kRacesConnection, true).has_value());
        reload();
        QCOMPARE(storedAccessToken(), QStringLiteral("new"));
        QVERIFY(puts_ >= 1);
    }

    // A first connect: the connection is the cloud's until a load brings it here, so the
    // exchange's store writes no row and reports no failure; the load brings the tokens it
    // uploaded.
    void firstConnectTakesItsRowFromTheCloud() {
        const QUuid fresh = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-000000000002"));
        // The handler shares ownership of the blob and its mutex, so both stay valid even if the
        // handler outlives this function.
        auto uploaded = std::make_shared<std::pair<std::mutex, std::string>>();
        // The route from init() answers only for kRacesConnection. This one just keeps the blob
        // and leaves the cloud's list alone, so the test decides when the new connection appears
        // in it.
        cloud_->http().on("PUT",
                          "/connections/" +
                              fresh.toString(QUuid::WithoutBraces).toUpper().toStdString() +
                              "/tokens",
                          [uploaded](const FakeRequest& request) {
                              auto body = json::parse(request.body);
                              const json::Object* object = body ? body->if_object() : nullptr;
                              const json::Value* blob = object ? object->find("tokens") : nullptr;
                              if (blob == nullptr || blob->if_string() == nullptr) {
                                  return FakeResponse::status(400);
                              }
                              std::lock_guard hold(uploaded->first);
                              uploaded->second = *blob->if_string();
                              return FakeResponse::json(json::Value::object({}));
                          });
        // The capture starts before the store call. Up to the load not a single line may be
        // logged; after it, only lines containing "failed" are refused.
        testing::StoreLogCapture logs;
        QVERIFY(service_->storeTokens(tokens("first"), fresh, true).has_value());
        service_->uploadsSettled().waitForFinished();
        QVERIFY2(logs.lines().isEmpty(), qPrintable(logs.lines().join(u'\n')));
        QVERIFY(!store_->core()->get_connection(uuidLower(fresh).toStdString()).has_value());

        const auto old = sealOAuthTokens(encryption_, tokens("old"));
        QVERIFY(old.has_value());
        std::string blob;
        {
            std::lock_guard hold(uploaded->first);
            blob = uploaded->second;
        }
        // An empty text here would mean that no upload was accepted, and the load below would then
        // prove nothing.
        QVERIFY(!blob.empty());
        // The existing connection stays listed with its old blob, and the fresh one joins it with
        // exactly the blob that was uploaded.
        cloudLists(old->toStdString(), {{fresh, blob}});
        reload();
        auto stored = service_->getTokens(fresh);
        QVERIFY(stored && *stored);
        QCOMPARE((*stored)->accessToken, QStringLiteral("first"));
        QVERIFY2(logs.lines().filter(u"failed"_qs).isEmpty(), qPrintable(logs.lines().join(u'\n')));
    }

    // Every upload fails: a load of the cloud's older copy keeps the fresh tokens, and the
    // upload goes again once the cloud takes it.
    void failedUploadThenReloadLosesNothing() {
        failPuts_ = true;
        QVERIFY(service_->storeTokens(tokens("fresh"), kRacesConnection, false).has_value());
        service_->uploadsSettled().waitForFinished();
        // With every answer a 503, the service sends exactly its maximum number of times and then
        // stops, leaving one upload remembered as pending.
        QCOMPARE(puts_.load(), ProviderConnectionService::kMaxUploadSends);
        QCOMPARE(memory_->pendingUploads().size(), 1);
        // The refused PUTs never reached the list, so this load still offers "old" and must not
        // put it over "fresh".
        reload();
        QCOMPARE(storedAccessToken(), QStringLiteral("fresh"));

        failPuts_ = false;
        // Nothing is stored again here: the resumed upload has to come from what was remembered as
        // pending. Once accepted it also replaces the cloud's copy, so the last reload meets
        // "fresh" on both sides.
        service_->resumePendingUploads();
        service_->uploadsSettled().waitForFinished();
        QVERIFY(memory_->pendingUploads().isEmpty());
        reload();
        QCOMPARE(storedAccessToken(), QStringLiteral("fresh"));
    }
};

// Runs the slots under a QCoreApplication, which gives the waits an event loop without needing a
// display.
QTEST_GUILESS_MAIN(ConnectionRacesTest)
#include "connection_races_test.moc"
