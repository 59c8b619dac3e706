// The focus sessions' writes: published at once, stored on the database queue in the
// background, posted once stored.

#include "data/activities/focus_rows.hpp"

#include <QThread>
#include <algorithm>
#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

FocusRows::FocusRows(DataManager& data) : data_(data) {}

std::shared_ptr<FocusRows> FocusRows::over(DataManager& data) {
    return std::make_shared<FocusRows>(data);
}

void FocusRows::assertOwnThread() const {
    // context_ belongs to the thread that constructed these rows, so its thread is the one the
    // callers are held to. Q_ASSERT checks this only in builds that keep assertions.
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

FocusSession FocusRows::startFocusSession(const std::optional<QUuid>& activityId) {
    assertOwnThread();
    // The clock is read once, so the start, creation and update times of a new session are exactly
    // equal.
    const Instant at = data_.now();
    FocusSession session;
    session.id = QUuid::createUuid();
    session.activityId = activityId;
    session.status = FocusSession::Status::running;
    session.startedAt = at;
    session.createdAt = at;
    session.updatedAt = at;
    QList<FocusSession> next = data_.focusSessions();
    next.push_front(session);
    data_.publishFocusSessions(std::move(next));
    // The write is only queued here, so the caller gets the session back before it is stored.
    store(session);
    return session;
}

void FocusRows::saveFocusSession(const FocusSession& session) {
    assertOwnThread();
    QList<FocusSession> next = data_.focusSessions();
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&session](const FocusSession& s) { return s.id == session.id; });
    if (it != next.end()) {
        *it = session;
    } else {
        next.push_back(session);
    }
    std::stable_sort(next.begin(), next.end(), [](const FocusSession& a, const FocusSession& b) {
        return a.startedAt.secondsSince1970 > b.startedAt.secondsSince1970;
    });
    data_.publishFocusSessions(std::move(next));
    store(session);
}

void FocusRows::store(const FocusSession& session) {
    const std::shared_ptr<LocalDataService>& service = data_.sharedLocalDataService();
    // With no store the session stays published in memory, but nothing is written and no change is
    // posted.
    if (!service) {
        return;
    }
    // Written only into the database it was made for; the block keeps no handle while queued.
    data_.dbQueue().run(
        &context_,
        [service, fence = data_.accountFence(), session] {
            if (!fence.admitsWrite(service.get())) {
                return false;
            }
            service->insert(session);
            return true;
        },
        [id = session.id](const QFuture<bool>& future) {
            // A future that was cancelled or holds no result must not be asked for one, so both
            // cases are ruled out before result() is read. A false result means the fence refused
            // the write, and then nothing is posted.
            if (!future.isCanceled() && future.resultCount() > 0 && future.result()) {
                changes::postUserWrite(changes::focusSessionsUpdated, {id});
            }
        });
}

}  // namespace corvanta::desktop
