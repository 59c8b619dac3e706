#pragma once

// The pure rules of sync strategies: which strategy a trigger selects, how request templates are
// filled, how the next cursor is chosen among stored items, and how a backfill walks windows of
// whole days back through history. Running a batch (requests, persistence, logging) belongs to
// the executor, which applies these rules.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_config/request.hpp"

namespace corvanta_core::provider_config {

// ---- Choice --------------------------------------------------------------------------------

// The strategy to run for `trigger` ("connect", "schedule", "startup", ...), or nullptr.
// `now_seconds` (seconds since the epoch) lets the "schedule" trigger honour `backoff`; without
// it backoff is never applied. Never fails.
[[nodiscard]] const StrategyConfig* find_next_strategy_at(const ChannelState& state,
                                                          std::string_view trigger,
                                                          const CapabilityConfig& config,
                                                          std::optional<std::int64_t> now_seconds);
[[nodiscard]] const StrategyConfig* find_next_strategy(const ChannelState& state,
                                                       std::string_view trigger,
                                                       const CapabilityConfig& config);

// A strategy needs a cursor when a step of its sequence names an endpoint whose path, or one of
// whose string parameters, holds "{{cursor.".
[[nodiscard]] bool strategy_needs_cursor(const StrategyConfig& strategy,
                                         const CapabilityConfig& config);

// ---- Templates -----------------------------------------------------------------------------

struct ChannelInfo {
    std::string id;
    std::string name;
    std::string capability;
    std::string external_id;
    std::optional<std::string> color;
};

// An active backfill window: offsets in whole days from the run's current time.
struct BackfillWindow {
    std::int64_t start_days = 0;
    std::int64_t end_days = 0;
    std::int64_t step_days = 1;
};

struct TemplateContext {
    const ChannelState* state = nullptr;
    const CursorConfig* cursor = nullptr;       // the document's sync.cursor
    std::optional<std::string> request_cursor;  // the run's pinned "requestCursor"
    ChannelInfo channel;
    const BackfillConfig* backfill = nullptr;  // with `window`, while a window is active
    std::optional<BackfillWindow> window;
    std::int64_t now_seconds = 0;
};

enum class TemplateErrorKind { MissingCursor, UnsafePathValue };

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(TemplateErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct TemplateError : corvanta_base::error::Error<TemplateErrorKind> {};

enum class TemplateTarget {
    Text,  // values inserted as they are (query parameters, bodies)
    Path,  // values percent-encoded for a path; dot segments refused
};

// Fills the "{{name}}" placeholders of `text`: "cursor.<name>" (an error when no value is
// stored: "missing cursor value: <name>"), "channel.id|name|capability|external_id|color",
// the backfill window bounds, "now" and its fixed offsets; any other placeholder stays.
[[nodiscard]] std::expected<std::string, TemplateError> render_template(
    std::string_view text, const TemplateContext& context, TemplateTarget target);

// Fills "{{item.<member>}}" placeholders from `item`'s members (value_to_text); a member the
// item lacks leaves its placeholder.
[[nodiscard]] std::string render_item_template(std::string_view text,
                                               const corvanta_base::json::Value& item);

// A time rendered for a template: RFC 3339 UTC with whole seconds and "Z", or decimal epoch
// seconds. Times beyond the years 0001-9999 are bounded to them.
[[nodiscard]] std::string render_time(std::int64_t unix_seconds, bool epoch);

// ---- Cursor capture ------------------------------------------------------------------------

// Collects the next cursor while items are stored: "max" keeps the largest value (as numbers
// when both are unsigned decimal integers, else by bytes), anything else the last one.
class CursorCapture {
  public:
    CursorCapture(const CursorConfig& cursor, std::optional<std::string> stored);

    // Offers the item's value at `cursor.source`; items without one offer nothing.
    void offer(const corvanta_base::json::Value& item);
    void offer_text(std::string value);
    [[nodiscard]] const std::optional<std::string>& candidate() const { return candidate_; }

  private:
    const CursorConfig* cursor_;
    std::optional<std::string> candidate_;
};

// ---- Cursor invalidation -------------------------------------------------------------------

// True when a failed request of an endpoint that uses the cursor means the provider no longer
// accepts the stored cursor: HTTP 410 or 404, or 400 with "EXPIRED_SYNC_TOKEN" in the body.
[[nodiscard]] bool invalidates_cursor(int http_status, std::string_view body);

// Falls back to a full re-sync: drops the stored cursor value and the strategy's "pageToken",
// resets the strategies it requires and records the time of the recovery. Does nothing when no
// non-empty cursor value is stored; returns whether it recovered.
bool recover_invalid_cursor(ChannelState& state, const StrategyConfig& strategy,
                            const CursorConfig& cursor, double now_seconds);

// ---- Backfill windows ----------------------------------------------------------------------

// The window a run of the backfill strategy `name` takes, from its stored values or the
// configuration.
[[nodiscard]] BackfillWindow begin_backfill_window(const BackfillConfig& backfill,
                                                   const ChannelState& state,
                                                   std::string_view name);

// After a run without step errors: adds the run's stored and listed item counts.
void record_backfill_run(ChannelState& state, std::string_view name, std::int64_t saved,
                         std::int64_t listed);

struct BackfillProgress {
    bool complete = false;
    std::string_view reason;     // "floor", "cap" or "exhausted" when complete
    std::int64_t next_days = 0;  // the next window's length when not complete
};

// A finished window (no page pending): either the backfill is complete (the caller finishes the
// strategy as completed) or the next window is stored in the strategy's values.
[[nodiscard]] BackfillProgress finish_backfill_window(const BackfillConfig& backfill,
                                                      ChannelState& state, std::string_view name,
                                                      const BackfillWindow& window);

}  // namespace corvanta_core::provider_config
