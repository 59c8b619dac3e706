#pragma once

// The embedding model's files in a folder, as a download leaves them, for the search service to
// attach without downloading.

#include <QFuture>
#include <filesystem>
#include <optional>

#include "ai/search/search_service.hpp"

namespace corvanta_bench {

class FolderEmbedModels final : public corvanta::desktop::EmbedModelSource {
  public:
    explicit FolderEmbedModels(const std::filesystem::path& dir)
        : paths_{(dir / "model.safetensors").string(), (dir / "tokenizer.json").string(),
                 (dir / "config.json").string()} {}
    std::optional<corvanta::desktop::EmbedModelPaths> cachedValidatedPaths() override {
        return paths_;
    }
    QFuture<Prepared> ensureModel() override { return QtFuture::makeReadyFuture<Prepared>(paths_); }

  private:
    corvanta::desktop::EmbedModelPaths paths_;
};

}  // namespace corvanta_bench
