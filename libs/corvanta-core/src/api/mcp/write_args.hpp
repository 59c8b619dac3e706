#pragma once

// What the MCP write tools share: argument readers that reject values of the wrong type
// (unlike the lenient readers of the read tools), the three-way readers of fields a client may
// clear, the loading of the activity a call names, and the answer of a tool that created or
// changed an activity. Every failure is InvalidParams unless said otherwise; the first failing
// reader ends the call before anything is written.

#include "base/json.hpp"
#include "base/rfc3339.hpp"
#include "corvanta/activity_records.hpp"
#include "corvanta/storage_handle.hpp"
#include "mcp/tool.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanta_core::mcp {

// What a client asked for a field it may clear: leave it (the key is absent), empty it (null),
// or set it.
enum class PatchKind { Keep, Clear, Set };

template <class T>
struct Patch {
    PatchKind kind = PatchKind::Keep;
    // Meaningful for Set only.
    T value{};

    [[nodiscard]] static Patch keep() { return Patch{}; }
    [[nodiscard]] static Patch clear() { return Patch{PatchKind::Clear, T{}}; }
    [[nodiscard]] static Patch set(T v) { return Patch{PatchKind::Set, std::move(v)}; }

    friend bool operator==(const Patch&, const Patch&) = default;
};

// Keep leaves `field` alone, Clear empties it, Set replaces it.
template <class T>
void apply_patch(const Patch<T>& patch, std::optional<T>& field) {
    switch (patch.kind) {
        case PatchKind::Keep:
            break;
        case PatchKind::Clear:
            field.reset();
            break;
        case PatchKind::Set:
            field = patch.value;
            break;
    }
}

// Absent or null: none. A string that is not blank: the string unchanged. A blank string:
// "`{name}` must not be empty"; another type: "`{name}` must be a string".
[[nodiscard]] std::expected<std::optional<std::string>, ToolError> write_optional_text(
    const corvanta_base::json::Object& args, std::string_view name);

// Absent or null: none. A string: an RFC 3339 date-time (any offset, fraction kept). A number:
// Unix seconds cut toward zero; a time outside the years 0000 to 9999 is "`{name}` is not a
// valid time". Another type: "`{name}` must be a timestamp".
[[nodiscard]] std::expected<std::optional<corvanta_base::rfc3339::UnixTime>, ToolError>
write_timestamp(const corvanta_base::json::Object& args, std::string_view name);

// Absent: Keep. Null: Clear. A string that is not blank: Set with the text trimmed of white
// space. A blank string: "`{name}` must not be empty — pass null to clear it"; another type:
// "`{name}` must be a string".
[[nodiscard]] std::expected<Patch<std::string>, ToolError> clearable_str(
    const corvanta_base::json::Object& args, std::string_view name);

// "snooze": absent Keep, null Clear, otherwise the time `write_timestamp` reads (its errors).
[[nodiscard]] std::expected<Patch<corvanta_base::rfc3339::UnixTime>, ToolError> snooze_arg(
    const corvanta_base::json::Object& args);

// "priority": exactly "low", "normal" or "high"; another string is "`priority` must be one of
// low, normal, high". Any value that is not a string counts as absent.
[[nodiscard]] std::expected<std::optional<std::string>, ToolError> priority_arg(
    const corvanta_base::json::Object& args);

// "effort_minutes": absent Keep, null Clear, a JSON integer from 1 to 480 Set. Every other
// number (30.0 included) is out of range; another type is "`effort_minutes` must be a whole
// number of minutes".
[[nodiscard]] std::expected<Patch<std::int64_t>, ToolError> effort_minutes_arg(
    const corvanta_base::json::Object& args);

// "group": `clearable_str`, then a Set text resolved to a group id (groups::resolve_group: its
// ambiguous and unknown texts, Storage when the groups cannot be listed).
[[nodiscard]] std::expected<Patch<std::string>, ToolError> group_arg(
    const StorageHandle& storage, const corvanta_base::json::Object& args);

// "recurrence_rule": `write_optional_text`, then the rule must read as a recurrence the
// activity planning can follow: a valid FREQ, and no part it would drop or misread (unknown
// keys, unreadable values, a COUNT below 1). The text is answered as sent.
[[nodiscard]] std::expected<std::optional<std::string>, ToolError> recurrence_rule_arg(
    const corvanta_base::json::Object& args);

// The activity the "id" argument names (`required_str`, not trimmed). No such row is NotFound
// "no activity with id `{id}`"; any other failed read is Storage, never taken for absence.
[[nodiscard]] std::expected<Activity, ToolError> load_activity(
    const StorageHandle& storage, const corvanta_base::json::Object& args);

// The activity as the write tools report it (its group by name, its notes without the
// scheduling block).
[[nodiscard]] corvanta_base::json::Value activity_json(const StorageHandle& storage,
                                                       const Activity& activity);

// {"action": verb, "activity": activity_json, "pending_sync": whether a provider write-back of
// the activity is still queued or running}. A queue that cannot be read counts as pending.
[[nodiscard]] corvanta_base::json::Value write_result(const StorageHandle& storage,
                                                      const Activity& activity,
                                                      std::string_view verb);

}  // namespace corvanta_core::mcp
