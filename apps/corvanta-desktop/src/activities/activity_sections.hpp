#pragma once

// The models behind the sidebar's activity sections: one per listed group and the ungrouped
// one after them. A section keeps only presentation state (collapsed through the shared
// `CollapsedStore`, the name editor, the rest shown, drop highlights) and reports every change
// through its callbacks; its rows are keyed-diff models, never reset, so a drag source or an
// open editor survives a refresh. QML drop areas forward their events to `dragEnter`,
// `dragMove`, `dragExit` and `drop` with the zone they cover.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "activities/activity_menus.hpp"
#include "activities/activity_row.hpp"
#include "activities/activity_row_actions.hpp"
#include "activities/drop_engine.hpp"
#include "connections/channels/channel_rows.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/message_group.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

// The collapsed state of every group, in the settings under "activityGroup.collapsed." and the
// group's upper-case id (missing: expanded). Every view of a group follows the one store.
class CollapsedStore : public QObject {
    Q_OBJECT

  public:
    // `settings` outlives the store; the application's settings when null.
    explicit CollapsedStore(QSettings* settings = nullptr, QObject* parent = nullptr);
    ~CollapsedStore() override;

    [[nodiscard]] static QString key(const QUuid& groupId);
    [[nodiscard]] bool isCollapsed(const QUuid& groupId) const;
    void setCollapsed(const QUuid& groupId, bool collapsed);

  signals:
    void collapsedChanged(const QUuid& groupId, bool collapsed);

  private:
    QSettings& settings() const;
    QSettings* settings_ = nullptr;
    std::unique_ptr<QSettings> own_;
};

// What every row of a section needs besides its activity.
struct ActivityRowContext {
    Instant now;
    Calendar calendar;
    // Checklist counts by activity (total, completed); missing: none loaded yet.
    QHash<QUuid, std::pair<qint64, qint64>> checklistCounts;
    QSet<QUuid> generatingIds;
    std::optional<QUuid> selectedId;
};

// One row of a list, as QML reads it.
struct ActivityRowEntry {
    Activity activity;
    std::optional<qint64> messageCount;
    bool selected = false;
    ActivityRowState state;
};

class ActivityRowsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an activity section makes it")

  public:
    enum Role {
        ActivityIdRole = Qt::UserRole + 1,
        TitleRole,
        LeadingRole,
        CheckedRole,
        CheckSymbolRole,
        CheckHelpRole,
        GeneratingRole,
        StatusSymbolRole,
        OverdueRole,
        ScheduleTextRole,
        NowMarkerRole,
        MessageCountTextRole,
        ProgressRole,
        ColorRole,
        SelectedRole,
        SourceIdRole,
        RecurrenceTextRole,
        // The list row's status dot (stored status), kind icon, status badge (effective
        // status and its label), flag and source logo.
        ActivityTypeRole,
        StoredStatusRole,
        EffectiveStatusRole,
        StatusLabelRole,
        HighPriorityRole,
        SourceRole,
        KindColorRole,
    };

    using KeyedListModel::KeyedListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<ActivityRowEntry>& rows);
    // One row's state replaced in place (a row that only moved with the clock).
    void setRowState(int row, const ActivityRowState& state);
    [[nodiscard]] const QList<ActivityRowEntry>& rows() const { return rows_; }

  private:
    QList<ActivityRowEntry> rows_;
};

// A row's value for one of `ActivityRowsModel`'s roles, and the roles' names.
[[nodiscard]] QVariant activityRowData(const ActivityRowEntry& entry, int role);
[[nodiscard]] QHash<int, QByteArray> activityRowRoleNames();

// An activity's source as { name, slug, logo } for its logo; empty without one.
[[nodiscard]] QVariantMap activitySourceValue(const Activity& activity);

// Conversations and messages dropped on the sidebar, made to-dos of a group (none: ungrouped)
// or linked to an activity.
class SidebarDrops {
  public:
    virtual ~SidebarDrops() = default;
    virtual void trackThreads(const QStringList& ids, const std::optional<QUuid>& group) = 0;
    virtual void trackMessages(const QList<QUuid>& ids, const std::optional<QUuid>& group) = 0;
    virtual void linkThreads(const QStringList& ids, const Activity& activity) = 0;
    virtual void linkMessages(const QList<QUuid>& ids, const Activity& activity) = 0;
};

