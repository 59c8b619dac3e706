/*
 * Turns lists of message threads into view rows, editing the rows in place by id so that views see
 * removals, insertions, moves and changes instead of a reset. Controller signals lead to
 * setThreads(), which diffs the new list into the rows, while selection and focus are kept beside
 * them and announced row by row. A second model shows the same threads in sections: it holds keys
 * and section texts, rebuilds its order once the first has applied a whole list, and reads the
 * remaining values through it. The first model's applying flag makes the second hold changes back
 * until that rebuild.
 */
#include "inbox/inbox_thread_list_model.hpp"

#include <QLoggingCategory>
#include <chrono>

#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_thread_sections.hpp"
#include "inbox/snooze_labels.hpp"
#include "inbox/thread_row.hpp"
#include "inbox/visible_threads.hpp"
#include "models/calendar/calendar.hpp"
#include "records/message_drag_payload.hpp"
#include "ui/date_formats.hpp"
#include "ui/source_logo.hpp"

namespace corvanta::desktop {

namespace {

// When the list first shows rows, in the application's log.
Q_LOGGING_CATEGORY(lcInboxRows, "app")

bool threadIsFavorite(const MessageThread& thread) {
    // Loaded messages decide alone; the thread row's summary flag counts only when there are none.
    if (!thread.messages.isEmpty()) {
        return std::any_of(thread.messages.begin(), thread.messages.end(),
                           [](const Message& m) { return m.isFavorited; });
    }
    return thread.threadRow && thread.threadRow->hasFavorited;
}

// The thread row's channel wins over the latest message's; with neither the name is empty.
QString channelName(const MessageThread& thread, const Message& latest) {
    if (thread.threadRow && thread.threadRow->channel) {
        return thread.threadRow->channel->name;
    }
    return latest.channel ? latest.channel->name : QString();
}

const QString& keyOfThread(const MessageThread& thread) {
    return thread.id;
}

}  // namespace

// ---- KeyedDiffListModel

template <class Row, class KeyOf>
void KeyedDiffListModel::applyKeyedRows(QList<Row>& rows, QList<Row> target, KeyOf keyOf,
                                        const std::function<void(int)>& changed) {
    // Removes rows the target lacks, then walks the target from the front so that rows 0 to t
    // match it before t advances. With rows A B C and target C D A: B goes, C moves to the front
    // (C A), D is inserted at 1 (C D A), and A is already in place.
    QSet<QString> wanted;
    wanted.reserve(target.size());
    // A repeated key keeps its first row. The list is only edited (and so copied, when it is
    // shared) from the first repeat on.
    qsizetype firstRepeat = target.size();
    for (qsizetype i = 0; i < target.size(); ++i) {
        // An insert that leaves the set's size unchanged met a key seen before, which saves a
        // separate lookup.
        const qsizetype before = wanted.size();
        wanted.insert(keyOf(target.at(i)));
        if (wanted.size() == before) {
            firstRepeat = i;
            break;
        }
    }
    // Here `wanted` holds just the keys before the first repeat, so running on from there keeps
    // the first row of each later key too. Keys A B A C B have their first repeat at 2 and end as
    // A B C. The set is captured by reference because the algorithm may copy the predicate.
    if (firstRepeat < target.size()) {
        target.erase(std::remove_if(target.begin() + firstRepeat, target.end(),
                                    [&](const Row& row) {
                                        const QString key = keyOf(row);
                                        if (wanted.contains(key)) {
                                            return true;
                                        }
                                        wanted.insert(key);
                                        return false;
                                    }),
                     target.end());
    }

    // Goes from the back so that a removal does not shift the rows still to be checked.
    // Neighbouring unwanted rows leave in one step: for A x y B with A and B wanted, rows 1 to 2
    // go together and the walk resumes at 0.
    for (int last = static_cast<int>(rows.size()) - 1; last >= 0;) {
        if (wanted.contains(keyOf(rows.at(last)))) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wanted.contains(keyOf(rows.at(first - 1)))) {
            --first;
        }
        beginRemoveRows({}, first, last);
        rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    if (rows.isEmpty()) {
        // Every row is new: one insertion of the whole list, which shares its rows.
        if (!target.isEmpty()) {
            beginInsertRows({}, 0, static_cast<int>(target.size()) - 1);
            rows = std::move(target);
            endInsertRows();
        }
        return;
    }

    // Taken after the removals and not updated by the insertions below: target keys are unique by
    // now, so an inserted key does not come up again.
    QSet<QString> present;
    present.reserve(rows.size());
    for (const Row& row : rows) {
        present.insert(keyOf(row));
    }
    const int size = static_cast<int>(target.size());
    for (int t = 0; t < size;) {
        const QString key = keyOf(target.at(t));
        if (!present.contains(key)) {
            // A run of new keys is announced as one insertion. Its place t is valid because rows 0
            // to t - 1 already match the target.
            int end = t + 1;
            while (end < size && !present.contains(keyOf(target.at(end)))) {
                ++end;
            }
            beginInsertRows({}, t, end - 1);
            for (int i = t; i < end; ++i) {
                rows.insert(i, target.at(i));
            }
            endInsertRows();
            t = end;
            continue;
        }
        if (keyOf(rows.at(t)) != key) {
            // The rows before t are settled, so the key can only be further down. It is known to
            // be present, which is why the search needs no bound.
            int at = t + 1;
            while (keyOf(rows.at(at)) != key) {
                ++at;
            }
            // Qt's move destination is the row to insert before. Rows only move up here (at > t),
            // so t needs no adjustment, and the move is not one that beginMoveRows() refuses.
            beginMoveRows({}, at, at, {}, t);
            rows.move(at, t);
            endMoveRows();
        }
        if (!(rows.at(t) == target.at(t))) {
            rows[t] = target.at(t);
            // The owner hears of the new content before the views do, so it can drop what it
            // cached from the old row before dataChanged makes a view read it.
            if (changed) {
                changed(t);
            }
            emit dataChanged(index(t), index(t));
        }
        ++t;
    }
}

// ---- InboxThreadListModel

InboxThreadListModel::InboxThreadListModel(InboxController* controller,
                                           std::function<Instant()> now, QObject* parent)
    : KeyedDiffListModel(parent), controller_(controller), now_(std::move(now)) {
    // Without a controller the model stays empty until setThreads() is called directly.
    if (controller_) {
        bind();
    }
}

// Connects to the controller first and then copies its present state, so the model starts filled
// and follows from there.
void InboxThreadListModel::bind() {
    InboxController* c = controller_;
    const auto refreshThreads = [this] {
        if (controller_) {
            setThreads(controller_->visibleThreads());
        }
    };
    // The thread list's page is the rows' source outside the trash, the trash page inside it
    // (a search's results stand in for either): a page that is not the source changes no row.
    connect(c, &InboxController::threadListResultChanged, this, [this, refreshThreads] {
        if (!controller_->isTrash()) {
            refreshThreads();
        }
    });
    connect(c, &InboxController::trashPageChanged, this, [this, refreshThreads] {
        if (controller_->isTrash()) {
            refreshThreads();
        }
    });
    // These change which threads are visible without a new page arriving, so they refresh the rows
    // in the trash and outside it alike.
    for (auto signal :
         {&InboxController::hiddenThreadIdsChanged, &InboxController::debouncedSearchTextChanged,
          &InboxController::corpusSearchThreadsChanged,
          &InboxController::corpusSearchIndexReadyChanged,
          &InboxController::accountFilterChanged}) {
        connect(c, signal, this, refreshThreads);
    }
    connect(c, &InboxController::selectedFilterChanged, this, [this, refreshThreads] {
        // The flag changes before the rows, so whoever reacts to the new rows already reads the
        // right isTrash.
        setTrash(controller_->selectedFilter().isTrash());
        refreshThreads();
    });
    connect(c, &InboxController::timeRefreshTriggerChanged, this, [this, refreshThreads] {
        // An expired snooze brings its row back; every row's age moves on.
        refreshThreads();
        // Needed besides the refresh above: the diff announces only rows whose content differs,
        // and age texts come from the clock, not from the content.
        refreshTimes();
    });
    connect(c, &InboxController::selectionChanged, this,
            [this] { setSelectedKeys(controller_->selection().selected); });
    connect(c, &InboxController::cursorChanged, this,
            &InboxThreadListModel::followControllerCursor);
    connect(c, &InboxController::splitInboxSectionsChanged, this,
            &InboxThreadListModel::splitSectionsChanged);

    // Set directly, without signals, since there are no rows yet to announce. The threads come
    // last so that rows appear with their selection and focus in place, and `followed_` starts at
    // the present focus so that it is not taken for a cursor move.
    isTrash_ = c->selectedFilter().isTrash();
    selected_ = c->selection().selected;
    focused_ = c->cursor().focusedId;
    followed_ = focused_;
    setThreads(c->visibleThreads());
}

void InboxThreadListModel::followControllerCursor() {
    const std::optional<QString> focused = controller_->cursor().focusedId;
    // The focus mark is updated in every case; what follows decides only whether the view is asked
    // to scroll to it.
    setFocusedKey(focused);
    // Returns before the suppress flag is looked at, so a cursor change that keeps the focus does
    // not use the flag up.
    if (focused == followed_) {
        return;
    }
    // Recorded even when the scroll is suppressed; otherwise the next signal with the same focus
    // would scroll after all.
    followed_ = focused;
    if (controller_->suppressNextCursorScroll()) {
        // The flag covers a single move, so it is cleared once used.
        controller_->setSuppressNextCursorScroll(false);
        return;
    }
    if (focused) {
        emit followCursor(*focused);
    }
}

Instant InboxThreadListModel::now() const {
    // A clock passed to the constructor replaces the system clock, which lets a caller fix the
    // time that ages and snoozes are measured against.
    if (now_) {
        return now_();
    }
    using namespace std::chrono;
    return Instant{duration<double>(system_clock::now().time_since_epoch()).count()};
}

int InboxThreadListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant InboxThreadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const MessageThread& thread = rows_.at(index.row());
    switch (role) {
        case KeyRole:
            return thread.id;
        case PositionRole:
            return index.row();
        case SubjectRole:
            return thread.subject();
        case ParticipantsRole:
            return thread.participantNames();
        case PreviewRole:
            return thread.preview();
        case TimeTextRole: {
            const Instant at = thread.latestTimestamp();
            // A thread without a usable timestamp reports kDistantPast and shows no age, rather
            // than an enormous one.
            return at == MessageThread::kDistantPast ? QString() : relativeTimeString(at, now());
        }
        case UnreadRole:
            return countsAsUnread(thread);
        case FavoriteRole:
            return threadIsFavorite(thread);
        case ChannelNameRole:
            return channelName(thread, thread.latestMessage(now()));
        case SelectedRole:
            return selected_.contains(thread.id);
        case FocusedRole:
            return focused_ && *focused_ == thread.id;
        case RowValuesRole:
            // Builds the whole map anew on each read, whereas the single cell roles below share
            // the cached cells.
            return rowValuesMap(thread, now());
        case SenderRole:
            // From here to the logo tint the roles read one cached set of cells, so a delegate
            // that asks for them in turn has the row worked out once.
            return cellsOf(index.row()).sender;
        case TitleRole:
            return cellsOf(index.row()).title;
        case CountTextRole:
            return cellsOf(index.row()).count;
        case PreviewTextRole:
            return cellsOf(index.row()).preview;
        case PinnedRole:
            return cellsOf(index.row()).pinned;
        case KindRole:
            return cellsOf(index.row()).kind;
        case KindNameRole:
            return cellsOf(index.row()).kindName;
        case PriorityRole:
            return cellsOf(index.row()).priority;
        case PriorityNameRole:
            return cellsOf(index.row()).priorityName;
        case HasSourceRole:
            return cellsOf(index.row()).hasSource;
        case SourceTooltipRole:
            return cellsOf(index.row()).sourceTooltip;
        case HasLogoRole:
            return cellsOf(index.row()).hasLogo;
        case LogoFormatRole:
            return cellsOf(index.row()).logoFormat;
        case LogoContentRole:
            return cellsOf(index.row()).logoContent;
        case LogoInitialRole:
            return cellsOf(index.row()).logoInitial;
        case LogoTintRole:
            return cellsOf(index.row()).logoTint;
        case SnoozeTextRole: {
            const Instant at = now();
            const Message latest = thread.latestMessage(at);
            // A snooze ending exactly now counts as over: with `until` 1000 the text shows at 999
            // and is empty at 1000.
            if (!latest.snoozedUntil ||
                latest.snoozedUntil->secondsSince1970 <= at.secondsSince1970) {
                return QString();
            }
            return snoozedUntilText(*latest.snoozedUntil, at, Calendar::current());
        }
        case TimeTooltipRole: {
            const Instant at = thread.latestTimestamp();
            return at == MessageThread::kDistantPast ? QString()
                                                     : formatDate(DateText::longDateShortTime, at);
        }
        // The section roles end here too: this model has no sections, and InboxThreadSectionsModel
        // answers them itself.
        default:
            return {};
    }
}

