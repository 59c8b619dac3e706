// The detail screen's section actions: notes, location and invitation answers, the checklist
// (with its reordering, the model's checklist and the conversion of an item), references,
// status and completion, the meeting link and deletion.

#include <QLocale>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <utility>

#include "activitydetail/activity_detail_controller.hpp"
#include "models/display/time_of_day.hpp"
#include "records/thread_reference_metadata.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

// How long the completion banner stays up. completeActivity() refuses to run while a banner is
// set, so this is also the shortest gap between two completions that succeed.
constexpr std::chrono::milliseconds kCompletionBanner{1800};

// Gives the position of the first item with this id, or nullopt. The position holds only until the
// list next changes, so each caller looks it up again instead of keeping it.
std::optional<qsizetype> indexOfItem(const QList<ActivityItem>& items, const QUuid& id) {
    const auto it = std::ranges::find(items, id, &ActivityItem::id);
    return it == items.end() ? std::nullopt : std::optional(it - items.begin());
}

}  // namespace

// ---- notes

void ActivityDetailController::editNotes(const QString& text) {
    // The text is compared with the last typed text, not with the stored notes, so a repeated
    // signal for the same text schedules no second save.
    if (text == notesText_) {
        return;
    }
    notesText_ = text;
    if (!notesSaver_) {
        return;
    }
    // The outcome arrives later, perhaps after this controller is gone. The callbacks in these
    // methods therefore carry an aliveCheck() and ask it before they touch a member.
    notesSaver_->schedule(activity_.id, text,
                          [this, alive = aliveCheck()](const NotesSaveOutcome& outcome) {
                              if (alive()) {
                                  applyNotesOutcome(outcome);
                              }
                          });
}

// Takes over the stored activity after a save but leaves notesText_ alone, so whatever the user
// typed while the save ran stays on screen. After gone or failed, activity_ keeps its earlier
// value too, and only a toast tells of it.
void ActivityDetailController::applyNotesOutcome(const NotesSaveOutcome& outcome) {
    switch (outcome.kind) {
        case EditOutcome::Kind::saved:
            // An outcome of kind saved or unchanged must carry the stored activity, as it is
            // dereferenced without a test.
            activity_ = *outcome.stored;
            flashSaved();
            break;
        case EditOutcome::Kind::unchanged:
            activity_ = *outcome.stored;
            break;
        case EditOutcome::Kind::gone:
            toast(QStringLiteral("This activity no longer exists."));
            break;
        case EditOutcome::Kind::failed:
            toast(QStringLiteral("Couldn't save your changes. Please try again."));
            break;
    }
    notifyChanged();
}

// ---- properties

void ActivityDetailController::setGroup(const std::optional<QUuid>& group) {
    // Choosing the current group again writes nothing. Otherwise activity_ changes before the
    // store is told, so the screen shows the new group without waiting.
    if (group == activity_.groupId) {
        return;
    }
    activity_.groupId = group;
    store_.moveToGroup(activity_.id, group);
    notifyChanged();
}

// ---- event section

void ActivityDetailController::setLocation(const QString& text) {
    // Blank text becomes nullopt, which clears the location. Other text is kept exactly as typed:
    // trimming serves only the blank test, so " Room 4" keeps its leading space.
    const std::optional<QString> value =
        text.trimmed().isEmpty() ? std::nullopt : std::optional(text);
    if (value == activity_.location) {
        return;
    }
    save([value](Activity& a) { a.location = value; });
}

// Two conditions must hold: the store finds the user among the attendees, and it allows an answer
// to this event.
bool ActivityDetailController::canAnswerInvitation() {
    return store_.ownAttendeeIndex(activity_).has_value() && store_.canRespondToEvent(activity_);
}

