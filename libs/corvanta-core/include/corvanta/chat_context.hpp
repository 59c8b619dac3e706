#pragma once

// Local evidence for a chat turn: the user's messages, tasks, events and contacts that match the
// question, each in a cited source block under a fixed warning header, cut to a token budget.

#include "corvanta/llm_error.hpp"
#include "corvanta/storage_handle.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

// One source placed in the context.
struct Citation {
    // The marker in square brackets: "[M1]".
    std::string marker;
    // The hit's own values, as stored (not sanitised).
    std::string entity_type;
    std::string entity_id;
    std::string title;
    // The cross-encoder's logit of the source's best sentence for the question, when the
    // sources were reranked (higher answers better).
    std::optional<float> relevance;
    // The cosine similarity of the source's embedding and the question's, when the semantic
    // search found it.
    std::optional<float> similarity;

    friend bool operator==(const Citation&, const Citation&) = default;
};

struct RagContext {
    // The header and the accepted source blocks; empty when the budget cannot hold the header.
    std::string context;
    // In the order of their blocks.
    std::vector<Citation> citations;
    // Tokens counted for the header and every accepted block; 0 for an empty context.
    std::uint32_t token_count = 0;

    friend bool operator==(const RagContext&, const RagContext&) = default;
};

// Keyword and (when the store has an embedder and no entity waits for its embedding) semantic
// hits for `query`, fused and placed in source blocks while they fit `token_budget` tokens, a
// text's tokens approximated from its length. Loads no model and takes no generation lane. Fails
// (Other, with the storage error's text) only when the keyword search fails; a budget smaller
// than the header gives an empty context.
[[nodiscard]] LlmResultOf<RagContext> retrieve_chat_context(const StorageHandle& storage,
                                                            std::string_view query,
                                                            std::uint32_t token_budget);

// How well each passage answers the query (a cross-encoder's logits: higher answers better), one
// score per passage in their order; none when no model is at hand or it fails.
using PassageScorer = std::function<std::optional<std::vector<float>>(
    std::string_view query, const std::vector<std::string>& passages)>;

// As above, the fused hits' best candidates read by `scorer` before they are placed: each
// candidate's text is cut into sentences, the candidate keeps the sentences that answer the
// question best (in their order), and the few best candidates go in order of their best
// sentence; one whose best sentence scores below the floor is left out, so that a question
// nothing answers gets an empty context. Without a scorer, or when it gives no scores, the fused
// order stands.
[[nodiscard]] LlmResultOf<RagContext> retrieve_chat_context(const StorageHandle& storage,
                                                            std::string_view query,
                                                            std::uint32_t token_budget,
                                                            const PassageScorer& scorer);

}  // namespace corvanta_core
