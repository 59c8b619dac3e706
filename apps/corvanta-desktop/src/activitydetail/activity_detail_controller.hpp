#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "activities/checklist_reorder.hpp"
#include "activities/drop_engine.hpp"
#include "activitydetail/activity_detail_store.hpp"
#include "activitydetail/activity_notes_saver.hpp"
#include "activitydetail/activity_property_bindings.hpp"
#include "activitydetail/activity_sections.hpp"
#include "activitydetail/reminder_presets.hpp"
#include "live/scheduler.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/message_thread.hpp"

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

// Applies to `stored` (the activity as read again just before the write) only what an edit
// changed between `before` and `after` (the screen's copy and the edited copy), so that a change
// which reached the store meanwhile, a sync for one, is kept in every other field. The
// description's scheduling block and its text count as two fields.
void applyEditedFields(Activity& stored, const Activity& before, const Activity& after);

// The state of the detail screen of one activity. One controller per shown activity id:
// showing another activity means a new controller (see ActivityDetailHost). Timers run on the
// injected scheduler; everything runs on the owner's thread.
class ActivityDetailController {
  public:
    // pending: the store answers later whether it holds anything of the activity, which goes
    // then when it holds nothing.
    enum class CloseOutcome { kept, deleted, deleteFailed, pending };

    static constexpr std::chrono::milliseconds kSavedFlash{1800};

    ActivityDetailController(Activity activity, ActivityDetailStore& store, Scheduler& scheduler,
                             Calendar calendar);
    ~ActivityDetailController();
    ActivityDetailController(const ActivityDetailController&) = delete;
    ActivityDetailController& operator=(const ActivityDetailController&) = delete;

    // Called with the text of every failure the user must learn about.
    void setToastHandler(std::function<void(const QString&)> handler);
    // Called when the screen must go away (after a deletion); Close leaves it to the caller.
    void setCloseHandler(std::function<void()> handler) { close_ = std::move(handler); }
    // Called after every change of the state the screen shows.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    // The saver that holds a pending notes save beyond the screen's life; without one, typed
    // notes are not saved.
    void setNotesSaver(ActivityNotesSaver* saver) { notesSaver_ = saver; }
    void setChecklistProposer(ChecklistProposer* proposer) { proposer_ = proposer; }
    void setClock(std::function<Instant()> clock) { clock_ = std::move(clock); }
    // The occurrence opened from a calendar, when it was.
    void setCalendarOccurrence(std::optional<Instant> start) { occurrenceStart_ = start; }
    [[nodiscard]] std::optional<Instant> calendarOccurrence() const { return occurrenceStart_; }
    // Shows a conversation in the workspace's conversation pane; without one, message and
    // conversation references cannot be opened.
    void setThreadOpener(std::function<void(const MessageThread&)> opener) {
        threadOpener_ = std::move(opener);
    }

    [[nodiscard]] const Activity& activity() const { return activity_; }
    [[nodiscard]] const QString& editedTitle() const { return editedTitle_; }
    [[nodiscard]] const QString& notesText() const { return notesText_; }
    [[nodiscard]] std::optional<ActivityField> focusedField() const { return focusedField_; }
    [[nodiscard]] bool didJustSave() const { return didJustSave_; }
    [[nodiscard]] const QList<ActivityItem>& checklistItems() const { return related_.items; }
    [[nodiscard]] const QList<ActivityResource>& resources() const { return related_.resources; }
    [[nodiscard]] bool relatedDataLoaded() const { return relatedLoaded_; }
    // The second line of a reference row: the conversation's message count, a message's
    // sender, else the address; none otherwise or when the title is blank.
    [[nodiscard]] QString referenceSubtitle(const ActivityResource& resource) const;
    [[nodiscard]] const std::optional<ActivityCompletionFeedback>& completionFeedback() const {
        return completionFeedback_;
    }
    [[nodiscard]] bool showChecklistCompletePrompt() const { return checklistCompletePrompt_; }
    void dismissChecklistCompletePrompt() { checklistCompletePrompt_ = false; }
    [[nodiscard]] bool isRegeneratingChecklist() const { return regenerating_; }
    [[nodiscard]] const QHash<QUuid, QString>& checklistDrafts() const { return drafts_; }
    [[nodiscard]] std::optional<QUuid> checklistDraggingItemId() const { return draggingId_; }
    [[nodiscard]] std::optional<ReorderDropTarget> checklistDropTarget() const {
        return dropTarget_;
    }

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
    // Starts a load of the checklist, the references and the message group's live messages;
    // results of an overtaken load are dropped.
    void reloadRelatedData();

