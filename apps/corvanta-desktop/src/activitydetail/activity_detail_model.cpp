/*
 * Turns the controller's state into values QML can bind to and sends QML's calls back to the
 * controller. A change in the controller arrives through its change handler in refresh(), which
 * rebuilds the list rows, compares them with the last ones and emits the signals. Changes made
 * elsewhere arrive as queued notifications, and those that may concern the shown activity lead
 * through a restarted timer to reread(), which asks the store and gives a differing result to the
 * controller. Rows carry ids as text, and the invokables parse that text back.
 */
#include "activitydetail/activity_detail_model.hpp"

#include <QPointer>
#include <QVariantMap>
#include <algorithm>

#include "data/change_names.hpp"
#include "live/queued_observer.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// Quiet time before the activity is read again. Each further matching notification restarts it:
// with notifications at 0, 50 and 100 ms there is one read, about 220 ms after the first.
constexpr std::chrono::milliseconds kRereadDebounce{120};

// Text that does not parse becomes the null QUuid. The invokables below pass the result on without
// a check of their own.
QUuid idFrom(const QString& text) {
    return parseUuid(text).value_or(QUuid());
}

}  // namespace

// The store and the scheduler are kept by reference and must outlive the model; the destructor may
// still cancel a timer. The handlers may capture a bare this because the model owns the controller
// that holds them.
ActivityDetailModel::ActivityDetailModel(std::unique_ptr<ActivityDetailController> controller,
                                         ActivityDetailStore& store, Scheduler& scheduler,
                                         QObject* parent)
    : QObject(parent), c_(std::move(controller)), store_(store), scheduler_(scheduler) {
    c_->setChangeHandler([this] { refresh(); });
    c_->setCloseHandler([this] { emit closeRequested(); });
    // Observers run under the centre's lock: hand the change over to this object's thread.
    token_ =
        observeQueued(ChangeCenter::shared(), changes::activitiesUpdated, this,
                      [this](const ChangeNotification& n) {
                          // Empty when the notification names no ids, which is different from a
                          // set that lacks the shown one.
                          const auto touched = uuidSet(n, changes::touchedIdsKey);
                          // The controller is told about changes to other activities too; only the
                          // reread below is limited to the shown one.
                          c_->handleActivitiesUpdated(touched);
                          // Without ids the change may concern any activity, so it counts as a
                          // hit. With ids A and B while C is shown, no read is scheduled.
                          if (!touched || touched->contains(c_->activity().id)) {
                              if (rereadTimer_) {
                                  scheduler_.cancel(*rereadTimer_);
                              }
                              rereadTimer_ = scheduler_.after(
                                  kRereadDebounce, [self = QPointer<ActivityDetailModel>(this)] {
                                      if (self) {
                                          // The handle is dropped as soon as the timer has fired,
                                          // so neither a later notification nor the destructor
                                          // cancels a timer that is already done. The QPointer
                                          // test above covers a model destroyed before the timer
                                          // ran.
                                          self->rereadTimer_.reset();
                                          self->reread();
                                      }
                                  });
                          }
                      });
    // A message group saved anywhere changes the group messages shown.
    groupsToken_ = observeQueued(ChangeCenter::shared(), changes::messageGroupsUpdated, this,
                                 [this](const ChangeNotification&) { emit changed(); });
    // The handlers are in place before this call, so a change it reports already reaches
    // refresh(). The lists are built afterwards to include what it did, and the stored copy is
    // asked for last, to be compared with the controller's activity as it then stands.
    c_->handleAppear();
    lists_ = buildLists();
    reread();
}

// Emits listsChanged only when a row's content differs, but changed on each call, since the single
// values are not compared.
void ActivityDetailModel::refresh() {
    Lists next = buildLists();
    if (!(next == lists_)) {
        // Stored before the signal goes out, because bindings call checklist() and the other list
        // getters while it is being emitted.
        lists_ = std::move(next);
        emit listsChanged();
    }
    emit changed();
}

