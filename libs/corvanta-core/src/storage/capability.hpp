#pragma once

// The capabilities of the integration catalogue (`capability`): the kinds of data a provider
// can sync, shared by all providers; a channel's `capability` column holds the slug. Per device;
// observable.

#include "storage/database.hpp"
#include "storage/observable.hpp"

#include <memory>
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

class CapabilityRepository {
  public:
    explicit CapabilityRepository(std::shared_ptr<Database> database);

    // By name, then id (byte order).
    [[nodiscard]] DatabaseResult<std::vector<Capability>> list(
        const CapabilityFilter& filter) const;
    // Not found: "capability <id>".
    [[nodiscard]] DatabaseResult<Capability> get(std::string_view id) const;
    // Insert or update in place (every column, junction rows untouched); then refresh.
    [[nodiscard]] DatabaseResult<> upsert(const Capability& record) const;
    // Deletes the row (its junction rows go with it); refresh when a row went.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    [[nodiscard]] DatabaseResult<observable::Subscription> observe(
        CapabilityFilter filter, std::shared_ptr<CapabilityObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] observable::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    observable::ObservableTable<Capability, CapabilityFilter, CapabilityObserver> table_;
};

}  // namespace corvanta_core::storage::capability
