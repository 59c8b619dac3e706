// The inbox screen's QML surface: the values the header, the action bar, the banners, the menus
// and the alerts show, and the entry points of their controls.

#include <QVariantMap>
#include <algorithm>
#include <variant>

#include <QSettings>

#include "inbox/inbox_controller.hpp"
#include "inbox/visible_threads.hpp"

namespace corvanta::desktop {

namespace {}  // namespace

// Funnels the controller's own state signals into `screenChanged`, the one signal that says the
// screen's values may have changed. It has to run before anything else connects to that signal: Qt
// calls directly connected slots in the order they were connected, and a reader placed ahead of
// the reset would get the old counts.
void InboxController::connectScreenSurface() {
    // First of the connections to `screenChanged`: the values read on it are the new ones.
    connect(this, &InboxController::screenChanged, this, [this] { visibleCounts_.reset(); });
    // A state that the values below depend on must have its change signal in this list, or emit
    // screenChanged itself as setInitialCatchupDone() does. Otherwise visibleCounts_ stays stale.
    for (const auto signal :
         {&InboxController::selectedFilterChanged, &InboxController::accountFilterChanged,
          &InboxController::isListNarrowedChanged, &InboxController::selectionChanged,
          &InboxController::isMatchingSelectionChanged, &InboxController::hiddenThreadIdsChanged,
          &InboxController::restingCountsChanged, &InboxController::searchTextChanged,
          &InboxController::debouncedSearchTextChanged,
          &InboxController::corpusSearchThreadsChanged,
          &InboxController::corpusSearchIndexReadyChanged,
          &InboxController::timeRefreshTriggerChanged, &InboxController::threadListResultChanged,
          &InboxController::trashPageChanged, &InboxController::matchingSweepChanged,
          &InboxController::inboxSweepUndoChanged, &InboxController::scopedChannelLabelsChanged}) {
        connect(this, signal, this, &InboxController::screenChanged);
    }
}

// Does for the live queries what connectScreenSurface() does for the controller's own signals. The
// query objects must exist when this runs, since connect() with a null sender makes no connection,
// and a query object that replaces one of them later has to be connected anew.
void InboxController::connectQuerySurface() {
    // The element type is spelled out so that the query pointers convert to their common base. A
    // bare braced list of different pointer types would not deduce.
    for (LiveQueryBase* query : std::initializer_list<LiveQueryBase*>{
             threadList_.get(), trashList_.get(), connectionQuery_.get()}) {
        connect(query, &LiveQueryBase::isLoadingChanged, this, &InboxController::screenChanged);
        connect(query, &LiveQueryBase::hasLoadedChanged, this, &InboxController::screenChanged);
        connect(query, &LiveQueryBase::resultChanged, this, &InboxController::screenChanged);
    }
}

// The names returned here are not all accepted by chooseFilter(): an obligation filter reads
// "obligation" here but is chosen as "needsReply", a label reads "channelLabel" but is chosen as
// "label", and "channel" cannot be chosen there at all.
QString InboxController::filterKind() const {
    return std::visit(
        [](const auto& s) -> QString {
            using Case = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<Case, MessageFilter::OfCapability>) {
                return QStringLiteral("capability");
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfSource>) {
                return QStringLiteral("source");
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannel>) {
                return QStringLiteral("channel");
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannelLabel>) {
                return QStringLiteral("channelLabel");
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfObligation>) {
                return QStringLiteral("obligation");
            } else if constexpr (std::is_same_v<Case, MessageFilter::All>) {
                return QStringLiteral("all");
            } else if constexpr (std::is_same_v<Case, MessageFilter::Unread>) {
                return QStringLiteral("unread");
            } else if constexpr (std::is_same_v<Case, MessageFilter::Priority>) {
                return QStringLiteral("priority");
            } else if constexpr (std::is_same_v<Case, MessageFilter::Snoozed>) {
                return QStringLiteral("snoozed");
            } else {
                // The last branch takes whatever the tests above did not match, so an alternative
                // added to the variant without its own branch would be reported as "trash".
                return QStringLiteral("trash");
            }
        },
        selectedFilter_.selection);
}

// The visible list is built and counted at most once between two screenChanged signals, however
// many values ask for it. The reference points into the cache, so it must not be kept past the
// next screenChanged, which empties it.
const InboxController::VisibleCounts& InboxController::visibleCounts() const {
    if (!visibleCounts_) {
        // Counts the real computations, not the calls: it rises only when the cache was empty.
        ++visibleCountRuns_;
        const QList<MessageThread> visible = visibleThreads();
        visibleCounts_ = VisibleCounts{
            visible.size(), std::count_if(visible.begin(), visible.end(), countsAsUnread)};
    }
    return *visibleCounts_;
}

