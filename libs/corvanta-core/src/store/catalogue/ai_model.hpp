#pragma once

// The on-device model catalogue (`ai_model`): the downloadable language models the cloud offers
// this device, cached by slug. Local to the device; no observers.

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

struct AiModel {
    std::string slug;
    std::string name;
    std::optional<std::string> description;
    // The download size as text.
    std::string size;
    std::string filename;
    std::string download_url;
    std::string sha256_checksum;
    std::int32_t min_memory_gb = 0;
    bool requires_neural_engine = false;
    std::optional<std::string> min_chip_generation;
    std::int32_t quality_score = 0;
    bool is_recommended = false;
    double updated_at = 0;

    friend bool operator==(const AiModel&, const AiModel&) = default;
};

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
