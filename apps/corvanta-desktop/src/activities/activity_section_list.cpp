/*
 * Turns grouped activities into one flat list of section headers and rows, and keeps that list in
 * step with its input. setInput works out the sections, builds the wanted entries and diffs them
 * into entries_, which data() and the position-based calls then read. Taps, completions and group
 * moves leave through services_.screen or services_.writes and do not touch entries_, so their
 * outcome shows only after another setInput. Apart from setInput, only setPlacement changes
 * entries_, and only the insertion bar. Completions and drops are queued until control returns to
 * the event loop, while moveGroupStep writes at once.
 */
#include "activities/activity_section_list.hpp"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include "activities/activity_transfer.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

// The drag format that headerDragMove looks for and headerDrop reads; a drag without it is refused
// by both.
const QString kSectionListGroupType = QStringLiteral("com.corvanta.activity-group");

// Uses the injected clock when there is one, else the system clock in seconds with a fraction:
// 1500 ms becomes 1.5.
Instant sectionListNow(const ActivitySectionListServices& services) {
    return services.now
               ? services.now()
               : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

// The identity of an entry across refreshes. The prefix keeps headers and rows apart, and the
// section id in a row's key means that an activity moving to another section counts as one row
// removed and another inserted, not as a changed row.
QString sectionListKey(const ActivitySectionListModel::Entry& e) {
    return e.header ? QStringLiteral("h:") + e.section.id
                    : QStringLiteral("r:") + e.section.id + QLatin1Char(':') +
                          uuidUpper(e.row.activity.id);
}

// Decides whether a kept entry needs a dataChanged. It is called for two entries with the same
// key, so both are headers or both are rows and testing a.header is enough.
bool sectionListSame(const ActivitySectionListModel::Entry& a,
                     const ActivitySectionListModel::Entry& b) {
    if (a.header) {
        return a.section.title == b.section.title &&
               a.section.activities.size() == b.section.activities.size() &&
               a.section.accentColor == b.section.accentColor && a.placement == b.placement;
    }
    return a.row.activity == b.row.activity && a.row.selected == b.row.selected &&
           a.row.state.scheduleText == b.row.state.scheduleText &&
           a.row.state.nowMarker == b.row.state.nowMarker &&
           a.row.state.overdue == b.row.state.overdue &&
           a.row.state.generating == b.row.state.generating &&
           a.row.state.progress.size() == b.row.state.progress.size();
}

}  // namespace

ActivitySectionListModel::ActivitySectionListModel(ActivitySectionListServices services,
                                                   QObject* parent)
    : KeyedListModel(parent), services_(std::move(services)) {
    // count is a property of its own, so QML bindings to it need this signal besides the model's
    // row signals.
    connect(this, &QAbstractItemModel::rowsInserted, this, &ActivitySectionListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ActivitySectionListModel::countChanged);
}

void ActivitySectionListModel::setInput(const ActivitySectionListInput& input) {
    const ActivityDisplayOrder order(QLocale(), services_.calendar);
    sections_ =
        activitySections(input.activities, input.grouping, input.groups, input.refined, order);
    // Read once, so that all rows of a refresh are judged against the same instant.
    const Instant now = sectionListNow(services_);
    // Saves the insertion bar by section id before the entries are replaced, so a refresh in the
    // middle of a drag does not wipe it. Sections without a saved bar get -1 below.
    QHash<QString, int> placements;
    for (const Entry& e : entries_) {
        if (e.header && e.placement >= 0) {
            placements.insert(e.section.id, e.placement);
        }
    }
    QList<Entry> wanted;
    // Gives a header for each section, then its rows: two sections with 3 and 0 activities make 5
    // entries, the last a header with nothing under it.
    for (const ActivitySection& section : sections_) {
        Entry header;
        header.section = section;
        header.placement = placements.value(section.id, -1);
        wanted.push_back(header);
        // Rows carry their section without its activities, which spares each row a copy of the
        // whole list. SectionCountRole therefore reads 0 on a row and the real count only on the
        // header.
        ActivitySection bare = section;
        bare.activities.clear();
        for (const Activity& a : section.activities) {
            Entry row;
            row.header = false;
            row.section = bare;
            row.row.activity = a;
            // The focused activity is shown as selected even when it is not in selectedIds; with
            // no focused id the second test is false.
            row.row.selected = input.selectedIds.contains(a.id) || input.focusedActivityId == a.id;
            const auto counts = input.checklistCounts.value(a.id, {0, 0});
            row.row.state = ActivityRowPresenter::listState(a, counts.first, counts.second,
                                                            input.generatingIds.contains(a.id), now,
                                                            services_.calendar);
            wanted.push_back(row);
        }
    }
    applyKeyedDiff(entries_, wanted, sectionListKey, [this](Entry& have, const Entry& want, int i) {
        if (!sectionListSame(have, want)) {
            have = want;
            emit dataChanged(index(i), index(i));
        } else {
            // Stored even though nothing is signalled: a header compares only the number of its
            // activities, so the list behind an equal count may still have changed.
            have = want;
        }
    });
}

int ActivitySectionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

