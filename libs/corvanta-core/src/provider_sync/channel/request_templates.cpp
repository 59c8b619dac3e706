/*
 * Applies the provider configuration's template, cursor and backfill rules to one strategy run,
 * reading and writing both the run and its channel state. Every rendering gathers its values from
 * the run afresh, so a pinned cursor or a backfill window reaches a request only if
 * snapshot_request_cursor or load_backfill_window ran before it. A backfill pass goes load,
 * account, step: the counts must be recorded before the step, because a window that listed nothing
 * can end the walk. Failures come back as plain text for the caller to report.
 */
#include "provider_sync/channel/request_templates.hpp"

#include <algorithm>
#include <utility>

#include "base/logging.hpp"
#include "provider_sync/channel/log_target.hpp"

namespace corvanta_core::provider_sync::channel {

namespace {

namespace log = corvanta_base::log;
namespace pc = provider_config;

// Null when the capability has no sync block or no cursor in it. The pointer leads into the run's
// configuration, so it must not outlive it.
const pc::CursorConfig* cursor_config(const StrategyRun& run) {
    return run.config.sync && run.config.sync->cursor ? &*run.config.sync->cursor : nullptr;
}

// The context points at the run's state, cursor and backfill settings instead of copying them, so
// use it at once and do not keep it.
pc::TemplateContext template_context(const StrategyRun& run) {
    pc::TemplateContext context;
    context.state = &run.state;
    context.cursor = cursor_config(run);
    context.request_cursor = run.request_cursor;
    context.channel = run.channel;
    // The run's day bounds mean nothing until load_backfill_window has set the flag; before that
    // the backfill placeholders get no window.
    if (run.strategy.backfill && run.backfill_active) {
        context.backfill = &*run.strategy.backfill;
        context.window = pc::BackfillWindow{run.backfill_min_days, run.backfill_max_days, 1};
    }
    context.now_seconds = run.now.seconds;
    return context;
}

// A missing key and a value that is not an integer both read as 0, so callers cannot tell them
// from a stored 0.
std::int64_t stored_integer(const StrategyRun& run, std::string_view key) {
    const json::Value* value = run.state.strategy_state_value(run.strategy.name, key);
    const std::int64_t* n = value != nullptr ? value->if_int() : nullptr;
    return n != nullptr ? *n : 0;
}

}  // namespace

std::expected<std::string, std::string> render_template(const StrategyRun& run,
                                                        std::string_view text,
                                                        pc::TemplateTarget target) {
    auto rendered = pc::render_template(text, template_context(run), target);
    if (!rendered) {
        return std::unexpected(rendered.error().display());
    }
    return std::move(*rendered);
}

std::expected<pc::EndpointConfig, std::string> resolve_endpoint(const StrategyRun& run,
                                                                const pc::SequenceStep& step) {
    if (!step.endpoint) {
        return std::unexpected(std::string("api step has no endpoint"));
    }
    const pc::EndpointConfig* configured = run.config.endpoint(*step.endpoint);
    if (configured == nullptr) {
        return std::unexpected("endpoint not configured: " + *step.endpoint);
    }
    // Rendering works on a copy: the configured endpoint must keep its placeholders for the next
    // page or run.
    pc::EndpointConfig endpoint = *configured;
    auto path = render_template(run, endpoint.path, pc::TemplateTarget::Path);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    endpoint.path = std::move(*path);
    for (auto& [name, value] : endpoint.params) {
        const std::string* text = value.if_string();
        // Numbers, booleans and other non-string values keep their JSON type, so a limit of 50
        // stays a number.
        if (text == nullptr) {
            continue;
        }
        auto rendered = render_template(run, *text, pc::TemplateTarget::Text);
        if (!rendered) {
            return std::unexpected(std::move(rendered.error()));
        }
        // `text` points into `value`, so the rendering has to be finished before this assignment
        // replaces the string.
        value = json::Value(std::move(*rendered));
    }
    return endpoint;
}

std::map<std::string, std::string> render_item_params(const pc::SequenceStep& step,
                                                      const json::Value& item) {
    std::map<std::string, std::string> out;
    if (!step.params) {
        return out;
    }
    for (const auto& [name, text] : *step.params) {
        out.emplace(name, pc::render_item_template(text, item));
    }
    return out;
}

void snapshot_request_cursor(StrategyRun& run) {
    const pc::CursorConfig* cursor = cursor_config(run);
    if (cursor == nullptr) {
        return;
    }
    const std::string& name = run.strategy.name;
    if (run.state.is_strategy_in_progress(name)) {
        const json::Value* pinned = run.state.strategy_state_value(name, "requestCursor");
        if (pinned != nullptr && pinned->if_string() != nullptr) {
            // Only a string counts as a pin; with no pin, or one of another type, the run uses the
            // channel's current cursor and stores nothing.
            run.request_cursor = *pinned->if_string();
        } else {
            run.request_cursor = run.state.cursor(cursor->position);
        }
        return;
    }
    run.request_cursor = run.state.cursor(cursor->position);
    // A channel without a cursor yet leaves the request cursor empty and writes no pin.
    if (run.request_cursor) {
        run.state.set_strategy_state(name, "requestCursor", json::Value(*run.request_cursor));
    }
}

void update_cursor_candidate(StrategyRun& run, const json::Value& item) {
    const pc::CursorConfig* cursor = cursor_config(run);
    if (cursor == nullptr || cursor->source.empty()) {
        return;
    }
    // The capture starts from the run's candidate (kept only by "max") and offers this item.
    pc::CursorCapture capture(*cursor, run.cursor_candidate);
    capture.offer(item);
    // An item without the source member must not erase what earlier items offered: "7" followed by
    // an item lacking it stays "7".
    if (capture.candidate()) {
        run.cursor_candidate = capture.candidate();
    }
}

void load_backfill_window(StrategyRun& run) {
    if (!run.strategy.backfill) {
        return;
    }
    const pc::BackfillWindow window =
        pc::begin_backfill_window(*run.strategy.backfill, run.state, run.strategy.name);
    run.backfill_min_days = window.start_days;
    run.backfill_max_days = window.end_days;
    run.backfill_active = true;
}

void account_backfill_run(StrategyRun& run) {
    if (!run.strategy.backfill || !run.errors.empty()) {
        return;
    }
    // Counts are unsigned here but recorded as signed 64-bit values; larger ones stop at INT64_MAX
    // instead of turning negative.
    const auto clamp = [](std::uint64_t n) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
    };
    std::uint64_t listed = 0;
    // A wrapped sum could come out as 0 and pass for an empty window, so it saturates; clamp then
    // lowers it to INT64_MAX.
    if (__builtin_add_overflow(run.listed, run.settled_skipped, &listed)) {
        listed = UINT64_MAX;
    }
    pc::record_backfill_run(run.state, run.strategy.name, clamp(run.saved.size()), clamp(listed));
}

