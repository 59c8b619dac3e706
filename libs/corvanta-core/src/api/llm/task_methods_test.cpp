/*
 * Checks the one-shot tasks at two levels. The TaskRequestTest cases build requests without an
 * engine and compare lane, prompt, limits and user prompt, first with built-in prompts, then with
 * override rows from an in-memory store. The LlmTaskMethodsTest cases run the engine methods over
 * the counting model, whose tokenizer spells the answer to be parsed, and cover failures and
 * preemption. The last test depends on a strict order between a loading background task and a
 * waiting chat, which it enforces with two gates.
 */
#include "api/llm/task_methods.hpp"

#include "ai/llm_runtime.hpp"
#include "ai/tasks.hpp"
#include "api/handle_impl.hpp"
#include "api/llm/engine_arbiter.hpp"
#include "api/llm/llm_engine_testutil.hpp"
#include "base/logging.hpp"
#include "corvanta/llm_engine.hpp"
#include "corvanta/storage_handle.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace corvanta_core {
namespace {

using api::llm::Lane;
using api::llm::TaskRequest;

std::string builtin_text(std::string_view slug) {
    return std::string(ai::builtin_prompt(slug)->text);
}

// A null store leaves only the built-in prompts, so the rows pin the catalogue's limits and
// temperatures as well as the shaping of the input. Changing a built-in value means changing its
// row here.
TEST(TaskRequestTest, LaneCataloguePromptAndUserPromptOfEveryTask) {
    namespace t = api::llm;
    const std::string long_message(2000, 'm');
    const struct {
        std::string task;
        TaskRequest request;
        Lane lane;
        std::string system_prompt;
        std::uint32_t max_tokens;
        double temperature;
        std::string user_prompt;
    } rows[] = {
        {"summarize", t::summarize_activities_request(nullptr, "  - a\n- b  "), Lane::Background,
         builtin_text("summarize"), 300, 0.3, "  - a\n- b  "},
        {"weekly review", t::weekly_review_lede_request(nullptr, "3 done"), Lane::Background,
         builtin_text("weekly_review"), 80, 0.2, "3 done"},
        {"action items", t::extract_action_items_request(nullptr, "Call Bob about ABC-123"),
         Lane::Background, builtin_text("action_items"), 300, 0.2,
         "Call Bob about ABC-123\n\nVERBATIM IDENTIFIERS DETECTED:\n- ABC-123"},
        {"natural language", t::parse_natural_language_request(nullptr, "lunch fri", "2025-03-14"),
         Lane::Interactive, ai::natural_language_template("2025-03-14"), 300, 0.1, "lunch fri"},
        {"response", t::generate_response_request(nullptr, "what's due?"), Lane::Background,
         builtin_text("response"), 500, 0.3, "what's due?"},
        {"draft reply", t::draft_reply_request(nullptr, "A: hi"), Lane::Interactive,
         builtin_text("draft_reply"), 400, 0.4, "A: hi"},
        {"greeting", t::draft_greeting_request(nullptr, "Ana", "birthday"), Lane::Interactive,
         builtin_text("greeting"), 200, 0.5, "Contact: Ana\nOccasion: birthday"},
        {"task breakdown", t::break_down_task_request(nullptr, "Ship", "v2"), Lane::Interactive,
         builtin_text("task_breakdown"), 250, 0.2,
         // "Task: <word>" is a labelled identifier of its own.
         "Task: Ship\nDescription: v2\n\nVERBATIM IDENTIFIERS DETECTED:\n- Ship"},
        {"commitments", t::extract_commitments_request(nullptr, "I'll send it"), Lane::Background,
         builtin_text("commitments"), 250, 0.1, "I'll send it"},
        {"activity details",
         t::generate_activity_from_thread_request(nullptr, "Thread text", "2025-03-14"),
         Lane::Background, ai::activity_details_template("2025-03-14"), 300, 0.2, "Thread text"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.task);
        EXPECT_EQ(row.request.lane, row.lane);
        EXPECT_EQ(row.request.prompt.system_prompt, row.system_prompt);
        EXPECT_EQ(row.request.prompt.max_tokens, row.max_tokens);
        EXPECT_EQ(row.request.prompt.temperature, row.temperature);
        EXPECT_EQ(row.request.user_prompt, row.user_prompt);
        // Holds for dated and undated tasks alike: no built-in prompt may reach the model with an
        // unfilled placeholder.
        EXPECT_EQ(row.request.prompt.system_prompt.find("{{today}}"), std::string::npos);
    }
    // The rows compare a dated prompt with the output of the same template function, so they would
    // still pass if that function dropped the date. This line checks that the date is really in
    // the text.
    EXPECT_NE(ai::natural_language_template("2025-03-14").find("2025-03-14"), std::string::npos);
}

TEST(TaskRequestTest, SourceBudgets) {
    namespace t = api::llm;
    const std::string content(2000, 'm');
    // The expected 21 extra characters are the labels and the title: 6 for "Task: ", 1 for "T" and
    // 14 for the line feed with "Description: ". The total of 2021 also shows that the one-letter
    // title adds no identifier list, unlike "Ship" above.
    const struct {
        std::string task;
        std::string user_prompt;
        std::size_t length;  // in characters
    } rows[] = {
        // The message budget of 1200 characters, cut around the omission mark.
        {"action items", t::extract_action_items_request(nullptr, content).user_prompt, 1200},
        {"activity details",
         t::generate_activity_from_thread_request(nullptr, content, "2025-03-14").user_prompt,
         1200},
        // The task budget of 6000 leaves title and description whole.
        {"task breakdown", t::break_down_task_request(nullptr, "T", content).user_prompt,
         2000 + 21},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.task);
        std::size_t chars = 0;
        for (unsigned char c : row.user_prompt) {
            // Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. A
            // three-byte character adds one, so the result can be compared with a budget given in
            // characters.
            chars += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        EXPECT_EQ(chars, row.length);
        // Ties the mark to the cut in both directions: the two rows cut to 1200 must contain it,
        // and the uncut row must not.
        EXPECT_EQ(row.user_prompt.find("[middle omitted]") != std::string::npos,
                  row.length == 1200);
    }
}

TEST(TaskRequestTest, OverridesApplyPerSlug) {
    auto opened = StorageHandle::open_in_memory();
    ASSERT_TRUE(opened.has_value());
    auto store = *opened;
    // Points into the storage handle's implementation, so `store` has to stay alive for as long as
    // requests are built from it.
    const auto* prompts = &api::HandleFactory::impl(*store).ai_prompts;
    for (const auto& [slug, text, max_tokens, temperature] :
         std::vector<std::tuple<std::string, std::string, int, double>>{
             {"summarize", "Summary for {{today}}", 120, 0.9},
             {"natural_language", "Parse as of {{today}}; again {{today}}", 50, 0.0},
             {"greeting", "Greet", 0, 0.7},
         }) {
        AiPrompt row;
        row.slug = slug;
        row.name = slug;
        row.system_template = text;
        row.max_tokens = max_tokens;
        row.temperature = temperature;
        // Stops here on a failed write, since the rows below would otherwise be compared with
        // built-in prompts.
        ASSERT_TRUE(store->upsert_ai_prompt(row).has_value());
    }
    namespace t = api::llm;
    // Zero means different things in the two numeric fields. The temperature 0.0 for
    // natural_language is a real override of the built-in 0.1, while the limit 0 for greeting
    // yields the built-in 200. Both placeholders in the dated text are replaced, not just the
    // first.
    const struct {
        std::string task;
        ai::ResolvedPrompt resolved;
        ai::ResolvedPrompt expected;
    } rows[] = {
        // Not a dated prompt: the placeholder stays.
        {"summarize",
         t::summarize_activities_request(prompts, "x").prompt,
         {"Summary for {{today}}", 120, 0.9}},
        {"natural language",
         t::parse_natural_language_request(prompts, "x", "2025-03-14").prompt,
         {"Parse as of 2025-03-14; again 2025-03-14", 50, 0.0}},
        // A limit of 0 falls back to the built-in one.
        {"greeting", t::draft_greeting_request(prompts, "a", "b").prompt, {"Greet", 200, 0.7}},
        {"no row",
         t::draft_reply_request(prompts, "x").prompt,
         {builtin_text("draft_reply"), 400, 0.4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.task);
        EXPECT_EQ(row.resolved, row.expected);
    }
}

// Gives these tests a suite name of their own; each test gets a fresh directory and model from the
// fixture.
class LlmTaskMethodsTest : public testutil::EngineFixture {};

// Each answer is a single vocabulary piece, so the model emits it as one token and then stops. The
// prompt's wording has no effect on the answer, which leaves the parsers and the method wiring as
// the things under test.
TEST_F(LlmTaskMethodsTest, AnswersBecomeRecords) {
    const std::string details_answer =
        "TITLE: Renew passport\nDESCRIPTION: Fill in the form\nESTIMATE: 1.5 hours\n"
        "DUE_DATE: 2025-04-01\nITEMS:\n- Print form\n- Book photo";
    const struct {
        std::string task;
        std::string answer;
        std::function<void(LlmEngine&)> check;
    } rows[] = {
        {"action items", "SUMMARY: Trip plans\nITEMS:\n- Book flights\n- Reserve hotel",
         [](LlmEngine& e) {
             auto out = e.extract_action_items("mail");
             ASSERT_TRUE(out.has_value()) << out.error().display();
             EXPECT_EQ(*out,
                       (ExtractedActionItems{"Trip plans", {"Book flights", "Reserve hotel"}}));
         }},
        {"natural language", "TITLE: Lunch with Ana\nTYPE: Event\nSTART: 2025-03-14T12:00:00",
         [](LlmEngine& e) {
             auto out = e.parse_natural_language("lunch with ana friday noon", "2025-03-14");
             ASSERT_TRUE(out.has_value()) << out.error().display();
             EXPECT_EQ(out->title, "Lunch with Ana");
             // The model's "Event" is returned in lower case.
             EXPECT_EQ(out->kind, "event");
             EXPECT_EQ(out->start_time, "2025-03-14T12:00:00");
             // A field the answer leaves out stays unset; it does not become an empty string.
             EXPECT_EQ(out->description, std::nullopt);
         }},
        {"task steps", "ITEMS:\n- Draft outline\n- Review with team",
         [](LlmEngine& e) {
             auto out = e.break_down_task("Ship report", "");
             ASSERT_TRUE(out.has_value()) << out.error().display();
             EXPECT_EQ(*out, (std::vector<std::string>{"Draft outline", "Review with team"}));
         }},
        {"task steps in prose", "You should first draft it and then review it.",
         [](LlmEngine& e) {
             auto out = e.break_down_task("Ship report", "");
             ASSERT_TRUE(out.has_value()) << out.error().display();
             // Prose without an item list counts as success with no steps.
             EXPECT_TRUE(out->empty());
         }},
        {"no commitments", "ITEMS: none",
         [](LlmEngine& e) {
             auto out = e.extract_commitments("Thanks!");
             ASSERT_TRUE(out.has_value()) << out.error().display();
             // The word "none" after the label means an empty list, not an item called "none".
             EXPECT_TRUE(out->empty());
         }},
        {"commitments", "ITEMS:\n- Send the deck by Friday",
         [](LlmEngine& e) {
             auto out = e.extract_commitments("I'll send the deck by Friday");
             ASSERT_TRUE(out.has_value()) << out.error().display();
             EXPECT_EQ(*out, std::vector<std::string>{"Send the deck by Friday"});
         }},
        {"activity details", details_answer,
         [](LlmEngine& e) {
             auto out = e.generate_activity_from_thread("thread", "2025-03-14");
             ASSERT_TRUE(out.has_value()) << out.error().display();
             // The estimate of 1.5 hours is expected as 1.5 × 60 = 90 minutes, and the due date
             // stays text.
             EXPECT_EQ(*out, (ExtractedActivityDetails{"Renew passport",
                                                       "Fill in the form",
                                                       {"Print form", "Book photo"},
                                                       90,
                                                       "2025-04-01"}));
         }},
        {"text tasks", "Happy birthday, Ana!\n",
         [](LlmEngine& e) {
             // The common result type lets the five plain-text methods share one loop and one
             // expected answer.
             const std::vector<std::pair<std::string, std::function<LlmResultOf<std::string>()>>>
                 calls = {
                     {"greeting", [&] { return e.draft_greeting("Ana", "birthday"); }},
                     {"draft", [&] { return e.draft_reply("A: hi"); }},
                     {"lede", [&] { return e.weekly_review_lede("facts"); }},
                     {"summary", [&] { return e.summarize_activities("- a"); }},
                     {"response", [&] { return e.generate_response("q"); }},
                 };
             for (const auto& [name, call] : calls) {
                 SCOPED_TRACE(name);
                 auto out = call();
                 ASSERT_TRUE(out.has_value()) << out.error().display();
                 // The answer ends in a line feed that must be gone from all five results. The
                 // summary and response methods do no trimming themselves, so for them it has to
                 // be removed before their parse step.
                 EXPECT_EQ(*out, "Happy birthday, Ana!");
             }
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.task);
        // The answer is fixed by the tokenizer file, so each row needs its own engine. The rows
        // reuse the default file name and overwrite it, which works because the previous engine is
        // gone by then.
        auto engine = engine_answering({row.answer});
        // A fatal assertion in a check only leaves that lambda, so the remaining rows still run.
        row.check(*engine);
    }
}

TEST_F(LlmTaskMethodsTest, FailuresPassThroughUnchanged) {
    // Configuring the engine succeeds although the model file does not exist; the failure appears
    // with the first task. The tokenizer is valid, so the model is the only thing missing.
    auto engine = engine_over(dir_.file("missing.gguf"), tokenizer_answering({"ok"}));
    auto first = engine->extract_action_items("mail");
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().kind, CoreLlmErrorKind::Unavailable);
    auto second = engine->parse_natural_language("x", "2025-03-14");
    ASSERT_FALSE(second.has_value());
    // The second call uses another task and gets the remembered load failure. Comparing the whole
    // text shows that the message passes through run_task unaltered behind the prefix for its
    // kind.
    EXPECT_EQ(second.error().display(), "llm unavailable: a prior model load failed");
}

// Holds the model load (at its device warning, which comes after admission) until `proceed`
// opens. Nothing else may log meanwhile: the logger's lock is held.
// The error of a result, or none.
template <class T>
std::optional<CoreLlmError> error_of(const LlmResultOf<T>& result) {
    // Drops the value, so that tasks with different record types fit one table of callables; an
    // empty optional means the task succeeded.
    return result ? std::nullopt : std::optional<CoreLlmError>(result.error());
}

// The listener blocks inside on_event, and that is what holds up the loading thread. A gate cannot
// be closed again, so each round needs a new instance.
class PauseAtLoad final : public corvanta_base::log::detail::EventListener {
  public:
    bool wants(corvanta_base::log::Level, std::string_view target) const noexcept override {
        return target == ai::kLlmLogTarget;
    }
    void on_event(const corvanta_base::log::EventView& event) noexcept override {
        // Other messages for the same target pass without stopping, so only this warning marks the
        // point where the load is held.
        if (event.message.starts_with("metal device unavailable")) {
            // Has to come before the wait: the test opens `proceed` only after it has seen
            // `reached`, so the reverse order would leave both threads waiting.
            reached.open();
            proceed.wait();
        }
    }
    testutil::Gate reached, proceed;
};

// For each background task, the model load is held, a chat is queued behind it, and the load is
// then released. The task must end as preempted and the chat must get its full answer. The raw
// background call is included to show that it yields in the same way.
TEST_F(LlmTaskMethodsTest, BackgroundTasksYieldToAChatAndSucceedAfterIt) {
    // Without the variable every load logs the device warning, where the load is held.
    ::unsetenv(ai::kForceCpuEnvVar);
    auto engine = engine_answering({"ITEMS:\n- Send it"});
    const std::vector<std::pair<std::string, std::function<std::optional<CoreLlmError>()>>> tasks =
        {
            {"summarize", [&] { return error_of(engine->summarize_activities("- a")); }},
            {"lede", [&] { return error_of(engine->weekly_review_lede("f")); }},
            {"action items", [&] { return error_of(engine->extract_action_items("m")); }},
            {"response", [&] { return error_of(engine->generate_response("q")); }},
            {"commitments", [&] { return error_of(engine->extract_commitments("m")); }},
            {"details",
             [&] { return error_of(engine->generate_activity_from_thread("m", "2025-03-14")); }},
            {"raw",
             [&] { return error_of(engine->generate_background_response("s", "u", 9, 0.0)); }},
        };
    for (const auto& [name, task] : tasks) {
        SCOPED_TRACE(name);
        engine->unload_if_idle(0);  // so that the task loads
        PauseAtLoad pause;
        // Registered before the worker starts, as the warning could otherwise be logged before
        // anyone listens and `reached` would never open.
        corvanta_base::log::detail::add_listener(&pause);
        std::optional<CoreLlmError> background;
        std::thread worker([&] { background = task(); });
        pause.reached.wait();  // admitted, loading
        std::string chat_text;
        // Started only once the background task has been admitted. An earlier start could let the
        // chat in first, and there would be nothing to preempt.
        std::thread chat([&] {
            auto out =
                engine->chat("s", {{"user", "hi"}}, 9, 0.0, nullptr, GenerationCancel::create());
            chat_text = out ? *out : out.error().display();
        });
        // Without this wait the load could resume and the task finish before the chat had queued,
        // making the outcome depend on timing.
        testutil::wait_for_interactive_waiter();
        // From here on both gates are open, so a further load that logs the warning while the
        // listener is registered runs straight through.
        pause.proceed.open();
        // Joining both threads makes `background` and `chat_text` readable without a lock, and
        // ends all use of the locals they capture by reference.
        worker.join();
        chat.join();
        // The log holds a plain pointer to `pause`, so it has to be removed before the object goes
        // out of scope at the end of the round.
        corvanta_base::log::detail::remove_listener(&pause);
        // An empty value here would mean that the task succeeded despite the waiting chat; the
        // check also guards the dereference below.
        ASSERT_TRUE(background.has_value());
        EXPECT_EQ(background->kind, CoreLlmErrorKind::Preempted) << background->display();
        EXPECT_EQ(chat_text, "ITEMS:\n- Send it");
        // The same call after the chat succeeds.
        EXPECT_EQ(task(), std::nullopt);
    }
}

}  // namespace
}  // namespace corvanta_core
