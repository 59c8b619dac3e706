#pragma once

// The catalogue of downloadable on-device AI models (table `ai_model`), cached from the server
// and keyed by slug. Local to the device; no observers. Stored as given, without checks.

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta_core {

struct AiModel {
    std::string slug;
    std::string name;
    std::optional<std::string> description;
    // The download size, for display.
    std::string size;
    std::string filename;
    std::string download_url;
    // The SHA-256 digest of the model file.
    std::string sha256_checksum;
    std::int32_t min_memory_gb = 0;
    bool requires_neural_engine = false;
    std::optional<std::string> min_chip_generation;
    std::int32_t quality_score = 0;
    bool is_recommended = false;
    // Seconds since the Unix epoch.
    double updated_at = 0;

    friend bool operator==(const AiModel&, const AiModel&) = default;
};

}  // namespace corvanta_core
