#include "storage/ai_prompt.hpp"

#include "storage/row.hpp"

#include <utility>

namespace corvanta_core::storage::ai_prompt {

namespace {

#define CORVANTA_AI_PROMPT_COLUMNS \
    "slug, name, description, system_template, max_tokens, temperature, updated_at"

constexpr std::string_view kListSql =
    "SELECT " CORVANTA_AI_PROMPT_COLUMNS " FROM ai_prompt ORDER BY slug ASC";
constexpr std::string_view kGetSql =
    "SELECT " CORVANTA_AI_PROMPT_COLUMNS " FROM ai_prompt WHERE slug = ?1";
constexpr std::string_view kUpsertSql =
    "INSERT INTO ai_prompt (" CORVANTA_AI_PROMPT_COLUMNS
    ") VALUES (?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(slug) DO UPDATE SET name = excluded.name, "
    "description = excluded.description, system_template = excluded.system_template, "
    "max_tokens = excluded.max_tokens, temperature = excluded.temperature, updated_at = "
    "excluded.updated_at";
constexpr std::string_view kDeleteSql = "DELETE FROM ai_prompt WHERE slug = ?1";

#undef CORVANTA_AI_PROMPT_COLUMNS

DatabaseResult<AiPrompt> prompt_from_row(const row::Row& r) {
    auto cols = r.columns<std::string, std::string, std::optional<std::string>, std::string,
                          std::int32_t, double, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [slug, name, description, system_template, max_tokens, temperature, updated_at] = *cols;
    return AiPrompt{std::move(slug),
                    std::move(name),
                    std::move(description),
                    std::move(system_template),
                    max_tokens,
                    temperature,
                    updated_at};
}

}  // namespace

DatabaseResult<std::vector<AiPrompt>> AiPromptRepository::list() const {
    return database_->with_read_conn(
        [](sqlite::Connection& conn) { return row::query_list(conn, kListSql, prompt_from_row); });
}

DatabaseResult<AiPrompt> AiPromptRepository::get(std::string_view slug) const {
    auto found = database_->with_read_conn([&](sqlite::Connection& conn) {
        return row::query_row_optional(conn, kGetSql, prompt_from_row, slug);
    });
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        return std::unexpected(DatabaseError::not_found("ai_prompt " + std::string(slug)));
    }
    return std::move(**found);
}

DatabaseResult<> AiPromptRepository::upsert(const AiPrompt& p) const {
    auto held = database_->lock_conn();
    auto done = held->execute(kUpsertSql, p.slug, p.name, p.description, p.system_template,
                              p.max_tokens, p.temperature, p.updated_at);
    if (!done) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

DatabaseResult<> AiPromptRepository::remove(std::string_view slug) const {
    auto held = database_->lock_conn();
    if (auto done = held->execute(kDeleteSql, slug); !done) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

}  // namespace corvanta_core::storage::ai_prompt
