/*
 * Turns activities and groups into the list models that QML shows, and turns QML's gestures back
 * into calls on the write and drop interfaces. `ActivitySectionsModel::setSections` matches each
 * input to a section by key and hands it over through `setInput`, which builds row entries and
 * merges them into two row models. Gestures run the other way: a zone and a row number are
 * resolved against the section's current input, and the result goes to `links_` or `services_`.
 * Writes are not applied to the models here; a change shows once the next `setSections` brings it
 * in. Collapsed state is the exception, as it goes through the shared `CollapsedStore` and returns
 * by its signal.
 */
#include "activities/activity_sections.hpp"

#include <QColor>
#include <QVariantList>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

// `HexArgb` puts alpha first: red 255, green 128, blue 0, alpha 255 gives "#ffff8000". QML reads
// eight digits in that same order.
QString colorText(Rgba c) {
    return QColor(c.red, c.green, c.blue, c.alpha).name(QColor::HexArgb);
}

// The switch has no default, so a compiler can warn when an enumerator is added without a case. A
// value outside the cases reads "calendar".
QString leadingText(ActivityRowState::Leading leading) {
    switch (leading) {
        case ActivityRowState::Leading::checkCircle:
            return QStringLiteral("check");
        case ActivityRowState::Leading::sourceLogo:
            return QStringLiteral("logo");
        case ActivityRowState::Leading::calendarSymbol:
            break;
    }
    return QStringLiteral("calendar");
}

// An empty result and 0 differ: empty means the activity has no message group or its group is not
// in the list, while 0 means the group was found and holds no messages.
std::optional<qint64> messageCountOf(const Activity& activity, const QList<MessageGroup>& groups) {
    if (!activity.messageGroupId) {
        return std::nullopt;
    }
    for (const MessageGroup& g : groups) {
        if (g.id == *activity.messageGroupId) {
            return g.messageIds.size();
        }
    }
    return std::nullopt;
}

// Keeps the order of `activities`, one entry each, so a row number in the model is also an index
// into the list it was built from. `activityAt` depends on that.
QList<ActivityRowEntry> rowEntries(const QList<Activity>& activities,
                                   const QList<MessageGroup>& messageGroups, bool withCounts,
                                   const ActivityRowContext& context) {
    QList<ActivityRowEntry> out;
    out.reserve(activities.size());
    for (const Activity& a : activities) {
        ActivityRowEntry e;
        e.activity = a;
        // Set before the state, because the presenter takes this count as an input.
        e.messageCount = withCounts ? messageCountOf(a, messageGroups) : std::nullopt;
        // An empty `selectedId` equals no id, so without a selection no row is marked.
        e.selected = context.selectedId == a.id;
        // An activity with no checklist counts is presented as 0 total and 0 completed.
        const auto counts = context.checklistCounts.value(a.id, {0, 0});
        e.state = ActivityRowPresenter::state(a, e.messageCount, counts.first, counts.second,
                                              context.generatingIds.contains(a.id), context.now,
                                              context.calendar);
        out.push_back(std::move(e));
    }
    return out;
}

// Decides whether `setRows` leaves a row alone. Beside the activity, count and selection it
// compares state that can change while the activity stays the same, such as the schedule text as
// the clock moves. State that comes to depend on something else must be compared here too, or the
// row keeps its old value and views are not told.
bool sameRow(const ActivityRowEntry& a, const ActivityRowEntry& b) {
    const auto sameBars = [&] {
        // The sizes are compared first because the loop indexes both lists by the same `i`.
        if (a.state.progress.size() != b.state.progress.size()) {
            return false;
        }
        for (qsizetype i = 0; i < a.state.progress.size(); ++i) {
            if (a.state.progress[i].progress != b.state.progress[i].progress ||
                a.state.progress[i].color != b.state.progress[i].color) {
                return false;
            }
        }
        return true;
    };
    // The bars come last, so their loop runs only when everything cheaper is equal.
    return a.activity == b.activity && a.messageCount == b.messageCount &&
           a.selected == b.selected && a.state.scheduleText == b.state.scheduleText &&
           a.state.nowMarker == b.state.nowMarker && a.state.overdue == b.state.overdue &&
           a.state.generating == b.state.generating && sameBars();
}

}  // namespace