// What a section reaches besides its rows' services; each must outlive it.
struct ActivitySectionLinks {
    // A row tapped; empty: taps do nothing.
    std::function<void(const Activity&)> onActivityTap;
    // The group's rename, deletion and moves and the activities dropped on the section (moved
    // into its group); none: the section offers none of them.
    ActivityWrites* edits = nullptr;
    // Conversations and messages dropped on the section (its group's) or on a row (linked to
    // its activity); none: such drops do nothing.
    SidebarDrops* drops = nullptr;
    std::function<void(const QString&)> log;
};

// The inputs of one section, as the sidebar builds them on every change.
struct ActivitySectionInput {
    // None: the ungrouped section.
    std::optional<ActivityGroup> group;
    QList<Activity> activities;
    QList<Activity> restActivities;
    QList<ActivityGroup> allGroups;
    QList<MessageGroup> messageGroups;
};

// One section: a group's (header, rows, rest toggle, placeholder) or the ungrouped one.
class ActivitySectionModel : public corvanta::desktop::ActivityRowActions {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the activity sections make it")
    Q_PROPERTY(bool isGroup READ isGroup CONSTANT)
    Q_PROPERTY(QString groupId READ groupIdText CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY inputChanged)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)
    Q_PROPERTY(bool editingName READ editingName NOTIFY editingChanged)
    Q_PROPERTY(QString draftName READ draftName WRITE setDraftName NOTIFY editingChanged)
    Q_PROPERTY(bool showingRest READ showingRest NOTIFY showingRestChanged)
    Q_PROPERTY(int groupDropPlacement READ groupDropPlacement NOTIFY dropTargetChanged)
    Q_PROPERTY(bool contentDropTarget READ contentDropTarget NOTIFY dropTargetChanged)
    Q_PROPERTY(bool canMoveUp READ canMoveUp NOTIFY inputChanged)
    Q_PROPERTY(bool canMoveDown READ canMoveDown NOTIFY inputChanged)
    Q_PROPERTY(int inProgressCount READ inProgressCount NOTIFY inputChanged)
    Q_PROPERTY(int restCount READ restCount NOTIFY inputChanged)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY inputChanged)
    Q_PROPERTY(QString restToggleText READ restToggleText NOTIFY restToggleTextChanged)
    Q_PROPERTY(corvanta::desktop::ActivityRowsModel* rows READ rowsObject CONSTANT)
    Q_PROPERTY(corvanta::desktop::ActivityRowsModel* restRows READ restRowsObject CONSTANT)

  public:
    // The drop zones of a section.
    enum Zone { Header, Placeholder, Row, RestRow };
    Q_ENUM(Zone)

    ActivitySectionModel(std::optional<QUuid> groupId, CollapsedStore* collapsed,
                         ActivitySectionLinks links, ActivityServices services,
                         QObject* parent = nullptr);

    void setInput(ActivitySectionInput input, const ActivityRowContext& context);
    [[nodiscard]] const ActivitySectionInput& input() const { return input_; }

    [[nodiscard]] bool isGroup() const { return groupId_.has_value(); }
    [[nodiscard]] QString groupIdText() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] bool collapsed() const;
    [[nodiscard]] bool editingName() const { return editingName_; }
    [[nodiscard]] QString draftName() const { return draftName_; }
    void setDraftName(const QString& text);
    [[nodiscard]] bool showingRest() const { return showingRest_; }
    // -1 none, 0 before, 1 after.
    [[nodiscard]] int groupDropPlacement() const;
    [[nodiscard]] bool contentDropTarget() const { return contentDropTarget_; }
    [[nodiscard]] bool canMoveUp() const;
    [[nodiscard]] bool canMoveDown() const;
    [[nodiscard]] int inProgressCount() const;
    [[nodiscard]] int restCount() const { return static_cast<int>(input_.restActivities.size()); }
    [[nodiscard]] bool showsPlaceholder() const;
    [[nodiscard]] QString restToggleText() const;
    [[nodiscard]] ActivityRowsModel& rows() { return rows_; }
    [[nodiscard]] ActivityRowsModel& restRows() { return restRows_; }
    ActivityRowsModel* rowsObject() { return &rows_; }
    ActivityRowsModel* restRowsObject() { return &restRows_; }

    // The header's gestures and menu.
    Q_INVOKABLE void toggleCollapsed();
    Q_INVOKABLE void startRename();
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void moveUp();
    Q_INVOKABLE void moveDown();
    Q_INVOKABLE void deleteGroup();
    Q_INVOKABLE void toggleRest();

    // The drop zones. `row` is the row's index for Row and RestRow. `formats` are the dragged
    // data types; `data` their bytes by type; `internal` whether the drag started here.
    Q_INVOKABLE bool dragEnter(int zone, int row, const QStringList& formats, qreal y,
                               bool internal);
    Q_INVOKABLE bool dragMove(int zone, int row, const QStringList& formats, qreal y,
                              bool internal);
    Q_INVOKABLE void dragExit(int zone, int row);
    Q_INVOKABLE bool drop(int zone, int row, const QVariantMap& data, qreal y, bool internal);

    // The rows.
    void tapRow(int zone, int row) override;
    void toggleCompletion(int zone, int row) override;
    // The data of a row drag ("com.corvanta.activity" bytes), for open rows only.
    [[nodiscard]] QString dragText(int row) const override;
    [[nodiscard]] QVariantMap sourceOf(int zone, int row) const override;
    Q_INVOKABLE QVariantList menuGroups(int zone, int row) const;
    Q_INVOKABLE bool menuOffersFocus() const;
    Q_INVOKABLE bool menuOffersRemove(int zone, int row) const;
    Q_INVOKABLE QString menuCheckedColor(int zone, int row) const;
    Q_INVOKABLE void assignToGroup(int zone, int row, const QString& groupId);
    Q_INVOKABLE void removeFromGroup(int zone, int row);
    Q_INVOKABLE bool createGroupFor(int zone, int row, const QString& name);
    Q_INVOKABLE void startFocus(int zone, int row);
    Q_INVOKABLE void setColor(int zone, int row, const QString& name);

    // The delegates the zones are built with, for tests.
    [[nodiscard]] SidebarActivityTargetDropDelegate sectionDelegate(Zone zone);
    [[nodiscard]] ActivityDropDelegate rowDelegate(Zone zone, int row);

  signals:
    void inputChanged();
    void collapsedChanged();
    void editingChanged();
    void focusNameField();
    void showingRestChanged();
    // The toggle's text follows both the expansion and the number of further rows.
    void restToggleTextChanged();
    void dropTargetChanged();

  private:
    // The drops and highlight of the header or of the placeholder and ungrouped section. The
    // drops arrive on the section after the drop has returned and read it as it is then.
    class ZoneTarget final : public SidebarZoneDrops, public DropZoneHighlight {
      public:
        ZoneTarget(ActivitySectionModel& section, bool header)
            : section_(section), header_(header) {}
        [[nodiscard]] bool takesGroups() const override;
        [[nodiscard]] bool takesActivities() const override { return true; }
        void dropGroup(const QUuid& id, ReorderDropPlacement placement) override;
        void dropActivity(const QUuid& id) override;
        void dropThreads(const QStringList& ids) override;
        void dropMessageIds(const QList<QUuid>& ids) override;
        void showGroupLine(std::optional<ReorderDropPlacement> placement) override;
        void showContentTarget(bool on) override;

      private:
        ActivitySectionModel& section_;
        const bool header_;
    };

    [[nodiscard]] const Activity* activityAt(int zone, int row) const;
    [[nodiscard]] QList<QUuid> orderedGroupIds() const;
    void setGroupDropPlacement(std::optional<ReorderDropPlacement> placement);
    void setContentDropTarget(bool on);
    DropInfo dropInfo(const QVariantMap& data, qreal y, bool internal) const;
    static DropInfo hoverInfo(const QStringList& formats, qreal y, bool internal);

    std::optional<QUuid> groupId_;
    CollapsedStore* collapsedStore_ = nullptr;
    ActivitySectionLinks links_;
    ActivityServices services_;
    ActivitySectionInput input_;
    bool editingName_ = false;
    QString draftName_;
    bool showingRest_ = false;
    std::optional<ReorderDropPlacement> groupDropPlacement_;
    bool contentDropTarget_ = false;
    ActivityRowsModel rows_;
    ActivityRowsModel restRows_;
    ZoneTarget headerTarget_{*this, true};
    ZoneTarget bodyTarget_{*this, false};
};

// The sections of the sidebar, keyed by group (the ungrouped one last), so a section and its
// state live as long as its group is listed.
class ActivitySectionsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the sidebar makes it")

  public:
    enum Role { SectionRole = Qt::UserRole + 1 };

    // `links` are every section's.
    ActivitySectionsModel(CollapsedStore* collapsed, ActivitySectionLinks links,
                          ActivityServices services, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setSections(const QList<ActivitySectionInput>& inputs, const ActivityRowContext& context);
    [[nodiscard]] ActivitySectionModel* section(int index) const;

  private:
    struct Slot {
        QString key;
        ActivitySectionModel* model = nullptr;
    };
    CollapsedStore* collapsed_;
    ActivitySectionLinks links_;
    ActivityServices services_;
    QList<Slot> slots_;
};

}  // namespace corvanta::desktop
