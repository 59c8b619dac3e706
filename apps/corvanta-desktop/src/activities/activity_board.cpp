#include "activities/activity_board.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <QDateTime>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <mutex>

#include "activities/activity_transfer.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_time_text.hpp"

namespace corvanta::desktop {
namespace {

using Status = Activity::Status;
using Type = Activity::ActivityType;

const QString kBoardActivityType = QStringLiteral("com.corvanta.activity");

QString boardColorText(Rgba c) {
    return QStringLiteral("#%1%2%3%4")
        .arg(c.alpha, 2, 16, QLatin1Char('0'))
        .arg(c.red, 2, 16, QLatin1Char('0'))
        .arg(c.green, 2, 16, QLatin1Char('0'))
        .arg(c.blue, 2, 16, QLatin1Char('0'));
}

// A date in the default locale's best pattern for `skeleton`, in the calendar's zone, a time of
// day in it as timeOfDayText writes it.
QString boardDateText(const char16_t* skeleton, Instant date, const Calendar& calendar) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return {};
    }
    const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    const QByteArray zone = calendar.timeZone.id();
    format.adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.toStdString())));
    return dateTextWithTimeOfDay(format, date.secondsSince1970 * 1000.0);
}

Instant boardNow() {
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

bool boardSameCard(const KanbanCardEntry& a, const KanbanCardEntry& b) {
    return a.activity == b.activity && a.state == b.state && a.selected == b.selected &&
           a.generating == b.generating;
}

}  // namespace

// ---- lanes

QString rawValue(ActivityKanbanLane lane) {
    switch (lane) {
        case ActivityKanbanLane::todo:
            return QStringLiteral("todo");
        case ActivityKanbanLane::inProgress:
            return QStringLiteral("inProgress");
        case ActivityKanbanLane::done:
            break;
    }
    return QStringLiteral("done");
}

std::optional<ActivityKanbanLane> kanbanLaneFromRaw(const QString& text) {
    for (const ActivityKanbanLane lane : allKanbanLanes) {
        if (rawValue(lane) == text) {
            return lane;
        }
    }
    return std::nullopt;
}

QString laneTitle(ActivityKanbanLane lane) {
    switch (lane) {
        case ActivityKanbanLane::todo:
            return QObject::tr("To-Do");
        case ActivityKanbanLane::inProgress:
            return QObject::tr("In Progress");
        case ActivityKanbanLane::done:
            break;
    }
    return QObject::tr("Done");
}

QString laneSubtitle(ActivityKanbanLane lane) {
    switch (lane) {
        case ActivityKanbanLane::todo:
            return QObject::tr("Ready and waiting");
        case ActivityKanbanLane::inProgress:
            return QObject::tr("Work underway");
        case ActivityKanbanLane::done:
            break;
    }
    return QObject::tr("Finished work");
}

QString laneSymbolName(ActivityKanbanLane lane) {
    switch (lane) {
        case ActivityKanbanLane::todo:
            return QStringLiteral("circle");
        case ActivityKanbanLane::inProgress:
            return QStringLiteral("circle.fill");
        case ActivityKanbanLane::done:
            break;
    }
    return QStringLiteral("checkmark.circle.fill");
}

QString laneAccentColor(ActivityKanbanLane lane) {
    switch (lane) {
        case ActivityKanbanLane::todo:
            return QStringLiteral("muted");
        case ActivityKanbanLane::inProgress:
            return QStringLiteral("green");
        case ActivityKanbanLane::done:
            break;
    }
    return QStringLiteral("textSecondary");
}

QString laneEmptyMessage(ActivityKanbanLane lane, bool completedHidden) {
    switch (lane) {
        case ActivityKanbanLane::todo:
            return QObject::tr("Create an activity or drop one here.");
        case ActivityKanbanLane::inProgress:
            return QObject::tr("Drag here when work starts.");
        case ActivityKanbanLane::done:
            break;
    }
    return completedHidden ? QObject::tr("Turn on Show Done to review finished work.")
                           : QObject::tr("Completed activities land here.");
}

QString laneAccessibilityIdentifier(ActivityKanbanLane lane) {
    return QStringLiteral("activities.kanban.") + rawValue(lane);
}

std::optional<ActivityKanbanLane> kanbanLaneFor(const Activity& activity) {
    if (activity.type == Type::reminder) {
        return std::nullopt;
    }
    switch (activity.effectiveStatus()) {
        case Status::working:
            return ActivityKanbanLane::inProgress;
        case Status::completed:
            return ActivityKanbanLane::done;
        default:
            return ActivityKanbanLane::todo;
    }
}

