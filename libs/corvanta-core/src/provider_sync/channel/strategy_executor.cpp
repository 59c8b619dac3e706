/*
 * Picks the strategy that is due and carries out one run of it. Selection only reads the channel
 * state, while a run changes it in place. run_sequence walks the steps in order and gives an
 * iterating api step, together with the steps through its save, to run_pipeline. Steps share one
 * StrategyRun, where errors collect instead of being thrown or returned to the caller. The
 * bookkeeping after the sequence reads that error list and has_more, so its order matters: page
 * token first, then cursor, cursor recovery, backfill window and finally completion.
 */
#include "provider_sync/channel/strategy_executor.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.hpp"
#include "provider_config/strategy.hpp"
#include "provider_sync/channel/log_target.hpp"
#include "provider_sync/channel/request_templates.hpp"
#include "provider_sync/channel/sequence_steps.hpp"

namespace corvanta_core::provider_sync::channel {

namespace {

namespace log = corvanta_base::log;
namespace pc = provider_config;
namespace rfc3339 = corvanta_base::rfc3339;

// The match works one way: a "schedule" trigger also takes a strategy that lists "startup", but a
// "startup" trigger does not take one that lists only "schedule". A strategy without triggers
// matches nothing.
bool has_trigger(const pc::StrategyConfig& strategy, std::string_view trigger) {
    return std::any_of(strategy.triggers.begin(), strategy.triggers.end(), [&](const auto& t) {
        return t == trigger || (trigger == "schedule" && t == "startup");
    });
}

// Needs config.sync to be set, which both callers check first. Of several strategies with one name
// the first is found, and the pointer leads into the configuration.
const pc::StrategyConfig* strategy_named(const pc::CapabilityConfig& config,
                                         std::string_view name) {
    for (const pc::StrategyConfig& strategy : config.sync->strategies) {
        if (strategy.name == name) {
            return &strategy;
        }
    }
    return nullptr;
}

// A completed scheduled strategy waits `backoff` seconds after its completion.
bool backing_off(const pc::StrategyConfig& strategy, const pc::ChannelState& state,
                 rfc3339::UnixTime now) {
    if (!strategy.backoff || *strategy.backoff <= 0) {
        return false;
    }
    const auto completed_at = state.strategy_completed_at(strategy.name);
    if (!completed_at) {
        return false;
    }
    // A completion time that does not parse counts as no backoff, so a damaged record cannot hold
    // the strategy back for good.
    const auto at = rfc3339::parse(*completed_at);
    if (!at) {
        return false;
    }
    std::int64_t until = 0;
    // The backoff is positive here, so an overflow means an end later than any time that can be
    // represented: still waiting.
    if (__builtin_add_overflow(at->seconds, *strategy.backoff, &until)) {
        return true;
    }
    // The nanoseconds of the completion belong to the end of the wait too. Completed at 100.5 s
    // with a backoff of 10, the strategy still waits at 110.4 s and is due at 110.5 s.
    return now.seconds < until || (now.seconds == until && now.nanos < at->nanos);
}

// Runs the steps [begin, end) on one detail.
bool run_group(StrategyRun& run, const std::vector<pc::SequenceStep>& steps, std::size_t begin,
               std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
        if (auto done = run_step(run, steps[j]); !done) {
            run.errors.push_back(std::move(done.error()));
            return false;
        }
    }
    return true;
}

// The per-item pipeline of the iterating api step at `i`, which consumes the steps up to and
// including the next "save" (`end`). False: the step loop ends.
bool run_pipeline(StrategyRun& run, const std::vector<pc::SequenceStep>& steps, std::size_t i,
                  std::size_t end) {
    const pc::SequenceStep& step = steps[i];
    auto endpoint = resolve_endpoint(run, step);
    if (!endpoint) {
        run.errors.push_back(std::move(endpoint.error()));
        return false;
    }
    auto elements = step_input_array(run, step);
    if (!elements) {
        run.errors.push_back(std::move(elements.error()));
        return false;
    }
    // All parameters are rendered before the first fetch, so a step of the group that overwrites
    // the input variable cannot change which details are requested.
    std::vector<provider_http::PathParams> params;
    params.reserve(elements->size());
    for (const json::Value& element : *elements) {
        params.push_back(render_item_params(step, element));
    }
    const std::string output = step.output && !step.output->empty() && !step.output->front().empty()
                                   ? step.output->front()
                                   : std::string("item");
    auto fetch = run.client->fetch_details(*endpoint, std::move(params));
    // Every detail takes the place of the one before it in the same variable, so the group's steps
    // must be done with it before the next result is taken.
    while (auto result = fetch.next()) {
        if (*result) {
            run.variables.insert_or_assign(output, std::move(**result));
            if (!run_group(run, steps, i + 1, end)) {
                return false;
            }
            // Counted only after the group succeeded; a detail whose steps failed raises neither
            // counter.
            ++run.listed;
            ++run.details_fetched;
            continue;
        }
        const pc::ProviderError& error = result->error();
        // The item vanished between listing and fetch. No error is recorded, so this alone keeps
        // neither the cursor nor the completion back.
        if (error.kind == pc::ProviderErrorKind::RequestFailed && error.status == 404) {
            log::debug(kLogTarget, "provider detail disappeared before fetch",
                       {{"endpoint", step.endpoint.value_or("")}});
            continue;
        }
        run.errors.push_back(error.display());
        // Further details would meet the same refusal, so fetching stops. Returning true still
        // lets the steps after the save run, and the recorded error holds the cursor where it was.
        if (error.kind == pc::ProviderErrorKind::RateLimited ||
            error.kind == pc::ProviderErrorKind::TokenExpired) {
            return true;
        }
        if (fetch.internal_failure()) {
            return false;
        }
    }
    return true;
}

// `continuation` is true when the run resumes from a stored page token. Steps marked
// first_page_only are then passed over and write no output variable in that run.
void run_sequence(StrategyRun& run, const std::vector<pc::SequenceStep>& steps, bool continuation) {
    for (std::size_t i = 0; i < steps.size();) {
        const pc::SequenceStep& step = steps[i];
        if (continuation && step.first_page_only.value_or(false)) {
            ++i;
            continue;
        }
        if (step.action == "api" && step.iterate.value_or(false)) {
            // The group ends one past the next save. With list, get (iterating, i = 2), transform
            // and save at 1 to 4, the scan stops at 4, `end` becomes 5, steps 3 and 4 run per
            // detail, and the loop goes on at 5. Without a save the group reaches to the end of
            // the sequence, and min keeps `end` from passing it.
            std::size_t end = i + 1;
            while (end < steps.size() && steps[end].action != "save") {
                ++end;
            }
            end = std::min(end + 1, steps.size());
            if (!run_pipeline(run, steps, i, end)) {
                return;
            }
            i = end;
            continue;
        }
        if (auto done = run_step(run, step); !done) {
            run.errors.push_back(std::move(done.error()));
            return;
        }
        ++i;
    }
}

std::string joined(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& value : values) {
        if (!out.empty()) {
            out += ",";
        }
        out += value;
    }
    return out;
}

}  // namespace

