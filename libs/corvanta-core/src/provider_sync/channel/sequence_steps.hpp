#pragma once

// The actions of a strategy's sequence, one step at a time on a run: "api" (a page of a listing,
// or inside a per-item group the details of every input element), "save", "delete",
// "transform", "inline_images" and "filter_settled". Steps hand data to each other through the
// run's variables: `input` names the variable a step reads, `output` the one it writes.
//
// A step's failure is a text that ends the run's sequence; items a transformation could not
// convert do not fail the step, they are counted on the run.

#include <expected>
#include <string>

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_sync/channel/run_records.hpp"

namespace corvanta_core::provider_sync::channel {

using StepResult = std::expected<void, std::string>;

// Runs one step on the run. Errors: "unknown action: <action>", the input errors below, "api
// step has no endpoint", "endpoint not configured: <name>", rendering errors, the provider's
// error text, "transformation not configured: <name>", "transform step has no
// transformation", a built-in transform's error text.
[[nodiscard]] StepResult run_step(StrategyRun& run, const provider_config::SequenceStep& step);

// The value of the variable the step reads: "step has no input", "missing input variable:
// <name>".
[[nodiscard]] std::expected<json::Value, std::string> step_input(
    const StrategyRun& run, const provider_config::SequenceStep& step);
// The same without a copy: the variable itself, valid until the run's variables change.
[[nodiscard]] std::expected<const json::Value*, std::string> step_input_value(
    const StrategyRun& run, const provider_config::SequenceStep& step);
// The same, required to be an array: "input '<name>' is not an array".
[[nodiscard]] std::expected<json::Array, std::string> step_input_array(
    const StrategyRun& run, const provider_config::SequenceStep& step);
// Writes the step's output variable; a step without an output discards the value.
void store_step_output(StrategyRun& run, const provider_config::SequenceStep& step,
                       json::Value value);

// The entity type of a transformation that declares one, "unknown" when none does.
[[nodiscard]] std::string default_entity_type(const provider_config::CapabilityConfig& config);

// True when the endpoint's path, or one of its string parameters, holds "{{cursor.".
[[nodiscard]] bool endpoint_uses_cursor(const provider_config::EndpointConfig& endpoint);

}  // namespace corvanta_core::provider_sync::channel
