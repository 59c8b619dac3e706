#pragma once

// Saved inbox views: a named filter, search text, covered channels, optional obligation filter,
// display order, pinned flag and icon. The filter and channel list are the application's JSON
// text, stored as given and never parsed here. No observers.

#include "corvanta/saved_view_records.hpp"
#include "db/database.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::SavedView;

class SavedViewRepository {
  public:
    explicit SavedViewRepository(std::shared_ptr<Database> db);

    // Pinned first, then ascending sort order, creation time and id.
    [[nodiscard]] DatabaseResult<std::vector<SavedView>> list() const;
    // Insert, or replace every column but `id` and `created_at`.
    [[nodiscard]] DatabaseResult<> upsert(const SavedView& view) const;
    // `delete`: an unknown id is no error.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

  private:
    std::shared_ptr<Database> db_;
};

}  // namespace corvanta_core::store
