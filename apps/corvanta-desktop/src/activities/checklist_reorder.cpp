/*
 * Turns a pointer height or a single step into a new checklist order. Row frames are merged as
 * they are reported, `checklistDropTarget` picks a row and a side from them, and
 * `moveChecklistItem` applies that choice to a copy of the list. `stepChecklistItem` reaches the
 * same move through a neighbouring item instead of a pointer. Nothing is stored here: the caller
 * gets the whole new list and the subset that changed.
 */
#include "activities/checklist_reorder.hpp"

#include <cmath>

#include "models/uuid_text.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

void mergeChecklistRowFrames(ChecklistRowFrames& into, const ChecklistRowFrames& reported) {
    for (const auto& [id, frame] : reported) {
        auto it = std::find_if(into.begin(), into.end(),
                               [&id](const auto& entry) { return entry.first == id; });
        if (it != into.end()) {
            it->second = frame;
        } else {
            into.push_back({id, frame});
        }
    }
}

std::optional<ReorderDropTarget> checklistDropTarget(double y, const ChecklistRowFrames& frames,
                                                     const QUuid& dragged) {
    if (frames.isEmpty()) {
        return std::nullopt;
    }
    double top = frames.first().second.top();
    double bottom = frames.first().second.bottom();
    for (const auto& entry : frames) {
        top = std::min(top, entry.second.top());
        bottom = std::max(bottom, entry.second.bottom());
    }
    // Written as a negated range so that a NaN `y`, which fails both comparisons, also gives no
    // target.
    if (!(y >= top && y <= bottom)) {
        return std::nullopt;
    }
    const std::pair<QUuid, QRectF>* nearest = nullptr;
    for (const auto& entry : frames) {
        // The strict `<` keeps the earlier frame on a tie: with middles at 10 and 30, a pointer at
        // 20 stays with the first.
        if (!nearest ||
            std::abs(entry.second.center().y() - y) < std::abs(nearest->second.center().y() - y)) {
            nearest = &entry;
        }
    }
    if (nearest->first == dragged) {
        return std::nullopt;
    }
    return ReorderDropTarget{nearest->first, y < nearest->second.center().y()
                                                 ? ReorderDropPlacement::before
                                                 : ReorderDropPlacement::after};
}

std::optional<ChecklistMove> moveChecklistItem(const QList<ActivityItem>& items, const QUuid& moved,
                                               const QUuid& target, ReorderDropPlacement placement,
                                               Instant now) {
    const auto indexOf = [](const QList<ActivityItem>& list, const QUuid& id) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].id == id) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    const qsizetype from = indexOf(items, moved);
    if (moved == target || from < 0 || indexOf(items, target) < 0) {
        return std::nullopt;
    }
    ChecklistMove move;
    move.items = items;
    const ActivityItem item = move.items.takeAt(from);
    // The target is looked up after the removal because its index may have shifted. Moving A after
    // C in A B C D leaves B C D, finds C at 1, and inserts at 2: B C A D.
    qsizetype at = indexOf(move.items, target);
    if (placement == ReorderDropPlacement::after) {
        ++at;
    }
    move.items.insert(at, item);
    for (qsizetype i = 0; i < move.items.size(); ++i) {
        ActivityItem& entry = move.items[i];
        // Only entries whose number is wrong get the new time. In B C A D the first three are
        // renumbered 0, 1, 2, while D keeps 3 and its old `updatedAt`.
        if (entry.position != i) {
            entry.position = i;
            entry.updatedAt = now;
        }
        const qsizetype before = indexOf(items, entry.id);
        // Compared with the original by id, not by index. A move that leaves a correctly numbered
        // order as it was still returns a value, with `changed` empty.
        if (!(items[before] == entry)) {
            move.changed.push_back(entry);
        }
    }
    return move;
}

std::optional<ChecklistMove> stepChecklistItem(const QList<ActivityItem>& items, const QUuid& moved,
                                               ReorderStep step, Instant now) {
    QList<QUuid> ids;
    for (const ActivityItem& i : items) {
        ids.push_back(i.id);
    }
    const bool down = step == ReorderStep::downward;
    const auto neighbour = neighbourUUID(moved, ids, down);
    if (!neighbour) {
        return std::nullopt;
    }
    // The side follows the direction, so the item passes its neighbour: stepping A down in A B C
    // places it after B, giving B A C.
    return moveChecklistItem(items, moved, *neighbour,
                             down ? ReorderDropPlacement::after : ReorderDropPlacement::before,
                             now);
}

}  // namespace corvanta::desktop
