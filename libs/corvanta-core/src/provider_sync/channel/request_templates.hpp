#pragma once

// Request templates, the sync cursor and backfill windows over one strategy run. The rules
// themselves (placeholder names, cursor comparison, window arithmetic) are the provider
// configuration's (provider_config/strategy.hpp); this is where a run applies them to its own
// state: the cursor it pinned for its pages, the cursor candidate its saved items offer, and the
// backfill window it walks.
//
// Every value a template puts into an endpoint's path is percent-encoded and a value with an
// empty, "." or ".." segment is refused; query values are encoded when the address is built
// (provider_config/request.hpp), which also refuses an address that would name another host. A
// channel, cursor or item value therefore cannot re-aim a request.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/strategy.hpp"
#include "provider_sync/channel/run_records.hpp"

namespace corvanta_core::provider_sync::channel {

// Fills the run's placeholders in `text` ("cursor.<key>", "channel.<field>", the backfill
// bounds while a window is active, "now" and its offsets); others stay as written. Errors are
// texts: "missing cursor value: <key>", or the refusal of an unsafe path value.
[[nodiscard]] std::expected<std::string, std::string> render_template(
    const StrategyRun& run, std::string_view text, provider_config::TemplateTarget target);

// The step's endpoint with its path (as a path) and string parameters (as text) rendered.
// Errors: "api step has no endpoint", "endpoint not configured: <name>", or the first
// rendering error.
[[nodiscard]] std::expected<provider_config::EndpointConfig, std::string> resolve_endpoint(
    const StrategyRun& run, const provider_config::SequenceStep& step);

// The per-item parameters of a detail request: each of the step's `params` with its
// "{{item.<member>}}" placeholders filled from the item. The values go into single-brace path
// parameters, which are encoded when the path is filled.
[[nodiscard]] std::map<std::string, std::string> render_item_params(
    const provider_config::SequenceStep& step, const json::Value& item);

// At the start of a run whose strategy uses cursor templates: pins the cursor all its pages
// send. A strategy in progress keeps the cursor it stored ("requestCursor"); a fresh one takes
// the channel's cursor and stores it.
void snapshot_request_cursor(StrategyRun& run);

// Offers one saved item's cursor value (the capability's `cursor.source`) to the run's
// candidate: "max" keeps the largest, otherwise the last one wins.
void update_cursor_candidate(StrategyRun& run, const json::Value& item);

// At the start of a run of a backfill strategy: the window stored in the strategy's state, or
// the first one of the configuration.
void load_backfill_window(StrategyRun& run);

// At the end of a run without errors: adds the run's saved items and listed (plus skipped)
// items to the window's counts.
void account_backfill_run(StrategyRun& run);

// At the end of a run whose listing is complete: either the walk is done (true; the caller
// finishes the strategy) or the next window is stored and the run has more to do (false).
[[nodiscard]] bool step_backfill_window(StrategyRun& run);

}  // namespace corvanta_core::provider_sync::channel