// The index comes from the store while the list belongs to activity_, so it is checked against the
// list's bounds before at(), which requires a valid index. Any mismatch reads as no status.
std::optional<QString> ActivityDetailController::ownAttendeeStatus() {
    const auto index = store_.ownAttendeeIndex(activity_);
    if (!index || !activity_.attendees || *index < 0 || *index >= activity_.attendees->size()) {
        return std::nullopt;
    }
    return activity_.attendees->at(*index).status;
}

// Nothing changes on screen until the store hands back the updated activity. Without one,
// activity_ stays as it was and no message appears.
void ActivityDetailController::respond(DetailAttendeeResponse response) {
    store_.respondToEvent(activity_, response,
                          [this, alive = aliveCheck()](std::optional<Activity> updated) {
                              if (alive() && updated) {
                                  activity_ = std::move(*updated);
                                  notifyChanged();
                              }
                          });
}

// ---- checklist

void ActivityDetailController::replaceItem(const ActivityItem& item) {
    // Changes the list in memory only, and an unknown id changes nothing. The caller saves the
    // item itself.
    for (ActivityItem& existing : related_.items) {
        if (existing.id == item.id) {
            existing = item;
        }
    }
}

// Call this after the store has been given the write, not before. A load that is still pending may
// have read the rows as they were before it, and its result would bring the old checklist back;
// asking again gets the new rows.
void ActivityDetailController::checklistWritten() {
    // Loads and writes share the database's serial queue: a load asked for now reads this write.
    if (relatedLoadPending_) {
        reloadRelatedData();
    }
}

void ActivityDetailController::addChecklistItem(const QString& title) {
    const QString trimmed = trimBlanks(title);
    if (trimmed.isEmpty()) {
        return;
    }
    // One past the largest position: the count collides with a kept position after deletions.
    qint64 position = 0;
    // Positions 0 and 2, left after a deletion, give 3, where the count would give 2 again. An
    // empty list gives 0.
    for (const ActivityItem& i : std::as_const(related_.items)) {
        position = std::max(position, i.position + 1);
    }
    const Instant at = now();
    // One instant serves as both creation and update time, so a new item starts with the two
    // equal.
    ActivityItem item{QUuid::createUuid(), activity_.id, trimmed, false, position, at, at};
    related_.items.push_back(item);
    store_.saveChecklistItem(item);
    checklistWritten();
    focusedField_ = ActivityField::of(ActivityField::Kind::newChecklist);
    notifyChanged();
}

void ActivityDetailController::toggleChecklistItem(const QUuid& id) {
    const auto index = indexOfItem(related_.items, id);
    if (!index) {
        return;
    }
    ActivityItem copy = related_.items.at(*index);
    copy.isCompleted = !copy.isCompleted;
    replaceItem(copy);
    store_.saveChecklistItem(copy);
    checklistWritten();
    // The check runs after replaceItem(), so it sees the new state. With two of three items done,
    // ticking the third raises the prompt; unticking an item never does, nor does ticking one in a
    // completed activity.
    const bool allDone = std::ranges::all_of(related_.items, &ActivityItem::isCompleted);
    if (copy.isCompleted && allDone && activity_.status != Activity::Status::completed) {
        checklistCompletePrompt_ = true;
    }
    notifyChanged();
}

// Ends the editing of one item's title. The draft is dropped in every case, so blank text brings
// the stored title back instead of saving an empty one.
void ActivityDetailController::commitChecklistDraft(const QUuid& id) {
    const auto draft = drafts_.find(id);
    if (draft == drafts_.end()) {
        return;
    }
    // The text is copied out first because erase() invalidates the iterator.
    const QString trimmed = draft->trimmed();
    drafts_.erase(draft);
    const auto index = indexOfItem(related_.items, id);
    // Nothing is saved here, but the draft is gone, so the views still have to be told.
    if (!index || trimmed.isEmpty() || trimmed == related_.items.at(*index).title) {
        notifyChanged();
        return;
    }
    ActivityItem copy = related_.items.at(*index);
    copy.title = trimmed;
    replaceItem(copy);
    store_.saveChecklistItem(copy);
    checklistWritten();
    notifyChanged();
}

