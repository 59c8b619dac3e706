#pragma once

#include <QHash>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

#include "activitydetail/activity_detail_store.hpp"
#include "live/scheduler.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

// The one write of an edit over the store's synchronous read and write: what a store without a
// queue of its own answers to ActivityDetailStore::editActivity.
EditOutcome writeActivityEdit(ImmediateDetailStore& store, const QUuid& id,
                              const std::function<void(Activity&)>& edit, const Calendar& calendar);

using NotesSaveOutcome = EditOutcome;

// Holds the pending notes save of each activity on the data side, so a save scheduled by a
// screen still runs after the screen is gone. A new text for the same activity replaces the
// pending one; the write keeps the stored scheduling block and is skipped when the
// description would not change.
class ActivityNotesSaver {
  public:
    static constexpr std::chrono::milliseconds kDelay{500};

    ActivityNotesSaver(ActivityDetailStore& store, Scheduler& scheduler, Calendar calendar);
    ~ActivityNotesSaver();
    ActivityNotesSaver(const ActivityNotesSaver&) = delete;
    ActivityNotesSaver& operator=(const ActivityNotesSaver&) = delete;

    // `done` runs after the write (when it is still wanted: guard it yourself).
    void schedule(const QUuid& activityId, const QString& text,
                  std::function<void(const NotesSaveOutcome&)> done);
    [[nodiscard]] bool hasPending(const QUuid& activityId) const {
        return pending_.contains(activityId);
    }
    // Runs every pending save now (the account closes, the application quits).
    void flush();

    // The stored description for typed notes: trimmed (blank is none), with the scheduling
    // block the description holds now.
    [[nodiscard]] static Activity withNotes(const Activity& stored, const QString& text);

  private:
    void run(const QUuid& activityId);

    struct Pending {
        Scheduler::Handle timer;
        QString text;
        std::function<void(const NotesSaveOutcome&)> done;
    };
    ActivityDetailStore& store_;
    Scheduler& scheduler_;
    Calendar calendar_;
    QHash<QUuid, Pending> pending_;
};

}  // namespace corvanta::desktop