double kanbanColumnWidth(double areaWidth) {
    return std::min(std::max((areaWidth - 48.0) / 3.0, 270.0), 380.0);
}

KanbanMove kanbanMove(const Activity& activity, ActivityKanbanLane to) {
    KanbanMove move{KanbanMove::Kind::nothing, activity};
    const auto setStatus = [&](Status status) {
        if (activity.status != status) {
            move.kind = KanbanMove::Kind::save;
            move.activity.status = status;
        }
    };
    switch (to) {
        case ActivityKanbanLane::todo:
            setStatus(Status::ready);
            break;
        case ActivityKanbanLane::inProgress:
            if (activity.type == Type::reminder) {
                move.kind = KanbanMove::Kind::refused;
            } else {
                setStatus(Status::working);
            }
            break;
        case ActivityKanbanLane::done:
            if (activity.effectiveStatus() != Status::completed) {
                move.kind = KanbanMove::Kind::complete;
            }
            break;
    }
    return move;
}

// ---- cards

QString kanbanShortDate(Instant date, const Calendar& calendar) {
    return boardDateText(u"EEEMMMd", date, calendar);
}

QString kanbanStartText(Instant date, const Calendar& calendar) {
    return boardDateText(u"EEEMMMdjmm", date, calendar);
}

KanbanCardState kanbanCardState(const Activity& activity, const std::optional<QString>& groupName,
                                Instant now, const Calendar& calendar) {
    KanbanCardState s;
    switch (activity.type) {
        case Type::event:
            s.kindSymbol = QStringLiteral("calendar");
            break;
        case Type::task:
            s.kindSymbol = QStringLiteral("checkmark.circle");
            break;
        case Type::reminder:
            s.kindSymbol = QStringLiteral("bell");
            break;
    }
    s.kindColor = Activity::defaultColor(activity.type);
    s.title = activity.title.isEmpty() ? QObject::tr("Untitled activity") : activity.title;
    s.groupName = groupName;
    s.highPriority = activity.priorityRaw == Activity::Priority::high;

    const SchedulingMetadata metadata = activity.schedulingMetadata();
    const bool intent = activity.isUnscheduled();
    const auto deadline = activity.overdueDeadline(calendar);
    s.overdue = deadline && deadline->secondsSince1970 < now.secondsSince1970;
    const bool reminder = activity.type == Type::reminder;
    if (reminder) {
        s.scheduleSymbol = QStringLiteral("bell");
    } else if (intent) {
        s.scheduleSymbol = QStringLiteral("archivebox");
    } else if (s.overdue) {
        s.scheduleSymbol = QStringLiteral("exclamationmark.clock");
    } else {
        s.scheduleSymbol = QStringLiteral("calendar");
    }
    if (reminder) {
        const auto day = activity.reminderDate(calendar);
        s.scheduleLabel = day ? QObject::tr("Reminder ") + kanbanShortDate(*day, calendar)
                              : QObject::tr("Someday");
    } else if (intent) {
        s.scheduleLabel = QObject::tr("Someday");
    } else if (activity.isTimedCalendarItem()) {
        s.scheduleLabel = kanbanStartText(activity.startTime, calendar);
    } else if (metadata.dueDate) {
        s.scheduleLabel = QObject::tr("Due ") + kanbanShortDate(*metadata.dueDate, calendar);
    } else {
        s.scheduleLabel = kanbanShortDate(activity.startTime, calendar);
    }
    s.metaWarning = s.overdue && activity.effectiveStatus() != Status::completed;
    switch (activity.status) {
        case Status::enriching:
            s.statusColor = QStringLiteral("blue");
            break;
        case Status::error:
            s.statusColor = QStringLiteral("red");
            break;
        case Status::pending:
            s.statusColor = QStringLiteral("orange");
            break;
        case Status::cancelled:
        case Status::deleted:
            s.statusColor = QStringLiteral("secondary");
            break;
        default:
            break;
    }
    if (!s.statusColor.isEmpty()) {
        s.statusBadge = activity.statusLabel();
    }
    s.accessibilityLabel = activity.title + QStringLiteral(", ") + activity.statusLabel() +
                           QStringLiteral(", ") + s.scheduleLabel;
    for (const ActivityKanbanLane lane : allKanbanLanes) {
        if (!(reminder && lane == ActivityKanbanLane::inProgress)) {
            s.menuLanes.push_back(lane);
        }
    }
    return s;
}

int KanbanCardsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

