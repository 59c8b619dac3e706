// The search family of the storage handle: the sentence embedder slot, embedding maintenance
// and search. The SQL is the search store's; the batch loop and the embedder slot are here.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "base/logging.hpp"
#include "corvanta/storage_handle.hpp"
#include "kernels/thread_pool.hpp"
#include "schema/backfill.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvanta_core {

namespace {

using api::lift;

CoreStorageError embed_error(const api::EmbedderError& error) {
    return CoreStorageError::other("embed: " + error.message);
}

StorageResult<> check_query_vector(const std::vector<std::uint8_t>& vector) {
    constexpr std::size_t bytes = api::kEmbeddingDimensions * sizeof(float);
    if (vector.size() != bytes) {
        return std::unexpected(api::to_core_error(db::DatabaseError::invalid_data(
            "query vector is " + std::to_string(vector.size()) + " bytes, expected " +
            std::to_string(bytes) + " (" + std::to_string(api::kEmbeddingDimensions) +
            " floats)")));
    }
    return {};
}

}  // namespace

// ---- the sentence embedder --------------------------------------------------------------------

StorageResult<std::vector<std::uint8_t>> StorageHandle::embed_text(std::string_view text) const {
    auto reader = impl_->embedder_slot.read();
    if (reader.embedder() == nullptr) {
        return std::unexpected(CoreStorageError::other("embedder not configured"));
    }
    auto vector = reader.embedder()->embed(text);
    if (!vector) {
        return std::unexpected(embed_error(vector.error()));
    }
    return api::vector_to_bytes(*vector);
}

std::string StorageHandle::embedder_model_id() const {
    return std::string(api::kEmbeddingModelId);
}

std::int64_t StorageHandle::embedder_dimensions() const {
    return static_cast<std::int64_t>(api::kEmbeddingDimensions);
}

bool StorageHandle::has_embedder() const {
    return impl_->embedder_slot.read().usable();
}

bool StorageHandle::attach_embedder(std::string_view model_weights_path,
                                    std::string_view model_tokenizer_path,
                                    std::string_view model_config_path) const {
    return impl_->embedder_slot.attach(std::string(model_weights_path),
                                       std::string(model_tokenizer_path),
                                       std::string(model_config_path));
}

// ---- embedding maintenance --------------------------------------------------------------------

namespace {

// Sets the calling thread to the lowest scheduling class, where it runs only on a core that
// nothing else wants; a thread that may not keep its nice value as it is (no SCHED_IDLE)
// lowers it as far as it goes instead.
void lower_thread_priority() {
#if defined(__linux__)
    sched_param param{};
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0) {
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    }
#endif
}

// Puts a thread of the lowest class back in the normal one, where the system allows it (a
// process without the right to raise a thread's priority leaves it where it is).
void restore_thread_priority([[maybe_unused]] std::thread::native_handle_type thread) {
#if defined(__linux__)
    sched_param param{};
    param.sched_priority = 0;
    (void)pthread_setschedparam(thread, SCHED_OTHER, &param);
#endif
}

// Embeds the texts of `texts` in order on `threads` new threads of the lowest priority, each
// taking the next text not yet taken and running the encoder on itself alone (on the caller's
// thread, with the shared pool, when 0). The first text is embedded on the caller's thread, so
// that the model loads at its priority: at the lowest one a load could wait for ever on a busy
// computer. Once `stop` is requested no further text is taken, and the threads still embedding
// go back to the normal priority where that is allowed, to end their texts soon: the result
// holds the vectors of the texts before the first one left out (every text taken ends).
std::vector<api::EmbedderResult<std::vector<float>>> embed_texts(
    api::LazyEmbedder& embedder, const std::vector<std::string_view>& texts, unsigned threads,
    const std::stop_token& stop) {
    std::vector<api::EmbedderResult<std::vector<float>>> out(texts.size(), std::vector<float>{});
    if (threads == 0 || texts.size() < 2) {
        std::size_t i = 0;
        for (; i < texts.size() && !stop.stop_requested(); ++i) {
            out[i] = embedder.embed(texts[i]);
        }
        out.resize(i);
        return out;
    }
    if (stop.stop_requested()) {
        return {};
    }
    {
        const corvanta_inference::kernels::ThreadPool::RunAlone alone;
        out[0] = embedder.embed(texts[0]);
    }
    std::atomic<std::size_t> next{1};
    // The workers made so far and which of them have ended, for the stop to reach the others.
    struct Crew {
        std::mutex mutex;
        std::condition_variable all_ended;
        std::vector<std::thread::native_handle_type> handles;
        std::vector<bool> ended;
        std::size_t ended_count = 0;
    } crew;
    const auto count = std::min<std::size_t>(threads, texts.size() - 1);
    crew.handles.reserve(count);
    crew.ended.reserve(count);
    const auto work = [&](std::size_t slot) {
        lower_thread_priority();
        // The encoder's matrix products stay on this thread, not on the shared pool's workers.
        const corvanta_inference::kernels::ThreadPool::RunAlone alone;
        while (!stop.stop_requested()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= texts.size()) {
                break;
            }
            out[i] = embedder.embed(texts[i]);
        }
        const std::lock_guard lock(crew.mutex);
        crew.ended[slot] = true;
        ++crew.ended_count;
        crew.all_ended.notify_one();
    };
    std::vector<std::jthread> workers;
    workers.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
        // Recorded before the worker can say it has ended (it takes the same lock to).
        const std::lock_guard lock(crew.mutex);
        workers.emplace_back(work, t);
        crew.handles.push_back(workers.back().native_handle());
        crew.ended.push_back(false);
    }
    {
        // A worker's handle is touched only while the worker runs: it says it has ended under
        // the lock, and the workers are joined once all have.
        const std::stop_callback hurry(stop, [&crew] {
            const std::lock_guard lock(crew.mutex);
            for (std::size_t t = 0; t < crew.handles.size(); ++t) {
                if (!crew.ended[t]) {
                    restore_thread_priority(crew.handles[t]);
                }
            }
        });
        std::unique_lock lock(crew.mutex);
        crew.all_ended.wait(lock, [&crew] { return crew.ended_count == crew.handles.size(); });
    }
    workers.clear();
    // The indices taken are 0 .. next - 1 (a worker that saw the stop took none more).
    out.resize(std::min(next.load(), texts.size()));
    return out;
}

}  // namespace

