#include "corvanta/recurrence.hpp"

#include <utility>

#include "planning/recurrence.hpp"

namespace corvanta_core {

std::optional<RecurrenceComponents> parse_recurrence_rule(std::string_view raw) {
    auto parsed = planning::parse_recurrence_rule(raw);
    if (!parsed) {
        return std::nullopt;
    }
    RecurrenceComponents out;
    out.frequency = std::move(parsed->frequency);
    out.interval = parsed->interval;
    out.byday = std::move(parsed->byday);
    out.count = parsed->count;
    out.until_epoch_ms = parsed->until_epoch_ms;
    out.exdates_epoch_ms = std::move(parsed->exdates_epoch_ms);
    out.dropped_components = std::move(parsed->dropped_components);
    return out;
}

std::string recurrence_rule_to_string(const RecurrenceComponents& rule) {
    planning::RecurrenceComponents in;
    in.frequency = rule.frequency;
    in.interval = rule.interval;
    in.byday = rule.byday;
    in.count = rule.count;
    in.until_epoch_ms = rule.until_epoch_ms;
    in.exdates_epoch_ms = rule.exdates_epoch_ms;
    in.dropped_components = rule.dropped_components;
    return planning::recurrence_rule_to_string(in);
}

}  // namespace corvanta_core
