// The local data service's writes through the core's activity funnel: every activity the
// application saves or completes goes through the one funnel the service built over the open
// database, which normalises the row and records its history.

#include <string>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

// The variant holds either the service's own error or the core's, and each is turned into text by
// its own type. Another alternative in the variant would need a branch here, because std::get
// throws std::bad_variant_access when a different type is held.
QString describe(const ActivityFunnelFailure& failure) {
    if (const auto* local = std::get_if<LocalDataServiceError>(&failure)) {
        return describe(*local);
    }
    return QString::fromStdString(std::get<corvanta_core::CoreActivityError>(failure).display());
}

std::expected<std::optional<Activity>, ActivityFunnelFailure> LocalDataService::upsertActivity(
    const Activity& activity, const QString& actor, std::int64_t nowMillis) {
    if (!activityWriter_) {
        return std::unexpected(LocalDataServiceError::databaseNotConnected);
    }
    // The zone is read once, so the activity is converted to a core row and back under the same
    // zone.
    const QTimeZone zone = timeZone();
    auto stored = activityWriter_->upsert(Conversions::coreActivity(activity, zone),
                                          actor.toStdString(), nowMillis);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // Reached only after a successful write, so a failed one does not mark the embeddings lane
    // dirty.
    markSearchDirty({SearchMaintenanceLane::embeddings});
    // The result is built from the row the writer handed back, not from the argument, so the
    // caller sees the normalised values. By now the write has succeeded, whatever the inner
    // optional holds.
    return Conversions::appActivity(*stored, zone);
}

std::expected<ActivityCompletionRows, ActivityFunnelFailure> LocalDataService::completeActivity(
    const QUuid& id, const QString& actor, std::int64_t nowMillis, const Calendar& calendar) {
    if (!activityWriter_) {
        return std::unexpected(LocalDataServiceError::databaseNotConnected);
    }
    // The core takes its zone and first weekday from the caller's calendar, while the rows it
    // returns are converted below with the service's own zone.
    auto completion = activityWriter_->complete(uuidLower(id).toStdString(), actor.toStdString(),
                                                nowMillis, calendar.timeZone.id().toStdString(),
                                                static_cast<std::int32_t>(calendar.firstWeekday));
    if (!completion) {
        return std::unexpected(std::move(completion.error()));
    }
    markSearchDirty({SearchMaintenanceLane::embeddings});
    const QTimeZone zone = timeZone();
    ActivityCompletionRows rows;
    rows.activity = Conversions::appActivity(completion->activity, zone);
    // Without a completed occurrence in the core's answer, the field keeps its default and only
    // the activity is filled.
    if (completion->completed_occurrence) {
        rows.completedOccurrence =
            Conversions::appActivity(*completion->completed_occurrence, zone);
    }
    return rows;
}

}  // namespace corvanta::desktop
