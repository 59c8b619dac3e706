/*
 * Checks the built-in prompt catalogue and the rules by which a stored row overrides it. A table
 * pins each slug's token limit, temperature, dated flag and the start and end of its text. The
 * override tests write rows into an in-memory store and read them back through resolve, which
 * takes the dated or undated path as the catalogue entry says. Every test that needs a store opens
 * its own, so rows do not carry over from one test to the next.
 */
#include "ai/prompts.hpp"

#include "ai/chat_format.hpp"
#include "ai/tasks.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::ai {
namespace {

// Builds an override whose name, empty optional field and last field are fixed, since the tests
// vary just the other four. The initialiser is positional, so it depends on the field order of
// AiPrompt.
AiPrompt row(std::string slug, std::string text, std::int32_t max_tokens, double temperature) {
    return AiPrompt{std::move(slug), "Name", std::nullopt, std::move(text), max_tokens,
                    temperature,     1};
}

// The built-in entry resolved through prompt_params or prompt_params_dated, as a task method
// resolves it.
ResolvedPrompt resolve(const store::AiPromptRepository* prompts, std::string_view slug,
                       std::string_view today = "2026-12-17") {
    const std::optional<BuiltinPrompt> builtin = builtin_prompt(slug);
    EXPECT_TRUE(builtin) << slug;
    if (builtin->dated) {
        // The built-in text must have its date before the call, because prompt_params_dated does
        // not fill it. The date is passed on as well, for the template of an override. No token
        // limit is passed: the dated path uses 300, the value the catalogue table expects for both
        // dated slugs.
        const std::string dated = replace_all(builtin->text, "{{today}}", today);
        return prompt_params_dated(prompts, slug, dated, today, builtin->temperature);
    }
    return prompt_params(prompts, slug, builtin->text, builtin->max_tokens, builtin->temperature);
}

// A change to a prompt's opening or closing words, limit or temperature has to be repeated in this
// table.
TEST(PromptCatalogue, BuiltinValues) {
    const struct {
        std::string_view slug;
        std::uint32_t max_tokens;
        double temperature;
        bool dated;
        std::string_view starts;
        std::string_view ends;
    } rows[] = {
        {"summarize", 300, 0.3, false, "You are a productivity assistant. Summarize",
         "Be concise \u2014 2-3 sentences maximum."},
        {"weekly_review", 80, 0.2, false, "Write one warm", "no heading or markdown."},
        {"action_items", 300, 0.2, false, "You are a productivity assistant. Extract",
         "respond with:\nSUMMARY: A one-sentence summary of the message\nITEMS: none"},
        {"natural_language", 300, 0.1, true, "You are a productivity assistant. Parse",
         "END: ISO 8601 datetime or empty"},
        {"response", 500, 0.3, false, "You are a helpful assistant", "say so clearly."},
        {"draft_reply", 400, 0.4, false, "You are drafting an email reply",
         "no markdown, no commentary."},
        {"greeting", 200, 0.5, false, "Write a short, warm personal note",
         "or invented shared history."},
        {"task_breakdown", 250, 0.2, false, "Break the task into 3\u20136 concrete",
         "explanatory prose inside the list."},
        {"commitments", 250, 0.1, false, "You are reviewing an email the user SENT.",
         "- Second commitment\nIf the user made no commitments, respond with:\nITEMS: none"},
        {"activity_details", 300, 0.2, true, "You are a productivity assistant. Analyze",
         "ITEMS:\n- none"},
    };
    for (const auto& r : rows) {
        const std::optional<BuiltinPrompt> builtin = builtin_prompt(r.slug);
        ASSERT_TRUE(builtin) << r.slug;
        EXPECT_EQ(builtin->max_tokens, r.max_tokens) << r.slug;
        EXPECT_EQ(builtin->temperature, r.temperature) << r.slug;
        EXPECT_EQ(builtin->dated, r.dated) << r.slug;
        // Flag and placeholder must agree in both directions. An undated entry holding "{{today}}"
        // would reach the model unfilled, because prompt_params replaces nothing.
        EXPECT_EQ(builtin->text.find("{{today}}") != std::string_view::npos, r.dated) << r.slug;
        EXPECT_TRUE(builtin->text.starts_with(r.starts)) << r.slug;
        EXPECT_TRUE(builtin->text.ends_with(r.ends)) << r.slug;
        EXPECT_FALSE(builtin->text.ends_with("\n")) << r.slug;
    }
    // Slugs match exactly: an unknown one and one in another case both give none.
    EXPECT_FALSE(builtin_prompt("chat"));
    EXPECT_FALSE(builtin_prompt("Summarize"));
}

TEST(PromptOverrides, WithoutAStoreOrRowTheBuiltinApplies) {
    auto db = corvanta_core::testutil::open_memory();
    store::AiPromptRepository prompts(db);
    // A null repository and an empty table are two separate ways to have no override, and both
    // must give the same result.
    const store::AiPromptRepository* const stores[] = {nullptr, &prompts};
    for (const store::AiPromptRepository* store : stores) {
        EXPECT_FALSE(load_prompt_override(store, "draft_reply"));
        EXPECT_EQ(resolve(store, "draft_reply"),
                  (ResolvedPrompt{std::string(builtin_prompt("draft_reply")->text), 400, 0.4}));
        // The expected text comes from natural_language_template, which ties the catalogue entry
        // to the template that the task code fills.
        EXPECT_EQ(resolve(store, "natural_language", "2026-01-02"),
                  (ResolvedPrompt{natural_language_template("2026-01-02"), 300, 0.1}));
    }
}

TEST(PromptOverrides, ARowReplacesAllThreeUntilDeleted) {
    auto db = corvanta_core::testutil::open_memory();
    store::AiPromptRepository prompts(db);
    ASSERT_TRUE(prompts.upsert(row("draft_reply", "Reply tersely.", 120, 0.9)));
    EXPECT_EQ(resolve(&prompts, "draft_reply"), (ResolvedPrompt{"Reply tersely.", 120, 0.9}));
    // Other slugs are untouched.
    EXPECT_EQ(resolve(&prompts, "greeting").max_tokens, 200u);

    // The same repository object is used after the removal, so a row cached by an earlier call
    // would show up here.
    ASSERT_TRUE(prompts.remove("draft_reply"));
    EXPECT_EQ(resolve(&prompts, "draft_reply"),
              (ResolvedPrompt{std::string(builtin_prompt("draft_reply")->text), 400, 0.4}));
}

TEST(PromptOverrides, TodayIsFilledOnlyInDatedPrompts) {
    auto db = corvanta_core::testutil::open_memory();
    store::AiPromptRepository prompts(db);
    ASSERT_TRUE(prompts.upsert(row("summarize", "As of {{today}}.", 50, 0.1)));
    // Two placeholders show that replacement does not stop at the first. The temperature of 0.0
    // must come back as stored and not count as missing.
    ASSERT_TRUE(prompts.upsert(row("natural_language", "On {{today}}, {{today}}!", 70, 0.0)));
    EXPECT_EQ(resolve(&prompts, "summarize"), (ResolvedPrompt{"As of {{today}}.", 50, 0.1}));
    EXPECT_EQ(resolve(&prompts, "natural_language", "2026-12-17"),
              (ResolvedPrompt{"On 2026-12-17, 2026-12-17!", 70, 0.0}));
}

// The limit is stored signed and used unsigned. Converted without a check, -1 would become
// 4294967295 and INT32_MIN 2147483648; both must give the built-in 500 instead. INT32_MAX fits and
// passes unchanged.
TEST(PromptOverrides, ATokenLimitOfZeroOrLessFallsBackToTheBuiltin) {
    auto db = corvanta_core::testutil::open_memory();
    store::AiPromptRepository prompts(db);
    const struct {
        std::string_view slug;
        std::int32_t stored;
        std::uint32_t used;
    } rows[] = {
        {"response", 0, 500},
        {"response", -1, 500},
        {"response", INT32_MIN, 500},
        {"response", 1, 1},
        {"response", INT32_MAX, 2147483647u},
        {"activity_details", -20, 300},
        {"activity_details", 0, 300},
        {"activity_details", 45, 45},
    };
    // The rows share one repository, so each upsert for a slug replaces the limit left by the row
    // before it.
    for (const auto& r : rows) {
        // A negative temperature is used as stored (greedy decoding).
        ASSERT_TRUE(prompts.upsert(row(std::string(r.slug), "T {{today}}", r.stored, -0.5)));
        const ResolvedPrompt resolved = resolve(&prompts, r.slug, "D");
        EXPECT_EQ(resolved.max_tokens, r.used) << r.slug << " " << r.stored;
        EXPECT_EQ(resolved.temperature, -0.5) << r.slug;
    }
}

TEST(PromptOverrides, AFailingReadFallsBackSilently) {
    auto db = corvanta_core::testutil::open_memory();
    store::AiPromptRepository prompts(db);
    ASSERT_TRUE(prompts.upsert(row("greeting", "Hi.", 10, 0.1)));
    // The row is stored first and the table dropped afterwards, so the read itself fails. Had the
    // row been found, the limit would be 10; the built-in 200 shows the fallback.
    corvanta_core::testutil::exec(*db, "DROP TABLE ai_prompt");
    EXPECT_FALSE(load_prompt_override(&prompts, "greeting"));
    EXPECT_EQ(resolve(&prompts, "greeting").max_tokens, 200u);
}

}  // namespace
}  // namespace corvanta_core::ai
