/*
 * Runs the engine's chat, draft and response methods on engines built to answer with a fixed list
 * of pieces, so the returned text, streamed pieces and errors can be compared exactly. Two fixture
 * helpers reach behind the public interface to read the chat cache key and the last-use time,
 * which show what a call left behind. The table-driven tests share one engine across their rows;
 * in the cache test each row starts from the state the previous one left, so the order of rows
 * matters there.
 */
#include "corvanta/llm_engine.hpp"

#include "ai/chat_format.hpp"
#include "api/llm/llm_engine_impl.hpp"
#include "api/llm/llm_engine_testutil.hpp"
#include "base/hash.hpp"
#include "corvanta/storage_handle.hpp"
#include "tokenizer/tokenizer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using testutil::RecordingSink;

class LlmChatTest : public testutil::EngineFixture {
  protected:
    // Copies the key while the engine's own mutex is held, so the caller compares a snapshot and
    // keeps no reference into the engine. Empty means no chat prefix is recorded.
    std::optional<ai::ChatCacheKey> stored_key(LlmEngine& engine) {
        auto& impl = LlmEngineAccess::impl(engine);
        std::lock_guard lock(impl.chat_cache_mu);
        return impl.chat_cache;
    }
    // Empty until a preload or a generation has marked the engine as used, and again after an idle
    // unload.
    std::optional<double> last_used(LlmEngine& engine) {
        auto& impl = LlmEngineAccess::impl(engine);
        std::lock_guard lock(impl.last_used_mu);
        return impl.last_used;
    }
};

// Starts with the user, alternates and ends with the user; a history that breaks this is refused,
// as RenderErrorsAreOther shows.
const std::vector<ChatTurn> kTurns = {{"user", "hi"}, {"assistant", "hello"}, {"user", "plan?"}};

TEST_F(LlmChatTest, ChatStreamsPiecesAndReturnsTheWholeText) {
    // The bytes C3 and A9 together encode one character and arrive in two pieces. The second piece
    // yields no output on its own, not even its x, so four pieces reach the sink as three.
    auto engine = engine_answering({"ab", "x\xC3", "\xA9y", " z "});
    auto sink = std::make_shared<RecordingSink>();
    auto out = engine->chat("system", kTurns, 50, 0.0, sink, GenerationCancel::create());
    ASSERT_TRUE(out.has_value()) << out.error().display();
    // The split "é" is handed out only once complete; the final text is trimmed.
    EXPECT_EQ(sink->pieces(), (std::vector<std::string>{"ab", "x\xC3\xA9y", " z "}));
    // Only the returned text loses the trailing space. The sink has already been given " z " with
    // both spaces, so joining its pieces does not give exactly this string.
    EXPECT_EQ(*out, "abx\xC3\xA9y z");
}

TEST_F(LlmChatTest, PromptOfMoreThan1024TokensIsRefused) {
    auto engine = engine_answering({"ok"});
    auto tokenizer =
        corvanta_inference::tokenizer::Tokenizer::from_file(dir_.file("tokenizer.json"));
    ASSERT_TRUE(tokenizer.has_value());
    // Counts the tokens of the prompt as the engine would render it, system text and template
    // included, so the limit below is found from the real overhead instead of a fixed number.
    auto tokens_of = [&](const std::string& user) {
        const std::vector<ChatTurn> turns = {{"user", user}};
        auto rendered = ai::render_chat(ai::ChatFormat::ChatMl, "sys", turns);
        return tokenizer->encode(*rendered, true)->ids.size();
    };
    // Every byte of the user text is one token.
    const std::size_t base = tokens_of("x");
    // The base already includes one x, hence the plus one. With a base of 20, the template takes
    // 19 tokens and 1024 - 20 + 1 = 1005 x's fill the rest, 1024 in all.
    const std::string fits(1024 - base + 1, 'x');
    ASSERT_EQ(tokens_of(fits), 1024U);

    // One row sits exactly on the limit and the other a single token above it, so an off-by-one in
    // either direction fails the test.
    const struct {
        std::string user;
        std::optional<std::string> error;
    } rows[] = {
        {fits, std::nullopt},
        {fits + "x", "llm error: chat prompt has 1025 tokens; maximum safe prefill is 1024"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.user.size());
        auto sink = std::make_shared<RecordingSink>();
        auto out =
            engine->chat("sys", {{"user", row.user}}, 5, 0.0, sink, GenerationCancel::create());
        if (row.error) {
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error().kind, CoreLlmErrorKind::Other);
            EXPECT_EQ(out.error().display(), *row.error);
            // The refusal comes before any decoding, so a listener sees nothing of a prompt that
            // is too long.
            EXPECT_TRUE(sink->pieces().empty());
        } else {
            ASSERT_TRUE(out.has_value()) << out.error().display();
            EXPECT_EQ(*out, "ok");
        }
    }
}

