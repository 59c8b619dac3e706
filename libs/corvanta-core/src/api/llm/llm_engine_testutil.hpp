#pragma once

// Test support for the language-model engine: one generated counting model (after id i it emits
// id i+1) and tokenizer files that make it answer a chosen text. Every chat-format prompt ends
// with a line feed, which these tokenizers put at id 255, so the answer is the chain of
// vocabulary pieces from id 256 on, ended by the stop token "<|im_end|>" that follows them.

#include "api/llm/llm_engine_impl.hpp"
#include "base/clock.hpp"
#include "base/temp_dir_testutil.hpp"
#include "corvanta/llm_engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta_core::testutil {

// A clock that moves only when told to.
class ManualClock final : public corvanta_base::clock::Clock {
  public:
    double now() const override { return 1.7e9 + monotonic(); }
    double monotonic() const override { return offset_.load(); }
    void advance(double seconds) { offset_.store(offset_.load() + seconds); }

  private:
    std::atomic<double> offset_{0};
};

// Records every piece it receives; `on_piece` (when set) runs after each, on the generating
// thread.
class RecordingSink final : public TokenSink {
  public:
    void on_token(std::string token) override;
    [[nodiscard]] std::vector<std::string> pieces() const;

    std::function<void(const std::string&)> on_piece;

  private:
    mutable std::mutex mu_;
    std::vector<std::string> pieces_;
};

// A one-shot gate that threads wait on until it is opened.
class Gate {
  public:
    void open();
    void wait();

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Waits (yielding) until an interactive request waits for admission.
void wait_for_interactive_waiter();

// The context length of the generated model.
inline constexpr std::size_t kEngineTestContext = 2048;

class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A tokenizer file under `name` making the model answer the concatenation of `pieces` (each
    // of two bytes or more, all different), one token per piece.
    [[nodiscard]] std::string tokenizer_answering(const std::vector<std::string>& pieces,
                                                  const std::string& name = "tokenizer.json");
    // An engine (ChatML) over the counting model answering `pieces`, on this fixture's clock.
    [[nodiscard]] std::shared_ptr<LlmEngine> engine_answering(
        const std::vector<std::string>& pieces, std::shared_ptr<StorageHandle> prompts = nullptr);
    [[nodiscard]] std::shared_ptr<LlmEngine> engine_over(
        const std::string& model, const std::string& tokenizer,
        std::shared_ptr<StorageHandle> prompts = nullptr);

    corvanta_base::testutil::TempDir dir_{"corvanta-llm"};
    std::string model_path_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

}  // namespace corvanta_core::testutil