// The observers and the pending timer go first, so no new reread is set up during teardown. The
// members are destroyed after this body, so the controller is still there for handleDisappear().
ActivityDetailModel::~ActivityDetailModel() {
    ChangeCenter::shared().remove(token_);
    ChangeCenter::shared().remove(groupsToken_);
    if (rereadTimer_) {
        scheduler_.cancel(*rereadTimer_);
    }
    c_->handleDisappear();
}

// Two things are remembered with each request: its number and a copy of the activity as it was
// when asked. If reads 4 and 5 are both under way, readGeneration_ is 5 and the answer to 4 is
// dropped, even when it arrives last.
void ActivityDetailModel::reread() {
    const quint64 generation = ++readGeneration_;
    const Activity asked = c_->activity();
    QPointer<ActivityDetailModel> self(this);
    store_.loadActivity(
        asked.id, [self, generation, asked](std::expected<std::optional<Activity>, QString> read) {
            // The order matters: self has to be tested before the other two conditions use it. The
            // last one drops an answer when the activity was edited during the read, since
            // applying it would put the older stored value over the edit.
            if (!self || generation != self->readGeneration_ || self->c_->activity() != asked) {
                return;
            }
            // A deleted or unreadable activity keeps what the screen shows.
            if (read && *read && **read != asked) {
                // An answer equal to the shown activity does not get here, so a read that brings
                // nothing new causes no update.
                self->c_->applyIncomingActivity(**read);
            }
        });
}

QString ActivityDetailModel::activityId() const {
    return uuidUpper(c_->activity().id);
}

bool ActivityDetailModel::isEvent() const {
    return c_->activity().type == Activity::ActivityType::event;
}

bool ActivityDetailModel::titleFocusRequested() const {
    return c_->focusedField() == ActivityField::of(ActivityField::Kind::title);
}

// Generation under way wins over the queued text. A pending event gets an empty string, as the
// queued text is kept for the other types.
QString ActivityDetailModel::aiStatusText() const {
    if (generating_) {
        return QStringLiteral("AI is generating activity details...");
    }
    const Activity& a = c_->activity();
    if (a.status == Activity::Status::pending && a.type != Activity::ActivityType::event) {
        return QStringLiteral("Queued for AI enrichment\u2026");
    }
    return {};
}

// Setting the same value again emits nothing, which also stops a two-way QML binding from going
// round in circles.
void ActivityDetailModel::setGenerating(bool on) {
    if (generating_ != on) {
        generating_ = on;
        refresh();
    }
}

QString ActivityDetailModel::meetingLabel() const {
    const auto join = c_->meetingJoin();
    return join ? join->label : QString();
}

// Builds fresh rows from the controller without touching lists_, so refresh() can compare old and
// new. A value that QML rows show must be put in its map here, or a change to it alone would go
// unnoticed.
ActivityDetailModel::Lists ActivityDetailModel::buildLists() const {
    Lists out;
    const auto& items = c_->checklistItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ActivityItem& item = items.at(i);
        QVariantMap row;
        row[QStringLiteral("id")] = uuidUpper(item.id);
        // The stored title: a field being edited keeps its own text until it commits.
        row[QStringLiteral("title")] = item.title;
        row[QStringLiteral("done")] = item.isCompleted;
        // With three items, row 0 can only move down (0 + 1 < 3) and row 2 only up (2 + 1 is not
        // below 3). A single item can do neither.
        row[QStringLiteral("canMoveUp")] = i > 0;
        row[QStringLiteral("canMoveDown")] = i + 1 < items.size();
        out.checklist << row;
    }
    for (const ActivityResource& r : c_->resources()) {
        QVariantMap row;
        row[QStringLiteral("id")] = uuidUpper(r.id);
        row[QStringLiteral("type")] = toText(r.resourceType);
        row[QStringLiteral("title")] = referenceDisplayTitle(r);
        row[QStringLiteral("subtitle")] = c_->referenceSubtitle(r);
        row[QStringLiteral("canOpen")] = c_->canOpenReference(r);
        out.references << row;
    }
    for (const Message& m : c_->groupMessages()) {
        QVariantMap row;
        row[QStringLiteral("id")] = uuidUpper(m.id);
        row[QStringLiteral("title")] = m.title;
        row[QStringLiteral("sender")] = m.sender.value_or(QString());
        out.groupMessages << row;
    }
    for (const ActivityReminder& r : displayedReminders(c_->activity())) {
        QVariantMap chip;
        // Method and minutes travel with the label because removeReminder() needs both to name the
        // reminder.
        chip[QStringLiteral("method")] = r.method;
        chip[QStringLiteral("minutes")] = r.minutesBefore;
        chip[QStringLiteral("label")] = reminderLabel(r.minutesBefore);
        out.reminders << chip;
    }
    return out;
}