TEST_F(LlmChatTest, RenderErrorsAreOther) {
    auto engine = engine_answering({"ok"});
    // Each history breaks one rule: no turns at all, a proper alternation that ends with the
    // assistant, and two user turns in a row. Turn numbers in the message count from zero, so the
    // second user turn is turn 1.
    const struct {
        std::vector<ChatTurn> turns;
        std::string error;
    } rows[] = {
        {{}, "llm error: chat history must contain a user turn"},
        {{{"user", "a"}, {"assistant", "b"}}, "llm error: chat history must end with a user turn"},
        {{{"user", "a"}, {"user", "b"}},
         "llm error: invalid chat role at turn 1: expected assistant"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        auto out = engine->chat("s", row.turns, 5, 0.0, nullptr, GenerationCancel::create());
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().display(), row.error);
    }
}

// The rows form one sequence on one engine. A keyed chat comes before each step that should clear
// the key, since otherwise an already empty cache would let that step pass without proving
// anything.
TEST_F(LlmChatTest, CacheKeyLifecycle) {
    auto engine = engine_answering({"aa", "bb", "cc"});
    const ChatCacheContext context{"acct", "sess", "model"};
    auto rendered = ai::render_chat(ai::ChatFormat::ChatMl, "sys", kTurns);
    // The digest covers the whole rendered prompt, system text and turns together. It is worked
    // out here independently of the engine, and stays equal for another session with the same
    // turns.
    const ai::ChatCacheKey expected_key{"acct", "sess", "model",
                                        corvanta_base::hash::sha256(std::string_view(*rendered))};

    // Returns an action to run later. The context is captured by value because this parameter is
    // gone by the time the row runs; the engine and turns outlive the table and are captured by
    // reference.
    auto keyed_chat = [&](std::optional<ChatCacheContext> ctx) {
        return [&, ctx] {
            auto out = engine->chat_with_cache_context("sys", kTurns, 10, 0.0, nullptr,
                                                       GenerationCancel::create(), ctx);
            ASSERT_TRUE(out.has_value()) << out.error().display();
            EXPECT_EQ(*out, "aabbcc");  // the same text every time: always a full prefill
        };
    };
    const ChatCacheContext other_session{"acct", "other", "model"};
    const struct {
        std::string step;
        std::function<void()> action;
        std::optional<ai::ChatCacheKey> key;
    } rows[] = {
        {"keyed chat stores its key", keyed_chat(context), expected_key},
        {"the same chat keeps it", keyed_chat(context), expected_key},
        {"invalidate clears it", [&] { engine->invalidate_chat_cache(); }, std::nullopt},
        {"invalidating twice is harmless", [&] { engine->invalidate_chat_cache(); }, std::nullopt},
        {"keyed chat again", keyed_chat(context), expected_key},
        {"another session replaces it", keyed_chat(other_session),
         ai::ChatCacheKey{"acct", "other", "model", expected_key.prefix_digest}},
        {"a chat without context clears it", keyed_chat(std::nullopt), std::nullopt},
        {"keyed chat once more", keyed_chat(context), expected_key},
        {"a failed chat clears it",
         [&] {
             // A history with only an assistant turn cannot be rendered, so this fails although
             // the context itself is valid. The old key must go all the same.
             EXPECT_FALSE(engine
                              ->chat_with_cache_context("sys", {{"assistant", "x"}}, 5, 0.0,
                                                        nullptr, GenerationCancel::create(),
                                                        context)
                              .has_value());
         },
         std::nullopt},
        {"keyed chat before refusal", keyed_chat(context), expected_key},
        {"a chat refused at admission clears it",
         [&] {
             // The flag is set before the call, so the chat gives up at the gate. That counts as a
             // success with empty text, yet the stored key is dropped just as after an error.
             auto cancel = GenerationCancel::create();
             cancel->cancel();
             auto out =
                 engine->chat_with_cache_context("sys", kTurns, 5, 0.0, nullptr, cancel, context);
             ASSERT_TRUE(out.has_value());
             EXPECT_EQ(*out, "");
         },
         std::nullopt},
        {"keyed chat before unload", keyed_chat(context), expected_key},
        {"an idle unload clears it", [&] { EXPECT_TRUE(engine->unload_if_idle(0)); }, std::nullopt},
        {"other streaming leaves it alone",
         [&] {
             // The row before this one unloaded the model and cleared the key, so a keyed chat
             // first puts it back. The draft and the one-shot generation must then leave it
             // untouched.
             keyed_chat(context)();
             EXPECT_TRUE(
                 engine->stream_draft_reply("c", nullptr, GenerationCancel::create()).has_value());
             EXPECT_TRUE(engine->generate("s", "u", 5, 0.0).has_value());
         },
         expected_key},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        row.action();
        EXPECT_EQ(stored_key(*engine), row.key);
    }
}

