// The inbox controller's reactions beyond queries and clicks: showing and hiding, search,
// keyboard triage and its notifications, the confirmation alerts, sweeps with their undo
// window, background refreshes and saved views.

#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <ctime>

#include "account/app_time_pulse.hpp"
#include "data/change_names.hpp"
#include "filters/inbox_sweep_scope.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/visible_threads.hpp"
#include "live/queued_observer.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

namespace {

Q_LOGGING_CATEGORY(lcInbox, "corvanta.inbox")
// The moments a person waits for (a search's start and its answer), in the application's log.
Q_LOGGING_CATEGORY(lcInboxApp, "app")

const QString kCustomCommand = QStringLiteral("customCommand");

// Reads one entry of a notification's info, and only when the stored type is exactly T. QVariant
// would otherwise convert: an int 1 stored where a bool is expected comes back as no value here,
// not as true. A missing key gives no value too, so callers need a single check.
template <class T>
std::optional<T> typed(const QVariantMap& info, const QString& key) {
    const auto found = info.constFind(key);
    if (found == info.cend() || found->metaType() != QMetaType::fromType<T>()) {
        return std::nullopt;
    }
    return found->value<T>();
}

QSet<QString> keysOf(const QList<MessageThread>& threads) {
    QSet<QString> keys;
    for (const MessageThread& thread : threads) {
        keys.insert(thread.id);
    }
    return keys;
}

// The label both names the sweep in its confirmation and opens the question pendingSweepTitle
// builds. The return after the switch covers a value outside the listed operations, which gets an
// empty label.
QString sweepLabel(corvanta_core::SweepOp operation) {
    switch (operation) {
        case corvanta_core::SweepOp::Archive:
            return QStringLiteral("Archive");
        case corvanta_core::SweepOp::Trash:
            return QStringLiteral("Delete");
        case corvanta_core::SweepOp::MarkRead:
            return QStringLiteral("Mark read");
        case corvanta_core::SweepOp::MarkUnread:
            return QStringLiteral("Mark unread");
    }
    return {};
}

}  // namespace

// ---- cursor

std::optional<QString> InboxCursor::move(MoveDirection direction, const QList<QString>& keys) {
    // With no rows the focus goes, but lastIndex keeps its value; reconcile reads it when it has
    // to choose a row without a focused key.
    if (keys.isEmpty()) {
        focusedId.reset();
        return std::nullopt;
    }
    // No focus, or a focused key that has left the list, gives -1, and then either direction lands
    // on the first row. Otherwise the step is clamped and does not wrap: in {a, b, c}, down from c
    // gives min(3, 2) = 2 and stays on c, and up from a gives max(-1, 0) = 0.
    const qsizetype at = focusedId ? keys.indexOf(*focusedId) : -1;
    qsizetype next = 0;
    if (at >= 0) {
        next = direction == MoveDirection::down ? std::min(at + 1, keys.size() - 1)
                                                : std::max<qsizetype>(at - 1, 0);
    }
    focusedId = keys[next];
    lastIndex = next;
    return focusedId;
}

// Puts the cursor on the given key, or on the first row when the key is absent or not in the list.
// An empty list leaves a cursor without focus or index. focusTop relies on this by passing no key.
void InboxCursor::focus(const std::optional<QString>& key, const QList<QString>& keys) {
    const qsizetype at = key ? keys.indexOf(*key) : -1;
    if (at >= 0) {
        *this = {keys[at], at};
    } else if (!keys.isEmpty()) {
        *this = {keys.first(), 0};
    } else {
        *this = {};
    }
}

// Fits the cursor to a changed list. A focused row that is still there keeps the focus and only
// its index is updated. If it is gone, the row now at its old position takes over: with c focused
// at index 2, {a, b, d} moves the focus to d, while {a, b} gives min(2, 1) = 1 and moves it to b.
void InboxCursor::reconcile(const QList<QString>& keys) {
    if (keys.isEmpty()) {
        *this = {};
        return;
    }
    if (focusedId) {
        const qsizetype at = keys.indexOf(*focusedId);
        if (at >= 0) {
            lastIndex = at;
            return;
        }
    }
    // A cursor with neither focus nor index falls back to 0, so a non-empty list leaves reconcile
    // with a focused row in each case.
    const qsizetype index = std::min(lastIndex.value_or(0), keys.size() - 1);
    focusedId = keys[index];
    lastIndex = index;
}

// ---- showing and hiding

void InboxController::appear() {
    show();
    // Set before the steps below, because claimTriageKeyContext, onChannelInScopeMaybeChanged,
    // onThreadResult and onTrashResult return at once while it is false.
    displayed_ = true;
    // The label task starts with the screen, once: here, or in the filter change just below.
    labelTaskKey_.reset();
    applyFilter(initialFilter_);
    applyPendingSavedView();
    if (options_.savedViews) {
        options_.savedViews->reload();
    }
    claimTriageKeyContext();
    // The request to focus the top row is used up only when there is a row to focus. With an empty
    // list the flag stays set, and onThreadResult honours it once rows arrive.
    if (options_.app && options_.app->pendingInboxFocusTop()) {
        const QList<QString> keys = visibleKeys();
        if (!keys.isEmpty()) {
            setCursor({keys.first(), 0});
            options_.app->setPendingInboxFocusTop(false);
        }
    }
    observeNotifications();
    // The connection is kept and tested so that a second appear without a disappear between does
    // not connect the pulse twice, which would run each tick's refreshes twice.
    if (options_.timePulse != nullptr && !pulseConnection_) {
        pulseConnection_ = connect(options_.timePulse, &AppTimePulse::nowChanged, this, [this] {
            clockTick();
            checkSweepUndoDeadline();
        });
    }
    // Does nothing if the filter change above has already recorded this channel in labelTaskKey_.
    onChannelInScopeMaybeChanged();
    // The clock and both results are delivered once as the screen starts observing them.
    clockTick();
    onThreadResult();
    onTrashResult();
}

// Undoes what appear set up. A second call returns at the first check, so the account filter and
// the mirrored selection are not cleared again for a screen that is already hidden.
void InboxController::disappear() {
    if (!displayed_) {
        return;
    }
    displayed_ = false;
    stopObservingNotifications();
    disconnect(pulseConnection_);
    // The emptied handle lets the next appear connect again, since it tests this member.
    pulseConnection_ = {};
    if (options_.navigation) {
        options_.navigation->mirrorSelection({});
    }
    setAccountFilter({});
    // The keys are given back only while this controller still holds them. If another owner has
    // claimed them since, that claim stays.
    if (options_.app && options_.app->triageKeyContextOwner() == triageContextOwner_) {
        options_.app->releaseTriageKeys(triageContextOwner_);
    }
}

// Remembers the filter the screen starts with. While the screen is hidden nothing is applied here,
// because appear applies initialFilter_ itself; while it is shown the filter takes effect at once.
void InboxController::setInitialFilter(const MessageFilter& filter) {
    if (filter == initialFilter_) {
        return;
    }
    initialFilter_ = filter;
    if (!threadList_) {
        // The first page leaves as soon as the list is made, before the filter is applied:
        // its scope follows the filter it will show, as at construction.
        databaseScope_->update(ThreadsQueryScope::forFilter(filter, InboxPageLimit::kPageSize));
    }
    if (displayed_) {
        applyFilter(filter);
    }
}

