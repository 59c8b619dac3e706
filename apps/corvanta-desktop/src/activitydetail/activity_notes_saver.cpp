/*
 * Applies an edit to a stored activity as one read, change and write, and delays typed notes so
 * that a burst of changes ends in one such edit. A scheduled text waits per activity until its
 * timer or a flush hands the store an edit that replaces just the description. The default store
 * answer runs that edit synchronously, so the callback can come before the call returns.
 */
#include "activitydetail/activity_notes_saver.hpp"

#include <utility>

namespace corvanta::desktop {

EditOutcome writeActivityEdit(ImmediateDetailStore& store, const QUuid& id,
                              const std::function<void(Activity&)>& edit,
                              const Calendar& calendar) {
    auto stored = store.readActivity(id);
    if (!stored) {
        return {EditOutcome::Kind::failed, std::nullopt};
    }
    if (!*stored) {
        return {EditOutcome::Kind::gone, std::nullopt};
    }
    const Activity& before = **stored;
    Activity updated = before;
    edit(updated);
    // Normalizing comes before the comparison, so an edit that normalizing undoes counts as
    // unchanged and is not written.
    updated = updated.normalizedReminder(calendar);
    if (updated == before) {
        return {EditOutcome::Kind::unchanged, before};
    }
    if (auto written = store.writeActivity(updated); !written) {
        return {EditOutcome::Kind::failed, before};
    }
    store.scheduleProviderEventUpdate(updated);
    return {EditOutcome::Kind::saved, updated};
}

void ImmediateDetailStore::editActivity(const QUuid& id, std::function<void(Activity&)> edit,
                                        const Calendar& calendar,
                                        std::function<void(EditOutcome)> done) {
    EditOutcome outcome = writeActivityEdit(*this, id, edit, calendar);
    if (done) {
        done(std::move(outcome));
    }
}

ActivityNotesSaver::ActivityNotesSaver(ActivityDetailStore& store, Scheduler& scheduler,
                                       Calendar calendar)
    : store_(store), scheduler_(scheduler), calendar_(std::move(calendar)) {}

ActivityNotesSaver::~ActivityNotesSaver() {
    // Pending texts are dropped, not saved; the timers must go because their callbacks hold this
    // object.
    for (const Pending& p : std::as_const(pending_)) {
        scheduler_.cancel(p.timer);
    }
}

Activity ActivityNotesSaver::withNotes(const Activity& stored, const QString& text) {
    const QString trimmed = text.trimmed();
    Activity copy = stored;
    copy.description = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    // The block as the description holds it now, written also when it holds no field.
    return copy.updatingMetadata(stored.schedulingMetadata());
}

void ActivityNotesSaver::schedule(const QUuid& activityId, const QString& text,
                                  std::function<void(const NotesSaveOutcome&)> done) {
    // The replaced entry's callback is dropped uncalled. Texts at 0 and 300 ms give one write at
    // 800 ms.
    if (auto it = pending_.find(activityId); it != pending_.end()) {
        scheduler_.cancel(it->timer);
        pending_.erase(it);
    }
    const Scheduler::Handle timer =
        scheduler_.after(kDelay, [this, activityId] { run(activityId); });
    pending_.insert(activityId, Pending{timer, text, std::move(done)});
}

void ActivityNotesSaver::flush() {
    // Works on a copy of the keys, since run() erases entries and a callback may schedule again.
    const QList<QUuid> ids = pending_.keys();
    for (const QUuid& id : ids) {
        if (auto it = pending_.find(id); it != pending_.end()) {
            scheduler_.cancel(it->timer);
            run(id);
        }
    }
}

void ActivityNotesSaver::run(const QUuid& activityId) {
    auto it = pending_.find(activityId);
    if (it == pending_.end()) {
        return;
    }
    // Taken out before the store call, because a synchronous callback may schedule a new text for
    // the same activity, which a later erase would lose.
    Pending pending = std::move(*it);
    pending_.erase(it);
    store_.editActivity(
        activityId,
        [text = pending.text](Activity& a) {
            // Edits the activity as the store passes it now, so other fields changed since the
            // typing survive.
            const Activity edited = withNotes(a, text);
            a.description = edited.description;
        },
        calendar_,
        [done = std::move(pending.done)](const NotesSaveOutcome& outcome) {
            if (done) {
                done(outcome);
            }
        });
}

}  // namespace corvanta::desktop
