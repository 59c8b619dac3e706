// The published SmolLM2 360M Instruct, fetched from the model hub at its pinned revision and
// converted into GGUF by the test run (the fixture that precedes this test), loaded through this
// library's GGUF reader and decoder and greedily answering instructions with its own tokenizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "models/llama.hpp"
#include "tokenizer/tokenizer.hpp"

#ifndef CORVANTA_HUB_SMOLLM_DIR
#define CORVANTA_HUB_SMOLLM_DIR ""
#endif
#ifndef CORVANTA_HUB_SMOLLM_FILE
#define CORVANTA_HUB_SMOLLM_FILE ""
#endif

namespace corvanta_inference {
namespace {

std::string readNote(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string chatMlPrompt(const std::string& instruction) {
    return "<|im_start|>system\nYou are a helpful AI assistant.<|im_end|>\n"
           "<|im_start|>user\n" +
           instruction + "<|im_end|>\n<|im_start|>assistant\n";
}

class PublishedSmolLm : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path dir(CORVANTA_HUB_SMOLLM_DIR);
        if (dir.empty()) {
            GTEST_SKIP() << "built without the model folder";
        }
        const std::filesystem::path model = dir / CORVANTA_HUB_SMOLLM_FILE;
        if (!std::filesystem::exists(model)) {
            if (std::filesystem::exists(dir / "UNREACHABLE")) {
                GTEST_SKIP() << readNote(dir / "UNREACHABLE");
            }
            FAIL() << "no model at " << model
                   << ": run this test through ctest, whose fixture fetches and converts it";
        }
        auto tokenizer = tokenizer::Tokenizer::from_file(dir / "tokenizer.json");
        ASSERT_TRUE(tokenizer) << tokenizer.error().display();
        LlamaOptions options;
        options.max_cache_tokens = 512;
        auto loaded = LlamaModel::load(model, options);
        ASSERT_TRUE(loaded) << loaded.error().display();
        tokenizer_.emplace(std::move(*tokenizer));
        model_ = std::move(*loaded);
    }

    // The greedy answer to `prompt`, up to `max_tokens` tokens or the end-of-turn token.
    std::string answer(const std::string& prompt, size_t max_tokens) {
        auto encoded = tokenizer_->encode(prompt, false);
        EXPECT_TRUE(encoded);
        if (!encoded) {
            return {};
        }
        const auto end_of_turn = tokenizer_->token_to_id("<|im_end|>");
        EXPECT_TRUE(end_of_turn);
        std::vector<uint32_t> out;
        auto logits = model_->prefill(encoded->ids);
        size_t pos = encoded->ids.size();
        while (logits && out.size() < max_tokens) {
            const auto best = static_cast<uint32_t>(
                std::max_element(logits->begin(), logits->end()) - logits->begin());
            if (best == end_of_turn) {
                break;
            }
            out.push_back(best);
            logits = model_->step(best, pos++);
        }
        EXPECT_TRUE(logits) << logits.error().display();
        return tokenizer_->decode(out, true);
    }

    std::optional<tokenizer::Tokenizer> tokenizer_;
    std::unique_ptr<LlamaModel> model_;
};

TEST_F(PublishedSmolLm, ReadsTheHubModelsShape) {
    const LlamaHyperParams& hp = model_->params();
    EXPECT_EQ(hp.n_layer, 32U);
    EXPECT_EQ(hp.n_embd, 960U);
    EXPECT_EQ(hp.n_head, 15U);
    EXPECT_EQ(hp.n_head_kv, 5U);
    EXPECT_EQ(hp.n_ff, 2560U);
    EXPECT_EQ(hp.n_vocab, tokenizer_->vocab_size());
    EXPECT_FLOAT_EQ(hp.rope_base, 100000.0f);
}

// Each answer must be plain English naming the expected word: with the query and key rows left
// in the hub's rotate-half order, two of these three come out wrong ("The planet is a planet.").
TEST_F(PublishedSmolLm, AnswersInstructionsInReadableEnglish) {
    struct Case {
        std::string instruction;
        std::string expected;
    };
    const Case cases[] = {
        {"What is the capital of France? Answer in one short sentence.", "paris"},
        {"Which planet do people live on? Answer in one word.", "earth"},
        {"What colour is a clear daytime sky? Answer in one word.", "blue"},
    };
    for (const Case& c : cases) {
        const std::string text = answer(chatMlPrompt(c.instruction), 24);
        SCOPED_TRACE(c.instruction + " -> " + text);
        std::printf("%s -> %s\n", c.instruction.c_str(), text.c_str());
        EXPECT_NE(lowered(text).find(c.expected), std::string::npos);
        const auto readable = std::count_if(text.begin(), text.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == ' ' || ch == '.' ||
                   ch == ',' || ch == '\'' || ch == '\n' || ch == '!';
        });
        EXPECT_GE(static_cast<double>(readable), 0.95 * static_cast<double>(text.size()));
    }
}

// The process's resident set in bytes, from /proc/self/status.
size_t residentBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// An idle unload drops the model: once it is gone its weights are no longer resident, nothing
// (a copy, a mapping left behind) keeps them.
TEST_F(PublishedSmolLm, DroppingTheModelReturnsItsMemory) {
    const auto weights = std::filesystem::file_size(std::filesystem::path(CORVANTA_HUB_SMOLLM_DIR) /
                                                    CORVANTA_HUB_SMOLLM_FILE);
    ASSERT_FALSE(answer(chatMlPrompt("Say hello."), 2).empty());
    const size_t loaded = residentBytes();
    model_.reset();
    const size_t dropped = residentBytes();
    std::printf("resident with the model %zu MB, after dropping it %zu MB (weights %zu MB)\n",
                loaded >> 20, dropped >> 20, static_cast<size_t>(weights >> 20));
    ASSERT_GT(loaded, dropped);
    EXPECT_GE(static_cast<double>(loaded - dropped), 0.9 * static_cast<double>(weights));
}

}  // namespace
}  // namespace corvanta_inference