// Registers one observer for each name. Existing tokens mean the observers are already in place,
// and registering again would handle each note twice. A name added to the list also needs a branch
// in handleNotification or handleKeyboardNotification, otherwise its notes arrive and do nothing.
void InboxController::observeNotifications() {
    if (!observerTokens_.isEmpty()) {
        return;
    }
    ChangeCenter& centre =
        options_.queryOptions.center ? *options_.queryOptions.center : ChangeCenter::shared();
    const QStringList names{
        changes::inboxArchive,    changes::inboxMarkRead,     changes::inboxTrackActivity,
        changes::inboxDelete,     changes::inboxSnooze,       changes::inboxCursorMove,
        changes::inboxOpen,       changes::inboxToggleSelect, changes::inboxSelectAll,
        changes::inboxFocusTop,   changes::inboxEscape,       changes::inboxMarkDone,
        changes::inboxToggleRead, changes::inboxSnoozeMenu,   changes::inboxTriageDelete,
        changes::inboxReply,      changes::inboxHelp,         kCustomCommand,
        changes::labelsUpdated};
    for (const QString& name : names) {
        // The handler runs on a later turn, here.
        observerTokens_.append(
            observeQueued(centre, name, this,
                          [this](const ChangeNotification& note) { handleNotification(note); }));
    }
}

// The tokens belong to the centre that issued them, so the centre is chosen here by the same rule
// as in observeNotifications. Clearing the list afterwards is what allows the next registration.
void InboxController::stopObservingNotifications() {
    ChangeCenter& centre =
        options_.queryOptions.center ? *options_.queryOptions.center : ChangeCenter::shared();
    for (const ChangeCenter::Token token : std::as_const(observerTokens_)) {
        centre.remove(token);
    }
    observerTokens_.clear();
}

// ---- search

void InboxController::scheduleSearchDebounce(const QString& text) {
    // Each new text cancels the task waiting for the previous one, so only the last text typed
    // within the delay is applied. For "in" followed quickly by "inv", just "inv" reaches
    // setDebouncedSearchText.
    scheduler_->cancel(searchDebounceTask_);
    searchDebounceTask_ = scheduler_->after(kSearchDebounce, [this, text] {
        // The task has fired, so its id is dropped before anything else runs; 0 stands for no
        // waiting task, as in applyPendingSavedView.
        searchDebounceTask_ = 0;
        setDebouncedSearchText(text);
    });
}

void InboxController::onDebouncedSearchTextChanged() {
    // Outdates the message counts still under way: those of refreshMatchingSelectionOffer and
    // startSweep compare this number when they answer. An offer made for the previous text is
    // withdrawn with it.
    ++scopeGeneration_;
    clearMatchingSelection();
    refreshCorpusSearch();
}

// A changed account choice describes another sweep scope, so running counts and the current offer
// are dropped. The corpus search is repeated only when there is text to search for.
void InboxController::onAccountFilterChanged() {
    ++scopeGeneration_;
    clearMatchingSelection();
    if (!debouncedSearchText_.trimmed().isEmpty()) {
        refreshCorpusSearch();
    }
}

void InboxController::refreshCorpusSearch() {
    // Every start and every clear outdates the searches still under way.
    const quint64 generation = ++searchGeneration_;
    const QString query = debouncedSearchText_.trimmed();
    // With no text, in the trash or without a search service, the earlier results go. The loading
    // flag has to be cleared here: the search that set it is now outdated, and its answer returns
    // before it would reset the flag.
    if (query.isEmpty() || isTrash() || !options_.search) {
        setCorpusSearchThreads({});
        setCorpusSearchIndexReady(false);
        setIsCorpusSearchLoading(false);
        return;
    }
    setIsCorpusSearchLoading(true);
    qCInfo(lcInboxApp) << "[Inbox] search started";
    options_.search->search(
        query, ThreadsQueryScope::forFilter(selectedFilter_, kInboxSearchLimit), selectedFilter_,
        accountFilter_,
        [self = QPointer<InboxController>(this), generation, query](InboxSearchResult result) {
            // An answer counts only if no later start or clear has happened and the text is still
            // the one searched. If "inv" started as generation 4 and "invoice" as 5, the answer to
            // 4 is dropped, and the loading flag is left for 5 to clear.
            if (!self || generation != self->searchGeneration_ ||
                self->debouncedSearchText_.trimmed() != query) {
                return;
            }
            qCInfo(lcInboxApp).nospace()
                << "[Inbox] search shows " << result.threads.size() << " threads (index "
                << (result.indexReady ? "ready" : "not ready") << ")";
            self->setCorpusSearchResult(result.threads, result.indexReady);
            self->setIsCorpusSearchLoading(false);
        });
}

// The caller reads showsSearchNotice() before changing the state it depends on and passes that
// value in; the signal is then sent only when the change really altered the result.
void InboxController::emitNoticeIfChanged(bool before) {
    if (showsSearchNotice() != before) {
        emit showsSearchNoticeChanged();
    }
}

// ---- triage keys

void InboxController::claimTriageKeyContext() {
    // Works out which set of triage keys applies from the flags of the sheets, alerts and menus,
    // so it has to be called after such a flag changes. An open sheet or alert takes precedence
    // over the snooze menu, and the plain list applies when none is open.
    if (!displayed_ || !options_.app) {
        return;
    }
    TriageKeyContext context = TriageKeyContext::inboxList;
    if (snoozeCustomSheetVisible_ || showBulkDeleteConfirmation_ || showMarkDoneAfterTrack_ ||
        shortcutCheatSheetVisible_) {
        context = TriageKeyContext::inboxModal;
    } else if (snoozeKeyMenuVisible_) {
        context = TriageKeyContext::inboxSnoozeMenu;
    }
    options_.app->claimTriageKeys(context, triageContextOwner_);
}

// Returns true when the key was used and false when nothing here responded to it.
bool InboxController::handleKey(Key key) {
    switch (key) {
        case Key::deleteKey:
        case Key::backspace:
            // These two keys need a selection. A row that merely has the cursor is not deleted by
            // them, although requestBulkDelete would fall back to that row if it were called.
            if (selection_.selected.isEmpty()) {
                return false;
            }
            requestBulkDelete();
            return true;
        case Key::escape:
            // Each press takes back one layer, in this order: snooze menu, everything-matching
            // offer, selection, cursor. With the menu open, rows selected, a cursor and no offer,
            // the first press closes the menu, the second clears the selection, the third the
            // cursor, and the fourth returns false.
            if (snoozeKeyMenuVisible_) {
                setSnoozeKeyMenuVisible(false);
                claimTriageKeyContext();
                return true;
            }
            if (isMatchingSelection_ || matchingSweepScope_) {
                clearMatchingSelection();
                return true;
            }
            if (!selection_.selected.isEmpty()) {
                setSelection({});
                return true;
            }
            if (cursor_.focusedId) {
                setCursor({});
                return true;
            }
            return false;
        case Key::down:
        case Key::up: {
            // The move is made on a copy and handed to setCursor, so the change goes through the
            // setter. These keys neither extend the selection nor load more rows, as moveCursor
            // does, and they count as used even when the list is empty.
            InboxCursor moved = cursor_;
            moved.move(key == Key::down ? CursorDirection::down : CursorDirection::up,
                       visibleKeys());
            setCursor(moved);
            return true;
        }
    }
    return false;
}