// Keeps the cells of one row only, so the returned reference holds its values until another row is
// asked for. Row and id are both checked, but a change of content under the same id goes unnoticed
// here, so setThreads() has to reset `cellsRow_`.
const InboxThreadListModel::RowCells& InboxThreadListModel::cellsOf(int row) const {
    if (row != cellsRow_ || rows_.at(row).id != cellsKey_) {
        cells_ = rowCells(rows_.at(row), now());
        cellsRow_ = row;
        cellsKey_ = rows_.at(row).id;
    }
    return cells_;
}

InboxThreadListModel::RowCells InboxThreadListModel::rowCells(const MessageThread& thread,
                                                              Instant now) {
    const ThreadRowValues v = threadRowValues(thread, now);
    const Message latest = thread.latestMessage(now);
    RowCells c;
    c.sender = v.sender;
    c.title = v.title;
    // The count appears only from two messages on: 1 gives an empty text, 3 gives "(3)".
    c.count = v.messageCount > 1 ? QStringLiteral("(%1)").arg(v.messageCount) : QString();
    c.preview = v.preview;
    c.pinned = v.pinned;
    c.kind = toText(v.kind);
    c.kindName = threadRowKindName(v.kind);
    c.priority = toText(v.priority);
    c.priorityName = threadRowPriorityName(v.priority);
    c.hasSource = v.hasSource;
    c.sourceTooltip = v.sourceTooltip;
    c.sourceSlug = v.sourceKey;
    // Name, initial, tint and logo come from the latest message's source. Without one they keep
    // their defaults, while `hasSource` above is taken from the row values.
    if (latest.source) {
        c.sourceName = latest.source->name;
        c.logoInitial = sourceInitial(latest.source->name);
        c.logoTint = sourceFallbackColor(latest.source->slug);
        if (latest.source->logo) {
            c.hasLogo = true;
            c.logoFormat = latest.source->logo->format;
            c.logoContent = latest.source->logo->content;
        }
    }
    return c;
}