int InboxController::visibleCount() const {
    return static_cast<int>(visibleCounts().threads);
}

// The resting counts describe the whole inbox, so they serve only while nothing narrows the list.
// With resting counts of 6 and an Unread filter that lists 4 rows, the total goes from 6 to 4. The
// visible rows also stand in until the resting counts have arrived.
qint64 InboxController::displayedTotal() const {
    if (!isListNarrowed() && restingCounts_) {
        return restingCounts_->total;
    }
    return visibleCounts().threads;
}

// Chooses its source by the same test as displayedTotal(), so the two numbers shown side by side
// come from the same count.
qint64 InboxController::displayedUnread() const {
    if (!isListNarrowed() && restingCounts_) {
        return restingCounts_->unread;
    }
    return visibleCounts().unread;
}

// Only the first number has a singular form: a total of 1 with 1 unread gives "1 conversation, 1
// unread", and 6 with 4 unread gives "6 conversations, 4 unread".
QString InboxController::countsSpoken() const {
    const qint64 total = displayedTotal();
    return (total == 1 ? QStringLiteral("1 conversation")
                       : QStringLiteral("%1 conversations").arg(total)) +
           QStringLiteral(", %1 unread").arg(displayedUnread());
}

QString InboxController::listState() const {
    // Rows win over every loading state, so a list that is being refreshed stays on screen.
    if (visibleCounts().threads > 0) {
        return QStringLiteral("list");
    }
    bool loading = false;
    if (isTrash()) {
        // A trash query that does not exist yet counts as empty here, while a missing inbox query
        // below counts as loading.
        loading = trashList_ != nullptr && trashList_->isLoading();
    } else {
        // A first load that found nothing is not yet an empty inbox while accounts are connected
        // and their initial catch-up is still running. Without connections there is no catch-up to
        // wait for, so the state becomes "empty" and emptyForm() answers "connect".
        loading = threadList_ == nullptr || !threadList_->hasLoaded() ||
                  (!initialCatchupDone_ && !connections().isEmpty());
    }
    return loading ? QStringLiteral("loading") : QStringLiteral("empty");
}

QString InboxController::emptyForm() const {
    // Both texts are tested because the debounced one trails the typed one. Just after typing only
    // the first is set, and just after clearing only the second, while the list is still narrowed
    // by it. The search form also comes before the trash form, so a search within the trash that
    // finds nothing reads as a search.
    if (!searchText_.isEmpty() || !debouncedSearchText_.isEmpty()) {
        return QStringLiteral("search");
    }
    if (isTrash()) {
        return QStringLiteral("trash");
    }
    return connections().isEmpty() ? QStringLiteral("connect") : QStringLiteral("inboxZero");
}

// At most one banner shows, and the undo offer comes first. When "shown" is false the map holds no
// other key, so a reader must test that one before the rest.
QVariantMap InboxController::banner() const {
    // A sweep result without an id cannot be undone, so it is passed over and the matching rule
    // below decides.
    if (inboxSweepUndo_.has_value() && inboxSweepUndo_->sweepId.has_value()) {
        return {{QStringLiteral("shown"), true},
                {QStringLiteral("undo"), true},
                {QStringLiteral("text"),
                 QStringLiteral("Updated %1 matching messages").arg(inboxSweepUndo_->affected)},
                {QStringLiteral("actionTitle"), QStringLiteral("Undo")},
                {QStringLiteral("enabled"), true}};
    }
    const qint64 selected = selection_.selected.size();
    // The offer makes sense only while more messages match than conversations are selected: 3
    // selected of 40 matching shows it, 3 of 3 does not. Once everything matching is selected, the
    // same banner stays as a plain statement with its action disabled.
    if (matchingSweepScope_.has_value() && selected < matchingSweepCount_) {
        return {{QStringLiteral("shown"), true},
                {QStringLiteral("undo"), false},
                {QStringLiteral("text"),
                 isMatchingSelection_
                     ? QStringLiteral("All %1 matching messages selected").arg(matchingSweepCount_)
                     : QStringLiteral("All %1 loaded conversations selected").arg(selected)},
                {QStringLiteral("actionTitle"),
                 isMatchingSelection_
                     ? QStringLiteral("Use the bulk actions above")
                     : QStringLiteral("Select everything matching (%1)").arg(matchingSweepCount_)},
                {QStringLiteral("enabled"), !isMatchingSelection_}};
    }
    return {{QStringLiteral("shown"), false}};
}

