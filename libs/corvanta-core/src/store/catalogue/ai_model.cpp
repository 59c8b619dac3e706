/*
 * Reads and writes the `ai_model` table through fixed SQL statements and one row mapper. The
 * statements that name columns share one list, and the mapper takes its fields by position, so
 * that list, the mapper's types and the arguments bound in upsert have to keep the same order.
 * Reads borrow a connection from the database, writes go through the shared run helper, and
 * failures come back in the DatabaseResult.
 */
#include "store/catalogue/ai_model.hpp"

#include "store/common/records.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

#define CORVANTA_AI_MODEL_COLUMNS                                                             \
    "slug, name, description, size, filename, download_url, sha256_checksum, min_memory_gb, " \
    "requires_neural_engine, min_chip_generation, quality_score, is_recommended, updated_at"

constexpr std::string_view kListSql =
    "SELECT " CORVANTA_AI_MODEL_COLUMNS " FROM ai_model ORDER BY quality_score ASC, slug ASC";
constexpr std::string_view kGetSql =
    "SELECT " CORVANTA_AI_MODEL_COLUMNS " FROM ai_model WHERE slug = ?1";
// `excluded` is the row the insert tried to add. The update part repeats the columns by hand: one
// added to the shared list but not here would be stored for a new slug and stay stale for an
// existing one.
constexpr std::string_view kUpsertSql =
    "INSERT INTO ai_model (" CORVANTA_AI_MODEL_COLUMNS
    ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13) ON CONFLICT(slug) DO UPDATE SET "
    "name = excluded.name, description = excluded.description, size = excluded.size, "
    "filename = excluded.filename, download_url = excluded.download_url, sha256_checksum = "
    "excluded.sha256_checksum, min_memory_gb = excluded.min_memory_gb, requires_neural_engine = "
    "excluded.requires_neural_engine, min_chip_generation = excluded.min_chip_generation, "
    "quality_score = excluded.quality_score, is_recommended = excluded.is_recommended, "
    "updated_at = excluded.updated_at";
constexpr std::string_view kDeleteSql = "DELETE FROM ai_model WHERE slug = ?1";

#undef CORVANTA_AI_MODEL_COLUMNS

// One type per column, in list order, after the record type. The optionals are description and
// min_chip_generation, the two columns where NULL is accepted.
constexpr RecordMapper<AiModel, std::string, std::string, std::optional<std::string>, std::string,
                       std::string, std::string, std::string, std::int32_t, bool,
                       std::optional<std::string>, std::int32_t, bool, double>
    model_from_row{};

}  // namespace

DatabaseResult<std::vector<AiModel>> AiModelRepository::list() const {
    return database_->with_read_conn(
        [](sqlite::Connection& conn) { return db::query_list(conn, kListSql, model_from_row); });
}

DatabaseResult<AiModel> AiModelRepository::get(std::string_view slug) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return get_by_key(conn, kGetSql, "ai_model", slug, model_from_row);
    });
}

DatabaseResult<> AiModelRepository::upsert(const AiModel& m) const {
    // Bound in order to ?1 through ?13; swapping two arguments of the same type would still
    // compile and store them in the wrong columns.
    return run(*database_, kUpsertSql, m.slug, m.name, m.description, m.size, m.filename,
               m.download_url, m.sha256_checksum, m.min_memory_gb, m.requires_neural_engine,
               m.min_chip_generation, m.quality_score, m.is_recommended, m.updated_at);
}

DatabaseResult<> AiModelRepository::remove(std::string_view slug) const {
    return run(*database_, kDeleteSql, slug);
}

}  // namespace corvanta_core::store
