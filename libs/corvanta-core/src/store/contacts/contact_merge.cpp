/*
 * Lists the fields on which two contacts disagree and builds one merged contact from both. The two
 * functions walk the same field table with the same trimming, so a key reported as a conflict is
 * one the merge will look up in the resolutions. The merge starts from a copy of the primary and
 * overwrites groups of fields by separate rules: choices for conflicts, distinct keys for e-mail
 * and phone, first present value for address and web fields, unions for tags and groups. Fields
 * without a rule keep the primary's value, and neither input is changed.
 */
#include "store/contacts/contact_merge.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "base/json.hpp"
#include "base/text.hpp"
#include "message_text/channel_normalization.hpp"

namespace corvanta_core::store {

namespace {

namespace text = corvanta_base::text;
namespace json = corvanta_base::json;
namespace cn = corvanta_core::message_text;

using Field = std::optional<std::string> Contact::*;

// The member pointer lets one loop read the same field from both contacts and write it to the
// merged one.
struct MergeableField {
    std::string_view key;
    std::string_view label;
    Field field;
};

// Row order is the order in which conflicts are listed. A row added here is both reported and
// resolvable, and the array size must be raised with it; a size larger than the number of rows
// would leave null member pointers for the loops to follow.
constexpr std::array<MergeableField, 12> kMergeableFields{{
    {"firstName", "First name", &Contact::first_name},
    {"lastName", "Last name", &Contact::last_name},
    {"middleName", "Middle name", &Contact::middle_name},
    {"nickname", "Nickname", &Contact::nickname},
    {"title", "Title", &Contact::title},
    {"company", "Company", &Contact::company},
    {"department", "Department", &Contact::department},
    {"jobTitle", "Job title", &Contact::job_title},
    {"relationship", "Relationship", &Contact::relationship},
    {"contactFrequency", "Contact frequency", &Contact::contact_frequency},
    {"referredBy", "Referred by", &Contact::referred_by},
    {"avatarUrl", "Photo", &Contact::avatar_url},
}};

// Differences in these fields are not reported as conflicts: the primary's value wins unless it is
// absent or blank.
constexpr std::array<Field, 10> kFirstPresentFields{
    &Contact::address_street, &Contact::address_city,    &Contact::address_state,
    &Contact::address_zip,    &Contact::address_country, &Contact::website,
    &Contact::linked_in,      &Contact::twitter,         &Contact::facebook,
    &Contact::instagram};

// The order sets precedence for repeated numbers: a number found in both the mobile and the fax
// slot stays in mobile.
constexpr std::array<Field, 5> kPhoneSlots{&Contact::phone_mobile, &Contact::phone_work,
                                           &Contact::phone_home, &Contact::phone, &Contact::fax};

// The trimmed value when it is not empty.
std::optional<std::string> present(const std::optional<std::string>& v) {
    if (!v) {
        return std::nullopt;
    }
    const std::string_view t = text::trim_unicode_whitespace(*v);
    if (t.empty()) {
        return std::nullopt;
    }
    return std::string(t);
}

// Tests presence, not value, so a stored 0.0 from `a` still wins over `b`.
std::optional<double> first_of(const std::optional<double>& a, const std::optional<double>& b) {
    return a ? a : b;
}

// Entries of a JSON array of strings; anything else counts as no entries.
std::vector<std::string> string_array(std::string_view json_text) {
    const auto parsed = json::parse(json_text);
    if (!parsed) {
        return {};
    }
    const json::Array* items = parsed->if_array();
    if (items == nullptr) {
        return {};
    }
    std::vector<std::string> out;
    out.reserve(items->size());
    for (const json::Value& item : *items) {
        const std::string* s = item.if_string();
        // One entry of another type discards the whole list: ["Team", 3] yields nothing, not
        // "Team".
        if (s == nullptr) {
            return {};
        }
        out.push_back(*s);
    }
    return out;
}

// The union of two string arrays: trimmed, empty entries dropped, repeats (ignoring case)
// dropped with the first written form kept; written back as a compact array.
std::string union_json(std::string_view primary, std::string_view secondary) {
    json::Value result = json::Value::array();
    std::unordered_set<std::string> seen;
    for (const std::string_view side : {primary, secondary}) {
        for (const std::string& entry : string_array(side)) {
            const std::string_view trimmed = text::trim_unicode_whitespace(entry);
            // The lower-case form serves only as the comparison key, and the trimmed original is
            // what gets written. ["Work", " VIP ", ""] joined with ["vip", "Golf", "work"] gives
            // ["Work","VIP","Golf"].
            if (trimmed.empty() || !seen.insert(text::to_lower(trimmed)).second) {
                continue;
            }
            result.push(json::Value(trimmed));
        }
    }
    const auto written = json::write_ordered(result);
    // If writing fails, the field still holds a valid empty array.
    return written ? *written : std::string("[]");
}

}  // namespace

std::vector<ContactMergeConflict> contact_merge_conflicts(const Contact& primary,
                                                          const Contact& secondary) {
    std::vector<ContactMergeConflict> out;
    for (const MergeableField& f : kMergeableFields) {
        std::optional<std::string> a = present(primary.*f.field);
        std::optional<std::string> b = present(secondary.*f.field);
        // Both sides are trimmed before the comparison, so " Lee " against "Lee" is no conflict,
        // while "anna" against "Anna" is.
        if (a && b && *a != *b) {
            out.push_back(ContactMergeConflict{std::string(f.key), std::string(f.label),
                                               std::move(*a), std::move(*b)});
        }
    }
    return out;
}

Contact merge_contacts(const Contact& primary, const Contact& secondary,
                       const std::map<std::string, std::string, std::less<>>& resolutions,
                       double now) {
    // The copy carries over what no later step sets, such as id, created_at, status, source and
    // is_archived.
    Contact merged = primary;

    for (const MergeableField& f : kMergeableFields) {
        std::optional<std::string> a = present(primary.*f.field);
        std::optional<std::string> b = present(secondary.*f.field);
        // When the secondary is blank too, `b` is empty and the field ends up absent, even if the
        // primary held spaces.
        if (!a) {
            merged.*f.field = std::move(b);
        } else if (!b || *a == *b) {
            merged.*f.field = std::move(a);
        } else {
            // The map's transparent std::less<> allows this lookup by string_view without building
            // a std::string.
            const auto it = resolutions.find(f.key);
            const bool take_secondary = it != resolutions.end() && it->second == "secondary";
            merged.*f.field = take_secondary ? std::move(b) : std::move(a);
        }
    }

    // E-mail addresses: the first two distinct by comparison key.
    std::vector<std::string> emails;
    std::unordered_set<std::string> email_keys;
    // List order is priority. If the primary has one address and the secondary two others, the
    // secondary's second is dropped, as there are only two slots.
    for (const std::optional<std::string>* v :
         {&primary.email, &primary.email_secondary, &secondary.email, &secondary.email_secondary}) {
        std::optional<std::string> address = present(*v);
        if (!address) {
            continue;
        }
        std::optional<std::string> key = cn::canonical_email(std::string_view(*address));
        // Text without a canonical form is compared in lower case, so it is still kept and can
        // fill a slot.
        if (email_keys.insert(key ? std::move(*key) : text::to_lower(*address)).second) {
            emails.push_back(std::move(*address));
        }
    }
    merged.email = emails.size() > 0 ? std::optional(emails[0]) : std::nullopt;
    merged.email_secondary = emails.size() > 1 ? std::optional(emails[1]) : std::nullopt;

    // Phone numbers slot by slot; a number already used by an earlier slot is not repeated.
    std::unordered_set<std::string> phone_keys;
    // Returns the trimmed number and also records its key, so the order of calls decides which
    // slot keeps a repeated number. Text without a canonical form is its own key, with letter case
    // kept.
    const auto take_if_new =
        [&](const std::optional<std::string>& v) -> std::optional<std::string> {
        std::optional<std::string> number = present(v);
        if (!number) {
            return std::nullopt;
        }
        std::optional<std::string> key = cn::canonical_phone(std::string_view(*number));
        if (!phone_keys.insert(key ? std::move(*key) : *number).second) {
            return std::nullopt;
        }
        return number;
    };
    // If the primary has "+1 555 010 0001" as mobile and "(555) 010-0001" as phone, the phone slot
    // counts as a repeat and the secondary's phone may fill it. The keys are shared by both
    // contacts, so a number taken from the secondary also blocks the primary's later slots. A
    // secondary number whose own slot is taken is not moved to another one.
    for (const Field slot : kPhoneSlots) {
        std::optional<std::string> value = take_if_new(primary.*slot);
        if (!value) {
            value = take_if_new(secondary.*slot);
        }
        merged.*slot = std::move(value);
    }

    for (const Field f : kFirstPresentFields) {
        std::optional<std::string> a = present(primary.*f);
        merged.*f = a ? std::move(a) : present(secondary.*f);
    }

    merged.birthday = first_of(primary.birthday, secondary.birthday);
    merged.anniversary = first_of(primary.anniversary, secondary.anniversary);
    merged.next_follow_up = first_of(primary.next_follow_up, secondary.next_follow_up);
    // The later contact time wins here, unlike the dates above, where the primary's value takes
    // precedence.
    if (primary.last_contacted_at && secondary.last_contacted_at) {
        merged.last_contacted_at = *secondary.last_contacted_at > *primary.last_contacted_at
                                       ? secondary.last_contacted_at
                                       : primary.last_contacted_at;
    } else {
        merged.last_contacted_at = first_of(primary.last_contacted_at, secondary.last_contacted_at);
    }

    merged.tags_json = union_json(primary.tags_json, secondary.tags_json);
    merged.groups_json = union_json(primary.groups_json, secondary.groups_json);
    merged.is_favorite = primary.is_favorite || secondary.is_favorite;

    std::optional<std::string> notes_a = present(primary.notes);
    std::optional<std::string> notes_b = present(secondary.notes);
    // Notes that are equal after trimming are kept once; different notes are joined by a blank
    // line, the primary's first.
    if (notes_a && notes_b && *notes_a != *notes_b) {
        merged.notes = *notes_a + "\n\n" + *notes_b;
    } else {
        merged.notes = notes_a ? std::move(notes_a) : std::move(notes_b);
    }

    merged.updated_at = now;
    return merged;
}

}  // namespace corvanta_core::store