QVariantMap InboxThreadListModel::rowValuesMap(const MessageThread& thread, Instant now) {
    const RowCells c = rowCells(thread, now);
    // Stays an invalid QVariant when there is no logo; the map's "hasLogo" is derived from that,
    // so the two entries agree.
    QVariant logo;
    if (c.hasLogo) {
        logo = QVariantMap{{QStringLiteral("format"), c.logoFormat},
                           {QStringLiteral("content"), c.logoContent}};
    }
    return {{QStringLiteral("sender"), c.sender},
            {QStringLiteral("title"), c.title},
            {QStringLiteral("count"), c.count},
            {QStringLiteral("preview"), c.preview},
            {QStringLiteral("pinned"), c.pinned},
            {QStringLiteral("kind"), c.kind},
            {QStringLiteral("kindName"), c.kindName},
            {QStringLiteral("priority"), c.priority},
            {QStringLiteral("priorityName"), c.priorityName},
            {QStringLiteral("hasSource"), c.hasSource},
            {QStringLiteral("sourceTooltip"), c.sourceTooltip},
            {QStringLiteral("sourceName"), c.sourceName},
            {QStringLiteral("sourceSlug"), c.sourceSlug},
            {QStringLiteral("logo"), logo},
            {QStringLiteral("hasLogo"), logo.isValid()},
            {QStringLiteral("logoInitial"), c.logoInitial},
            {QStringLiteral("logoTint"), c.logoTint}};
}

