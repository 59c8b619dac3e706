#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "data/sender_sweeps.hpp"
#include "inbox/filter_options.hpp"
#include "inbox/inbox_holders.hpp"
#include "inbox/inbox_sources.hpp"
#include "inbox/multi_selection.hpp"
#include "live/live_query.hpp"
#include "messages/trash_threads.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/message_filter.hpp"
#include "models/message_thread.hpp"
#include "store/inbox_counts.hpp"
#include "store/message_label_catalog.hpp"

namespace corvanta::desktop {

// The keyboard cursor of the list.
struct InboxCursor {
    std::optional<QString> focusedId;
    std::optional<qsizetype> lastIndex;

    friend bool operator==(const InboxCursor&, const InboxCursor&) = default;
};

// The inbox screen's state and operations: its queries and paging, the derived visible list,
// the selection and the rows hidden while a write is under way. Main thread only, apart from
// the two holders its loaders read.
class InboxController : public QObject {
    Q_OBJECT

  public:
    static constexpr int kLoadMoreMargin = 10;

    struct Options {
        std::shared_ptr<InboxDataSource> data;
        std::shared_ptr<InboxMessageActions> actions;
        // The clock of the snooze narrowing and the snooze writes.
        std::function<Instant()> now;
        // Null: the shared change centre and the event loop's timers.
        LiveQueryBase::Options queryOptions;
        // The application model's mirrored selection, the order for next/previous and the
        // thread opening; each may be empty.
        std::function<void(const QSet<QString>&)> mirrorSelection;
        std::function<void(const QList<MessageThread>&)> publishThreadOrder;
        std::function<void(const MessageThread&)> openThread;
    };

    InboxController(Options options, MessageFilter initialFilter, QObject* parent = nullptr);
    ~InboxController() override;

    // Creates the four queries the first time the screen shows; each loads once.
    void show();
    [[nodiscard]] bool queriesCreated() const { return threadList_ != nullptr; }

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
    [[nodiscard]] ThreadsQueryScope databaseScope() const {
        return databaseScope_->threadsScope(pageLimit_->read());
    }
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

    // The list consumes the one-shot scroll suppression when the cursor moves.
    void setSuppressNextCursorScroll(bool suppress);

  signals:
    void selectedFilterChanged();
    void accountFilterChanged();
    void selectionChanged();
    void isMatchingSelectionChanged();
    void cursorChanged();
    void suppressNextCursorScrollChanged();
    void hiddenThreadIdsChanged();
    void pagingChanged();
    void restingCountsChanged();
    void searchChanged();
    void timeRefreshTriggerChanged();
    void splitInboxSectionsChanged();
    void threadListResultChanged();
    void trashPageChanged();
    void matchingSweepChanged();
    void inboxSweepUndoChanged();
    void saveViewPromptChanged();
    void overlaysChanged();
    void scopedChannelLabelsChanged();

  private:
    struct PendingWrite {
        QSet<QString> keys;
        bool committed = false;
    };

    void onFilterChanged(const MessageFilter& filter);
    void onThreadListLoadingChanged();
    void onTrashListLoadingChanged();
    void onResultArrived();
    void setSelection(MultiSelection selection);
    void setPaging(bool isLoadingMore, bool reachedEnd);
    void setHidden(QSet<QString> hidden);
    void resetSelectionAndCursor();
    [[nodiscard]] bool isTrash() const;
    [[nodiscard]] Instant now() const;

    Options options_;
    std::shared_ptr<InboxPageLimit> pageLimit_;
    std::shared_ptr<InboxThreadDatabaseScope> databaseScope_;
    std::unique_ptr<LiveQuery<QList<MessageThread>>> threadList_;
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
    std::optional<MessageLabelCatalogError> scopedChannelLabelError_;
};

}  // namespace corvanta::desktop