void ActivityDetailController::deleteChecklistItem(const QUuid& id) {
    // The item and its draft go together; a draft left behind would count as a difference in the
    // comparison regenerateChecklist() makes before it replaces the list.
    related_.items.removeIf([&id](const ActivityItem& i) { return i.id == id; });
    drafts_.remove(id);
    store_.deleteChecklistItem(id);
    checklistWritten();
    notifyChanged();
}

// The shared end of dragging and stepping. The move carries the whole list in its new order plus
// the items whose stored values changed; the first goes to the screen, the second to the store. No
// move means that nothing happens, not even a notification.
void ActivityDetailController::applyChecklistMove(const std::optional<ChecklistMove>& move) {
    if (!move) {
        return;
    }
    related_.items = move->items;
    // A move that changes no stored value writes nothing.
    if (!move->changed.isEmpty()) {
        store_.saveChecklistItems(move->changed);
        checklistWritten();
    }
    notifyChanged();
}

void ActivityDetailController::moveChecklistItem(const QUuid& id, const QUuid& target,
                                                 ReorderDropPlacement placement) {
    // The namespace must be spelled out: inside the class the plain name finds this method, not
    // the free function that works out the move.
    applyChecklistMove(
        corvanta::desktop::moveChecklistItem(related_.items, id, target, placement, now()));
}

void ActivityDetailController::stepChecklistItem(const QUuid& id, ReorderStep step) {
    applyChecklistMove(corvanta::desktop::stepChecklistItem(related_.items, id, step, now()));
}

void ActivityDetailController::updateChecklistDrag(const QUuid& id, double y) {
    draggingId_ = id;
    // The target is worked out afresh from the row frames at each step, so it can also become
    // empty again when the pointer leaves every valid place.
    dropTarget_ = corvanta::desktop::checklistDropTarget(y, rowFrames_, id);
    notifyChanged();
}

void ActivityDetailController::endChecklistDrag(const QUuid& id, double y) {
    // The last position counts too: the target is recomputed for the release point instead of
    // using the one from the previous movement.
    updateChecklistDrag(id, y);
    // The target is copied and the drag state cleared before the move, because the move itself
    // notifies and the views must not see a drag still going on. A drop without a target only
    // clears the state.
    const std::optional<ReorderDropTarget> target = dropTarget_;
    draggingId_.reset();
    dropTarget_.reset();
    if (target) {
        moveChecklistItem(id, target->id, target->placement);
    }
    notifyChanged();
}

// Turns an item into a task of its own in the same group. The store's answer decides the rest: on
// success the item is deleted, on failure it stays and can be converted again.
void ActivityDetailController::convertChecklistItemToActivity(const QUuid& id) {
    const auto index = indexOfItem(related_.items, id);
    if (!index) {
        return;
    }
    const ActivityItem& item = related_.items.at(*index);
    // A draft still being typed wins over the stored title, so the task gets the text that is on
    // screen. A draft of blanks alone stops the conversion.
    const QString title = drafts_.value(id, item.title).trimmed();
    // While a save for this item is under way, a second request is ignored; otherwise one item
    // could become two tasks.
    if (title.isEmpty() || convertingItems_.contains(id)) {
        return;
    }
    const Instant at = now();
    Activity task;
    task.id = QUuid::createUuid();
    task.type = Activity::ActivityType::task;
    task.title = title;
    task.startTime = at;
    // One hour after the start, in seconds.
    task.endTime = Instant{at.secondsSince1970 + 3600.0};
    task.mode = Activity::Mode::background;
    task.status = Activity::Status::ready;
    task.color = QStringLiteral("#007AFF");
    task.persistedCreatedAt = at;
    task.persistedUpdatedAt = at;
    task.groupId = activity_.groupId;
    task.groupSortOrder = 0;
    task.priorityRaw = Activity::Priority::normal;
    task = task.defaultingToSomeday();
    // The item stays until the new activity is stored: a failed save loses nothing.
    convertingItems_.insert(id);
    store_.saveActivity(task, [this, alive = aliveCheck(), id](std::expected<void, QString> saved) {
        if (!alive()) {
            return;
        }
        // Released on success and failure alike, or a failed item could not be tried again.
        convertingItems_.remove(id);
        if (!saved) {
            toast(QStringLiteral("Couldn't convert that item. Please try again."));
            return;
        }
        deleteChecklistItem(id);
        toast(QStringLiteral("Converted to activity."));
    });
}

