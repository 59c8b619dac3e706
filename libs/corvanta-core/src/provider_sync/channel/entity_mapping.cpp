/*
 * Turns one item saved by a sync sequence, with its JSON fields, into the record the stores write:
 * a message, an activity, a contact with its channel link, or a label. map_entity refuses fields
 * that are not an object, then picks the mapper by entity type. The mappers read through the
 * field_ functions, which give nothing for a missing or wrongly typed value, so a bad field ends
 * in a default or stays absent and does not fail the item. Labels get an id derived from their
 * key; the other records take random ids from a FreshIds object, whose block of random bytes a
 * caller can share over a batch.
 */
#include "provider_sync/channel/entity_mapping.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/random.hpp"
#include "base/rfc3339.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"

namespace corvanta_core::provider_sync::channel {

namespace {

namespace uuid = corvanta_base::uuid;

// A fresh random id. Should the system's random source fail, the id is derived from the item's
// key instead (version 5): still unique per item, and the stores keep the id of a row already
// stored for the key anyway.
std::string fresh_id(std::string_view key, std::string_view salt) {
    if (auto id = uuid::new_v4_string()) {
        return std::move(*id);
    }
    // The salt keeps records made from one item apart: a contact and its channel link share the
    // key, and without it both would get the same id. The line feed marks where the salt ends and
    // the key begins.
    std::string name(salt);
    name.push_back('\n');
    name.append(key);
    return uuid::v5(uuid::kNamespaceOid, name).to_string();
}

}  // namespace

std::string FreshIds::next(std::string_view key, std::string_view salt) {
    // Cuts ids of 16 bytes from a block of random bytes, so the system is asked once per block and
    // not once per id. The test for equality relies on the block size being a multiple of 16; with
    // another size the copy below would run past the end.
    if (used_ == block_.size()) {
        // On failure used_ stays at the end of the block, so this call falls back to fresh_id and
        // the next call tries to refill again. Old bytes are not handed out a second time.
        if (!corvanta_base::random::fill_random(block_)) {
            return fresh_id(key, salt);
        }
        used_ = 0;
    }
    uuid::Uuid id;
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(used_), id.bytes.size(),
                id.bytes.begin());
    // Moves past the bytes just copied; two ids from one block would otherwise be equal.
    used_ += id.bytes.size();
    // The upper four bits are replaced and the lower four stay random: 0xAB becomes 0x4B.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    // The top two bits become 10 and six stay random: 0xFF becomes 0xBF and 0x00 becomes 0x80.
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC variant
    return id.to_string();
}

