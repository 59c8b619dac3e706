// The data manager's focus sessions and activity history entries.

#include <algorithm>
#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

FocusSession DataManager::startFocusSession(const std::optional<QUuid>& activityId) {
    assertOwnThread();
    FocusSession session;
    session.id = QUuid::createUuid();
    session.activityId = activityId;
    session.status = FocusSession::Status::running;
    session.startedAt = now();
    session.createdAt = now();
    session.updatedAt = now();
    QList<FocusSession> next = focusSessions_;
    next.push_front(session);
    // The session goes to the front without a sort, and the list is published before the write, so
    // readers of the list can see the session while its insert is still to run.
    publishFocusSessions(std::move(next));
    // runSync holds this thread until the insert block has run, so the change is posted only after
    // the write was attempted.
    dbQueue_.runSync([service = localDataService_, session] {
        if (service) {
            service->insert(session);
        }
    });
    postFocusSessionUpdated(session);
    return session;
}

void DataManager::saveFocusSession(const FocusSession& session) {
    assertOwnThread();
    // Here the write comes first and the list is published after it, the reverse of
    // startFocusSession; in both, the post comes last.
    dbQueue_.runSync([service = localDataService_, session] {
        if (service) {
            service->insert(session);
        }
    });
    QList<FocusSession> next = focusSessions_;
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&session](const FocusSession& s) { return s.id == session.id; });
    if (it != next.end()) {
        *it = session;
    } else {
        next.push_back(session);
    }
    // Latest start first; the stable sort keeps sessions with equal starts in their present order.
    // With published starts 300 and 100, a new session at 200 is appended at the end and then
    // moves between them.
    std::stable_sort(next.begin(), next.end(), [](const FocusSession& a, const FocusSession& b) {
        return a.startedAt.secondsSince1970 > b.startedAt.secondsSince1970;
    });
    publishFocusSessions(std::move(next));
    postFocusSessionUpdated(session);
}

void DataManager::postFocusSessionUpdated(const FocusSession& session) {
    changes::postUserWrite(changes::focusSessionsUpdated, {session.id});
}

void DataManager::saveActivityHistory(const ActivityHistory& entry) {
    assertOwnThread();
    // The entry is handed to the background write as a batch of one, and the list is published
    // without waiting for that write to end.
    persistBatchInBackground(QList<ActivityHistory>{entry});
    publishHistoryEntry(entry);
}

void DataManager::publishHistoryEntry(const ActivityHistory& entry) {
    assertOwnThread();
    // The published list is copied, changed and handed over whole, so an entry with a known id is
    // replaced and never listed twice.
    QList<ActivityHistory> next = activityHistory_;
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&entry](const ActivityHistory& h) { return h.id == entry.id; });
    if (it != next.end()) {
        *it = entry;
    } else {
        next.push_back(entry);
    }
    std::stable_sort(next.begin(), next.end(),
                     [](const ActivityHistory& a, const ActivityHistory& b) {
                         return a.createdAt.secondsSince1970 > b.createdAt.secondsSince1970;
                     });
    publishActivityHistory(std::move(next));
}

}  // namespace corvanta::desktop
