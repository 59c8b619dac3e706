/*
 * Decides which sync strategy a channel runs next and supplies the steps around a run: filling
 * templates, capturing a new cursor, recovering from a rejected one and walking backfill windows
 * into the past. These steps work on the ChannelState and configuration passed in. For a backfill,
 * begin_backfill_window gives the bounds, record_backfill_run adds up what runs found, and
 * finish_backfill_window uses those totals to stop or to store the next window. Totals must
 * therefore be recorded before the window is finished.
 */
#include "provider_config/strategy.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/rfc3339.hpp"
#include "transform/transform.hpp"

namespace corvanta_core::provider_config {

namespace json = corvanta_base::json;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr std::int64_t kEarliest = -62135596800;
constexpr std::int64_t kLatest = 253402300799;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Addition overflows only when both operands have the same sign, so the sign of `b` tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        // Neither factor can be zero after an overflow, so differing signs mean the true product
        // lies below the minimum.
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max();
    }
    return r;
}

// A strategy declared for "startup" also answers "schedule", but one declared for "schedule" does
// not answer "startup".
bool has_trigger(const StrategyConfig& s, std::string_view trigger) {
    for (const std::string& t : s.triggers) {
        if (t == trigger || (trigger == "schedule" && t == "startup")) {
            return true;
        }
    }
    return false;
}

