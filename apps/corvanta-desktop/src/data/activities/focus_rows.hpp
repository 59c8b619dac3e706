#pragma once

#include <QObject>
#include <QUuid>
#include <memory>
#include <optional>

#include "models/focus_session.hpp"

namespace corvanta::desktop {

class DataManager;

// The focus sessions of the open account: starting one and saving its changes. Both publish the
// session at once (the list stays latest start first) and store it in a block on the data
// manager's database queue without waiting for it; once stored, the change is posted on this
// thread with {"origin": "user", "touchedIds": ...}. Writes land in the order they were made,
// and only in the account that was open when they were made. Nothing is posted once these rows
// are gone.
//
// Made on the data manager's thread (the GUI thread) and called there.
class FocusRows {
  public:
    explicit FocusRows(DataManager& data);
    static std::shared_ptr<FocusRows> over(DataManager& data);

    // A new running session of the activity (or of none), started by the manager's clock and
    // published at the front.
    FocusSession startFocusSession(const std::optional<QUuid>& activityId);
    // Puts the session in place of the published one of its id (else adds it).
    void saveFocusSession(const FocusSession& session);

  private:
    void assertOwnThread() const;
    void store(const FocusSession& session);

    DataManager& data_;
    // Where the stored writes' ends come back to; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