QString ActivityDetailModel::progressText() const {
    return checklistProgressText(c_->checklistItems());
}

double ActivityDetailModel::progress() const {
    return checklistProgress(c_->checklistItems());
}

// An empty string stands for no drag, as the property has no null value.
QString ActivityDetailModel::draggingId() const {
    const auto id = c_->checklistDraggingItemId();
    return id ? uuidUpper(*id) : QString();
}

QString ActivityDetailModel::dropTargetId() const {
    const auto t = c_->checklistDropTarget();
    return t ? uuidUpper(t->id) : QString();
}

// Also false when there is no drop target, so it means "before" only while dropTargetId() is not
// empty.
bool ActivityDetailModel::dropAfter() const {
    const auto t = c_->checklistDropTarget();
    return t && t->placement == ReorderDropPlacement::after;
}

void ActivityDetailModel::removeGroupMessage(const QString& id) {
    c_->removeMessageFromGroup(idFrom(id));
}

QString ActivityDetailModel::location() const {
    return c_->activity().location.value_or(QString());
}

bool ActivityDetailModel::canAnswer() const {
    return isEvent() && c_->canAnswerInvitation();
}

// Worked out anew on each read and not kept in lists_, so the held marks follow the changed
// signal. The raw value of an entry is what addReminder() takes back.
QVariantList ActivityDetailModel::reminderPresets() const {
    QVariantList out;
    for (ReminderPreset p : kAllReminderPresets) {
        QVariantMap entry;
        entry[QStringLiteral("raw")] = rawValue(p);
        entry[QStringLiteral("title")] = presetTitle(p);
        entry[QStringLiteral("held")] = c_->hasReminder(presetMinutes(p));
        out << entry;
    }
    return out;
}

void ActivityDetailModel::addReminder(const QString& preset) {
    // A text that matches no preset is ignored.
    if (const auto p = reminderPresetFromRaw(preset)) {
        c_->addReminder(*p);
    }
}

QString ActivityDetailModel::attendance() const {
    return c_->ownAttendeeStatus().value_or(QString());
}

QString ActivityDetailModel::feedbackTitle() const {
    const auto& f = c_->completionFeedback();
    return f ? f->title : QString();
}

QString ActivityDetailModel::feedbackDetail() const {
    const auto& f = c_->completionFeedback();
    // Two optionals are tested in turn: there may be no feedback, or feedback without a detail
    // line. Both give an empty string.
    return f && f->detail ? *f->detail : QString();
}

QString ActivityDetailModel::deleteLabel() const {
    return isEvent() ? QStringLiteral("Delete Event") : QStringLiteral("Delete Activity");
}

QVariantList ActivityDetailModel::deleteButtons() const {
    QVariantList out;
    for (DeleteChoice choice : c_->deleteDialog().buttons) {
        QVariantMap b;
        // The enum crosses QML as a number, and chooseDelete() casts it back.
        b[QStringLiteral("choice")] = static_cast<int>(choice);
        b[QStringLiteral("title")] = deleteChoiceTitle(choice);
        b[QStringLiteral("destructive")] = choice != DeleteChoice::cancel;
        out << b;
    }
    return out;
}

void ActivityDetailModel::commitTitle() {
    c_->commitTitle();
}

