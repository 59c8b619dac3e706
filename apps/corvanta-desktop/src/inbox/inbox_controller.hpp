#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "data/sender_sweeps.hpp"
#include "data/triage_keys.hpp"
#include "filters/inbox_snoozed_summary.hpp"
#include "inbox/filter_options.hpp"
#include "inbox/inbox_holders.hpp"
#include "inbox/inbox_services.hpp"
#include "inbox/inbox_sources.hpp"
#include "inbox/multi_selection.hpp"
#include "inbox/thread_row.hpp"
#include "live/change_center.hpp"
#include "live/live_query.hpp"
#include "live/scheduler.hpp"
#include "live/sweep_undo_window.hpp"
#include "messages/trash_threads.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/message_filter.hpp"
#include "models/message_thread.hpp"
#include "notifications/snooze.hpp"
#include "store/inbox_counts.hpp"
#include "store/message_label_catalog.hpp"

namespace corvanta::desktop {

class AppTimePulse;

// The keyboard cursor of the list.
struct InboxCursor {
    using MoveDirection = CursorDirection;

    std::optional<QString> focusedId;
    std::optional<qsizetype> lastIndex;

    // Over the visible keys in display order: none drops the focus (the last index stays); no
    // focus, or a focus that left, goes to the first key; otherwise one step, stopping at either
    // end. Returns the new focus.
    std::optional<QString> move(MoveDirection direction, const QList<QString>& keys);
    // Onto `key` when it is listed, else onto the first key; an empty list clears the cursor.
    void focus(const std::optional<QString>& key, const QList<QString>& keys);
    // After the list changed: the focus keeps its key when it is still there, otherwise takes
    // the row now at its last index (or the last row).
    void reconcile(const QList<QString>& keys);