// ---- CollapsedStore

CollapsedStore::CollapsedStore(QSettings* settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

CollapsedStore::~CollapsedStore() = default;

// The fallback settings are made on first use and kept for the store's lifetime. A default
// `QSettings` takes its location from the application's organisation and name, so those must be
// set before the first read. The cast is needed because `isCollapsed` is const and may be that
// first read.
QSettings& CollapsedStore::settings() const {
    if (settings_) {
        return *settings_;
    }
    if (!own_) {
        const_cast<CollapsedStore*>(this)->own_ = std::make_unique<QSettings>();
    }
    return *own_;
}

QString CollapsedStore::key(const QUuid& groupId) {
    return QStringLiteral("activityGroup.collapsed.") + uuidUpper(groupId);
}

bool CollapsedStore::isCollapsed(const QUuid& groupId) const {
    return settings().value(key(groupId), false).toBool();
}

// Compares with the stored value first, so expanding a group that has no entry writes nothing and
// emits nothing. The value is written before the signal, so a slot that calls `isCollapsed` gets
// the new state.
void CollapsedStore::setCollapsed(const QUuid& groupId, bool collapsed) {
    if (isCollapsed(groupId) == collapsed) {
        return;
    }
    settings().setValue(key(groupId), collapsed);
    emit collapsedChanged(groupId, collapsed);
}

// ---- ActivityRowsModel

int ActivityRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ActivityRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) {
        return {};
    }
    return activityRowData(rows_.at(index.row()), role);
}

// Works from the entry alone, without a model. Most display values come from the presenter's
// state; identity, source, type, statuses and priority come from the activity itself. An unknown
// role gives an invalid value.
QVariant activityRowData(const ActivityRowEntry& e, int role) {
    using Role = ActivityRowsModel::Role;
    const ActivityRowState& s = e.state;
    switch (role) {
        case Role::ActivityIdRole:
            return uuidUpper(e.activity.id);
        case Role::TitleRole:
            return s.title;
        case Role::LeadingRole:
            return leadingText(s.leading);
        case Role::CheckedRole:
            return s.checked;
        case Role::CheckSymbolRole:
            return s.checkSymbol;
        case Role::CheckHelpRole:
            return s.checkHelp;
        case Role::GeneratingRole:
            return s.generating;
        case Role::StatusSymbolRole:
            return s.statusSymbol;
        case Role::OverdueRole:
            return s.overdue;
        case Role::ScheduleTextRole:
            return s.scheduleText;
        case Role::NowMarkerRole:
            return s.nowMarker;
        case Role::MessageCountTextRole:
            // A missing count becomes an empty string, so QML gets text in both cases.
            return s.messageCountText.value_or(QString());
        case Role::RecurrenceTextRole:
            return s.recurrenceText;
        // Each bar becomes a map with "progress" and "color", since QML cannot read the
        // presenter's own type from a plain list.
        case Role::ProgressRole: {
            QVariantList bars;
            for (const auto& bar : s.progress) {
                bars.push_back(QVariantMap{{QStringLiteral("progress"), bar.progress},
                                           {QStringLiteral("color"), colorText(bar.color)}});
            }
            return bars;
        }
        case Role::ColorRole:
            return colorText(s.color);
        case Role::SelectedRole:
            return e.selected;
        case Role::SourceIdRole:
            return e.activity.source ? uuidUpper(e.activity.source->id) : QString();
        case Role::ActivityTypeRole:
            return toText(e.activity.type);
        case Role::StoredStatusRole:
            return toText(e.activity.status);
        case Role::EffectiveStatusRole:
            return toText(e.activity.effectiveStatus());
        case Role::StatusLabelRole:
            return e.activity.statusLabel();
        case Role::HighPriorityRole:
            return e.activity.priorityRaw == Activity::Priority::high;
        case Role::SourceRole:
            return activitySourceValue(e.activity);
        case Role::KindColorRole:
            return colorText(Activity::defaultColor(e.activity.type));
        default:
            return {};
    }
}

