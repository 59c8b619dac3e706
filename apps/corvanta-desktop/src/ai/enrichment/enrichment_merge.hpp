#pragma once

// Applying a generated enrichment to an activity without undoing what the user changed while
// the model ran, and the checklist the generation leaves behind.

#include <QList>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

#include "ai/enrichment/enrichment_validation.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

// `current` with each generated field applied only where it still equals `starting` in that
// field: title, visible description (the scheduling block stays), end time (start plus the
// estimate). A generated due date goes into the block only when the block has none yet.
[[nodiscard]] Activity mergeEnrichment(const ValidatedActivityEnrichment& result,
                                       const Activity& current, const Activity& starting,
                                       Instant now, const Calendar& calendar);

// The activity's whole checklist after the generation, or none when nothing is to be written
// (the user's own checklist is never touched). With placeholder content the stored items that
// are not placeholders keep their id, completion and position, and the generated items follow
// them; a generated title alike (after folding) to one before it is dropped.
[[nodiscard]] std::optional<QList<ActivityItem>> generatedChecklist(
    const Activity& activity, const QList<ActivityItem>& stored, const QStringList& generated,
    Instant now, const std::function<QUuid()>& newId);

}  // namespace corvanta::desktop
