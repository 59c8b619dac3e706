#pragma once

// The action queue's records: one entry per provider-side change waiting to be carried out
// (lane "provider") or local background job (lane "background"), with the list filter and the
// observer interface. Times are seconds since the Unix epoch.
//
// Statuses: "queued" (waiting), "processing" (taken by a worker), "failed" (retries spent);
// anything else is finished. Filters and observers: as in activity_records.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

struct ActionQueueEntry {
    std::string id;
    std::string action_type;
    std::string entity_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> channel_id;
    std::optional<std::string> connection_id;
    // JSON arguments of the action.
    std::string payload = "{}";
    std::string status = "queued";
    // Attempts made so far; 0 means never attempted.
    std::int64_t retries = 0;
    std::int64_t max_retries = 3;
    // Not due before this time; absent means due now.
    std::optional<double> scheduled_for;
    double created_at = 0;
    double updated_at = 0;
    // "provider" or "background", compared exactly.
    std::string queue = "provider";
    std::optional<std::string> last_error;
    std::optional<std::string> error_class;

    friend bool operator==(const ActionQueueEntry&, const ActionQueueEntry&) = default;
};

// Listed with channel sync entries last, then earliest due (schedule, else creation), then id.
struct ActionQueueFilter {
    std::optional<std::string> status;
    std::optional<std::string> entity_type;
    // Entries due by this time: no schedule, or scheduled at or before it.
    std::optional<double> due_before;
    std::optional<std::string> queue;
};

class ActionQueueObserver {
  public:
    virtual ~ActionQueueObserver() = default;
    // The complete list that currently matches the subscriber's filter.
    virtual void on_change(std::vector<ActionQueueEntry> snapshot) = 0;
};

}  // namespace corvanta_core