bool step_backfill_window(StrategyRun& run) {
    if (!run.strategy.backfill) {
        return true;
    }
    const pc::BackfillWindow window{run.backfill_min_days, run.backfill_max_days,
                                    stored_integer(run, "backfillStepDays")};
    // The windows walked with this one (the completed walk does not store the count).
    std::int64_t walked = stored_integer(run, "backfillWindowsWalked");
    // The stored count covers the earlier windows, so this one is added: 0 stored gives 1 on the
    // first pass. The maximum stays put, as adding to it would overflow.
    walked = walked == INT64_MAX ? walked : walked + 1;
    const pc::BackfillProgress progress =
        pc::finish_backfill_window(*run.strategy.backfill, run.state, run.strategy.name, window);
    if (progress.complete) {
        log::info(kLogTarget, "calendar backfill complete",
                  {{"channel", run.channel.id},
                   {"strategy", run.strategy.name},
                   {"lower_offset_days", run.backfill_min_days},
                   {"windows_walked", walked},
                   {"reason", progress.reason}});
        return true;
    }
    run.has_more = true;
    // Appended in turn: GCC 12 reports a false overflow for "[" + std::string at -O2.
    std::string next = "[";
    // These reads must follow finish_backfill_window, which has by now stored the next window's
    // bounds; the run still holds the bounds just walked.
    next.append(std::to_string(stored_integer(run, "backfillMinOffsetDays")))
        .append("d, ")
        .append(std::to_string(stored_integer(run, "backfillMaxOffsetDays")))
        .append("d]");
    log::debug(
        kLogTarget, "calendar backfill advancing window",
        {{"channel", run.channel.id}, {"strategy", run.strategy.name}, {"next_window", next}});
    return false;
}

}  // namespace corvanta_core::provider_sync::channel