bool ActivityDetailController::checklistGenerationNeedsConfirmation() const {
    return !related_.items.isEmpty();
}

// Replaces the checklist in three steps, each started by the answer to the one before: ask the
// proposer for titles, read the stored list, then write the new one. The user may go on editing
// meanwhile, so the state at the start is kept and compared just before the write. Each way out
// while the controller is alive passes through finish, which clears regenerating_; a path that
// skipped it would block later requests.
void ActivityDetailController::regenerateChecklist() {
    if (regenerating_ || !proposer_) {
        return;
    }
    struct Snapshot {
        QList<ActivityItem> items;
        QHash<QUuid, QString> drafts;
        QString title;
        QString notes;
    };
    // One shared copy serves the nested callbacks, which run after this method has returned.
    auto snapshot =
        std::make_shared<Snapshot>(Snapshot{related_.items, drafts_, editedTitle_, notesText_});
    regenerating_ = true;
    notifyChanged();
    // It uses this without a check of its own, so each callback asks alive() before calling it.
    const auto finish = [this](const QString& text) {
        toast(text);
        regenerating_ = false;
        notifyChanged();
    };
    proposer_->proposeChecklist(
        activity_, editedTitle_, notesText_,
        [this, alive = aliveCheck(), snapshot,
         finish](std::expected<QStringList, QString> proposed) {
            if (!alive()) {
                return;
            }
            if (!proposed) {
                finish(QStringLiteral("Couldn't regenerate the checklist: ") + proposed.error());
                return;
            }
            // No usable set of titles ends the run here, before the stored list is touched.
            const auto titles = ActivityItem::normalizedStepTitles(*proposed);
            if (!titles) {
                finish(QStringLiteral(
                    "AI couldn't make a useful 3\u20136 item checklist. Try again."));
                return;
            }
            store_.readChecklist(
                activity_.id, [this, alive, snapshot, finish, titles = *titles](
                                  std::expected<QList<ActivityItem>, QString> stored) {
                    if (!alive()) {
                        return;
                    }
                    // A stored checklist that cannot be read is not an empty one: replacing it
                    // would wipe the real items.
                    const bool unchanged =
                        stored && related_.items == snapshot->items &&
                        drafts_ == snapshot->drafts && *stored == snapshot->items &&
                        editedTitle_ == snapshot->title && notesText_ == snapshot->notes;
                    if (!unchanged) {
                        finish(QStringLiteral(
                            "The activity changed while AI was working. Try again."));
                        return;
                    }
                    const QList<ActivityItem> items =
                        ActivityItem::makeItems(titles, activity_.id, [this] { return now(); });
                    store_.replaceChecklist(
                        activity_.id, items,
                        [this, alive, snapshot, finish,
                         items](std::expected<void, QString> replaced) {
                            if (!alive()) {
                                return;
                            }
                            if (!replaced) {
                                finish(QStringLiteral(
                                    "Couldn't save the regenerated checklist. Try again."));
                                return;
                            }
                            // The screen changes only once the store has confirmed the
                            // replacement, so a failed write leaves the old items and drafts in
                            // place. The prompt is cleared because it spoke of the old items.
                            related_.items = items;
                            drafts_.clear();
                            checklistCompletePrompt_ = false;
                            // The snapshot tells whether there was a list before; related_.items
                            // already holds the new one.
                            finish(snapshot->items.isEmpty()
                                       ? QStringLiteral("Checklist generated.")
                                       : QStringLiteral("Checklist regenerated."));
                        });
                });
        });
}