namespace {

// Accepts a null object, so the field_ functions can be called on an optional part, such as a
// contact's metadata, without a check before each call.
const json::Value* member(const json::Object* object, std::string_view name) {
    return object == nullptr ? nullptr : object->find(name);
}

// Present only when the string has something besides white space; the text is kept untrimmed.
std::optional<std::string> non_blank_string(const json::Object* object, std::string_view name) {
    auto text = field_string(object, name);
    if (text && corvanta_base::text::trim_unicode_whitespace(*text).empty()) {
        return std::nullopt;
    }
    return text;
}

// Does not convert: the text "3" and the float 3.0 give nothing. The label counters stay absent in
// that case, which keeps "unknown" apart from zero.
std::optional<std::int64_t> field_int64(const json::Object* object, std::string_view name) {
    const json::Value* value = member(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const std::int64_t* n = value->if_int(); n != nullptr) {
        return *n;
    }
    return std::nullopt;
}

// Decides by presence, not by content: an empty string in the first value still wins over a filled
// second one.
template <class T>
std::optional<T> first_of(std::optional<T> a, std::optional<T> b) {
    return a ? std::move(a) : std::move(b);
}

// A position past the end gives nothing, so a list with one address leaves the secondary field
// unset.
std::optional<std::string> element(const std::vector<std::string>& list, std::size_t i) {
    return i < list.size() ? std::optional<std::string>(list[i]) : std::nullopt;
}

// Reads the fields with a default for what the record needs and leaves the rest absent. A default
// replaces a missing or wrongly typed value, not an empty one: a title of "" stays "", while a
// numeric title becomes "No Subject".
Message map_message(const SavedEntity& entity, const json::Object* f, double now, FreshIds& ids) {
    const std::string key = entity_key(entity);
    Message m;
    m.id = ids.next(key, "message");
    m.channel_id = entity.channel_id;
    m.key = key;
    m.title = field_string(f, "title").value_or("No Subject");
    m.preview = field_string(f, "preview").value_or("");
    // Left absent when the field is missing or null, while metadata and attachments below become
    // an empty object and an empty list.
    m.data = field_json_text(f, "data");
    m.metadata = field_json_text(f, "metadata").value_or("{}");
    m.attachments_json = field_json_text(f, "attachments").value_or("[]");
    // Fixed: a `type` among the fields is ignored here, unlike in map_activity.
    m.type = "email";
    m.priority = field_string(f, "priority").value_or("normal");
    // A message without a usable date takes the time of the pass.
    m.timestamp = field_timestamp(f, "timestamp").value_or(now);
    m.status = field_string(f, "status").value_or("pending");
    m.is_read = field_bool(f, "is_read").value_or(false);
    m.is_favorited = field_bool(f, "is_favorited").value_or(false);
    m.thread_id = field_string(f, "thread_id");
    m.sender = field_string(f, "sender");
    m.universal_reference = field_string(f, "universal_reference");
    m.list_unsubscribe = non_blank_string(f, "list_unsubscribe");
    m.list_unsubscribe_post = non_blank_string(f, "list_unsubscribe_post");
    m.source_id = "";
    m.snoozed_until = std::nullopt;
    m.created_at = now;
    m.updated_at = now;
    return m;
}

Activity map_activity(const SavedEntity& entity, const json::Object* f, double now, FreshIds& ids) {
    const std::string key = entity_key(entity);
    Activity a;
    a.id = ids.next(key, "activity");
    a.channel_id = entity.channel_id;
    a.key = key;
    a.type = field_string(f, "type").value_or("task");
    a.title = field_string(f, "title").value_or("Untitled Event");
    a.start_time = field_timestamp(f, "start_time").value_or(now);
    // Needs start_time to be set first. Without an end the activity lasts one hour: a start of
    // 1000 gives 4600. With neither, it runs from now to now plus 3600.
    a.end_time = field_timestamp(f, "end_time").value_or(a.start_time + 3600.0);
    a.mode = field_string(f, "mode").value_or("upcoming");
    a.status = field_string(f, "status").value_or("ready");
    a.color = field_string(f, "color").value_or("#007AFF");
    a.message_group_id = field_string(f, "message_group_id");
    a.description = field_string(f, "description");
    a.is_all_day = field_bool(f, "is_all_day").value_or(false);
    a.timezone = field_string(f, "timezone");
    a.location = field_string(f, "location");
    a.recurrence_rule = field_string(f, "recurrence_rule");
    a.recurring_event_id = field_string(f, "recurring_event_id");
    a.original_start_time = field_timestamp(f, "original_start_time");
    // Only a JSON integer that fits a signed 64-bit value; a float or a larger one gives 0.
    a.sequence_number = field_int64(f, "sequence_number").value_or(0);
    a.organizer = field_string(f, "organizer");
    a.attendees_json = field_json_text(f, "attendees");
    a.visibility = field_string(f, "visibility");
    a.busy_status = field_string(f, "busy_status");
    a.reminders_json = field_json_text(f, "reminders");
    a.conference_url = field_string(f, "conference_url");
    a.html_link = field_string(f, "html_link");
    a.recurrence_status = field_string(f, "recurrence_status");
    a.source_type = field_string(f, "source_type");
    a.universal_reference = field_string(f, "universal_reference");
    a.priority = field_string(f, "priority").value_or("normal");
    // These four are set without looking at the fields, so a provider value under the same name
    // has no effect; the duration is not worked out from start and end either.
    a.group_id = std::nullopt;
    a.group_sort_order = 0;
    a.snoozed_until = std::nullopt;
    a.duration = std::nullopt;
    a.created_at = now;
    a.updated_at = now;
    return a;
}

MappedContact map_contact(const SavedEntity& entity, const json::Object* f, double now,
                          FreshIds& ids) {
    const std::string key = entity_key(entity);
    // The lists back up the single fields below. Position 0 stands in for `email` and position 1
    // for `email_secondary`, each on its own: a given `email` does not shift the list. Phones work
    // the same way.
    const std::vector<std::string> emails = field_string_list(f, "emails");
    const std::vector<std::string> phones = field_string_list(f, "phones");

    Contact c;
    c.id = ids.next(key, "contact");
    c.first_name = field_string(f, "first_name");
    c.last_name = field_string(f, "last_name");
    c.middle_name = field_string(f, "middle_name");
    c.nickname = field_string(f, "nickname");
    c.title = field_string(f, "title");
    c.company = first_of(field_string(f, "organization"), field_string(f, "company"));
    c.department = field_string(f, "department");
    c.job_title = field_string(f, "job_title");
    c.email = first_of(field_string(f, "email"), element(emails, 0));
    c.email_secondary = first_of(field_string(f, "email_secondary"), element(emails, 1));
    c.phone = first_of(field_string(f, "phone"), element(phones, 0));
    c.phone_mobile = first_of(field_string(f, "phone_mobile"), element(phones, 1));
    c.phone_work = field_string(f, "phone_work");
    c.phone_home = field_string(f, "phone_home");
    c.fax = field_string(f, "fax");
    c.address_street = field_string(f, "address_street");
    c.address_city = field_string(f, "address_city");
    c.address_state = field_string(f, "address_state");
    c.address_zip = field_string(f, "address_zip");
    c.address_country = field_string(f, "address_country");
    c.website = field_string(f, "website");
    c.linked_in = field_string(f, "linked_in");
    c.twitter = field_string(f, "twitter");
    c.facebook = field_string(f, "facebook");
    c.instagram = field_string(f, "instagram");
    c.birthday = field_timestamp(f, "birthday");
    c.notes = field_string(f, "notes");
    c.avatar_url = first_of(field_string(f, "photo_url"), field_string(f, "avatar_url"));
    c.tags_json = "";
    c.groups_json = "";
    c.is_favorite = false;
    c.is_archived = false;
    c.status = "active";
    c.created_at = now;
    c.updated_at = now;

    ContactChannel link;
    link.id = ids.next(key, "contact_channel");
    // Ties the link to the contact made above, so it has to be read before `c` is moved into the
    // result at the end.
    link.contact_id = c.id;
    link.channel_id = entity.channel_id;
    link.external_id = entity.external_id;
    const json::Value* metadata = member(f, "metadata");
    // Missing metadata, metadata of another type and an empty object all become null here, and
    // field_string gives nothing for null.
    const json::Object* meta =
        metadata != nullptr && metadata->if_object() != nullptr && !metadata->if_object()->empty()
            ? metadata->if_object()
            : nullptr;
    // A resource name in the metadata replaces the item's own external id. An empty one is passed
    // over, as it would wipe the id the link is found by.
    if (auto resource = field_string(meta, "resource_name"); resource && !resource->empty()) {
        link.external_id = std::move(*resource);
    }
    if (auto etag = field_string(meta, "etag"); etag && !etag->empty()) {
        link.external_etag = std::move(*etag);
    }
    link.is_primary = true;
    link.last_synced_at = now;
    link.metadata = "{}";
    link.status = "active";
    link.created_at = now;
    link.updated_at = now;
    return MappedContact{std::move(c), std::move(link)};
}

Label map_label(const SavedEntity& entity, const json::Object* f, double now) {
    Label l;
    // Derived from the key and not random, so mapping the same label again gives the same id.
    l.id = uuid::v5(uuid::kNamespaceOid, entity_key(entity)).to_string();
    l.channel_id = entity.channel_id;
    l.external_id = entity.external_id;
    // A label without a name shows its provider id, so the name is filled whenever the id is.
    l.name = field_string(f, "name").value_or(entity.external_id);
    l.label_type = field_string(f, "label_type").value_or("user");
    l.color = field_string(f, "color");
    l.messages_total = field_int64(f, "messages_total");
    l.messages_unread = field_int64(f, "messages_unread");
    l.threads_total = field_int64(f, "threads_total");
    l.threads_unread = field_int64(f, "threads_unread");
    l.created_at = now;
    l.updated_at = now;
    return l;
}

}  // namespace

