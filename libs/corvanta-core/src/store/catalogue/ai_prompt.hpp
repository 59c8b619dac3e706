#pragma once

// Prompt overrides of the AI engine's built-in task prompts (`ai_prompt`), keyed by task slug.
// Local to the device; no observers.

#include "corvanta/ai_prompt_records.hpp"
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

// The record is public (the storage handle hands it out).
using corvanta_core::AiPrompt;

class AiPromptRepository {
  public:
    explicit AiPromptRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // By slug ascending.
    [[nodiscard]] DatabaseResult<std::vector<AiPrompt>> list() const;
    // Not found: "ai_prompt <slug>".
    [[nodiscard]] DatabaseResult<AiPrompt> get(std::string_view slug) const;
    // Inserts, or overwrites every column of the existing slug. No range checks.
    [[nodiscard]] DatabaseResult<> upsert(const AiPrompt& prompt) const;
    // A missing slug is not an error.
    [[nodiscard]] DatabaseResult<> remove(std::string_view slug) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