    friend bool operator==(const InboxCursor&, const InboxCursor&) = default;
};

// {title, chord} per triage shortcut the map has a chord for, in the category's order.
[[nodiscard]] QVariantList triageShortcutRows(const InboxShortcuts* shortcuts);

// The inbox screen's state and operations: its queries and paging, the derived visible list,
// the selection and the rows hidden while a write is under way. Main thread only, apart from
// the two holders its loaders read.
class InboxController : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(bool isTrash READ isTrash NOTIFY selectedFilterChanged)
    Q_PROPERTY(bool isListNarrowed READ isListNarrowed NOTIFY isListNarrowedChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isSearchFocused READ isSearchFocused WRITE setIsSearchFocused NOTIFY isSearchFocusedChanged)
    Q_PROPERTY(QString debouncedSearchText READ debouncedSearchText NOTIFY debouncedSearchTextChanged)
    Q_PROPERTY(bool corpusSearchIndexReady READ corpusSearchIndexReady NOTIFY corpusSearchIndexReadyChanged)
    Q_PROPERTY(bool isCorpusSearchLoading READ isCorpusSearchLoading NOTIFY isCorpusSearchLoadingChanged)
    Q_PROPERTY(bool showsSearchNotice READ showsSearchNotice NOTIFY showsSearchNoticeChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool isMatchingSelection READ isMatchingSelection WRITE setIsMatchingSelection NOTIFY isMatchingSelectionChanged)
    Q_PROPERTY(bool hasMatchingOffer READ hasMatchingOffer NOTIFY matchingSweepChanged)
    Q_PROPERTY(qint64 matchingSweepCount READ matchingSweepCount NOTIFY matchingSweepChanged)
    Q_PROPERTY(QString cursorId READ cursorId NOTIFY cursorChanged)
    Q_PROPERTY(int cursorIndex READ cursorIndex NOTIFY cursorChanged)
    Q_PROPERTY(bool suppressNextCursorScroll READ suppressNextCursorScroll WRITE setSuppressNextCursorScroll NOTIFY suppressNextCursorScrollChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(bool reachedEnd READ reachedEnd NOTIFY reachedEndChanged)
    Q_PROPERTY(bool splitInboxSections READ splitInboxSections WRITE setSplitInboxSections NOTIFY splitInboxSectionsChanged)
    Q_PROPERTY(bool timeRefreshTrigger READ timeRefreshTrigger NOTIFY timeRefreshTriggerChanged)
    Q_PROPERTY(qint64 totalCount READ totalCount NOTIFY restingCountsChanged)
    Q_PROPERTY(qint64 unreadCount READ unreadCount NOTIFY restingCountsChanged)
    Q_PROPERTY(qint64 snoozedCount READ snoozedCount NOTIFY snoozedSummaryChanged)
    Q_PROPERTY(double snoozedNextWake READ snoozedNextWake NOTIFY snoozedSummaryChanged)
    // The snooze strip's texts ({count, nextReturns, accessibleName}); empty while it hides.
    Q_PROPERTY(QVariantMap snoozeStripTexts READ snoozeStripTexts NOTIFY snoozeStripTextsChanged)
    Q_PROPERTY(bool snoozeKeyMenuVisible READ snoozeKeyMenuVisible WRITE setSnoozeKeyMenuVisible NOTIFY snoozeKeyMenuVisibleChanged)
    Q_PROPERTY(bool snoozeCustomSheetVisible READ snoozeCustomSheetVisible WRITE setSnoozeCustomSheetVisible NOTIFY snoozeCustomSheetVisibleChanged)
    Q_PROPERTY(bool shortcutCheatSheetVisible READ shortcutCheatSheetVisible WRITE setShortcutCheatSheetVisible NOTIFY shortcutCheatSheetVisibleChanged)
    Q_PROPERTY(bool showMarkDoneAfterTrack READ showMarkDoneAfterTrack WRITE setShowMarkDoneAfterTrack NOTIFY showMarkDoneAfterTrackChanged)
    Q_PROPERTY(QString markDoneAfterTrackMessage READ markDoneAfterTrackMessage NOTIFY justTrackedThreadsChanged)
    Q_PROPERTY(bool showBulkDeleteConfirmation READ showBulkDeleteConfirmation WRITE setShowBulkDeleteConfirmation NOTIFY showBulkDeleteConfirmationChanged)
    Q_PROPERTY(QString bulkDeleteTitle READ bulkDeleteTitle NOTIFY bulkDeleteTitleChanged)
    Q_PROPERTY(bool hasPendingSweep READ hasPendingSweep NOTIFY pendingInboxSweepChanged)
    Q_PROPERTY(QString pendingSweepLabel READ pendingSweepLabel NOTIFY pendingInboxSweepChanged)
    Q_PROPERTY(QString pendingSweepTitle READ pendingSweepTitle NOTIFY pendingInboxSweepChanged)
    Q_PROPERTY(bool hasSweepUndo READ hasSweepUndo NOTIFY inboxSweepUndoChanged)
    Q_PROPERTY(qint64 sweepUndoAffected READ sweepUndoAffected NOTIFY inboxSweepUndoChanged)
    Q_PROPERTY(bool showSaveViewPrompt READ showSaveViewPrompt WRITE setShowSaveViewPrompt NOTIFY showSaveViewPromptChanged)
    Q_PROPERTY(QString savedViewName READ savedViewName WRITE setSavedViewName NOTIFY savedViewNameChanged)
    Q_PROPERTY(bool canSaveView READ canSaveView NOTIFY savedViewNameChanged)
    Q_PROPERTY(QString saveViewButtonTitle READ saveViewButtonTitle NOTIFY activeSavedViewChanged)
    Q_PROPERTY(bool hasActiveSavedView READ hasActiveSavedView NOTIFY activeSavedViewChanged)
    Q_PROPERTY(QString triageContextOwner READ triageContextOwnerText CONSTANT)
    Q_PROPERTY(int shortcutsRevision READ shortcutsRevision NOTIFY shortcutsChanged)
    Q_PROPERTY(QVariantList cheatSheetRows READ cheatSheetRows NOTIFY shortcutsChanged)
    Q_PROPERTY(QVariantList scopedChannelLabels READ scopedChannelLabelsValue NOTIFY scopedChannelLabelsChanged)
    Q_PROPERTY(QString scopedChannelLabelingMode READ scopedChannelLabelingMode NOTIFY scopedChannelLabelsChanged)
    Q_PROPERTY(bool isLoadingScopedChannelLabels READ isLoadingScopedChannelLabels NOTIFY scopedChannelLabelsChanged)
    Q_PROPERTY(QString scopedChannelLabelErrorText READ scopedChannelLabelErrorText NOTIFY scopedChannelLabelsChanged)
    // clang-format on

  public:
    static constexpr int kLoadMoreMargin = 10;

    struct Options {
        std::shared_ptr<InboxDataSource> data;
        std::shared_ptr<InboxMessageActions> actions;
        // The clock of the snooze narrowing and the snooze writes.
        std::function<Instant()> now;
        // Null: the shared change centre and the event loop's timers.
        LiveQueryBase::Options queryOptions;
        // The mirrored selection, the order for next/previous, the thread opening and the
        // reply; none: nothing is mirrored, published or opened.
        std::shared_ptr<InboxNavigation> navigation;
        // The shared services; each may be null, and then its part does nothing.
        std::shared_ptr<InboxAppModel> app;
        std::shared_ptr<InboxCorpusSearch> search;
        std::shared_ptr<InboxSavedViews> savedViews;
        std::shared_ptr<InboxSweeps> sweeps;
        // The chords shown in the cheat sheet and the action bar's help texts.
        std::shared_ptr<InboxShortcuts> shortcuts;
        // Time since boot, suspension included (CLOCK_BOOTTIME when empty): the undo window of a
        // sweep keeps running while the machine sleeps.
        std::function<std::chrono::nanoseconds()> bootClock;
        // The wake date of a snooze preset chosen at the given time (none: not snoozed).
        std::function<std::optional<Instant>(SnoozePreset, Instant)> presetWakeDate;
        // Tracks the threads as activities and answers the ones it tracked.
        std::function<void(const QList<MessageThread>&, std::function<void(QList<MessageThread>)>)>
            trackAsActivity;
        // The application clock; observed while the screen shows. It also moves when the
        // application becomes active, which re-checks the sweep's undo window.
        AppTimePulse* timePulse = nullptr;
        // The first page's query leaves as the controller is made and runs while the screen
        // is built (false: when the screen first shows).
        bool queryFirstPageEarly = true;
        // What the thread list holds until its first page is in: the latest page of the same
        // database scope (an earlier visit's), so that the rows stay on screen and the page
        // replaces them row by row. Empty: nothing is known yet and the list area loads.
        QList<MessageThread> firstRows;
    };

    // The thread list with what it queries, kept after its screen goes: it follows the
    // changes of the messages until a later visit takes its rows.
    struct KeptThreadList {
        std::unique_ptr<LiveQuery<QList<MessageThread>>> query;
        ThreadsQueryScope scope;
    };

    // The command identifiers of the palette that the inbox runs.
    static constexpr auto kSelectAllCommand = "inbox-select-all";
    static constexpr auto kSnoozeTomorrowCommand = "inbox-snooze-tomorrow";
    static constexpr auto kSnoozeWeekendCommand = "inbox-snooze-weekend";
    static constexpr auto kSnoozeNextWeekCommand = "inbox-snooze-next-week";
    static constexpr auto kSweepOlder30Command = "inbox-sweep-older-30";
    // The quiet time before a search text counts.
    static constexpr std::chrono::milliseconds kSearchDebounce{200};
    // From this many threads a delete asks first.
    static constexpr qsizetype kDeleteConfirmationThreshold = 5;

    // The screen's own keys.
    enum class Key { deleteKey, backspace, escape, down, up };
    Q_ENUM(Key)

    InboxController(Options options, MessageFilter initialFilter, QObject* parent = nullptr);
    ~InboxController() override;

    // Creates the four queries the first time the screen shows; each loads once. The thread
    // list's first load takes the page asked for as the controller was made, when it is still
    // the page the list wants.
    void show();
    [[nodiscard]] bool queriesCreated() const { return threadList_ != nullptr; }
    // Hands the thread list over as the controller goes (empty before show()); the
    // controller hears nothing of it afterwards.
    [[nodiscard]] KeptThreadList takeThreadList();
    // The screen came on screen or left it: the filter, the pending saved view, the triage
    // keys and the focus request; notifications are observed only in between.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // The workspace passed a filter; a different one is applied.
    void setInitialFilter(const MessageFilter& filter);
    // The application became active: the undo window is checked against the boot clock.
    Q_INVOKABLE void applicationActivated();

    // ---- state
    [[nodiscard]] const MessageFilter& selectedFilter() const { return selectedFilter_; }
    [[nodiscard]] const MessageFilter& initialFilter() const { return initialFilter_; }
    [[nodiscard]] const QSet<QUuid>& accountFilter() const { return accountFilter_; }
    [[nodiscard]] const MultiSelection& selection() const { return selection_; }
    [[nodiscard]] bool isMatchingSelection() const { return isMatchingSelection_; }
    [[nodiscard]] const InboxCursor& cursor() const { return cursor_; }
    [[nodiscard]] bool suppressNextCursorScroll() const { return suppressNextCursorScroll_; }
    [[nodiscard]] const QSet<QString>& hiddenThreadIds() const { return hiddenThreadIds_; }
    [[nodiscard]] const QList<MessageThread>& justTrackedThreads() const {
        return justTrackedThreads_;
    }
    [[nodiscard]] bool isLoadingMore() const { return isLoadingMore_; }
    [[nodiscard]] bool reachedEnd() const { return reachedEnd_; }
    [[nodiscard]] qint64 pageLimit() const { return pageLimit_->read(); }
    [[nodiscard]] const std::optional<InboxThreadCounts>& restingCounts() const {
        return restingCounts_;
    }
    [[nodiscard]] const QString& debouncedSearchText() const { return debouncedSearchText_; }
    [[nodiscard]] bool corpusSearchIndexReady() const { return corpusSearchIndexReady_; }
    [[nodiscard]] const QList<MessageThread>& corpusSearchThreads() const {
        return corpusSearchThreads_;
    }
    [[nodiscard]] bool timeRefreshTrigger() const { return timeRefreshTrigger_; }
    [[nodiscard]] bool splitInboxSections() const { return splitInboxSections_; }
    [[nodiscard]] const QUuid& triageContextOwner() const { return triageContextOwner_; }
    [[nodiscard]] const std::optional<InboxSweepScope>& matchingSweepScope() const {
        return matchingSweepScope_;
    }
    [[nodiscard]] qint64 matchingSweepCount() const { return matchingSweepCount_; }
    [[nodiscard]] const std::optional<SenderSweepExecution>& inboxSweepUndo() const {
        return inboxSweepUndo_;
    }
    [[nodiscard]] const QString& searchText() const { return searchText_; }
    [[nodiscard]] bool isSearchFocused() const { return isSearchFocused_; }
    [[nodiscard]] bool isCorpusSearchLoading() const { return isCorpusSearchLoading_; }
    [[nodiscard]] const QString& savedViewName() const { return savedViewName_; }
    [[nodiscard]] bool showSaveViewPrompt() const { return showSaveViewPrompt_; }
    [[nodiscard]] bool snoozeKeyMenuVisible() const { return snoozeKeyMenuVisible_; }
    [[nodiscard]] bool snoozeCustomSheetVisible() const { return snoozeCustomSheetVisible_; }
    [[nodiscard]] bool shortcutCheatSheetVisible() const { return shortcutCheatSheetVisible_; }
    [[nodiscard]] bool showMarkDoneAfterTrack() const { return showMarkDoneAfterTrack_; }
    [[nodiscard]] bool showBulkDeleteConfirmation() const { return showBulkDeleteConfirmation_; }
    [[nodiscard]] const QList<MessageLabel>& scopedChannelLabels() const {
        return scopedChannelLabels_;
    }
    [[nodiscard]] const std::optional<QUuid>& scopedChannelLabelsOwner() const {
        return scopedChannelLabelsOwner_;
    }
    [[nodiscard]] const QString& scopedChannelLabelingMode() const {
        return scopedChannelLabelingMode_;
    }
    [[nodiscard]] bool isLoadingScopedChannelLabels() const {
        return isLoadingScopedChannelLabels_;
    }
    [[nodiscard]] const std::optional<MessageLabelCatalogError>& scopedChannelLabelError() const {
        return scopedChannelLabelError_;
    }

    [[nodiscard]] const QList<MessageThread>& threadListResult() const;
    [[nodiscard]] const TrashThreadPage& trashPage() const;
    [[nodiscard]] const QList<Channel>& channels() const;
    [[nodiscard]] const QList<Connection>& connections() const;
    [[nodiscard]] LiveQuery<QList<MessageThread>>* threadList() const { return threadList_.get(); }
    [[nodiscard]] LiveQuery<TrashThreadPage>* trashList() const { return trashList_.get(); }

    // Setters emit only when the value changes. Writing a new filter runs the filter-change
    // handler.
    void setSelectedFilter(const MessageFilter& filter);
    void setAccountFilter(const QSet<QUuid>& accountFilter);
    void setDebouncedSearchText(const QString& text);
    void setCorpusSearchIndexReady(bool ready);
    void setCorpusSearchThreads(const QList<MessageThread>& threads);
    // Both at once, each signal sent after both are in place: a search's result is worked into
    // the visible threads with the index's answer, never first by the text over the page.
    void setCorpusSearchResult(const QList<MessageThread>& threads, bool indexReady);
    void setIsMatchingSelection(bool matching);
    void setCursor(const InboxCursor& cursor);
    void setSplitInboxSections(bool split);
    // The offer to select everything matching; absent with a count of 0 withdraws it.
    void setMatchingSweep(std::optional<InboxSweepScope> scope, qint64 count);
    void setInboxSweepUndo(const std::optional<SenderSweepExecution>& undo);
    void setSearchText(const QString& text);
    void setIsSearchFocused(bool focused);
    void setIsCorpusSearchLoading(bool loading);
    void setSavedViewName(const QString& name);
    void setShowSaveViewPrompt(bool shown);
    void setSnoozeKeyMenuVisible(bool shown);
    void setSnoozeCustomSheetVisible(bool shown);
    void setShortcutCheatSheetVisible(bool shown);
    void setShowMarkDoneAfterTrack(bool shown);
    void setShowBulkDeleteConfirmation(bool shown);
    void setScopedChannelLabels(const QList<MessageLabel>& labels,
                                const std::optional<QUuid>& owner, const QString& labelingMode);
    void setIsLoadingScopedChannelLabels(bool loading);
    void setScopedChannelLabelError(const std::optional<MessageLabelCatalogError>& error);
    // Flipped on each clock tick so that expired snoozes reappear.
    void flipTimeRefreshTrigger();
    void setSuppressNextCursorScroll(bool suppress);
    void setPendingInboxSweep(std::optional<PendingInboxSweep> sweep);

    // ---- QML-facing reads
    [[nodiscard]] bool isTrash() const;
    [[nodiscard]] QStringList selectedIds() const;
    [[nodiscard]] int selectedCount() const { return int(selection_.selected.size()); }
    [[nodiscard]] bool hasMatchingOffer() const { return matchingSweepScope_.has_value(); }
    [[nodiscard]] QString cursorId() const { return cursor_.focusedId.value_or(QString()); }
    [[nodiscard]] int cursorIndex() const { return int(cursor_.lastIndex.value_or(-1)); }
    [[nodiscard]] qint64 totalCount() const { return restingCounts_ ? restingCounts_->total : 0; }
    [[nodiscard]] qint64 unreadCount() const { return restingCounts_ ? restingCounts_->unread : 0; }
    [[nodiscard]] const InboxSnoozedSummary& snoozedSummary() const { return snoozedSummary_; }
    [[nodiscard]] qint64 snoozedCount() const { return snoozedSummary_.count; }
    [[nodiscard]] double snoozedNextWake() const {
        return snoozedSummary_.nextWake ? snoozedSummary_.nextWake->secondsSince1970 : 0.0;
    }
    [[nodiscard]] QVariantMap snoozeStripTexts() const;
    // The notice while the text narrows only the loaded rows.
    [[nodiscard]] bool showsSearchNotice() const {
        return !debouncedSearchText_.isEmpty() && !corpusSearchIndexReady_;
    }
    [[nodiscard]] const std::optional<PendingInboxSweep>& pendingInboxSweep() const {
        return pendingInboxSweep_;
    }
    [[nodiscard]] bool hasPendingSweep() const { return pendingInboxSweep_.has_value(); }
    [[nodiscard]] QString pendingSweepLabel() const;
    // The label, the count and " messages?".
    [[nodiscard]] QString pendingSweepTitle() const;
    [[nodiscard]] bool hasSweepUndo() const { return inboxSweepUndo_.has_value(); }
    [[nodiscard]] qint64 sweepUndoAffected() const {
        return inboxSweepUndo_ ? inboxSweepUndo_->affected : 0;
    }
    // "Delete %1 conversations?" with the number of threads a confirmed delete removes.
    [[nodiscard]] QString bulkDeleteTitle() const;
    [[nodiscard]] QString markDoneAfterTrackMessage() const;
    [[nodiscard]] const std::optional<SavedInboxView>& activeSavedView() const {
        return activeSavedView_;
    }
    [[nodiscard]] bool hasActiveSavedView() const { return activeSavedView_.has_value(); }
    [[nodiscard]] bool canSaveView() const { return !savedViewName_.trimmed().isEmpty(); }
    // "Save" for a new view, "Update" for the active one.
    [[nodiscard]] QString saveViewButtonTitle() const;
    // Each label as {id, externalId, name, labelType}.
    [[nodiscard]] QVariantList scopedChannelLabelsValue() const;
    // The store's description of the last failure; empty without one.
    [[nodiscard]] QString scopedChannelLabelErrorText() const;
    [[nodiscard]] QString triageContextOwnerText() const {
        return triageContextOwner_.toString(QUuid::WithoutBraces);
    }

    // ---- derived
    [[nodiscard]] QList<MessageThread> visibleThreads() const;
    [[nodiscard]] QList<QString> visibleKeys() const;
    // A search text, a filter other than All, or an account narrowing.
    [[nodiscard]] bool isListNarrowed() const;
    // The menus' choices, from the thread query's result as loaded.
    [[nodiscard]] QList<Capability> capabilityOptions() const;
    [[nodiscard]] QList<Source> sourceOptions() const;
    [[nodiscard]] QList<InboxAccountFilterOption> accountFilterOptions() const;

    // ---- queries and paging
    // Selects the filter and moves the database scope; the change handler runs after, so the
    // thread query runs once.
    void applyFilter(const MessageFilter& filter);
    void loadMore();
    // A row of the list appeared at `position` of `visibleCount` rows.
    void rowAppeared(qsizetype position, qsizetype visibleCount);
    void refreshHeaderCounts();

    // ---- selection
    // A click on a row: with Shift or Command the selection rule; otherwise the selection is
    // cleared, the visible order published and the thread opened.
    void clickRow(const QString& key, MultiSelection::Modifiers modifiers);
    // The row's selection control: a toggle, or a range with Shift.
    void toggleRow(const QString& key, bool shift);
    // Keyboard extension after the cursor moved from `previousFocused` to `key`.
    void extendSelection(const std::optional<QString>& previousFocused, const QString& key);
    void clearSelection();

    // ---- hidden rows
    // Hides at once; a cursor on a hidden row moves to the row now at its place.
    void hideThreads(const QSet<QString>& keys);
    void restoreThreads(const QSet<QString>& keys);
    // Snoozes the visible threads of `keys`: hidden now, shown again when the write fails,
    // dropped from the hidden set once the write committed and the next result arrived.
    void snoozeThreads(const QSet<QString>& keys, Instant until);

    // ---- search
    // Every edit of the search field: only the last edit of a burst settles, 200 ms after it.
    void scheduleSearchDebounce(const QString& text);
    // Searches the local index for the settled text, or clears the results for a blank text
    // and under Trash. Only the answer for the text still settled is applied.
    void refreshCorpusSearch();

    // ---- keyboard triage
    // A key pressed while the screen has focus; true when handled.
    Q_INVOKABLE bool handleKey(InboxController::Key key);
    // The same for a Qt key code (Delete, Backspace, Escape, Down, Up); other keys are ignored.
    Q_INVOKABLE bool handleKeyCode(int qtKey);
    // The triage keys go to this screen's topmost surface: a modal, the snooze menu or the list.
    Q_INVOKABLE void claimTriageKeyContext();
    // A notification of the shortcut layer or the palette; ignored while not displayed.
    void handleNotification(const ChangeNotification& notification);
    // Moves the cursor over the visible rows; from the last row down also loads more; with
    // `extend` the selection grows from the previous focus as a Shift-click would.
    void moveCursor(CursorDirection direction, bool extend);
    Q_INVOKABLE void openCursorThread();
    Q_INVOKABLE void toggleSelectCursor();
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void focusTop();
    // Closes the snooze menu, else clears the selection, else the cursor.
    Q_INVOKABLE void escapeNotification();
    Q_INVOKABLE void openSnoozeMenu();
    Q_INVOKABLE void showHelp();
    // A palette command; unknown identifiers do nothing.
    Q_INVOKABLE void handleCustomCommand(const QString& actionId);
    // The label followed by " (", the action's chord as shown, and ")"; the label alone when
    // the action has no chord.
    [[nodiscard]] QString labelWithShortcut(const QString& label, ShortcutAction action) const;
    // The same by the action's identifier; the label alone for an unknown identifier. QML
    // reads `shortcutsRevision` beside it so that an edited chord shows at once.
    Q_INVOKABLE QString labelWithShortcut(const QString& label, const QString& actionId) const;
    // The cheat sheet: one {title, chord} per triage action that has a chord, in catalogue
    // order.
    [[nodiscard]] QVariantList cheatSheetRows() const;
    [[nodiscard]] int shortcutsRevision() const { return shortcutsRevision_; }

    // ---- triage operations
    // The selected visible threads in display order, else the cursor's thread; hidden when
    // asked.
    QList<MessageThread> triageTargets(bool hiding);
    // The delete of the Delete key and the bulk delete: a sweep over a matching selection,
    // else at once below 5 threads and after the alert from 5 on.
    Q_INVOKABLE void requestBulkDelete();
    // The alert's "Delete": the triage targets go to the trash.
    Q_INVOKABLE void confirmBulkDelete();
    Q_INVOKABLE void deleteTriageTargets();
    Q_INVOKABLE void bulkMarkDone();
    Q_INVOKABLE void bulkToggleRead();
    Q_INVOKABLE void bulkTrackAsActivity();
    // The action bar's snooze and unsnooze of the triage targets; nothing under Trash.
    Q_INVOKABLE void bulkSnooze(const QDateTime& until);
    Q_INVOKABLE void bulkUnsnooze();
    // "Restore to Inbox" of the Trash view: the triage targets leave the trash.
    Q_INVOKABLE void restoreSelected();
    Q_INVOKABLE void triageMarkDone();
    Q_INVOKABLE void triageDelete();
    Q_INVOKABLE void triageReply();
    void snoozeTriageTargets(Instant until);
    void snoozeTriageTargets(SnoozePreset preset);
    // The snooze key menu's choice: the menu closes; "custom" opens the date sheet instead.
    void selectSnoozePreset(SnoozePreset preset);
    // `preset` is the menu position of the choice (later today, tomorrow, this weekend, next
    // week, custom); other values do nothing.
    Q_INVOKABLE void selectSnoozePresetAt(int preset);
    // The date sheet's choice, in seconds since 1970.
    Q_INVOKABLE void snoozeUntil(double secondsSince1970);
    // The "Mark as Done too?" alert: "Mark Done" and "Not Now".
    Q_INVOKABLE void markTrackedThreadsDone();
    Q_INVOKABLE void dismissTrackedThreads();
    // Offers everything matching once every visible row is selected; withdraws it otherwise.
    void refreshMatchingSelectionOffer();
    Q_INVOKABLE void acceptMatchingSelection();
    // Messages older than `days` of the current scope; ends in the sweep alert.
    void startSweep(int days, corvanta_core::SweepOp operation);
    // The sweep alert's primary button and its Cancel.
    Q_INVOKABLE void confirmPendingSweep();
    Q_INVOKABLE void cancelPendingSweep();
    Q_INVOKABLE void undoInboxSweep();

    // ---- the rows' own actions (pin star, context menu, snooze submenu)
    // The context menu of a listed row: {id, title, symbol, destructive}; "-" is a divider.
    Q_INVOKABLE QVariantList rowMenu(const QString& key) const;
    // A menu entry of `rowMenu`; the snooze submenu goes through `chooseRowSnoozePreset`.
    Q_INVOKABLE void chooseRowMenuItem(const QString& key, const QString& id);
    // A preset of the row's snooze submenu by menu position; "Pick a date…" opens the date
    // sheet for that row.
    Q_INVOKABLE void chooseRowSnoozePreset(const QString& key, int preset);
    Q_INVOKABLE void toggleRowPin(const QString& key);
    // Hides the row before a removing action and shows it again when nothing could be acted on.
    void performRowAction(const QString& key, const ThreadRowAction& action);
    // The row whose date sheet is open (none while the sheet serves the triage targets).
    [[nodiscard]] const std::optional<QString>& rowSnoozeKey() const { return rowSnoozeKey_; }

    // ---- background refreshes
    // A tick of the application clock.
    Q_INVOKABLE void clockTick();
    void refreshSnoozedSummary();
    // The channel of a channel or channel-label filter; none for every other filter.
    [[nodiscard]] std::optional<QUuid> channelInScope() const;
    // Reads the label catalog of the channel in scope; a result for a channel that left the
    // scope meanwhile is dropped. Also the filter menu's "Retry Labels".
    Q_INVOKABLE void loadScopedChannelLabels();

    // ---- saved views
    Q_INVOKABLE void applyPendingSavedView();
    // The prompt's Save/Update; a blank name saves nothing.
    Q_INVOKABLE void saveCurrentView();
    // The save-view button: the prompt opens with the active view's name.
    Q_INVOKABLE void openSaveViewPrompt();

    // ---- the screen's QML surface: what the screen shows, read as plain values, and the
    // controls' entry points. Every value notifies through `screenChanged`.
    Q_PROPERTY(QString filterTitle READ filterTitle NOTIFY screenChanged)
    Q_PROPERTY(QString filterKind READ filterKind NOTIFY screenChanged)
    Q_PROPERTY(bool selectionHasUnread READ selectionHasUnread NOTIFY screenChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY screenChanged)
    Q_PROPERTY(qint64 displayedTotal READ displayedTotal NOTIFY screenChanged)
    Q_PROPERTY(qint64 displayedUnread READ displayedUnread NOTIFY screenChanged)
    Q_PROPERTY(QString countsSpoken READ countsSpoken NOTIFY screenChanged)
    Q_PROPERTY(QString listState READ listState NOTIFY screenChanged)
    Q_PROPERTY(QString emptyForm READ emptyForm NOTIFY screenChanged)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY screenChanged)
    Q_PROPERTY(QString labelSection READ labelSection NOTIFY screenChanged)
    Q_PROPERTY(QVariantList labelEntries READ labelEntries NOTIFY screenChanged)
    Q_PROPERTY(QVariantList capabilityEntries READ capabilityEntries NOTIFY screenChanged)
    Q_PROPERTY(QVariantList sourceEntries READ sourceEntries NOTIFY screenChanged)
    Q_PROPERTY(bool initialCatchupDone READ initialCatchupDone WRITE setInitialCatchupDone NOTIFY
                   screenChanged)
    Q_PROPERTY(QVariantList accountEntries READ accountEntries NOTIFY screenChanged)
    Q_PROPERTY(QString accountChoiceTitle READ accountChoiceTitle NOTIFY screenChanged)
    Q_PROPERTY(QString accountChoiceTint READ accountChoiceTint NOTIFY screenChanged)

