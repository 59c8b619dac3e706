/*
 * Turns a blocking token request into a task on the global thread pool and a bounded wait on an
 * answer box that both sides share. `refresh_tokens` registers the box, starts the task and waits;
 * the task looks up the connection, has the connection service provide valid tokens and puts the
 * persisted blob, or nothing, into the box. Because the box is shared, the caller may give up
 * first and the task can still finish. `releaseWaiters` wakes the callers whose boxes are
 * registered at that moment, so registering has to come before the wait.
 */
#include "sync/transfer/core_token_refresher.hpp"

#include <QCoreApplication>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <utility>

#include "models/uuid_text.hpp"
#include "sync/transfer/transfer_log.hpp"

namespace corvanta::desktop {

namespace {
// How a wait on one box ended.
enum class TokenWaitEnd { answered, released, timedOut };
}  // namespace

struct CoreTokenRefresher::TokenBlobBox {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;             // guarded by mutex
    bool released = false;             // guarded by mutex
    std::optional<std::string> value;  // guarded by mutex

    // The first answer wins; false when the box had one (or was released) already. `line` is
    // logged only with a winning answer, before the waiter can see it.
    bool answer(std::optional<std::string> blob, const QString& line = {}) {
        {
            std::lock_guard lock(mutex);
            if (answered || released) {
                return false;
            }
            if (!line.isEmpty()) {
                transferLog(line);
            }
            answered = true;
            value = std::move(blob);
        }
        // Notified after the mutex is released, so the woken thread does not run straight into a
        // lock that is still held.
        changed.notify_all();
        return true;
    }

    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    // Waits on the monotonic clock until answered, released or `deadline` passes.
    TokenWaitEnd wait(const QDeadlineTimer& deadline) {
        std::unique_lock lock(mutex);
        // The flags are tested before the first wait and after each wake-up, so an answer that
        // came early is not missed and a spurious wake-up ends nothing.
        while (!answered && !released) {
            const qint64 left = deadline.remainingTime();
            if (left == 0) {
                return TokenWaitEnd::timedOut;
            }
            // `remainingTime` is negative for a deadline that never expires; the wait then has no
            // time limit.
            if (left < 0) {
                changed.wait(lock);
            } else {
                changed.wait_for(lock, std::chrono::milliseconds(left));
            }
        }
        // An answer that came before the release still counts: with both flags set, the waiter
        // gets the value.
        return answered ? TokenWaitEnd::answered : TokenWaitEnd::released;
    }
};

namespace {

const QString kRefresherTag = QStringLiteral("[CoreTokenRefresher] ");

bool refresherOnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no GUI thread to protect, so the answer is false.
    return app != nullptr && QThread::currentThread() == app->thread();
}

using RefreshOutcome = std::expected<OAuthTokens, TokenError>;

// After the token lifecycle: the persisted blob, or none (with its line).
void refresherFinish(const std::shared_ptr<CoreTokenRefresher::TokenBlobBox>& box,
                     const std::shared_ptr<RefresherConnections>& connections, const QUuid& id,
                     const QString& idText, QFuture<RefreshOutcome> done) {
    QString failure;
    // Checked before `result()`, which may only be called when there is a result to read.
    if (done.isCanceled() || done.resultCount() == 0) {
        failure = QStringLiteral("the token request was cancelled");
    } else {
        try {
            const RefreshOutcome outcome = done.result();
            if (!outcome) {
                failure = outcome.error().message;
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
    }
    if (!failure.isNull()) {
        transferLog(kRefresherTag + QStringLiteral("refresh failed for ") + idText +
                    QStringLiteral(": ") + failure);
        box->answer(std::nullopt);
        return;
    }
    // The tokens in the outcome serve only to show success. The blob is read from storage, so this
    // has to come after the token lifecycle has finished.
    std::optional<std::string> blob = connections->persistedTokenBlob(id);
    if (!blob) {
        transferLog(kRefresherTag + QStringLiteral("refreshed but no persisted blob for ") +
                    idText);
    }
    // An absent blob is an answer too; without it the caller would wait until its deadline.
    box->answer(std::move(blob));
}

}  // namespace

std::shared_ptr<CoreTokenRefresher> CoreTokenRefresher::create(
    std::shared_ptr<ConnectionService> connectionService,
    std::shared_ptr<RefresherConnections> connections, std::chrono::milliseconds waitBound) {
    return std::make_shared<CoreTokenRefresher>(std::move(connectionService),
                                                std::move(connections), waitBound);
}

CoreTokenRefresher::CoreTokenRefresher(std::shared_ptr<ConnectionService> connectionService,
                                       std::shared_ptr<RefresherConnections> connections,
                                       std::chrono::milliseconds waitBound)
    : connectionService_(std::move(connectionService)),
      connections_(std::move(connections)),
      waitBound_(waitBound) {}

CoreTokenRefresher::~CoreTokenRefresher() {
    releaseWaiters();
}

std::optional<std::string> CoreTokenRefresher::refresh_tokens(const std::string& connection_id) {
    const QString idText = QString::fromStdString(connection_id);
    // Waiting here on the GUI thread would block the very thread the token lifecycle and
    // sign-out need: refuse instead.
    if (refresherOnGuiThread()) {
        qCCritical(lcSyncTransfer).noquote()
            << kRefresherTag + QStringLiteral("called on the GUI thread for ") + idText +
                   QStringLiteral("; answering absent");
        return std::nullopt;
    }
    const std::optional<QUuid> id = parseUuid(idText);
    if (!id) {
        transferLog(kRefresherTag + QStringLiteral("invalid connection id: ") + idText);
        return std::nullopt;
    }

    auto box = std::make_shared<TokenBlobBox>();
    // Registered before the task starts, so a sign-out from here on reaches this call.
    track(box);
    // Started before the task is queued, so time spent waiting for a free pool thread counts
    // towards the bound.
    const QDeadlineTimer deadline(waitBound_);
    // The task captures copies of the shared pointers and not `this`, so it can outlive the
    // refresher. Each way out of it has to answer the box, or the caller waits until its deadline.
    QThreadPool::globalInstance()->start([box, connections = connections_,
                                          service = connectionService_, id = *id, idText] {
        std::optional<Connection> connection;
        if (connections) {
            connection = connections->localConnection(id);
        }
        if (!connection) {
            transferLog(kRefresherTag + QStringLiteral("no local connection for ") + idText);
            box->answer(std::nullopt);
            return;
        }
        if (!service) {
            transferLog(kRefresherTag + QStringLiteral("refresh failed for ") + idText +
                        QStringLiteral(": no connection service"));
            box->answer(std::nullopt);
            return;
        }
        QFuture<RefreshOutcome> tokens = service->getValidTokens(id, connection->source);
        tokens
            .then(QThreadPool::globalInstance(),
                  [box, connections, id, idText](QFuture<RefreshOutcome> done) {
                      refresherFinish(box, connections, id, idText, std::move(done));
                  })
            .onCanceled([box, idText] {
                // Cancelling the token future skips the `then` step, so this handler is what wakes
                // the caller in that case.
                box->answer(std::nullopt, kRefresherTag + QStringLiteral("refresh failed for ") +
                                              idText +
                                              QStringLiteral(": the token request was cancelled"));
            });
    });

    const TokenWaitEnd end = box->wait(deadline);
    // Done however the wait ended. After a timeout, a late answer goes into a box that nobody
    // reads any more.
    untrack(box);
    switch (end) {
        case TokenWaitEnd::answered: {
            // The task writes `value` under this mutex; the copy is made before the lock is let
            // go.
            std::lock_guard lock(box->mutex);
            return box->value;
        }
        case TokenWaitEnd::released:
            transferLog(kRefresherTag + QStringLiteral("released by sign-out for ") + idText);
            return std::nullopt;
        case TokenWaitEnd::timedOut:
            // The bound is shown in seconds with its fraction: 90'000 ms gives "90", 1'500 ms
            // gives "1.5".
            transferLog(kRefresherTag +
                        QStringLiteral("no answer within %1 s for ")
                            .arg(static_cast<double>(waitBound_.count()) / 1000.0) +
                        idText + QStringLiteral("; answering absent"));
            return std::nullopt;
    }
    return std::nullopt;
}

void CoreTokenRefresher::releaseWaiters() {
    std::vector<std::shared_ptr<TokenBlobBox>> waiting;
    {
        // The list is taken over under the lock and the boxes are released outside it, so the two
        // kinds of mutex are never held together here. Calls registered after the swap are not
        // affected.
        std::lock_guard lock(waitersMutex_);
        waiting.swap(waiters_);
    }
    for (const auto& box : waiting) {
        box->release();
    }
}

void CoreTokenRefresher::track(const std::shared_ptr<TokenBlobBox>& box) {
    std::lock_guard lock(waitersMutex_);
    waiters_.push_back(box);
}

void CoreTokenRefresher::untrack(const std::shared_ptr<TokenBlobBox>& box) {
    std::lock_guard lock(waitersMutex_);
    // Compares pointers, so only this call's box is removed. After a release the list no longer
    // holds it, and this does nothing.
    std::erase(waiters_, box);
}

}  // namespace corvanta::desktop