// Section roles are answered first, for headers and rows alike. What remains depends on the kind:
// a header gives typed empty values, a row asks activityRowData. An invalid index or a row out of
// range gives an empty QVariant.
QVariant ActivitySectionListModel::data(const QModelIndex& index, int role) const {
    const Entry* e = at(index.row());
    if (!index.isValid() || e == nullptr) {
        return {};
    }
    switch (role) {
        case KindRole:
            return e->header ? QStringLiteral("header") : QStringLiteral("row");
        case SectionIdRole:
            return e->section.id;
        case SectionTitleRole:
            return e->section.title;
        case SectionCountRole:
            return static_cast<int>(e->section.activities.size());
        case AccentRole:
            return e->section.accentColor.value_or(QString());
        case GroupIdRole:
            return e->section.groupId ? uuidUpper(*e->section.groupId) : QString();
        case DropPlacementRole:
            return e->placement;
        default:
            break;
    }
    if (e->header) {
        // Rows' roles on a header read as empty values of their types.
        switch (role) {
            case ActivityRowsModel::CheckedRole:
            case ActivityRowsModel::GeneratingRole:
            case ActivityRowsModel::OverdueRole:
            case ActivityRowsModel::NowMarkerRole:
            case ActivityRowsModel::SelectedRole:
            case ActivityRowsModel::HighPriorityRole:
                return false;
            case ActivityRowsModel::SourceRole:
                return QVariantMap();
            case ActivityRowsModel::ProgressRole:
                return QVariantList();
            case ActivityRowsModel::ColorRole:
            case ActivityRowsModel::KindColorRole:
                return QStringLiteral("#00000000");
            default:
                return QString();
        }
    }
    return activityRowData(e->row, role);
}

QHash<int, QByteArray> ActivitySectionListModel::roleNames() const {
    QHash<int, QByteArray> names = activityRowRoleNames();
    names.insert(QHash<int, QByteArray>{{KindRole, "kind"},
                                        {SectionIdRole, "sectionId"},
                                        {SectionTitleRole, "sectionTitle"},
                                        {SectionCountRole, "sectionCount"},
                                        {AccentRole, "accent"},
                                        {GroupIdRole, "groupId"},
                                        {DropPlacementRole, "dropPlacement"}});
    return names;
}

// The bounds check that the position-based calls rely on; null means no such entry. The pointer
// goes into entries_, so it must not be kept past a change to the list.
const ActivitySectionListModel::Entry* ActivitySectionListModel::at(int index) const {
    return index >= 0 && index < entries_.size() ? &entries_.at(index) : nullptr;
}

// Walks up from index, so a header finds itself. An index past the end starts at the last entry,
// and a negative one or an empty list gives -1.
int ActivitySectionListModel::headerIndexFor(int index) const {
    for (int i = std::min(index, static_cast<int>(entries_.size()) - 1); i >= 0; --i) {
        if (entries_.at(i).header) {
            return i;
        }
    }
    return -1;
}

// The search starts behind index, so a header never finds itself; any negative index starts at
// entry 0.
int ActivitySectionListModel::nextHeaderAfter(int index) const {
    for (int i = std::max(index + 1, 0); i < entries_.size(); ++i) {
        if (entries_.at(i).header) {
            return i;
        }
    }
    return -1;
}

// The keys are the role names from roleNames, so QML can read a header the same way from either. A
// row or a bad index gives an empty map.
QVariantMap ActivitySectionListModel::headerAt(int index) const {
    const Entry* e = at(index);
    if (e == nullptr || !e->header) {
        return {};
    }
    return {{QStringLiteral("sectionId"), e->section.id},
            {QStringLiteral("sectionTitle"), e->section.title},
            {QStringLiteral("sectionCount"), static_cast<int>(e->section.activities.size())},
            {QStringLiteral("accent"), e->section.accentColor.value_or(QString())},
            {QStringLiteral("groupId"),
             e->section.groupId ? uuidUpper(*e->section.groupId) : QString()}};
}

void ActivitySectionListModel::tapRow(int, int index, int modifiers) {
    const Entry* e = at(index);
    if (e && !e->header && services_.screen != nullptr) {
        services_.screen->openActivity(e->row.activity, Qt::KeyboardModifiers(modifiers));
    }
}

void ActivitySectionListModel::toggleCompletion(int, int index) {
    const Entry* e = at(index);
    if (e == nullptr || e->header) {
        return;
    }
    // Copied by value, because a refresh may move or remove the entry before the queued call runs.
    const Activity activity = e->row.activity;
    // After the click returns.
    const QPointer<ActivitySectionListModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, activity] {
            if (!self || self->services_.writes == nullptr) {
                return;
            }
            // A result from reopened means the activity goes back to open and is saved as such;
            // without one it is completed, at the time the queued call runs rather than the time
            // of the click.
            if (const auto reopened = ActivityRowPresenter::reopened(activity)) {
                self->services_.writes->saveActivity(*reopened);
            } else {
                self->services_.writes->completeActivity(activity, sectionListNow(self->services_));
            }
        },
        Qt::QueuedConnection);
}