std::string entity_key(const SavedEntity& entity) {
    // Only the channel id is lowered; the external id keeps its case, so provider ids that differ
    // in case alone stay apart. "CH-1" with "m4" gives "ch-1:m4".
    std::string key = corvanta_base::text::to_lower(entity.channel_id);
    key.push_back(':');
    key.append(entity.external_id);
    return key;
}

MappedRecord map_entity(const SavedEntity& entity, double now) {
    // For a single item: the new FreshIds serves this call alone. A batch should pass its own
    // object to the other overload, or the random block is drawn again for each item.
    FreshIds ids;
    return map_entity(entity, now, ids);
}

MappedRecord map_entity(const SavedEntity& entity, double now, FreshIds& ids) {
    const json::Object* fields = entity.fields.if_object();
    // Tested before the type, so an item of an unknown type without an object is Malformed, not
    // Unmapped.
    if (fields == nullptr) {
        return Malformed{};
    }
    // Types are compared exactly, case included: "Message" matches nothing and ends as Unmapped,
    // which tells the caller that the type has no mapper, not that the item is bad.
    const std::string& type = entity.entity_type;
    if (type == "event" || type == "activity") {
        return map_activity(entity, fields, now, ids);
    }
    if (type == "message") {
        return map_message(entity, fields, now, ids);
    }
    if (type == "contact") {
        return map_contact(entity, fields, now, ids);
    }
    if (type == "label") {
        return map_label(entity, fields, now);
    }
    return Unmapped{};
}

