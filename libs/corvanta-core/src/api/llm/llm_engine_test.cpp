/*
 * Runs the engine over small test models whose output pieces each test picks, so answers, errors
 * and scheduling can be compared exactly. Idle time comes from a clock the tests advance by hand,
 * and the tests that follow the tokenizer rewrite its file between loads to see from the answer
 * which one is in use. The lane tests block a generation inside its sink callback, wait until a
 * rival request is queued, and then cancel, release or let it be preempted. The arbiter behind the
 * lanes is one shared object, so each test has to leave the lane free for the next.
 */
#include "corvanta/llm_engine.hpp"

#include "api/llm/engine_arbiter.hpp"
#include "api/llm/llm_engine_impl.hpp"
#include "api/llm/llm_engine_testutil.hpp"
#include "base/logging_testutil.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core {
namespace {

using testutil::Gate;
using testutil::kEngineTestContext;
using testutil::RecordingSink;
using testutil::wait_for_interactive_waiter;

class LlmEngineTest : public testutil::EngineFixture {};

TEST(CoreLlmErrorTest, DisplayTexts) {
    EXPECT_EQ(api::llm::unavailable("x").display(), "llm unavailable: x");
    EXPECT_EQ(api::llm::other("x").display(), "llm error: x");
    EXPECT_EQ(api::llm::preempted().display(), "llm preempted by interactive request");
}

// Surrounding spaces and a capital letter are accepted, as in " Qwen ", while the space inside
// "chat ml" is not removed.
TEST(LlmEngineConfigureTest, ChatFormatNames) {
    const struct {
        std::string_view name;
        bool accepted;
    } rows[] = {
        {"chatml", true},  {" Qwen ", true}, {"llama3", true},   {"mistral", true},
        {"llama2", false}, {"", false},      {"chat ml", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No file is read at configure.
        auto engine = LlmEngine::configure("/nonexistent/model.gguf", "/nonexistent/tok.json",
                                           row.name, nullptr);
        ASSERT_EQ(engine.has_value(), row.accepted);
        if (row.accepted) {
            // Available means that no load has failed yet, so it holds here even though neither
            // file exists.
            EXPECT_TRUE((*engine)->is_available());
        } else {
            EXPECT_EQ(engine.error().kind, CoreLlmErrorKind::Unavailable);
            // The message repeats the name as it was given; the empty name leaves nothing after
            // the colon.
            EXPECT_EQ(engine.error().display(),
                      "llm unavailable: unknown chat format: " + std::string(row.name));
        }
    }
}

TEST_F(LlmEngineTest, GeneratesOnBothLanes) {
    auto engine = engine_answering({"He", "llo", " world"});
    auto interactive = engine->generate("system", "user", 50, 0.0);
    ASSERT_TRUE(interactive.has_value()) << interactive.error().display();
    // The limit of 50 is not reached: the model ends by itself after its three pieces.
    EXPECT_EQ(*interactive, "Hello world");
    auto background = engine->generate_background_response("system", "user", 50, 0.7);
    ASSERT_TRUE(background.has_value()) << background.error().display();
    EXPECT_EQ(*background, "Hello world");
    // The token limit.
    auto short_answer = engine->generate("system", "user", 2, 0.0);
    ASSERT_TRUE(short_answer.has_value());
    // Two tokens are "He" and "llo"; the third piece, " world", falls beyond the limit.
    EXPECT_EQ(*short_answer, "Hello");
}

TEST_F(LlmEngineTest, AFailedLoadIsFinalForTheEngine) {
    // Nothing exists at this path until the copy further down.
    const std::string missing = dir_.file("later.gguf");
    auto engine = engine_over(missing, tokenizer_answering({"ok"}));
    EXPECT_TRUE(engine->is_available());

    auto first = engine->generate("s", "u", 5, 0.0);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().kind, CoreLlmErrorKind::Unavailable);
    // Compared by its start, since the rest of the text depends on why the open failed.
    EXPECT_TRUE(first.error().display().starts_with("llm unavailable: open gguf " + missing))
        << first.error().display();
    EXPECT_FALSE(engine->is_available());

    // The model file appears: the engine does not look at it again.
    std::filesystem::copy_file(model_path_, missing);
    const std::string latched = "llm unavailable: a prior model load failed";
    const auto cancel = GenerationCancel::create();
    // Calls from both lanes, streaming and not, which all have to meet the latch. Each entry reads
    // error() directly, which is valid only because the call fails.
    const std::vector<std::pair<std::string, std::function<std::string()>>> calls = {
        {"generate", [&] { return engine->generate("s", "u", 5, 0.0).error().display(); }},
        {"background",
         [&] { return engine->generate_background_response("s", "u", 5, 0.0).error().display(); }},
        {"chat",
         [&] {
             return engine->chat("s", {{"user", "u"}}, 5, 0.0, nullptr, cancel).error().display();
         }},
        {"draft",
         [&] { return engine->stream_draft_reply("c", nullptr, cancel).error().display(); }},
        {"response",
         [&] { return engine->stream_response("p", nullptr, cancel).error().display(); }},
        {"task", [&] { return engine->break_down_task("t", "d").error().display(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), latched);
    }
    EXPECT_FALSE(engine->preload());
    EXPECT_FALSE(engine->is_available());
    // Nothing was ever loaded, so there is nothing to free even with an idle limit of zero.
    EXPECT_FALSE(engine->unload_if_idle(0));

    // A new engine over the same files loads.
    auto fresh = engine_over(missing, tokenizer_answering({"ok"}));
    // The latch belongs to one engine. This load also proves that the copied file is good, so the
    // refusals above came from the latch and not from the file.
    EXPECT_TRUE(fresh->preload());
}

TEST_F(LlmEngineTest, LoadErrorsAreUnavailable) {
    const std::string garbage = dir_.file("garbage.gguf");
    std::ofstream(garbage) << "not a model";
    const std::string tokenizer = tokenizer_answering({"ok"});
    // One broken file per row: an unreadable model beside a good tokenizer, then a good model with
    // no tokenizer. Either one latches the engine.
    const struct {
        std::string model, tokenizer, prefix;
    } rows[] = {
        {garbage, tokenizer, "llm unavailable: read gguf header " + garbage},
        {model_path_, dir_.file("none.json"), "llm unavailable: load tokenizer: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prefix);
        auto engine = engine_over(row.model, row.tokenizer);
        auto out = engine->generate_background_response("s", "u", 5, 0.0);
        ASSERT_FALSE(out.has_value());
        EXPECT_TRUE(out.error().display().starts_with(row.prefix)) << out.error().display();
        EXPECT_FALSE(engine->is_available());
    }
}

TEST_F(LlmEngineTest, RunTimeFailuresAreOtherAndKeepTheModel) {
    auto engine = engine_answering({"ok"});
    // A prompt longer than the model's context fails in the forward pass.
    auto out = engine->generate("s", std::string(kEngineTestContext + 10, 'a'), 5, 0.0);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, CoreLlmErrorKind::Other);
    EXPECT_TRUE(out.error().display().starts_with("llm error: forward pass: "))
        << out.error().display();
    // The load had succeeded before the forward pass failed, so the latch stays unset and the next
    // call can use the engine.
    EXPECT_TRUE(engine->is_available());
    auto again = engine->generate("s", "u", 5, 0.0);
    ASSERT_TRUE(again.has_value()) << again.error().display();
    EXPECT_EQ(*again, "ok");
}

TEST_F(LlmEngineTest, IdleUnload) {
    auto engine = engine_answering({"one"});
    EXPECT_FALSE(engine->unload_if_idle(0));  // never loaded

    ASSERT_TRUE(engine->generate("s", "u", 5, 0.0).has_value());
    // The rows share one clock and build on each other, so their order matters: the idle time is
    // 2.0, 2.0, 2.9 and then 3.0 seconds. Whole seconds are compared with the limit, so 2.9 counts
    // as 2 and stays below 3, while 3.0 reaches it and unloads.
    const struct {
        double advance;
        std::uint64_t idle_secs;
        bool unloads;
    } warm[] = {
        {2.0, 300, false},
        {0.0, 3, false},
        {0.9, 3, false},  // 2.9 s: two whole seconds
        {0.1, 3, true},
    };
    for (const auto& row : warm) {
        SCOPED_TRACE(row.idle_secs);
        clock_->advance(row.advance);
        EXPECT_EQ(engine->unload_if_idle(row.idle_secs), row.unloads);
    }
    EXPECT_FALSE(engine->unload_if_idle(0));  // nothing loaded any more

    // The next call loads again, reading the files anew.
    (void)tokenizer_answering({"two"});
    auto reloaded = engine->generate("s", "u", 5, 0.0);
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error().display();
    EXPECT_EQ(*reloaded, "two");
    // With a limit of zero a loaded model goes at once, as an idle time of 0 already meets it.
    EXPECT_TRUE(engine->unload_if_idle(0));

    // A preload counts as a use.
    EXPECT_TRUE(engine->preload());
    clock_->advance(1.0);
    EXPECT_FALSE(engine->unload_if_idle(2));
    clock_->advance(1.0);
    EXPECT_TRUE(engine->unload_if_idle(2));
}

// What restarts the idle period: every generation, on either lane, and a preload; not the
// calls that only look at the engine or count tokens for the chat's retrieval. Each generation
// says so in the log, with its lane, for a run to tell which came last.
TEST_F(LlmEngineTest, WhatCountsAsAUseForTheIdleUnload) {
    using corvanta_base::log::Level;
    // Cancelled before it is handed over, so the chat that gets it ends at admission and never
    // generates.
    const auto refused = GenerationCancel::create();
    refused->cancel();
    const struct {
        const char* name;
        std::function<void(LlmEngine&)> call;
        // Whether the call restarts the idle period. It is kept apart from the lane because a
        // preload counts as a use but logs no generation.
        bool counts;
        const char* lane;  // of the "generation ended" line; none: no line
    } rows[] = {
        {"generate", [](LlmEngine& e) { (void)e.generate("s", "u", 5, 0.0); }, true, "interactive"},
        {"background response",
         [](LlmEngine& e) { (void)e.generate_background_response("s", "u", 5, 0.0); }, true,
         "background"},
        {"background task method", [](LlmEngine& e) { (void)e.extract_commitments("mail"); }, true,
         "background"},
        {"chat",
         [](LlmEngine& e) {
             (void)e.chat("s", {{"user", "u"}}, 5, 0.0, nullptr, GenerationCancel::create());
         },
         true, "interactive"},
        {"streamed response",
         [](LlmEngine& e) { (void)e.stream_response("p", nullptr, GenerationCancel::create()); },
         true, "background"},
        {"streamed draft reply",
         [](LlmEngine& e) { (void)e.stream_draft_reply("c", nullptr, GenerationCancel::create()); },
         true, "interactive"},
        {"preload", [](LlmEngine& e) { EXPECT_TRUE(e.preload()); }, true, nullptr},
        {"chat refused at admission",
         [&](LlmEngine& e) {
             (void)e.chat("s", {{"user", "u"}}, 5, 0.0, nullptr, refused);
         },
         false, nullptr},
        {"retrieval token count",
         [](LlmEngine& e) { (void)e.assemble_chat_context("budget", 2048, 256); }, false, nullptr},
        {"chat cache cleared", [](LlmEngine& e) { e.invalidate_chat_cache(); }, false, nullptr},
        {"availability asked", [](LlmEngine& e) { (void)e.is_available(); }, false, nullptr},
        {"warm unload check", [](LlmEngine& e) { EXPECT_FALSE(e.unload_if_idle(300)); }, false,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new engine per row keeps one call's effect on the idle period out of the next row.
        auto engine = engine_answering({"ok"});
        ASSERT_TRUE(engine->generate("s", "u", 5, 0.0).has_value());  // loaded, used now
        clock_->advance(200.0);
        // Capturing starts after the first generation, so the line that one logs is not counted.
        corvanta_base::log::CaptureLogs logs;
        row.call(*engine);
        const auto ended = logs.matching(Level::Debug, "generation ended");
        if (row.lane != nullptr) {
            EXPECT_EQ(ended.size(), 1U);
            for (const auto& line : ended) {
                EXPECT_EQ(line.target, "corvanta_core::bridge::llm");
                EXPECT_EQ(line.field("lane"), row.lane);
            }
        } else {
            EXPECT_TRUE(ended.empty());
        }
        // 350 s after the first generation, 150 s after the call.
        clock_->advance(150.0);
        // With the limit at 300, a call that counts leaves 150 idle seconds and the model stays;
        // one that doesn't leaves 350 and the model goes.
        EXPECT_EQ(engine->unload_if_idle(300), !row.counts);
        if (row.counts) {
            // Now 300 seconds after the call, so the use has put the unload off by a full period
            // and not for good.
            clock_->advance(150.0);
            EXPECT_TRUE(engine->unload_if_idle(300));
        }
    }
}

TEST_F(LlmEngineTest, TheModelAndTheRetrievalCountsHoldOneTokenizerUntilTheIdleUnload) {
    auto engine = engine_answering({"one"});
    // The reference stays valid across the unloads below: they empty the counter of its tokenizer,
    // while the counter itself lives as long as the engine.
    api::llm::RetrievalTokenCounter& counter = *LlmEngineAccess::impl(*engine).retrieval_tokenizer;

    // The chat's retrieval counts first and builds the tokenizer; the model loaded after it
    // takes that one (the file changed meanwhile: the answer shows which tokenizer decoded it).
    (void)counter.count("budget");
    (void)tokenizer_answering({"two"});
    auto first = engine->generate("s", "u", 5, 0.0);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(*first, "one");

    // The idle unload lets both go: the next load reads the file, and the counts share the
    // model's tokenizer instead of building their own.
    EXPECT_TRUE(engine->unload_if_idle(0));
    EXPECT_FALSE(counter.loaded().has_value());
    auto second = engine->generate("s", "u", 5, 0.0);
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_EQ(*second, "two");
    // No count was asked for since the unload, so the counter can only have its tokenizer from the
    // model's load.
    EXPECT_TRUE(counter.loaded().has_value());
    EXPECT_TRUE(engine->unload_if_idle(0));
    EXPECT_FALSE(counter.loaded().has_value());
}

// A streaming generation holding the interactive lane until `finish`; it has generated one
// piece once constructed.
struct LaneHolder {
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    Gate started, release;
    std::string text;
    std::thread thread;

    explicit LaneHolder(LlmEngine& engine) {
        // The sink blocks on the first piece alone. The size is 1 there because the piece is
        // recorded before this callback runs; later pieces pass straight through.
        sink->on_piece = [this](const std::string&) {
            if (sink->pieces().size() == 1) {
                started.open();
                // Waiting inside the callback stops the generation between two tokens, with the
                // lane still taken.
                release.wait();
            }
        };
        // Started in the constructor's body, when the gates, the sink and the text it uses already
        // exist.
        thread = std::thread([this, &engine] {
            auto out = engine.stream_draft_reply("hold", sink, GenerationCancel::create());
            text = out ? *out : out.error().display();
        });
        // Returns once the first piece has arrived, so a request made after construction is sure
        // to find the lane taken.
        started.wait();
    }
    // Lets it run to its end; its whole text.
    std::string finish() {
        release.open();
        // The join has to come before the text is read, as the thread writes it. The check lets
        // the destructor call this again after an explicit finish.
        if (thread.joinable()) {
            thread.join();
        }
        return text;
    }
    // Frees the lane and joins even when an assertion leaves the test early; destroying a thread
    // that is still joinable would end the process.
    ~LaneHolder() { (void)finish(); }
};

TEST_F(LlmEngineTest, InteractiveRequestPreemptsBackgroundStreaming) {
    auto engine = engine_answering({"p0", "p1", "p2", "p3", "p4"});
    // The second round raises both stop reasons before the next token, to settle which one decides
    // the result.
    for (const bool also_cancelled : {false, true}) {
        SCOPED_TRACE(also_cancelled);
        auto sink = std::make_shared<RecordingSink>();
        auto cancel = GenerationCancel::create();
        std::thread interactive;
        std::string interactive_text;
        sink->on_piece = [&](const std::string&) {
            // Only the first piece starts a rival; a later one would find the thread already there
            // and return.
            if (interactive.joinable()) {
                return;
            }
            interactive = std::thread([&] {
                auto out = engine->generate("s", "u", 50, 0.0);
                interactive_text = out ? *out : out.error().display();
            });
            // Holds the background generation inside its first piece until the rival is queued.
            // Without this wait the check after "p0" could run too early and more pieces would
            // follow.
            wait_for_interactive_waiter();
            if (also_cancelled) {
                cancel->cancel();
            }
        };
        auto out = engine->stream_response("digest", sink, cancel);
        interactive.join();
        // Stopped at the next token.
        EXPECT_EQ(sink->pieces(), std::vector<std::string>{"p0"});
        // Cancellation wins over preemption: the caller gets the partial text "p0" as a success.
        // Preemption alone is an error and the partial text is not returned.
        if (also_cancelled) {
            ASSERT_TRUE(out.has_value()) << out.error().display();
            EXPECT_EQ(*out, "p0");
        } else {
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error().kind, CoreLlmErrorKind::Preempted);
        }
        // The waiting request takes the lane once the background one has yielded, and runs through
        // all five pieces.
        EXPECT_EQ(interactive_text, "p0p1p2p3p4");
    }
}

TEST_F(LlmEngineTest, BackgroundWaitsWhileInteractiveRequestsWait) {
    auto engine = engine_answering({"aa", "bb"});
    std::mutex order_mu;
    std::vector<std::string> order;
    auto recorder = [&](std::string name) {
        auto sink = std::make_shared<RecordingSink>();
        sink->on_piece = [&, name](const std::string&) {
            std::lock_guard lock(order_mu);
            // Notes a name only when it differs from the last one, so two pieces in a row from one
            // lane make a single entry. Alternating lanes would give more than two entries and
            // fail the comparison below.
            if (order.empty() || order.back() != name) {
                order.push_back(name);
            }
        };
        return sink;
    };
    // Declared outside the block so that they can be joined after the holder has let go of the
    // lane, which both need in order to run.
    std::thread background, interactive;
    {
        LaneHolder holder(*engine);
        // Started before the interactive request and still expected to finish behind it. It passes
        // no cancel handle, which this method accepts.
        background = std::thread([&] {
            auto out = engine->stream_response("bg", recorder("background"), nullptr);
            EXPECT_TRUE(out.has_value());
        });
        interactive = std::thread([&] {
            auto out = engine->stream_draft_reply("fg", recorder("interactive"),
                                                  GenerationCancel::create());
            EXPECT_TRUE(out.has_value());
        });
        wait_for_interactive_waiter();
        // An interactive request never preempts another one.
        EXPECT_EQ(holder.finish(), "aabb");
    }
    background.join();
    interactive.join();
    EXPECT_EQ(order, (std::vector<std::string>{"interactive", "background"}));
}

TEST_F(LlmEngineTest, CancelWakesARequestWaitingForTheLane) {
    auto engine = engine_answering({"aa", "bb"});
    // Keeps the lane for both rows, so the requests below can return only through their
    // cancellation.
    LaneHolder holder(*engine);
    const struct {
        std::string_view method;
    } rows[] = {{"chat"}, {"draft"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        auto cancel = GenerationCancel::create();
        auto sink = std::make_shared<RecordingSink>();
        LlmResultOf<std::string> out;
        const std::vector<ChatTurn> turns{{"user", "u"}};
        std::thread waiter([&] {
            if (row.method == "chat") {
                out = engine->chat("s", turns, 10, 0.0, sink, cancel);
            } else {
                out = engine->stream_draft_reply("c", sink, cancel);
            }
        });
        // Cancelling before the request is queued would test a refusal on entry instead of waking
        // a waiter.
        wait_for_interactive_waiter();
        cancel->cancel();
        waiter.join();  // returns while the lane is still held
        // The methods report the same cancellation differently: chat succeeds with an empty text,
        // while a draft fails with an error of the Other kind.
        if (row.method == "chat") {
            ASSERT_TRUE(out.has_value());
            EXPECT_EQ(*out, "");
        } else {
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error().display(), "llm error: generation cancelled");
        }
        EXPECT_TRUE(sink->pieces().empty());
    }
    // A cancelled waiter has to withdraw from the queue; if it were still counted, background work
    // would go on yielding to a request that no longer exists.
    EXPECT_FALSE(api::llm::EngineArbiter::shared().interactive_waiting());
}

TEST(EngineArbiterTest, AnAdmissionIsReleasedWhenAnExceptionUnwinds) {
    auto& arbiter = api::llm::EngineArbiter::shared();
    // The lane is taken by the admit call, and the Admission object gives it back in its
    // destructor. The throw comes after both, so the unwinding has a lane to release.
    EXPECT_THROW(
        {
            arbiter.admit_background();
            api::llm::Admission admission(arbiter);
            throw std::runtime_error("after admission");
        },
        std::runtime_error);
    // Would wait for ever if the lane were still taken.
    ASSERT_TRUE(arbiter.admit_interactive(nullptr));
    // Built only after the admission succeeded, as it releases the lane at the end of the test.
    // Other tests use the same arbiter and would otherwise wait for it.
    api::llm::Admission admission(arbiter);
}

TEST_F(LlmEngineTest, ASinkThatThrowsDoesNotStopGeneration) {
    auto engine = engine_answering({"aa", "bb"});
    auto sink = std::make_shared<RecordingSink>();
    // Throws on each piece, so the test covers a sink that fails repeatedly and not just once.
    sink->on_piece = [](const std::string&) { throw std::runtime_error("sink failed"); };
    auto out = engine->stream_draft_reply("c", sink, GenerationCancel::create());
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(*out, "aabb");
    // The second piece still reaches the sink after it threw on the first, so one failure doesn't
    // detach it.
    EXPECT_EQ(sink->pieces(), (std::vector<std::string>{"aa", "bb"}));
    // The lane is free again.
    EXPECT_TRUE(engine->generate("s", "u", 5, 0.0).has_value());
}

}  // namespace
}  // namespace corvanta_core