    [[nodiscard]] QString filterTitle() const { return selectedFilter_.title(); }
    [[nodiscard]] QString filterKind() const;
    [[nodiscard]] int visibleCount() const;
    // The header's pair, both from one source: the resting counts while the list is not narrowed
    // and they have been read; else the visible threads and those of them that count as unread
    // (countsAsUnread), so that a narrowed header counts exactly the rows it lists.
    [[nodiscard]] qint64 displayedTotal() const;
    [[nodiscard]] qint64 displayedUnread() const;
    // The pair as a screen reader says it, with its unit: both numbers count conversations,
    // where the Assistant's "unread" counts messages.
    [[nodiscard]] QString countsSpoken() const;
    // How many times the counts above ran the visible-threads filter: once per `screenChanged`.
    [[nodiscard]] int visibleCountRuns() const { return visibleCountRuns_; }
    // "list", "loading" or "empty".
    [[nodiscard]] QString listState() const;
    // "search", "trash", "inboxZero" or "connect".
    [[nodiscard]] QString emptyForm() const;
    // {shown, undo, text, actionTitle, enabled}.
    [[nodiscard]] QVariantMap banner() const;
    // "none", "labels", "folders", "loading" or "retry".
    [[nodiscard]] QString labelSection() const;
    [[nodiscard]] QVariantList labelEntries() const;
    [[nodiscard]] QVariantList capabilityEntries() const;
    [[nodiscard]] QVariantList sourceEntries() const;
    // The account choices {name, tint, selected}, one per channel of the loaded conversations.
    [[nodiscard]] QVariantList accountEntries() const;
    // The account menu's label: "All accounts", the chosen account's name, or "Saved account
    // filter"; and its tint (empty for the first and the last).
    [[nodiscard]] QString accountChoiceTitle() const;
    [[nodiscard]] QString accountChoiceTint() const;
    // Whether the sync service finished its first catch-up (true where there is none).
    [[nodiscard]] bool initialCatchupDone() const { return initialCatchupDone_; }
    void setInitialCatchupDone(bool done);

