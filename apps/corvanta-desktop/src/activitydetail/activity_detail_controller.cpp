/*
 * Holds the state behind one activity's detail screen and carries it between the editors, the
 * store and the scheduler. Edits leave through save() and the store's answer returns to
 * applySaveOutcome(), which refreshes activity_; checklist, references and group messages arrive
 * separately through reloadRelatedData(). Store answers that touch the controller first check the
 * shared alive_ flag, and loads also compare a generation number, so late or overtaken answers are
 * dropped. The host at the end runs handleAppear() once a controller exists and handleDisappear()
 * before it is destroyed.
 */
#include "activitydetail/activity_detail_controller.hpp"

#include <QDateTime>
#include <algorithm>
#include <utility>

namespace corvanta::desktop {

// Works as a three-way merge. If the edit turns the title from "A" to "B" while a sync has changed
// the stored color, `stored` ends up with title "B" and the synced color. A field changed on both
// sides takes the edit's value.
void applyEditedFields(Activity& stored, const Activity& before, const Activity& after) {
    const auto take = [&](auto Activity::*field) {
        if (before.*field != after.*field) {
            stored.*field = after.*field;
        }
    };
    take(&Activity::channelId);
    take(&Activity::key);
    take(&Activity::type);
    take(&Activity::title);
    take(&Activity::startTime);
    take(&Activity::endTime);
    take(&Activity::mode);
    take(&Activity::status);
    take(&Activity::color);
    take(&Activity::messageGroupId);
    take(&Activity::isAllDay);
    take(&Activity::timezone);
    take(&Activity::location);
    take(&Activity::recurrenceRule);
    take(&Activity::recurringEventId);
    take(&Activity::originalStartTime);
    take(&Activity::organizer);
    take(&Activity::attendees);
    take(&Activity::visibility);
    take(&Activity::busyStatus);
    take(&Activity::reminders);
    take(&Activity::conferenceUrl);
    take(&Activity::htmlLink);
    take(&Activity::recurrenceStatus);
    take(&Activity::sourceType);
    take(&Activity::groupId);
    take(&Activity::groupSortOrder);
    take(&Activity::snoozedUntil);
    take(&Activity::universalReference);
    take(&Activity::duration);
    take(&Activity::priorityRaw);
    // A changed text takes over the whole raw description. With the text equal, only the
    // scheduling metadata is replaced, so a text that changed in the store meanwhile survives.
    if (before.cleanDescription() != after.cleanDescription()) {
        stored.description = after.description;
    } else if (before.schedulingMetadata() != after.schedulingMetadata()) {
        // The result replaces the whole object, so this has to start from `stored` with the fields
        // above already merged in.
        stored = stored.updatingMetadata(after.schedulingMetadata());
    }
}

namespace {

const QString& saveFailedText() {
    static const QString text = QStringLiteral("Couldn't save your changes. Please try again.");
    return text;
}

}  // namespace

// The store and the scheduler are kept by reference and must outlive the controller; the
// destructor still uses the scheduler.
ActivityDetailController::ActivityDetailController(Activity activity, ActivityDetailStore& store,
                                                   Scheduler& scheduler, Calendar calendar)
    : activity_(std::move(activity)),
      store_(store),
      scheduler_(scheduler),
      calendar_(std::move(calendar)) {}

// The timer callbacks capture a bare `this` without an alive check, so each one still pending must
// be cancelled here. Pending store answers are not cancelled; they find the flag false, or already
// gone, and return.
ActivityDetailController::~ActivityDetailController() {
    *alive_ = false;
    if (feedbackTimer_) {
        scheduler_.cancel(*feedbackTimer_);
    }
    if (flashTimer_) {
        scheduler_.cancel(*flashTimer_);
    }
    if (focusTimer_) {
        scheduler_.cancel(*focusTimer_);
    }
}

void ActivityDetailController::setToastHandler(std::function<void(const QString&)> handler) {
    toast_ = std::move(handler);
}

void ActivityDetailController::toast(const QString& text) const {
    if (toast_) {
        toast_(text);
    }
}

void ActivityDetailController::notifyChanged() const {
    if (changed_) {
        changed_();
    }
}

void ActivityDetailController::requestClose() const {
    if (close_) {
        close_();
    }
}

// Counts in seconds with a fraction: 1500 ms since the epoch becomes 1.5. An injected clock
// replaces the system time.
Instant ActivityDetailController::now() const {
    return clock_ ? clock_()
                  : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

std::function<bool()> ActivityDetailController::aliveCheck() const {
    // Captures a weak pointer, so a waiting callback does not keep the flag itself alive.
    return [alive = std::weak_ptr<bool>(alive_)] {
        const auto token = alive.lock();
        return token && *token;
    };
}

void ActivityDetailController::handleAppear() {
    editedTitle_ = activity_.title;
    notesText_ = activity_.cleanDescription();
    reloadRelatedData();
    if (activity_.title.isEmpty()) {
        focusTimer_ = scheduler_.after(std::chrono::milliseconds{0}, [this] {
            // The timer has fired, so its handle is dropped and the destructor will not cancel a
            // spent one.
            focusTimer_.reset();
            focusedField_ = ActivityField::of(ActivityField::Kind::title);
            notifyChanged();
        });
    }
}

void ActivityDetailController::handleDisappear() {
    commitTitle();
    // The banner's dismissal stops with the screen; a pending notes save does not.
    if (feedbackTimer_) {
        scheduler_.cancel(*feedbackTimer_);
        feedbackTimer_.reset();
    }
}

void ActivityDetailController::applyIncomingActivity(const Activity& incoming) {
    // The old values must be read before activity_ is overwritten; they tell an untouched editor
    // from an edited one. With old title "Plan" and incoming "Plan B", an editor showing "Plan"
    // follows, while one showing "Plan X" keeps its text.
    const QString oldTitle = activity_.title;
    const QString oldNotes = activity_.cleanDescription();
    activity_ = incoming;
    const auto focusedOn = [this](ActivityField::Kind kind) {
        return focusedField_ && focusedField_->kind == kind;
    };
    if (!focusedOn(ActivityField::Kind::title) &&
        (editedTitle_.isEmpty() || editedTitle_ == oldTitle)) {
        editedTitle_ = incoming.title;
    }
    if (!focusedOn(ActivityField::Kind::description) &&
        (notesText_.isEmpty() || notesText_ == oldNotes)) {
        notesText_ = incoming.cleanDescription();
    }
    notifyChanged();
    reloadRelatedData();
}

void ActivityDetailController::handleActivitiesUpdated(
    const std::optional<QSet<QUuid>>& touchedIds) {
    if (touchedIds && !touchedIds->contains(activity_.id)) {
        return;
    }
    // Only the related data is read again here; activity_ itself changes through
    // applyIncomingActivity() or a save's answer.
    reloadRelatedData();
}

void ActivityDetailController::reloadRelatedData() {
    reloadGroupMessages();
    // Two quick calls get generations 1 and 2; answer 1 then finds the counter at 2 and is
    // ignored, whichever answer arrives first.
    const quint64 generation = ++relatedGeneration_;
    relatedLoadPending_ = true;
    store_.loadRelated(activity_.id, [this, generation, alive = std::weak_ptr<bool>(alive_)](
                                         std::expected<ActivityRelatedData, QString> result) {
        const auto token = alive.lock();
        // The token is tested first, because reading relatedGeneration_ goes through `this`.
        if (!token || !*token || generation != relatedGeneration_) {
            return;
        }
        // Reached only by the newest load, whether it failed or not, so an overtaken answer cannot
        // end the pending state early.
        relatedLoadPending_ = false;
        // A failed load keeps what the screen shows, and does not count
        // as loaded: Close then asks the store instead.
        if (!result) {
            return;
        }
        related_ = std::move(*result);
        relatedLoaded_ = true;
        const ActivityOrigin origin =
            activity_.channelId ? store_.origin(*activity_.channelId) : ActivityOrigin{};
        originChannel_ = origin.channel;
        originSource_ =
            activity_.source ? std::optional<Source>(*activity_.source) : origin.connectionSource;
        notifyChanged();
    });
}

void ActivityDetailController::reloadGroupMessages() {
    // Raised even when there turns out to be no group, so that an answer still under way cannot
    // refill the list cleared below.
    const quint64 generation = ++groupGeneration_;
    const std::optional<MessageGroup> group =
        activity_.messageGroupId ? store_.messageGroup(*activity_.messageGroupId) : std::nullopt;
    if (!group || group->messageIds.isEmpty()) {
        if (!groupLive_.isEmpty()) {
            groupLive_.clear();
            notifyChanged();
        }
        return;
    }
    store_.liveMessages(group->messageIds,
                        [this, generation, alive = aliveCheck()](QList<Message> live) {
                            if (!alive() || generation != groupGeneration_) {
                                return;
                            }
                            groupLive_ = std::move(live);
                            notifyChanged();
                        });
}

void ActivityDetailController::handleFocusChange(const std::optional<ActivityField>& field) {
    focusedField_ = field;
    if (!field || field->kind != ActivityField::Kind::title) {
        commitTitle();
    }
}

void ActivityDetailController::commitTitle() {
    const QString trimmed = editedTitle_.trimmed();
    // A blank field falls back to the current title and so ends in the early return. "  Lunch "
    // becomes "Lunch" and is saved only if the title differs from that.
    const QString candidate = trimmed.isEmpty() ? activity_.title : trimmed;
    if (candidate == activity_.title) {
        return;
    }
    save([candidate](Activity& a) { a.title = candidate; });
}

void ActivityDetailController::save(std::function<void(Activity&)> edit) {
    // The edit is handed over to the store; the alive check guards only the answer, so the
    // controller's end does not withdraw the write.
    store_.editActivity(activity_.id, std::move(edit), calendar_,
                        [this, alive = aliveCheck()](const EditOutcome& outcome) {
                            if (alive()) {
                                applySaveOutcome(outcome);
                            }
                        });
}

// `stored` must be filled for the unchanged and saved outcomes, which read it directly; only a
// failed outcome may come without it. When the activity is gone, activity_ stays as it was.
void ActivityDetailController::applySaveOutcome(const EditOutcome& outcome) {
    switch (outcome.kind) {
        case EditOutcome::Kind::gone:
            toast(QStringLiteral("This activity no longer exists."));
            return;
        case EditOutcome::Kind::failed:
            // The screen keeps the stored value; the editor texts keep their edits.
            if (outcome.stored) {
                activity_ = *outcome.stored;
            }
            toast(saveFailedText());
            notifyChanged();
            return;
        case EditOutcome::Kind::unchanged:
            // Nothing changes in the store: no write, no provider write-back, no flash.
            activity_ = *outcome.stored;
            return;
        case EditOutcome::Kind::saved:
            break;
    }
    activity_ = *outcome.stored;
    // Set before the notification, so that the screen already reads didJustSave_ as true when it
    // refreshes.
    flashSaved();
    notifyChanged();
}

namespace {

bool holdsOffset(const Activity& a, qint64 minutesBefore) {
    return a.reminders && std::ranges::any_of(*a.reminders, [minutesBefore](const auto& r) {
               return r.minutesBefore == minutesBefore;
           });
}

}  // namespace

bool ActivityDetailController::hasReminder(qint64 minutesBefore) const {
    return holdsOffset(activity_, minutesBefore);
}

void ActivityDetailController::addReminder(ReminderPreset preset) {
    const qint64 m = presetMinutes(preset);
    if (hasReminder(m)) {
        return;
    }
    save([m](Activity& a) {
        // Checked again on the stored activity, which may have gained this offset since the check
        // on the screen's copy.
        if (holdsOffset(a, m)) {
            return;
        }
        QList<ActivityReminder> list = a.reminders.value_or(QList<ActivityReminder>{});
        list.push_back({QString::fromLatin1(kPopupReminderMethod), m});
        a.reminders = std::move(list);
    });
}

void ActivityDetailController::removeReminder(const QString& method, qint64 minutesBefore) {
    save([method, minutesBefore](Activity& a) {
        QList<ActivityReminder> list = a.reminders.value_or(QList<ActivityReminder>{});
        // Both parts must match: removing one method's reminder at 10 minutes leaves another
        // method's reminder at 10 in place.
        list.removeIf([&](const ActivityReminder& r) {
            return r.minutesBefore == minutesBefore && r.method == method;
        });
        a.reminders = list.isEmpty() ? std::nullopt : std::optional(std::move(list));
    });
}

void ActivityDetailController::flashSaved() {
    // A new save restarts the full 1800 ms: saves at 0 and 1000 ms keep the flash until 2800 ms.
    // Without the cancel, the first timer would end it at 1800 ms.
    if (flashTimer_) {
        scheduler_.cancel(*flashTimer_);
    }
    didJustSave_ = true;
    flashTimer_ = scheduler_.after(kSavedFlash, [this] {
        flashTimer_.reset();
        didJustSave_ = false;
        notifyChanged();
    });
}

std::optional<bool> ActivityDetailController::isBlankLocal() const {
    const bool synced =
        activity_.channelId.has_value() || (activity_.key.has_value() && !activity_.key->isEmpty());
    if (synced) {
        return false;
    }
    // Either title is enough: one typed but not yet stored, or a stored one whose field was just
    // emptied.
    const bool titled = !editedTitle_.trimmed().isEmpty() || !activity_.title.isEmpty();
    // Typed notes count even while their save is still pending.
    const bool described = (activity_.description && !activity_.description->isEmpty()) ||
                           !notesText_.trimmed().isEmpty();
    if (titled || described) {
        return false;
    }
    if (relatedLoaded_) {
        return related_.items.isEmpty() && related_.resources.isEmpty();
    }
    // Not loaded yet: only what the store holds can tell.
    return std::nullopt;
}

ActivityDetailController::CloseOutcome ActivityDetailController::close() {
    // Comes first so that a typed title is sent off; isBlankLocal() also reads the editor text, so
    // the answer need not be back for the title to count.
    commitTitle();
    const std::optional<bool> blank = isBlankLocal();
    if (blank && !*blank) {
        return CloseOutcome::kept;
    }
    if (blank) {
        if (auto deleted = store_.deleteActivity(activity_.id); !deleted) {
            return CloseOutcome::deleteFailed;
        }
        return CloseOutcome::deleted;
    }
    // The store answers whether it held nothing of it; the screen may be gone by then.
    auto outcome = std::make_shared<std::optional<CloseOutcome>>();
    // The callback may run during this call or later. It captures only the shared slot, not
    // `this`, so a late answer has a valid place to write to even after the controller is gone.
    store_.deleteIfBare(activity_.id, [outcome](std::expected<bool, QString> deleted) {
        *outcome = !deleted ? CloseOutcome::deleteFailed
                            : (*deleted ? CloseOutcome::deleted : CloseOutcome::kept);
    });
    // An answer given during the call is returned as it is; an empty slot means that the store has
    // yet to answer.
    return outcome->value_or(CloseOutcome::pending);
}

void ActivityDetailHost::show(const Activity& activity) {
    if (current_ && current_->activity().id == activity.id) {
        current_->applyIncomingActivity(activity);
        return;
    }
    // The old controller commits its title before the factory builds the next one.
    clear();
    current_ = factory_(activity);
    // Runs after current_ is set, so a handler called from here already finds the new controller
    // through current(). The factory must return a controller, since it is used unchecked.
    current_->handleAppear();
}

void ActivityDetailHost::clear() {
    if (current_) {
        // Must come before the reset: the controller's destructor cancels timers but does not
        // commit the title.
        current_->handleDisappear();
        current_.reset();
    }
}

}  // namespace corvanta::desktop