QVariant KanbanCardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= cards_.size()) {
        return {};
    }
    const KanbanCardEntry& e = cards_.at(index.row());
    const KanbanCardState& s = e.state;
    switch (role) {
        case ActivityIdRole:
            return uuidUpper(e.activity.id);
        case KindSymbolRole:
            return s.kindSymbol;
        case KindColorRole:
            return boardColorText(s.kindColor);
        case TitleRole:
            return s.title;
        case DragTitleRole:
            return e.activity.title;
        case GroupNameRole:
            return s.groupName.value_or(QString());
        case HighPriorityRole:
            return s.highPriority;
        case GeneratingRole:
            return e.generating;
        case ScheduleSymbolRole:
            return s.scheduleSymbol;
        case ScheduleLabelRole:
            return s.scheduleLabel;
        case MetaWarningRole:
            return s.metaWarning;
        case StatusBadgeRole:
            return s.statusBadge.value_or(QString());
        case StatusColorRole:
            return s.statusColor;
        case SelectedRole:
            return e.selected;
        case AccessibleLabelRole:
            return s.accessibilityLabel;
        case MenuLanesRole: {
            QStringList lanes;
            for (const ActivityKanbanLane lane : s.menuLanes) {
                lanes.push_back(rawValue(lane));
            }
            return lanes;
        }
        default:
            return {};
    }
}

QHash<int, QByteArray> KanbanCardsModel::roleNames() const {
    return {{ActivityIdRole, "activityId"},
            {KindSymbolRole, "kindSymbol"},
            {KindColorRole, "kindColor"},
            {TitleRole, "title"},
            {DragTitleRole, "dragTitle"},
            {GroupNameRole, "groupName"},
            {HighPriorityRole, "highPriority"},
            {GeneratingRole, "generating"},
            {ScheduleSymbolRole, "scheduleSymbol"},
            {ScheduleLabelRole, "scheduleLabel"},
            {MetaWarningRole, "metaWarning"},
            {StatusBadgeRole, "statusBadge"},
            {StatusColorRole, "statusColor"},
            {SelectedRole, "selected"},
            {AccessibleLabelRole, "accessibleLabel"},
            {MenuLanesRole, "menuLanes"}};
}

void KanbanCardsModel::setCards(const QList<KanbanCardEntry>& cards) {
    const int before = count();
    applyKeyedDiff(
        cards_, cards, [](const KanbanCardEntry& e) { return uuidUpper(e.activity.id); },
        [this](KanbanCardEntry& have, const KanbanCardEntry& want, int at) {
            if (!boardSameCard(have, want)) {
                have = want;
                emit dataChanged(index(at), index(at));
            }
        });
    if (count() != before) {
        emit countChanged();
    }
}

// ---- the board

