// The ten one-shot task methods: prompt resolution, user-prompt shaping, one generation on the
// task's lane and the parse of the answer.

#include "api/llm/task_methods.hpp"

#include "ai/tasks.hpp"
#include "base/text.hpp"
#include "corvanta/llm_engine.hpp"

#include <utility>

namespace corvanta_core {

namespace api::llm {

namespace {

// Budgets, in characters, of the content placed into the extraction prompts.
constexpr std::size_t kMessageBudget = 1200;
// Applies to the joined title and description, labels included, and not to the description alone.
constexpr std::size_t kTaskBudget = 6000;

// Builds an undated task's request. The built-in entry supplies the text, token limit and
// temperature that prompt_params works from, next to what the store holds for the same slug. The
// slug has to name a built-in prompt, as its entry is dereferenced directly.
TaskRequest request(PromptStore prompts, Lane lane, std::string_view slug,
                    std::string user_prompt) {
    const auto builtin = ai::builtin_prompt(slug);
    return TaskRequest{
        lane,
        ai::prompt_params(prompts, slug, builtin->text, builtin->max_tokens, builtin->temperature),
        std::move(user_prompt)};
}

// Counterpart of request() for prompts that mention the current day. The caller passes the
// built-in text with the date already filled in, and `today` goes along so that the placeholder in
// an override row can be filled too. Only the temperature is taken from the built-in entry here.
TaskRequest dated_request(PromptStore prompts, Lane lane, std::string_view slug,
                          std::string dated_builtin, std::string_view today,
                          std::string user_prompt) {
    const auto builtin = ai::builtin_prompt(slug);
    return TaskRequest{
        lane, ai::prompt_params_dated(prompts, slug, dated_builtin, today, builtin->temperature),
        std::move(user_prompt)};
}

}  // namespace

// The list goes in exactly as given, surrounding blanks included, and no budget is applied.
TaskRequest summarize_activities_request(PromptStore prompts, std::string_view activity_list) {
    return request(prompts, Lane::Background, "summarize", std::string(activity_list));
}

TaskRequest weekly_review_lede_request(PromptStore prompts, std::string_view context) {
    return request(prompts, Lane::Background, "weekly_review", std::string(context));
}

// Source text preparation can both shorten and extend the content: text over the budget loses its
// middle, and detected identifiers such as ABC-123 are listed again below it.
TaskRequest extract_action_items_request(PromptStore prompts, std::string_view content) {
    return request(prompts, Lane::Background, "action_items",
                   ai::prepare_source_text(content, kMessageBudget));
}

// `today` is used twice, once for the built-in template and once for an override row, so either
// prompt ends up with the same date.
TaskRequest parse_natural_language_request(PromptStore prompts, std::string_view input,
                                           std::string_view today) {
    return dated_request(prompts, Lane::Interactive, "natural_language",
                         ai::natural_language_template(today), today, std::string(input));
}

TaskRequest generate_response_request(PromptStore prompts, std::string_view prompt) {
    return request(prompts, Lane::Background, "response", std::string(prompt));
}

TaskRequest draft_reply_request(PromptStore prompts, std::string_view conversation) {
    return request(prompts, Lane::Interactive, "draft_reply", std::string(conversation));
}

// Ana and birthday become "Contact: Ana", a line feed, and "Occasion: birthday". Neither value is
// checked, so an empty one leaves its label with nothing after it.
TaskRequest draft_greeting_request(PromptStore prompts, std::string_view contact_name,
                                   std::string_view occasion) {
    std::string user = "Contact: ";
    user.append(contact_name).append("\nOccasion: ").append(occasion);
    return request(prompts, Lane::Interactive, "greeting", std::move(user));
}

// The labels are added before the text is prepared, so they count towards the budget and are seen
// by the identifier detection: the title "Ship" is listed as an identifier because it follows
// "Task: ". An empty description keeps its label.
TaskRequest break_down_task_request(PromptStore prompts, std::string_view title,
                                    std::string_view description) {
    std::string task = "Task: ";
    task.append(title).append("\nDescription: ").append(description);
    return request(prompts, Lane::Interactive, "task_breakdown",
                   ai::prepare_source_text(task, kTaskBudget));
}

// Unlike the action items request, this one passes the content whole, without a budget or an
// identifier list.
TaskRequest extract_commitments_request(PromptStore prompts, std::string_view content) {
    return request(prompts, Lane::Background, "commitments", std::string(content));
}

// Combines both treatments: a dated prompt and source text held to the message budget.
TaskRequest generate_activity_from_thread_request(PromptStore prompts, std::string_view content,
                                                  std::string_view today) {
    return dated_request(prompts, Lane::Background, "activity_details",
                         ai::activity_details_template(today), today,
                         ai::prepare_source_text(content, kMessageBudget));
}

}  // namespace api::llm

namespace {

using api::llm::TaskRequest;

// Runs a request built from the engine's prompt store (resolved before the lane is requested)
// and hands the answer to `parse`.
template <class Parse>
auto run_task(LlmEngine::Impl& engine, const TaskRequest& request, Parse&& parse)
    -> LlmResultOf<decltype(parse(std::string()))> {
    using Record = decltype(parse(std::string()));
    // Generation and parsing both run inside guarded, so the two steps share one error path.
    // Record is deduced from what `parse` returns for a string, which lets each method choose its
    // result type through the parser alone.
    return api::llm::guarded<Record>([&]() -> LlmResultOf<Record> {
        auto text = api::llm::generate_on_lane(engine, request.lane, request.prompt.system_prompt,
                                               request.user_prompt, request.prompt.max_tokens,
                                               request.prompt.temperature);
        if (!text) {
            // The error is handed on with its kind intact, so a caller can still tell a preempted
            // task from an unavailable model. `parse` never sees a failed generation.
            return std::unexpected(text.error());
        }
        // A parser returns a plain record, so an answer it cannot use shows up as empty fields or
        // lists and not as an error.
        return parse(std::move(*text));
    });
}

// Lets tasks that return plain text go through run_task like the parsed ones; it adds no trimming
// of its own.
std::string as_generated(std::string text) {
    return text;
}

std::string trimmed(std::string text) {
    return std::string(corvanta_base::text::trim_unicode_whitespace(text));
}

}  // namespace

LlmResultOf<std::string> LlmEngine::summarize_activities(std::string_view activity_list) {
    return run_task(*impl_,
                    api::llm::summarize_activities_request(impl_->prompt_store(), activity_list),
                    as_generated);
}

LlmResultOf<std::string> LlmEngine::weekly_review_lede(std::string_view context) {
    return run_task(*impl_, api::llm::weekly_review_lede_request(impl_->prompt_store(), context),
                    trimmed);
}

LlmResultOf<ExtractedActionItems> LlmEngine::extract_action_items(std::string_view content) {
    return run_task(
        *impl_, api::llm::extract_action_items_request(impl_->prompt_store(), content),
        [](const std::string& answer) { return ai::parse_action_items_output(answer); });
}

// The date reaches the prompt only. The parser gets nothing but the answer, so a word like
// "friday" has to be turned into a date by the model.
LlmResultOf<ParsedActivity> LlmEngine::parse_natural_language(std::string_view input,
                                                              std::string_view today) {
    return run_task(*impl_,
                    api::llm::parse_natural_language_request(impl_->prompt_store(), input, today),
                    [](const std::string& answer) { return ai::parse_activity_output(answer); });
}

LlmResultOf<std::string> LlmEngine::generate_response(std::string_view prompt) {
    return run_task(*impl_, api::llm::generate_response_request(impl_->prompt_store(), prompt),
                    as_generated);
}

LlmResultOf<std::string> LlmEngine::draft_reply(std::string_view conversation) {
    return run_task(*impl_, api::llm::draft_reply_request(impl_->prompt_store(), conversation),
                    trimmed);
}

LlmResultOf<std::string> LlmEngine::draft_greeting(std::string_view contact_name,
                                                   std::string_view occasion) {
    return run_task(*impl_,
                    api::llm::draft_greeting_request(impl_->prompt_store(), contact_name, occasion),
                    trimmed);
}

// An answer in prose, with no item list, gives a successful result holding an empty vector, so
// callers have to handle zero steps.
LlmResultOf<std::vector<std::string>> LlmEngine::break_down_task(std::string_view title,
                                                                 std::string_view description) {
    return run_task(*impl_,
                    api::llm::break_down_task_request(impl_->prompt_store(), title, description),
                    [](const std::string& answer) { return ai::parse_task_steps_output(answer); });
}

LlmResultOf<std::vector<std::string>> LlmEngine::extract_commitments(std::string_view content) {
    return run_task(*impl_, api::llm::extract_commitments_request(impl_->prompt_store(), content),
                    [](const std::string& answer) { return ai::parse_commitments_output(answer); });
}

// The answer's estimate comes back as a number of minutes: "1.5 hours" is returned as 90.
LlmResultOf<ExtractedActivityDetails> LlmEngine::generate_activity_from_thread(
    std::string_view content, std::string_view today) {
    return run_task(
        *impl_,
        api::llm::generate_activity_from_thread_request(impl_->prompt_store(), content, today),
        [](const std::string& answer) { return ai::parse_activity_details_output(answer); });
}

}  // namespace corvanta_core
