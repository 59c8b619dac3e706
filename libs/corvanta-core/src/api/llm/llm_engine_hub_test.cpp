// The engine the application configures for its smallest catalogue model, on the published
// SmolLM2 360M Instruct (fetched from the model hub and converted into GGUF by the test run's
// fixture): a streamed chat answer, a reply draft and an activity summary, each text a person can
// read, built from the engine's own prompts and the model's chat format.

#include "corvanta/llm_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#ifndef CORVANTA_HUB_SMOLLM_DIR
// An empty folder stands for a build without the model; SetUp then skips each test, so the file
// compiles either way.
#define CORVANTA_HUB_SMOLLM_DIR ""
#endif
#ifndef CORVANTA_HUB_SMOLLM_FILE
#define CORVANTA_HUB_SMOLLM_FILE ""
#endif

namespace corvanta_core {
namespace {

// Yields an empty string when the file can't be opened, so a skip message may be blank but the
// read itself never fails the test.
std::string hubNote(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lowerText(std::string text) {
    for (char& c : text) {
        // std::tolower is undefined for negative values, and a plain char above 127 may be
        // negative, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Mostly letters, digits, spaces and punctuation, with at least `words` words.
void expectReadable(const std::string& text, size_t words) {
    SCOPED_TRACE(text);
    std::printf("%s\n---\n", text.c_str());
    // A fatal assertion here returns from this helper alone; the calling test is marked failed but
    // carries on.
    ASSERT_FALSE(text.empty());
    const auto plain = std::count_if(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) != 0 || std::isspace(u) != 0 || std::ispunct(u) != 0;
    });
    // The share is taken over bytes, not characters: a 200-byte text needs 194 plain bytes, so two
    // curly quotes of three UTF-8 bytes each still pass in the C locale and a third does not.
    EXPECT_GE(static_cast<double>(plain), 0.97 * static_cast<double>(text.size()));
    std::istringstream in(text);
    size_t count = 0;
    for (std::string word; in >> word;) {
        // A token counts when it holds at least one letter, so "on 14 March." adds two words, not
        // three.
        count += std::any_of(word.begin(), word.end(),
                             [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    }
    EXPECT_GE(count, words);
}

// Keeps the streamed pieces in arrival order. The lock lets the test read them whichever thread
// delivers them.
class PiecesSink final : public TokenSink {
  public:
    void on_token(std::string token) override {
        std::lock_guard lock(mu_);
        pieces_.push_back(std::move(token));
    }
    std::vector<std::string> pieces() const {
        std::lock_guard lock(mu_);
        return pieces_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> pieces_;
};

class PublishedSmolLmEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path dir(CORVANTA_HUB_SMOLLM_DIR);
        if (dir.empty()) {
            GTEST_SKIP() << "built without the model folder";
        }
        const std::filesystem::path model = dir / CORVANTA_HUB_SMOLLM_FILE;
        // A missing model is a skip when the UNREACHABLE marker explains it, and a failure
        // otherwise, so a run outside ctest can't pass unnoticed.
        if (!std::filesystem::exists(model)) {
            if (std::filesystem::exists(dir / "UNREACHABLE")) {
                GTEST_SKIP() << hubNote(dir / "UNREACHABLE");
            }
            FAIL() << "no model at " << model
                   << ": run this test through ctest, whose fixture fetches and converts it";
        }
        // The null store means no prompt override can replace the engine's own prompts.
        auto engine = LlmEngine::configure(model.string(), (dir / "tokenizer.json").string(),
                                           "chatml", nullptr);
        ASSERT_TRUE(engine) << engine.error().display();
        engine_ = std::move(*engine);
        // Loading here makes a broken model fail in SetUp, which keeps the test body from running.
        ASSERT_TRUE(engine_->preload());
    }

    std::shared_ptr<LlmEngine> engine_;
};

TEST_F(PublishedSmolLmEngine, StreamsAChatAnswerFromTheGivenMail) {
    const std::string system =
        "You are a helpful assistant for the user's email. Answer from these messages.\n"
        "From: Maria Lopez. Subject: Conference venue. The spring conference will be held in "
        "the Harbour Hall in Leeds on 14 March.";
    const std::vector<ChatTurn> turns = {{"user", "Where will the spring conference be held?"}};
    auto sink = std::make_shared<PiecesSink>();
    auto answer = engine_->chat(system, turns, 48, 0.0, sink, GenerationCancel::create());
    ASSERT_TRUE(answer) << answer.error().display();
    expectReadable(*answer, 3);
    // The hall is named in the system text and not in the question, so finding it shows that the
    // mail reached the model.
    EXPECT_NE(lowerText(*answer).find("harbour hall"), std::string::npos) << *answer;
    const std::vector<std::string> pieces = sink->pieces();
    EXPECT_GT(pieces.size(), 2U);
    std::string streamed;
    for (const std::string& piece : pieces) {
        streamed += piece;
    }
    // Looks for the answer inside the stream rather than comparing them, so extra streamed text
    // around the answer is tolerated.
    EXPECT_NE(streamed.find(*answer), std::string::npos) << streamed;
}

TEST_F(PublishedSmolLmEngine, DraftsAReplyAndSummarisesActivities) {
    auto draft = engine_->draft_reply(
        "From: Maria Lopez <maria@example.com>\nSubject: Revised budget\n\nHi Daniel,\nCould you "
        "send me the revised budget for the spring conference by Friday?\nThanks,\nMaria");
    ASSERT_TRUE(draft) << draft.error().display();
    expectReadable(*draft, 5);
    EXPECT_NE(lowerText(*draft).find("budget"), std::string::npos) << *draft;

    auto summary = engine_->summarize_activities(
        "- Send the revised budget to Maria (due Friday)\n- Book the speakers' travel\n"
        "- Send the final programme to the printer by the twelfth");
    ASSERT_TRUE(summary) << summary.error().display();
    // The wording of a summary is left open; it has to be readable and at least five words long.
    expectReadable(*summary, 5);
}

}  // namespace
}  // namespace corvanta_core