ActivityBoardModel::ActivityBoardModel(ActivityBoardServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      reminders_(this),
      lanes_{KanbanCardsModel(this), KanbanCardsModel(this), KanbanCardsModel(this)} {}

KanbanCardsModel& ActivityBoardModel::lane(ActivityKanbanLane lane) {
    return lanes_.at(static_cast<size_t>(lane));
}

void ActivityBoardModel::setInput(ActivityBoardInput input) {
    input_ = std::move(input);
    for (const QUuid& id : std::as_const(confirmed_)) {
        pending_.remove(id);
    }
    confirmed_.clear();
    rebuild();
    emit inputChanged();
}

const Activity* ActivityBoardModel::find(const QUuid& id) const {
    const auto it = std::find_if(input_.activities.cbegin(), input_.activities.cend(),
                                 [&id](const Activity& a) { return a.id == id; });
    return it == input_.activities.cend() ? nullptr : &*it;
}

void ActivityBoardModel::rebuild() {
    QList<Activity> shown;
    shown.reserve(input_.activities.size());
    for (const Activity& a : input_.activities) {
        shown.push_back(pending_.value(a.id, a));
    }
    QHash<QUuid, QString> groupNames;
    for (const ActivityGroup& g : input_.groups) {
        if (g.status != ActivityGroup::Status::deleted) {
            groupNames.insert(g.id, g.name);
        }
    }
    const Instant now = services_.now ? services_.now() : boardNow();
    const ActivityDisplayOrder order(QLocale(), services_.calendar);
    const auto entry = [&](const Activity& a, bool withGroup) {
        std::optional<QString> group;
        if (withGroup && a.groupId && groupNames.contains(*a.groupId)) {
            group = groupNames.value(*a.groupId);
        }
        KanbanCardEntry e;
        e.activity = a;
        e.state = kanbanCardState(a, group, now, services_.calendar);
        e.selected = input_.selectedIds.contains(a.id) || input_.focusedActivityId == a.id;
        e.generating = input_.generatingIds.contains(a.id);
        return e;
    };
    QList<KanbanCardEntry> reminders;
    for (const Activity& a : order.reminderActivities(shown)) {
        reminders.push_back(entry(a, false));
    }
    std::array<QList<KanbanCardEntry>, 3> lanes;
    for (const Activity& a : order.nonReminderActivities(shown)) {
        if (const auto lane = kanbanLaneFor(a)) {
            lanes.at(static_cast<size_t>(*lane)).push_back(entry(a, true));
        }
    }
    reminders_.setCards(reminders);
    for (size_t i = 0; i < lanes.size(); ++i) {
        lanes_.at(i).setCards(lanes.at(i));
    }
}

QVariantMap ActivityBoardModel::laneInfo(const QString& raw) const {
    const auto lane = kanbanLaneFromRaw(raw);
    if (!lane) {
        return {};
    }
    return {{QStringLiteral("title"), laneTitle(*lane)},
            {QStringLiteral("subtitle"), laneSubtitle(*lane)},
            {QStringLiteral("symbol"), laneSymbolName(*lane)},
            {QStringLiteral("accent"), laneAccentColor(*lane)},
            {QStringLiteral("emptyMessage"), laneEmptyMessage(*lane, input_.completedHidden)},
            {QStringLiteral("identifier"), laneAccessibilityIdentifier(*lane)}};
}

void ActivityBoardModel::open(const QString& activityId, int modifiers) {
    const Activity* a = find(QUuid(activityId));
    if (a && services_.screen != nullptr) {
        services_.screen->openActivity(pending_.value(a->id, *a), Qt::KeyboardModifiers(modifiers));
    }
}

void ActivityBoardModel::move(const QString& activityId, const QString& lane) {
    const auto to = kanbanLaneFromRaw(lane);
    const QUuid id(activityId);
    if (to && !id.isNull()) {
        moveActivity(id, *to);
    }
}

void ActivityBoardModel::moveActivity(const QUuid& id, ActivityKanbanLane to) {
    const Activity* listed = find(id);
    if (!listed) {
        return;
    }
    const Activity current = pending_.value(id, *listed);
    const KanbanMove move = kanbanMove(current, to);
    switch (move.kind) {
        case KanbanMove::Kind::nothing:
            return;
        case KanbanMove::Kind::refused:
            if (services_.screen != nullptr) {
                services_.screen->showToast(tr("Reminders can be To-Do or Complete."));
            }
            return;
        case KanbanMove::Kind::complete:
            if (services_.writes != nullptr) {
                services_.writes->completeActivity(current,
                                                   services_.now ? services_.now() : boardNow());
            }
            return;
        case KanbanMove::Kind::save:
            break;
    }
    if (services_.writes == nullptr) {
        return;
    }
    // Shown in its new lane at once; put back when the write did not store it.
    pending_.insert(id, move.activity);
    confirmed_.remove(id);
    const quint64 ticket = nextWrite_++;
    writeTicket_.insert(id, ticket);
    rebuild();
    const QPointer<ActivityBoardModel> self(this);
    thenOn(this, services_.writes->storeActivity(move.activity), [self, id, ticket](bool stored) {
        if (!self || self->writeTicket_.value(id) != ticket) {
            return;
        }
        self->writeTicket_.remove(id);
        if (stored) {
            self->confirmed_.insert(id);
            return;
        }
        self->pending_.remove(id);
        self->rebuild();
        if (self->services_.screen != nullptr) {
            self->services_.screen->showToast(tr("Couldn't move the activity."));
        }
    });
}

bool ActivityBoardModel::accepts(const QStringList& formats, bool internal) const {
    return internal && formats.contains(kBoardActivityType);
}

bool ActivityBoardModel::drop(const QString& lane, const QVariantMap& data, bool internal) {
    const auto to = kanbanLaneFromRaw(lane);
    if (!to || !internal || !data.contains(kBoardActivityType)) {
        return false;
    }
    const QVariant value = data.value(kBoardActivityType);
    const QByteArray bytes =
        value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
    const auto transfer = decodeActivityTransfer(bytes);
    if (!transfer) {
        return true;
    }
    const QUuid id = transfer->activityId;
    const ActivityKanbanLane target = *to;
    // After the drop returns, as every drop of the engine.
    QMetaObject::invokeMethod(
        this, [this, id, target] { moveActivity(id, target); }, Qt::QueuedConnection);
    return true;
}

void ActivityBoardModel::create() {
    if (services_.screen != nullptr) {
        services_.screen->newActivity();
    }
}

QString ActivityBoardModel::dragText(const QString& activityId) const {
    const QUuid id(activityId);
    return id.isNull() ? QString() : QString::fromLatin1(transferBytes(ActivityTransfer{id}));
}

}  // namespace corvanta::desktop

#include "moc_activity_board.cpp"
