/*
 * Keeps the inbox screen's state and turns user actions and data changes into queries, merged
 * pages and signals. The constructor can send the first page ahead; show() then builds the live
 * queries, which read the shared page limit and database scope whenever they load. Paging and
 * filter changes therefore move those two first and schedule a refresh afterwards. The rows on
 * display are worked out on demand from the loaded page, the search results, the filters and the
 * hidden ids. Rows hidden for a write come back with the first result that arrives after the write
 * is marked committed.
 */
#include "inbox/inbox_controller.hpp"

#include <QPointer>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <variant>

#include "data/change_names.hpp"
#include "inbox/thread_page_merge.hpp"
#include "inbox/visible_threads.hpp"

namespace corvanta::desktop {

namespace {

// The constructor reads this key and setSplitInboxSections() writes it; with a different text, a
// stored choice would no longer be found and the split would fall back to false.
const QString kSplitSectionsKey = QStringLiteral("inboxSplitSections");

// Stores `value`; true when it differed.
template <class T>
bool assign(T& field, const T& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

// databaseScope_ copies initialFilter before initialFilter_ moves from it. Members initialise in
// the order the class declares them, so databaseScope_ has to stay declared ahead of
// initialFilter_, or the scope would be built from a moved-from filter.
InboxController::InboxController(Options options, MessageFilter initialFilter, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      pageLimit_(std::make_shared<InboxPageLimit>()),
      databaseScope_(std::make_shared<InboxThreadDatabaseScope>(initialFilter)),
      initialFilter_(std::move(initialFilter)),
      triageContextOwner_(QUuid::createUuid()) {
    // First: the query runs while the rest of the screen is made.
    if (options_.data && options_.queryFirstPageEarly) {
        // The early page watches the center given in the query options, where there is one, for
        // the same change name the thread list is later built on.
        ChangeCenter& center = options_.queryOptions.center != nullptr
                                   ? *options_.queryOptions.center
                                   : ChangeCenter::shared();
        earlyFirstPage_ = std::make_shared<InboxEarlyFirstPage>(center, changes::messagesUpdated);
        // This scope is what the early query is sent for. show() asks the early page whether it
        // answers the scope wanted by then, so a filter moved in between does not get rows read
        // for the old one.
        const ThreadsQueryScope first = databaseScope_->threadsScope(pageLimit_->read());
        // An invalid future means the source has no read under way for this scope; the page is
        // then queried in the ordinary way.
        if (QFuture<QList<MessageThread>> ahead = options_.data->inboxThreadsAhead(first);
            ahead.isValid()) {
            earlyFirstPage_->sendAhead(first, std::move(ahead), this);
        } else {
            // The callback captures the data source and not the controller, so it does not depend
            // on the controller's lifetime.
            earlyFirstPage_->send(first,
                                  [data = options_.data](const ThreadsQueryScope& scope,
                                                         InboxEarlyFirstPage::Deliver deliver) {
                                      data->queryInboxThreads(scope, std::move(deliver));
                                  });
        }
    }
    splitInboxSections_ = QSettings().value(kSplitSectionsKey, false).toBool();
    if (options_.shortcuts) {
        options_.shortcuts->observe(this, [this] {
            ++shortcutsRevision_;
            emit shortcutsChanged();
        });
    }
    // A scheduler from the options is borrowed; without one the controller owns an event-loop
    // scheduler. Either way scheduler_ has to be set before the undo window below, which takes it
    // by reference.
    scheduler_ = options_.queryOptions.scheduler;
    if (scheduler_ == nullptr) {
        ownScheduler_ = std::make_unique<EventLoopScheduler>();
        scheduler_ = ownScheduler_.get();
    }
    // When the window runs out, the undo offer is withdrawn. The callback holds a plain this,
    // which is why the destructor resets the window explicitly.
    sweepUndoWindow_ = std::make_unique<SweepUndoWindow>(
        *scheduler_, options_.bootClock, [this] { setInboxSweepUndo(std::nullopt); });
    if (options_.savedViews) {
        // The observer is registered without a receiver object that could end it, so the QPointer
        // makes a late call do nothing once the controller is gone.
        options_.savedViews->observePendingOpen([self = QPointer<InboxController>(this)] {
            if (self) {
                self->onPendingSavedViewChanged();
            }
        });
    }
    connectScreenSurface();
}

// The pending search task and the undo window both rely on the scheduler, so they are let go here,
// while an owned scheduler is still alive and whatever the order in which the members are
// destroyed.
InboxController::~InboxController() {
    stopObservingNotifications();
    scheduler_->cancel(searchDebounceTask_);
    sweepUndoWindow_.reset();
}

// Needs options_.data, which is used unchecked from here on. A call while the thread list exists
// does nothing, so the queries and connections are not made twice.
void InboxController::show() {
    if (threadList_) {
        return;
    }
    // The loaders capture these shared objects instead of the controller. A list handed out by
    // takeThreadList() can therefore go on loading after the controller is destroyed.
    const auto data = options_.data;
    const auto limit = pageLimit_;
    const auto scope = databaseScope_;
    // The changes the source reads once and hands on are merged into the page as they come
    // (onThreadChange), while this controller holds the list; every other change reads the
    // page again.
    LiveQueryBase::Filter threadFilter;
    // When the source does not hand changes on, the filter stays empty. Otherwise it turns away a
    // notification that onThreadChange() will merge and lets the others through. It reads the
    // shared merging flag at every notification, so takeThreadList() can switch the list back to
    // reading for itself without rebuilding the query.
    if (data->followThreadChanges(
            this, [this](const InboxThreadChange& change) { onThreadChange(change); })) {
        threadFilter = [data, merging = mergingChanges_](const ChangeNotification& n) {
            return !(merging->load() && data->handsOnChange(n));
        };
    }
    // The list starts out holding firstRows, so there can be rows to show before the first load
    // delivers.
    threadList_ = std::make_unique<LiveQuery<QList<MessageThread>>>(
        changes::messagesUpdated, std::move(threadFilter), options_.firstRows,
        [data, limit, scope,
         early = earlyFirstPage_](LiveQuery<QList<MessageThread>>::Deliver deliver) {
            // The page-limit lock is released before the scope's is taken.
            const qint64 rows = limit->read();
            const ThreadsQueryScope page = scope->threadsScope(rows);
            // The early page takes over the load only when it answers exactly this scope; deliver
            // is moved into it, so the ordinary query below must not run as well.
            if (early && early->answers(page)) {
                early->take(std::move(deliver));
                return;
            }
            data->queryInboxThreads(page, std::move(deliver));
        },
        options_.queryOptions);
    trashList_ = std::make_unique<LiveQuery<TrashThreadPage>>(
        changes::messagesUpdated, nullptr, TrashThreadPage::empty(),
        [data, limit](LiveQuery<TrashThreadPage>::Deliver deliver) {
            // Trash reads single messages and groups them into threads afterwards, so here the
            // page limit counts messages and not rows.
            MessagesQueryScope trash;
            trash.status = QStringLiteral("deleted");
            trash.limit = limit->read();
            data->queryMessages(trash, [deliver = std::move(deliver)](QList<Message> messages) {
                deliver(TrashThreadPage::from(messages));
            });
        },
        options_.queryOptions);
    channelQuery_ = std::make_unique<LiveQuery<QList<Channel>>>(
        changes::channelsUpdated, nullptr, QList<Channel>{},
        [data](LiveQuery<QList<Channel>>::Deliver deliver) { data->channels(std::move(deliver)); },
        options_.queryOptions);
    connectionQuery_ = std::make_unique<LiveQuery<QList<Connection>>>(
        changes::connectionsUpdated, nullptr, QList<Connection>{},
        [data](LiveQuery<QList<Connection>>::Deliver deliver) {
            data->connections(std::move(deliver));
        },
        options_.queryOptions);

    // The connections are made before loadNow() at the end, so a result or loading change that
    // comes at once is not missed.
    connect(threadList_.get(), &LiveQueryBase::isLoadingChanged, this,
            &InboxController::onThreadListLoadingChanged);
    connect(trashList_.get(), &LiveQueryBase::isLoadingChanged, this,
            &InboxController::onTrashListLoadingChanged);
    // Rows of committed writes are released before the list's own signal goes out, so a slot that
    // asks for the visible threads gets the new result with those rows back in it.
    connect(threadList_.get(), &LiveQueryBase::resultChanged, this, [this] {
        onResultArrived();
        emit threadListResultChanged();
        emit bulkDeleteTitleChanged();
        onThreadResult();
    });
    connect(trashList_.get(), &LiveQueryBase::resultChanged, this, [this] {
        onResultArrived();
        emit trashPageChanged();
        emit bulkDeleteTitleChanged();
        onTrashResult();
    });
    // Remembers whether the source pushes header counts by itself; refreshHeaderCounts() then
    // drops the answer to its own query.
    followsHeaderCounts_ = data->followHeaderCounts(
        this, [this](const InboxThreadCounts& counts) { applyHeaderCounts(counts); });
    connectQuerySurface();
    // The first page is what the screen waits for: its query leaves now, not a turn later.
    threadList_->loadNow();
}

// Before show() and after takeThreadList() there is no live query and the rows from the options
// stand in. The reference points into the current result, so copy it if it must outlast the next
// one.
const QList<MessageThread>& InboxController::threadListResult() const {
    return threadList_ ? threadList_->result() : options_.firstRows;
}

// Moves the live thread list out to the caller, which owns it from then on. Before show() the
// returned query is empty.
InboxController::KeptThreadList InboxController::takeThreadList() {
    KeptThreadList kept;
    // Kept, the list reads every change again itself.
    mergingChanges_->store(false);
    if (threadList_) {
        // Disconnected before the move, because the connected handlers dereference threadList_,
        // which is null afterwards.
        threadList_->disconnect(this);
        kept.scope = databaseScope_->threadsScope(InboxPageLimit::kPageSize);
        kept.query = std::move(threadList_);
    }
    return kept;
}

const TrashThreadPage& InboxController::trashPage() const {
    // The accessor returns a reference, so a static empty value stands in until show() has made
    // the query; channels() and connections() do the same.
    static const TrashThreadPage none;
    return trashList_ ? trashList_->result() : none;
}

const QList<Channel>& InboxController::channels() const {
    static const QList<Channel> none;
    return channelQuery_ ? channelQuery_->result() : none;
}

const QList<Connection>& InboxController::connections() const {
    static const QList<Connection> none;
    return connectionQuery_ ? connectionQuery_->result() : none;
}

bool InboxController::isTrash() const {
    return std::holds_alternative<MessageFilter::Trash>(selectedFilter_.selection);
}

Instant InboxController::now() const {
    if (options_.now) {
        return options_.now();
    }
    using namespace std::chrono;
    // Seconds since the epoch as a floating-point number: 1500 milliseconds become 1.5.
    return Instant{duration<double>(system_clock::now().time_since_epoch()).count()};
}

// ---- setters

void InboxController::setSelectedFilter(const MessageFilter& filter) {
    if (filter == selectedFilter_) {
        return;
    }
    // Stored before anything is signalled, so a slot that sets the same filter again stops at the
    // comparison above instead of recursing.
    selectedFilter_ = filter;
    emit selectedFilterChanged();
    emit isListNarrowedChanged();
    onFilterChanged(filter);
}

void InboxController::setAccountFilter(const QSet<QUuid>& accountFilter) {
    if (accountFilter == accountFilter_) {
        return;
    }
    accountFilter_ = accountFilter;
    emit accountFilterChanged();
    emit isListNarrowedChanged();
    onAccountFilterChanged();
}

void InboxController::setDebouncedSearchText(const QString& text) {
    if (text == debouncedSearchText_) {
        return;
    }
    // Whether the notice shows is derived from the search state, so its old value has to be taken
    // before the field changes; emitNoticeIfChanged() compares it with the new one.
    const bool notice = showsSearchNotice();
    debouncedSearchText_ = text;
    // The account-wide search goes out before the list hears of the text, so that its read runs
    // beside the main thread while the list narrows what it has loaded.
    onDebouncedSearchTextChanged();
    emit debouncedSearchTextChanged();
    emit isListNarrowedChanged();
    emitNoticeIfChanged(notice);
}

void InboxController::setCorpusSearchIndexReady(bool ready) {
    if (ready == corpusSearchIndexReady_) {
        return;
    }
    const bool notice = showsSearchNotice();
    corpusSearchIndexReady_ = ready;
    emit corpusSearchIndexReadyChanged();
    emitNoticeIfChanged(notice);
}

void InboxController::setCorpusSearchThreads(const QList<MessageThread>& threads) {
    if (threads == corpusSearchThreads_) {
        return;
    }
    corpusSearchThreads_ = threads;
    emit corpusSearchThreadsChanged();
}

// Stores both values before signalling either, so no slot sees new threads beside the old
// readiness. Calling the two single setters in turn would allow that, and could make the notice
// flicker in between.
void InboxController::setCorpusSearchResult(const QList<MessageThread>& threads, bool indexReady) {
    const bool threadsChange = !(threads == corpusSearchThreads_);
    const bool readyChange = indexReady != corpusSearchIndexReady_;
    const bool notice = showsSearchNotice();
    corpusSearchThreads_ = threads;
    corpusSearchIndexReady_ = indexReady;
    if (threadsChange) {
        emit corpusSearchThreadsChanged();
    }
    if (readyChange) {
        emit corpusSearchIndexReadyChanged();
    }
    emitNoticeIfChanged(notice);
}

void InboxController::setIsMatchingSelection(bool matching) {
    if (matching == isMatchingSelection_) {
        return;
    }
    isMatchingSelection_ = matching;
    emit isMatchingSelectionChanged();
}

void InboxController::setCursor(const InboxCursor& cursor) {
    if (cursor == cursor_) {
        return;
    }
    cursor_ = cursor;
    emit cursorChanged();
    emit bulkDeleteTitleChanged();
}

void InboxController::setSplitInboxSections(bool split) {
    if (split == splitInboxSections_) {
        return;
    }
    splitInboxSections_ = split;
    QSettings().setValue(kSplitSectionsKey, split);
    emit splitInboxSectionsChanged();
}

void InboxController::setMatchingSweep(std::optional<InboxSweepScope> scope, qint64 count) {
    // A scope has no equality of its own: only withdrawing an absent offer is no change.
    if (!scope && !matchingSweepScope_ && count == matchingSweepCount_) {
        return;
    }
    matchingSweepScope_ = std::move(scope);
    matchingSweepCount_ = count;
    emit matchingSweepChanged();
}

void InboxController::setInboxSweepUndo(const std::optional<SenderSweepExecution>& undo) {
    if (assign(inboxSweepUndo_, undo)) {
        emit inboxSweepUndoChanged();
    }
}

// Takes the text as typed. The list narrows by debouncedSearchText_, which follows through the
// debounce scheduled here.
void InboxController::setSearchText(const QString& text) {
    if (assign(searchText_, text)) {
        emit searchTextChanged();
        scheduleSearchDebounce(text);
    }
}

void InboxController::setIsSearchFocused(bool focused) {
    if (assign(isSearchFocused_, focused)) {
        emit isSearchFocusedChanged();
    }
}

void InboxController::setIsCorpusSearchLoading(bool loading) {
    if (assign(isCorpusSearchLoading_, loading)) {
        emit isCorpusSearchLoadingChanged();
    }
}

void InboxController::setSavedViewName(const QString& name) {
    if (assign(savedViewName_, name)) {
        emit savedViewNameChanged();
    }
}

void InboxController::setShowSaveViewPrompt(bool shown) {
    if (assign(showSaveViewPrompt_, shown)) {
        emit showSaveViewPromptChanged();
    }
}

void InboxController::setSnoozeKeyMenuVisible(bool shown) {
    if (assign(snoozeKeyMenuVisible_, shown)) {
        emit snoozeKeyMenuVisibleChanged();
    }
}

void InboxController::setSnoozeCustomSheetVisible(bool shown) {
    if (assign(snoozeCustomSheetVisible_, shown)) {
        emit snoozeCustomSheetVisibleChanged();
        // The key claim is renewed after the flag has changed, on hiding as well as on showing;
        // the other dialog setters below keep the same order.
        claimTriageKeyContext();
    }
}

void InboxController::setShortcutCheatSheetVisible(bool shown) {
    if (assign(shortcutCheatSheetVisible_, shown)) {
        emit shortcutCheatSheetVisibleChanged();
        claimTriageKeyContext();
    }
}

void InboxController::setShowMarkDoneAfterTrack(bool shown) {
    if (assign(showMarkDoneAfterTrack_, shown)) {
        emit showMarkDoneAfterTrackChanged();
        claimTriageKeyContext();
    }
}

void InboxController::setShowBulkDeleteConfirmation(bool shown) {
    if (assign(showBulkDeleteConfirmation_, shown)) {
        emit showBulkDeleteConfirmationChanged();
        claimTriageKeyContext();
    }
}

void InboxController::setScopedChannelLabels(const QList<MessageLabel>& labels,
                                             const std::optional<QUuid>& owner,
                                             const QString& labelingMode) {
    bool changed = assign(scopedChannelLabels_, labels);
    // assign() stands to the left of || so that it runs even when an earlier field has already
    // changed. With the operands swapped, a changed label list would leave the owner and the
    // labeling mode at their old values.
    changed = assign(scopedChannelLabelsOwner_, owner) || changed;
    changed = assign(scopedChannelLabelingMode_, labelingMode) || changed;
    if (changed) {
        emit scopedChannelLabelsChanged();
    }
}

// Loading state and error share the labels' signal, so a view that listens to that one signal
// follows the whole label panel.
void InboxController::setIsLoadingScopedChannelLabels(bool loading) {
    if (assign(isLoadingScopedChannelLabels_, loading)) {
        emit scopedChannelLabelsChanged();
    }
}

void InboxController::setScopedChannelLabelError(
    const std::optional<MessageLabelCatalogError>& error) {
    if (assign(scopedChannelLabelError_, error)) {
        emit scopedChannelLabelsChanged();
    }
}

QStringList InboxController::selectedIds() const {
    QStringList ids(selection_.selected.begin(), selection_.selected.end());
    // A QSet has no dependable order; sorting gives callers the same list for the same selection.
    ids.sort();
    return ids;
}

void InboxController::setSuppressNextCursorScroll(bool suppress) {
    if (assign(suppressNextCursorScroll_, suppress)) {
        emit suppressNextCursorScrollChanged();
    }
}

void InboxController::flipTimeRefreshTrigger() {
    // The value itself carries no meaning: flipping it guarantees a change, which makes bindings
    // that read it evaluate again.
    timeRefreshTrigger_ = !timeRefreshTrigger_;
    emit timeRefreshTriggerChanged();
    // "next returns in 5 min" moves with the clock.
    emit snoozeStripTextsChanged();
}

void InboxController::setSelection(MultiSelection selection) {
    if (selection == selection_) {
        return;
    }
    // Compared before the new selection is moved in. A change that leaves the selected ids alone,
    // such as a new anchor, is signalled but not mirrored to the application.
    const bool selectedChanged = selection.selected != selection_.selected;
    selection_ = std::move(selection);
    // A matching selection stands for the visible rows only while exactly they are selected.
    if (isMatchingSelection_) {
        const QList<QString> keys = visibleKeys();
        if (selection_.selected != QSet<QString>(keys.begin(), keys.end())) {
            setIsMatchingSelection(false);
        }
    }
    emit selectionChanged();
    emit bulkDeleteTitleChanged();
    if (selectedChanged && options_.navigation) {
        options_.navigation->mirrorSelection(selection_.selected);
    }
}

// The two flags move together: true and false while a further page loads, false and true at the
// end of the list, and false twice when more rows may follow.
void InboxController::setPaging(bool isLoadingMore, bool reachedEnd) {
    if (isLoadingMore == isLoadingMore_ && reachedEnd == reachedEnd_) {
        return;
    }
    if (std::exchange(isLoadingMore_, isLoadingMore) != isLoadingMore) {
        emit isLoadingMoreChanged();
    }
    if (std::exchange(reachedEnd_, reachedEnd) != reachedEnd) {
        emit reachedEndChanged();
    }
}

void InboxController::setHidden(QSet<QString> hidden) {
    if (hidden == hiddenThreadIds_) {
        return;
    }
    hiddenThreadIds_ = std::move(hidden);
    emit hiddenThreadIdsChanged();
    emit bulkDeleteTitleChanged();
}

// ---- derived

QList<MessageThread> InboxController::visibleThreads() const {
    // The list is built afresh on each call, so code that needs it twice should keep one copy, as
    // clickRow() does.
    VisibleThreadsInput input;
    input.debouncedSearchText = debouncedSearchText_;
    input.corpusSearchIndexReady = corpusSearchIndexReady_;
    input.corpusSearchThreads = corpusSearchThreads_;
    input.selectedFilter = selectedFilter_;
    input.threadListResult = threadListResult();
    input.trashThreads = trashPage().threads;
    input.hiddenThreadIds = hiddenThreadIds_;
    input.accountFilter = accountFilter_;
    input.now = now();
    return corvanta::desktop::visibleThreads(input);
}

QList<QString> InboxController::visibleKeys() const {
    QList<QString> keys;
    for (const MessageThread& thread : visibleThreads()) {
        keys.append(thread.id);
    }
    return keys;
}

// Looks at the debounced text, not at what is still being typed. applyHeaderCounts() depends on
// this, because an overall total cannot be compared with a narrowed list.
bool InboxController::isListNarrowed() const {
    return !debouncedSearchText_.isEmpty() ||
           !std::holds_alternative<MessageFilter::All>(selectedFilter_.selection) ||
           !accountFilter_.isEmpty();
}

// The choices come from the loaded threads, as do the sources and accounts below, so an option
// held only by a thread further down appears once that page is read.
QList<Capability> InboxController::capabilityOptions() const {
    return corvanta::desktop::capabilityOptions(threadListResult());
}

QList<Source> InboxController::sourceOptions() const {
    return corvanta::desktop::sourceOptions(threadListResult());
}

QList<InboxAccountFilterOption> InboxController::accountFilterOptions() const {
    return corvanta::desktop::accountFilterOptions(threadListResult(), accountOptionCollator());
}

// ---- queries and paging

void InboxController::resetSelectionAndCursor() {
    setSelection({});
    setCursor({});
    // Mirrored once more on purpose: setSelection() returns early when the selection is already
    // empty, and the application's copy would then not be cleared.
    if (options_.navigation) {
        options_.navigation->mirrorSelection({});
    }
}

void InboxController::applyFilter(const MessageFilter& filter) {
    // Compared before the filter is overwritten. The signals wait until the selection, hidden rows
    // and scope fit the new filter, and applying the current filter again still clears the
    // selection and brings hidden rows back.
    const bool filterChanged = filter != selectedFilter_;
    selectedFilter_ = filter;
    resetSelectionAndCursor();
    setHidden({});
    justTrackedThreads_.clear();
    const bool scopeChanged =
        databaseScope_->update(ThreadsQueryScope::forFilter(filter, InboxPageLimit::kPageSize));
    // Two filters can share one database scope, and then the loaded page is kept. Otherwise the
    // limit goes back to one page before the refresh, because the loader reads it when it runs.
    if (scopeChanged) {
        pageLimit_->reset();
        setPaging(false, false);
        if (threadList_) {
            threadList_->scheduleRefresh(true);
        }
    }
    // The change handler runs after the scope moved, so it finds nothing new to query.
    if (filterChanged) {
        emit selectedFilterChanged();
        emit isListNarrowedChanged();
        onFilterChanged(filter);
    }
}

void InboxController::onFilterChanged(const MessageFilter& filter) {
    ++scopeGeneration_;
    onChannelInScopeMaybeChanged();
    resetSelectionAndCursor();
    setMatchingSweep(std::nullopt, 0);
    setIsMatchingSelection(false);
    // Has to come before the refreshes below; otherwise a list that had grown to three pages would
    // read three pages for the new filter too.
    pageLimit_->reset();
    setPaging(false, false);
    // An active search follows the filter; under Trash it is cleared.
    if (!debouncedSearchText_.trimmed().isEmpty() || isCorpusSearchLoading_ ||
        corpusSearchIndexReady_) {
        refreshCorpusSearch();
    }
    if (std::holds_alternative<MessageFilter::Trash>(filter.selection)) {
        // The trash query uses the page limit but not the database scope, so refreshing it is
        // enough here.
        if (trashList_) {
            trashList_->scheduleRefresh(true);
        }
        return;
    }
    // update() stands first in the condition so that the scope moves even before show() has made
    // the list; the first load then reads the right filter.
    if (databaseScope_->update(ThreadsQueryScope::forFilter(filter, InboxPageLimit::kPageSize)) &&
        threadList_) {
        threadList_->scheduleRefresh(true);
    }
}

// Pages by raising the limit and reading the list again from the top, not by appending. With a
// limit of 100, 100 loaded rows raise it by a page, while 80 show that the data has run out and
// mark the end without a query.
void InboxController::loadMore() {
    if (isLoadingMore_ || reachedEnd_ || !threadList_) {
        return;
    }
    // Counts what was read, not what is shown, since hidden or filtered rows would make a full
    // page look short. Under Trash these are messages: 100 messages in 40 threads still fill a
    // limit of 100.
    const qint64 loaded =
        isTrash() ? qint64(trashPage().loadedMessageCount) : qint64(threadListResult().size());
    if (loaded < pageLimit_->read()) {
        setPaging(false, true);
        return;
    }
    // Set before the refresh, so further calls from rows scrolling into view return at the check
    // above until the load has ended.
    setPaging(true, false);
    pageLimit_->raiseByOnePage();
    (isTrash() ? static_cast<LiveQueryBase*>(trashList_.get()) : threadList_.get())
        ->scheduleRefresh(true);
}

void InboxController::rowAppeared(qsizetype position, qsizetype visibleCount) {
    // When fewer rows are visible than the margin, the right side is zero or negative and the very
    // first row asks for more, which lets a heavily narrowed list go on filling.
    if (position >= visibleCount - kLoadMoreMargin) {
        loadMore();
    }
}

void InboxController::onThreadChange(const InboxThreadChange& change) {
    if (!threadList_) {
        return;
    }
    // A page on its way, or a write whose rows stay hidden until a page read after it comes,
    // is read again as the change would have had it read.
    std::optional<QList<MessageThread>> merged;
    if (threadList_->isSettled() && pendingWrites_.isEmpty()) {
        merged = mergeThreadChange(threadList_->result(), change,
                                   databaseScope_->threadsScope(pageLimit_->read()));
    }
    // Empty either because merging was not tried or because mergeThreadChange() gave no page; both
    // fall back to reading the page again.
    if (!merged) {
        threadList_->scheduleRefresh(false);
        return;
    }
    // A merge that leaves ids, thread rows and summary messages as they were is dropped, so views
    // are not rebuilt for nothing. The sizes are compared first because this form of std::equal
    // takes the second range to be at least as long as the first.
    if (merged->size() == threadList_->result().size() &&
        std::equal(merged->cbegin(), merged->cend(), threadList_->result().cbegin(),
                   [](const MessageThread& a, const MessageThread& b) {
                       return a.id == b.id && a.threadRow == b.threadRow &&
                              a.summaryMessage == b.summaryMessage;
                   })) {
        return;
    }
    threadList_->replaceResult(std::move(*merged));
    // A merge can change the number of rows without a load, so whether the end is reached is
    // worked out again by hand.
    onThreadListLoadingChanged();
}

void InboxController::onThreadListLoadingChanged() {
    // A thread-list load says nothing about the trash page's paging.
    if (threadList_->isLoading() || isTrash()) {
        return;
    }
    // With a limit of 100, 99 rows mean the end is reached, while exactly 100 leave it open and
    // the next loadMore() finds out.
    setPaging(false, threadListResult().size() < pageLimit_->read());
}

void InboxController::onTrashListLoadingChanged() {
    if (trashList_->isLoading() || !isTrash()) {
        return;
    }
    setPaging(false, trashPage().loadedMessageCount < pageLimit_->read());
}

void InboxController::refreshHeaderCounts() {
    // The answer may come after the controller is gone, hence the QPointer.
    options_.data->queryInboxHeaderCounts(
        [self = QPointer<InboxController>(this)](InboxThreadCounts counts) {
            // A source that hands on every read has applied these counts already, and perhaps
            // newer ones since.
            if (self && !self->followsHeaderCounts_) {
                self->applyHeaderCounts(counts);
            }
        });
}

void InboxController::applyHeaderCounts(const InboxThreadCounts& counts) {
    if (restingCounts_ != counts) {
        restingCounts_ = counts;
        emit restingCountsChanged();
    }
    // Rows that arrived after the list reached its end; a total the list cannot reach (a count
    // row without a thread row) asks only once.
    if (reachedEnd_ && !isListNarrowed() && threadList_ && !threadList_->isLoading() &&
        threadListResult().size() < counts.total && toppedUpForTotal_ != counts.total) {
        // Remembered before the refresh so that one total asks once. With 40 rows loaded and a
        // total of 42, the page is read again; if it then holds 41, another 42 does nothing, while
        // 43 asks anew. The limit need not grow, because the end was reached with fewer rows than
        // it allows.
        toppedUpForTotal_ = counts.total;
        threadList_->scheduleRefresh(true);
    }
}

// ---- selection

void InboxController::clickRow(const QString& key, MultiSelection::Modifiers modifiers) {
    const QList<MessageThread> visible = visibleThreads();
    if (modifiers.shift || modifiers.command) {
        QList<QString> keys;
        for (const MessageThread& thread : visible) {
            keys.append(thread.id);
        }
        MultiSelection next = selection_;
        next.select(key, modifiers, keys);
        setSelection(std::move(next));
        return;
    }
    setSelection({});
    if (options_.navigation) {
        // The order is published before the thread opens, so next and previous can follow the list
        // as it was when clicked. A key that is no longer visible opens nothing.
        options_.navigation->publishThreadOrder(visible);
    }
    const auto clicked =
        std::ranges::find_if(visible, [&key](const MessageThread& t) { return t.id == key; });
    if (clicked != visible.end() && options_.navigation) {
        options_.navigation->openThread(*clicked);
    }
}

void InboxController::toggleRow(const QString& key, bool shift) {
    // Works on a copy, because setSelection() compares the new selection with the current one to
    // decide what to signal.
    MultiSelection next = selection_;
    next.select(key,
                shift ? MultiSelection::Modifiers{.shift = true}
                      : MultiSelection::Modifiers{.command = true},
                visibleKeys());
    setSelection(std::move(next));
}

void InboxController::extendSelection(const std::optional<QString>& previousFocused,
                                      const QString& key) {
    MultiSelection next = selection_;
    // With nothing selected, the row the cursor came from becomes the anchor. Moving from B to C
    // with shift thus starts at B and does not leave it out.
    if (next.selected.isEmpty() && previousFocused) {
        next.selected.insert(*previousFocused);
        next.anchor = previousFocused;
    }
    next.select(key, {.shift = true}, visibleKeys());
    setSelection(std::move(next));
}

void InboxController::clearSelection() {
    setSelection({});
}

// ---- hidden rows

void InboxController::hideThreads(const QSet<QString>& keys) {
    // The cursor takes the row that moves into its place once every hidden row is gone; a
    // cursor whose row is not shown stays as it is.
    const QList<QString> before = visibleKeys();
    const qsizetype at = cursor_.focusedId && keys.contains(*cursor_.focusedId)
                             ? before.indexOf(*cursor_.focusedId)
                             : -1;
    if (at >= 0) {
        QList<QString> remaining = before;
        remaining.removeIf([&keys](const QString& k) { return keys.contains(k); });
        InboxCursor moved = cursor_;
        if (remaining.isEmpty()) {
            moved.focusedId.reset();
        } else {
            // Clamped for a cursor at the end: with A, B, C and D and the cursor on D, hiding D
            // gives min(3, 2) = 2, which is C.
            const qsizetype index = std::min(at, remaining.size() - 1);
            moved = {remaining[index], index};
        }
        // Set before the cursor moves, since slots of cursorChanged run inside setCursor() and
        // have to find it there.
        setSuppressNextCursorScroll(true);
        setCursor(moved);
    }
    // Hidden after the cursor has moved, so the cursor does not point at a hidden row when views
    // hear of the change.
    setHidden(hiddenThreadIds_ | keys);
}

void InboxController::restoreThreads(const QSet<QString>& keys) {
    QSet<QString> hidden = hiddenThreadIds_;
    hidden.subtract(keys);
    setHidden(std::move(hidden));
}

// Runs for thread and trash results alike. A result that comes before a write is committed may
// still hold the old rows, so that write stays pending and its rows stay hidden; the next result
// after the commit releases them.
void InboxController::onResultArrived() {
    QSet<QString> release;
    pendingWrites_.removeIf([&release](const std::shared_ptr<PendingWrite>& write) {
        if (!write->committed) {
            return false;
        }
        // The keys are gathered over all committed writes and restored together, so views hear of
        // one change instead of one for each write.
        release |= write->keys;
        return true;
    });
    if (!release.isEmpty()) {
        restoreThreads(release);
    }
}

}  // namespace corvanta::desktop

#include "moc_inbox_controller.cpp"
