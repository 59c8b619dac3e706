#pragma once

// Provider labels and folders of mail channels (`label`) with the counters the provider reports.
// Provider sync derives each row's id from the channel and the provider's label id, so the same
// label always lands on the same row. Per device; no observers.

#include "corvanta/message_records.hpp"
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

// The records are public (the storage handle hands them out).
using corvanta_core::Label;
using corvanta_core::LabelFilter;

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