QVariantMap InboxThreadListModel::dragPreview(const QString& key) const {
    // From two conversations on the preview shows their number, otherwise the dragged row's
    // subject, or an empty text when the key has no row.
    const int count = dragCount(key);
    if (count >= 2) {
        return {{QStringLiteral("symbol"), QStringLiteral("envelope.badge")},
                {QStringLiteral("text"), QStringLiteral("%1 conversations").arg(count)}};
    }
    const int row = rowOfKey(key);
    return {{QStringLiteral("symbol"), QStringLiteral("envelope")},
            {QStringLiteral("text"), row >= 0 ? rows_.at(row).subject() : QString()}};
}

// Includes the section roles although this model leaves them empty, because the sections model
// hands on this same table.
QHash<int, QByteArray> InboxThreadListModel::roleNames() const {
    return {{KeyRole, "key"},
            {PositionRole, "position"},
            {SubjectRole, "subject"},
            {ParticipantsRole, "participants"},
            {PreviewRole, "preview"},
            {TimeTextRole, "timeText"},
            {UnreadRole, "isUnread"},
            {FavoriteRole, "isFavorite"},
            {ChannelNameRole, "channelName"},
            {SelectedRole, "isSelected"},
            {FocusedRole, "isFocused"},
            {SectionIdRole, "sectionId"},
            {SectionTitleRole, "sectionTitle"},
            {RowValuesRole, "rowValues"},
            {SenderRole, "sender"},
            {TitleRole, "title"},
            {CountTextRole, "countText"},
            {PreviewTextRole, "previewText"},
            {PinnedRole, "isPinned"},
            {KindRole, "kind"},
            {KindNameRole, "kindName"},
            {PriorityRole, "priority"},
            {PriorityNameRole, "priorityName"},
            {HasSourceRole, "hasSource"},
            {SourceTooltipRole, "sourceTooltip"},
            {HasLogoRole, "hasLogo"},
            {LogoFormatRole, "logoFormat"},
            {LogoContentRole, "logoContent"},
            {LogoInitialRole, "logoInitial"},
            {LogoTintRole, "logoTint"},
            {SnoozeTextRole, "snoozeText"},
            {TimeTooltipRole, "timeTooltip"}};
}