// ---- references

void ActivityDetailController::addLink(const QString& title, const QString& url) {
    const QString t = trimBlanks(title);
    const QString u = trimBlanks(url);
    // Either field alone is enough. A link without an address is stored with no url, and
    // canOpenReference() then refuses it.
    if (t.isEmpty() && u.isEmpty()) {
        return;
    }
    const Instant at = now();
    ActivityResource link{QUuid::createUuid(),
                          activity_.id,
                          ActivityResource::ResourceType::link,
                          std::nullopt,
                          t,
                          u.isEmpty() ? std::nullopt : std::optional(u),
                          std::nullopt,
                          at,
                          at};
    // The link appears before it is stored and is taken out again if the insert fails. The
    // rollback searches by id, as the list may have changed by then and an index could hit another
    // row.
    related_.resources.push_back(link);
    notifyChanged();
    store_.insertResource(
        link, [this, alive = aliveCheck(), id = link.id](std::expected<void, QString> written) {
            if (!alive() || written) {
                return;
            }
            related_.resources.removeIf([&id](const ActivityResource& r) { return r.id == id; });
            toast(QStringLiteral("Couldn't add that link. Please try again."));
            notifyChanged();
        });
}

void ActivityDetailController::removeResource(const QUuid& id) {
    const auto it = std::ranges::find(related_.resources, id, &ActivityResource::id);
    // The row and its position are copied before the removal, because a failed delete needs both
    // to restore it.
    std::optional<std::pair<qsizetype, ActivityResource>> removed;
    if (it != related_.resources.end()) {
        removed.emplace(it - related_.resources.begin(), *it);
    }
    related_.resources.removeIf([&id](const ActivityResource& r) { return r.id == id; });
    notifyChanged();
    store_.deleteResource(
        id, [this, alive = aliveCheck(), removed](std::expected<void, QString> deleted) {
            if (!alive() || deleted) {
                return;
            }
            // Put it back where it was: the stored reference is still there.
            if (removed) {
                // The list may have shrunk meanwhile: a row taken from index 4 goes in at 2 when
                // only two remain.
                const qsizetype at = std::min(removed->first, related_.resources.size());
                related_.resources.insert(at, removed->second);
            }
            toast(QStringLiteral("Couldn't remove that reference. Please try again."));
            notifyChanged();
        });
}

// Gives the messages of the activity's group that have no reference of their own, so none is
// listed twice. A conversation reference hides the group entirely, and a missing group gives an
// empty list.
QList<Message> ActivityDetailController::groupMessages() const {
    const bool hasThread = std::ranges::any_of(related_.resources, [](const ActivityResource& r) {
        return r.resourceType == ActivityResource::ResourceType::thread;
    });
    if (hasThread || !activity_.messageGroupId) {
        return {};
    }
    const auto group = store_.messageGroup(*activity_.messageGroupId);
    if (!group) {
        return {};
    }
    QSet<QUuid> referenced;
    for (const ActivityResource& r : related_.resources) {
        if (r.resourceId) {
            referenced.insert(*r.resourceId);
        }
    }
    // Loaded with the references; a message taken out of the group leaves it at once.
    QList<Message> out = groupLive_;
    out.removeIf([&referenced, &group](const Message& m) {
        return referenced.contains(m.id) || !group->messageIds.contains(m.id);
    });
    return out;
}

void ActivityDetailController::removeMessageFromGroup(const QUuid& messageId) {
    if (!activity_.messageGroupId) {
        return;
    }
    auto group = store_.messageGroup(*activity_.messageGroupId);
    if (!group) {
        return;
    }
    // This edits a local copy of the group, which counts only once saved. groupLive_ is not
    // touched: groupMessages() drops the message when the store's group no longer lists it.
    group->messageIds.removeAll(messageId);
    store_.saveMessageGroup(*group);
    notifyChanged();
}