namespace {

// A label filter still belongs to a channel, so the label section stays in place after one of its
// labels is chosen. Other filters have no channel and give an empty optional.
std::optional<Channel> scopedChannelOf(const MessageFilter& filter) {
    if (const auto* c = std::get_if<MessageFilter::OfChannel>(&filter.selection)) {
        return c->channel;
    }
    if (const auto* l = std::get_if<MessageFilter::OfChannelLabel>(&filter.selection)) {
        return l->channel;
    }
    return std::nullopt;
}

}  // namespace

QString InboxController::labelSection() const {
    if (!scopedChannelOf(selectedFilter_).has_value()) {
        return QStringLiteral("none");
    }
    // Labels already at hand are tested before the loading and error states, so a reload or a
    // failed one does not take them off the menu. "loading" and "retry" can appear only while the
    // list is empty.
    if (!scopedChannelLabels_.isEmpty()) {
        return scopedChannelLabelingMode_ == QLatin1String("folders") ? QStringLiteral("folders")
                                                                      : QStringLiteral("labels");
    }
    if (isLoadingScopedChannelLabels_) {
        return QStringLiteral("loading");
    }
    return scopedChannelLabelError_.has_value() ? QStringLiteral("retry") : QStringLiteral("none");
}

// The entries keep the order of scopedChannelLabels_, because chooseFilter("label", index) reads
// that same list by position. Leaving out or sorting entries here would make an index pick another
// label.
QVariantList InboxController::labelEntries() const {
    QVariantList out;
    const bool folders = scopedChannelLabelingMode_ == QLatin1String("folders");
    for (const MessageLabel& label : scopedChannelLabels_) {
        // Folder mode overrides the label's own type: a system label gets "folder" there, and
        // "tray" only in the other modes.
        const QString icon = folders                                      ? "folder"
                             : label.labelType == QLatin1String("system") ? "tray"
                                                                          : "tag";
        out << QVariantMap{{QStringLiteral("name"), label.name}, {QStringLiteral("icon"), icon}};
    }
    return out;
}

// The order is that of capabilityOptions(), which chooseFilter("capability", index) indexes.
QVariantList InboxController::capabilityEntries() const {
    QVariantList out;
    for (const Capability& capability : capabilityOptions()) {
        out << QVariantMap{{QStringLiteral("name"), capability.name},
                           {QStringLiteral("icon"), capability.iconName()}};
    }
    return out;
}

// The order is that of sourceOptions(), which chooseFilter("source", index) indexes.
QVariantList InboxController::sourceEntries() const {
    QVariantList out;
    for (const Source& source : sourceOptions()) {
        out << QVariantMap{{QStringLiteral("name"), source.name}};
    }
    return out;
}

// The order is that of accountFilterOptions(), which chooseAccount() indexes. An entry is marked
// selected only if the filter resolves to that single account, so under "All accounts" or a saved
// filter no entry is marked.
QVariantList InboxController::accountEntries() const {
    QSettings settings;
    const QList<InboxAccountFilterOption> options = accountFilterOptions();
    const InboxAccountSelection current = InboxAccountSelection::of(accountFilter_, options);
    QVariantList out;
    for (const InboxAccountFilterOption& option : options) {
        out << QVariantMap{
            {QStringLiteral("name"), option.channel.name},
            {QStringLiteral("tint"), accountTintForChannel(option.channel.id, settings)},
            {QStringLiteral("selected"),
             current ==
                 InboxAccountSelection{InboxAccountSelection::Kind::account, option.channel.id}}};
    }
    return out;
}

QString InboxController::accountChoiceTitle() const {
    const QList<InboxAccountFilterOption> options = accountFilterOptions();
    const InboxAccountSelection current = InboxAccountSelection::of(accountFilter_, options);
    switch (current.kind) {
        case InboxAccountSelection::Kind::all:
            return QStringLiteral("All accounts");
        case InboxAccountSelection::Kind::account:
            for (const InboxAccountFilterOption& option : options) {
                if (option.channel.id == current.channelId) {
                    return option.channel.name;
                }
            }
            // An account that is not among the options has no name to show, so it leaves the
            // switch and gets the same title as a saved filter.
            break;
        case InboxAccountSelection::Kind::saved:
            break;
    }
    return QStringLiteral("Saved account filter");
}