QHash<int, QByteArray> ActivityRowsModel::roleNames() const {
    return activityRowRoleNames();
}

// These names are what QML delegates bind to, so renaming one breaks its bindings. A new role
// needs an entry here and a case in `activityRowData`. The row's color is named "rowColor", while
// the bars inside "progress" use "color".
QHash<int, QByteArray> activityRowRoleNames() {
    using Role = ActivityRowsModel::Role;
    return {{Role::ActivityIdRole, "activityId"},
            {Role::TitleRole, "title"},
            {Role::LeadingRole, "leading"},
            {Role::CheckedRole, "checked"},
            {Role::CheckSymbolRole, "checkSymbol"},
            {Role::CheckHelpRole, "checkHelp"},
            {Role::GeneratingRole, "generating"},
            {Role::StatusSymbolRole, "statusSymbol"},
            {Role::OverdueRole, "overdue"},
            {Role::ScheduleTextRole, "scheduleText"},
            {Role::NowMarkerRole, "nowMarker"},
            {Role::MessageCountTextRole, "messageCountText"},
            {Role::RecurrenceTextRole, "recurrenceText"},
            {Role::ProgressRole, "progress"},
            {Role::ColorRole, "rowColor"},
            {Role::SelectedRole, "selected"},
            {Role::SourceIdRole, "sourceId"},
            {Role::ActivityTypeRole, "activityType"},
            {Role::StoredStatusRole, "storedStatus"},
            {Role::EffectiveStatusRole, "effectiveStatus"},
            {Role::StatusLabelRole, "statusLabel"},
            {Role::HighPriorityRole, "highPriority"},
            {Role::SourceRole, "source"},
            {Role::KindColorRole, "kindColor"}};
}

// Replaces the state alone; the entry's activity, message count and selection stay. It does not
// compare, so each call with a valid row emits `dataChanged`. A row out of range is ignored.
void ActivityRowsModel::setRowState(int row, const ActivityRowState& state) {
    if (row < 0 || row >= rows_.size()) {
        return;
    }
    rows_[row].state = state;
    emit dataChanged(index(row), index(row));
}

// Rows are matched by activity id, so a row that stays keeps its identity in the views and is
// rewritten only when `sameRow` finds a difference.
void ActivityRowsModel::setRows(const QList<ActivityRowEntry>& rows) {
    applyKeyedDiff(
        rows_, rows, [](const ActivityRowEntry& e) { return uuidUpper(e.activity.id); },
        [this](ActivityRowEntry& have, const ActivityRowEntry& want, int at) {
            if (!sameRow(have, want)) {
                // Assigned before the signal, because views read the row again as soon as they
                // hear it.
                have = want;
                emit dataChanged(index(at), index(at));
            }
        });
}

// ---- ActivitySectionModel

ActivitySectionModel::ActivitySectionModel(std::optional<QUuid> groupId, CollapsedStore* collapsed,
                                           ActivitySectionLinks links, ActivityServices services,
                                           QObject* parent)
    : ActivityRowActions(parent),
      groupId_(groupId),
      collapsedStore_(collapsed),
      links_(std::move(links)),
      services_(std::move(services)),
      rows_(this),
      restRows_(this) {
    // The store announces changes for every group, so each section filters by its own id. The
    // ungrouped section has no id and does not connect. `groupId_` must keep its value after
    // construction, since the lambda dereferences it unchecked.
    if (collapsedStore_ && groupId_) {
        connect(collapsedStore_, &CollapsedStore::collapsedChanged, this,
                [this](const QUuid& id, bool) {
                    if (id == *groupId_) {
                        emit collapsedChanged();
                    }
                });
    }
}

// `input_` is replaced first because both row models are built from it, and because a view
// reacting to a row change may call back into `activityAt`. The section's own signals come last,
// when input and rows agree. The toggle text has its own signal and is announced here since its
// count may have changed.
void ActivitySectionModel::setInput(ActivitySectionInput input, const ActivityRowContext& context) {
    input_ = std::move(input);
    // `isGroup()` is passed as `withCounts`, so rows of the ungrouped section carry no message
    // count.
    rows_.setRows(rowEntries(input_.activities, input_.messageGroups, isGroup(), context));
    restRows_.setRows(rowEntries(input_.restActivities, input_.messageGroups, isGroup(), context));
    emit inputChanged();
    emit restToggleTextChanged();
}

