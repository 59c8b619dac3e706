#pragma once

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "data/activities/activity_hooks.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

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

// The open account's activity edits, completions and start corrections. An edit is one block on the
// data manager's database queue: the stored row is read there, the edit applied to it and its
// reminder normalised, and a changed row written through the activity funnel, so two edits made one
// after the other never write over each other and a read queued after an edit sees it. Nothing
// waits for the queue: once stored, the row is published (hydrated) and posted as a user write on
// this thread, then `done` hears the outcome. Writes land only in the account open when they were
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

    // Writes the activity through the funnel in a queued block, publishing and posting
    // nothing; `done` hears the row as the funnel stored it, none when nothing was stored (no
    // database, refused, another account open by then).
    void insertActivity(const Activity& activity,
                        std::function<void(std::optional<Activity>)> done);
    // Publishes the activity (hydrated) at once and writes it through the funnel in a queued
    // block. Once stored, the row as the funnel stored it replaces it and is posted, and `done`
    // hears it; when nothing was stored (no database, refused, another account open by then)
    // what was published before comes back (unless the row was published anew meanwhile),
    // nothing is posted and `done` hears none.
    void saveActivity(const Activity& activity,
                      std::function<void(std::optional<Activity>)> done = {});

    // Completes the activity through the funnel in one queued block (a repeating one moves on
    // and leaves its completed occurrence). A one-off activity is published completed at once
    // and put back as it was when nothing is completed. Once stored, the occurrence and the row
    // are published and posted, the occurrence first; a snooze the stored row no longer holds
    // loses its wake-up, and a start correction found at the call is posted. `done` hears the
    // stored row, or the activity unchanged when nothing was completed (no database, refused,
    // another account open by then). The focus session hears of the completion at once.
    void completeActivity(const Activity& activity, Instant at,
                          std::function<void(Activity)> done = {});

    // Sets (or with none clears) the snooze time of the first published activity of the id and
    // saves it as saveActivity does; nothing for an unpublished id.
    void setActivitySnooze(const QUuid& id, const std::optional<Instant>& until);
    // Sets the wake time on the published activity, then schedules its wake-up.
    void snoozeActivity(const Activity& activity, Instant until);

    // Moves the start of work that the correction names to its suggested time: the entry is
    // stored in a queued block, then published. `done` hears whether an entry was rewritten
    // and stored (false at once when the published history holds no such entry; a failed
    // write changes nothing).
    void applyStartCorrection(const ActivityStartCorrection& correction, Instant at,
                              std::function<void(bool)> done);

  private:
    void assertOwnThread() const;
    // The funnel write of insertActivity; `done` also hears whether the account it was asked
    // in is still the open one.
    void writeActivity(const Activity& activity,
                       std::function<void(std::optional<Activity>, bool sameAccount)> done);

    DataManager& data_;
    // Where the stored writes' ends come back to; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