StorageResult<std::int64_t> StorageHandle::embed_pending_batch(std::uint32_t limit,
                                                               unsigned threads,
                                                               std::stop_token stop) const {
    // Held for the whole batch, so an attachment waits until it is done.
    auto reader = impl_->embedder_slot.read();
    if (!reader.usable()) {
        return 0;
    }
    api::LazyEmbedder& embedder = *reader.embedder();
    const std::int64_t wanted = std::max<std::uint32_t>(limit, 1);
    std::int64_t stored = 0;
    // Entities passed over for the rest of the call: their text failed to embed, or they were
    // queued again while this call embedded them.
    std::set<std::pair<std::string, std::string>> passed;
    // Chunks read per round: what is still wanted plus the chunks of passed entities, which the
    // queue keeps handing out; a round that passes over a new entity reads again, so a failing
    // entity never takes the place of the embeddable ones behind it.
    std::int64_t window = wanted;
    for (;;) {
        auto chunks = lift(impl_->indexing.pending_embeddings(static_cast<std::uint32_t>(
            std::min<std::int64_t>(window, std::numeric_limits<std::uint32_t>::max()))));
        if (!chunks) {
            return std::unexpected(std::move(chunks.error()));
        }
        bool passed_new = false;
        std::int64_t passed_in_round = 0;
        // The texts this round stores at most, embedded together before any is written.
        std::vector<std::string_view> texts;
        for (const auto& chunk : *chunks) {
            if (static_cast<std::int64_t>(texts.size()) == wanted - stored) {
                break;
            }
            if (!passed.contains(std::pair(chunk.entity_type, chunk.entity_id))) {
                texts.push_back(chunk.content);
            }
        }
        auto vectors = embed_texts(embedder, texts, threads, stop);
        std::size_t embedded_at = 0;
        for (const auto& chunk : *chunks) {
            if (stored == wanted) {
                break;
            }
            auto key = std::pair(chunk.entity_type, chunk.entity_id);
            if (passed.contains(key)) {
                ++passed_in_round;
                continue;
            }
            if (embedded_at == vectors.size()) {
                break;
            }
            auto& vector = vectors[embedded_at++];
            if (!vector) {
                corvanta_base::log::warn(
                    api::kLogTarget, "embed_pending: skipping row: " + vector.error().message,
                    {{"entity_type", chunk.entity_type}, {"entity_id", chunk.entity_id}});
                if (embedder.failed()) {
                    // The model did not load: nothing else of this batch can be embedded.
                    return stored;
                }
                auto counted = lift(impl_->indexing.record_embedding_failure(
                    chunk.entity_type, chunk.entity_id, chunk.generation));
                if (!counted) {
                    return std::unexpected(std::move(counted.error()));
                }
                passed.insert(std::move(key));
                passed_new = true;
                ++passed_in_round;
                continue;
            }
            const auto bytes = api::vector_to_bytes(*vector);
            auto written = lift(impl_->embeddings.store_embedding(store::EmbeddingInput{
                .entity_type = chunk.entity_type,
                .entity_id = chunk.entity_id,
                .chunk_index = chunk.chunk_index,
                .content = chunk.content,
                .vector = bytes,
                .model_id = api::kEmbeddingModelId,
                .dimensions = static_cast<std::int64_t>(api::kEmbeddingDimensions),
                .queue_generation = chunk.generation,
            }));
            if (!written) {
                return std::unexpected(std::move(written.error()));
            }
            if (!*written) {
                passed.insert(std::move(key));
                passed_new = true;
                ++passed_in_round;
                continue;
            }
            if (chunk.is_last) {
                auto trimmed = lift(impl_->embeddings.delete_embedding_chunks_after(
                    chunk.entity_type, chunk.entity_id, chunk.chunk_index));
                if (!trimmed) {
                    return std::unexpected(std::move(trimmed.error()));
                }
                auto marked = lift(impl_->indexing.mark_indexed(
                    chunk.entity_type, chunk.entity_id, api::kEmbeddingModelId,
                    std::floor(store::system_now()), chunk.generation));
                if (!marked) {
                    return std::unexpected(std::move(marked.error()));
                }
            } else {
                auto advanced = lift(impl_->indexing.advance_embedding(
                    chunk.entity_type, chunk.entity_id, chunk.chunk_index + 1, chunk.generation));
                if (!advanced) {
                    return std::unexpected(std::move(advanced.error()));
                }
            }
            ++stored;
        }
        const bool queue_exhausted = static_cast<std::int64_t>(chunks->size()) < window;
        if (stored == wanted || !passed_new || queue_exhausted || stop.stop_requested()) {
            return stored;
        }
        window = (wanted - stored) + passed_in_round;
    }
}