bool InboxController::handleKeyCode(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Delete:
            return handleKey(Key::deleteKey);
        case Qt::Key_Backspace:
            return handleKey(Key::backspace);
        case Qt::Key_Escape:
            return handleKey(Key::escape);
        case Qt::Key_Down:
            return handleKey(Key::down);
        case Qt::Key_Up:
            return handleKey(Key::up);
        default:
            return false;
    }
}

void InboxController::handleNotification(const ChangeNotification& note) {
    // Notes are delivered on a later turn, so whether the screen is shown is tested when a note
    // arrives and not when it was posted.
    if (!displayed_) {
        return;
    }
    // Keyboard triage is split off first, because its writes carry the keyboard origin. The names
    // handled below leave writeOrigin_ as it is.
    if (note.name.startsWith(QLatin1String("app.triage.")) || note.name == kCustomCommand) {
        handleKeyboardNotification(note);
        return;
    }
    const QString& name = note.name;
    // The notes below act on a selection only. The check is needed because the operations they
    // call fall back to the row under the cursor when nothing is selected.
    const bool selected = !selection_.selected.isEmpty();
    if (name == changes::inboxArchive) {
        if (selected) {
            bulkMarkDone();
        }
    } else if (name == changes::inboxMarkRead) {
        if (selected) {
            bulkToggleRead();
        }
    } else if (name == changes::inboxTrackActivity) {
        if (selected) {
            bulkTrackAsActivity();
        }
    } else if (name == changes::inboxDelete) {
        if (selected) {
            requestBulkDelete();
        }
    } else if (name == changes::inboxSnooze) {
        // Without a wake time of exactly the type Instant the note is ignored, and the selection
        // stays.
        const auto until = typed<Instant>(note.userInfo, changes::snoozedUntilKey);
        if (selected && until && !isTrash()) {
            snoozeTriageTargets(*until);
        }
    } else if (name == changes::labelsUpdated) {
        loadScopedChannelLabels();
    }
}

void InboxController::handleKeyboardNotification(const ChangeNotification& note) {
    const QString& name = note.name;
    // The keyboard origin holds only while this note is handled. Writes that finish later are
    // unaffected by the restore at the end, because trashThreads, markThreadsDone and
    // snoozeThreadList copy the origin when they start.
    const InboxWriteOrigin before = std::exchange(writeOrigin_, InboxWriteOrigin::keyboard);
    if (name == changes::inboxCursorMove) {
        const auto direction = typed<CursorDirection>(note.userInfo, changes::directionKey);
        const auto extend = typed<bool>(note.userInfo, changes::extendKey);
        // Both values must be present with the expected types; otherwise the cursor does not move.
        if (direction && extend) {
            moveCursor(*direction, *extend);
        }
    } else if (name == changes::inboxOpen) {
        openCursorThread();
    } else if (name == changes::inboxToggleSelect) {
        toggleSelectCursor();
    } else if (name == changes::inboxSelectAll) {
        selectAll();
    } else if (name == changes::inboxFocusTop) {
        focusTop();
    } else if (name == changes::inboxEscape) {
        escapeNotification();
    } else if (name == changes::inboxMarkDone) {
        triageMarkDone();
    } else if (name == changes::inboxToggleRead) {
        bulkToggleRead();
    } else if (name == changes::inboxSnoozeMenu) {
        openSnoozeMenu();
    } else if (name == changes::inboxTriageDelete) {
        triageDelete();
    } else if (name == changes::inboxReply) {
        triageReply();
    } else if (name == changes::inboxHelp) {
        showHelp();
    } else if (name == kCustomCommand) {
        if (const auto actionId = typed<QString>(note.userInfo, changes::actionIdKey)) {
            handleCustomCommand(*actionId);
        }
    }
    // No branch above returns early, so this line is reached after each note. A branch that
    // returned would leave later writes marked as keyboard writes.
    writeOrigin_ = before;
}

void InboxController::moveCursor(CursorDirection direction, bool extend) {
    const QList<QString> keys = visibleKeys();
    // Taken before the move, because the move is clamped and afterwards the two cases look alike.
    // In {a, b, c}, down from b arrives at c and loads nothing; down from c stays on c and asks
    // for more rows.
    const bool startsAtEnd =
        direction == CursorDirection::down &&
        (keys.isEmpty() ? !cursor_.focusedId.has_value() : cursor_.focusedId == keys.last());
    // extendSelection needs the row the cursor came from, which setCursor is about to replace.
    const std::optional<QString> previous = cursor_.focusedId;
    InboxCursor moved = cursor_;
    const std::optional<QString> focused = moved.move(direction, keys);
    setCursor(moved);
    if (!focused) {
        return;
    }
    if (startsAtEnd) {
        loadMore();
    }
    if (extend) {
        extendSelection(previous, *focused);
    }
}

void InboxController::openCursorThread() {
    if (!cursor_.focusedId) {
        return;
    }
    // The cursor can name a row that is no longer shown, and such a row is not opened. A shown one
    // goes through clickRow, so opening by key and by click share one path.
    const QList<QString> keys = visibleKeys();
    if (keys.contains(*cursor_.focusedId)) {
        clickRow(*cursor_.focusedId, {});
    }
}

void InboxController::toggleSelectCursor() {
    // Without a cursor there is no row to toggle, and the command clears the selection instead.
    if (!cursor_.focusedId) {
        if (!selection_.selected.isEmpty()) {
            setSelection({});
        }
        return;
    }
    const QString& key = *cursor_.focusedId;
    MultiSelection next = selection_;
    if (next.selected.contains(key)) {
        next.selected.remove(key);
        // The anchor must not name a row that is no longer selected. After a and then b are
        // selected the anchor is a; toggling a off leaves b selected and no anchor.
        if (next.anchor == key) {
            next.anchor.reset();
        }
    } else {
        // Only the first row of an empty selection becomes the anchor; rows added later leave it
        // alone.
        if (next.selected.isEmpty()) {
            next.anchor = key;
        }
        next.selected.insert(key);
    }
    setSelection(std::move(next));
}

void InboxController::selectAll() {
    // While the search field has the focus, the rows are left as they are.
    if (isSearchFocused_) {
        return;
    }
    const QList<QString> keys = visibleKeys();
    MultiSelection all;
    all.selected = QSet<QString>(keys.begin(), keys.end());
    if (!keys.isEmpty()) {
        all.anchor = keys.first();
    }
    setSelection(std::move(all));
    // Has to follow setSelection: the offer to extend to everything matching is made only if the
    // selection equals the visible rows at that moment.
    refreshMatchingSelectionOffer();
}

