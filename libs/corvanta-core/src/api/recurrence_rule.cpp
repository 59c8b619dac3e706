#include "corvanta/recurrence.hpp"

#include "planning/recurrence.hpp"
#include "planning/recurrence_rfc.hpp"

#include <utility>

namespace corvanta_core {

std::optional<RecurrenceComponents> parse_recurrence_rule(std::string_view raw) {
    auto parsed = planning::parse_recurrence_rule(raw);
    if (!parsed) {
        return std::nullopt;
    }
    return planning::public_recurrence(std::move(*parsed));
}

std::string recurrence_rule_to_string(const RecurrenceComponents& rule) {
    return planning::recurrence_rule_to_string(planning::planning_recurrence(rule));
}

std::string recurrence_human_readable(const RecurrenceComponents& rule) {
    return planning::recurrence_human_readable(planning::planning_recurrence(rule));
}

std::optional<RecurrenceComponents> decrement_recurrence_count(const RecurrenceComponents& rule,
                                                               std::int32_t consumed) {
    auto lowered =
        planning::decrement_recurrence_count(planning::planning_recurrence(rule), consumed);
    if (!lowered) {
        return std::nullopt;
    }
    return planning::public_recurrence(std::move(*lowered));
}

std::optional<std::int64_t> recurrence_next_occurrence(const RecurrenceComponents& rule,
                                                       std::int64_t after_epoch_ms,
                                                       std::optional<std::int64_t> anchor_epoch_ms,
                                                       std::string_view tz_id,
                                                       std::int32_t first_weekday) {
    return planning::recurrence_next_occurrence(planning::planning_recurrence(rule), after_epoch_ms,
                                                anchor_epoch_ms, tz_id, first_weekday);
}

std::vector<std::int64_t> recurrence_occurrences(const RecurrenceComponents& rule,
                                                 std::int64_t dtstart_epoch_ms,
                                                 std::int64_t window_start_ms,
                                                 std::int64_t window_end_ms, std::string_view tz_id,
                                                 std::int32_t first_weekday) {
    return planning::recurrence_occurrences(planning::planning_recurrence(rule), dtstart_epoch_ms,
                                            window_start_ms, window_end_ms, tz_id, first_weekday);
}

std::optional<RecurrenceRollForward> recurrence_roll_forward(
    const RecurrenceComponents& rule, std::int64_t current_start_ms, std::int64_t past_reference_ms,
    std::int64_t anchor_ms, std::string_view tz_id, std::int32_t first_weekday) {
    auto rolled =
        planning::recurrence_roll_forward(planning::planning_recurrence(rule), current_start_ms,
                                          past_reference_ms, anchor_ms, tz_id, first_weekday);
    if (!rolled) {
        return std::nullopt;
    }
    return RecurrenceRollForward{rolled->next_start_ms, rolled->occurrences_consumed};
}

std::expected<std::vector<std::int64_t>, RecurrenceTextError> recurrence_text_occurrences(
    std::string_view rule_text, std::int64_t dtstart_epoch_ms, std::int64_t window_start_ms,
    std::int64_t window_end_ms, std::string_view tz_id) {
    return planning::recurrence_text_occurrences(rule_text, dtstart_epoch_ms, window_start_ms,
                                                 window_end_ms, tz_id);
}

std::expected<void, RecurrenceTextError> check_recurrence_text(std::string_view rule_text) {
    return planning::check_recurrence_text(rule_text);
}

}  // namespace corvanta_core