QString ActivityDetailController::referenceSubtitle(const ActivityResource& r) const {
    // A reference with a blank title gets no subtitle at all, not even its url.
    if (trimBlanks(r.title).isEmpty()) {
        return {};
    }
    using T = ActivityResource::ResourceType;
    if (r.resourceType == T::thread) {
        // Conversations are keyed by the reference's own id, messages below by the id they refer
        // to; mixing the two finds nothing. What is not loaded yet falls through to the url, or to
        // empty text.
        if (const auto it = related_.threads.find(r.id); it != related_.threads.end()) {
            return it->messageCount == 1 ? QStringLiteral("1 message")
                                         : QStringLiteral("%1 messages").arg(it->messageCount);
        }
    }
    if (r.resourceType == T::message && r.resourceId) {
        if (const auto it = related_.messages.find(*r.resourceId);
            it != related_.messages.end() && it->sender) {
            return *it->sender;
        }
    }
    return r.url.value_or(QString());
}

bool ActivityDetailController::openLinkReference(const QUuid& id) const {
    const auto it = std::ranges::find(related_.resources, id, &ActivityResource::id);
    if (it == related_.resources.end() ||
        it->resourceType != ActivityResource::ResourceType::link) {
        return false;
    }
    // The address must pass openableLinkUrl() before the opener sees it, so true means that it
    // passed and the opener accepted it.
    const auto url = openableLinkUrl(it->url);
    return url && UrlOpener::shared().open(*url);
}

// Tells whether openReference() has something to try. A link needs only some url, which
// openLinkReference() may still refuse. A conversation needs only the opener, as its content is
// fetched on demand, whereas a message must already be loaded.
bool ActivityDetailController::canOpenReference(const ActivityResource& reference) const {
    switch (reference.resourceType) {
        case ActivityResource::ResourceType::link:
            return reference.url.has_value();
        case ActivityResource::ResourceType::thread:
            return static_cast<bool>(threadOpener_);
        case ActivityResource::ResourceType::message:
            return threadOpener_ && reference.resourceId &&
                   related_.messages.contains(*reference.resourceId);
        case ActivityResource::ResourceType::contact:
        case ActivityResource::ResourceType::document:
            return false;
    }
    return false;
}

void ActivityDetailController::openReference(const QUuid& id) {
    const auto it = std::ranges::find(related_.resources, id, &ActivityResource::id);
    // This gate is what allows the message case below to dereference resourceId and read the map
    // without a lookup of its own.
    if (it == related_.resources.end() || !canOpenReference(*it)) {
        return;
    }
    switch (it->resourceType) {
        case ActivityResource::ResourceType::link:
            (void)openLinkReference(id);
            break;
        case ActivityResource::ResourceType::thread:
            openThreadReference(*it);
            break;
        case ActivityResource::ResourceType::message:
            showThread(MessageThread::fromSingleMessage(related_.messages.value(*it->resourceId)));
            break;
        case ActivityResource::ResourceType::contact:
        case ActivityResource::ResourceType::document:
            break;
    }
}

void ActivityDetailController::openGroupMessage(const QUuid& messageId) {
    // Searching the filtered list means that a message just removed from the group, or referenced
    // in its own right, is not opened.
    for (const Message& m : groupMessages()) {
        if (m.id == messageId) {
            showThread(MessageThread::fromSingleMessage(m));
            return;
        }
    }
}

void ActivityDetailController::showThread(const MessageThread& thread) const {
    if (threadOpener_) {
        threadOpener_(thread);
    }
}

