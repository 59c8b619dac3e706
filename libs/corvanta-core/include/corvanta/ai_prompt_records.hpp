#pragma once

// An override of one of the AI engine's built-in task prompts, keyed by the task's slug. Without
// a row the engine uses its built-in prompt. Times are seconds since the Unix epoch. No
// observers.

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta_core {

struct AiPrompt {
    // The task the AI engine resolves the prompt by, e.g. "action_items".
    std::string slug;
    std::string name;
    std::optional<std::string> description;
    // The system prompt; "{{today}}" is substituted by the AI engine when it uses the prompt.
    std::string system_template;
    std::int32_t max_tokens = 0;
    double temperature = 0;
    double updated_at = 0;

    friend bool operator==(const AiPrompt&, const AiPrompt&) = default;
};

}  // namespace corvanta_core
