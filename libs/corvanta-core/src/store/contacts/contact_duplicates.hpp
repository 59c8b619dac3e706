// Groups of contacts that look like the same person, strongest signal first: a shared e-mail
// key, then a shared phone key, then the same first and last name. Pure function.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "store/contacts/contact.hpp"

namespace corvanta_core::store {

struct DuplicateGroup {
    std::string reason;             // "Shared email", "Shared phone" or "Same name"
    std::string match_value;        // the canonical address, canonical number or normalised name
    std::vector<Contact> contacts;  // full copies, at least two

    bool operator==(const DuplicateGroup&) const = default;
};

// Archived contacts are left out. A pair of contacts is reported once, under the first group
// (by kind, then by key in byte order) that holds it; a group that brings in any new pair is
// reported whole.
[[nodiscard]] std::vector<DuplicateGroup> find_duplicate_contacts(
    std::span<const Contact> contacts);

}  // namespace corvanta_core::store