QString ActivitySectionModel::groupIdText() const {
    return groupId_ ? uuidUpper(*groupId_) : QString();
}

QString ActivitySectionModel::name() const {
    return input_.group ? input_.group->name : QStringLiteral("Ungrouped");
}

// Without a group or a store the section reads as expanded.
bool ActivitySectionModel::collapsed() const {
    return groupId_ && collapsedStore_ && collapsedStore_->isCollapsed(*groupId_);
}

// Emits on a real change only, which keeps a text field bound both ways from echoing its own
// edits.
void ActivitySectionModel::setDraftName(const QString& text) {
    if (draftName_ != text) {
        draftName_ = text;
        emit editingChanged();
    }
}

int ActivitySectionModel::groupDropPlacement() const {
    if (!groupDropPlacement_) {
        return -1;
    }
    return *groupDropPlacement_ == ReorderDropPlacement::before ? 0 : 1;
}

// The order comes from `listedActivityGroups`, not from `allGroups` as given, so the move checks
// follow the listing.
QList<QUuid> ActivitySectionModel::orderedGroupIds() const {
    QList<QUuid> ids;
    for (const ActivityGroup& g : listedActivityGroups(input_.allGroups)) {
        ids.push_back(g.id);
    }
    return ids;
}

// The flag picks the direction, false for up and true for down, the same as in
// `stepActivityGroup`. With A, B and C listed, A has no neighbour above and C none below, while B
// can go both ways.
bool ActivitySectionModel::canMoveUp() const {
    return groupId_ && neighbourUUID(*groupId_, orderedGroupIds(), false).has_value();
}

bool ActivitySectionModel::canMoveDown() const {
    return groupId_ && neighbourUUID(*groupId_, orderedGroupIds(), true).has_value();
}

// Counts by stored status, not effective status, and leaves out the rest rows.
int ActivitySectionModel::inProgressCount() const {
    int n = 0;
    for (const Activity& a : input_.activities) {
        n += a.status == Activity::Status::working ? 1 : 0;
    }
    return n;
}

// A section whose open list is empty but which has rest rows shows no placeholder, so the toggle
// for them can still be the thing shown.
bool ActivitySectionModel::showsPlaceholder() const {
    return input_.activities.isEmpty() && input_.restActivities.isEmpty();
}

// With 3 rest rows the text is "See the rest (3)" while they are hidden.
QString ActivitySectionModel::restToggleText() const {
    return showingRest_ ? QStringLiteral("Hide To-Dos")
                        : QStringLiteral("See the rest (%1)").arg(restCount());
}

// Ignored while the name is being edited, so a click in the header does not fold the section under
// the editor. No signal is emitted here: the store emits, and every section of this group on that
// store follows.
void ActivitySectionModel::toggleCollapsed() {
    if (!groupId_ || editingName_ || !collapsedStore_) {
        return;
    }
    collapsedStore_->setCollapsed(*groupId_, !collapsed());
}

// The draft is filled from the current name before the one `editingChanged`, so QML finds both the
// flag and the text ready. Calling it again during an edit resets the draft.
void ActivitySectionModel::startRename() {
    if (!isGroup()) {
        return;
    }
    draftName_ = name();
    editingName_ = true;
    emit editingChanged();
    // After the field exists.
    QMetaObject::invokeMethod(this, &ActivitySectionModel::focusNameField, Qt::QueuedConnection);
}

// The flag is cleared before the signal and the write, so a second call, even one made while the
// signal is handled, returns at once and the rename is sent once. With the name "Work", a draft of
// " Work " closes the editor without a write. `name()` keeps the old name until the next
// `setInput`.
void ActivitySectionModel::commitRename() {
    if (!editingName_) {
        return;
    }
    editingName_ = false;
    emit editingChanged();
    const auto trimmed = trimmedName(draftName_);
    if (trimmed && *trimmed != name() && isGroup() && links_.edits != nullptr) {
        links_.edits->renameActivityGroup(*groupId_, *trimmed);
    }
}

