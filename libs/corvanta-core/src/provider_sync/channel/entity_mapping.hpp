#pragma once

// Turning one saved provider item into the record it stands for: messages, calendar events and
// other activities, contacts with their link to the channel, and labels, with the system's
// fixed field names, defaults and identity rules, so that every provider lands in the same
// tables. No input or output happens here; the item's fields are outside input and every
// reader below treats a value of another JSON kind as absent.
//
// Identity: an item's key is the channel id in lower case, ":" and the provider's identifier
// (the `key` of messages and activities). Labels take the UUID version 5 of that key in the ISO
// OID namespace, so that every device computes the same label id; the other records get a fresh
// random id, which the stores replace by the id of the row already stored for the same key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "corvanta/activity_records.hpp"
#include "corvanta/contact_records.hpp"
#include "corvanta/message_records.hpp"
#include "provider_sync/channel/run_records.hpp"

namespace corvanta_core::provider_sync::channel {

// A contact and its link to the provider channel it came from.
struct MappedContact {
    Contact contact;
    ContactChannel link;
};

// The entity type has no mapping ("task", "Message", ...).
struct Unmapped {};
// `fields` is not a JSON object.
struct Malformed {};

using MappedRecord = std::variant<Message, Activity, MappedContact, Label, Unmapped, Malformed>;

// The item's key: lower-cased channel id, ":", the external id unchanged.
[[nodiscard]] std::string entity_key(const SavedEntity& entity);

// Fresh random ids (UUID version 4) for the records of one pass, drawn from the system's random
// source a block at a time instead of one call per record. Should the source fail, each id is
// made as `map_entity` makes it alone.
class FreshIds {
  public:
    // A new id for the record of `key`; `salt` names the record kind ("message", ...).
    [[nodiscard]] std::string next(std::string_view key, std::string_view salt);

  private:
    static constexpr std::size_t kIdsPerBlock = 64;
    std::array<std::uint8_t, 16 * kIdsPerBlock> block_{};
    std::size_t used_ = 16 * kIdsPerBlock;  // nothing drawn yet
};

// Maps one item at `now` (epoch seconds, one value per pass). Never fails.
[[nodiscard]] MappedRecord map_entity(const SavedEntity& entity, double now);
// As above, the random ids taken from `ids`.
[[nodiscard]] MappedRecord map_entity(const SavedEntity& entity, double now, FreshIds& ids);

// ---- field readers over a JSON object (absent when the object or the member is missing) ----

// A JSON string only.
[[nodiscard]] std::optional<std::string> field_string(const json::Object* object,
                                                      std::string_view name);
// A JSON number as a double unchanged; an RFC 3339 string as whole epoch seconds (the offset
// applied, fractions dropped); anything else, or a string that does not parse, is absent.
[[nodiscard]] std::optional<double> field_timestamp(const json::Object* object,
                                                    std::string_view name);
// Any value but null, written back as compact JSON text (a string becomes a quoted string).
[[nodiscard]] std::optional<std::string> field_json_text(const json::Object* object,
                                                         std::string_view name);
// The string elements of an array member, in order; empty for anything else.
[[nodiscard]] std::vector<std::string> field_string_list(const json::Object* object,
                                                         std::string_view name);
// JSON true or false only.
[[nodiscard]] std::optional<bool> field_bool(const json::Object* object, std::string_view name);

}  // namespace corvanta_core::provider_sync::channel
