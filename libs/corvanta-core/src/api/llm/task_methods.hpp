#pragma once

// The one-shot task methods' requests: for each task, the lane it runs on, its catalogue prompt
// (resolved against the override rows at the moment of the call) and the user prompt shaped
// from the caller's input. The methods run them and parse the answers.

#include "ai/prompts.hpp"
#include "api/llm/llm_engine_impl.hpp"
#include "store/catalogue/ai_prompt.hpp"

#include <string>
#include <string_view>

namespace corvanta_core::api::llm {

struct TaskRequest {
    Lane lane = Lane::Background;
    ai::ResolvedPrompt prompt;
    std::string user_prompt;

    friend bool operator==(const TaskRequest&, const TaskRequest&) = default;
};

// `prompts` may be null (built-in prompts only).
using PromptStore = const store::AiPromptRepository*;

[[nodiscard]] TaskRequest summarize_activities_request(PromptStore prompts,
                                                       std::string_view activity_list);
[[nodiscard]] TaskRequest weekly_review_lede_request(PromptStore prompts, std::string_view context);
[[nodiscard]] TaskRequest extract_action_items_request(PromptStore prompts,
                                                       std::string_view content);
[[nodiscard]] TaskRequest parse_natural_language_request(PromptStore prompts,
                                                         std::string_view input,
                                                         std::string_view today);
[[nodiscard]] TaskRequest generate_response_request(PromptStore prompts, std::string_view prompt);
[[nodiscard]] TaskRequest draft_reply_request(PromptStore prompts, std::string_view conversation);
[[nodiscard]] TaskRequest draft_greeting_request(PromptStore prompts, std::string_view contact_name,
                                                 std::string_view occasion);
[[nodiscard]] TaskRequest break_down_task_request(PromptStore prompts, std::string_view title,
                                                  std::string_view description);
[[nodiscard]] TaskRequest extract_commitments_request(PromptStore prompts,
                                                      std::string_view content);
[[nodiscard]] TaskRequest generate_activity_from_thread_request(PromptStore prompts,
                                                                std::string_view content,
                                                                std::string_view today);

}  // namespace corvanta_core::api::llm