void ActivitySectionModel::cancelRename() {
    if (editingName_) {
        editingName_ = false;
        emit editingChanged();
    }
}

// Checks `canMoveUp` again, because the menu may have been opened before the order changed. It
// also guarantees that `groupId_` is set.
void ActivitySectionModel::moveUp() {
    if (canMoveUp() && links_.edits != nullptr) {
        links_.edits->stepActivityGroup(*groupId_, false);
    }
}

void ActivitySectionModel::moveDown() {
    if (canMoveDown() && links_.edits != nullptr) {
        links_.edits->stepActivityGroup(*groupId_, true);
    }
}

void ActivitySectionModel::deleteGroup() {
    if (isGroup() && links_.edits != nullptr) {
        links_.edits->deleteActivityGroup(*groupId_);
    }
}

void ActivitySectionModel::toggleRest() {
    showingRest_ = !showingRest_;
    emit showingRestChanged();
    emit restToggleTextChanged();
}

// Drag moves arrive many times over the same spot; comparing first keeps the signal to real
// changes.
void ActivitySectionModel::setGroupDropPlacement(std::optional<ReorderDropPlacement> placement) {
    if (groupDropPlacement_ != placement) {
        groupDropPlacement_ = placement;
        emit dropTargetChanged();
    }
}

void ActivitySectionModel::setContentDropTarget(bool on) {
    if (contentDropTarget_ != on) {
        contentDropTarget_ = on;
        emit dropTargetChanged();
    }
}

// A group can be placed only beside another group, so the ungrouped header and both body targets
// refuse groups.
bool ActivitySectionModel::ZoneTarget::takesGroups() const {
    return header_ && section_.isGroup();
}

// `takesGroups` must be tested first: it proves that `groupId_` has a value before it is
// dereferenced. A group dropped on its own header is ignored.
void ActivitySectionModel::ZoneTarget::dropGroup(const QUuid& id, ReorderDropPlacement placement) {
    ActivityWrites* const edits = section_.links_.edits;
    if (takesGroups() && id != *section_.groupId_ && edits != nullptr) {
        edits->placeActivityGroup(id, *section_.groupId_, placement == ReorderDropPlacement::after);
    }
}

// With 3 open rows the header passes position 3 and the body target passes 0. Rest rows are not
// counted. An empty `groupId_` is passed on as it is and stands for the ungrouped section.
void ActivitySectionModel::ZoneTarget::dropActivity(const QUuid& id) {
    // The header appends after the open rows; the placeholder shows only while there are none.
    if (ActivityWrites* const edits = section_.links_.edits) {
        edits->moveActivity(id, section_.groupId_,
                            header_ ? section_.input_.activities.size() : qint64(0));
    }
}

void ActivitySectionModel::ZoneTarget::dropThreads(const QStringList& ids) {
    if (SidebarDrops* const drops = section_.links_.drops; drops != nullptr && !ids.isEmpty()) {
        drops->trackThreads(ids, section_.groupId_);
    }
}

void ActivitySectionModel::ZoneTarget::dropMessageIds(const QList<QUuid>& ids) {
    if (SidebarDrops* const drops = section_.links_.drops) {
        drops->trackMessages(ids, section_.groupId_);
    }
}

void ActivitySectionModel::ZoneTarget::showGroupLine(
    std::optional<ReorderDropPlacement> placement) {
    section_.setGroupDropPlacement(placement);
}

void ActivitySectionModel::ZoneTarget::showContentTarget(bool on) {
    section_.setContentDropTarget(on);
}

// A delegate is built for each event. What must last between events, the highlight, lives in the
// section and is reached through the target, which serves as both drop receiver and highlight.
// Each zone other than `Header` gets the body target.
SidebarActivityTargetDropDelegate ActivitySectionModel::sectionDelegate(Zone zone) {
    ZoneTarget& target = zone == Header ? headerTarget_ : bodyTarget_;
    // A group's header splits at 16 points; the other zones take no groups.
    return {target.takesGroups() ? 16.0 : 0.0, target, target};
}