bool InboxThreadListModel::splitSections() const {
    // With a controller the setting lives there and `splitSections_` is not consulted.
    return controller_ ? controller_->splitInboxSections() : splitSections_;
}

void InboxThreadListModel::setSplitSections(bool split) {
    if (controller_) {
        // No signal is emitted here: the controller's own change signal is connected to
        // splitSectionsChanged in bind().
        controller_->setSplitInboxSections(split);
        return;
    }
    if (split != splitSections_) {
        splitSections_ = split;
        emit splitSectionsChanged();
    }
}

void InboxThreadListModel::setThreads(const QList<MessageThread>& threads) {
    // Kept because the diff reports rows, not totals: countChanged is emitted below only if the
    // number really differs.
    const int before = count();
    // Positions follow the rows' places: after moves, every row whose offset changed says so.
    QList<QString> keysBefore;
    keysBefore.reserve(rows_.size());
    for (const MessageThread& t : rows_) {
        keysBefore.push_back(t.id);
    }
    // While this is set, the sections model only notes changed keys and drops role changes. It
    // must be cleared before threadsApplied, which starts its rebuild.
    applying_ = true;
    // Row numbers are about to shift and contents to change, so the cached cells no longer hold.
    cellsRow_ = -1;
    // A row may be read mid-diff (a view filling a removed row's gap) before its new content
    // is in place: its cached cells go with the content they were made from.
    applyKeyedRows(rows_, threads, keyOfThread, [this](int) { cellsRow_ = -1; });
    // Cleared once more, since a view reading rows during the diff may have filled the cache
    // again.
    cellsRow_ = -1;
    applying_ = false;
    // Rows that all came in now are read with their places.
    for (int row = 0; !keysBefore.isEmpty() && row < count(); ++row) {
        // Compares each place with the id it held before. A B C becoming C A B announces all three
        // rows; A B C becoming A B C D announces only row 3.
        if (row >= keysBefore.size() || keysBefore.at(row) != rows_.at(row).id) {
            emit dataChanged(index(row), index(row), {PositionRole});
        }
    }
    if (count() != before) {
        if (before == 0) {
            qCInfo(lcInboxRows) << "[Inbox] rows shown:" << count() << "threads";
        }
        emit countChanged();
    }
    // Emitted even when nothing changed, and last, when rows, flag and count are final.
    emit threadsApplied();
}