void InboxController::focusTop() {
    InboxCursor top;
    top.focus(std::nullopt, visibleKeys());
    setCursor(top);
    if (options_.app) {
        options_.app->setPendingInboxFocusTop(false);
    }
}

void InboxController::escapeNotification() {
    // Each note takes back one layer: the open snooze menu first, then the selection, then the
    // cursor.
    if (snoozeKeyMenuVisible_) {
        setSnoozeKeyMenuVisible(false);
        claimTriageKeyContext();
        return;
    }
    if (!selection_.selected.isEmpty()) {
        setSelection({});
        return;
    }
    setCursor({});
}

void InboxController::openSnoozeMenu() {
    if (isTrash()) {
        return;
    }
    // The flag is set before the keys are claimed, because claimTriageKeyContext chooses the
    // context from it. showHelp follows the same order.
    setSnoozeKeyMenuVisible(true);
    claimTriageKeyContext();
}

void InboxController::showHelp() {
    setShortcutCheatSheetVisible(true);
    claimTriageKeyContext();
}

// Maps the identifier of a custom command to an operation. An unknown identifier does nothing.
void InboxController::handleCustomCommand(const QString& actionId) {
    if (actionId == QLatin1String(kSelectAllCommand)) {
        selectAll();
    } else if (actionId == QLatin1String(kSnoozeTomorrowCommand)) {
        snoozeTriageTargets(SnoozePreset::tomorrow);
    } else if (actionId == QLatin1String(kSnoozeWeekendCommand)) {
        snoozeTriageTargets(SnoozePreset::thisWeekend);
    } else if (actionId == QLatin1String(kSnoozeNextWeekCommand)) {
        snoozeTriageTargets(SnoozePreset::nextWeek);
    } else if (actionId == QLatin1String(kSweepOlder30Command)) {
        // Nothing is archived at this point: startSweep counts the messages older than 30 days
        // and, if there are some, puts up a confirmation that confirmPendingSweep carries out.
        startSweep(30, corvanta_core::SweepOp::Archive);
    }
}

// Adds the current chord in brackets: a label "Archive" whose action is bound to E reads "Archive
// (E)". Without a shortcut table or a binding the label is returned unchanged.
QString InboxController::labelWithShortcut(const QString& label, ShortcutAction action) const {
    const std::optional<AppKeyboardShortcut> chord =
        options_.shortcuts ? options_.shortcuts->shortcut(action) : std::nullopt;
    if (!chord) {
        return label;
    }
    return label + QStringLiteral(" (") + chord->displayText() + QLatin1Char(')');
}

QString InboxController::labelWithShortcut(const QString& label, const QString& actionId) const {
    const std::optional<ShortcutAction> action = shortcutActionFromIdentifier(actionId);
    return action ? labelWithShortcut(label, *action) : label;
}

QVariantList triageShortcutRows(const InboxShortcuts* shortcuts) {
    QVariantList rows;
    if (shortcuts == nullptr) {
        return rows;
    }
    // Actions without a chord are left out, so the sheet lists only keys that work at present.
    for (const ShortcutAction action : shortcutCategoryActions(ShortcutCategory::triage)) {
        if (const auto chord = shortcuts->shortcut(action)) {
            rows.append(QVariantMap{{QStringLiteral("title"), shortcutActionTitle(action)},
                                    {QStringLiteral("chord"), chord->displayText()}});
        }
    }
    return rows;
}

QVariantList InboxController::cheatSheetRows() const {
    return triageShortcutRows(options_.shortcuts.get());
}

// ---- triage operations

QList<MessageThread> InboxController::selectedVisibleThreads() const {
    // Keeps the order of the visible list and drops selected keys whose rows are no longer shown,
    // so its size can be smaller than the selection's.
    QList<MessageThread> selected;
    for (const MessageThread& thread : visibleThreads()) {
        if (selection_.selected.contains(thread.id)) {
            selected.append(thread);
        }
    }
    return selected;
}

bool InboxController::selectionHasUnread() const {
    return std::ranges::any_of(selectedVisibleThreads(), countsAsUnread);
}

QList<MessageThread> InboxController::triageTargets(bool hiding) {
    QList<MessageThread> targets;
    // A selection takes precedence over the cursor even if none of its rows is visible any more:
    // the result is then empty and does not fall back to the focused row.
    if (!selection_.selected.isEmpty()) {
        targets = selectedVisibleThreads();
    } else if (cursor_.focusedId) {
        for (const MessageThread& thread : visibleThreads()) {
            if (thread.id == *cursor_.focusedId) {
                targets.append(thread);
                break;
            }
        }
    }
    if (hiding && !targets.isEmpty()) {
        hideThreads(keysOf(targets));
    }
    return targets;
}

QList<MessageThread> InboxController::takeTriageTargets() {
    // Read before the selection is cleared. In the opposite order triageTargets would find no
    // selection and return the row under the cursor instead.
    QList<MessageThread> targets = triageTargets(false);
    if (!selection_.selected.isEmpty()) {
        setSelection({});
    }
    return targets;
}

// Once everything matching is selected, an operation concerns the sweep scope and not just the
// visible rows. This puts up the confirmation and returns true, and the caller must then stop, or
// it would also act on the visible rows at once.
bool InboxController::offerMatchingSweep(corvanta_core::SweepOp operation) {
    if (!isMatchingSelection_ || !matchingSweepScope_) {
        return false;
    }
    setPendingInboxSweep(PendingInboxSweep{*matchingSweepScope_, operation, sweepLabel(operation),
                                           matchingSweepCount_, QUuid::createUuid()});
    return true;
}

// Hides the rows first, then reads their messages and hands them to the write. The write has to
// call the callback it is given: only done(false) makes this method bring the rows back after a
// failure.
void InboxController::runHidingWrite(
    const QList<MessageThread>& threads,
    const std::function<void(const QList<Message>&, std::function<void(bool)>)>& write) {
    if (threads.isEmpty()) {
        return;
    }
    // The record is shared between pendingWrites_ and the callback, so marking it committed in one
    // place shows in the other, and removeAll finds exactly this write even if another covers the
    // same keys.
    auto pending = std::make_shared<PendingWrite>(PendingWrite{keysOf(threads)});
    pendingWrites_.append(pending);
    hideThreads(pending->keys);
    const QPointer<InboxController> self(this);
    const auto finish = [self, pending](bool committed) {
        if (!self) {
            return;
        }
        // A successful write only marks the record. The rows stay hidden and the record stays in
        // pendingWrites_; a failed one is removed and its rows are restored.
        if (committed) {
            pending->committed = true;
            return;
        }
        self->pendingWrites_.removeAll(pending);
        self->restoreThreads(pending->keys);
    };
    options_.data->conversationMessages(threads, [finish, write](QList<Message> messages) {
        // Threads without any messages leave nothing to write. This counts as a failure, so the
        // rows just hidden return.
        if (messages.isEmpty()) {
            finish(false);
            return;
        }
        write(messages, finish);
    });
}