// Turns QML's zone and row into an activity, or null for a header, a placeholder or a row that no
// longer exists; callers treat null as nothing to do. The pointer leads into `input_` and holds
// until the next `setInput`, so code that runs later must copy the activity.
const Activity* ActivitySectionModel::activityAt(int zone, int row) const {
    const QList<Activity>& list = zone == RestRow ? input_.restActivities : input_.activities;
    if ((zone != Row && zone != RestRow) || row < 0 || row >= list.size()) {
        return nullptr;
    }
    return &list.at(row);
}

// A row that does not resolve gives a delegate with no handlers set. The handlers capture copies
// and not `this` or the list, so they still name the same activity if the rows are replaced before
// they run.
ActivityDropDelegate ActivitySectionModel::rowDelegate(Zone zone, int row) {
    ActivityDropDelegate d;
    const Activity* a = activityAt(zone, row);
    if (!a) {
        return d;
    }
    const Activity activity = *a;
    // Only open rows take a dropped activity: dropping on row 2 asks for position 2 in this group.
    // Rest rows still accept conversations and messages, which are linked to the activity and need
    // no position.
    if (zone == Row) {
        d.onDropActivity = [edits = links_.edits, group = groupId_,
                            at = qint64(row)](const QUuid& id) {
            if (edits != nullptr) {
                edits->moveActivity(id, group, at);
            }
        };
    }
    SidebarDrops* const drops = links_.drops;
    d.onDropThreads = [drops, activity](const QStringList& ids) {
        if (drops != nullptr && !ids.isEmpty()) {
            drops->linkThreads(ids, activity);
        }
    };
    d.onDropMessageIds = [drops, activity](const QList<QUuid>& ids) {
        if (drops != nullptr) {
            drops->linkMessages(ids, activity);
        }
    };
    d.log = links_.log;
    return d;
}

// During a hover only the types are known, so each gets empty bytes; the real bytes come with
// `dropInfo` at the drop. x is fixed at 0 because the callers pass only a height, which is what
// splits a group's header.
DropInfo ActivitySectionModel::hoverInfo(const QStringList& formats, qreal y, bool internal) {
    DropInfo::Item item;
    for (const QString& f : formats) {
        item.insert(f, QByteArray());
    }
    return DropInfo::single(std::move(item), QPointF(0, y), internal);
}

DropInfo ActivitySectionModel::dropInfo(const QVariantMap& data, qreal y, bool internal) const {
    DropInfo::Item item;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        item.insert(it.key(), it.value().toByteArray());
    }
    return DropInfo::single(std::move(item), QPointF(0, y), internal);
}

// Rows are just validated, as they have no highlight in the section. For the other zones
// `dropEntered` runs as well, so the target can show its highlight. The result tells QML whether
// to accept the drag.
bool ActivitySectionModel::dragEnter(int zone, int row, const QStringList& formats, qreal y,
                                     bool internal) {
    const DropInfo info = hoverInfo(formats, y, internal);
    if (zone == Row || zone == RestRow) {
        return rowDelegate(Zone(zone), row).validateDrop(info);
    }
    const auto d = sectionDelegate(Zone(zone));
    d.dropEntered(info);
    return d.validateDrop(info);
}

bool ActivitySectionModel::dragMove(int zone, int row, const QStringList& formats, qreal y,
                                    bool internal) {
    const DropInfo info = hoverInfo(formats, y, internal);
    if (zone == Row || zone == RestRow) {
        return rowDelegate(Zone(zone), row).validateDrop(info);
    }
    const auto d = sectionDelegate(Zone(zone));
    return d.dropUpdated(info) != DropProposal::none;
}

// Rows have no highlight to clear.
void ActivitySectionModel::dragExit(int zone, int /*row*/) {
    if (zone == Header || zone == Placeholder) {
        sectionDelegate(Zone(zone)).dropExited({});
    }
}

bool ActivitySectionModel::drop(int zone, int row, const QVariantMap& data, qreal y,
                                bool internal) {
    const DropInfo info = dropInfo(data, y, internal);
    if (zone == Row || zone == RestRow) {
        return rowDelegate(Zone(zone), row).performDrop(info, this);
    }
    return sectionDelegate(Zone(zone)).performDrop(info, this);
}