void InboxThreadListModel::emitRoleChanged(const QString& key, int role) {
    // Selection and focus may name a thread that is not in the list; then there is no row to
    // announce.
    const int row = rowOfKey(key);
    if (row >= 0) {
        emit dataChanged(index(row), index(row), {role});
    }
}

void InboxThreadListModel::setSelectedKeys(const QSet<QString>& keys) {
    if (keys == selected_) {
        return;
    }
    // The new set is stored before any signal, so a view that reads back at once gets the new
    // state. Only the difference is announced: from {A, B} to {B, C}, A and C change and B stays
    // quiet.
    const QSet<QString> before = std::exchange(selected_, keys);
    for (const QString& key : before) {
        if (!selected_.contains(key)) {
            emitRoleChanged(key, SelectedRole);
        }
    }
    for (const QString& key : selected_) {
        if (!before.contains(key)) {
            emitRoleChanged(key, SelectedRole);
        }
    }
}

void InboxThreadListModel::setFocusedKey(const std::optional<QString>& key) {
    if (key == focused_) {
        return;
    }
    // Stored first for the same reason as the selection; then the row losing the focus and the row
    // gaining it are announced.
    const std::optional<QString> before = std::exchange(focused_, key);
    if (before) {
        emitRoleChanged(*before, FocusedRole);
    }
    if (focused_) {
        emitRoleChanged(*focused_, FocusedRole);
    }
}

void InboxThreadListModel::setTrash(bool trash) {
    if (trash != isTrash_) {
        isTrash_ = trash;
        emit isTrashChanged();
    }
}

void InboxThreadListModel::refreshTimes() {
    // An empty list has no first or last index to span. The time tooltip is left out of the roles
    // because it is made from the timestamp, not from the present time.
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), {TimeTextRole, SnoozeTextRole});
    }
}

// Searches from the front, so the cost grows with the list; -1 means that no row has the key.
int InboxThreadListModel::rowOfKey(const QString& key) const {
    for (int row = 0; row < count(); ++row) {
        if (rows_.at(row).id == key) {
            return row;
        }
    }
    return -1;
}

