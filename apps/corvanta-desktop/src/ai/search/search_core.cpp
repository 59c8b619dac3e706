/*
 * Forwards the search service's calls to the open storage handle and hands values and errors back
 * as they come. Nothing is cached, locked or retried here, so staleness, ordering and recovery
 * stay with the caller. Maintenance goes through a single entry point, which picks the storage
 * call from the lane and brings the counts to one signed 64-bit result.
 */
#include "ai/search/search_core.hpp"

#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

namespace {

// An error passes through as it is; a count of 200 stays 200 in the wider type. The error is
// tested first because dereferencing a result without a value is undefined.
template <class T>
corvanta_core::StorageResult<std::int64_t> searchCoreWiden(
    const corvanta_core::StorageResult<T>& r) {
    if (!r) {
        return std::unexpected(r.error());
    }
    return static_cast<std::int64_t>(*r);
}

}  // namespace

// Shares ownership, so the storage lives at least as long as this object. The pointer must not be
// null: the methods dereference it without a check.
StorageSearchCore::StorageSearchCore(std::shared_ptr<corvanta_core::StorageHandle> storage)
    : storage_(std::move(storage)) {}

bool StorageSearchCore::hasEmbedder() const {
    return storage_->has_embedder();
}

std::string StorageSearchCore::embedderModelId() const {
    return storage_->embedder_model_id();
}

bool StorageSearchCore::attachEmbedder(const EmbedModelPaths& paths) {
    return storage_->attach_embedder(paths.weights, paths.tokenizer, paths.config);
}

SearchCore::Result<std::vector<std::uint8_t>> StorageSearchCore::embedText(
    std::string_view text) const {
    return storage_->embed_text(text);
}

SearchCore::Result<std::vector<corvanta_core::SearchHit>> StorageSearchCore::searchFts(
    std::string_view query, const std::vector<std::string>& entityTypes,
    std::uint32_t limit) const {
    return storage_->search_fts(query, entityTypes, limit);
}

SearchCore::Result<std::vector<corvanta_core::SearchHit>> StorageSearchCore::searchSemantic(
    const std::vector<std::uint8_t>& vector, std::string_view modelId,
    const std::vector<std::string>& entityTypes, std::uint32_t limit) const {
    return storage_->search_semantic(vector, modelId, entityTypes, limit);
}

SearchCore::Result<corvanta_core::SearchIndexHealth> StorageSearchCore::cachedSearchIndexHealth(
    bool checkFullText) const {
    return storage_->cached_search_index_health(checkFullText);
}

bool StorageSearchCore::openedAfterUncleanClose() const {
    return storage_->opened_after_unclean_close();
}

SearchCore::Result<std::int64_t> StorageSearchCore::rebuildSearchIndex() const {
    return storage_->rebuild_search_index();
}

SearchCore::Result<std::int64_t> StorageSearchCore::runLane(SearchMaintenanceLane lane,
                                                            std::uint32_t limit, unsigned threads,
                                                            std::stop_token stop) const {
    // With no default label, a compiler's switch warning can point at a newly added lane that has
    // no case here.
    switch (lane) {
        case SearchMaintenanceLane::messageBodies:
            return searchCoreWiden(storage_->index_pending_message_bodies(limit));
        case SearchMaintenanceLane::embeddings:
            return storage_->embed_pending_batch(limit, threads, std::move(stop));
        case SearchMaintenanceLane::embeddingSketches:
            return searchCoreWiden(storage_->backfill_embedding_sketches(limit));
        case SearchMaintenanceLane::staleEmbeddings:
            return searchCoreWiden(storage_->prune_stale_embeddings(limit));
        case SearchMaintenanceLane::legacyContentScrub:
            return searchCoreWiden(storage_->scrub_legacy_embedding_content(limit));
        case SearchMaintenanceLane::dataBackfills:
            return searchCoreWiden(storage_->run_pending_data_backfills(limit));
    }
    // Reached only by a value outside the cases above. The service takes a zero count as caught up
    // and drops the lane from its pending set.
    return 0;
}

}  // namespace corvanta::desktop
