/*
 * Ends a session on this machine, either by a plain logout or by a forced removal that also
 * destroys the user's local data. A forced removal first writes the user to a pending list in the
 * settings and drops that entry only after the account snapshot is reported destroyed, so an
 * interrupted or failed run can be resumed from the list. activeRemoval_ admits one removal at a
 * time. Both routes share the push reset and clearLocalSession.
 */
#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <QSettings>

#include "account/account_manager.hpp"
#include "data/change_names.hpp"
#include "push/push_token_manager.hpp"

namespace corvanta::desktop {

namespace {

// The pending list is searched and pruned by text, so entries must be written in this one
// spelling: lower case, no braces.
QString removalUserText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toLower();
}

std::unique_ptr<QSettings> removalSettings(const QString& file) {
    // Without a file name, QSettings picks its location from the application's organization and
    // name.
    if (file.isEmpty()) {
        return std::make_unique<QSettings>();
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

}  // namespace

QStringList AccountManager::pendingRemovals() const {
    return removalSettings(deps_.settingsFile)->value(kPendingRemovalKey.toString()).toStringList();
}

void AccountManager::setPendingRemovals(const QStringList& users) const {
    auto settings = removalSettings(deps_.settingsFile);
    if (users.isEmpty()) {
        settings->remove(kPendingRemovalKey.toString());
    } else {
        settings->setValue(kPendingRemovalKey.toString(), users);
    }
    // Writes the list out at once, so the marker does not wait for a later flush while data is
    // being destroyed.
    settings->sync();
}

void AccountManager::resetPushForAccountChange() {
    // An injected registration replaces the shared manager entirely; its state is then left alone.
    if (deps_.push != nullptr) {
        deps_.push->resetForAccountChange();
        return;
    }
    PushTokenManager::shared().update([](PushTokenManager::State& s) {
        ++s.accountGeneration;
        s.lastRegistered.reset();
        s.registrationEnabled = false;
    });
}

// Empties the credential store first and the in-memory properties second, between the two session
// signals. The published user id is not reset here.
QCoro::Task<> AccountManager::clearLocalSession() {
    QPointer<AccountManager> self(this);
    QCoro::Task<> clearing = mutateCredentials([](auto& m) { m.clearCredentials(); });
    co_await std::move(clearing);
    if (!self) {
        co_return;
    }
    // The store is empty already: the properties follow without writing again.
    emit sessionWillChange();
    deviceId_.reset();
    deviceToken_.reset();
    userToken_.reset();
    needsReauthentication_ = false;
    deviceRegistrationBlockMessage_.reset();
    emit sessionChanged();
}

QCoro::Task<> AccountManager::logout() {
    // The push reset runs before the credentials go, and loggedOut is posted last, when listeners
    // already find the session empty.
    QPointer<AccountManager> self(this);
    resetPushForAccountChange();
    QCoro::Task<> clearing = clearLocalSession();
    co_await std::move(clearing);
    if (self) {
        post(changes::loggedOut);
    }
}

QCoro::Task<> AccountManager::startForcedRemoval(cloud::ForcedRemovalReason reason) {
    const std::optional<QUuid> user = deps_.credentials->userId();
    if (!user || activeRemoval_) {
        co_return;
    }
    // Set before the first suspension, so a second start made meanwhile returns at the test above.
    // That second call does not wait for the running removal.
    activeRemoval_ = *user;
    log(QStringLiteral("[AccountManager] Starting destructive local removal (") +
        cloud::forcedRemovalReasonText(reason) + QLatin1Char(')'));
    // Each user keeps its own entry until its own files are gone, so an earlier user's
    // pending removal is not lost to a later one.
    QStringList pending = pendingRemovals();
    // A retry for a user already listed adds no duplicate.
    if (!pending.contains(removalUserText(*user))) {
        pending.append(removalUserText(*user));
        setPendingRemovals(pending);
    }
    QCoro::Task<> removing = performForcedRemoval(*user, true);
    co_await std::move(removing);
}

QCoro::Task<> AccountManager::resumePendingForcedRemoval() {
    QPointer<AccountManager> self(this);
    // Works on a copy, because each removal rewrites the stored list while this loop is still
    // running.
    const QStringList pending = pendingRemovals();
    for (const QString& entry : pending) {
        const QUuid user = QUuid::fromString(entry);
        // An entry that is not a UUID is left where it is.
        if (user.isNull() || !self || activeRemoval_) {
            continue;
        }
        activeRemoval_ = user;
        log(QStringLiteral("[AccountManager] Resuming pending destructive local removal"));
        // Decided anew for each entry. A user whose session an earlier pass cleared is no longer
        // current, so no second loggedOut is posted.
        const bool current = deps_.credentials->userId() == user;
        QCoro::Task<> removing = performForcedRemoval(user, current);
        co_await std::move(removing);
    }
}

QCoro::Task<> AccountManager::performForcedRemoval(QUuid userId, bool isCurrentAccount) {
    QPointer<AccountManager> self(this);
    // Copied so that the steps pointer and the caches can be used after a suspension without
    // reading deps_ through a manager that may be gone.
    const Dependencies::Removal removal = deps_.removal;
    AccountRemovalSteps* const steps = removal.steps;
    auto waitFor = [](QFuture<void> f) -> QCoro::Task<> {
        if (!f.isFinished()) {
            co_await f;
        }
    };
    // Every step runs whatever the ones before it did; only the files decide the outcome.
    if (steps != nullptr) {
        QCoro::Task<> stopping = waitFor(steps->stopSync());
        co_await std::move(stopping);
    }
    if (!self) {
        co_return;
    }
    resetPushForAccountChange();
    if (removal.caches) {
        QCoro::Task<> clearing = removal.caches->runAll();
        co_await std::move(clearing);
    }
    if (steps != nullptr) {
        // The pool is the manager's, which waits for it when it goes: the steps outlive the run.
        QFuture<void> deleting =
            QtConcurrent::run(&writer_, [steps, userId] { steps->deleteStoredKeys(userId); });
        co_await deleting;
    }
    if (!self) {
        co_return;
    }
    // Stays false without steps, which keeps the entry pending.
    bool databaseRemoved = false;
    if (steps != nullptr) {
        steps->removeUserPreferences(userId);
        steps->clearSyncKey();
        steps->clearEncryptionKeys();
        QFuture<bool> destroying = steps->destroyAccountSnapshot(userId);
        databaseRemoved = co_await destroying;
    }
    if (!self) {
        co_return;
    }
    if (steps != nullptr) {
        steps->resetSyncCheckpoints();
    }
    // Removing some other user's data must leave the signed-in session as it is.
    if (isCurrentAccount) {
        QCoro::Task<> clearing = clearLocalSession();
        co_await std::move(clearing);
        if (!self) {
            co_return;
        }
        post(changes::loggedOut);
    }
    if (databaseRemoved) {
        // Read again rather than reused, so that only this user's entry is taken from the list as
        // it now stands.
        QStringList pending = pendingRemovals();
        pending.removeAll(removalUserText(userId));
        setPendingRemovals(pending);
    }
    // Released after a failed pass too; otherwise no retry could start in this manager.
    if (activeRemoval_ == userId) {
        activeRemoval_.reset();
    }
    log(databaseRemoved
            ? QStringLiteral("[AccountManager] Destructive local removal complete")
            : QStringLiteral("[AccountManager] Destructive removal remains pending for retry"));
}

}  // namespace corvanta::desktop
