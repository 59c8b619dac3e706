#pragma once

// Saved inbox views: a named filter, search text, covered channels, optional obligation filter,
// display order, pinned flag and icon. The filter and channel list are the application's JSON
// text, stored as given and never parsed here. No observers.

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

struct SavedView {
    std::string id;
    std::string name;
    std::string filter_json;
    std::string search_text;
    std::string source_channel_ids_json = "[]";
    std::optional<std::string> obligation;
    double sort_order = 0;
    bool pinned = false;
    std::optional<std::string> icon;
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const SavedView&, const SavedView&) = default;
};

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
