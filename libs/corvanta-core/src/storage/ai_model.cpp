#include "storage/ai_model.hpp"

#include "storage/row.hpp"

#include <utility>

namespace corvanta_core::storage::ai_model {

namespace {

#define CORVANTA_AI_MODEL_COLUMNS                                                             \
    "slug, name, description, size, filename, download_url, sha256_checksum, min_memory_gb, " \
    "requires_neural_engine, min_chip_generation, quality_score, is_recommended, updated_at"

constexpr std::string_view kListSql =
    "SELECT " CORVANTA_AI_MODEL_COLUMNS " FROM ai_model ORDER BY quality_score ASC, slug ASC";
constexpr std::string_view kGetSql =
    "SELECT " CORVANTA_AI_MODEL_COLUMNS " FROM ai_model WHERE slug = ?1";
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

DatabaseResult<AiModel> model_from_row(const row::Row& r) {
    auto cols = r.columns<std::string, std::string, std::optional<std::string>, std::string,
                          std::string, std::string, std::string, std::int32_t, bool,
                          std::optional<std::string>, std::int32_t, bool, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [slug, name, description, size, filename, download_url, checksum, memory, neural, chip,
           quality, recommended, updated_at] = *cols;
    return AiModel{std::move(slug),
                   std::move(name),
                   std::move(description),
                   std::move(size),
                   std::move(filename),
                   std::move(download_url),
                   std::move(checksum),
                   memory,
                   neural,
                   std::move(chip),
                   quality,
                   recommended,
                   updated_at};
}

}  // namespace

DatabaseResult<std::vector<AiModel>> AiModelRepository::list() const {
    return database_->with_read_conn(
        [](sqlite::Connection& conn) { return row::query_list(conn, kListSql, model_from_row); });
}

DatabaseResult<AiModel> AiModelRepository::get(std::string_view slug) const {
    auto found = database_->with_read_conn([&](sqlite::Connection& conn) {
        return row::query_row_optional(conn, kGetSql, model_from_row, slug);
    });
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        return std::unexpected(DatabaseError::not_found("ai_model " + std::string(slug)));
    }
    return std::move(**found);
}

DatabaseResult<> AiModelRepository::upsert(const AiModel& m) const {
    auto held = database_->lock_conn();
    auto done =
        held->execute(kUpsertSql, m.slug, m.name, m.description, m.size, m.filename, m.download_url,
                      m.sha256_checksum, m.min_memory_gb, m.requires_neural_engine,
                      m.min_chip_generation, m.quality_score, m.is_recommended, m.updated_at);
    if (!done) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

DatabaseResult<> AiModelRepository::remove(std::string_view slug) const {
    auto held = database_->lock_conn();
    if (auto done = held->execute(kDeleteSql, slug); !done) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

}  // namespace corvanta_core::storage::ai_model
