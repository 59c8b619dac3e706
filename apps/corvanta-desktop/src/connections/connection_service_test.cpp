/*
 * Drives the provider connection service against an in-memory row store and a scripted cloud, and
 * checks which requests it makes, in which order, and what it stores. A case sets up the fakes,
 * calls the service, waits on the future it returns and then reads the request log, the stored
 * blobs and the statuses. Service calls run partly on the shared thread pool, so the fakes guard
 * their state with a mutex, and cases wait for uploads to settle before reading the log. The clock
 * and most retries are injected, so expiry and backoff are tested with fixed numbers. The last
 * case tests the key conversion of cloud answers by itself.
 */
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include "connections/cloud_api_bridge.hpp"
#include "connections/connection_service.hpp"
#include "connections/connection_service_testutil.hpp"
#include "keys/encryption_service.hpp"

using namespace corvanta::desktop;

namespace {

// The id contains hex letters, so the upper case expected in request paths and the lower case
// expected in the pending list are really different texts.
const QUuid kTokenConnection =
    QUuid::fromString(QStringLiteral("6f1c2a3b-1111-4a2b-9c3d-0123456789ab"));
// Whole seconds, so sums such as kTokenNow + 300 are exact in a double and expiry times can be
// compared for equality.
constexpr double kTokenNow = 1700000000.0;

// Connection rows in memory.
class TokenTestRows final : public ConnectionTokenRows {
  public:
    std::optional<QString> tokenBlob(const QUuid& id) override {
        // The service calls in from pool threads while the test thread reads, so both sides take
        // the lock. Cases that touch the maps directly do so before a call starts or after it has
        // settled.
        std::lock_guard lock(mutex);
        // Needs a running application object, which the main macro at the end creates; its thread
        // is the one the cases run on.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++guiThreadReads;
        }
        auto it = blobs.find(id);
        // A missing row gives no value, which the service must tell apart from a blob that is
        // present.
        return it == blobs.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void writeTokens(const QUuid& id, const QString& blob, bool markCompleted) override {
        std::lock_guard lock(mutex);
        blobs[id] = blob;
        ++writes;
        // Without the flag the status is left as it was, so an "active" row stays "active" when
        // only its tokens change.
        if (markCompleted) {
            statuses[id] = QStringLiteral("oauth_completed");
        }
    }
    void setStatus(const QUuid& id, const QString& status) override {
        std::lock_guard lock(mutex);
        statuses[id] = status;
    }
    // Read without the mutex, so a case sets `open` before it creates the service.
    bool storageOpen() override { return open; }
    QString status(const QUuid& id) {
        std::lock_guard lock(mutex);
        auto it = statuses.find(id);
        // An id whose status was never set gives a null string, which matches none of the statuses
        // the cases expect.
        return it == statuses.end() ? QString() : it->second;
    }

    std::mutex mutex;
    std::map<QUuid, QString> blobs;
    std::map<QUuid, QString> statuses;
    int writes = 0;
    int guiThreadReads = 0;  // reads of a blob on the GUI thread, which waits on the queue
    bool open = true;
};

// The cloud: each request recorded as "METHOD path"; a refresh answers `refreshAnswer` (held
// back while `holdRefresh` is set), an upload succeeds or fails as told.
class TokenTestCloud final : public APIClient {
  public:
    // Never fails and leaves the body empty; what `request` records as the body was added by the
    // service after this call.
    std::expected<HttpRequest, APIError> makeRequest(const QString& path,
                                                     const QByteArray& method) override {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(QStringLiteral("https://cloud.test") + path);
        return request;
    }
    // The order of the checks decides the answer: uploads first, then a scripted answer for the
    // exact path, then the held refresh, and last `refreshAnswer`. The lock is held throughout, so
    // a request that can be seen in the log has also finished its bookkeeping.
    QFuture<std::expected<QJsonValue, APIError>> request(HttpRequest request) override {
        std::lock_guard lock(mutex);
        // Host and query are dropped, so expected entries read like "POST /connections/initiate".
        log.push_back(QString::fromLatin1(request.method) + u' ' + request.url.path());
        bodies.push_back(request.body);
        // Matched by suffix, so an upload for any connection counts against `failUploads`. A case
        // with two connections must let the failing one go first.
        if (request.url.path().endsWith(QLatin1String("/tokens"))) {
            if (failUploads > 0) {
                // Counts down per upload: with 2, the first two uploads fail and the third
                // succeeds.
                --failUploads;
                return answer(std::unexpected(
                    APIError{APIError::Kind::transport, QStringLiteral("offline")}));
            }
            return answer(QJsonValue());
        }
        if (auto it = answers.find(request.url.path()); it != answers.end()) {
            return answer(it->second);
        }
        // Only one promise can be held; a second held request would replace the first. Cases that
        // use this make a single refresh request.
        if (holdRefresh) {
            held = std::make_shared<QPromise<std::expected<QJsonValue, APIError>>>();
            held->start();
            return held->future();
        }
        return answer(refreshAnswer);
    }
    // Ready at once, or (answerOnPool) delivered by a task of the shared pool, as a cloud
    // client whose work needs that pool would.
    QFuture<std::expected<QJsonValue, APIError>> answer(std::expected<QJsonValue, APIError> value) {
        if (!answerOnPool) {
            // The future is already finished, so a continuation attached to it can run at once on
            // the caller's thread, without an event loop or a free pool thread.
            return QtFuture::makeReadyFuture(std::move(value));
        }
        // QPromise can only be moved, while a task kept in a std::function must be copyable, hence
        // the shared pointer. The task's copy also keeps the promise alive after this function
        // returns.
        auto promise = std::make_shared<QPromise<std::expected<QJsonValue, APIError>>>();
        // QFuture's waits and queries rely on the promise having been started, so this comes
        // before the future is handed out.
        promise->start();
        QThreadPool::globalInstance()->start([promise, value = std::move(value)] {
            promise->addResult(value);
            // Finishing comes after adding the result, because a result added to a finished future
            // is ignored.
            promise->finish();
        });
        return promise->future();
    }
    QStringList requests() {
        // Returns a copy made under the lock, so the caller can inspect it while pool threads go
        // on appending.
        std::lock_guard lock(mutex);
        return log;
    }

