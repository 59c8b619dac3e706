#pragma once

// The form of the weights in which the handle's lazily loaded embedders load their model.

#include "api/sentence_embedder.hpp"

namespace corvanta_core::api {

// Every `LazyEmbedder` whose model loads after this call loads it in `precision`; until then
// they use `kDefaultEmbedderPrecision`. The application never calls it: the benchmarks do, to
// measure the other form on an account of their own. Vectors of either form carry the same
// `kEmbeddingModelId`, so an account must never hold vectors of both.
void set_lazy_embedder_precision(EmbedderPrecision precision) noexcept;

}  // namespace corvanta_core::api
