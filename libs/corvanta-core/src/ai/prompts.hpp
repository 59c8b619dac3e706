#pragma once

// The task prompts of the on-device model: a built-in system prompt, token limit and
// temperature per task slug, each replaceable per slug by a row of `ai_prompt` that the cloud
// keeps filled. The row is read at every call, so a refreshed override applies to the next call.

#include "corvanta/ai_prompt_records.hpp"
#include "store/catalogue/ai_prompt.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::ai {

// One entry of the built-in catalogue. A dated entry's text holds "{{today}}".
struct BuiltinPrompt {
    std::string_view slug;
    std::string_view text;
    std::uint32_t max_tokens = 0;
    double temperature = 0;
    bool dated = false;
};

// The built-in entry of `slug` ("summarize", "weekly_review", "action_items",
// "natural_language", "response", "draft_reply", "greeting", "task_breakdown", "commitments",
// "activity_details"), or none.
[[nodiscard]] std::optional<BuiltinPrompt> builtin_prompt(std::string_view slug) noexcept;

// What a generation runs with.
struct ResolvedPrompt {
    std::string system_prompt;
    std::uint32_t max_tokens = 0;
    double temperature = 0;

    friend bool operator==(const ResolvedPrompt&, const ResolvedPrompt&) = default;
};

// The override row of `slug`. No store, no row and a failed read all give none, silently.
[[nodiscard]] std::optional<AiPrompt> load_prompt_override(const store::AiPromptRepository* prompts,
                                                           std::string_view slug);

// With an override: its template as stored, its token limit and its temperature (used as they
// are, a temperature of 0 or less included); without one, the built-in values. An override's
// token limit of 0 or less falls back to the built-in limit.
[[nodiscard]] ResolvedPrompt prompt_params(const store::AiPromptRepository* prompts,
                                           std::string_view slug, std::string_view builtin_text,
                                           std::uint32_t builtin_max_tokens,
                                           double builtin_temperature);

// As prompt_params for a dated prompt: `dated_builtin_text` has "{{today}}" already replaced;
// an override's template gets every "{{today}}" replaced by `today`. The built-in token limit
// is 300.
[[nodiscard]] ResolvedPrompt prompt_params_dated(const store::AiPromptRepository* prompts,
                                                 std::string_view slug,
                                                 std::string_view dated_builtin_text,
                                                 std::string_view today,
                                                 double builtin_temperature);

}  // namespace corvanta_core::ai
