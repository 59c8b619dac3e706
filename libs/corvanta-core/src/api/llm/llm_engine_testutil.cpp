/*
 * Support code that lets engine tests run against a real but predictable model. SetUp writes a
 * one-layer counting model into the fixture's temporary directory, tokenizer_answering writes a
 * vocabulary that spells the wanted answer, and engine_over joins the two files into an engine on
 * the manual clock. The sink, the gate and the waiter poll let a test follow and order the threads
 * around a generation.
 */
#include "api/llm/llm_engine_testutil.hpp"

#include "ai/llm_runtime.hpp"
#include "ai/llm_testutil.hpp"
#include "models/llama_testutil.hpp"

#include <fstream>
#include <stdexcept>
#include <thread>

#include <stdlib.h>

namespace corvanta_core::testutil {

void RecordingSink::on_token(std::string token) {
    {
        std::lock_guard lock(mu_);
        pieces_.push_back(token);
    }
    // Runs after the lock is released, so a callback may call pieces() on the same sink without
    // locking the mutex twice, and the piece it was called for is already in the list.
    if (on_piece) {
        on_piece(token);
    }
}

std::vector<std::string> RecordingSink::pieces() const {
    std::lock_guard lock(mu_);
    return pieces_;
}

void Gate::open() {
    {
        std::lock_guard lock(mu_);
        open_ = true;
    }
    cv_.notify_all();
}

void Gate::wait() {
    std::unique_lock lock(mu_);
    // The predicate makes a late wait return at once when the gate is already open, and sends a
    // spurious wakeup back to sleep.
    cv_.wait(lock, [this] { return open_; });
}

void wait_for_interactive_waiter() {
    while (!api::llm::EngineArbiter::shared().interactive_waiting()) {
        std::this_thread::yield();
    }
}

void EngineFixture::SetUp() {
    ::setenv(ai::kForceCpuEnvVar, "", 1);
    model_path_ = dir_.file("counting.gguf");
    corvanta_inference::testing::TinyLlamaSpec spec;
    spec.n_vocab = 320;
    spec.n_embd = 320;  // one-hot embeddings need one dimension per token
    spec.n_head = 4;
    spec.n_head_kv = 2;
    spec.n_ff = 8;
    spec.n_layer = 1;
    spec.n_ctx = kEngineTestContext;
    corvanta_inference::testing::write_counting_llama(spec, model_path_);
}

void EngineFixture::TearDown() {
    ::unsetenv(ai::kForceCpuEnvVar);
}

std::string EngineFixture::tokenizer_answering(const std::vector<std::string>& pieces,
                                               const std::string& name) {
    // Pieces start at id 256, so 60 of them end at 315, and the three special tokens still fit
    // below the model's n_vocab of 320.
    if (pieces.size() > 60) {
        throw std::invalid_argument("the model's vocabulary has room for 60 pieces");
    }
    const std::string path = dir_.file(name);
    // The line feed sits right before the pieces; the byte it displaces takes its place.
    std::ofstream(path, std::ios::binary)
        << ai::testutil::tokenizer_json(ai::testutil::swapped_bytes({{0x0A, 0xFF}}), pieces,
                                        {"<|im_end|>", "<|endoftext|>", "<|im_start|>"});
    return path;
}

std::shared_ptr<LlmEngine> EngineFixture::engine_answering(const std::vector<std::string>& pieces,
                                                           std::shared_ptr<StorageHandle> prompts) {
    return engine_over(model_path_, tokenizer_answering(pieces), std::move(prompts));
}

std::shared_ptr<LlmEngine> EngineFixture::engine_over(const std::string& model,
                                                      const std::string& tokenizer,
                                                      std::shared_ptr<StorageHandle> prompts) {
    auto engine =
        LlmEngineAccess::configure(model, tokenizer, "chatml", std::move(prompts), clock_);
    if (!engine) {
        // Throwing makes a failed setup fail the calling test with the engine's own message
        // instead of handing it a null engine.
        throw std::runtime_error(engine.error().display());
    }
    return std::move(*engine);
}

}  // namespace corvanta_core::testutil
