#pragma once

// The on-device model catalogue (`ai_model`): the downloadable language models the cloud offers
// this device, cached by slug. Local to the device; no observers.

#include "corvanta/ai_model_records.hpp"
#include "db/database.hpp"

#include <cstdint>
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
using corvanta_core::AiModel;

class AiModelRepository {
  public:
    explicit AiModelRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // Lowest quality score first, slug ascending among equal scores.
    [[nodiscard]] DatabaseResult<std::vector<AiModel>> list() const;
    // Not found: "ai_model <slug>".
    [[nodiscard]] DatabaseResult<AiModel> get(std::string_view slug) const;
    // Inserts, or overwrites every column of the existing slug.
    [[nodiscard]] DatabaseResult<> upsert(const AiModel& model) const;
    // A missing slug is not an error.
    [[nodiscard]] DatabaseResult<> remove(std::string_view slug) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