const StrategyConfig* strategy_named(const CapabilityConfig& config, std::string_view name) {
    // `config.sync` must be set; find_next_strategy_at checks it before calling. The first
    // strategy of that name wins.
    for (const StrategyConfig& s : config.sync->strategies) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

// Held back by backoff: completed with a parsable completedAt, and now < completedAt + backoff.
bool held_back(const StrategyConfig& s, const ChannelState& state, std::int64_t now) {
    if (!s.backoff || *s.backoff <= 0) {
        return false;
    }
    const auto completed_at = state.strategy_completed_at(s.name);
    if (!completed_at) {
        return false;
    }
    auto at = corvanta_base::rfc3339::parse(*completed_at);
    if (!at) {
        return false;
    }
    // Completed at second 100.5 with a backoff of 60, a strategy is held at 160 and free at 161;
    // completed at exactly 100, it is free at 160.
    const std::int64_t until = saturating_add(at->seconds, *s.backoff);
    // A completion with a fraction of a second is held back through that whole second.
    return now < until || (now == until && at->nanos > 0);
}

std::optional<std::int64_t> stored_integer(const ChannelState& state, std::string_view name,
                                           std::string_view key) {
    const json::Value* v = state.strategy_state_value(name, key);
    if (v == nullptr) {
        return std::nullopt;
    }
    // A value of another type counts as absent, so callers fall back to their defaults.
    if (const std::int64_t* i = v->if_int()) {
        return *i;
    }
    return std::nullopt;
}

// Unsigned decimal integer of at most 128 bits, with an optional leading "+".
__extension__ using Wide = unsigned __int128;

std::optional<Wide> unsigned_decimal(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    Wide value = 0;
    constexpr Wide kMax = ~Wide{0};
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, so `value` cannot wrap. With a limit of 255, 25 followed by 5
        // would pass, as 250 / 10 is 25, while 25 followed by 6 would fail, as 249 / 10 is 24.
        if (value > (kMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

// ---- Choice --------------------------------------------------------------------------------

bool strategy_needs_cursor(const StrategyConfig& strategy, const CapabilityConfig& config) {
    const auto* steps = config.steps_of(strategy);
    if (steps == nullptr) {
        return false;
    }
    for (const SequenceStep& step : *steps) {
        if (!step.endpoint) {
            continue;
        }
        const EndpointConfig* e = config.endpoint(*step.endpoint);
        if (e == nullptr) {
            continue;
        }
        if (e->path.find("{{cursor.") != std::string::npos) {
            return true;
        }
        // Only params that are strings themselves are searched; text nested in an array or object
        // is not looked at.
        for (const auto& [_, v] : e->params) {
            if (const std::string* s = v.if_string();
                s != nullptr && s->find("{{cursor.") != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

const StrategyConfig* find_next_strategy_at(const ChannelState& state, std::string_view trigger,
                                            const CapabilityConfig& config,
                                            std::optional<std::int64_t> now_seconds) {
    if (!config.sync) {
        return nullptr;
    }
    // The list points into `config`, and one of these pointers is returned, so the result is valid
    // only while the config's strategies stay in place.
    std::vector<const StrategyConfig*> order;
    order.reserve(config.sync->strategies.size());
    for (const StrategyConfig& s : config.sync->strategies) {
        order.push_back(&s);
    }
    // Lower priority values come first, and the stable sort keeps declaration order among equals.
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return a->effective_priority() < b->effective_priority();
    });

    // A strategy in progress goes first, whatever its trigger, backoff, prerequisites or cursor.
    // Backfills are left out here and have to pass the tests of the second loop.
    for (const StrategyConfig* s : order) {
        if (!s->backfill && state.is_strategy_in_progress(s->name)) {
            return s;
        }
    }

    const CursorConfig* cursor = config.cursor();
    const bool has_cursor = cursor != nullptr && state.cursor(cursor->position).has_value();
    for (const StrategyConfig* s : order) {
        if (!has_trigger(*s, trigger)) {
            continue;
        }
        const bool completed = state.is_strategy_completed(s->name);
        if (completed && (s->type == "initial" || s->backfill)) {
            continue;
        }
        // Backoff applies to the "schedule" trigger alone, and only when a time is given;
        // find_next_strategy gives none.
        if (trigger == "schedule" && now_seconds && held_back(*s, state, *now_seconds)) {
            continue;
        }
        // If B requires A and A is unfinished, A is returned in place of B, without testing A's
        // own trigger, backoff or prerequisites. When none of the unfinished names is declared in
        // the config, B is skipped.
        if (s->required_strategies && !state.dependencies_met(*s->required_strategies)) {
            for (const std::string& name : *s->required_strategies) {
                if (state.is_strategy_completed(name)) {
                    continue;
                }
                if (const StrategyConfig* prerequisite = strategy_named(config, name)) {
                    return prerequisite;
                }
            }
            continue;
        }
        // render_template reports an error for a cursor placeholder without a value, so such a
        // strategy is passed over until a cursor is stored. A config that declares no cursor skips
        // this test.
        if (cursor != nullptr && !has_cursor && strategy_needs_cursor(*s, config)) {
            continue;
        }
        return s;
    }
    return nullptr;
}

const StrategyConfig* find_next_strategy(const ChannelState& state, std::string_view trigger,
                                         const CapabilityConfig& config) {
    return find_next_strategy_at(state, trigger, config, std::nullopt);
}

// ---- Templates -----------------------------------------------------------------------------

std::string render_time(std::int64_t unix_seconds, bool epoch) {
    // The limits keep the year within four digits, and they bound the epoch form as well.
    const std::int64_t t = std::clamp(unix_seconds, kEarliest, kLatest);
    return epoch ? std::to_string(t) : corvanta_base::rfc3339::format_seconds(t);
}

std::expected<std::string, TemplateError> render_template(std::string_view text,
                                                          const TemplateContext& context,
                                                          TemplateTarget target) {
    const re2::RE2& pattern = transform::template_placeholder_pattern();
    std::string out;
    out.reserve(text.size());
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece name;
    // `copied` marks the first character not yet written out. It, `input` and `name` point into
    // `text`, which the pointer steps below depend on. Filled values go to `out` only and are not
    // searched for placeholders again.
    const char* copied = text.data();
    while (re2::RE2::FindAndConsume(&input, pattern, &name)) {
        const char* match_end = input.data();
        // Steps back over "{{", which relies on the pattern capturing the name directly after the
        // braces.
        const char* match_start = name.data() - 2;
        out.append(copied, match_start);
        copied = match_end;
        const std::string_view key(name.data(), name.size());

        std::optional<std::string> value;
        if (key.starts_with("cursor.")) {
            const std::string_view cursor_name = key.substr(7);
            // The request's own cursor takes precedence over the stored one, but only under the
            // configured position name. A cursor without a value is an error, whereas other
            // unresolved placeholders stay as written.
            if (context.cursor != nullptr && cursor_name == context.cursor->position &&
                context.request_cursor) {
                value = context.request_cursor;
            } else if (context.state != nullptr) {
                value = context.state->cursor(cursor_name);
            }
            if (!value) {
                return std::unexpected(
                    TemplateError{TemplateError::Kind::MissingCursor,
                                  "missing cursor value: " + std::string(cursor_name)});
            }
        } else if (key == "channel.id") {
            value = context.channel.id;
        } else if (key == "channel.name") {
            value = context.channel.name;
        } else if (key == "channel.capability") {
            value = context.channel.capability;
        } else if (key == "channel.external_id") {
            value = context.channel.external_id;
        } else if (key == "channel.color" && context.channel.color) {
            value = context.channel.color;
        } else if (context.window && context.backfill != nullptr &&
                   key == context.backfill->min_var.value_or("backfill_min")) {
            // Offsets are days from now: with now at 1700000000 and start_days at -30, the time is
            // 1700000000 - 2592000 = 1697408000. The window names are tested before the "now"
            // names, so they win if a configured name equals one of those.
            value = render_time(
                saturating_add(context.now_seconds,
                               saturating_mul(context.window->start_days, kSecondsPerDay)),
                context.backfill->epoch_format());
        } else if (context.window && context.backfill != nullptr &&
                   key == context.backfill->max_var.value_or("backfill_max")) {
            value = render_time(
                saturating_add(context.now_seconds,
                               saturating_mul(context.window->end_days, kSecondsPerDay)),
                context.backfill->epoch_format());
        } else {
            static constexpr std::pair<std::string_view, std::int64_t> kNow[] = {
                {"now", 0},
                {"now_plus_1d", 86400},
                {"now_plus_7d", 604800},
                {"now_plus_30d", 2592000},
                {"now_plus_90d", 7776000},
                {"now_minus_1d", -86400},
                {"now_minus_7d", -604800},
                {"now_minus_30d", -2592000},
                {"now_minus_90d", -7776000},
            };
            for (const auto& [n, shift] : kNow) {
                if (key == n) {
                    value = render_time(saturating_add(context.now_seconds, shift), false);
                }
            }
        }
        if (!value) {
            out.append(match_start, match_end);
            continue;
        }
        // A path value is encoded and can be refused, for example when a channel field is empty;
        // for other targets the text goes in unencoded.
        if (target == TemplateTarget::Path) {
            auto encoded = encode_path_value(*value, "placeholder `" + std::string(key) + "`");
            if (!encoded) {
                return std::unexpected(
                    TemplateError{TemplateError::Kind::UnsafePathValue, encoded.error().message});
            }
            out += *encoded;
        } else {
            out += *value;
        }
    }
    out.append(copied, text.data() + text.size());
    return out;
}

std::string render_item_template(std::string_view text, const json::Value& item) {
    const re2::RE2& pattern = transform::item_placeholder_pattern();
    std::string out;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece member;
    const char* copied = text.data();
    const json::Object* obj = item.if_object();
    while (re2::RE2::FindAndConsume(&input, pattern, &member)) {
        const char* match_end = input.data();
        const char* match_start = member.data() - 7;  // "{{item."
        out.append(copied, match_start);
        copied = match_end;
        // An item that is not an object has no members to offer, so its placeholders stay as
        // written, as does one whose member is missing.
        const json::Value* v =
            obj == nullptr ? nullptr : obj->find(std::string_view(member.data(), member.size()));
        if (v == nullptr) {
            out.append(match_start, match_end);
        } else {
            out += transform::value_to_text(*v);
        }
    }
    out.append(copied, text.data() + text.size());
    return out;
}

// ---- Cursor capture ------------------------------------------------------------------------

CursorCapture::CursorCapture(const CursorConfig& cursor, std::optional<std::string> stored)
    : cursor_(&cursor) {
    // For "max" the stored cursor takes part in the comparison, so a smaller value cannot replace
    // it. Other aggregates start empty. The config is kept by pointer and must outlive the
    // capture.
    if (cursor.aggregate == "max") {
        candidate_ = std::move(stored);
    }
}

void CursorCapture::offer(const json::Value& item) {
    const json::Value* v = transform::extract_value(item, cursor_->source);
    if (v != nullptr) {
        offer_text(transform::value_to_text(*v));
    }
}

void CursorCapture::offer_text(std::string value) {
    // Outside "max" the last value offered wins, whatever its size.
    if (cursor_->aggregate != "max" || !candidate_) {
        candidate_ = std::move(value);
        return;
    }
    // Numbers of different length cannot be compared as text: "10" sorts before "9" but is larger.
    // If either side is not a plain unsigned number, both are compared as text, which puts
    // timestamps of one fixed-width format in time order.
    const auto a = unsigned_decimal(*candidate_);
    const auto b = unsigned_decimal(value);
    if (a && b) {
        if (*b > *a) {
            candidate_ = std::move(value);
        }
        return;
    }
    if (!(value < *candidate_)) {
        candidate_ = std::move(value);
    }
}

// ---- Cursor invalidation -------------------------------------------------------------------

bool invalidates_cursor(int http_status, std::string_view body) {
    // The body matters only for status 400, and the marker must match in exact case.
    return http_status == 410 || http_status == 404 ||
           (http_status == 400 && body.find("EXPIRED_SYNC_TOKEN") != std::string_view::npos);
}

bool recover_invalid_cursor(ChannelState& state, const StrategyConfig& strategy,
                            const CursorConfig& cursor, double now_seconds) {
    // With no stored cursor nothing is changed, not even the recovery time, and the caller learns
    // that there was nothing to recover.
    if (!state.cursor(cursor.position)) {
        return false;
    }
    state.clear_cursor(cursor.position);
    state.remove_strategy_state(strategy.name, "pageToken");
    if (strategy.required_strategies) {
        // A prerequisite that no longer counts as completed is what find_next_strategy_at returns
        // in place of this strategy, which lets it run again first.
        for (const std::string& name : *strategy.required_strategies) {
            state.reset_strategy(name);
        }
    }
    state.last_cursor_recovery_at = now_seconds;
    return true;
}

// ---- Backfill windows ----------------------------------------------------------------------

BackfillWindow begin_backfill_window(const BackfillConfig& backfill, const ChannelState& state,
                                     std::string_view name) {
    // Offsets are days from now, negative for the past. With nothing stored, forward_days 7 and a
    // step of 30 give the window from -23 to 7; later windows take the bounds that
    // finish_backfill_window stored.
    BackfillWindow w;
    w.end_days =
        stored_integer(state, name, "backfillMaxOffsetDays").value_or(backfill.forward_days);
    const auto stored_step = stored_integer(state, name, "backfillStepDays");
    w.step_days = stored_step && *stored_step >= 1 ? *stored_step : backfill.step_days();
    w.start_days = stored_integer(state, name, "backfillMinOffsetDays")
                       .value_or(saturating_sub(w.end_days, w.step_days));
    return w;
}

void record_backfill_run(ChannelState& state, std::string_view name, std::int64_t saved,
                         std::int64_t listed) {
    // Adds to the stored total, so several runs over one window accumulate until
    // finish_backfill_window moves on and sets both totals to zero. A missing total counts as
    // zero.
    const auto add = [&](std::string_view key, std::int64_t n) {
        state.set_strategy_state(
            name, key,
            json::Value(saturating_add(stored_integer(state, name, key).value_or(0), n)));
    };
    add("backfillWindowItems", saved);
    add("backfillWindowListed", listed);
}

BackfillProgress finish_backfill_window(const BackfillConfig& backfill, ChannelState& state,
                                        std::string_view name, const BackfillWindow& window) {
    const std::int64_t walked =
        saturating_add(stored_integer(state, name, "backfillWindowsWalked").value_or(0), 1);
    const std::int64_t listed = stored_integer(state, name, "backfillWindowListed").value_or(0);
    // Counts empty windows in a row: a window that listed anything sets the count back to zero.
    // Items listed decide this, not items saved, so a window that listed items but saved none is
    // not empty.
    const std::int64_t empty =
        listed == 0
            ? saturating_add(stored_integer(state, name, "backfillEmptyWindows").value_or(0), 1)
            : 0;
    const std::int64_t cap = backfill.window_cap();
    // A configured floor replaces the rule of three empty windows. With floor_days 365, a window
    // starting at -370 ends the backfill with "floor".
    if (backfill.floor_days) {
        if (window.start_days <= saturating_sub(0, *backfill.floor_days)) {
            return {true, "floor", 0};
        }
    } else if (empty >= 3) {
        return {true, "exhausted", 0};
    }
    // `walked` includes this window, so a cap of 12 stops after the twelfth. The returns that end
    // the backfill leave the stored state as it was.
    if (walked >= cap) {
        return {true, "cap", 0};
    }
    // At least one day, so next_window_days is not given a zero or negative span.
    const std::int64_t span =
        std::max<std::int64_t>(saturating_sub(window.end_days, window.start_days), 1);
    const std::int64_t items = stored_integer(state, name, "backfillWindowItems").value_or(0);
    const std::int64_t next = backfill.next_window_days(span, items);
    // The next window ends where this one starts: after -23 to 7, a next size of 30 gives -53 to
    // -23.
    state.set_strategy_state(name, "backfillMinOffsetDays",
                             json::Value(saturating_sub(window.start_days, next)));
    state.set_strategy_state(name, "backfillMaxOffsetDays", json::Value(window.start_days));
    state.set_strategy_state(name, "backfillStepDays", json::Value(next));
    state.set_strategy_state(name, "backfillEmptyWindows", json::Value(empty));
    state.set_strategy_state(name, "backfillWindowsWalked", json::Value(walked));
    // The totals belong to a single window; left in place, they would count towards the next one's
    // size and hide that it was empty.
    state.set_strategy_state(name, "backfillWindowItems", json::Value(0));
    state.set_strategy_state(name, "backfillWindowListed", json::Value(0));
    return {false, {}, next};
}

}  // namespace corvanta_core::provider_config
