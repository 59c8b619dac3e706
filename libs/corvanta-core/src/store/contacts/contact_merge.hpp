// Merging two contacts of the duplicate review: the single-value fields on which they disagree,
// and the merged contact under the user's choices. Pure functions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "store/contacts/contact.hpp"

namespace corvanta_core::store {

struct ContactMergeConflict {
    std::string key;    // stable field key, e.g. "jobTitle"; also the key of the resolutions
    std::string label;  // display label, e.g. "Job title"
    std::string primary_value;    // trimmed
    std::string secondary_value;  // trimmed

    bool operator==(const ContactMergeConflict&) const = default;
};

// The twelve mergeable single-value fields, in their fixed order, on which both contacts have
// a value and the trimmed values differ (letter case counts).
[[nodiscard]] std::vector<ContactMergeConflict> contact_merge_conflicts(const Contact& primary,
                                                                        const Contact& secondary);

// The primary contact with the secondary's data merged in. A conflict takes the secondary's
// value only when `resolutions` maps its key to exactly "secondary". `updated_at` becomes `now`.
[[nodiscard]] Contact merge_contacts(
    const Contact& primary, const Contact& secondary,
    const std::map<std::string, std::string, std::less<>>& resolutions, double now);

}  // namespace corvanta_core::store