void InboxController::trashThreads(const QList<MessageThread>& threads) {
    // The actions and the origin are copied into the callback, because the messages arrive later,
    // when writeOrigin_ may already have been set back by the keyboard handler. markThreadsDone
    // and snoozeThreadList do the same.
    const auto actions = options_.actions;
    runHidingWrite(threads,
                   [actions, origin = writeOrigin_](const QList<Message>& messages, auto done) {
                       actions->changeStatus(messages, Message::Status::deleted,
                                             QStringLiteral("trash"), origin, std::move(done));
                   });
}

void InboxController::markThreadsDone(const QList<MessageThread>& threads) {
    const auto actions = options_.actions;
    runHidingWrite(threads,
                   [actions, origin = writeOrigin_](const QList<Message>& messages, auto done) {
                       actions->changeStatus(messages, Message::Status::archived,
                                             QStringLiteral("archive"), origin, std::move(done));
                   });
}

// Only keys whose rows are visible are snoozed; others are ignored.
void InboxController::snoozeThreads(const QSet<QString>& keys, Instant until) {
    QList<MessageThread> threads;
    for (const MessageThread& thread : visibleThreads()) {
        if (keys.contains(thread.id)) {
            threads.append(thread);
        }
    }
    snoozeThreadList(threads, until);
}

void InboxController::snoozeThreadList(const QList<MessageThread>& threads, Instant until) {
    const auto actions = options_.actions;
    runHidingWrite(threads, [actions, until, origin = writeOrigin_](const QList<Message>& messages,
                                                                    auto done) {
        actions->snooze(messages, until, origin, std::move(done));
    });
}

// With everything matching selected, the delete becomes a sweep with its own confirmation.
// Otherwise the number of threads decides: below the threshold they are deleted at once, and a
// number equal to it already asks.
void InboxController::requestBulkDelete() {
    if (isTrash()) {
        return;
    }
    if (offerMatchingSweep(corvanta_core::SweepOp::Trash)) {
        return;
    }
    // The threads a delete removes, not the selected keys: a selected row that is no longer
    // shown is not deleted and not counted.
    if (triageTargets(false).size() < kDeleteConfirmationThreshold) {
        deleteTriageTargets();
    } else {
        setShowBulkDeleteConfirmation(true);
    }
}

void InboxController::confirmBulkDelete() {
    setShowBulkDeleteConfirmation(false);
    // The targets are worked out again on confirmation, so what is deleted is the selection as it
    // stands now and not as it was when the alert opened.
    deleteTriageTargets();
}

void InboxController::deleteTriageTargets() {
    trashThreads(takeTriageTargets());
}

// Counts by the rule of triageTargets, visible selected rows or else the visible focused row, so
// that the number in the question agrees with what confirming removes.
QString InboxController::bulkDeleteTitle() const {
    qsizetype count = 0;
    if (!selection_.selected.isEmpty()) {
        count = selectedVisibleThreads().size();
    } else if (cursor_.focusedId && visibleKeys().contains(*cursor_.focusedId)) {
        count = 1;
    }
    return QStringLiteral("Delete %1 conversations?").arg(count);
}

void InboxController::bulkMarkDone() {
    if (isTrash()) {
        return;
    }
    if (!offerMatchingSweep(corvanta_core::SweepOp::Archive)) {
        triageMarkDone();
    }
}

void InboxController::bulkToggleRead() {
    if (isTrash()) {
        return;
    }
    // The direction is judged from the selected rows that are visible, although the sweep then
    // covers the whole matching scope.
    if (offerMatchingSweep(selectionHasUnread() ? corvanta_core::SweepOp::MarkRead
                                                : corvanta_core::SweepOp::MarkUnread)) {
        return;
    }
    const QList<MessageThread> targets = triageTargets(false);
    if (targets.isEmpty()) {
        return;
    }
    // One unread thread among the targets is enough to mark them read; they become unread only if
    // none counts as unread. Of three targets with one unread, read is true. The selection stays,
    // so the same command can be given again to reverse it.
    const bool read = std::ranges::any_of(targets, countsAsUnread);
    const auto actions = options_.actions;
    options_.data->conversationMessages(targets, [actions, read](QList<Message> messages) {
        // Messages already in the wanted state are dropped, and if none remain no write is made.
        messages.removeIf([read](const Message& m) { return m.isRead == read; });
        if (!messages.isEmpty()) {
            // No rows were hidden for this change, so there is nothing to restore and the result
            // is not used.
            actions->markRead(messages, read, [](bool) {});
        }
    });
}

void InboxController::bulkTrackAsActivity() {
    if (isTrash() || !options_.trackAsActivity) {
        return;
    }
    QSet<QString> keys = selection_.selected;
    if (keys.isEmpty() && cursor_.focusedId) {
        keys.insert(*cursor_.focusedId);
    }
    QList<MessageThread> threads;
    for (const MessageThread& thread : visibleThreads()) {
        if (keys.contains(thread.id)) {
            threads.append(thread);
        }
    }
    if (threads.isEmpty()) {
        return;
    }
    // The selection is cleared only after its threads have been collected, and only when there is
    // something to track.
    if (!selection_.selected.isEmpty()) {
        setSelection({});
    }
    // Each activity is made from the whole conversation, not the summary row.
    const QPointer<InboxController> self(this);
    options_.data->loadConversations(threads, [self](QList<MessageThread> loaded) {
        if (!self || loaded.isEmpty()) {
            return;
        }
        self->options_.trackAsActivity(loaded, [self](QList<MessageThread> tracked) {
            if (!self || tracked.isEmpty()) {
                return;
            }
            // The threads are stored before the alert is shown, because its text and its action
            // both read justTrackedThreads_.
            self->setJustTrackedThreads(std::move(tracked));
            self->setShowMarkDoneAfterTrack(true);
        });
    });
}

void InboxController::bulkSnooze(const QDateTime& until) {
    // Checked before takeTriageTargets, which clears the selection: an invalid date leaves the
    // selection untouched.
    if (isTrash() || !until.isValid()) {
        return;
    }
    // QDateTime counts milliseconds and Instant takes seconds with a fraction, so 1,500 ms becomes
    // 1.5.
    snoozeThreadList(takeTriageTargets(),
                     Instant{static_cast<double>(until.toMSecsSinceEpoch()) / 1000.0});
}

void InboxController::bulkUnsnooze() {
    if (isTrash()) {
        return;
    }
    const auto actions = options_.actions;
    runHidingWrite(takeTriageTargets(), [actions](const QList<Message>& messages, auto done) {
        actions->unsnooze(messages, std::move(done));
    });
}

// The operation of the trash view, which is why it lacks the isTrash check of its neighbours. The
// rows leave the list at once and return if the restore fails.
void InboxController::restoreSelected() {
    const auto actions = options_.actions;
    runHidingWrite(takeTriageTargets(), [actions](const QList<Message>& messages, auto done) {
        actions->untrash(messages, std::move(done));
    });
}

void InboxController::setJustTrackedThreads(QList<MessageThread> threads) {
    if (threads == justTrackedThreads_) {
        return;
    }
    justTrackedThreads_ = std::move(threads);
    emit justTrackedThreadsChanged();
}