    // Sets the filter from a menu entry: a fixed kind ("all", "unread", "priority",
    // "needsReply", "snoozed", "trash"), or "label", "capability" or "source" with the entry's
    // index.
    Q_INVOKABLE void chooseFilter(const QString& kind, int index = -1);
    Q_INVOKABLE void clearFilter();
    // Narrows to exactly one account of `accountEntries` (replacing a saved set); `clearAccounts`
    // shows every account.
    Q_INVOKABLE void chooseAccount(int index);
    Q_INVOKABLE void clearAccounts();
    Q_INVOKABLE void clearSelectionFromBar() { clearSelection(); }
    // op: "archive" or "markRead".
    Q_INVOKABLE void startSweepNamed(int days, const QString& op);
    Q_INVOKABLE void closeOverlayFromBackdrop();
    Q_INVOKABLE void dismissSnoozeKeyMenu();
    Q_INVOKABLE void dismissCheatSheet();
    Q_INVOKABLE void cancelCustomSnoozeDate();

  signals:
    void selectedFilterChanged();
    void accountFilterChanged();
    void isListNarrowedChanged();
    void selectionChanged();
    void isMatchingSelectionChanged();
    void cursorChanged();
    void suppressNextCursorScrollChanged();
    void hiddenThreadIdsChanged();
    void isLoadingMoreChanged();
    void reachedEndChanged();
    void restingCountsChanged();
    void snoozedSummaryChanged();
    void snoozeStripTextsChanged();
    void searchTextChanged();
    void isSearchFocusedChanged();
    void debouncedSearchTextChanged();
    void corpusSearchIndexReadyChanged();
    void corpusSearchThreadsChanged();
    void isCorpusSearchLoadingChanged();
    void showsSearchNoticeChanged();
    void timeRefreshTriggerChanged();
    void splitInboxSectionsChanged();
    void threadListResultChanged();
    void trashPageChanged();
    void matchingSweepChanged();
    void pendingInboxSweepChanged();
    void inboxSweepUndoChanged();
    void savedViewNameChanged();
    void showSaveViewPromptChanged();
    void activeSavedViewChanged();
    void snoozeKeyMenuVisibleChanged();
    void snoozeCustomSheetVisibleChanged();
    void shortcutCheatSheetVisibleChanged();
    void showMarkDoneAfterTrackChanged();
    void showBulkDeleteConfirmationChanged();
    void bulkDeleteTitleChanged();
    void justTrackedThreadsChanged();
    void scopedChannelLabelsChanged();
    void screenChanged();
    void shortcutsChanged();

