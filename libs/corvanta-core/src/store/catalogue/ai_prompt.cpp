/*
 * Keeps prompt overrides in `ai_prompt`, one row per slug. The list and get statements select the
 * same columns and share one mapper, while upsert binds its values in that same order, so a change
 * to the columns has to be made in all of these places together. Listing and lookup run on a read
 * connection; upsert and remove hand their statement to the run helper.
 */
#include "store/catalogue/ai_prompt.hpp"

#include "store/common/records.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

#define CORVANTA_AI_PROMPT_COLUMNS \
    "slug, name, description, system_template, max_tokens, temperature, updated_at"

constexpr std::string_view kAiPromptListSql =
    "SELECT " CORVANTA_AI_PROMPT_COLUMNS " FROM ai_prompt ORDER BY slug ASC";
constexpr std::string_view kAiPromptGetSql =
    "SELECT " CORVANTA_AI_PROMPT_COLUMNS " FROM ai_prompt WHERE slug = ?1";
// A conflict on slug turns the insert into an update of the remaining six columns, so an override
// can be stored again without being deleted first.
constexpr std::string_view kAiPromptUpsertSql =
    "INSERT INTO ai_prompt (" CORVANTA_AI_PROMPT_COLUMNS
    ") VALUES (?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(slug) DO UPDATE SET name = excluded.name, "
    "description = excluded.description, system_template = excluded.system_template, "
    "max_tokens = excluded.max_tokens, temperature = excluded.temperature, updated_at = "
    "excluded.updated_at";
constexpr std::string_view kAiPromptDeleteSql = "DELETE FROM ai_prompt WHERE slug = ?1";

#undef CORVANTA_AI_PROMPT_COLUMNS

// Only description may be NULL; in another column a NULL fails the read. max_tokens must also fit
// 32 bits, though SQLite can hold wider integers.
constexpr RecordMapper<AiPrompt, std::string, std::string, std::optional<std::string>, std::string,
                       std::int32_t, double, double>
    prompt_from_row{};

}  // namespace

DatabaseResult<std::vector<AiPrompt>> AiPromptRepository::list() const {
    return database_->with_read_conn([](sqlite::Connection& conn) {
        return db::query_list(conn, kAiPromptListSql, prompt_from_row);
    });
}

DatabaseResult<AiPrompt> AiPromptRepository::get(std::string_view slug) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return get_by_key(conn, kAiPromptGetSql, "ai_prompt", slug, prompt_from_row);
    });
}

DatabaseResult<> AiPromptRepository::upsert(const AiPrompt& p) const {
    return run(*database_, kAiPromptUpsertSql, p.slug, p.name, p.description, p.system_template,
               p.max_tokens, p.temperature, p.updated_at);
}

DatabaseResult<> AiPromptRepository::remove(std::string_view slug) const {
    return run(*database_, kAiPromptDeleteSql, slug);
}

}  // namespace corvanta_core::store
