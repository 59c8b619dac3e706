#pragma once

// Assist suggestions: cards that on-device AI derived from the user's data (above all the
// commitments found in the user's sent mail), kept until the user accepts or declines them.
// A suggestion's `source_key` is its identity for good: storing a second suggestion with the
// same key does nothing, so a re-scan never brings back one the user resolved. Times are
// seconds since the Unix epoch. Local to the device; no observers.

#include <string>

namespace corvanta_core {

struct AssistSuggestion {
    std::string id;
    // "commitment" for the commitment scan's results.
    std::string kind;
    // Identity of what the suggestion was derived from; unique among stored suggestions.
    std::string source_key;
    std::string title;
    std::string detail;
    double created_at = 0;
    // "open", "done" (accepted) or "dismissed" (declined).
    std::string status;

    friend bool operator==(const AssistSuggestion&, const AssistSuggestion&) = default;
};

}  // namespace corvanta_core