std::optional<std::string> field_string(const json::Object* object, std::string_view name) {
    const json::Value* value = member(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::string* text = value->if_string();
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<double> field_timestamp(const json::Object* object, std::string_view name) {
    const json::Value* value = member(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Numbers are taken as seconds as they stand; milliseconds are not recognised or scaled down.
    // The unsigned case covers values too large for a signed 64-bit integer.
    if (const std::int64_t* n = value->if_int(); n != nullptr) {
        return static_cast<double>(*n);
    }
    if (const std::uint64_t* n = value->if_uint(); n != nullptr) {
        return static_cast<double>(*n);
    }
    if (const double* d = value->if_float(); d != nullptr) {
        return *d;
    }
    if (const std::string* text = value->if_string(); text != nullptr) {
        // Uses whole seconds: "2023-11-14T22:13:20.9Z" gives 1,700,000,000. Text that cannot be
        // parsed falls through to nothing, and the caller's default applies.
        if (auto parsed = corvanta_base::rfc3339::parse(*text)) {
            return static_cast<double>(parsed->seconds);
        }
    }
    return std::nullopt;
}

std::optional<std::string> field_json_text(const json::Object* object, std::string_view name) {
    const json::Value* value = member(object, name);
    // An explicit null counts as missing, so "metadata": null is stored as the default {} and not
    // as the text null. Other JSON types are accepted, and a plain string comes out with its
    // quotes.
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    // A value the writer refuses (a non-finite number, text that is not UTF-8) cannot come from
    // the strict reader; should one reach here it is left out rather than stored half-written.
    auto text = json::write_ordered(*value);
    return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
}

std::vector<std::string> field_string_list(const json::Object* object, std::string_view name) {
    std::vector<std::string> out;
    const json::Value* value = member(object, name);
    const json::Array* items = value != nullptr ? value->if_array() : nullptr;
    if (items == nullptr) {
        return out;
    }
    for (const json::Value& item : *items) {
        // Entries that are not strings are skipped, and those after them move up: ["a", 5, "b"]
        // gives "a" and "b", so "b" is at position 1. A value that is not an array gives an empty
        // list.
        if (const std::string* text = item.if_string(); text != nullptr) {
            out.push_back(*text);
        }
    }
    return out;
}

std::optional<bool> field_bool(const json::Object* object, std::string_view name) {
    const json::Value* value = member(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Only a JSON true or false counts; 1 or "true" gives nothing, and the mappers then use false.
    const bool* flag = value->if_bool();
    return flag != nullptr ? std::optional<bool>(*flag) : std::nullopt;
}

}  // namespace corvanta_core::provider_sync::channel