const pc::StrategyConfig* select_strategy(const pc::ChannelState& state, std::string_view trigger,
                                          const pc::CapabilityConfig& config, rfc3339::UnixTime now,
                                          const StrategyPredicate& accept) {
    if (!config.sync || config.sync->strategies.empty()) {
        return nullptr;
    }
    std::vector<const pc::StrategyConfig*> order;
    for (const pc::StrategyConfig& strategy : config.sync->strategies) {
        order.push_back(&strategy);
    }
    // The sort must be stable: strategies of equal priority keep their configuration order, and
    // the lower number comes first.
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return a->effective_priority() < b->effective_priority();
    });
    const pc::CursorConfig* cursor = config.cursor();
    for (const pc::StrategyConfig* strategy : order) {
        if (accept && !accept(*strategy)) {
            continue;
        }
        if (!has_trigger(*strategy, trigger)) {
            continue;
        }
        const bool completed = state.is_strategy_completed(strategy->name);
        // Initial and backfill strategies are done once completed. The others repeat, and their
        // backoff counts only on "schedule", so any other trigger runs them at once.
        if (strategy->type == "initial" || strategy->backfill) {
            if (completed) {
                continue;
            }
        } else if (trigger == "schedule" && backing_off(*strategy, state, now)) {
            continue;
        }
        if (strategy->required_strategies &&
            !state.dependencies_met(*strategy->required_strategies)) {
            // The first open prerequisite found in the configuration is returned even when its own
            // triggers do not list this one. If none of the open ones is configured, the strategy
            // is passed over.
            for (const std::string& name : *strategy->required_strategies) {
                if (state.is_strategy_completed(name)) {
                    continue;
                }
                if (const pc::StrategyConfig* prerequisite = strategy_named(config, name)) {
                    return prerequisite;
                }
            }
            continue;
        }
        // Without a stored position the endpoint's cursor placeholder has nothing to stand for, so
        // the strategy waits and a later one gets its turn.
        if (cursor != nullptr && !state.cursor(cursor->position) &&
            strategy_uses_cursor(config, *strategy)) {
            continue;
        }
        return strategy;
    }
    return nullptr;
}

bool has_pending_backfill_after(const pc::ChannelState& state, std::string_view trigger,
                                const pc::CapabilityConfig& config, rfc3339::UnixTime now,
                                std::string_view name) {
    if (!config.sync) {
        return false;
    }
    const pc::StrategyConfig* ran = strategy_named(config, name);
    if (ran == nullptr || !ran->backfill) {
        return false;
    }
    const std::int32_t after = ran->effective_priority();
    // A larger number means a lower priority. The strict comparison leaves out the strategy that
    // just ran and others of equal priority.
    return select_strategy(state, trigger, config, now, [after](const pc::StrategyConfig& s) {
               return s.backfill.has_value() && s.effective_priority() > after;
           }) != nullptr;
}