    std::mutex mutex;
    QStringList log;
    QList<QByteArray> bodies;
    std::expected<QJsonValue, APIError> refreshAnswer = QJsonValue();
    std::map<QString, std::expected<QJsonValue, APIError>> answers;  // by path
    bool holdRefresh = false;
    bool answerOnPool = false;
    int failUploads = 0;  // how many uploads fail from now
    // Set inside `request` under the mutex, after the log entry. A case waits for the entry
    // through `requests()`, which takes the same mutex, and may then use this pointer.
    std::shared_ptr<QPromise<std::expected<QJsonValue, APIError>>> held;
};

QJsonValue tokenCloudAnswer(const char* access, std::optional<const char*> refresh) {
    QJsonObject object{{QStringLiteral("accessToken"), QString::fromLatin1(access)},
                       {QStringLiteral("tokenType"), QStringLiteral("Bearer")},
                       {QStringLiteral("expiresAt"), kTokenNow + 3600}};
    // Without a refresh token the key is left out altogether, not sent as null; this is the answer
    // after which the stored refresh token has to survive.
    if (refresh) {
        object.insert(QStringLiteral("refreshToken"), QString::fromLatin1(*refresh));
    }
    return object;
}

Source tokenSource(bool direct) {
    Source source;
    source.slug = QStringLiteral("mailer");
    // Written in lower case on purpose: a case sends the same words in upper case to show that
    // matching ignores case.
    source.errorPatterns = {{QStringLiteral("invalid_grant"), QStringLiteral("reconnect")}};
    // Without this configuration the source has no token endpoint of its own, so its refresh can
    // only go through the cloud.
    if (direct) {
        source.oauthConfig = PublicOAuthConfig{QStringLiteral("oauth2"),
                                               QStringLiteral("https://provider.test/token"),
                                               QStringLiteral("client")};
    }
    return source;
}

// A fixed 32-byte key: the bytes run 5, 8, 11 up to 3 * 31 + 5 = 98, so the cast to one byte loses
// nothing. Because it is the same on each call, blobs sealed in a case can be opened again in it.
SecretBytes tokenServiceKey() {
    SecretBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key.mutableBytes()[i] = static_cast<std::uint8_t>(3 * i + 5);
    }
    return key;
}

}  // namespace

// Qt Test runs the private slots in order and feeds a case from the slot of the same name ending
// in `_data`, once per row. Most cases use the rig; those that need two service instances, their
// own retry queue or no prior authorisation build the parts by hand.
class ConnectionServiceTest : public QObject {
    Q_OBJECT

    struct Rig {
        // The service keeps a plain pointer to this object. Members are destroyed in reverse
        // order, so declaring it before `service` makes it outlive the rig's reference to the
        // service.
        EncryptionService encryption;
        std::shared_ptr<TokenTestRows> rows = std::make_shared<TokenTestRows>();
        std::shared_ptr<TokenTestCloud> cloud = std::make_shared<TokenTestCloud>();
        // Atomic because the refresh function is called off the test thread while the case reads
        // the count.
        std::atomic<int> directCalls{0};
        // Failing is the default, so a case in which the direct route should win has to set its
        // own answer, and the others fall back to the cloud.
        std::expected<corvanta_core::OAuthRefreshResult, corvanta_core::ApiError> directAnswer =
            std::unexpected(corvanta_core::ApiError::http("500 Internal Server Error"));
        std::shared_ptr<ProviderConnectionService> service;

        std::mutex retryMutex;
        QList<qint64> retryDelays;  // guarded by retryMutex
        // Stands in for the user settings, which the service would use if `memory` were null; a
        // run therefore leaves the settings of the machine alone.
        const std::shared_ptr<testing::FakeConnectionServiceMemory> memory =
            std::make_shared<testing::FakeConnectionServiceMemory>();

        // With `ownRetryTimer` the retries keep the service's own timer.
        explicit Rig(bool allowLoopbackHttp = false,
                     std::chrono::milliseconds answerDeadline = std::chrono::seconds(90),
                     bool ownRetryTimer = false) {
            encryption.setMasterKey(tokenServiceKey());
            // The values are positional: encryption, rows, cloud client, direct refresh, clock. A
            // field inserted among the first five of ConnectionServiceParts would shift them; the
            // later ones are set by name below.
            ConnectionServiceParts parts{
                &encryption, rows, cloud,
                [this](const std::string&, const std::string&, const std::string&) {
                    ++directCalls;
                    return directAnswer;
                },
                [] { return Instant{kTokenNow}; }};
            // Retries run at once; their delays are recorded.
            parts.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
                {
                    // The lock covers only the append. `work` may send, fail and schedule again on
                    // this same thread before it returns, and with the mutex still held that
                    // nested call would deadlock.
                    std::lock_guard lock(retryMutex);
                    retryDelays.append(delay.count());
                }
                work();
            };
            if (ownRetryTimer) {
                // An empty function makes the service fall back to its timer on the application's
                // thread, so a case using it must keep the event loop running.
                parts.schedule = nullptr;
            }
            parts.memory = memory;
            // Given explicitly even when false, since an unset value would take the build's own
            // setting and make the results differ between development and other builds.
            parts.allowLoopbackHttp = allowLoopbackHttp;
            parts.answerDeadline = answerDeadline;
            service = ProviderConnectionService::create(std::move(parts));
        }
        // Uploads still under way call back into this rig.
        ~Rig() { service->uploadsSettled().waitForFinished(); }
        // The scheduler and the direct refresh capture `this`, so a copied or moved rig would
        // leave them pointing at the wrong object.
        Rig(const Rig&) = delete;
        Rig& operator=(const Rig&) = delete;