QString InboxController::markDoneAfterTrackMessage() const {
    if (justTrackedThreads_.size() == 1) {
        return QStringLiteral(
            "The conversation was tracked as an activity. Mark it Done to clear it from the "
            "inbox?");
    }
    return QStringLiteral(
               "%1 conversations were tracked as activities. Mark them all Done to clear them "
               "from the inbox?")
        .arg(justTrackedThreads_.size());
}

void InboxController::markTrackedThreadsDone() {
    // Copied before the next line empties the member. Marking done works on the tracked threads
    // themselves, since the selection they came from has already been cleared.
    QList<MessageThread> tracked = justTrackedThreads_;
    setJustTrackedThreads({});
    setShowMarkDoneAfterTrack(false);
    markThreadsDone(tracked);
}

void InboxController::dismissTrackedThreads() {
    setJustTrackedThreads({});
    setShowMarkDoneAfterTrack(false);
}

void InboxController::triageMarkDone() {
    if (isTrash()) {
        return;
    }
    markThreadsDone(takeTriageTargets());
}

// Deleting a selection goes through requestBulkDelete and may ask first. The single row under the
// cursor is moved to the trash without a question.
void InboxController::triageDelete() {
    if (isTrash()) {
        return;
    }
    if (!selection_.selected.isEmpty()) {
        requestBulkDelete();
        return;
    }
    trashThreads(triageTargets(false));
}

void InboxController::triageReply() {
    if (!cursor_.focusedId) {
        return;
    }
    // The same list serves for finding the focused row and for the order given to the navigation.
    // A focused row that is no longer shown gets no reply.
    const QList<MessageThread> visible = visibleThreads();
    const auto found = std::ranges::find_if(
        visible, [this](const MessageThread& t) { return t.id == *cursor_.focusedId; });
    if (found == visible.end()) {
        return;
    }
    setSelection({});
    if (options_.navigation) {
        options_.navigation->publishThreadOrder(visible);
    }
    // The reply goes to the conversation as stored now: reloaded whole, shown, and after one
    // turn of the event loop (the thread view comes up first) answered at its newest message.
    const QPointer<InboxController> self(this);
    options_.data->loadConversations({*found}, [self](QList<MessageThread> loaded) {
        if (!self || loaded.isEmpty()) {
            return;
        }
        const MessageThread thread = loaded.first();
        if (self->options_.navigation) {
            self->options_.navigation->openThread(thread);
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, thread] {
                if (self && self->options_.navigation) {
                    self->options_.navigation->openReply(thread);
                }
            },
            Qt::QueuedConnection);
    });
}

void InboxController::snoozeTriageTargets(Instant until) {
    snoozeThreadList(takeTriageTargets(), until);
}

void InboxController::snoozeTriageTargets(SnoozePreset preset) {
    if (isTrash()) {
        return;
    }
    // A supplied presetWakeDate replaces the calendar calculation. If the preset gives no time,
    // nothing is snoozed and the selection stays.
    const std::optional<Instant> wake = options_.presetWakeDate
                                            ? options_.presetWakeDate(preset, now())
                                            : snoozeWakeDate(preset, now(), Calendar::current());
    if (wake) {
        snoozeTriageTargets(*wake);
    }
}

void InboxController::selectSnoozePreset(SnoozePreset preset) {
    // A choice of the snooze key menu is keyboard triage; the action bar's picker is not.
    const InboxWriteOrigin before = std::exchange(
        writeOrigin_, snoozeKeyMenuVisible_ ? InboxWriteOrigin::keyboard : writeOrigin_);
    // A guard and not a plain assignment at the end, because the custom choice returns early and
    // the origin must be set back on that path too.
    const auto restore = qScopeGuard([this, before] { writeOrigin_ = before; });
    // Closed only after the origin has been chosen above, since that choice depends on whether the
    // menu was open.
    setSnoozeKeyMenuVisible(false);
    claimTriageKeyContext();
    if (preset == SnoozePreset::custom) {
        // The date the sheet gives later is snoozed with the origin of this choice.
        customSheetOrigin_ = writeOrigin_;
        setSnoozeCustomSheetVisible(true);
        return;
    }
    snoozeTriageTargets(preset);
}

// Takes an index into kAllSnoozePresets; one outside the array is ignored.
void InboxController::selectSnoozePresetAt(int preset) {
    if (preset >= 0 && preset < int(std::size(kAllSnoozePresets))) {
        selectSnoozePreset(kAllSnoozePresets[preset]);
    }
}

void InboxController::snoozeUntil(double secondsSince1970) {
    setSnoozeCustomSheetVisible(false);
    // The date sheet serves two purposes. If it was opened for one row, that row alone is snoozed.
    // Taking the key out at the same time keeps the next date from going to the same row.
    if (const std::optional<QString> row = std::exchange(rowSnoozeKey_, std::nullopt)) {
        performRowAction(*row, {ThreadRowAction::Kind::snooze, Instant{secondsSince1970}});
        return;
    }
    // The origin remembered by selectSnoozePreset is used once and then set back to bulk, so a
    // later sheet does not inherit a keyboard origin.
    const InboxWriteOrigin origin = std::exchange(customSheetOrigin_, InboxWriteOrigin::bulk);
    if (isTrash()) {
        return;
    }
    const InboxWriteOrigin before = std::exchange(writeOrigin_, origin);
    snoozeTriageTargets(Instant{secondsSince1970});
    writeOrigin_ = before;
}

// ---- everything matching and sweeps

void InboxController::clearMatchingSelection() {
    setMatchingSweep(std::nullopt, 0);
    setIsMatchingSelection(false);
}

// The scope is built from filter, accounts and age and cannot express a search text, so no sweep
// is available while one is in effect.
std::optional<InboxSweepScope> InboxController::sweepScope(std::optional<Instant> olderThan) const {
    if (!debouncedSearchText_.isEmpty()) {
        return std::nullopt;
    }
    return inboxSweepScopeMatching(selectedFilter_, channels(), connections(), accountFilter_,
                                   olderThan, now());
}

void InboxController::refreshMatchingSelectionOffer() {
    // Each select-all starts a count of its own; only the count of the latest scope applies.
    const quint64 generation = ++scopeGeneration_;
    const QList<QString> keys = visibleKeys();
    const QSet<QString> visible(keys.begin(), keys.end());
    // The offer is made only when exactly the visible rows are selected. With {a, b, c} shown and
    // {a, b} selected there is no scope, and an earlier offer is withdrawn.
    const std::optional<InboxSweepScope> scope =
        !keys.isEmpty() && selection_.selected == visible ? sweepScope(std::nullopt) : std::nullopt;
    if (!scope || !options_.sweeps) {
        clearMatchingSelection();
        return;
    }
    options_.sweeps->count(*scope, [self = QPointer<InboxController>(this), scope,
                                    generation](qint64 count) {
        // A count for another filter, search or account choice describes another scope; an
        // empty list would otherwise match an empty selection and take the old scope.
        if (!self || self->scopeGeneration_ != generation) {
            return;
        }
        // The selection is compared again when the count arrives. If more rows were loaded
        // meanwhile, it no longer covers all visible ones and the count is dropped.
        const QList<QString> now = self->visibleKeys();
        if (!now.isEmpty() && self->selection_.selected == QSet<QString>(now.begin(), now.end())) {
            self->setMatchingSweep(scope, count);
        }
    });
}