// The cached conversation and messages first; what is missing is asked for, and a conversation
// without messages falls back to the message the reference was anchored on. A screen closed
// meanwhile opens nothing.
void ActivityDetailController::openThreadReference(const ActivityResource& reference) {
    const auto alive = aliveCheck();
    auto withThread = [this, alive, reference](const Thread& thread) {
        // The conversation is captured by value on purpose: withThread may have been given a
        // reference into related_.threads, and the insert below overwrites that very entry.
        auto withMessages = [this, alive, reference, thread](const QList<Message>& messages) {
            if (!alive()) {
                return;
            }
            // Kept even when there are no messages, so the next opening skips the search for the
            // conversation. An empty message list is not taken as a cached answer and is asked for
            // again.
            related_.threads.insert(reference.id, thread);
            threadMessages_.insert(reference.id, messages);
            if (messages.isEmpty()) {
                openAnchorMessage(reference);
                return;
            }
            MessageThread shown;
            shown.id = thread.id.toString(QUuid::WithoutBraces).toLower();
            shown.conversationExternalId = thread.externalId.value_or(QString());
            shown.messages = messages;
            shown.threadRow = thread;
            shown.loadState = MessageThread::LoadState::complete;
            showThread(shown);
        };
        const QList<Message> cached = threadMessages_.value(reference.id);
        // Without an external id there is nothing to ask for, so the empty list goes on and leads
        // to the anchor message.
        if (!cached.isEmpty() || !thread.externalId) {
            withMessages(cached);
            return;
        }
        store_.conversationMessages(
            thread, [alive, withMessages](std::expected<QList<Message>, QString> messages) {
                if (alive()) {
                    // A failed request is treated like an empty conversation and also ends at the
                    // anchor message.
                    withMessages(messages.value_or(QList<Message>{}));
                }
            });
    };
    if (const auto cached = related_.threads.constFind(reference.id);
        cached != related_.threads.constEnd()) {
        withThread(*cached);
        return;
    }
    store_.findThread(reference, [this, alive, reference, withThread](
                                     std::expected<std::optional<Thread>, QString> thread) {
        if (!alive()) {
            return;
        }
        // Two layers are tested: the search may fail, or succeed and find nothing. Both lead to
        // the anchor message.
        if (thread && *thread) {
            withThread(**thread);
        } else {
            openAnchorMessage(reference);
        }
    });
}

// The last resort for a conversation. If the metadata names no message, or the message cannot be
// read, nothing opens and no toast is shown.
void ActivityDetailController::openAnchorMessage(const ActivityResource& reference) {
    const auto metadata = threadReferenceMetadata(reference.metadata);
    if (!metadata) {
        return;
    }
    const auto alive = aliveCheck();
    store_.readMessage(metadata->anchorMessageId,
                       [this, alive](std::expected<std::optional<Message>, QString> message) {
                           if (alive() && message && *message) {
                               showThread(MessageThread::fromSingleMessage(**message));
                           }
                       });
}

// ---- status and completion

void ActivityDetailController::setStatus(Activity::Status status) {
    save([status](Activity& a) { a.status = status; });
}

void ActivityDetailController::runStatusAction() {
    switch (statusAction().kind) {
        case StatusActionKind::start:
            setStatus(Activity::Status::working);
            break;
        case StatusActionKind::reopen:
            setStatus(Activity::Status::ready);
            break;
        case StatusActionKind::complete:
            // Completion does not go through setStatus(): completeActivity() guards against a
            // second press and checks what the store really did.
            completeActivity();
            break;
        case StatusActionKind::none:
            break;
    }
}

void ActivityDetailController::completeActivity() {
    // A second press is ignored while the request runs and while its banner shows. For a recurring
    // activity, activity_ may by then hold the next occurrence, which the press would complete as
    // well.
    if (completionFeedback_ || completing_) {
        return;
    }
    const QString title = activity_.title;
    const bool recurring = activity_.recurrenceRule && !activity_.recurrenceRule->isEmpty();
    completing_ = true;
    // The title and a copy of the activity are taken now, because activity_ is replaced by the
    // result and the banner has to name what was completed.
    store_.completeActivity(
        activity_, now(),
        [this, alive = aliveCheck(), title, recurring, before = activity_](Activity result) {
            if (!alive()) {
                return;
            }
            completing_ = false;
            if (result == before) {
                // The data layer completed nothing: no banner claims it did.
                toast(QStringLiteral("Couldn't complete this activity. Please try again."));
                notifyChanged();
                return;
            }
            activity_ = std::move(result);
            showCompletionFeedback(title,
                                   recurring && activity_.status != Activity::Status::completed);
        });
}

