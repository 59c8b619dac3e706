// The published all-MiniLM-L6-v2 sentence encoder, fetched from the model hub at its pinned
// revision into the build's model folder by the test run (the fixture that precedes this test),
// run through this library's tokenizer and encoder.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "models/bert.hpp"
#include "safetensors/safetensors.hpp"
#include "tokenizer/tokenizer.hpp"

#ifndef CORVANTA_HUB_MINILM_DIR
#define CORVANTA_HUB_MINILM_DIR ""
#endif

namespace corvanta_inference {
namespace {

// Binary mode keeps the bytes as stored. A file that can't be opened gives an empty string rather
// than an error, so for config.json the failure only shows up in the parse after it.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lower-cased runs of letters and digits; anything else ends a word, so "haven't" gives "haven"
// and "t".
std::set<std::string> words(const std::string& text) {
    std::set<std::string> out;
    std::string word;
    // The added space closes a word that ends the text, which would otherwise never be inserted.
    for (const char c : text + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            out.insert(word);
            word.clear();
        }
    }
    return out;
}

// Sums in double to keep rounding small. The loop runs over the length of `a`, so `b` must be at
// least as long; the test asserts both sizes before calling.
double dot(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
    }
    return sum;
}

// Loads the tokenizer and the model anew for each test. Both optionals stay empty when SetUp skips
// or fails, and gtest then doesn't run the test body, so the tests may dereference them unchecked.
class PublishedMiniLm : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path dir(CORVANTA_HUB_MINILM_DIR);
        if (dir.empty()) {
            GTEST_SKIP() << "built without the model folder";
        }
        // A missing model is a skip only when the marker file is there, and its text becomes the
        // skip message. Without the marker the test fails, so a forgotten fixture can't pass for
        // an unreachable hub.
        if (!std::filesystem::exists(dir / "model.safetensors")) {
            if (std::filesystem::exists(dir / "UNREACHABLE")) {
                GTEST_SKIP() << readText(dir / "UNREACHABLE");
            }
            FAIL() << "no model in " << dir
                   << ": run this test through ctest, whose fixture fetches it";
        }
        auto tokenizer = tokenizer::Tokenizer::from_file(dir / "tokenizer.json");
        ASSERT_TRUE(tokenizer) << tokenizer.error().display();
        auto config = BertConfig::parse(readText(dir / "config.json"));
        ASSERT_TRUE(config) << config.error().display();
        auto weights = SafeTensors::open(dir / "model.safetensors");
        ASSERT_TRUE(weights) << weights.error().display();
        auto model = BertModel::from_safetensors(*weights, *config);
        ASSERT_TRUE(model) << model.error().display();
        tokenizer_.emplace(std::move(*tokenizer));
        model_.emplace(std::move(*model));
    }

    std::vector<float> embed(const std::string& text) const {
        auto encoded = tokenizer_->encode(text, true);
        EXPECT_TRUE(encoded) << encoded.error().display();
        if (!encoded) {
            return {};
        }
        // BertInput holds spans only, so this byte copy of the mask and `encoded` itself must both
        // live until the model's embed returns.
        const std::vector<uint8_t> mask(encoded->attention_mask.begin(),
                                        encoded->attention_mask.end());
        auto vector =
            model_->embed(BertInput{encoded->ids, encoded->type_ids, mask, 1, encoded->ids.size()});
        EXPECT_TRUE(vector) << vector.error().display();
        // After a failure the result is an empty vector; the caller's size check then stops the
        // test before any dot product is taken.
        return vector ? *vector : std::vector<float>{};
    }

    std::optional<tokenizer::Tokenizer> tokenizer_;
    std::optional<BertModel> model_;
};

// A sentence and one saying the same in other words sit closer together than either does to an
// unrelated sentence: the model's meaning, not shared words.
TEST_F(PublishedMiniLm, SameMeaningWithoutSharedWordsIsCloserThanUnrelatedText) {
    struct Case {
        std::string text, sameMeaning, unrelated;
    };
    const Case cases[] = {
        {"How do I reset my password?", "Steps for recovering forgotten account login credentials",
         "Fresh tomatoes ripen quickly during the summer"},
        {"The meeting has been moved to Thursday afternoon",
         "Our call was rescheduled for later this week", "Penguins live on icy southern coasts"},
        {"Your invoice payment is overdue", "We still haven't received the money you owe us",
         "She painted the fence bright green"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Guards the test data itself: a word common to both sentences would let plain word
        // overlap explain their closeness, so a new case that shares one fails here.
        const std::set<std::string> a = words(c.text);
        for (const std::string& word : words(c.sameMeaning)) {
            ASSERT_EQ(a.count(word), 0U) << "shares \"" << word << "\"";
        }
        const std::vector<float> text = embed(c.text);
        const std::vector<float> same = embed(c.sameMeaning);
        const std::vector<float> other = embed(c.unrelated);
        ASSERT_EQ(text.size(), 384U);
        ASSERT_EQ(same.size(), 384U);
        ASSERT_EQ(other.size(), 384U);
        // Unit length makes each dot product below a cosine, so the comparisons measure direction
        // alone.
        EXPECT_NEAR(dot(text, text), 1.0, 1e-4);
        const double close = dot(text, same);
        // The paraphrase must win by 0.1 from both sides: against the unrelated sentence seen from
        // the first text, and seen from the paraphrase.
        EXPECT_GT(close, dot(text, other) + 0.1);
        EXPECT_GT(close, dot(same, other) + 0.1);
    }
}

}  // namespace
}  // namespace corvanta_inference