// Until this is called the scope is only an offer; offerMatchingSweep needs both the scope and
// this flag before it turns an operation into a sweep.
void InboxController::acceptMatchingSelection() {
    if (matchingSweepScope_) {
        setIsMatchingSelection(true);
    }
}

void InboxController::setPendingInboxSweep(std::optional<PendingInboxSweep> sweep) {
    // Only clearing what is already clear is silent. Replacing one pending sweep by another does
    // signal, so the confirmation shows the new label and count.
    if (!sweep && !pendingInboxSweep_) {
        return;
    }
    pendingInboxSweep_ = std::move(sweep);
    emit pendingInboxSweepChanged();
}

QString InboxController::pendingSweepLabel() const {
    return pendingInboxSweep_ ? pendingInboxSweep_->label : QString();
}

// The count is of messages, not conversations: 120 messages to archive give "Archive 120
// messages?".
QString InboxController::pendingSweepTitle() const {
    if (!pendingInboxSweep_) {
        return {};
    }
    return QStringLiteral("%1 %2 messages?")
        .arg(pendingInboxSweep_->label)
        .arg(pendingInboxSweep_->count);
}

void InboxController::startSweep(int days, corvanta_core::SweepOp operation) {
    // Days are taken as 24 hours each, so 30 days put the cut-off 2,592,000 seconds before now,
    // whatever the local clock did in between.
    const Instant cutOff{now().secondsSince1970 - double(days) * 86'400.0};
    const std::optional<InboxSweepScope> scope = sweepScope(cutOff);
    if (!scope || !options_.sweeps) {
        return;
    }
    // The generation is read and not raised: this count leaves a select-all count under way alone,
    // but a later select-all or a change of search text or account filter discards it.
    const quint64 generation = scopeGeneration_;
    options_.sweeps->count(*scope, [self = QPointer<InboxController>(this), scope, operation, days,
                                    generation](qint64 count) {
        if (!self || self->scopeGeneration_ != generation) {
            return;
        }
        // With nothing to sweep, a message takes the place of the confirmation.
        if (count < 1) {
            self->showToast(QStringLiteral("No matching messages older than %1 days.").arg(days));
            return;
        }
        self->setPendingInboxSweep(PendingInboxSweep{*scope, operation,
                                                     operation == corvanta_core::SweepOp::Archive
                                                         ? QStringLiteral("Archive")
                                                         : QStringLiteral("Mark read"),
                                                     count, QUuid::createUuid()});
    });
}

void InboxController::confirmPendingSweep() {
    // Copied before the pending sweep is cleared. Clearing it before the sweep runs means that a
    // second confirmation finds nothing and does not start it again.
    const std::optional<PendingInboxSweep> sweep = pendingInboxSweep_;
    setPendingInboxSweep(std::nullopt);
    if (!sweep || !options_.sweeps) {
        return;
    }
    options_.sweeps->execute(
        sweep->scope, sweep->operation, sweep->count,
        [self = QPointer<InboxController>(this)](const SenderSweepExecution& execution) {
            if (!self) {
                return;
            }
            // A failed sweep changed nothing: the selection and the offer stay.
            if (execution.error || !execution.sweepId) {
                self->showToast(execution.error.value_or(QStringLiteral("The sweep failed.")));
                return;
            }
            self->setSelection({});
            self->clearMatchingSelection();
            self->setInboxSweepUndo(execution);
            // The window is started under the id of this sweep, which undoInboxSweep later uses to
            // tell whether the window still belongs to the sweep it undid.
            self->sweepUndoWindow_->start(execution.sweepId);
        });
}

void InboxController::cancelPendingSweep() {
    setPendingInboxSweep(std::nullopt);
}

// Reached from the time pulse while the screen is shown, and from applicationActivated.
void InboxController::checkSweepUndoDeadline() {
    // Timers of the event loop stop while the machine sleeps; the boot clock does not.
    if (inboxSweepUndo_) {
        sweepUndoWindow_->recheck();
    }
}

void InboxController::applicationActivated() {
    checkSweepUndoDeadline();
}

void InboxController::undoInboxSweep() {
    if (!inboxSweepUndo_ || !inboxSweepUndo_->sweepId || !options_.sweeps) {
        return;
    }
    const QString id = *inboxSweepUndo_->sweepId;
    options_.sweeps->undo(id, [self = QPointer<InboxController>(this), id](bool undone) {
        if (!self) {
            return;
        }
        // When the undo fails the offer is left in place, so it can be tried again while it lasts.
        if (!undone) {
            qCWarning(lcInbox) << "[Inbox] the undo of an inbox sweep failed";
            return;
        }
        // Another sweep may have finished while the undo was under way. If the undo of A answers
        // after B has taken the offer, B's offer and window must stay.
        if (self->inboxSweepUndo_ && self->inboxSweepUndo_->sweepId == id) {
            self->sweepUndoWindow_->closeIfCurrent(id);
            self->setInboxSweepUndo(std::nullopt);
        }
    });
}

void InboxController::showToast(const QString& text) {
    if (options_.app) {
        options_.app->showToast(text);
    }
}

// ---- background refreshes

void InboxController::clockTick() {
    flipTimeRefreshTrigger();
    refreshHeaderCounts();
    refreshSnoozedSummary();
}

void InboxController::refreshSnoozedSummary() {
    options_.data->snoozedSummary(
        now(), [self = QPointer<InboxController>(this)](InboxSnoozedSummary summary) {
            if (self) {
                self->setSnoozedSummary(summary);
            }
        });
}

void InboxController::setSnoozedSummary(const InboxSnoozedSummary& summary) {
    if (summary == snoozedSummary_) {
        return;
    }
    snoozedSummary_ = summary;
    emit snoozedSummaryChanged();
    // The strip's texts are computed from the summary on demand, so they are announced together
    // with it.
    emit snoozeStripTextsChanged();
}

QVariantMap InboxController::snoozeStripTexts() const {
    const InboxSnoozeStripText texts = InboxSnoozeStripText::of(snoozedSummary_, now());
    return {{QStringLiteral("count"), texts.count},
            {QStringLiteral("nextReturns"), texts.nextReturns},
            {QStringLiteral("accessibleName"), texts.accessibleName}};
}

void InboxController::onThreadResult() {
    if (!displayed_) {
        return;
    }
    refreshHeaderCounts();
    refreshSnoozedSummary();
    // A hidden thread that is missing from the new result has really left, and its key is
    // forgotten so that it can show again if it comes back. With {a, b} hidden and b, c in the
    // result, only b stays hidden. Trash rows are compared with the trash page in onTrashResult
    // instead.
    if (!isTrash() && !hiddenThreadIds_.isEmpty()) {
        setHidden(hiddenThreadIds_ & keysOf(threadListResult()));
    }
    const QList<QString> keys = visibleKeys();
    InboxCursor reconciled = cursor_;
    // Follows the rows to their new positions; a waiting request for the top row, just below,
    // overrides the position found here.
    reconciled.reconcile(keys);
    setCursor(reconciled);
    if (options_.app && options_.app->pendingInboxFocusTop() && !keys.isEmpty()) {
        setCursor({keys.first(), 0});
        options_.app->setPendingInboxFocusTop(false);
    }
}

// Both a channel filter and a filter for one label of a channel give that channel; other filters
// give none.
std::optional<QUuid> InboxController::channelInScope() const {
    if (const auto* of = std::get_if<MessageFilter::OfChannel>(&selectedFilter_.selection)) {
        return of->channel.id;
    }
    if (const auto* of = std::get_if<MessageFilter::OfChannelLabel>(&selectedFilter_.selection)) {
        return of->channel.id;
    }
    return std::nullopt;
}

void InboxController::onChannelInScopeMaybeChanged() {
    // Labels are reloaded when the channel changes, not at each change of filter: going from a
    // channel to one of its labels keeps the key and loads nothing.
    if (!displayed_ || labelTaskKey_ == channelInScope()) {
        return;
    }
    labelTaskKey_ = channelInScope();
    loadScopedChannelLabels();
}

void InboxController::loadScopedChannelLabels() {
    const std::optional<QUuid> channel = channelInScope();
    if (!channel) {
        // Without a channel, the list, the loading flag and the error are all reset, so nothing
        // remains of the channel shown before. Only the labelling mode keeps its last value.
        setScopedChannelLabels({}, std::nullopt, scopedChannelLabelingMode_);
        setIsLoadingScopedChannelLabels(false);
        setScopedChannelLabelError(std::nullopt);
        return;
    }
    // Another channel's labels must not be shown while the new ones load. When the same channel is
    // reloaded, its present labels stay until the answer comes.
    if (scopedChannelLabelsOwner_ != channel) {
        setScopedChannelLabels({}, channel, scopedChannelLabelingMode_);
    }
    setIsLoadingScopedChannelLabels(true);
    setScopedChannelLabelError(std::nullopt);
    options_.data->labelCatalog(
        *channel, [self = QPointer<InboxController>(this),
                   channel](std::expected<MessageLabelCatalog, MessageLabelCatalogError> catalog) {
            // An answer for a channel that has been left is dropped, and the loading flag is not
            // touched because it now belongs to the load that followed.
            if (!self || self->channelInScope() != channel) {
                return;
            }
            self->setIsLoadingScopedChannelLabels(false);
            // A failed read sets the error and keeps the labels already shown for this channel.
            if (!catalog) {
                self->setScopedChannelLabelError(catalog.error());
                return;
            }
            QList<MessageLabel> labels = catalog->labels;
            // Labels that name no channel apply here and are kept; those that name a different
            // channel are removed.
            labels.removeIf([&channel](const MessageLabel& label) {
                return label.channelId && label.channelId != channel;
            });
            self->setScopedChannelLabels(labels, channel, catalog->mode);
        });
}

QVariantList InboxController::scopedChannelLabelsValue() const {
    QVariantList labels;
    for (const MessageLabel& label : scopedChannelLabels_) {
        labels.append(QVariantMap{{"id", label.id},
                                  {"externalId", label.externalId},
                                  {"name", label.name},
                                  {"labelType", label.labelType}});
    }
    return labels;
}

QString InboxController::scopedChannelLabelErrorText() const {
    if (!scopedChannelLabelError_) {
        return {};
    }
    return scopedChannelLabelError_->kind == MessageLabelCatalogError::Kind::readFailed
               ? scopedChannelLabelError_->description
               : QStringLiteral("No database is open.");
}

// The trash view's part of what onThreadResult does for the other lists: hidden keys that are not
// on the new page are forgotten.
void InboxController::onTrashResult() {
    if (!displayed_ || !isTrash() || hiddenThreadIds_.isEmpty()) {
        return;
    }
    setHidden(hiddenThreadIds_ & keysOf(trashPage().threads));
}

// ---- saved views

void InboxController::onPendingSavedViewChanged() {
    const std::optional<QUuid> id = options_.savedViews->pendingOpenId();
    // A repeated signal for the same id is ignored. The empty state is recorded as well, so
    // opening A, then nothing pending, then A again counts as a new request. While the screen is
    // hidden the request is left for appear to take.
    const bool changedToPresent = id && id != pendingSavedViewSeen_;
    pendingSavedViewSeen_ = id;
    if (changedToPresent && displayed_) {
        applyPendingSavedView();
    }
}

void InboxController::setActiveSavedView(std::optional<SavedInboxView> view) {
    if (view == activeSavedView_) {
        return;
    }
    activeSavedView_ = std::move(view);
    emit activeSavedViewChanged();
}

void InboxController::applyPendingSavedView() {
    if (!options_.savedViews) {
        return;
    }
    std::optional<SavedInboxView> pending = options_.savedViews->takePendingOpen();
    if (!pending) {
        return;
    }
    // Text and sources are copied out first, because the view is moved into the active view before
    // they are used.
    const QString text = pending->searchText;
    const QSet<QUuid> sources = pending->sourceIds;
    setActiveSavedView(std::move(pending));
    setSearchText(text);
    // The text applies at once; no debounce follows.
    scheduler_->cancel(searchDebounceTask_);
    searchDebounceTask_ = 0;
    setDebouncedSearchText(text);
    setAccountFilter(sources);
}

QString InboxController::saveViewButtonTitle() const {
    return activeSavedView_ ? QStringLiteral("Update") : QStringLiteral("Save");
}

// The prompt starts with the name of the active view, matching the "Update" title of the button,
// or empty when no view is active.
void InboxController::openSaveViewPrompt() {
    setSavedViewName(activeSavedView_ ? activeSavedView_->name : QString());
    setShowSaveViewPrompt(true);
}

void InboxController::saveCurrentView() {
    setShowSaveViewPrompt(false);
    if (!options_.savedViews) {
        return;
    }
    // The view is made from the search text in effect, not from text still waiting for the
    // debounce. If no view can be made from these values, nothing is saved and the prompt stays
    // closed.
    const std::optional<SavedInboxView> view =
        savedInboxViewOf({.name = savedViewName_,
                          .filter = selectedFilter_,
                          .searchText = debouncedSearchText_,
                          .accountFilter = accountFilter_,
                          .active = activeSavedView_,
                          .viewCount = options_.savedViews->viewCount(),
                          .now = now()});
    if (!view) {
        return;
    }
    options_.savedViews->save(
        *view, [self = QPointer<InboxController>(this), view](std::expected<void, QString> saved) {
            if (!self) {
                return;
            }
            // The view becomes the active one only after it has been stored; after a failure the
            // previous active view remains and the reason is shown.
            if (saved) {
                self->setActiveSavedView(view);
                self->showToast(QStringLiteral("View saved."));
            } else {
                self->showToast(QStringLiteral("Couldn't save that view: ") + saved.error());
            }
        });
}

}  // namespace corvanta::desktop