// The engine is new and no row runs to its end, so the key stays empty throughout: a cancelled
// chat stores none even with a context, and the other two methods store none either.
TEST_F(LlmChatTest, CancelDuringDecodingKeepsTheTextSoFar) {
    auto engine = engine_answering({"aa", "bb", "cc", "dd"});
    const struct {
        std::string method;
        std::function<LlmResultOf<std::string>(std::shared_ptr<TokenSink>,
                                               std::shared_ptr<GenerationCancel>)>
            call;
    } rows[] = {
        {"chat",
         [&](auto sink, auto cancel) {
             return engine->chat_with_cache_context("s", kTurns, 50, 0.0, sink, cancel,
                                                    ChatCacheContext{"a", "s", "m"});
         }},
        {"draft",
         [&](auto sink, auto cancel) { return engine->stream_draft_reply("c", sink, cancel); }},
        {"response",
         [&](auto sink, auto cancel) { return engine->stream_response("p", sink, cancel); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        // A new flag for each row; one left set by the previous row would stop the next method
        // before its first piece.
        auto cancel = GenerationCancel::create();
        auto sink = std::make_shared<RecordingSink>();
        // Cancels from inside the callback, in the middle of a generation. This cannot deadlock on
        // the arbiter's mutex, because an admitted request holds only the busy mark and not the
        // lock. The sink is captured by reference, so it does not own itself through its own
        // callback.
        sink->on_piece = [&](const std::string&) {
            if (sink->pieces().size() == 2) {
                cancel->cancel();
            }
        };
        auto out = row.call(sink, cancel);
        ASSERT_TRUE(out.has_value()) << out.error().display();
        // Observed at the next token: nothing after the second piece.
        EXPECT_EQ(sink->pieces(), (std::vector<std::string>{"aa", "bb"}));
        EXPECT_EQ(*out, "aabb");
        EXPECT_EQ(stored_key(*engine), std::nullopt);
    }
}

TEST_F(LlmChatTest, CancelledBeforeAdmission) {
    auto engine = engine_answering({"aa", "bb"});
    ASSERT_TRUE(engine->preload());
    // Moves the clock on from the preload's mark, so that a further mark would give a different
    // time and be noticed.
    clock_->advance(5);
    const auto used = last_used(*engine);
    auto cancel = GenerationCancel::create();
    cancel->cancel();
    auto sink = std::make_shared<RecordingSink>();

    auto chat = engine->chat("s", kTurns, 10, 0.0, sink, cancel);
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(*chat, "");
    EXPECT_EQ(last_used(*engine), used);

    // The same early cancel is an error for a draft, where the chat above returned empty text.
    // Neither counts as use of the engine.
    auto draft = engine->stream_draft_reply("c", sink, cancel);
    ASSERT_FALSE(draft.has_value());
    EXPECT_EQ(draft.error().display(), "llm error: generation cancelled");
    EXPECT_EQ(last_used(*engine), used);

    // The background stream is admitted anyway and leaves at its first check.
    auto response = engine->stream_response("p", sink, cancel);
    ASSERT_TRUE(response.has_value()) << response.error().display();
    EXPECT_EQ(*response, "");
    // Even a run that stops at its first check marks the engine as used, which proves that this
    // request did get past the gate.
    EXPECT_NE(last_used(*engine), used);
    EXPECT_TRUE(sink->pieces().empty());
}

TEST_F(LlmChatTest, StreamingMethodsUseTheirCatalogueEntries) {
    auto opened = StorageHandle::open_in_memory();
    ASSERT_TRUE(opened.has_value());
    auto store = *opened;
    // The engine shares this store with the test, so the prompt rows added and deleted below take
    // effect on the same engine without configuring it again.
    auto engine = engine_answering({"aa", "bb", "cc", "dd"}, store);
    AiPrompt row;
    row.slug = "draft_reply";
    row.name = "Draft reply";
    row.system_template = "Reply briefly.";
    // Each scripted piece is one token, so a limit of 2 cuts the four pieces to "aabb" and makes
    // the override visible in the text.
    row.max_tokens = 2;
    row.temperature = 0.9;
    ASSERT_TRUE(store->upsert_ai_prompt(row).has_value());

    auto limited = engine->stream_draft_reply("c", nullptr, GenerationCancel::create());
    ASSERT_TRUE(limited.has_value()) << limited.error().display();
    EXPECT_EQ(*limited, "aabb");  // the override's limit of 2 tokens
    auto response = engine->stream_response("p", nullptr, GenerationCancel::create());
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(*response, "aabbccdd");  // another slug: the built-in limit

    // Without the stored row the draft falls back to its built-in entry, whose limit leaves room
    // for all four pieces.
    ASSERT_TRUE(store->delete_ai_prompt("draft_reply").has_value());
    auto restored = engine->stream_draft_reply("c", nullptr, GenerationCancel::create());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, "aabbccdd");
}

}  // namespace
}  // namespace corvanta_core