void ActivitySectionModel::tapRow(int zone, int row) {
    if (const Activity* a = activityAt(zone, row); a && links_.onActivityTap) {
        links_.onActivityTap(*a);
    }
}

// The queued call carries a copy of the activity, not its row number, since the rows may have
// changed by the time it runs. With `this` as context it is dropped if the section is deleted
// first. The write service and the time are read when it runs, not at the click.
void ActivitySectionModel::toggleCompletion(int zone, int row) {
    const Activity* a = activityAt(zone, row);
    if (!a) {
        return;
    }
    const Activity activity = *a;
    // After the click returns.
    QMetaObject::invokeMethod(
        this,
        [this, activity] {
            ActivityWrites* const writes = services_.writes;
            if (writes == nullptr) {
                return;
            }
            // The presenter chooses between the two callbacks: one saves a reopened activity, the
            // other completes it at the given time.
            ActivityRowPresenter::applyCheckCircle(
                activity, [writes](const Activity& reopened) { writes->saveActivity(reopened); },
                [writes](const Activity& done, Instant at) { writes->completeActivity(done, at); },
                services_.now ? services_.now() : Instant{});
        },
        Qt::QueuedConnection);
}

// Latin-1 maps each byte to one character, so the transfer bytes pass through the string one for
// one.
QString ActivitySectionModel::dragText(int row) const {
    const Activity* a = activityAt(Row, row);
    return a ? QString::fromLatin1(transferBytes(ActivityTransfer{a->id})) : QString();
}

// "logo" is present for every source, but holds an invalid value when the source has none, so QML
// must test it before reading "format" or "content".
QVariantMap activitySourceValue(const Activity& activity) {
    if (!activity.source) {
        return {};
    }
    const Source& source = *activity.source;
    QVariant logo;
    if (source.logo) {
        logo = QVariantMap{{QStringLiteral("format"), source.logo->format},
                           {QStringLiteral("content"), source.logo->content}};
    }
    return {{QStringLiteral("name"), source.name},
            {QStringLiteral("slug"), source.slug},
            {QStringLiteral("logo"), logo}};
}

QVariantMap ActivitySectionModel::sourceOf(int zone, int row) const {
    const Activity* a = activityAt(zone, row);
    return a ? activitySourceValue(*a) : QVariantMap();
}

// "groupId" is the text that `assignToGroup` parses back when the entry is picked.
QVariantList ActivitySectionModel::menuGroups(int zone, int row) const {
    QVariantList out;
    const Activity* a = activityAt(zone, row);
    if (!a) {
        return out;
    }
    const ActivityGroupAssignmentMenu menu{*a, input_.allGroups};
    for (const auto& e : menu.listedGroups()) {
        out.push_back(QVariantMap{{QStringLiteral("groupId"), uuidUpper(e.groupId)},
                                  {QStringLiteral("name"), e.name},
                                  {QStringLiteral("checked"), e.checked}});
    }
    return out;
}

// Focus is offered when there is no focus service, and otherwise while no session is running.
bool ActivitySectionModel::menuOffersFocus() const {
    return !(services_.focus && services_.focus->hasRunningSession());
}

bool ActivitySectionModel::menuOffersRemove(int zone, int row) const {
    const Activity* a = activityAt(zone, row);
    return a && a->groupId.has_value();
}

QString ActivitySectionModel::menuCheckedColor(int zone, int row) const {
    const Activity* a = activityAt(zone, row);
    return a ? ActivityColorMenu::checkedName(*a).value_or(QString()) : QString();
}

void ActivitySectionModel::assignToGroup(int zone, int row, const QString& groupId) {
    const Activity* a = activityAt(zone, row);
    const auto id = parseUuid(groupId);
    if (a && id) {
        ActivityGroupAssignmentMenu{*a, input_.allGroups}.assign(*id, services_);
    }
}

void ActivitySectionModel::removeFromGroup(int zone, int row) {
    if (const Activity* a = activityAt(zone, row)) {
        ActivityGroupAssignmentMenu{*a, input_.allGroups}.removeFromGroup(services_);
    }
}

