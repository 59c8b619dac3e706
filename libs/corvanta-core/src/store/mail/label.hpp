#pragma once

// Provider labels and folders of mail channels (`label`) with the counters the provider reports.
// Provider sync derives each row's id from the channel and the provider's label id, so the same
// label always lands on the same row. Per device; no observers.

#include "db/database.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

struct Label {
    std::string id;
    std::optional<std::string> channel_id;
    // The provider's label id.
    std::string external_id;
    std::string name;
    // "system" for the provider's built-in labels, otherwise "user".
    std::string label_type;
    std::optional<std::string> color;
    std::optional<std::int64_t> messages_total;
    std::optional<std::int64_t> messages_unread;
    std::optional<std::int64_t> threads_total;
    std::optional<std::int64_t> threads_unread;
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const Label&, const Label&) = default;
};

struct LabelFilter {
    std::optional<std::string> channel_id;
};

class LabelRepository {
  public:
    explicit LabelRepository(std::shared_ptr<Database> database) : database_(std::move(database)) {}

    // Labels of kind exactly "system" first, then the others; names ignoring ASCII case.
    [[nodiscard]] DatabaseResult<std::vector<Label>> list(const LabelFilter& filter) const;
    // Inserts, or updates the known id: colour and counters change only when present, and
    // created_at keeps its first value.
    [[nodiscard]] DatabaseResult<> upsert(const Label& label) const;
    // Deletes the channel's labels whose external id is not kept; an empty keep list deletes
    // nothing. The keep list goes as one JSON array parameter, so its length is not bound by
    // SQLite's parameter limit. Returns the number deleted.
    [[nodiscard]] DatabaseResult<std::int64_t> prune_channel_except(
        std::string_view channel_id, std::span<const std::string> keep_external_ids) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