        // `left` is the token's remaining life in seconds on the fixed clock. The row is written
        // directly instead of through `storeTokens`, so no upload is queued and the request log
        // starts empty.
        void store(double left, std::optional<QString> refresh) {
            const OAuthTokens tokens{QStringLiteral("old"), std::move(refresh),
                                     QStringLiteral("Bearer"), Instant{kTokenNow + left},
                                     std::nullopt};
            // Sealing needs the master key and the result is dereferenced unchecked, so a case
            // that clears the keys must do it after this call.
            rows->blobs[kTokenConnection] = *sealOAuthTokens(encryption, tokens);
            rows->statuses[kTokenConnection] = QStringLiteral("active");
        }
        // Blocks the test thread until the answer is there, so it suits only cases where nothing
        // has to be released or delivered by that thread meanwhile.
        ProviderConnectionService::TokensOutcome valid(const Source& source) {
            auto future = service->validTokens(kTokenConnection, source);
            future.waitForFinished();
            return future.result();
        }
    };

  private slots:
    // Every upload continuation and blob read on the pool has ended before the program does,
    // so nothing of a case is still alive when the leak check runs.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    // One call: the requests it makes, the status it leaves and its answer or error.
    void decisions_data() {
        // The order of the columns here is the order of the values streamed into each row below.
        QTest::addColumn<double>("left");
        QTest::addColumn<bool>("hasRefresh");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("directSucceeds");
        QTest::addColumn<QString>("cloudError");  // empty: the cloud answers tokens
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("outcome");  // the access token or the error text

        // QUuid prints lower case, while the service is expected to put the id in its paths in
        // upper case.
        const QString refresh = QStringLiteral("POST /connections/") +
                                kTokenConnection.toString(QUuid::WithoutBraces).toUpper() +
                                QStringLiteral("/refresh");
        const QString upload = QStringLiteral("PUT /connections/") +
                               kTokenConnection.toString(QUuid::WithoutBraces).toUpper() +
                               QStringLiteral("/tokens");
        // This row and the next fix the boundary: with 301 s left the stored token is handed out
        // and nothing is sent, with exactly 300 s left it is refreshed.
        QTest::newRow("301 s left")
            << 301.0 << true << false << false << QString() << QStringList() << "active"
            << "old";
        QTest::newRow("300 s left, cloud") << 300.0 << true << false << false << QString()
                                           << QStringList{refresh, upload} << "active"
                                           << "new";
        // The row has a token endpoint that would answer, yet the call fails: without a refresh
        // token there is nothing to send, and the connection is marked at once.
        QTest::newRow("no refresh token")
            << 10.0 << false << true << true << QString() << QStringList() << "needs_reconnection"
            << "Failed to refresh OAuth tokens: No refresh token available. Please reconnect the "
               "account.";
        // The direct call does not pass through the fake cloud, so only the upload of the new
        // tokens appears in the log.
        QTest::newRow("direct success")
            << 10.0 << true << true << true << QString() << QStringList{upload} << "active"
            << "direct";
        // A failed direct refresh is not final. The same refresh token is then tried through the
        // cloud, whose answer decides the outcome and the status.
        QTest::newRow("direct fails, cloud succeeds") << 10.0 << true << true << false << QString()
                                                      << QStringList{refresh, upload} << "active"
                                                      << "new";
        // "Provider said INVALID_GRANT" contains the source's pattern "invalid_grant" when case is
        // ignored, so the status changes and a fixed text replaces the provider's message.
        QTest::newRow("cloud fails, terminal pattern in another case")
            << 10.0 << true << false << false << "Provider said INVALID_GRANT"
            << QStringList{refresh} << "needs_reconnection"
            << "Authorization expired. Please reconnect the account.";
        // "busy" matches no pattern, so the failure counts as passing: the connection stays
        // "active" and the cloud's message reaches the caller.
        QTest::newRow("cloud fails otherwise")
            << 10.0 << true << false << false << "busy" << QStringList{refresh} << "active"
            << "Failed to refresh OAuth tokens: busy";
    }
    void decisions() {
        QFETCH(double, left);
        QFETCH(bool, hasRefresh);
        QFETCH(bool, direct);
        QFETCH(bool, directSucceeds);
        QFETCH(QString, cloudError);
        QFETCH(QStringList, requests);
        QFETCH(QString, status);
        QFETCH(QString, outcome);

        Rig rig;
        rig.store(left, hasRefresh ? std::optional<QString>(QStringLiteral("r1")) : std::nullopt);
        if (directSucceeds) {
            // Only an access token and a lifetime of 3600 s are given. The checks below still
            // expect "r1" and "Bearer" in the stored tokens, and an expiry of kTokenNow + 3600 as
            // on the cloud route.
            rig.directAnswer = corvanta_core::OAuthRefreshResult{"direct", std::nullopt,
                                                                 std::nullopt, 3600, std::nullopt};
        }
        // One branch names the full type because a plain value and std::unexpected have no common
        // type for the conditional operator.
        rig.cloud->refreshAnswer =
            cloudError.isEmpty()
                ? std::expected<QJsonValue, APIError>(tokenCloudAnswer("new", std::nullopt))
                : std::unexpected(APIError{APIError::Kind::status, cloudError});

        const auto answer = rig.valid(tokenSource(direct));
        // The tokens may be handed out before their upload is sent, so the log is complete only
        // after this wait.
        rig.service->uploadsSettled().waitForFinished();
        // The outcome is tested first because reading `error()` of a successful result is
        // undefined.
        QCOMPARE(answer ? answer->accessToken : answer.error().text(), outcome);
        QCOMPARE(rig.cloud->requests(), requests);
        QCOMPARE(rig.rows->status(kTokenConnection), status);
        // With the old token nothing was written or sent, so there is no body to look at and
        // `last()` on the empty list would abort.
        if (answer && outcome != QLatin1String("old")) {
            // Stored and uploaded byte for byte; the old refresh token kept when none came back.
            auto stored = rig.service->getTokens(kTokenConnection);
            // Two separate checks: that reading raised no error, and that the row had a blob at
            // all.
            QVERIFY(stored && *stored);
            QCOMPARE((*stored)->accessToken, outcome);
            QCOMPARE((*stored)->refreshToken, std::optional<QString>(QStringLiteral("r1")));
            QCOMPARE((*stored)->tokenType, QStringLiteral("Bearer"));
            QCOMPARE((*stored)->expiresAt, std::optional<Instant>(Instant{kTokenNow + 3600}));
            QVERIFY(
                rig.cloud->bodies.last().contains(rig.rows->blobs[kTokenConnection].toLatin1()));
        }
    }

    void refusals() {
        Rig rig;
        // No row: not found, nothing asked.
        QCOMPARE(rig.valid(tokenSource(false)).error().kind, TokenStorageErrorKind::notFound);
        // Keys not ready: also not found.
        rig.store(10.0, QStringLiteral("r1"));
        // The row stays in place and only the keys go, so the second refusal has a different cause
        // from the first although the error kind is the same.
        rig.encryption.clearKeys();
        QCOMPARE(rig.valid(tokenSource(false)).error().kind, TokenStorageErrorKind::notFound);
        QVERIFY(rig.cloud->requests().isEmpty());
    }

    // A token URL that is not https goes through the cloud, never straight to the provider.
    void plainHttpTokenUrlUsesCloud() {
        Rig rig;
        rig.store(10.0, QStringLiteral("r1"));
        rig.cloud->refreshAnswer = tokenCloudAnswer("new", "r2");
        Source source = tokenSource(true);
        // Starts from the direct source, so the scheme of the URL is the only reason left for
        // going through the cloud.
        source.oauthConfig->tokenUrl = QStringLiteral("http://provider.test/token");
        const auto answer = rig.valid(source);
        QVERIFY(answer);
        QCOMPARE(answer->refreshToken, std::optional<QString>(QStringLiteral("r2")));
        // The direct answer fails by default and would fall back to the cloud anyway, so the right
        // token proves nothing by itself; the count shows that the provider was never called.
        QCOMPARE(rig.directCalls.load(), 0);
    }

    // The uploads settle only once the succeeded upload's id has left the pending list: a
    // waiter that then lets go of the list's storage is never called back.
    void uploadsSettleAfterThePendingListIsUpdated() {
        Rig rig;
        rig.store(10.0, QStringLiteral("r1"));
        rig.cloud->refreshAnswer = tokenCloudAnswer("new", "r2");
        // A handshake between two threads: `entered` tells the case that the save has begun,
        // `release` lets that save go on.
        std::promise<void> entered;
        std::promise<void> release;
        // The hook is stored as a copyable function and std::future cannot be copied, so the
        // lambda captures a shared future instead.
        std::shared_future<void> released = release.get_future().share();
        rig.memory->onSavePending = [&entered, released](const QStringList& ids) {
            // Only the save that empties the list is held; the earlier one, which adds the id,
            // passes. That save must come exactly once, as setting `entered` a second time would
            // throw.
            if (ids.isEmpty()) {
                entered.set_value();
                released.wait();
            }
        };
        // Returns although the upload's bookkeeping is blocked until further down, which also
        // shows that a token request does not wait for the upload.
        QVERIFY(rig.valid(tokenSource(false)));
        entered.get_future().wait();
        QFuture<void> settled = rig.service->uploadsSettled();
        // Sampled now but checked only after the release. A failing check leaves the function at
        // once, and the rig's destructor would then wait forever for the thread still blocked in
        // the hook.
        const bool settledWhileSaving = settled.isFinished();
        release.set_value();
        settled.waitForFinished();
        QVERIFY(!settledWhileSaving);
        QVERIFY(rig.memory->pendingUploads().isEmpty());
    }

    // Two callers of one expired connection share one refresh.
    void refreshIsSingleFlight() {
        Rig rig;
        rig.store(10.0, QStringLiteral("r1"));
        rig.cloud->holdRefresh = true;
        auto first = rig.service->validTokens(kTokenConnection, tokenSource(false));
        // Makes sure the first refresh is under way before the second caller asks; otherwise the
        // order of the two would be open. Once the entry is visible, `held` is set as well.
        QTRY_COMPARE(rig.cloud->requests().size(), 1);
        auto second = rig.service->validTokens(kTokenConnection, tokenSource(false));
        // Both futures are still open here, so this one answer has to serve both callers.
        rig.cloud->held->addResult(
            std::expected<QJsonValue, APIError>(tokenCloudAnswer("new", "r2")));
        rig.cloud->held->finish();
        first.waitForFinished();
        second.waitForFinished();
        QCOMPARE(first.result()->accessToken, QStringLiteral("new"));
        QCOMPARE(second.result()->accessToken, QStringLiteral("new"));
        rig.service->uploadsSettled().waitForFinished();
        // Filtered because the log also holds the upload of the refreshed tokens.
        QCOMPARE(rig.cloud->requests().filter(QStringLiteral("/refresh")).size(), 1);
        QCOMPARE(rig.rows->status(kTokenConnection), QStringLiteral("active"));
    }

    // A failed upload is retried with backoff, sending the blob stored by then; its id stays
    // pending (never the blob) until one succeeds, and an exhausted one resumes later.
    void uploadRetries() {
        Rig rig;
        const OAuthTokens first{QStringLiteral("a"), std::nullopt, QStringLiteral("Bearer"),
                                std::nullopt, std::nullopt};
        rig.cloud->failUploads = 2;
        QVERIFY(rig.service->storeTokens(first, kTokenConnection, false));
        rig.service->uploadsSettled().waitForFinished();
        // Two failures give two waits, 1000 ms and then 2000 ms, and the third send succeeds,
        // hence three requests.
        QCOMPARE(rig.retryDelays, (QList<qint64>{1000, 2000}));
        QCOMPARE(rig.cloud->requests().size(), 3);
        QVERIFY(rig.memory->pendingUploads().isEmpty());

        // The log of delays is per rig, so it is emptied to let the second round be compared from
        // its start.
        rig.retryDelays.clear();
        rig.cloud->failUploads = ProviderConnectionService::kMaxUploadSends;
        auto blob = rig.service->storeTokens(first, kTokenConnection, false);
        rig.service->uploadsSettled().waitForFinished();
        // Six failing sends leave five waits between them, doubling from 1 s to 16 s. The sixth
        // failure schedules nothing, so the uploads settle with the id still pending.
        QCOMPARE(rig.retryDelays, (QList<qint64>{1000, 2000, 4000, 8000, 16000}));
        QCOMPARE(rig.memory->pendingUploads(),
                 QStringList{kTokenConnection.toString(QUuid::WithoutBraces).toLower()});
        QVERIFY(!rig.memory->pendingUploads().join(u',').contains(*blob));

        // The failure count has reached zero, so this send goes through. Only the id was
        // remembered, so the blob has to be read again from the row.
        rig.service->resumePendingUploads();
        rig.service->uploadsSettled().waitForFinished();
        QVERIFY(rig.memory->pendingUploads().isEmpty());
        QVERIFY(rig.cloud->bodies.last().contains(blob->toLatin1()));
    }

    // A retry on the service's own timer reads the blob stored by then off the GUI thread.
    void uploadRetryReadsOffTheGuiThread() {
        Rig rig(false, std::chrono::seconds(90), true);
        const OAuthTokens tokens{QStringLiteral("a"), std::nullopt, QStringLiteral("Bearer"),
                                 std::nullopt, std::nullopt};
        // One failure means one real wait of about a second, since this rig does not replace the
        // timer.
        rig.cloud->failUploads = 1;
        QVERIFY(rig.service->storeTokens(tokens, kTokenConnection, false));
        QFuture<void> settled = rig.service->uploadsSettled();
        // Keeps the event loop running while it waits. The service's timer lives on this thread,
        // so a blocking wait would keep it from ever firing.
        QTRY_VERIFY_WITH_TIMEOUT(settled.isFinished(), 10000);
        // The first send and its single retry.
        QCOMPARE(rig.cloud->requests().size(), 2);
        std::lock_guard lock(rig.rows->mutex);
        QCOMPARE(rig.rows->guiThreadReads, 0);
    }

    // A failed upload changes nothing locally.
    void failedUploadKeepsLocalBlob() {
        Rig rig;
        // Far more than the six sends allowed, so each of them fails and the service gives up by
        // itself.
        rig.cloud->failUploads = 100;
        const OAuthTokens tokens{QStringLiteral("a"), std::nullopt, QStringLiteral("Bearer"),
                                 std::nullopt, std::nullopt};
        // Marked as completed here, so the later status check also shows that a failing upload
        // does not undo the mark.
        auto blob = rig.service->storeTokens(tokens, kTokenConnection, true);
        QVERIFY(blob);
        rig.service->uploadsSettled().waitForFinished();
        QCOMPARE(rig.rows->blobs[kTokenConnection], *blob);
        QCOMPARE(rig.rows->status(kTokenConnection), QStringLiteral("oauth_completed"));
        QCOMPARE((*rig.service->getTokens(kTokenConnection))->accessToken, QStringLiteral("a"));
    }

    void initiation_data() {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("oauthUrl");
        QTest::addColumn<bool>("development");  // loopback http allowed
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");  // the URL or the error text
        // Bodies are compared byte for byte, so the order of the keys counts: "source" first, then
        // "login_hint", which is left out entirely when there is no hint.
        const QByteArray plain("{\"source\":\"mailer\"}");
        QTest::newRow("no hint") << QString() << "https://provider.test/auth?x=1" << false << plain
                                 << "https://provider.test/auth?x=1";
        QTest::newRow("hint") << "me@example.com"
                              << "https://provider.test/auth" << false
                              << QByteArray(
                                     "{\"source\":\"mailer\",\"login_hint\":\"me@example.com\"}")
                              << "https://provider.test/auth";
        QTest::newRow("https in development") << QString() << "https://provider.test/auth" << true
                                              << plain << "https://provider.test/auth";
        QTest::newRow("plain http")
            << QString() << "http://provider.test/auth" << false << plain << "bad URL";
        // The same URL appears again in the next row with only the development flag changed, so
        // the flag alone decides between refusal and acceptance.
        QTest::newRow("loopback http outside development")
            << QString() << "http://127.0.0.1:8888/oauth/authorize?state=s" << false << plain
            << "bad URL";
        QTest::newRow("loopback http in development")
            << QString() << "http://127.0.0.1:8888/oauth/authorize?state=s" << true << plain
            << "http://127.0.0.1:8888/oauth/authorize?state=s";
        QTest::newRow("::1 in development") << QString() << "http://[::1]:8888/oauth/authorize"
                                            << true << plain << "http://[::1]:8888/oauth/authorize";
        // The flag opens plain http to loopback hosts only; another host is refused with or
        // without it.
        QTest::newRow("other host over http in development")
            << QString() << "http://provider.test/auth" << true << plain << "bad URL";
        // A loopback host in development would pass, so the user name and password are what cause
        // the refusal; the https row below shows the same outside development.
        QTest::newRow("user info in development")
            << QString() << "http://me:pw@127.0.0.1:8888/oauth/authorize" << true << plain
            << "bad URL";
        QTest::newRow("user info over https")
            << QString() << "https://me@provider.test/auth" << false << plain << "bad URL";
        QTest::newRow("not a URL") << QString() << "::" << false << plain << "bad URL";
    }
    void initiation() {
        QFETCH(QString, hint);
        QFETCH(QString, oauthUrl);
        QFETCH(bool, development);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        Rig rig(development);
        rig.cloud->answers[QStringLiteral("/connections/initiate")] = QJsonValue(QJsonObject{
            {QStringLiteral("connectionId"), kTokenConnection.toString(QUuid::WithoutBraces)},
            {QStringLiteral("oauthUrl"), oauthUrl}});
        // The data rows use an empty string for "no hint", which is turned into a missing value
        // here.
        auto future = rig.service->initiateConnection(
            QStringLiteral("mailer"), hint.isEmpty() ? std::nullopt : std::optional<QString>(hint));
        future.waitForFinished();
        const auto url = future.result();
        QCOMPARE(url ? url->toString() : url.error(), outcome);
        // Checked for refused URLs too: the URL comes from the cloud, so the request has been sent
        // before the URL can be judged. `value(0)` gives an empty array instead of aborting when
        // nothing was sent.
        QCOMPARE(rig.cloud->bodies.value(0), body);
    }

    // A callback is exchanged only for a connection started here within the hour, and only
    // once keys and storage can hold the tokens; then they are stored, completed and uploaded.
    void exchange_data() {
        QTest::addColumn<bool>("initiate");
        QTest::addColumn<double>("later");    // seconds from initiation to callback
        QTest::addColumn<bool>("restarted");  // the callback reaches a new process
        QTest::addColumn<bool>("ready");      // storage open
        QTest::addColumn<bool>("keys");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("error");
        const QString upload = QStringLiteral("PUT /connections/") +
                               kTokenConnection.toString(QUuid::WithoutBraces).toUpper() +
                               QStringLiteral("/tokens");
        const QString initiate = QStringLiteral("POST /connections/initiate");
        const QString connect = QStringLiteral("POST /connections/connect");
        const QString foreign = QStringLiteral("This connection was not started on this device.");
        QTest::newRow("initiated") << true << 0.0 << false << true << true
                                   << QStringList{initiate, connect, upload} << QString();
        // Half an hour later and with a new service instance, the start is known only from the
        // kept memory.
        QTest::newRow("initiated before a restart")
            << true << 1800.0 << true << true << true << QStringList{initiate, connect, upload}
            << QString();
        QTest::newRow("foreign") << false << 0.0 << false << true << true << QStringList()
                                 << foreign;
        // 3601 s is one second past the window of 3600 s. No connect request follows, so the
        // single-use code is not spent on a refused callback.
        QTest::newRow("over an hour")
            << true << 3601.0 << false << true << true << QStringList{initiate} << foreign;
        QTest::newRow("over an hour, across a restart")
            << true << 3601.0 << true << true << true << QStringList{initiate} << foreign;
        // Storage and keys are checked before the code is sent. After an exchange the tokens could
        // not be kept and the code would be gone, so the log must end at the initiation.
        QTest::newRow("storage not open")
            << true << 0.0 << false << false << true << QStringList{initiate}
            << "Failed to store OAuth tokens: no account database is open";
        QTest::newRow("keys not ready")
            << true << 0.0 << false << true << false << QStringList{initiate}
            << "Encryption service not initialized. Please log in.";
    }
    void exchange() {
        QFETCH(bool, initiate);
        QFETCH(double, later);
        QFETCH(bool, restarted);
        QFETCH(bool, ready);
        QFETCH(bool, keys);
        QFETCH(QStringList, requests);
        QFETCH(QString, error);
        // The service reads this variable by reference through its clock, so it is declared before
        // the service and changed only between calls.
        double clock = kTokenNow;
        EncryptionService encryption;
        encryption.setMasterKey(tokenServiceKey());
        auto rows = std::make_shared<TokenTestRows>();
        auto cloud = std::make_shared<TokenTestCloud>();
        rows->open = ready;
        // The device's settings, in memory.
        const auto memory = std::make_shared<testing::FakeConnectionServiceMemory>();
        // A second call builds a new service over the same rows, cloud and memory, which is how
        // the restart rows are played.
        auto make = [&] {
            ConnectionServiceParts parts{
                &encryption, rows, cloud, {}, [&clock] { return Instant{clock}; }};
            parts.memory = memory;
            return ProviderConnectionService::create(std::move(parts));
        };
        auto service = make();
        cloud->answers[QStringLiteral("/connections/initiate")] = QJsonValue(QJsonObject{
            {QStringLiteral("connectionId"), kTokenConnection.toString(QUuid::WithoutBraces)},
            {QStringLiteral("oauthUrl"), QStringLiteral("https://provider.test/auth")}});
        // Zero is meant as a real expiry time and is expected back as Instant 0.0, not as "no
        // expiry". The refresh token is missing and must stay missing.
        cloud->answers[QStringLiteral("/connections/connect")] =
            QJsonValue(QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("a")},
                                   {QStringLiteral("tokenType"), QStringLiteral("Bearer")},
                                   {QStringLiteral("expiresAt"), 0}});
        if (initiate) {
            service->initiateConnection(QStringLiteral("mailer"), std::nullopt).waitForFinished();
        }
        // Advanced after the initiation and before the callback, so `later` is exactly the age of
        // the authorisation at the exchange.
        clock += later;
        if (restarted) {
            service = make();
        }
        // Cleared only now, so the initiation has already been recorded and only the exchange
        // meets the missing keys.
        if (!keys) {
            encryption.clearKeys();
        }
        auto done = service->exchangeCode(
            QStringLiteral("c"),
            QStringLiteral("connection:") + kTokenConnection.toString(QUuid::WithoutBraces),
            kTokenConnection);
        done.waitForFinished();
        const auto outcome = done.result();
        QCOMPARE(outcome ? QString() : outcome.error(), error);
        // The upload finished before the exchange answered.
        QCOMPARE(cloud->requests(), requests);
        if (error.isEmpty()) {
            // Index 1 because the initiation's body comes first. The state is passed on unchanged,
            // prefix included.
            QCOMPARE(cloud->bodies.value(1),
                     QByteArray("{\"code\":\"c\",\"state\":\"connection:") +
                         kTokenConnection.toString(QUuid::WithoutBraces).toLatin1() + "\"}");
            QCOMPARE(rows->status(kTokenConnection), QStringLiteral("oauth_completed"));
            const auto stored = service->getTokens(kTokenConnection);
            QVERIFY(stored && *stored);
            QCOMPARE((*stored)->refreshToken, std::nullopt);
            QCOMPARE((*stored)->expiresAt, std::optional<Instant>(Instant{0.0}));
            // A code is spent once: the connection is no longer waiting for a callback.
            QVERIFY(!memory->initiated().contains(kTokenConnection));
        } else {
            // A refused callback must leave no trace in the rows, whichever check refused it.
            QVERIFY(rows->blobs.empty());
        }
    }

    // A process allowed one CPU has one thread in the shared pool. Starting a connection,
    // exchanging its code and refreshing through the cloud still end when the cloud's answers
    // need that thread too: no pool thread waits for an answer.
    void oneThreadPool() {
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        // Declared before the rig, so it runs after the rig's destructor: the pool keeps its
        // single thread until the last upload has ended. It also runs when a check leaves the
        // function early.
        const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
        Rig rig;
        rig.cloud->answerOnPool = true;
        rig.cloud->answers[QStringLiteral("/connections/initiate")] = QJsonValue(QJsonObject{
            {QStringLiteral("connectionId"), kTokenConnection.toString(QUuid::WithoutBraces)},
            {QStringLiteral("oauthUrl"), QStringLiteral("https://provider.test/auth")}});
        rig.cloud->answers[QStringLiteral("/connections/connect")] = tokenCloudAnswer("a", "r1");
        auto started = rig.service->initiateConnection(QStringLiteral("mailer"), std::nullopt);
        // Polled with a limit instead of a blocking wait, so a deadlock on the single pool thread
        // shows up as a failed check after 5 s and not as a hanging test.
        QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 5000);
        QVERIFY(started.result());
        auto exchanged = rig.service->exchangeCode(
            QStringLiteral("c"),
            QStringLiteral("connection:") + kTokenConnection.toString(QUuid::WithoutBraces),
            kTokenConnection);
        QTRY_VERIFY_WITH_TIMEOUT(exchanged.isFinished(), 5000);
        // The message is built whether or not the check fails: read the error only when there is
        // one.
        QVERIFY2(exchanged.result(),
                 exchanged.result() ? "" : qPrintable(exchanged.result().error()));

        // Replaces the tokens from the exchange, which have an hour left, with ones that have 10 s
        // left, so that the next call must refresh.
        rig.store(10.0, QStringLiteral("r1"));
        rig.cloud->refreshAnswer = tokenCloudAnswer("new", "r2");
        auto refreshed = rig.service->validTokens(kTokenConnection, tokenSource(false));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.isFinished(), 5000);
        QVERIFY2(refreshed.result(),
                 refreshed.result() ? "" : qPrintable(refreshed.result().error().text()));
        QCOMPARE(refreshed.result()->accessToken, QStringLiteral("new"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.service->uploadsSettled().isFinished(), 5000);
    }

    // A cloud that never answers fails the call at the deadline instead of holding it.
    void unansweredRequestFailsAtItsDeadline() {
        Rig rig(false, std::chrono::milliseconds(200));
        rig.store(10.0, QStringLiteral("r1"));
        rig.cloud->holdRefresh = true;
        auto refreshed = rig.service->validTokens(kTokenConnection, tokenSource(false));
        // The deadline is 200 ms; the longer limit only allows for a slow machine, and the event
        // loop keeps running meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.isFinished(), 5000);
        QVERIFY(!refreshed.result());
        QVERIFY2(refreshed.result().error().text().contains(
                     QStringLiteral("the cloud did not answer in time")),
                 qPrintable(refreshed.result().error().text()));
        // A late answer changes nothing.
        rig.cloud->held->addResult(
            std::expected<QJsonValue, APIError>(tokenCloudAnswer("late", "r2")));
        rig.cloud->held->finish();
        // The timeout text does not contain "invalid_grant", so the failure is not terminal and
        // the status set by `store` remains.
        QCOMPARE(rig.rows->status(kTokenConnection), QStringLiteral("active"));
    }

    // Another connection's upload waiting for its retry does not hold up a new connection.
    void exchangeNotHeldByAnotherUpload() {
        EncryptionService encryption;
        encryption.setMasterKey(tokenServiceKey());
        auto rows = std::make_shared<TokenTestRows>();
        auto cloud = std::make_shared<TokenTestCloud>();
        std::mutex retryMutex;
        // Declared before the service that fills it through a reference, so it outlives the
        // service.
        QList<std::function<void()>> retries;  // never run while the exchange waits
        ConnectionServiceParts parts{
            &encryption, rows, cloud, {}, [] { return Instant{kTokenNow}; }};
        parts.schedule = [&](std::chrono::milliseconds, std::function<void()> work) {
            std::lock_guard lock(retryMutex);
            retries.append(std::move(work));
        };
        const auto retriesWaiting = [&] {
            std::lock_guard lock(retryMutex);
            return retries.size();
        };
        parts.memory = std::make_shared<testing::FakeConnectionServiceMemory>();
        auto service = ProviderConnectionService::create(std::move(parts));
        const QUuid other = QUuid::createUuid();
        // Only one upload fails, and it must be the other connection's. That is why the case waits
        // for the queued retry before it starts the exchange, whose own upload then succeeds.
        cloud->failUploads = 1;
        // Sent without storing a row, so there is nothing to read back when the retry finally
        // runs.
        service->uploadEncryptedTokens(QStringLiteral("blob"), other);
        QTRY_COMPARE(retriesWaiting(), 1);
        cloud->answers[QStringLiteral("/connections/connect")] =
            QJsonValue(QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("a")},
                                   {QStringLiteral("tokenType"), QStringLiteral("Bearer")}});
        service->authorizationStarted(kTokenConnection);
        auto done = service->exchangeCode(
            QStringLiteral("c"),
            QStringLiteral("connection:") + kTokenConnection.toString(QUuid::WithoutBraces),
            kTokenConnection);
        done.waitForFinished();
        QVERIFY(done.result());
        // Shows that the other upload was still waiting when the exchange ended, so the two really
        // overlapped.
        QVERIFY(!service->uploadsSettled().isFinished());
        // Its retry finds no stored blob and ends the upload.
        for (const auto& retry : std::as_const(retries)) {
            // Called without the lock while the list is being walked. That works only because a
            // retry without a stored blob schedules nothing; a new entry would change the list
            // under the loop.
            retry();
        }
        service->uploadsSettled().waitForFinished();
    }

    // A reconnect started by the channel manager is recorded here, so its callback is taken.
    void reconnectStartedElsewhere() {
        EncryptionService encryption;
        encryption.setMasterKey(tokenServiceKey());
        auto rows = std::make_shared<TokenTestRows>();
        auto cloud = std::make_shared<TokenTestCloud>();
        ConnectionServiceParts parts{
            &encryption, rows, cloud, {}, [] { return Instant{kTokenNow}; }};
        parts.memory = std::make_shared<testing::FakeConnectionServiceMemory>();
        auto service = ProviderConnectionService::create(std::move(parts));
        cloud->answers[QStringLiteral("/connections/connect")] =
            QJsonValue(QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("a")},
                                   {QStringLiteral("tokenType"), QStringLiteral("Bearer")}});
        const QString state =
            QStringLiteral("connection:") + kTokenConnection.toString(QUuid::WithoutBraces);
        // The same code and state are used for both attempts, so the recorded start is the only
        // difference between refusal and success.
        auto refused = service->exchangeCode(QStringLiteral("c"), state, kTokenConnection);
        refused.waitForFinished();
        QVERIFY(!refused.result());
        service->authorizationStarted(kTokenConnection);
        auto taken = service->exchangeCode(QStringLiteral("c"), state, kTokenConnection);
        taken.waitForFinished();
        QVERIFY(taken.result());
        // One connect request for two attempts: the refused one was turned away before the cloud
        // was asked.
        QCOMPARE(cloud->requests().filter(QStringLiteral("/connections/connect")).size(), 1);
    }

    // The cloud's snake_case answers as the service reads them: keys at every depth, values
    // (the token texts included) untouched.
    void answerKeysInCamelCase() {
        // Covers the edges of the conversion: a key inside an array element, a null value, a
        // leading underscore that stays ("_id"), and a value with an underscore that must not
        // change ("a_b").
        const QJsonDocument answer = QJsonDocument::fromJson(
            "{\"access_token\":\"a_b\",\"expires_at\":5,\"items\":[{\"refresh_token\":null}],\"_"
            "id\":1}");
        const QJsonDocument expected = QJsonDocument::fromJson(
            "{\"accessToken\":\"a_b\",\"expiresAt\":5,\"items\":[{\"refreshToken\":null}],\"_id\":"
            "1}");
        QCOMPARE(camelCaseKeys(answer.object()), QJsonValue(expected.object()));

        // Dates: RFC 3339 text under a key ending in "_at" turns into seconds since 1970; text
        // that is no date, and a date under another key, stay as they are.
        const QJsonDocument dated = QJsonDocument::fromJson(
            "{\"created_at\":\"2026-01-05T10:05:00Z\",\"channels\":[{\"updated_at\":"
            "\"2026-01-05T10:05:00.500Z\"}],\"seen_at\":\"soon\",\"name\":\"2026-01-05T10:05:"
            "00Z\"}");
        const QJsonObject converted = camelCaseKeys(dated.object()).toObject();
        // The start of that year is 1767225600; four days add 345600 and 10 h 5 min add 36300,
        // which gives 1767607500.
        QCOMPARE(converted.value(QStringLiteral("createdAt")).toDouble(), 1767607500.0);
        // The half second survives as .5, and the key is found inside an object within an array,
        // so the conversion reaches nested values.
        QCOMPARE(converted.value(QStringLiteral("channels"))
                     .toArray()
                     .first()
                     .toObject()
                     .value(QStringLiteral("updatedAt"))
                     .toDouble(),
                 1767607500.5);
        QCOMPARE(converted.value(QStringLiteral("seenAt")).toString(), QStringLiteral("soon"));
        QCOMPARE(converted.value(QStringLiteral("name")).toString(),
                 QStringLiteral("2026-01-05T10:05:00Z"));
    }
};

// Creates an application object without a GUI and runs the cases on its thread, the one
// `tokenBlob` compares against. The include that follows is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(ConnectionServiceTest)
#include "connection_service_test.moc"