void ActivityDetailController::showCompletionFeedback(const QString& title, bool nextOccurrence) {
    // The timer of an earlier banner is cancelled first, or it would fire during the new one.
    if (feedbackTimer_) {
        scheduler_.cancel(*feedbackTimer_);
    }
    completionFeedback_ = ActivityCompletionFeedback::make(title, nextOccurrence);
    const QUuid shown = completionFeedback_->id;
    feedbackTimer_ = scheduler_.after(kCompletionBanner, [this, shown] {
        feedbackTimer_.reset();
        // The id ties the timer to its own banner, so it cannot clear a later one.
        if (completionFeedback_ && completionFeedback_->id == shown) {
            completionFeedback_.reset();
            notifyChanged();
        }
    });
    notifyChanged();
}

// ---- meeting link

void ActivityDetailController::joinMeeting() const {
    if (const auto join = meetingJoin()) {
        UrlOpener::shared().openMeeting(join->url, join->webUrl);
    }
}

// ---- deletion

DeleteDialog ActivityDetailController::deleteDialog() const {
    // The occurrence this screen was opened for comes first, then the original start, then the
    // current one. deleteDialogChoice() uses the same order, and the two must stay alike, or the
    // dialog would name one date and delete another.
    Instant start =
        occurrenceStart_.value_or(activity_.originalStartTime.value_or(activity_.startTime));
    // The date is read in the calendar's time zone, not the system's: 23:30 UTC shows as 01:30 on
    // the next day in a calendar at UTC+2.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(start.secondsSince1970 * 1000.0), calendar_.timeZone);
    const QLocale locale;
    const QString text =
        locale.toString(local.date(), QLocale::ShortFormat) + u' ' + timeOfDayText(local.time());
    return deleteDialogFor(activity_, text);
}

// True means that nothing has been deleted yet because an event needs a choice, which
// deleteDialogChoice() carries out. False covers both a finished deletion, which closes the
// screen, and a failed one, which leaves it open with a toast.
bool ActivityDetailController::requestDelete() {
    if (activity_.type == Activity::ActivityType::event) {
        return true;
    }
    if (auto deleted = store_.deleteActivity(activity_.id); !deleted) {
        toast(QStringLiteral("Couldn't delete this activity. Please try again."));
        return false;
    }
    requestClose();
    return false;
}

// Deleting an event or one occurrence closes the screen at once. Deleting a series waits for the
// answer, since it can fail, and then the screen stays open so that the user can try again.
void ActivityDetailController::deleteDialogChoice(DeleteChoice choice) {
    switch (choice) {
        case DeleteChoice::event:
            store_.deleteCalendarEvent(activity_);
            requestClose();
            return;
        case DeleteChoice::thisOccurrence:
            store_.deleteEventOccurrence(
                activity_, occurrenceStart_.value_or(
                               activity_.originalStartTime.value_or(activity_.startTime)));
            requestClose();
            return;
        case DeleteChoice::entireSeries:
            store_.deleteEventSeries(
                activity_, [this, alive = aliveCheck()](std::expected<void, QString> deleted) {
                    if (!alive()) {
                        return;
                    }
                    if (!deleted) {
                        toast(QStringLiteral(
                            "The recurring event could not be found. Refresh and try again."));
                        return;
                    }
                    requestClose();
                });
            return;
        case DeleteChoice::cancel:
            return;
    }
}

}  // namespace corvanta::desktop
