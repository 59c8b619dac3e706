#pragma once

// The capabilities of the integration catalogue (`capability`): the kinds of data a provider
// can sync, shared by all providers; a channel's `capability` column holds the slug. Per device;
// observable.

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

struct CapabilityTable {
    using Record = Capability;
    using Filter = CapabilityFilter;
    using Observer = CapabilityObserver;
    static constexpr std::string_view kName = "capability";
    static constexpr std::string_view kColumns = "id, name, slug, description, created_at";
    static constexpr records::RecordMapper<Capability, std::string, std::string, std::string,
                                           std::optional<std::string>, double>
        from_row{};

    // By name, then id (byte order).
    [[nodiscard]] static DatabaseResult<std::vector<Capability>> list(
        sqlite::Connection& conn, const CapabilityFilter& filter);
    // Insert or update in place (every column, junction rows untouched).
    [[nodiscard]] static DatabaseResult<> upsert(const Database& database,
                                                 const Capability& record);
};

// Not found: "capability <id>". Removing a row removes its junction rows.
using CapabilityRepository = records::IdTableRepository<CapabilityTable>;

}  // namespace corvanta_core::storage::capability