    // Typing in the title and description editors. Typed notes are saved 0.5 s after the last
    // change, by the notes saver, even when the screen is gone by then; texts the program
    // sets (opening, incoming values) schedule nothing.
    void setEditedTitle(const QString& text) { editedTitle_ = text; }
    void setNotesText(const QString& text) { notesText_ = text; }
    void editNotes(const QString& text);
    // Moving the focus; leaving the title (for anything, or nothing) commits it.
    void handleFocusChange(const std::optional<ActivityField>& field);

    // Saves the title field when it holds a real change; a blank field never clears the title.
    void commitTitle();
    // The one write path: `edit` changes the caller's fields and nothing else. It is applied
    // to the activity as stored when the write runs, so changes that arrived meanwhile are
    // kept, and edits land in the order they were made. Nothing waits: the screen takes the
    // stored activity when the store answers (not after the screen is gone). On failure the
    // screen keeps the stored value and the editor texts keep their edits. `edit` may run on
    // the database queue: it holds copies of what it reads.
    void save(std::function<void(Activity&)> edit);

    // Event reminders. Adding an offset that exists (under any method) does nothing; removing
    // drops every reminder of that method and offset, and the last one leaves no list.
    [[nodiscard]] bool hasReminder(qint64 minutesBefore) const;
    void addReminder(ReminderPreset preset);
    void removeReminder(const QString& method, qint64 minutesBefore);

    // The Close button: commits the title, then discards a blank local activity. The caller
    // navigates away whatever the outcome.
    CloseOutcome close();

    // -- the properties column's rows: each applies its rule, then saves (an unchanged
    // result writes nothing); the group moves through the data manager instead.
    void setPriority(Activity::Priority priority) {
        save([priority](Activity& a) { applyPriority(a, priority); });
    }
    void setColor(const QString& color) {
        save([color](Activity& a) { applyColor(a, color); });
    }
    void setAllDay(bool allDay) {
        save([allDay, calendar = calendar_](Activity& a) { applyAllDay(a, allDay, calendar); });
    }
    void setGroup(const std::optional<QUuid>& group);

    // -- the event's location; an all-blank text stores none, any other text as typed
    void setLocation(const QString& text);
    // -- invitation answers: shown only to an attendee whose provider takes answers
    [[nodiscard]] bool canAnswerInvitation();
    [[nodiscard]] std::optional<QString> ownAttendeeStatus();
    void respond(DetailAttendeeResponse response);

    // -- checklist
    void addChecklistItem(const QString& title);
    void toggleChecklistItem(const QUuid& id);
    // The field of an item shows its draft while there is one.
    void setChecklistDraft(const QUuid& id, const QString& text) { drafts_.insert(id, text); }
    void commitChecklistDraft(const QUuid& id);
    void deleteChecklistItem(const QUuid& id);
    void moveChecklistItem(const QUuid& id, const QUuid& target, ReorderDropPlacement placement);
    void stepChecklistItem(const QUuid& id, ReorderStep step);
    // Dragging by the handle: `y` in the checklist's coordinates, the rows as last measured.
    void setChecklistRowFrames(const ChecklistRowFrames& frames) { rowFrames_ = frames; }
    void updateChecklistDrag(const QUuid& id, double y);
    void endChecklistDrag(const QUuid& id, double y);
    // The new item leaves the checklist only once the new activity is stored.
    void convertChecklistItemToActivity(const QUuid& id);
    // The model's checklist: true when the caller must confirm first (items exist).
    [[nodiscard]] bool checklistGenerationNeedsConfirmation() const;
    void regenerateChecklist();