QString InboxThreadListModel::dragText(const QString& key) const {
    // The dragged ids are worked out from the pressed row together with the present selection,
    // then normalized.
    const QStringList ids = SidebarMessageDragPayload::normalizedIDs(
        SidebarMessageDragPayload::draggedIDs(key, selected_));
    if (ids.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(
        SidebarMessageDragPayload{SidebarMessageDragPayload::Kind::threads, ids}.textForm());
}

int InboxThreadListModel::dragCount(const QString& key) const {
    // Uses the same ids as dragText(), so the number shown in the preview fits what the drag
    // carries.
    return static_cast<int>(SidebarMessageDragPayload::normalizedIDs(
                                SidebarMessageDragPayload::draggedIDs(key, selected_))
                                .size());
}

void InboxThreadListModel::rowAppeared(int position) {
    if (controller_) {
        // Passes the row count along, so the controller can tell how near the end of the loaded
        // rows this one is.
        controller_->rowAppeared(position, count());
    }
}

void InboxThreadListModel::clickRow(const QString& key, int modifiers) {
    if (controller_) {
        // Modifiers arrive as a plain integer and are turned back into Qt flags; the controller
        // gets Shift first, then Control.
        const auto m = Qt::KeyboardModifiers::fromInt(modifiers);
        controller_->clickRow(key,
                              {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier)});
    }
}

void InboxThreadListModel::toggleRow(const QString& key, int modifiers) {
    if (controller_) {
        controller_->toggleRow(
            key, Qt::KeyboardModifiers::fromInt(modifiers).testFlag(Qt::ShiftModifier));
    }
}

// To be called before a row's action runs, so that the row is hidden at once; rowActionFailed() is
// its counterpart and asks for the row back. An empty key does nothing in either.
void InboxThreadListModel::rowActionWillRemove(const QString& key) {
    if (controller_ && !key.isEmpty()) {
        controller_->hideThreads({key});
    }
}

void InboxThreadListModel::rowActionFailed(const QString& key) {
    if (controller_ && !key.isEmpty()) {
        controller_->restoreThreads({key});
    }
}

// ---- InboxThreadSectionsModel

InboxThreadSectionsModel::InboxThreadSectionsModel(InboxThreadListModel* source, QObject* parent)
    : KeyedDiffListModel(parent), source_(source) {
    // The source's single steps are not followed one by one: the order is rebuilt once the
    // whole list is in.
    connect(source, &InboxThreadListModel::threadsApplied, this,
            &InboxThreadSectionsModel::rebuild);
    // A reset need not come with threadsApplied, so it starts a rebuild of its own.
    connect(source, &QAbstractItemModel::modelReset, this, &InboxThreadSectionsModel::rebuild);
    connect(source, &QAbstractItemModel::dataChanged, this,
            &InboxThreadSectionsModel::forwardDataChanged);
    // The source may already hold rows, and their threadsApplied was emitted before this model was
    // connected.
    rebuild();
}

void InboxThreadSectionsModel::rebuild() {
    if (!source_) {
        return;
    }
    const int before = count();
    const QList<MessageThread>& threads = source_->threads();
    // The map is renewed before the diff, because views may call data() while rows are being
    // inserted or moved and need the source's present places.
    sourceRows_.clear();
    sourceRows_.reserve(threads.size());
    for (int i = 0; i < threads.size(); ++i) {
        sourceRows_.insert(threads.at(i).id, i);
    }
    // The sections' order, flattened: each row carries its section's id and title, so a thread
    // that changes section differs from its old row and is replaced by the diff.
    QList<Row> target;
    target.reserve(threads.size());
    for (const InboxThreadSection::Placed& section : InboxThreadSection::placed(threads)) {
        for (const qsizetype row : section.rows) {
            target.push_back({threads.at(row).id, section.id, section.title});
        }
    }
    // Rows the diff itself announces are taken off the noted keys, so they are not announced a
    // second time below.
    applyKeyedRows(
        rows_, std::move(target), [](const Row& r) { return r.key; },
        [this](int row) { changedWhileApplying_.remove(rows_.at(row).key); });
    // What is left are threads whose content changed while key and section stayed the same, which
    // the diff cannot see. The set is emptied before the signals, so keys noted during them are
    // kept for the next rebuild.
    for (const QString& key : std::exchange(changedWhileApplying_, {})) {
        const int row = rowOfKey(key);
        if (row >= 0) {
            emit dataChanged(index(row), index(row));
        }
    }
    if (count() > 0) {
        // A row's place in the source may have moved without the row moving here.
        emit dataChanged(index(0), index(count() - 1), {InboxThreadListModel::PositionRole});
    }
    if (count() != before) {
        emit countChanged();
    }
}

