#pragma once

// The row menus of the activity lists: the group assignment menu (focus, move to a group, a new
// group, out of the group, the colour) and the colour menu, over the data manager's operations
// and the focus controller, passed in as `ActivityServices`.

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <limits>
#include <optional>

#include "models/activity.hpp"
#include "models/focus_session.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

// The focus session controller, as the menus see it.
class FocusController {
  public:
    virtual ~FocusController() = default;
    [[nodiscard]] virtual bool hasRunningSession() const = 0;
    virtual void setCurrentBlockStartedAt(Instant at) = 0;
    // Starts the session itself (stamped and stored by the controller); false when it leaves
    // the start to the menu's data manager operations.
    virtual bool startSessionFor(const QUuid& activityId) {
        (void)activityId;
        return false;
    }
};

// The data manager's writes the rows, menus, sections, board and sectioned list make.
class ActivityWrites {
  public:
    virtual ~ActivityWrites() = default;
    virtual void saveActivity(const Activity& activity) = 0;
    // Stores the activity; the future answers whether the stored row took it.
    virtual QFuture<bool> storeActivity(const Activity& activity) = 0;
    virtual void completeActivity(const Activity& activity, Instant at) = 0;
    // Into a group (none: the ungrouped activities) at a place, clamped to the group's size.
    virtual void moveActivity(const QUuid& id, const std::optional<QUuid>& group, qint64 at) = 0;
    virtual ActivityGroup createActivityGroup(const QString& name) = 0;
    virtual void renameActivityGroup(const QUuid& id, const QString& name) = 0;
    virtual void deleteActivityGroup(const QUuid& id) = 0;
    // A dragged group placed before or after another; a group moved one place.
    virtual void placeActivityGroup(const QUuid& dragged, const QUuid& target, bool after) = 0;
    virtual void stepActivityGroup(const QUuid& moved, bool downward) = 0;
    virtual FocusSession startFocusSession(const std::optional<QUuid>& activityId) = 0;
    virtual void saveFocusSession(const FocusSession& session) = 0;
};

// What the rows and menus reach; each must outlive them.
struct ActivityServices {
    // None: nothing is stored, moved or started.
    ActivityWrites* writes = nullptr;
    FocusController* focus = nullptr;
    std::function<Instant()> now;
};

// The end of a group: the data manager clamps it to the group's size.
inline constexpr qint64 endOfGroup = std::numeric_limits<qint64>::max();

// Leading and trailing white space and line breaks removed; none when nothing is left.
[[nodiscard]] std::optional<QString> trimmedName(const QString& text);

struct ActivityGroupAssignmentMenu {
    struct Entry {
        QUuid groupId;
        QString name;
        bool checked = false;
    };

    Activity activity;
    QList<ActivityGroup> groups;

    // The groups not deleted, in group order, the activity's own checked.
    [[nodiscard]] QList<Entry> listedGroups() const;

    void assign(const QUuid& groupId, const ActivityServices& services) const;
    void removeFromGroup(const ActivityServices& services) const;
    // Makes the group (blank names are refused before this) and moves the activity into it.
    void createGroup(const QString& trimmed, const ActivityServices& services) const;
    // Starts a session unless one is running now (checked when chosen, not when the menu was
    // built); whether one was started.
    bool startFocus(const ActivityServices& services) const;
};

struct ActivityColorMenu {
    // The palette, in menu order.
    static const QStringList& colorNames();
    // "blue" -> "Blue".
    [[nodiscard]] static QString title(const QString& name);
    // The palette entry equal to the activity's colour text (exact); none otherwise.
    [[nodiscard]] static std::optional<QString> checkedName(const Activity& activity);
    static void setColor(const Activity& activity, const QString& name,
                         const ActivityServices& services);
};

}  // namespace corvanta::desktop