  private:
    struct PendingWrite {
        QSet<QString> keys;
        bool committed = false;
    };

    void onFilterChanged(const MessageFilter& filter);
    void onAccountFilterChanged();
    void applyHeaderCounts(const InboxThreadCounts& counts);
    void onDebouncedSearchTextChanged();
    void onThreadResult();
    // A change the data source read and handed on, merged into the loaded page.
    void onThreadChange(const InboxThreadChange& change);
    void onTrashResult();
    // Restarts the label load when the channel in scope changed.
    void onChannelInScopeMaybeChanged();
    void onPendingSavedViewChanged();
    void observeNotifications();
    void stopObservingNotifications();
    // Hides `threads`, runs the write and shows them again when it fails; committed rows
    // leave the hidden set with the next result.
    void runHidingWrite(
        const QList<MessageThread>& threads,
        const std::function<void(const QList<Message>&, std::function<void(bool)>)>& write);
    void trashThreads(const QList<MessageThread>& threads);
    void snoozeThreadList(const QList<MessageThread>& threads, Instant until);
    // The triage targets, with a non-empty selection cleared.
    QList<MessageThread> takeTriageTargets();
    // With a matching selection: the sweep alert for the whole scope instead; true then.
    bool offerMatchingSweep(corvanta_core::SweepOp operation);
    void markThreadsDone(const QList<MessageThread>& threads);
    [[nodiscard]] QList<MessageThread> selectedVisibleThreads() const;
    [[nodiscard]] bool selectionHasUnread() const;
    [[nodiscard]] std::optional<InboxSweepScope> sweepScope(std::optional<Instant> olderThan) const;
    void clearMatchingSelection();
    void setJustTrackedThreads(QList<MessageThread> threads);
    void setActiveSavedView(std::optional<SavedInboxView> view);
    void setSnoozedSummary(const InboxSnoozedSummary& summary);
    void emitNoticeIfChanged(bool before);
    void checkSweepUndoDeadline();
    void showToast(const QString& text);
    void onThreadListLoadingChanged();
    void onTrashListLoadingChanged();
    void onResultArrived();
    void setSelection(MultiSelection selection);
    void setPaging(bool isLoadingMore, bool reachedEnd);
    void setHidden(QSet<QString> hidden);
    void resetSelectionAndCursor();
    [[nodiscard]] Instant now() const;

