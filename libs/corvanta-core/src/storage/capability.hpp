#pragma once

// The capabilities of the integration catalogue (`capability`): the kinds of data a provider
// can sync, shared by all providers; a channel's `capability` column holds the slug. Per device;
// observable.

#include "storage/catalogue_entry.hpp"
#include "storage/database.hpp"
#include "storage/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::storage::capability {

using database::Database;
using database::DatabaseError;
using database::DatabaseResult;

struct Capability {
    std::string id;
    std::string name;
    std::string slug;
    std::optional<std::string> description;
    double created_at = 0;

    friend bool operator==(const Capability&, const Capability&) = default;
};

struct CapabilityFilter {
    std::optional<std::string> slug;
};

class CapabilityObserver {
  public:
    virtual ~CapabilityObserver() = default;
    virtual void on_change(std::vector<Capability> snapshot) = 0;
};

inline constexpr std::string_view kTable = "capability";

using CapabilityTable =
    catalogue_entry::EntryTable<Capability, CapabilityFilter, CapabilityObserver, kTable>;

// Not found: "capability <id>". Removing a row removes its junction rows.
using CapabilityRepository = records::IdTableRepository<CapabilityTable>;

}  // namespace corvanta_core::storage::capability
