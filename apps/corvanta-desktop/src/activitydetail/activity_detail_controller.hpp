#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "activitydetail/activity_detail_store.hpp"
#include "activitydetail/reminder_presets.hpp"
#include "live/scheduler.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

// The focusable fields of the detail screen; `checklistItem` names one item by its id.
struct ActivityField {
    enum class Kind { title, description, newChecklist, checklistItem, newLinkTitle, newLinkURL };
    Kind kind = Kind::title;
    QUuid itemId;

    static ActivityField of(Kind kind) { return {kind, {}}; }
    friend bool operator==(const ActivityField& a, const ActivityField& b) {
        return a.kind == b.kind && (a.kind != Kind::checklistItem || a.itemId == b.itemId);
    }
};

// The state of the detail screen of one activity. One controller per shown activity id:
// showing another activity means a new controller (see ActivityDetailHost). Timers run on the
// injected scheduler; everything runs on the owner's thread.
class ActivityDetailController {
  public:
    enum class CloseOutcome { kept, deleted, deleteFailed };

    static constexpr std::chrono::milliseconds kSavedFlash{1800};

    ActivityDetailController(Activity activity, ActivityDetailStore& store, Scheduler& scheduler,
                             Calendar calendar);
    ~ActivityDetailController();
    ActivityDetailController(const ActivityDetailController&) = delete;
    ActivityDetailController& operator=(const ActivityDetailController&) = delete;

    // Called with the text of every failure the user must learn about.
    void setToastHandler(std::function<void(const QString&)> handler);

    [[nodiscard]] const Activity& activity() const { return activity_; }
    [[nodiscard]] const QString& editedTitle() const { return editedTitle_; }
    [[nodiscard]] const QString& notesText() const { return notesText_; }
    [[nodiscard]] std::optional<ActivityField> focusedField() const { return focusedField_; }
    [[nodiscard]] bool didJustSave() const { return didJustSave_; }
    [[nodiscard]] const QList<ActivityItem>& checklistItems() const { return related_.items; }
    [[nodiscard]] const QList<ActivityResource>& resources() const { return related_.resources; }
    [[nodiscard]] bool relatedDataLoaded() const { return relatedLoaded_; }

    // Editor texts and related data; an activity with an empty title (not a blank one) takes
    // the focus into its title on the next turn.
    void handleAppear();
    // Commits the title; the pending timers run to their end.
    void handleDisappear();

    // A newer value of the shown activity (from the store or the selection). Editor texts
    // follow it only while they hold no edit of their own and their field has no focus.
    void applyIncomingActivity(const Activity& incoming);
    // "data.activities.updated": reloads the related data unless `touchedIds` is present and
    // names only other activities.
    void handleActivitiesUpdated(const std::optional<QSet<QUuid>>& touchedIds);
    // Starts a load of the checklist and references; results of an overtaken load are dropped.
    void reloadRelatedData();

    // Typing in the title and description editors.
    void setEditedTitle(const QString& text) { editedTitle_ = text; }
    void setNotesText(const QString& text) { notesText_ = text; }
    // Moving the focus; leaving the title (for anything, or nothing) commits it.
    void handleFocusChange(const std::optional<ActivityField>& field);

    // Saves the title field when it holds a real change; a blank field never clears the title.
    void commitTitle();
    // The one write path: `edit` changes the caller's fields and nothing else. It is applied
    // to the activity as stored now, so changes that arrived meanwhile are kept. Returns
    // whether the store holds the edit afterwards (true also when there was nothing to write).
    // On failure the screen keeps the stored value and the editor texts keep their edits.
    bool save(const std::function<void(Activity&)>& edit);

    // Event reminders. Adding an offset that exists (under any method) does nothing; removing
    // drops every reminder of that method and offset, and the last one leaves no list.
    [[nodiscard]] bool hasReminder(qint64 minutesBefore) const;
    void addReminder(ReminderPreset preset);
    void removeReminder(const QString& method, qint64 minutesBefore);

    // The Close button: commits the title, then discards a blank local activity. The caller
    // navigates away whatever the outcome.
    CloseOutcome close();

  private:
    void flashSaved();
    void toast(const QString& text) const;
    [[nodiscard]] bool isBlankLocal();

    Activity activity_;
    ActivityDetailStore& store_;
    Scheduler& scheduler_;
    Calendar calendar_;
    std::function<void(const QString&)> toast_;

    QString editedTitle_;
    QString notesText_;
    std::optional<ActivityField> focusedField_;
    bool didJustSave_ = false;
    std::optional<Scheduler::Handle> flashTimer_;
    std::optional<Scheduler::Handle> focusTimer_;

    ActivityRelatedData related_;
    bool relatedLoaded_ = false;
    quint64 relatedGeneration_ = 0;
    // Shared with pending loads, so that a load finishing after the controller is gone does
    // nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Holds the controller of the shown activity: a different id replaces it (the old one
// disappears first, committing its title), the same id passes the newer value in.
class ActivityDetailHost {
  public:
    using Factory =
        std::function<std::unique_ptr<ActivityDetailController>(const Activity& activity)>;
    explicit ActivityDetailHost(Factory factory) : factory_(std::move(factory)) {}
    ~ActivityDetailHost() { clear(); }
    ActivityDetailHost(const ActivityDetailHost&) = delete;
    ActivityDetailHost& operator=(const ActivityDetailHost&) = delete;

    void show(const Activity& activity);
    void clear();
    [[nodiscard]] ActivityDetailController* current() const { return current_.get(); }

  private:
    Factory factory_;
    std::unique_ptr<ActivityDetailController> current_;
};

}  // namespace corvanta::desktop
