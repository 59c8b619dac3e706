#pragma once

// The one drop engine of the activity lists. A view's drop area forwards a `DropInfo` (the
// offered formats and their bytes, the pointer, whether the drag started in this process) to a
// delegate, which reports hover through its callbacks and, on a drop, clears its indicators,
// answers at once and delivers each payload later, one queued call per payload on the
// context's thread. Nothing here writes data; the callbacks do.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

#include "activities/activity_transfer.hpp"

class QObject;

namespace corvanta::desktop {

// What a drag offers at a drop target.
struct DropInfo {
    // One dragged item: its bytes by data type (empty bytes while only hovering).
    using Item = QHash<QString, QByteArray>;

    QList<Item> items;
    // The pointer in the target's own coordinates (y grows downwards).
    QPointF location;
    // The drag started in this process. The application's own data types count only then: any
    // local program could otherwise drop crafted records.
    bool fromThisProcess = false;

    // The plain-text types, in order of preference.
    static const QStringList& plainTextTypes();
    // Plain text from elsewhere is refused above this size, before it is decoded.
    static constexpr qsizetype maxPlainTextBytes = 64 * 1024;

    // One item holding `data`.
    [[nodiscard]] static DropInfo single(Item data, QPointF location, bool fromThisProcess);

    // Whether some item offers `type` (for "text/plain", either plain-text type).
    [[nodiscard]] bool hasItemsConforming(QStringView type) const;
    // The bytes of every item offering `type`, in item order (plain text: the preferred form).
    [[nodiscard]] QList<QByteArray> payloads(QStringView type) const;
    // The kinds offered: group, activity and sidebar message always looked for, the legacy
    // message only with `withLegacyMessage`.
    [[nodiscard]] ActivityDropKinds offeredKinds(bool withLegacyMessage) const;
};

enum class ReorderDropPlacement { before, after };
enum class ReorderStep { upward, downward };

struct ReorderDropTarget {
    QUuid id;
    ReorderDropPlacement placement = ReorderDropPlacement::before;

    friend bool operator==(const ReorderDropTarget&, const ReorderDropTarget&) = default;
};

// `before` exactly when y < midpoint; on the midpoint, and for NaN, `after`.
[[nodiscard]] ReorderDropPlacement dropPlacement(double y, double midpoint);

// What a hovering drag is told: the default, a move or a copy.
enum class DropProposal { none, move, copy };

// A drop zone for dragged activities (a board column).
struct ActivityTransferDropDelegate {
    std::function<void(const QUuid&)> onDrop;
    std::function<void(bool)> onTargetChange;

    [[nodiscard]] bool validateDrop(const DropInfo& info) const;
    void dropEntered(const DropInfo& info) const;
    void dropExited(const DropInfo& info) const;
    bool performDrop(const DropInfo& info, QObject* context) const;
};

// A drop zone for a dragged group, placed before or after the zone's own group.
struct ActivityGroupTransferDropDelegate {
    double midpoint = 0;
    std::function<void(const QUuid&, ReorderDropPlacement)> onDrop;
    std::function<void(std::optional<ReorderDropPlacement>)> onTargetChange;

    [[nodiscard]] bool validateDrop(const DropInfo& info) const;
    void dropEntered(const DropInfo& info) const;
    DropProposal dropUpdated(const DropInfo& info) const;
    void dropExited(const DropInfo& info) const;
    bool performDrop(const DropInfo& info, QObject* context) const;
};

// What one of the sidebar's combined zones does with what is dropped on it.
class SidebarZoneDrops {
  public:
    virtual ~SidebarZoneDrops() = default;
    // Whether the zone takes a dragged group, and a dragged activity.
    [[nodiscard]] virtual bool takesGroups() const = 0;
    [[nodiscard]] virtual bool takesActivities() const = 0;
    virtual void dropGroup(const QUuid& id, ReorderDropPlacement placement) = 0;
    virtual void dropActivity(const QUuid& id) = 0;
    virtual void dropThreads(const QStringList& ids) = 0;
    virtual void dropMessageIds(const QList<QUuid>& ids) = 0;
};

// How a zone shows the drag over it: the group's insertion line (none: off), and the zone
// lit as the target of an activity or messages.
class DropZoneHighlight {
  public:
    virtual ~DropZoneHighlight() = default;
    virtual void showGroupLine(std::optional<ReorderDropPlacement> placement) = 0;
    virtual void showContentTarget(bool on) = 0;
};

// The sidebar's combined zone (group headers, the empty-group placeholder, the ungrouped
// section): a group (when the zone takes groups), an activity (when it takes activities), or
// any plain text, in that priority. `drops` and `highlight` outlive the drop's context: the
// drops arrive on it after `performDrop` has returned.
struct SidebarActivityTargetDropDelegate {
    double midpoint = 0;
    SidebarZoneDrops& drops;
    DropZoneHighlight& highlight;

    [[nodiscard]] std::optional<ActivityDropPayloadKind> payloadKind(const DropInfo& info) const;
    [[nodiscard]] bool validateDrop(const DropInfo& info) const;
    void dropEntered(const DropInfo& info) const;
    DropProposal dropUpdated(const DropInfo& info) const;
    void dropExited(const DropInfo& info) const;
    bool performDrop(const DropInfo& info, QObject* context) const;

  private:
    void updateDropTargets(const DropInfo& info) const;
};

// The drop target of one activity row: messages and conversations are linked to its activity
// through the callbacks; an activity is handed on when `onDropActivity` is set. A whole dropped
// message contributes only its id, which goes the way of dropped message ids (re-read from
// storage before anything is linked).
struct ActivityDropDelegate {
    std::function<void(const QUuid&)> onDropActivity;
    std::function<void(const QStringList&)> onDropThreads;
    std::function<void(const QList<QUuid>&)> onDropMessageIds;
    // "Failed to load Message: <why>" for a whole message that does not read.
    std::function<void(const QString&)> log;

    [[nodiscard]] std::optional<ActivityDropPayloadKind> payloadKind(const DropInfo& info) const;
    [[nodiscard]] bool validateDrop(const DropInfo& info) const;
    bool performDrop(const DropInfo& info, QObject* context) const;
};

}  // namespace corvanta::desktop