// False means the row is gone or the name was refused, and nothing was sent. True means the
// request was made, not that the group exists yet.
bool ActivitySectionModel::createGroupFor(int zone, int row, const QString& name) {
    const Activity* a = activityAt(zone, row);
    const auto trimmed = trimmedName(name);
    if (!a || !trimmed) {
        return false;
    }
    ActivityGroupAssignmentMenu{*a, input_.allGroups}.createGroup(*trimmed, services_);
    return true;
}

void ActivitySectionModel::startFocus(int zone, int row) {
    if (const Activity* a = activityAt(zone, row)) {
        ActivityGroupAssignmentMenu{*a, input_.allGroups}.startFocus(services_);
    }
}

// The name comes from QML as free text, so one that is not in `colorNames` is dropped here.
void ActivitySectionModel::setColor(int zone, int row, const QString& name) {
    if (const Activity* a = activityAt(zone, row);
        a && ActivityColorMenu::colorNames().contains(name)) {
        ActivityColorMenu::setColor(*a, name, services_);
    }
}

// ---- ActivitySectionsModel

ActivitySectionsModel::ActivitySectionsModel(CollapsedStore* collapsed, ActivitySectionLinks links,
                                             ActivityServices services, QObject* parent)
    : KeyedListModel(parent),
      collapsed_(collapsed),
      links_(std::move(links)),
      services_(std::move(services)) {}

int ActivitySectionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(slots_.size());
}

QVariant ActivitySectionsModel::data(const QModelIndex& index, int role) const {
    if (role != SectionRole || !index.isValid() || index.row() >= slots_.size()) {
        return {};
    }
    // Passed as `QObject*`, which QML can use directly as an object with the section's properties.
    return QVariant::fromValue<QObject*>(slots_.at(index.row()).model);
}

QHash<int, QByteArray> ActivitySectionsModel::roleNames() const {
    return {{SectionRole, "section"}};
}

ActivitySectionModel* ActivitySectionsModel::section(int index) const {
    return index >= 0 && index < slots_.size() ? slots_.at(index).model : nullptr;
}

// With sections A, B and ungrouped and inputs A, C and ungrouped, A and ungrouped keep their
// models, C is made and B is removed. Reusing the model is what keeps a name being edited or a
// shown rest list through a refresh.
void ActivitySectionsModel::setSections(const QList<ActivitySectionInput>& inputs,
                                        const ActivityRowContext& context) {
    QList<Slot> wanted;
    QList<ActivitySectionModel*> made;
    for (const ActivitySectionInput& in : inputs) {
        // The fixed key cannot meet a group's key, which is the text of a UUID.
        const QString key = in.group ? uuidUpper(in.group->id) : QStringLiteral("ungrouped");
        ActivitySectionModel* existing = nullptr;
        for (const Slot& s : slots_) {
            if (s.key == key) {
                existing = s.model;
            }
        }
        if (!existing) {
            const std::optional<QUuid> id =
                in.group ? std::optional(in.group->id) : std::optional<QUuid>();
            existing = new ActivitySectionModel(id, collapsed_, links_, services_, this);
            made.push_back(existing);
        }
        // Filled before the list changes, so a new section already has its name and rows when a
        // view first asks for it.
        existing->setInput(in, context);
        wanted.push_back({key, existing});
    }
    QList<ActivitySectionModel*> gone;
    // Must run before the diff, which brings `slots_` in line with `wanted` and so loses the
    // removed sections.
    for (const Slot& s : slots_) {
        const bool kept = std::any_of(wanted.cbegin(), wanted.cend(),
                                      [&s](const Slot& w) { return w.model == s.model; });
        if (!kept) {
            gone.push_back(s.model);
        }
    }
    applyKeyedDiff(
        slots_, wanted, [](const Slot& s) { return s.key; },
        [](Slot& /*have*/, const Slot& /*want*/, int /*at*/) {});
    // Removed sections go once the views have let go of them.
    for (ActivitySectionModel* m : gone) {
        m->deleteLater();
    }
}

}  // namespace corvanta::desktop

#include "moc_activity_sections.cpp"
