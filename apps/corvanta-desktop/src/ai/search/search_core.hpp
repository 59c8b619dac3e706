#pragma once

// What the search service asks of an account's storage, behind one small interface so that the
// service's scheduling can be driven against a scripted store; `StorageSearchCore` is the real
// one over the open `StorageHandle`.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ai/search/search_maintenance.hpp"
#include "corvanta/search_records.hpp"
#include "corvanta/storage_error.hpp"

namespace corvanta_core {
class StorageHandle;
}

namespace corvanta::desktop {

// The three files of the sentence-embedding model, as the model store validated them.
struct EmbedModelPaths {
    std::string weights;
    std::string tokenizer;
    std::string config;
};

class SearchCore {
  public:
    template <class T = void>
    using Result = corvanta_core::StorageResult<T>;

    virtual ~SearchCore() = default;

    [[nodiscard]] virtual bool hasEmbedder() const = 0;
    [[nodiscard]] virtual std::string embedderModelId() const = 0;
    virtual bool attachEmbedder(const EmbedModelPaths& paths) = 0;
    [[nodiscard]] virtual Result<std::vector<std::uint8_t>> embedText(
        std::string_view text) const = 0;

    [[nodiscard]] virtual Result<std::vector<corvanta_core::SearchHit>> searchFts(
        std::string_view query, const std::vector<std::string>& entityTypes,
        std::uint32_t limit) const = 0;
    [[nodiscard]] virtual Result<std::vector<corvanta_core::SearchHit>> searchSemantic(
        const std::vector<std::uint8_t>& vector, std::string_view modelId,
        const std::vector<std::string>& entityTypes, std::uint32_t limit) const = 0;

    // The index audit; FTS5's integrity check of the full-text tables only when
    // `checkFullText` (it reads both tables whole, seconds on a large mailbox).
    [[nodiscard]] virtual Result<corvanta_core::SearchIndexHealth> cachedSearchIndexHealth(
        bool checkFullText) const = 0;
    // Whether the database was opened after a run that never closed it, so that damage may have
    // been left behind.
    [[nodiscard]] virtual bool openedAfterUncleanClose() const { return false; }
    [[nodiscard]] virtual Result<std::int64_t> rebuildSearchIndex() const = 0;

    // One bounded batch of the lane's work; the count the core reports. The embeddings lane
    // embeds on `threads` threads of the lowest priority and, once `stop` is requested, begins
    // no further text; the other lanes ignore both.
    [[nodiscard]] virtual Result<std::int64_t> runLane(SearchMaintenanceLane lane,
                                                       std::uint32_t limit, unsigned threads,
                                                       std::stop_token stop) const = 0;
};

class StorageSearchCore final : public SearchCore {
  public:
    explicit StorageSearchCore(std::shared_ptr<corvanta_core::StorageHandle> storage);

    [[nodiscard]] bool hasEmbedder() const override;
    [[nodiscard]] std::string embedderModelId() const override;
    bool attachEmbedder(const EmbedModelPaths& paths) override;
    [[nodiscard]] Result<std::vector<std::uint8_t>> embedText(std::string_view text) const override;
    [[nodiscard]] Result<std::vector<corvanta_core::SearchHit>> searchFts(
        std::string_view query, const std::vector<std::string>& entityTypes,
        std::uint32_t limit) const override;
    [[nodiscard]] Result<std::vector<corvanta_core::SearchHit>> searchSemantic(
        const std::vector<std::uint8_t>& vector, std::string_view modelId,
        const std::vector<std::string>& entityTypes, std::uint32_t limit) const override;
    [[nodiscard]] Result<corvanta_core::SearchIndexHealth> cachedSearchIndexHealth(
        bool checkFullText) const override;
    [[nodiscard]] bool openedAfterUncleanClose() const override;
    [[nodiscard]] Result<std::int64_t> rebuildSearchIndex() const override;
    [[nodiscard]] Result<std::int64_t> runLane(SearchMaintenanceLane lane, std::uint32_t limit,
                                               unsigned threads,
                                               std::stop_token stop) const override;

  private:
    std::shared_ptr<corvanta_core::StorageHandle> storage_;
};

}  // namespace corvanta::desktop