QString ActivitySectionListModel::dragText(int index) const {
    const Entry* e = at(index);
    return e && !e->header
               ? QString::fromLatin1(transferBytes(ActivityTransfer{e->row.activity.id}))
               : QString();
}

QVariantMap ActivitySectionListModel::sourceOf(int, int index) const {
    const Entry* e = at(index);
    return e && !e->header ? activitySourceValue(e->row.activity) : QVariantMap();
}

// Passes no modifiers on, so a tap that comes this way opens the activity with none set.
void ActivitySectionListRowActions::tapRow(int zone, int row) {
    list_.tapRow(zone, row);
}

void ActivitySectionListRowActions::toggleCompletion(int zone, int row) {
    list_.toggleCompletion(zone, row);
}

QString ActivitySectionListRowActions::dragText(int row) const {
    return list_.dragText(row);
}

QVariantMap ActivitySectionListRowActions::sourceOf(int zone, int row) const {
    return list_.sourceOf(zone, row);
}

// Empty for rows and for headers of sections without a group, which therefore have nothing to
// drag.
QString ActivitySectionListModel::groupDragText(int index) const {
    const Entry* e = at(index);
    if (e == nullptr || !e->header || !e->section.groupId) {
        return {};
    }
    return QString::fromLatin1(transferBytes(ActivityGroupTransfer{*e->section.groupId}));
}

// Keeps at most one bar in the list: the header at index gets placement and the others go back to
// -1 in the same pass. Calling it with index -1 matches no entry and so clears the bar. Only
// headers whose value changes are signalled, which keeps repeated drag moves over one half quiet.
void ActivitySectionListModel::setPlacement(int index, int placement) {
    for (int i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        const int want = i == index ? placement : -1;
        if (e.header && e.placement != want) {
            e.placement = want;
            emit dataChanged(this->index(i), this->index(i), {DropPlacementRole});
        }
    }
}

bool ActivitySectionListModel::headerDragMove(int index, const QStringList& formats, qreal y,
                                              bool internal) {
    const Entry* e = at(index);
    if (e == nullptr || !e->header || !e->section.groupId || !internal ||
        !formats.contains(kSectionListGroupType)) {
        return false;
    }
    // With the midpoint at 20, y = 12 puts the bar before the group and y = 20 after it.
    // headerDrop splits at the same point, so the drop lands where the bar was.
    setPlacement(index, y < kHeaderMidpoint ? 0 : 1);
    return true;
}

void ActivitySectionListModel::headerDragExit(int index) {
    const Entry* e = at(index);
    // Clears only when this header shows the bar. If the drag has already entered another header,
    // a late exit from this one leaves the new bar alone.
    if (e && e->header && e->placement >= 0) {
        setPlacement(-1, -1);
    }
}

bool ActivitySectionListModel::headerDrop(int index, const QVariantMap& data, qreal y,
                                          bool internal) {
    const Entry* e = at(index);
    if (e == nullptr || !e->header || !e->section.groupId || !internal ||
        !data.contains(kSectionListGroupType)) {
        return false;
    }
    // The bar goes before anything is read.
    setPlacement(-1, -1);
    const bool after = !(y < kHeaderMidpoint);
    const QUuid target = *e->section.groupId;
    const QVariant value = data.value(kSectionListGroupType);
    // The payload may arrive as raw bytes or as text, and the decoder takes bytes.
    const QByteArray bytes =
        value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
    const auto transfer = decodeActivityGroupTransfer(bytes);
    if (!transfer) {
        // The drop still counts as taken, since the header accepted its format, but nothing is
        // stored.
        return true;
    }
    const QUuid dragged = transfer->groupId;
    const QPointer<ActivitySectionListModel> self(this);
    // Queued so that the drop handler returns before the write, which may lead to a refresh of
    // this list. Only ids and a flag are captured, so changed positions do not matter.
    QMetaObject::invokeMethod(
        this,
        [self, dragged, target, after] {
            if (self && dragged != target && self->services_.writes != nullptr) {
                self->services_.writes->placeActivityGroup(dragged, target, after);
            }
        },
        Qt::QueuedConnection);
    return true;
}

// Only the sign of step counts, so 5 moves no further than 1. With group headers at 0 and 3 and
// rows between them, step 1 at index 0 passes the rows and places the first group after the
// second. Headers without a group are passed over too.
bool ActivitySectionListModel::moveGroupStep(int index, int step) {
    const Entry* e = at(index);
    if (e == nullptr || !e->header || !e->section.groupId || step == 0) {
        return false;
    }
    const QUuid dragged = *e->section.groupId;
    for (int i = index + (step < 0 ? -1 : 1); i >= 0 && i < entries_.size();
         i += step < 0 ? -1 : 1) {
        const Entry& other = entries_[i];
        if (!other.header || !other.section.groupId) {
            continue;
        }
        // True tells that a neighbouring group was found, and is returned without writes as well.
        if (services_.writes != nullptr) {
            services_.writes->placeActivityGroup(dragged, *other.section.groupId, step > 0);
        }
        return true;
    }
    return false;
}

}  // namespace corvanta::desktop

#include "moc_activity_section_list.cpp"
