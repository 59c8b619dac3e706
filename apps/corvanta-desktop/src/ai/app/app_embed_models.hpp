#pragma once

// The sentence-embedding model store of the running application and its view as the search
// service's model source.

#include <memory>

#include "ai/embed_model_store.hpp"
#include "ai/search/search_service.hpp"

namespace corvanta::desktop {

// The store over the build's settings (the hub's hosts, the pinned revision, the files' digests)
// in the application's model folder, its downloads shown in the background-activity list.
[[nodiscard]] std::shared_ptr<EmbedModelStore> makeAppEmbedModelStore();

// The search's cross-encoder over its own store (the build's pinned revision and digests, in the
// application's model folder): its files are prepared (downloaded, or checked on disk) at the
// first scoring, which goes unscored; once they are, every scoring runs the model.
[[nodiscard]] std::shared_ptr<SearchReranker> makeAppSearchReranker();

// The store as the search service asks it for the model's files.
[[nodiscard]] std::shared_ptr<EmbedModelSource> embedModelSourceOver(
    std::shared_ptr<EmbedModelStore> store);

}  // namespace corvanta::desktop