    Options options_;
    bool displayed_ = false;
    QList<ChangeCenter::Token> observerTokens_;
    QMetaObject::Connection pulseConnection_;
    Scheduler* scheduler_ = nullptr;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler::Handle searchDebounceTask_ = 0;
    // Bumped by every search started; only the answer of the query still settled is kept.
    quint64 searchGeneration_ = 0;
    // Bumped by every filter, search text and account change and by each select-all: a sweep
    // count that finds it moved belongs to a scope no longer shown.
    quint64 scopeGeneration_ = 0;
    std::optional<PendingInboxSweep> pendingInboxSweep_;
    std::optional<SavedInboxView> activeSavedView_;
    std::optional<QUuid> pendingSavedViewSeen_;
    InboxSnoozedSummary snoozedSummary_;
    // The sweep undo offer's window, on the boot clock; it ends the offer when its time is up.
    std::unique_ptr<SweepUndoWindow> sweepUndoWindow_;
    // The key of the label task: the channel in scope when it last started.
    std::optional<std::optional<QUuid>> labelTaskKey_;
    std::shared_ptr<InboxPageLimit> pageLimit_;
    std::shared_ptr<InboxThreadDatabaseScope> databaseScope_;
    std::shared_ptr<InboxEarlyFirstPage> earlyFirstPage_;
    std::unique_ptr<LiveQuery<QList<MessageThread>>> threadList_;
    // Whether the thread list leaves the changes its source hands on to onThreadChange (until
    // the list is taken); read by its filter on the posting thread.
    std::shared_ptr<std::atomic<bool>> mergingChanges_ = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<LiveQuery<TrashThreadPage>> trashList_;
    std::unique_ptr<LiveQuery<QList<Channel>>> channelQuery_;
    std::unique_ptr<LiveQuery<QList<Connection>>> connectionQuery_;

