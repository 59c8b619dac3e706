/*
 * Puts the indexes of non-archived contacts into three maps, keyed by canonical e-mail, canonical
 * phone and lower-case full name, then turns buckets into groups. The maps are walked in that
 * order with sorted keys, and a bucket needs two different ids to count. One set of reported id
 * pairs is shared by the three walks, so a later bucket that adds no new pair is dropped. Contacts
 * are copied only once a group is built.
 */
#include "store/contacts/contact_duplicates.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"
#include "message_text/channel_normalization.hpp"

namespace corvanta_core::store {

namespace {

namespace text = corvanta_base::text;
namespace cn = corvanta_core::message_text;

using Buckets = std::unordered_map<std::string, std::vector<std::size_t>>;

// `seen` holds the keys this contact has already used for the current kind. Without it, the same
// number in two phone slots would put one contact into the bucket twice. A value with no canonical
// key is skipped.
void add_key(Buckets& buckets, std::vector<std::string>& seen, std::optional<std::string> key,
             std::size_t index) {
    if (!key || std::find(seen.begin(), seen.end(), *key) != seen.end()) {
        return;
    }
    buckets[*key].push_back(index);
    seen.push_back(std::move(*key));
}

// The result borrows the string, so it is valid only while the optional lives and is unchanged.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
    if (!s) {
        return std::nullopt;
    }
    return std::string_view(*s);
}

// A pair of ids, the smaller first; length-prefixed so that no two pairs share a key.
std::string pair_key(std::string_view a, std::string_view b) {
    if (b < a) {
        std::swap(a, b);
    }
    // Ids "ab" and "c" give "2:abc", while "a" and "bc" give "1:abc"; without the length both
    // would be "abc".
    std::string key = std::to_string(a.size());
    key.push_back(':');
    key.append(a);
    key.append(b);
    return key;
}

}  // namespace

std::vector<DuplicateGroup> find_duplicate_contacts(std::span<const Contact> contacts) {
    std::vector<std::size_t> live;
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        if (!contacts[i].is_archived) {
            live.push_back(i);
        }
    }

    Buckets by_email;
    Buckets by_phone;
    Buckets by_name;
    for (const std::size_t i : live) {
        const Contact& c = contacts[i];
        std::vector<std::string> seen;
        for (const auto* field : {&c.email, &c.email_secondary}) {
            add_key(by_email, seen, cn::canonical_email(view(*field)), i);
        }
        seen.clear();
        for (const auto* field :
             {&c.phone_mobile, &c.phone_work, &c.phone_home, &c.phone, &c.fax}) {
            add_key(by_phone, seen, cn::canonical_phone(view(*field)), i);
        }
        const std::string_view first =
            c.first_name ? text::trim_unicode_whitespace(*c.first_name) : std::string_view();
        const std::string_view last =
            c.last_name ? text::trim_unicode_whitespace(*c.last_name) : std::string_view();
        // One name part alone is too weak to match on. " Ann " and "LEE" become "ann lee".
        if (!first.empty() && !last.empty()) {
            by_name[text::to_lower(first) + " " + text::to_lower(last)].push_back(i);
        }
    }

    std::vector<DuplicateGroup> groups;
    std::unordered_set<std::string> reported;
    const std::array<std::pair<std::string_view, const Buckets*>, 3> kinds{{
        {"Shared email", &by_email},
        {"Shared phone", &by_phone},
        {"Same name", &by_name},
    }};
    for (const auto& [reason, buckets] : kinds) {
        // Iteration order of an unordered map is unspecified, so the keys are sorted to give
        // repeatable output. The pointers stay valid because the maps no longer change.
        std::vector<const std::string*> keys;
        keys.reserve(buckets->size());
        for (const auto& entry : *buckets) {
            keys.push_back(&entry.first);
        }
        std::sort(keys.begin(), keys.end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
        for (const std::string* key : keys) {
            std::vector<std::size_t> members;
            // The input may list the same contact twice; the first index for each id is kept, so a
            // contact does not form a group with itself.
            std::unordered_set<std::string_view> ids;
            for (const std::size_t i : buckets->at(*key)) {
                if (ids.insert(contacts[i].id).second) {
                    members.push_back(i);
                }
            }
            if (members.size() < 2) {
                continue;
            }
            std::vector<std::string> pairs;
            for (std::size_t a = 0; a < members.size(); ++a) {
                for (std::size_t b = a + 1; b < members.size(); ++b) {
                    pairs.push_back(pair_key(contacts[members[a]].id, contacts[members[b]].id));
                }
            }
            // With a-b reported by e-mail and b-c by phone, a name bucket of a, b and c still
            // brings a-c, so it is reported with its three members. A name bucket of just a and b
            // is skipped.
            if (std::all_of(pairs.begin(), pairs.end(),
                            [&](const std::string& p) { return reported.contains(p); })) {
                continue;
            }
            reported.insert(pairs.begin(), pairs.end());
            DuplicateGroup group;
            group.reason = std::string(reason);
            group.match_value = *key;
            group.contacts.reserve(members.size());
            for (const std::size_t i : members) {
                group.contacts.push_back(contacts[i]);
            }
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

}  // namespace corvanta_core::store
