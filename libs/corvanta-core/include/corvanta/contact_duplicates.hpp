#pragma once

// The duplicate-contacts review: groups of contacts that look like the same person, the
// single-value fields on which two contacts disagree, and their merge. Never fail.

#include "corvanta/contact_records.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvanta_core {

struct DuplicateGroup {
    // "Shared email", "Shared phone" or "Same name".
    std::string reason;
    // The canonical address, canonical number or normalised name.
    std::string match_value;
    // Full copies, at least two.
    std::vector<Contact> contacts;

    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

struct ContactMergeConflict {
    // Stable field key, e.g. "jobTitle"; also the key of the resolutions.
    std::string key;
    // Display label, e.g. "Job title".
    std::string label;
    std::string primary_value;
    std::string secondary_value;

    friend bool operator==(const ContactMergeConflict&, const ContactMergeConflict&) = default;
};

// Strongest signal first: a shared e-mail key, a shared phone key, the same first and last
// name. Archived contacts are left out; a pair is reported once.
[[nodiscard]] std::vector<DuplicateGroup> find_duplicate_contacts(
    const std::vector<Contact>& contacts);

// The mergeable single-value fields, in their fixed order, on which both contacts have a value
// and the trimmed values differ.
[[nodiscard]] std::vector<ContactMergeConflict> contact_merge_conflicts(const Contact& primary,
                                                                        const Contact& secondary);

// The primary contact with the secondary's data merged in. A conflict takes the secondary's
// value only when `resolutions` maps its key to exactly "secondary". `updated_at` becomes `now`.
[[nodiscard]] Contact merge_contacts(
    const Contact& primary, const Contact& secondary,
    const std::map<std::string, std::string, std::less<>>& resolutions, double now);

}  // namespace corvanta_core
