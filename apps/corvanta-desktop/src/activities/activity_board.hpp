#pragma once

// The activity board: three lanes (To-Do, In Progress, Done) of cards for the tasks and events
// the list shows, and a strip of reminder cards above them. `ActivityBoardModel` takes the
// displayed activities as they are (the list screen filters them) and lays them out; a move
// into a lane shows at once and is written through the board's services; a write that fails
// puts the card back and reports it as a toast. The board never writes activities itself.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <array>
#include <functional>
#include <optional>

#include "activities/activity_grouping.hpp"
#include "activities/activity_list_screen.hpp"
#include "activities/activity_menus.hpp"
#include "connections/channels/channel_rows.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

enum class ActivityKanbanLane { todo, inProgress, done };

inline constexpr std::array<ActivityKanbanLane, 3> allKanbanLanes{
    ActivityKanbanLane::todo, ActivityKanbanLane::inProgress, ActivityKanbanLane::done};

[[nodiscard]] QString rawValue(ActivityKanbanLane lane);
[[nodiscard]] std::optional<ActivityKanbanLane> kanbanLaneFromRaw(const QString& text);
[[nodiscard]] QString laneTitle(ActivityKanbanLane lane);
[[nodiscard]] QString laneSubtitle(ActivityKanbanLane lane);
[[nodiscard]] QString laneSymbolName(ActivityKanbanLane lane);
// A colour name the screens map to their theme: "muted", "green", "textSecondary".
[[nodiscard]] QString laneAccentColor(ActivityKanbanLane lane);
[[nodiscard]] QString laneEmptyMessage(ActivityKanbanLane lane, bool completedHidden);
// "activities.kanban." and the raw value.
[[nodiscard]] QString laneAccessibilityIdentifier(ActivityKanbanLane lane);
// A reminder has no lane; working goes to In Progress, completed (effective) to Done, any
// other status to To-Do.
[[nodiscard]] std::optional<ActivityKanbanLane> kanbanLaneFor(const Activity& activity);

// Every column's width in an area `areaWidth` wide: (W − 48) / 3 kept within 270 and 380.
[[nodiscard]] double kanbanColumnWidth(double areaWidth);

// What a move into a lane does. To-Do and In Progress compare the stored status, Done the
// effective one; a reminder is refused In Progress.
struct KanbanMove {
    enum class Kind { nothing, refused, save, complete };
    Kind kind = Kind::nothing;
    // The activity to save (for `save`), else the activity as it was.
    Activity activity;
};
[[nodiscard]] KanbanMove kanbanMove(const Activity& activity, ActivityKanbanLane to);

// What one card shows.
struct KanbanCardState {
    QString kindSymbol;
    Rgba kindColor;
    // "Untitled activity" for an empty title.
    QString title;
    std::optional<QString> groupName;
    bool highPriority = false;
    QString scheduleSymbol;
    QString scheduleLabel;
    bool overdue = false;
    // The schedule row in orange (overdue and not completed).
    bool metaWarning = false;
    // The stored status's label, for enriching, error, pending, cancelled and deleted.
    std::optional<QString> statusBadge;
    // "blue", "red", "orange" or "secondary".
    QString statusColor;
    // The stored title, the status label and the schedule label.
    QString accessibilityLabel;
    // The lanes the card's menu offers (no In Progress for a reminder).
    QList<ActivityKanbanLane> menuLanes;

    friend bool operator==(const KanbanCardState&, const KanbanCardState&) = default;
};
[[nodiscard]] KanbanCardState kanbanCardState(const Activity& activity,
                                              const std::optional<QString>& groupName, Instant now,
                                              const Calendar& calendar);
// Abbreviated weekday, month and day ("Tue, Mar 10" in English), in the default locale.
[[nodiscard]] QString kanbanShortDate(Instant date, const Calendar& calendar);
// The start of a timed item with weekday, month, day, hour and minute.
[[nodiscard]] QString kanbanStartText(Instant date, const Calendar& calendar);

// One card of a lane or of the reminders strip.
struct KanbanCardEntry {
    Activity activity;
    KanbanCardState state;
    bool selected = false;
    bool generating = false;
};

class KanbanCardsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the activity board makes it")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        ActivityIdRole = Qt::UserRole + 1,
        KindSymbolRole,
        KindColorRole,
        TitleRole,
        DragTitleRole,
        GroupNameRole,
        HighPriorityRole,
        GeneratingRole,
        ScheduleSymbolRole,
        ScheduleLabelRole,
        MetaWarningRole,
        StatusBadgeRole,
        StatusColorRole,
        SelectedRole,
        AccessibleLabelRole,
        MenuLanesRole,
    };
    using KeyedListModel::KeyedListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    void setCards(const QList<KanbanCardEntry>& cards);
    [[nodiscard]] const QList<KanbanCardEntry>& cards() const { return cards_; }
    [[nodiscard]] int count() const { return static_cast<int>(cards_.size()); }

  signals:
    void countChanged();

  private:
    QList<KanbanCardEntry> cards_;
};

// What the board shows; the list screen builds it from its displayed list on every change.
struct ActivityBoardInput {
    QList<Activity> activities;
    QList<ActivityGroup> groups;
    QSet<QUuid> selectedIds;
    std::optional<QUuid> focusedActivityId;
    QSet<QUuid> generatingIds;
    bool completedHidden = false;
};

// What the board reaches; each must outlive it.
struct ActivityBoardServices {
    // None: cards open nothing, the New button does nothing and nothing is shown.
    ActivityListScreen* screen = nullptr;
    // None: cards do not move.
    ActivityWrites* writes = nullptr;
    std::function<Instant()> now;
    Calendar calendar = Calendar::current();
};

class ActivityBoardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the activity list makes it")
    Q_PROPERTY(corvanta::desktop::KanbanCardsModel* reminders READ remindersObject CONSTANT)
    Q_PROPERTY(corvanta::desktop::KanbanCardsModel* todo READ todoObject CONSTANT)
    Q_PROPERTY(corvanta::desktop::KanbanCardsModel* inProgress READ inProgressObject CONSTANT)
    Q_PROPERTY(corvanta::desktop::KanbanCardsModel* done READ doneObject CONSTANT)
    Q_PROPERTY(bool completedHidden READ completedHidden NOTIFY inputChanged)

  public:
    explicit ActivityBoardModel(ActivityBoardServices services, QObject* parent = nullptr);

    void setInput(ActivityBoardInput input);
    [[nodiscard]] const ActivityBoardInput& input() const { return input_; }
    [[nodiscard]] bool completedHidden() const { return input_.completedHidden; }

    [[nodiscard]] KanbanCardsModel& reminders() { return reminders_; }
    [[nodiscard]] KanbanCardsModel& lane(ActivityKanbanLane lane);
    KanbanCardsModel* remindersObject() { return &reminders_; }
    KanbanCardsModel* todoObject() { return &lanes_[0]; }
    KanbanCardsModel* inProgressObject() { return &lanes_[1]; }
    KanbanCardsModel* doneObject() { return &lanes_[2]; }

    // A lane's header and placeholder: { title, subtitle, symbol, accent, emptyMessage,
    // identifier }.
    Q_INVOKABLE QVariantMap laneInfo(const QString& lane) const;
    Q_INVOKABLE double columnWidth(double areaWidth) const { return kanbanColumnWidth(areaWidth); }

    // A card's click, with the keyboard modifiers held.
    Q_INVOKABLE void open(const QString& activityId, int modifiers);
    // Moves the activity into the lane (a raw value): from the card menu, a drop or an
    // accessibility action.
    Q_INVOKABLE void move(const QString& activityId, const QString& lane);
    // A drop on a column: the "com.corvanta.activity" bytes, from a drag of this process only.
    // Whether it was taken.
    Q_INVOKABLE bool drop(const QString& lane, const QVariantMap& data, bool internal);
    // Whether a drag with these data types may drop on a column.
    Q_INVOKABLE bool accepts(const QStringList& formats, bool internal) const;
    Q_INVOKABLE void create();
    // The card's drag data.
    Q_INVOKABLE QString dragText(const QString& activityId) const;

    // The move handler itself, for the other callers of the list screen.
    void moveActivity(const QUuid& id, ActivityKanbanLane to);

  signals:
    void inputChanged();

  private:
    void rebuild();
    [[nodiscard]] const Activity* find(const QUuid& id) const;

    ActivityBoardServices services_;
    ActivityBoardInput input_;
    // Moves on their way to storage: the activity as written, shown in place of the listed one
    // until the write answers.
    QHash<QUuid, Activity> pending_;
    // Moves whose write was stored: dropped when the next input arrives.
    QSet<QUuid> confirmed_;
    quint64 nextWrite_ = 1;
    QHash<QUuid, quint64> writeTicket_;
    KanbanCardsModel reminders_;
    std::array<KanbanCardsModel, 3> lanes_;
};

}  // namespace corvanta::desktop
