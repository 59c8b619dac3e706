/*
 * Combines a validated model result with what the activity and its checklist hold now. Both
 * functions return new values and leave saving to the caller. mergeEnrichment finds user edits by
 * comparing the current activity with the snapshot from the start of the run, while
 * generatedChecklist judges by the stored items and the activity's own text.
 */
#include "ai/enrichment/enrichment_merge.hpp"

#include <QSet>
#include <algorithm>

namespace corvanta::desktop {

Activity mergeEnrichment(const ValidatedActivityEnrichment& result, const Activity& current,
                         const Activity& starting, Instant now, const Calendar& calendar) {
    Activity merged = current;
    if (current.title == starting.title) {
        merged.title = result.title;
    }
    if (current.cleanDescription() == starting.cleanDescription()) {
        merged = merged.replacingDescription(result.description);
    }
    // Counted from the current start, so a start moved during the run shifts the end too: an
    // estimate of 5 minutes gives start + 300 s.
    if (current.endTime == starting.endTime) {
        merged.endTime = Instant{merged.startTime.secondsSince1970 +
                                 static_cast<double>(result.estimatedMinutes) * 60.0};
    }
    // Tested on the current block, not the snapshot, so a due date added during the run also keeps
    // the generated one out.
    if (result.dueDate && result.dueDate->isValid() &&
        !current.schedulingMetadata().dueDate.has_value()) {
        const Instant due{static_cast<double>(result.dueDate->toMSecsSinceEpoch()) / 1000.0};
        SchedulingMetadata block = merged.schedulingMetadata();
        block.schedulingType = SchedulingType::scheduled;
        block.timeframe = inferredTimeframe(due, now, calendar);
        block.dueDate = due;
        block.scheduledSlotAssigned = false;
        merged = merged.updatingMetadata(block);
    }
    return merged;
}

std::optional<QList<ActivityItem>> generatedChecklist(const Activity& activity,
                                                      const QList<ActivityItem>& stored,
                                                      const QStringList& generated, Instant now,
                                                      const std::function<QUuid()>& newId) {
    // The activity counts as well: a placeholder title opens a checklist whose own items are all
    // real.
    const bool placeholders = hasPlaceholderContent(activity, stored);
    if (!stored.isEmpty() && !placeholders) {
        return std::nullopt;
    }
    QList<ActivityItem> out;
    QSet<QString> seen;
    qint64 nextPosition = 0;
    for (const auto& item : stored) {
        if (isPlaceholderText(item.title)) {
            continue;
        }
        seen.insert(foldedEnrichmentText(item.title.trimmed()));
        // Taken from the highest kept position, whatever the order of stored: kept positions 4 and
        // 1 make the first generated item 5.
        nextPosition = std::max(nextPosition, item.position + 1);
        out.append(item);
    }
    std::sort(out.begin(), out.end(),
              [](const ActivityItem& a, const ActivityItem& b) { return a.position < b.position; });
    bool added = false;
    for (const auto& title : generated) {
        const QString folded = foldedEnrichmentText(title.trimmed());
        if (seen.contains(folded)) {
            continue;
        }
        seen.insert(folded);
        ActivityItem item;
        item.id = newId();
        item.activityId = activity.id;
        item.title = title;
        item.isCompleted = false;
        item.position = nextPosition++;
        item.createdAt = now;
        item.updatedAt = now;
        out.append(item);
        added = true;
    }
    // If stored held only placeholders, the empty list is returned, so that the caller clears
    // them.
    if (stored.isEmpty() && !added) {
        return std::nullopt;
    }
    return out;
}

}  // namespace corvanta::desktop
