#include "corvanta/scheduling_metadata.hpp"

#include <utility>

#include "store/activity/scheduling_metadata.hpp"

namespace corvanta_core {
namespace {

store::ActivitySchedulingMetadata to_store(const ActivitySchedulingMetadata& in) {
    store::ActivitySchedulingMetadata out;
    out.scheduling_type = in.scheduling_type;
    out.timeframe = in.timeframe;
    out.due_date_epoch_ms = in.due_date_epoch_ms;
    out.scheduled_slot_assigned = in.scheduled_slot_assigned;
    return out;
}

}  // namespace

ActivitySchedulingMetadata parse_scheduling_metadata(
    const std::optional<std::string>& description) {
    store::ActivitySchedulingMetadata parsed = store::parse_scheduling_metadata(description);
    ActivitySchedulingMetadata out;
    out.scheduling_type = std::move(parsed.scheduling_type);
    out.timeframe = std::move(parsed.timeframe);
    out.due_date_epoch_ms = parsed.due_date_epoch_ms;
    out.scheduled_slot_assigned = parsed.scheduled_slot_assigned;
    return out;
}

std::optional<std::string> encode_scheduling_metadata(const std::optional<std::string>& description,
                                                      const ActivitySchedulingMetadata& metadata) {
    return store::encode_scheduling_metadata(description, to_store(metadata));
}

std::string clean_scheduling_description(std::string_view text) {
    return store::clean_scheduling_description(text);
}

}  // namespace corvanta_core