QString InboxController::accountChoiceTint() const {
    const InboxAccountSelection current =
        InboxAccountSelection::of(accountFilter_, accountFilterOptions());
    // Only a single chosen account has a tint. All accounts and a saved filter give an empty
    // string.
    if (current.kind != InboxAccountSelection::Kind::account) {
        return {};
    }
    QSettings settings;
    return accountTintForChannel(current.channelId, settings);
}

void InboxController::chooseAccount(int index) {
    const QList<InboxAccountFilterOption> options = accountFilterOptions();
    // The options are read afresh, and they may have become fewer since the index was taken. An
    // index outside them leaves the filter as it is.
    if (index < 0 || index >= options.size()) {
        return;
    }
    setAccountFilter(
        InboxAccountSelection{InboxAccountSelection::Kind::account, options.at(index).channel.id}
            .writtenSet(accountFilter_));
}

void InboxController::clearAccounts() {
    setAccountFilter({});
}

void InboxController::setInitialCatchupDone(bool done) {
    // Emitting only on a real change spares the screen a needless refresh and recount. The signal
    // is needed because listState() reads this flag to tell "loading" from "empty".
    if (done != initialCatchupDone_) {
        initialCatchupDone_ = done;
        emit screenChanged();
    }
}

// Builds the whole filter first and sets it once at the end. An unknown kind or an index out of
// range returns before that, so the current filter stays. The index matters only for "label",
// "capability" and "source".
void InboxController::chooseFilter(const QString& kind, int index) {
    MessageFilter next;
    if (kind == QLatin1String("all")) {
        next.selection = MessageFilter::All{};
    } else if (kind == QLatin1String("unread")) {
        next.selection = MessageFilter::Unread{};
    } else if (kind == QLatin1String("priority")) {
        next.selection = MessageFilter::Priority{};
    } else if (kind == QLatin1String("needsReply")) {
        next.selection = MessageFilter::OfObligation{ObligationStatus::needsReply};
    } else if (kind == QLatin1String("snoozed")) {
        next.selection = MessageFilter::Snoozed{};
    } else if (kind == QLatin1String("trash")) {
        next.selection = MessageFilter::Trash{};
    } else if (kind == QLatin1String("label")) {
        // The channel is taken from the filter in force, which may itself be a label filter, so
        // moving from one label to another stays within the channel. Without a channel in scope, a
        // label index means nothing and is ignored.
        const std::optional<Channel> channel = scopedChannelOf(selectedFilter_);
        if (!channel.has_value() || index < 0 || index >= scopedChannelLabels_.size()) {
            return;
        }
        next.selection = MessageFilter::OfChannelLabel{*channel, scopedChannelLabels_.at(index)};
    } else if (kind == QLatin1String("capability")) {
        const QList<Capability> options = capabilityOptions();
        if (index < 0 || index >= options.size()) {
            return;
        }
        next.selection = MessageFilter::OfCapability{options.at(index)};
    } else if (kind == QLatin1String("source")) {
        const QList<Source> options = sourceOptions();
        if (index < 0 || index >= options.size()) {
            return;
        }
        next.selection = MessageFilter::OfSource{options.at(index)};
    } else {
        return;
    }
    setSelectedFilter(next);
}

void InboxController::clearFilter() {
    setSelectedFilter(MessageFilter{});
}

// Turns the name used by the menu into a sweep operation. A name other than these two starts
// nothing.
void InboxController::startSweepNamed(int days, const QString& op) {
    if (op == QLatin1String("archive")) {
        startSweep(days, corvanta_core::SweepOp::Archive);
    } else if (op == QLatin1String("markRead")) {
        startSweep(days, corvanta_core::SweepOp::MarkRead);
    }
}

// One backdrop lies behind both the snooze key menu and the shortcut sheet, so a click on it
// closes whichever is open. The triage keys are claimed again so that they act on the list once
// more.
void InboxController::closeOverlayFromBackdrop() {
    setSnoozeKeyMenuVisible(false);
    claimTriageKeyContext();
    setShortcutCheatSheetVisible(false);
}

void InboxController::dismissSnoozeKeyMenu() {
    setSnoozeKeyMenuVisible(false);
    claimTriageKeyContext();
}

void InboxController::dismissCheatSheet() {
    setShortcutCheatSheetVisible(false);
}

void InboxController::cancelCustomSnoozeDate() {
    // The row key and the origin were set for the sheet now being cancelled. Left in place, they
    // would carry over to the next use of the sheet, which may be for a selection and not for that
    // row.
    rowSnoozeKey_.reset();
    customSheetOrigin_ = InboxWriteOrigin::bulk;
    setSnoozeCustomSheetVisible(false);
}

}  // namespace corvanta::desktop