    // -- references
    void addLink(const QString& title, const QString& url);
    void removeResource(const QUuid& id);
    // The messages of the activity's message group that no reference lists already; none
    // while any conversation reference exists.
    [[nodiscard]] QList<Message> groupMessages() const;
    // Takes the message out of the activity's message group (saved even when it was not in).
    void removeMessageFromGroup(const QUuid& messageId);
    // A link reference opens only as http, https or mailto after strict parsing.
    bool openLinkReference(const QUuid& id) const;
    // Links with a URL, every conversation, and messages once loaded.
    [[nodiscard]] bool canOpenReference(const ActivityResource& reference) const;
    // A link in the URL handler; a message or conversation in the conversation pane.
    void openReference(const QUuid& id);
    // A message of the activity's message group, as a one-message conversation.
    void openGroupMessage(const QUuid& messageId);
    // The channel named by the activity's `channelId`, and the activity's own source, else
    // that channel's connection's; as the last load found them.
    [[nodiscard]] const std::optional<Channel>& originChannel() const { return originChannel_; }
    [[nodiscard]] const std::optional<Source>& originSource() const { return originSource_; }

    // -- status and completion
    [[nodiscard]] StatusAction statusAction() const { return statusActionFor(activity_); }
    void runStatusAction();
    void setStatus(Activity::Status status);
    void completeActivity();

    // -- meeting link
    [[nodiscard]] std::optional<MeetingJoin> meetingJoin() const {
        return meetingJoinFor(activity_.conferenceUrl);
    }
    void joinMeeting() const;

    // -- deletion: tasks and reminders at once, events through the dialog
    [[nodiscard]] DeleteDialog deleteDialog() const;
    // True when the dialog must be shown (an event); otherwise the activity was deleted.
    bool requestDelete();
    void deleteDialogChoice(DeleteChoice choice);

  private:
    void flashSaved();
    void toast(const QString& text) const;
    void notifyChanged() const;
    void requestClose() const;
    [[nodiscard]] Instant now() const;
    // Whether the activity is a local one holding nothing; none when only the store can tell
    // (its checklist and references are not loaded yet).
    [[nodiscard]] std::optional<bool> isBlankLocal() const;
    void applyNotesOutcome(const NotesSaveOutcome& outcome);
    void applySaveOutcome(const EditOutcome& outcome);
    void showCompletionFeedback(const QString& title, bool nextOccurrence);
    void replaceItem(const ActivityItem& item);
    // After a checklist write: a load asked for before it read the rows without it, and would
    // put the old checklist back on screen (and under the next edit), so it is asked again.
    void checklistWritten();
    void applyChecklistMove(const std::optional<ChecklistMove>& move);
    [[nodiscard]] std::function<bool()> aliveCheck() const;
    void reloadGroupMessages();
    void openThreadReference(const ActivityResource& reference);
    void openAnchorMessage(const ActivityResource& reference);
    void showThread(const MessageThread& thread) const;

    Activity activity_;
    ActivityDetailStore& store_;
    Scheduler& scheduler_;
    Calendar calendar_;
    std::function<void(const QString&)> toast_;
    std::function<void()> close_;
    std::function<void()> changed_;
    std::function<Instant()> clock_;
    ActivityNotesSaver* notesSaver_ = nullptr;
    ChecklistProposer* proposer_ = nullptr;
    std::optional<Instant> occurrenceStart_;
    std::function<void(const MessageThread&)> threadOpener_;

    QString editedTitle_;
    QString notesText_;
    std::optional<ActivityField> focusedField_;
    bool didJustSave_ = false;
    std::optional<Scheduler::Handle> flashTimer_;
    std::optional<Scheduler::Handle> focusTimer_;
    std::optional<ActivityCompletionFeedback> completionFeedback_;
    // A completion asked and not yet answered.
    bool completing_ = false;
    // The checklist items whose new activity is being stored.
    QSet<QUuid> convertingItems_;
    std::optional<Scheduler::Handle> feedbackTimer_;
    bool checklistCompletePrompt_ = false;
    bool regenerating_ = false;
    QHash<QUuid, QString> drafts_;
    std::optional<QUuid> draggingId_;
    std::optional<ReorderDropTarget> dropTarget_;
    ChecklistRowFrames rowFrames_;

    ActivityRelatedData related_;
    bool relatedLoaded_ = false;
    // The messages of each opened conversation reference, by reference id.
    QHash<QUuid, QList<Message>> threadMessages_;
    std::optional<Channel> originChannel_;
    std::optional<Source> originSource_;
    quint64 relatedGeneration_ = 0;
    bool relatedLoadPending_ = false;
    // The live messages of the activity's message group as last loaded (with the references
    // and checklist), before the group's current members and the references filter them.
    QList<Message> groupLive_;
    quint64 groupGeneration_ = 0;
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