void InboxThreadSectionsModel::forwardDataChanged(const QModelIndex& from, const QModelIndex& to,
                                                  const QList<int>& roles) {
    if (!source_) {
        return;
    }
    // Row numbers differ between the two models, so the changed range is first turned into keys.
    QList<QString> keys;
    for (int s = from.row(); s <= to.row(); ++s) {
        keys.push_back(source_->threads().value(s).id);
    }
    // By Qt's convention an empty role list means that anything may have changed; the source's
    // diff reports replaced rows this way.
    if (roles.isEmpty()) {
        // A changed conversation may belong to another section now.
        for (const QString& key : keys) {
            changedWhileApplying_.insert(key);
        }
        // During a diff the keys just wait for the rebuild that threadsApplied brings. Outside one
        // no such signal follows, so the rebuild happens now.
        if (!source_->isApplying()) {
            rebuild();
        }
        return;
    }
    if (source_->isApplying()) {
        // Row selection and focus change only between lists; positions are renewed with the
        // rebuild.
        return;
    }
    // Neighbours in the source may lie in different sections here, so each row is announced on its
    // own instead of as a range.
    for (const QString& key : keys) {
        const int row = rowOfKey(key);
        if (row >= 0) {
            emit dataChanged(index(row), index(row), roles);
        }
    }
}

int InboxThreadSectionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

// Finds the source row by key, through the map first. The map's answer is used only if the source
// still has that key there; otherwise the source is searched, and -1 means it has no such thread.
int InboxThreadSectionsModel::sourceRow(int row) const {
    if (!source_ || row < 0 || row >= count()) {
        return -1;
    }
    const QString& key = rows_.at(row).key;
    const int at = sourceRows_.value(key, -1);
    // While the source applies a list the map may be behind it.
    if (at >= 0 && source_->threads().value(at).id == key) {
        return at;
    }
    return source_->rowOfKey(key);
}

QVariant InboxThreadSectionsModel::data(const QModelIndex& index, int role) const {
    // An invalid index becomes row -1, which sourceRow() rejects along with rows out of range, so
    // a single check covers both.
    const int at = sourceRow(index.isValid() ? index.row() : -1);
    if (at < 0) {
        return {};
    }
    switch (role) {
        case InboxThreadListModel::SectionIdRole:
            return rows_.at(index.row()).sectionId;
        case InboxThreadListModel::SectionTitleRole:
            return rows_.at(index.row()).sectionTitle;
        case InboxThreadListModel::PositionRole:
            // The row's place in the visible list, which the load-more check counts.
            return at;
        default:
            // The source needs an index of its own, at the mapped row; an index of this model
            // would name the wrong model and often the wrong row.
            return source_->data(source_->index(at), role);
    }
}

QHash<int, QByteArray> InboxThreadSectionsModel::roleNames() const {
    // The same names as in the source, so a delegate can work with either model.
    return source_ ? source_->roleNames() : QHash<int, QByteArray>{};
}

// Gives the place in the sectioned order, which may differ from the source's rowOfKey() for the
// same key.
int InboxThreadSectionsModel::rowOfKey(const QString& key) const {
    for (int row = 0; row < count(); ++row) {
        if (rows_.at(row).key == key) {
            return row;
        }
    }
    return -1;
}

}  // namespace corvanta::desktop

#include "moc_inbox_thread_list_model.cpp"