bool strategy_uses_cursor(const pc::CapabilityConfig& config, const pc::StrategyConfig& strategy) {
    if (config.cursor() == nullptr) {
        return false;
    }
    const std::vector<pc::SequenceStep>* steps = config.steps_of(strategy);
    if (steps == nullptr) {
        return false;
    }
    // A step whose endpoint is not configured counts as not using the cursor; running the step
    // reports that error.
    return std::any_of(steps->begin(), steps->end(), [&](const pc::SequenceStep& step) {
        const pc::EndpointConfig* endpoint =
            step.endpoint ? config.endpoint(*step.endpoint) : nullptr;
        return endpoint != nullptr && endpoint_uses_cursor(*endpoint);
    });
}

StrategyOutcome execute_strategy(const ChannelContext& channel, pc::ChannelState& state,
                                 const pc::CapabilityConfig& config,
                                 const pc::StrategyConfig& strategy,
                                 const provider_http::ProviderRequests& client,
                                 rfc3339::UnixTime now, SettledLookup* settled) {
    const std::string& name = strategy.name;
    const pc::CursorConfig* cursor = config.cursor();
    StrategyRun run(channel, state, config, strategy, now, settled);
    run.client = &client;

    if (strategy_uses_cursor(config, strategy)) {
        snapshot_request_cursor(run);
    }
    load_backfill_window(run);
    // With "max" the stored position is the first candidate, so the run's values are measured
    // against it instead of starting from nothing.
    if (cursor != nullptr && cursor->aggregate == "max") {
        run.cursor_candidate = state.cursor(cursor->position);
    }
    // A strategy still in progress from an earlier page keeps its start time.
    if (!state.is_strategy_in_progress(name)) {
        state.start_strategy(name, rfc3339::format_numeric_offset(now));
    }

    // The page token this run continues from: a failed run hands it back, so that the page
    // whose items did not all get through is fetched again instead of being skipped.
    std::optional<std::string> start_token;
    // Copied before any step runs, because listing a page can replace the stored token. A token
    // that is not a string counts as none.
    if (const json::Value* token = state.strategy_state_value(name, "pageToken");
        token != nullptr && token->if_string() != nullptr) {
        start_token = *token->if_string();
    }
    run.resumed = start_token.has_value();

    if (const std::vector<pc::SequenceStep>* steps = config.steps_of(strategy)) {
        run_sequence(run, *steps, start_token.has_value());
    } else {
        // Recorded as an error rather than returned early, so that the bookkeeping below still
        // marks the strategy as failed.
        run.errors.push_back("strategy '" + name + "' has no resolvable sequence");
    }

    if (run.dropped_count > 0) {
        log::warn(kLogTarget, "sync: dropped provider items at convert boundary",
                  {{"channel", channel.id},
                   {"strategy", name},
                   {"dropped", run.dropped_count},
                   {"classification", "corrupt"},
                   {"transformations", joined(run.dropped_transformations)},
                   {"item_ids", joined(run.dropped_samples)},
                   {"first_error", run.first_transform_error.value_or("unknown transform error")}});
    }

    if (!run.errors.empty() && run.has_more) {
        // The listing moved past a page whose items did not all get through.
        if (start_token) {
            // Started from p2 with p3 now stored, the state gets p2 back. has_more stays true, so
            // the strategy remains in progress and the next run repeats that page.
            state.set_strategy_state(name, "pageToken", json::Value(*start_token));
        } else {
            // A run that began on the first page has no token to give back. Dropping the new one
            // makes the next run begin at the first page, and clearing has_more lets the strategy
            // end below as failed.
            state.remove_strategy_state(name, "pageToken");
            run.has_more = false;
        }
    }

    // A run with errors keeps the stored cursor: moving it past items that did not arrive
    // would lose them for every later delta.
    if (cursor != nullptr && run.cursor_candidate && run.errors.empty()) {
        state.update_provider_state({{cursor->position, json::Value(*run.cursor_candidate)}});
    }

    if (run.cursor_invalidated && cursor != nullptr) {
        // Seconds cut to whole milliseconds: 1700000000 s and 250999999 ns give 1700000000.25.
        const double at =
            static_cast<double>(now.seconds) + static_cast<double>(now.nanos / 1000000) / 1000.0;
        (void)pc::recover_invalid_cursor(state, strategy, *cursor, at);
        // The remaining pages belong to the refused cursor, so the listing is not continued.
        run.has_more = false;
        log::warn(kLogTarget,
                  "sync cursor invalidated by provider (410/404) \xE2\x80\x94 falling back to full "
                  "re-sync",
                  {{"channel", channel.id}, {"strategy", name}});
    }

    account_backfill_run(run);

    // While pages remain the strategy stays in progress. Once the listing ends without errors and
    // a backfill window is active, step_backfill_window decides whether the strategy is finished.
    // After an error the window is not stepped and the strategy ends as failed.
    bool finish = !run.has_more;
    if (!run.has_more && strategy.backfill && run.errors.empty() && run.backfill_active) {
        finish = step_backfill_window(run);
    }
    if (finish) {
        state.complete_strategy(name, run.errors.empty(), rfc3339::format_numeric_offset(now),
                                std::nullopt);
    }
    return take_outcome(run);
}

}  // namespace corvanta_core::provider_sync::channel
