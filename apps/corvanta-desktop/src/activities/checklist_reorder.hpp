#pragma once

// The checklist's drag reordering as its host (the activity detail) runs it: the rows' frames
// collected by item, the insertion point under a pointer, and the move that renumbers the
// checklist 0 to n-1 and names the items whose position changed (the ones to store).

#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

#include "activities/drop_engine.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

// Row frames by item in report order; a later report of an item replaces its frame in place.
using ChecklistRowFrames = QList<std::pair<QUuid, QRectF>>;
void mergeChecklistRowFrames(ChecklistRowFrames& into, const ChecklistRowFrames& reported);

// The insertion point for a pointer at `y`: none without frames, above the top or below the
// bottom of all rows (the edges count as inside), or over the dragged row itself; else the row
// whose middle is nearest (the first on a tie), before it above its middle, after otherwise.
[[nodiscard]] std::optional<ReorderDropTarget> checklistDropTarget(double y,
                                                                   const ChecklistRowFrames& frames,
                                                                   const QUuid& dragged);

struct ChecklistMove {
    QList<ActivityItem> items;
    // The items that differ from before (renumbered, `updatedAt` set), to store in one batch.
    QList<ActivityItem> changed;
};

// None when the target is the item itself or either is missing.
[[nodiscard]] std::optional<ChecklistMove> moveChecklistItem(const QList<ActivityItem>& items,
                                                             const QUuid& moved,
                                                             const QUuid& target,
                                                             ReorderDropPlacement placement,
                                                             Instant now);
// Before the previous item or after the next; none at the ends.
[[nodiscard]] std::optional<ChecklistMove> stepChecklistItem(const QList<ActivityItem>& items,
                                                             const QUuid& moved, ReorderStep step,
                                                             Instant now);

}  // namespace corvanta::desktop