    MessageFilter selectedFilter_;
    MessageFilter initialFilter_;
    QSet<QUuid> accountFilter_;
    MultiSelection selection_;
    bool isMatchingSelection_ = false;
    InboxCursor cursor_;
    bool suppressNextCursorScroll_ = false;
    QSet<QString> hiddenThreadIds_;
    QList<MessageThread> justTrackedThreads_;
    bool isLoadingMore_ = false;
    bool reachedEnd_ = false;
    std::optional<InboxThreadCounts> restingCounts_;
    // The header counts come from every read of the source (followHeaderCounts).
    bool followsHeaderCounts_ = false;
    // The visible threads' count and unread count for the screen, dropped on `screenChanged`.
    struct VisibleCounts {
        qint64 threads = 0;
        qint64 unread = 0;
    };
    [[nodiscard]] const VisibleCounts& visibleCounts() const;
    mutable std::optional<VisibleCounts> visibleCounts_;
    mutable int visibleCountRuns_ = 0;
    // The header total that last topped the list up: one top-up per distinct total.
    std::optional<qint64> toppedUpForTotal_;
    QString debouncedSearchText_;
    bool corpusSearchIndexReady_ = false;
    QList<MessageThread> corpusSearchThreads_;
    bool timeRefreshTrigger_ = false;
    bool splitInboxSections_ = false;
    QUuid triageContextOwner_;
    QList<std::shared_ptr<PendingWrite>> pendingWrites_;
    std::optional<InboxSweepScope> matchingSweepScope_;
    qint64 matchingSweepCount_ = 0;
    std::optional<SenderSweepExecution> inboxSweepUndo_;
    QString searchText_;
    bool isSearchFocused_ = false;
    bool isCorpusSearchLoading_ = false;
    QString savedViewName_;
    bool showSaveViewPrompt_ = false;
    bool snoozeKeyMenuVisible_ = false;
    bool snoozeCustomSheetVisible_ = false;
    bool shortcutCheatSheetVisible_ = false;
    bool showMarkDoneAfterTrack_ = false;
    bool showBulkDeleteConfirmation_ = false;
    QList<MessageLabel> scopedChannelLabels_;
    std::optional<QUuid> scopedChannelLabelsOwner_;
    QString scopedChannelLabelingMode_ = QStringLiteral("labels");
    bool isLoadingScopedChannelLabels_ = false;
    std::optional<QString> rowSnoozeKey_;
    std::optional<MessageLabelCatalogError> scopedChannelLabelError_;
    // The screen surface's own state.
    void connectScreenSurface();
    // The queries' loading states and the connections decide the list area.
    void connectQuerySurface();
    bool initialCatchupDone_ = true;
    int shortcutsRevision_ = 0;
    // The origin of the writes started now: the keyboard while a triage key or a palette
    // command is being handled.
    InboxWriteOrigin writeOrigin_ = InboxWriteOrigin::bulk;
    // The origin of the choice that opened the custom snooze date sheet.
    InboxWriteOrigin customSheetOrigin_ = InboxWriteOrigin::bulk;
    void handleKeyboardNotification(const ChangeNotification& notification);
};

}  // namespace corvanta::desktop
