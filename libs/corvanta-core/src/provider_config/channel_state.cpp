/*
 * Turns a channel's sync state between JSON text and the `ChannelState` value, and carries out the
 * changes a sync makes to that value. On reading, `deserialize` parses the text and hands the root
 * node down through readers for the channel, its sync part and its strategies; the first error
 * ends the read and is passed back up. On writing, `serialize` rebuilds a JSON tree, repairing
 * text and numbers on the way, and appends the two times by hand at the end. The operations share
 * the optional `sync` part: the ones that write strategies go through `entry`, which creates the
 * path, while lookups go through `strategy_state`, which treats a missing level as not found.
 */
#include "provider_config/channel_state.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/numeric.hpp"
#include "base/text.hpp"
#include "provider_config/record_reader.hpp"

namespace corvanta_core::provider_config {

namespace json = corvanta_base::json;
using detail::FieldSpec;
using detail::Node;
using detail::Read;
using detail::RecordReader;
using Kind = ConfigError::Kind;

namespace {

// The order must match the enumerators of `StrategyStatus`: reading casts the index found here to
// the enum, and `status_text` indexes with the enum. Reordering one without the other would
// silently swap statuses.
constexpr std::array<std::string_view, 4> kStatusTexts = {"pending", "in_progress", "completed",
                                                          "failed"};

// A map of free values: a name given twice keeps its later value; inside the values no name
// may repeat.
Read<std::map<std::string, Value>> read_value_map(const Node& node, std::string_view field) {
    return detail::read_named_map<Value>(node, field,
                                         [](const Node& entry, const std::string&) -> Read<Value> {
                                             // The value is taken over whole, without a field
                                             // table to check it against, so names repeated at any
                                             // depth the check covers have to be turned down
                                             // before the copy.
                                             if (auto r = detail::check_no_repeats(entry); !r) {
                                                 return std::unexpected(r.error());
                                             }
                                             return *entry.value;
                                         });
}

// The reader below addresses fields by their position in this table, so 0 is "status" and 4 is
// "state". A field inserted in the middle shifts the numbers used there.
constexpr std::array<FieldSpec, 5> kStrategyStateFields = {
    {{"status"}, {"startedAt"}, {"completedAt"}, {"error"}, {"state"}}};

Read<StrategyState> read_strategy_state(const Node& node) {
    auto opened = RecordReader::open(node, "StrategyState", kStrategyStateFields, "strategies");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    StrategyState s;
    // If no node comes back here, `status` keeps its default, `Pending`.
    if (auto n = r.get(0, true)) {
        const std::string* text = n->value->if_string();
        if (text == nullptr) {
            return std::unexpected(detail::type_error(*n, "a status text", "status"));
        }
        // The match is exact and case-sensitive. For "completed" the loop stops at i = 2, which
        // the cast below turns into `Completed`; an unknown text runs to i = 4, the table size,
        // and is rejected before the cast, so only 0 to 3 can become a status.
        std::size_t i = 0;
        while (i < kStatusTexts.size() && kStatusTexts[i] != *text) {
            ++i;
        }
        if (i == kStatusTexts.size()) {
            return std::unexpected(detail::error_at(
                *n, Kind::InvalidValue,
                "invalid value: unknown status, expected one of `pending`, `in_progress`, "
                "`completed`, `failed` for field `status`"));
        }
        s.status = static_cast<StrategyStatus>(i);
    }
    CORVANTA_READ(s.started_at, r.optional_string(1));
    CORVANTA_READ(s.completed_at, r.optional_string(2));
    CORVANTA_READ(s.error, r.optional_string(3));
    // An absent "state" leaves the optional empty, while an empty object gives an engaged, empty
    // map. The writer keeps the two apart, leaving out the first and writing the second as {}.
    if (auto n = r.get(4)) {
        CORVANTA_READ(s.state, read_value_map(*n, "state"));
    }
    return s;
}

constexpr std::array<FieldSpec, 3> kSyncStateFields = {{{"strategies"}, {"provider"}, {"current"}}};

Read<SyncState> read_sync_state(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "SyncState", kSyncStateFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    SyncState s;
    if (auto n = r.get(0)) {
        // The map key is the strategy's name; the entry reader does not need it, so the lambda
        // ignores its second argument.
        CORVANTA_READ(s.strategies,
                      detail::read_named_map<StrategyState>(
                          *n, "strategies", [](const Node& entry, const std::string&) {
                              return read_strategy_state(entry);
                          }));
    }
    if (auto n = r.get(1)) {
        CORVANTA_READ(s.provider, read_value_map(*n, "provider"));
    }
    CORVANTA_READ(s.current, r.optional_string(2));
    return s;
}

// Positions matter here as in the tables above: 0 is the nested sync record, 1 a string, 2 and 3
// are numbers.
constexpr std::array<FieldSpec, 4> kChannelStateFields = {
    {{"sync"}, {"lastError"}, {"lastSuccessAt"}, {"lastCursorRecoveryAt"}}};

Read<ChannelState> read_channel_state(const Node& node) {
    auto opened = RecordReader::open(node, "ChannelState", kChannelStateFields);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    ChannelState c;
    if (auto n = r.get(0)) {
        CORVANTA_READ(c.sync, read_sync_state(*n, "sync"));
    }
    CORVANTA_READ(c.last_error, r.optional_string(1));
    CORVANTA_READ(c.last_success_at, r.optional_f64(2));
    CORVANTA_READ(c.last_cursor_recovery_at, r.optional_f64(3));
    return c;
}

// ---- Writing -------------------------------------------------------------------------------

Value clean(const Value& v);

Value clean_text(const std::string& s) {
    return Value(corvanta_base::text::repair_utf8(s));
}

// Keys are repaired as well as values, since invalid UTF-8 in either would stop the writer.
// Members are added in the sorted key order of the `std::map`.
Value clean_map(const std::map<std::string, Value>& m) {
    json::Object out;
    for (const auto& [k, v] : m) {
        out.set(corvanta_base::text::repair_utf8(k), clean(v));
    }
    return Value(std::move(out));
}

// The value with what the writer cannot write made writable: non-finite numbers become null,
// invalid UTF-8 is repaired.
Value clean(const Value& v) {
    if (const double* d = v.if_float()) {
        return std::isfinite(*d) ? v : Value();
    }
    if (const std::string* s = v.if_string()) {
        return clean_text(*s);
    }
    // Containers are rebuilt item by item through recursion, so a bad number or text is mended at
    // any depth without touching `v`.
    if (const json::Array* a = v.if_array()) {
        json::Array out;
        out.reserve(a->size());
        for (const Value& item : *a) {
            out.push_back(clean(item));
        }
        return Value(std::move(out));
    }
    if (const json::Object* o = v.if_object()) {
        json::Object out;
        for (const auto& [k, item] : *o) {
            out.set(corvanta_base::text::repair_utf8(k), clean(item));
        }
        return Value(std::move(out));
    }
    // What is left, such as integers, booleans and null, holds neither text nor a float and is
    // passed on unchanged.
    return v;
}

// A time as JSON number text: the shortest form that reads back to the same double, written
// without an exponent in the range of times (1700000000.0, not 1.7e+09), a whole number with
// ".0"; a non-finite value is null.
std::string time_text(double t) {
    if (!std::isfinite(t)) {
        return "null";
    }
    char buf[64];
    // Without a format argument `to_chars` picks the shorter of fixed and scientific notation, so
    // round times can come out with an exponent.
    auto res = std::to_chars(buf, buf + sizeof buf, t);
    std::string text(buf, res.ptr);
    const double magnitude = std::fabs(t);
    // The limits bound the length of the fixed form: within them it fits `buf` easily, whereas
    // 1e300 would need 301 digits. For example, 0.0001 first gives "1e-04" and is rewritten as
    // "0.0001", while 1e16 stays "1e+16".
    if (text.find('e') != std::string::npos && magnitude >= 1e-5 && magnitude < 1e16) {
        res = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed);
        text.assign(buf, res.ptr);
    }
    // Text that still has an exponent already reads as a floating-point number, so only plain
    // digits get the suffix: 0 gives "0" and then "0.0".
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

std::string_view status_text(StrategyStatus status) {
    return kStatusTexts[static_cast<std::size_t>(status)];
}

std::expected<ChannelState, ConfigError> ChannelState::deserialize(std::string_view text) {
    // `doc` is filled by `read_document` and stays in scope until the readers are done, because
    // nodes refer to their values by pointer.
    json::LocatedValue doc;
    auto root = detail::read_document(text, doc);
    if (!root) {
        return std::unexpected(std::move(root.error()));
    }
    // Building the strings and maps of the result can throw; the catch turns running out of memory
    // into an ordinary error result, so callers have one failure path here.
    try {
        return read_channel_state(*root);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ConfigError{{Kind::Syntax, "out of memory"}, 1, 0});
    }
}

std::string ChannelState::serialize() const {
    // Optional parts are written only when engaged, so an engaged but empty `sync` still yields
    // "sync":{} and survives a round trip.
    json::Object root;
    if (sync) {
        json::Object s;
        if (sync->strategies) {
            json::Object strategies;
            for (const auto& [name, st] : *sync->strategies) {
                json::Object e;
                // Status is the one member of a strategy that is not optional, so it is written
                // even for an entry that is merely pending.
                e.set("status", Value(status_text(st.status)));
                if (st.started_at) {
                    e.set("startedAt", clean_text(*st.started_at));
                }
                if (st.completed_at) {
                    e.set("completedAt", clean_text(*st.completed_at));
                }
                if (st.error) {
                    e.set("error", clean_text(*st.error));
                }
                if (st.state) {
                    e.set("state", clean_map(*st.state));
                }
                strategies.set(corvanta_base::text::repair_utf8(name), Value(std::move(e)));
            }
            s.set("strategies", Value(std::move(strategies)));
        }
        if (sync->provider) {
            s.set("provider", clean_map(*sync->provider));
        }
        if (sync->current) {
            s.set("current", clean_text(*sync->current));
        }
        root.set("sync", Value(std::move(s)));
    }
    if (last_error) {
        root.set("lastError", clean_text(*last_error));
    }
    // The times are left out of this tree on purpose, as they are added to the finished text
    // below.
    auto written = json::write_ordered(Value(std::move(root)));
    // Everything above is writable; only running out of memory is left.
    std::string text = written ? std::move(*written) : std::string("{}");
    // The times are the last members; their number form is written here.
    text.pop_back();
    // Removing the closing brace leaves "{" for an empty object, so a size of 1 means no member
    // precedes and no comma is due. With only a last success of 1700000000 the text grows from "{"
    // to {"lastSuccessAt":1700000000.0}. Keys are appended without escaping, which suits the fixed
    // plain names passed here.
    const auto append_time = [&](std::string_view key, double t) {
        text += text.size() > 1 ? ",\"" : "\"";
        text += key;
        text += "\":";
        text += time_text(t);
    };
    if (last_success_at) {
        append_time("lastSuccessAt", *last_success_at);
    }
    if (last_cursor_recovery_at) {
        append_time("lastCursorRecoveryAt", *last_cursor_recovery_at);
    }
    text += '}';
    return text;
}

// ---- Operations ----------------------------------------------------------------------------

StrategyState& ChannelState::entry(std::string_view name) {
    // After this returns, `sync` and its strategies map are engaged, and callers rely on that when
    // they touch `sync->current` unchecked. The reference points into a `std::map`, so adding
    // other strategies does not invalidate it, but erasing this one does.
    if (!sync) {
        sync.emplace();
    }
    if (!sync->strategies) {
        sync->strategies.emplace();
    }
    return (*sync->strategies)[std::string(name)];
}

// The last error describes a failure since the latest success, so a success clears it.
void ChannelState::record_success(double time) {
    last_success_at = time;
    last_error.reset();
}

void ChannelState::start_strategy(std::string_view name, std::string_view started_at) {
    // Only status and start time are replaced. A completion time, error or saved state from an
    // earlier run stays in the entry, so a strategy started again can go on from its saved values.
    StrategyState& e = entry(name);
    e.status = StrategyStatus::InProgress;
    e.started_at = std::string(started_at);
    sync->current = std::string(name);
}

void ChannelState::complete_strategy(std::string_view name, bool success,
                                     std::string_view completed_at,
                                     std::optional<std::string> error) {
    // The entry is created if the strategy was never started, in which case its start time stays
    // empty. `error` replaces the former one even when it is empty, so passing none clears an old
    // message.
    StrategyState& e = entry(name);
    e.status = success ? StrategyStatus::Completed : StrategyStatus::Failed;
    e.completed_at = std::string(completed_at);
    e.error = std::move(error);
    // Saved values serve only a run still under way; they are dropped on success and failure
    // alike, and pointers from `strategy_state_value` into them end here.
    e.state.reset();
    sync->current.reset();
}

void ChannelState::set_strategy_state(std::string_view name, std::string_view key, Value value) {
    // An existing value under the same key is overwritten; the strategy's status is left as it is.
    StrategyState& e = entry(name);
    if (!e.state) {
        e.state.emplace();
    }
    (*e.state)[std::string(key)] = std::move(value);
}

void ChannelState::remove_strategy_state(std::string_view name, std::string_view key) {
    if (!sync || !sync->strategies) {
        return;
    }
    auto it = sync->strategies->find(std::string(name));
    // Removing the last key leaves an empty map behind, not an absent one.
    if (it != sync->strategies->end() && it->second.state) {
        it->second.state->erase(std::string(key));
    }
}

const Value* ChannelState::strategy_state_value(std::string_view name, std::string_view key) const {
    // The result points into the stored map, so it holds only until that key is removed or the
    // strategy is completed or reset.
    const StrategyState* e = strategy_state(name);
    if (e == nullptr || !e->state) {
        return nullptr;
    }
    auto it = e->state->find(std::string(key));
    return it == e->state->end() ? nullptr : &it->second;
}

const StrategyState* ChannelState::strategy_state(std::string_view name) const {
    if (!sync || !sync->strategies) {
        return nullptr;
    }
    auto it = sync->strategies->find(std::string(name));
    return it == sync->strategies->end() ? nullptr : &it->second;
}

bool ChannelState::is_strategy_completed(std::string_view name) const {
    const StrategyState* e = strategy_state(name);
    return e != nullptr && e->status == StrategyStatus::Completed;
}

bool ChannelState::is_strategy_in_progress(std::string_view name) const {
    const StrategyState* e = strategy_state(name);
    return e != nullptr && e->status == StrategyStatus::InProgress;
}

std::optional<std::string> ChannelState::strategy_completed_at(std::string_view name) const {
    const StrategyState* e = strategy_state(name);
    // The status has to be checked as well as the time, because a failed strategy, or one started
    // again, can still carry a completion time.
    if (e == nullptr || e->status != StrategyStatus::Completed) {
        return std::nullopt;
    }
    return e->completed_at;
}

bool ChannelState::dependencies_met(const std::vector<std::string>& names) const {
    for (const std::string& n : names) {
        // A name with no entry counts as not completed, so an unknown dependency blocks just like
        // an unfinished one.
        if (!is_strategy_completed(n)) {
            return false;
        }
    }
    return true;
}

void ChannelState::update_provider_state(std::map<std::string, Value> values) {
    // This merges rather than replaces: {a: 1, b: 2} updated with {b: 3} becomes {a: 1, b: 3}. An
    // empty argument still creates the provider map.
    if (!sync) {
        sync.emplace();
    }
    if (!sync->provider) {
        sync->provider.emplace();
    }
    for (auto& [k, v] : values) {
        (*sync->provider)[k] = std::move(v);
    }
}

std::optional<std::string> ChannelState::cursor(std::string_view key) const {
    if (!sync || !sync->provider) {
        return std::nullopt;
    }
    auto it = sync->provider->find(std::string(key));
    if (it == sync->provider->end()) {
        return std::nullopt;
    }
    const Value& v = it->second;
    if (const std::string* s = v.if_string()) {
        // An empty string counts as no cursor, the same as a missing key.
        return s->empty() ? std::nullopt : std::optional<std::string>(*s);
    }
    if (const std::int64_t* i = v.if_int()) {
        return std::to_string(*i);
    }
    // Reached only when the value did not read as a signed integer; the result is then the upper
    // limit, 9223372036854775807, whatever the number was.
    if (v.if_uint() != nullptr) {
        return std::to_string(INT64_MAX);
    }
    if (const double* d = v.if_float()) {
        // The fraction is cut off, so 12.9 gives "12".
        return std::to_string(corvanta_base::numeric::saturating_cast<std::int64_t>(*d));
    }
    // Null, booleans, arrays and objects have no cursor form and give the same result as an absent
    // key.
    return std::nullopt;
}

void ChannelState::clear_cursor(std::string_view key) {
    if (sync && sync->provider) {
        sync->provider->erase(std::string(key));
    }
}

void ChannelState::reset_strategy(std::string_view name) {
    if (!sync) {
        return;
    }
    // With its entry gone the strategy is neither completed nor in progress, and its saved state
    // and error go with it.
    if (sync->strategies) {
        sync->strategies->erase(std::string(name));
    }
    // The running strategy is cleared only if it is the one being reset, so resetting another
    // leaves the current run recorded. This is checked even when there is no strategies map, since
    // `current` is stored separately.
    if (sync->current && *sync->current == name) {
        sync->current.reset();
    }
}

}  // namespace corvanta_core::provider_config
