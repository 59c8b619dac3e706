#pragma once

// CORVANTA_EMBED_PRECISION ("float" or "int8"), the form of the encoder's weights a benchmark
// runs; without it the application's form.

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "api/sentence_embedder.hpp"

namespace corvanta_bench {

// Throws on any other value, so that a mistyped form never measures the default one.
inline corvanta_core::api::EmbedderPrecision embed_precision_from_env() {
    namespace api = corvanta_core::api;
    const char* set = std::getenv("CORVANTA_EMBED_PRECISION");
    if (set == nullptr) {
        return api::kDefaultEmbedderPrecision;
    }
    const std::string_view form(set);
    if (form == "float") {
        return api::EmbedderPrecision::Float;
    }
    if (form == "int8") {
        return api::EmbedderPrecision::Int8;
    }
    throw std::runtime_error("cannot read CORVANTA_EMBED_PRECISION (float or int8)");
}

}  // namespace corvanta_bench
