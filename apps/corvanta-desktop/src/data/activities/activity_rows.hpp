#pragma once

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

class DataManager;

// What one edit of a stored activity came to.
struct ActivityEditResult {
    enum class Kind { saved, unchanged, failed, gone };
    Kind kind = Kind::failed;
    // The activity as stored afterwards: the edited row when saved, the stored one when
    // unchanged or when the write failed; none when it could not be read.
    std::optional<Activity> stored;
};

// The open account's activity edits. An edit is one block on the data manager's database
// queue: the stored row is read there, the edit applied to it and its reminder normalised, and
// a changed row written through the activity funnel, so two edits made one after the other
// never write over each other and a read queued after an edit sees it. Nothing waits for the
// queue: once stored, the row is published (hydrated) and posted as a user write on this
// thread, then `done` hears the outcome. Writes land only in the account open when they were
// made; nothing is answered once these rows are gone.
//
// Made on the data manager's thread (the GUI thread) and called there.
class ActivityRows {
  public:
    explicit ActivityRows(DataManager& data);
    static std::shared_ptr<ActivityRows> over(DataManager& data);

    // `edit` runs on the database queue: it must hold its own copies of what it uses.
    void editActivity(const QUuid& id, std::function<void(Activity&)> edit,
                      const Calendar& calendar, std::function<void(ActivityEditResult)> done);

  private:
    void assertOwnThread() const;

    DataManager& data_;
    // Where the stored writes' ends come back to; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