// A name other than these three leaves the optional empty, which tells the controller that none of
// them has the focus. The refresh afterwards makes QML read titleFocusRequested again.
void ActivityDetailModel::focusChanged(const QString& field) {
    using K = ActivityField::Kind;
    std::optional<ActivityField> f;
    if (field == u"title") {
        f = ActivityField::of(K::title);
    } else if (field == u"description") {
        f = ActivityField::of(K::description);
    } else if (field == u"newChecklist") {
        f = ActivityField::of(K::newChecklist);
    }
    c_->handleFocusChange(f);
    refresh();
}

void ActivityDetailModel::toggleItem(const QString& id) {
    c_->toggleChecklistItem(idFrom(id));
}

void ActivityDetailModel::setDraft(const QString& id, const QString& text) {
    c_->setChecklistDraft(idFrom(id), text);
}

void ActivityDetailModel::commitDraft(const QString& id) {
    c_->commitChecklistDraft(idFrom(id));
}

void ActivityDetailModel::deleteItem(const QString& id) {
    c_->deleteChecklistItem(idFrom(id));
}

void ActivityDetailModel::convertItem(const QString& id) {
    c_->convertChecklistItemToActivity(idFrom(id));
}

void ActivityDetailModel::stepItem(const QString& id, bool up) {
    c_->stepChecklistItem(idFrom(id), up ? ReorderStep::upward : ReorderStep::downward);
}

// Only the vertical extent comes from the row. The x of 0 and width of 1 are fillers that keep the
// rectangle from being empty.
void ActivityDetailModel::reportRowFrame(const QString& id, double y, double height) {
    // Rows report one by one; a row reported again replaces its frame, and rows no longer in
    // the checklist drop out.
    mergeChecklistRowFrames(rowFrames_, {{idFrom(id), QRectF(0, y, 1, height)}});
    const auto& items = c_->checklistItems();
    rowFrames_.removeIf([&items](const std::pair<QUuid, QRectF>& frame) {
        return std::ranges::none_of(
            items, [&frame](const ActivityItem& i) { return i.id == frame.first; });
    });
    // The controller gets the whole pruned set after each report, not just the row that changed.
    c_->setChecklistRowFrames(rowFrames_);
}

void ActivityDetailModel::dragTo(const QString& id, double y) {
    c_->updateChecklistDrag(idFrom(id), y);
}

void ActivityDetailModel::dragEnd(const QString& id, double y) {
    c_->endChecklistDrag(idFrom(id), y);
}

void ActivityDetailModel::dismissCompletePrompt() {
    c_->dismissChecklistCompletePrompt();
    refresh();
}

// There are three ways out. A run already going returns false and starts nothing; a needed
// confirmation returns true and also starts nothing, leaving the caller to call
// regenerateChecklist(); otherwise the run starts here and false is returned. So false means
// "nothing to ask", not "started".
bool ActivityDetailModel::requestChecklistGeneration() {
    if (c_->isRegeneratingChecklist()) {
        return false;
    }
    if (c_->checklistGenerationNeedsConfirmation()) {
        return true;
    }
    c_->regenerateChecklist();
    return false;
}

void ActivityDetailModel::removeReference(const QString& id) {
    c_->removeResource(idFrom(id));
}

void ActivityDetailModel::openReference(const QString& id) {
    c_->openReference(idFrom(id));
}

void ActivityDetailModel::openGroupMessage(const QString& id) {
    c_->openGroupMessage(idFrom(id));
}

// An answer other than these three sends no response.
void ActivityDetailModel::respond(const QString& answer) {
    if (answer == u"accepted") {
        c_->respond(DetailAttendeeResponse::accepted);
    } else if (answer == u"tentative") {
        c_->respond(DetailAttendeeResponse::tentative);
    } else if (answer == u"declined") {
        c_->respond(DetailAttendeeResponse::declined);
    }
}

void ActivityDetailModel::chooseDelete(int choice) {
    c_->deleteDialogChoice(static_cast<DeleteChoice>(choice));
}

// The controller closes before the signal goes out, because a receiver may take the whole screen
// down in response.
void ActivityDetailModel::close() {
    c_->close();
    emit closeRequested();
}

}  // namespace corvanta::desktop

#include "moc_activity_detail_model.cpp"
