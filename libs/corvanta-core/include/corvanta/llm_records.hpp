#pragma once

// Records of the on-device AI engine: a turn of a chat history, a retrieval hit, and what the
// structured tasks read out of the model's answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// One turn of a chat history: `role` is "user" or "assistant" (the system prompt travels
// separately).
struct ChatTurn {
    std::string role;
    std::string content;

    friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

// One retrieval hit placed into a chat prompt as a cited source.
struct RagHit {
    std::string entity_type;
    std::string entity_id;
    std::string title;
    std::string content;
    // The retrieval source: "fts" or "semantic"; after fusion the sources joined by "|".
    std::string source;
    // One-based rank within its source and entity type.
    std::uint32_t rank = 0;
    // How well it answers the question: the cross-encoder's logit of its best sentence, when
    // the hits were reranked.
    std::optional<float> relevance;
    // How near its meaning is to the question's: the cosine similarity of the two embeddings,
    // when the semantic search found it.
    std::optional<float> similarity;

    friend bool operator==(const RagHit&, const RagHit&) = default;
};

struct ExtractedActionItems {
    std::string summary;
    std::vector<std::string> items;

    friend bool operator==(const ExtractedActionItems&, const ExtractedActionItems&) = default;
};

struct ParsedActivity {
    std::string title;
    // "task", "event" or "reminder".
    std::string kind;
    std::optional<std::string> description;
    std::optional<std::string> start_time;
    std::optional<std::string> end_time;

    friend bool operator==(const ParsedActivity&, const ParsedActivity&) = default;
};

struct ExtractedActivityDetails {
    std::string title;
    std::string description;
    std::vector<std::string> items;
    std::int64_t estimated_minutes = 60;
    std::optional<std::string> due_date;

    friend bool operator==(const ExtractedActivityDetails&,
                           const ExtractedActivityDetails&) = default;
};

}  // namespace corvanta_core