StorageResult<std::int64_t> StorageHandle::pending_embedding_count() const {
    auto reader = impl_->embedder_slot.read();
    if (!reader.usable()) {
        return 0;
    }
    return lift(impl_->indexing.pending_embedding_count());
}

StorageResult<> StorageHandle::store_embedding(std::string_view entity_type,
                                               std::string_view entity_id, std::int64_t chunk_index,
                                               std::string_view content,
                                               const std::vector<std::uint8_t>& vector,
                                               std::string_view model_id,
                                               std::int64_t dimensions) const {
    auto written = lift(impl_->embeddings.store_embedding(store::EmbeddingInput{
        .entity_type = entity_type,
        .entity_id = entity_id,
        .chunk_index = chunk_index,
        .content = content,
        .vector = vector,
        .model_id = model_id,
        .dimensions = dimensions,
    }));
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return {};
}

StorageResult<std::uint32_t> StorageHandle::backfill_embedding_sketches(std::uint32_t limit) const {
    return lift(impl_->embeddings.backfill_sketches(limit));
}

StorageResult<std::uint32_t> StorageHandle::scrub_legacy_embedding_content(
    std::uint32_t limit) const {
    return lift(impl_->embeddings.scrub_legacy_embedding_content(limit));
}

StorageResult<std::uint32_t> StorageHandle::prune_stale_embeddings(std::uint32_t limit) const {
    return lift(impl_->embeddings.prune_stale_embeddings(limit, api::kEmbeddingModelId));
}

// ---- search -----------------------------------------------------------------------------------

StorageResult<std::vector<SearchHit>> StorageHandle::search_fts(
    std::string_view query, const std::vector<std::string>& entity_types,
    std::uint32_t limit) const {
    return lift(impl_->search.search(query, entity_types, limit));
}

StorageResult<std::vector<SearchHit>> StorageHandle::search_fts_any_word(
    const std::vector<std::string>& words, const std::vector<std::string>& entity_types,
    std::uint32_t limit) const {
    return lift(impl_->search.search_any_word(words, entity_types, limit));
}

StorageResult<std::vector<SearchHit>> StorageHandle::search_fts_page(
    std::string_view query, const std::vector<std::string>& entity_types, std::uint32_t limit,
    std::uint32_t offset) const {
    return lift(impl_->search.search_page(query, entity_types, limit, offset));
}

StorageResult<std::vector<std::string>> StorageHandle::search_message_thread_ids_scoped(
    std::string_view query, const MessageThreadSearchScope& scope) const {
    return lift(impl_->search.search_thread_ids(query, scope));
}

StorageResult<std::vector<SearchHit>> StorageHandle::search_semantic(
    const std::vector<std::uint8_t>& query_vector, std::string_view model_id,
    const std::vector<std::string>& entity_types, std::uint32_t limit) const {
    if (auto checked = check_query_vector(query_vector); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return lift(impl_->semantic.find_similar(query_vector, model_id, entity_types, limit));
}

StorageResult<std::uint32_t> StorageHandle::index_pending_message_bodies(
    std::uint32_t limit) const {
    return lift(impl_->search.index_pending_message_bodies(limit));
}

StorageResult<std::uint32_t> StorageHandle::run_pending_data_backfills(std::uint32_t limit) const {
    return lift(impl_->database->scoped_transaction(
        [&](sqlite::Connection& conn) { return schema::run_pending_data_backfills(conn, limit); }));
}

StorageResult<std::int64_t> StorageHandle::search_index_size() const {
    auto size = impl_->search.index_size();
    if (!size && size.error().kind == db::DatabaseError::Kind::Sqlite) {
        return std::unexpected(CoreStorageError::other(size.error().cause));
    }
    return lift(std::move(size));
}

StorageResult<std::int64_t> StorageHandle::rebuild_search_index() const {
    return lift(impl_->search.rebuild_index());
}

StorageResult<SearchIndexHealth> StorageHandle::search_index_health() const {
    return lift(impl_->search.index_health());
}

StorageResult<SearchIndexHealth> StorageHandle::cached_search_index_health(
    bool check_full_text) const {
    return lift(impl_->search.cached_index_health(check_full_text));
}

bool StorageHandle::opened_after_unclean_close() const {
    return impl_->opened_after_unclean_close;
}

}  // namespace corvanta_core
