// The sentence embedder over a generated model: which loading step each damaged file fails,
// white space and empty texts, unit length and repeatability, long texts read in windows, the byte
// form of vectors, and concurrent embeds of one lazily loaded model.

#include "api/sentence_embedder.hpp"

#include "api/embedder_testutil.hpp"
#include "api/lazy_embedder.hpp"
#include "base/temp_dir_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::api {
namespace {

using corvanta_base::testutil::TempDir;
namespace fs = std::filesystem;

// Turns a load attempt into one comparable string. If the load succeeds, the placeholder matches
// none of the expected steps, so a damaged file that is accepted still fails its case. The error's
// kind is checked here once for all the cases.
std::string load_failure(const testutil::TinyModelFiles& f) {
    auto loaded = SentenceEmbedder::load(f.weights, f.tokenizer, f.config);
    if (loaded) {
        return "<loaded>";
    }
    EXPECT_EQ(loaded.error().kind, EmbedderErrorKind::Load);
    return loaded.error().message;
}

// Each case starts from a complete, loadable model in its own directory and damages it in one way,
// so the message can be traced to that damage and no case sees another's files.
TEST(SentenceEmbedderLoad, EachDamagedFileFailsItsOwnStep) {
    struct Case {
        std::string name;
        std::function<void(const testutil::TinyModelFiles&)> damage;
        std::string step;
    };
    const std::vector<Case> cases = {
        {"no tokenizer", [](const auto& f) { fs::remove(f.tokenizer); }, "load tokenizer: "},
        {"tokenizer not JSON", [](const auto& f) { testutil::write_text_file(f.tokenizer, "[1"); },
         "load tokenizer: "},
        {"no configuration", [](const auto& f) { fs::remove(f.config); }, "read model config.json"},
        {"configuration not JSON", [](const auto& f) { testutil::write_text_file(f.config, "{"); },
         "parse model config.json"},
        {"text after the configuration object",
         [](const auto& f) {
             // The object itself is well formed here; what is refused is the text after it. A
             // parser that stopped at the closing brace would let this file through.
             testutil::write_text_file(f.config, testutil::tiny_model_config({}) + " trailing");
         },
         "parse model config.json"},
        {"no weights", [](const auto& f) { fs::remove(f.weights); }, "read weights"},
        {"weights not safetensors",
         [](const auto& f) { testutil::write_text_file(f.weights, "x"); }, "decode safetensors"},
        {"truncated weights",
         [](const auto& f) { fs::resize_file(f.weights, fs::file_size(f.weights) / 2); },
         "decode safetensors"},
        {"shapes disagree with the configuration",
         [](const auto& f) {
             auto config = testutil::tiny_model_config({});
             // The 21 replaced characters are the whole member with its one-digit value. If the
             // generated configuration ever spells it differently, find returns npos and replace
             // throws, so the case cannot quietly run on an undamaged file.
             config.replace(config.find("\"intermediate_size\":8"), 21, "\"intermediate_size\":9");
             testutil::write_text_file(f.config, config);
         },
         "build BertModel"},
        {"hidden size 64",
         [](const auto& f) {
             // The weights and the configuration are both taken from the smaller model, so they
             // agree with each other and what is left to object to is the hidden size, which is
             // not 384. Copying just one of them would test a shape mismatch again.
             auto small = testutil::write_tiny_model(fs::path(f.weights).parent_path() / "small",
                                                     {.hidden = 64});
             fs::copy_file(small.weights, f.weights, fs::copy_options::overwrite_existing);
             fs::copy_file(small.config, f.config, fs::copy_options::overwrite_existing);
         },
         "build BertModel"},
        {"tokenizer larger than the vocabulary",
         [](const auto& f) {
             auto config = testutil::tiny_model_config({});
             // The vocabulary shrinks from 32 to 10 entries while the tokenizer file stays as it
             // was, so the tokenizer knows more tokens than the configuration allows.
             config.replace(config.find("\"vocab_size\":32"), 15, "\"vocab_size\":10");
             testutil::write_text_file(f.config, config);
         },
         "build BertModel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch("corvanta-embedder-load");
        auto files = testutil::write_tiny_model(scratch.path());
        c.damage(files);
        const std::string message = load_failure(files);
        // A step that ends in a colon and a space is followed by a reason whose wording is left
        // open, so just the start is compared. The other messages must match whole, which also
        // shows that no cause leaks into them.
        if (c.step.ends_with(": ")) {
            EXPECT_THAT(message, ::testing::StartsWith(c.step));
        } else {
            EXPECT_EQ(message, c.step);
        }
    }
}

// Gives each test a freshly written tiny model, loaded eagerly with the default precision. The
// file paths stay available in files_ for tests that build a second embedder over the same model.
class SentenceEmbedderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        files_ = testutil::write_tiny_model(dir_.path() / "model");
        auto loaded = SentenceEmbedder::load(files_.weights, files_.tokenizer, files_.config);
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // embedder_ without checking it.
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message << ": " << loaded.error().cause;
        embedder_.emplace(std::move(*loaded));
    }

    std::vector<float> embed(std::string_view text) {
        auto v = embedder_->embed(text);
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and an empty vector is handed back. The streamed error text is evaluated just when
        // the check fails; reading error() on a success would not be allowed.
        EXPECT_TRUE(v.has_value()) << text << ": " << v.error().message;
        return v.value_or(std::vector<float>{});
    }

    TempDir dir_{"corvanta-embedder"};
    testutil::TinyModelFiles files_;
    // Optional because an embedder comes from load and has no public default constructor; SetUp
    // fills it.
    std::optional<SentenceEmbedder> embedder_;
};

// Texts of several lengths in padded batches: each answer is that text's own vector, in the
// order given, and a text that cannot be embedded fails alone.
TEST_F(SentenceEmbedderTest, ManyTextsAtOnceGiveEachTextsOwnVector) {
    // The second text is blank and the first and last of these six are equal, so the test covers a
    // failure between successes and the same text at two places among different neighbours.
    std::vector<std::string> owned = {"budget meeting on friday",
                                      " ",
                                      "lunch",
                                      "a much longer title about the quarterly budget review",
                                      "lunch plan",
                                      "budget meeting on friday"};
    for (int i = 0; i < 70; ++i) {  // more than one batch
        owned.push_back("task " + std::to_string(i));
    }
    // The views point into the strings of owned, so they are taken after the last push_back: a
    // reallocation would move the strings and leave earlier views dangling.
    const std::vector<std::string_view> texts(owned.begin(), owned.end());
    const auto all = embedder_->embed_all(texts);
    ASSERT_EQ(all.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto one = embedder_->embed(texts[i]);
        // Success must agree as well as the values: the blank text fails in both forms with the
        // same message, and the loop then goes on to its neighbours.
        ASSERT_EQ(all[i].has_value(), one.has_value()) << texts[i];
        if (!one) {
            EXPECT_EQ(all[i].error().message, one.error().message) << texts[i];
            continue;
        }
        ASSERT_EQ(all[i]->size(), one->size()) << texts[i];
        for (std::size_t j = 0; j < one->size(); ++j) {
            // Compared with a tolerance because padding and batching can change the order of float
            // operations and so the last bits of a result.
            ASSERT_NEAR((*all[i])[j], (*one)[j], 1e-5) << texts[i] << " component " << j;
        }
    }
    EXPECT_TRUE(embedder_->embed_all({}).empty());
}

TEST_F(SentenceEmbedderTest, TextsOfOnlyWhiteSpaceCannotBeEmbedded) {
    // Besides ASCII blanks the cases hold no-break, ideographic and em spaces, the line and
    // paragraph separators, next line, vertical tab and form feed, so a trim that knows just the
    // ASCII set fails here.
    for (std::string_view text :
         {"", " ", "  \n\r\n\t ", "\u00a0\u3000\u2003", "\u2028\u2029\u0085\u000b\u000c"}) {
        auto v = embedder_->embed(text);
        ASSERT_FALSE(v.has_value()) << text;
        EXPECT_EQ(v.error().kind, EmbedderErrorKind::Embed);
        EXPECT_EQ(v.error().message, "cannot embed empty text");
    }
}

TEST_F(SentenceEmbedderTest, VectorsAreUnitLengthRepeatableAndBlindToOuterWhiteSpace) {
    const std::vector<float> base = embed("budget meeting on friday");
    ASSERT_EQ(base.size(), kEmbeddingDimensions);
    double squares = 0;
    for (float x : base) {
        // Summed in double so that adding 384 squares brings in far less rounding error than the
        // 1e-5 allowed below.
        squares += static_cast<double>(x) * x;
    }
    EXPECT_NEAR(std::sqrt(squares), 1.0, 1e-5);
    for (std::string_view same : {"budget meeting on friday", "  budget meeting on friday\n",
                                  "\u00a0\tbudget meeting on friday\u3000\u2029"}) {
        // Exact equality is meant: once the outer white space is gone the input is the same, so
        // the same computation must give the same bits.
        EXPECT_EQ(embed(same), base) << same;
    }
    // Without this check an embedder that returned one constant unit vector would pass everything
    // above.
    EXPECT_NE(embed("lunch plan"), base);
}

// Leaves a space after the last word too, which does no harm because embed drops outer white
// space.
std::string repeated(std::string_view word, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += word;
        text += ' ';
    }
    return text;
}

// The tiny model has 64 positions: a window holds 62 of a text's tokens between [CLS] and [SEP].
// A text of 100 tokens is read as windows of 62 and 38 tokens, and its vector is their mean by
// tokens, not the first window's (what a cut text would give) nor an encoder error.
TEST_F(SentenceEmbedderTest, ALongTextIsReadInWindowsOfTheModelsLength) {
    // These two texts fit in one window each and stand for the two windows of the 100-token text,
    // so the expected vector can be built from plain single-window results.
    const std::vector<float> first = embed(repeated("budget", 62));
    const std::vector<float> rest = embed(repeated("budget", 38));
    std::vector<double> sum(kEmbeddingDimensions);
    double squares = 0;
    for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) {
        // The weights are token counts. Dividing by their total of 100 is left out because the sum
        // is scaled to unit length anyway, which cancels any common factor.
        sum[d] = 62.0 * first[d] + 38.0 * rest[d];
        squares += sum[d] * sum[d];
    }
    const std::vector<float> whole = embed(repeated("budget", 100));
    ASSERT_EQ(whole.size(), kEmbeddingDimensions);
    for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) {
        ASSERT_NEAR(whole[d], sum[d] / std::sqrt(squares), 1e-5) << "component " << d;
    }
    // Guards against a tolerance that hides the second window: if the text were cut after 62
    // tokens, both vectors would be equal.
    EXPECT_NE(whole, first);
    // At the limit exactly there is one window.
    const std::vector<float> full = embed(repeated("budget", 62) + " lunch");
    // The 62 words fill the window, so the added word has to land in a second one. Were it
    // dropped, the vector would equal that of the first window.
    EXPECT_NE(full, first);
    // Mixes long and short texts so that windows of one text share the encoder with those of
    // others. The strings made by repeated live until the end of this full expression, which is
    // long enough for the views passed to embed_all.
    const auto batched = embedder_->embed_all(
        std::vector<std::string_view>{repeated("budget", 100), "lunch", repeated("lunch", 140)});
    ASSERT_EQ(batched.size(), 3U);
    ASSERT_TRUE(batched[0].has_value());
    for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) {
        ASSERT_NEAR((*batched[0])[d], whole[d], 1e-5) << "component " << d;
    }
    // 140 words are at least 140 tokens, more than two windows of 62 can hold, so this text needs
    // three or more.
    EXPECT_TRUE(batched[2].has_value());
}

// The tokenizer file's own truncation (8 tokens) and fixed padding (48) are settings for another
// use: a text is read whole, and padding changes nothing.
TEST_F(SentenceEmbedderTest, TheTokenizerFilesTruncationAndPaddingDoNotApply) {
    // Written beside the fixture's model, not over it, so that the same texts can go through both
    // embedders. The extra members end in a comma because they are spliced into the tokenizer's
    // JSON object ahead of others.
    auto limited = testutil::write_tiny_model(
        dir_.path() / "limited",
        {.tokenizer_extra =
             R"( "truncation": {"direction": "Right", "max_length": 8, "strategy": "LongestFirst", "stride": 0},)"
             R"( "padding": {"strategy": {"Fixed": 48}, "direction": "Right", "pad_to_multiple_of": null, "pad_id": 0, "pad_type_id": 0, "pad_token": "[PAD]"},)"});
    auto other = SentenceEmbedder::load(limited.weights, limited.tokenizer, limited.config);
    ASSERT_TRUE(other.has_value()) << other.error().message << ": " << other.error().cause;
    // One text is shorter than the fixed padding of 48 and the other, with 20 words, is longer
    // than the truncation limit of 8, so each setting would show if it were applied.
    for (const std::string& text : {std::string("lunch plan"), repeated("budget", 20)}) {
        auto v = other->embed(text);
        ASSERT_TRUE(v.has_value()) << v.error().message;
        const std::vector<float> plain = embed(text);
        ASSERT_EQ(v->size(), plain.size());
        for (std::size_t d = 0; d < plain.size(); ++d) {
            ASSERT_NEAR((*v)[d], plain[d], 1e-5) << text << " component " << d;
        }
    }
}

TEST(VectorToBytes, WritesEachFloatAsFourLittleEndianBytes) {
    struct Case {
        float value;
        std::vector<std::uint8_t> bytes;
    };
    // The values cover a plain number, the sign bit, zero, a rounded fraction and the smallest
    // subnormal. 1.0f has the bits 0x3f800000, so the low byte comes first and 0x3f last; the
    // subnormal shows that tiny values are not flushed to zero.
    const std::vector<Case> cases = {
        {1.0f, {0x00, 0x00, 0x80, 0x3f}},   {-2.0f, {0x00, 0x00, 0x00, 0xc0}},
        {0.0f, {0x00, 0x00, 0x00, 0x00}},   {0.1f, {0xcd, 0xcc, 0xcc, 0x3d}},
        {1e-45f, {0x01, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vector_to_bytes({c.value}), c.bytes) << c.value;
    }
    std::vector<float> v(kEmbeddingDimensions, 0.0f);
    v[0] = 1.0f;
    v[383] = -2.0f;
    const auto bytes = vector_to_bytes(v);
    // 384 floats of 4 bytes each make 1536 bytes, with no header or length before them. The first
    // and last four are checked to pin the order.
    ASSERT_EQ(bytes.size(), 1536u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3f}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xc0}));
    EXPECT_TRUE(vector_to_bytes({}).empty());
}

TEST_F(SentenceEmbedderTest, ALazyModelLoadsOnceAndEmbedsOnSeveralThreadsAtOnce) {
    LazyEmbedder lazy(files_.weights, files_.tokenizer, files_.config);
    const std::vector<std::string> texts = {"budget meeting", "lunch plan", "project alpha",
                                            "review call"};
    std::vector<std::vector<float>> expected;
    // The expected vectors come from the fixture's own embedder, so the lazy one is measured
    // against an independent load of the same files.
    for (const std::string& t : texts) {
        expected.push_back(embed(t));
    }
    // Sized before any thread starts, and each thread appends to its own element, so the results
    // need no lock.
    std::vector<std::vector<std::vector<float>>> got(texts.size());
    {
        // The inner block ends the life of the threads: a jthread joins when destroyed, so every
        // result is in place before the checks below read them.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The index is captured by value because the loop goes on changing it while the thread
            // runs.
            threads.emplace_back([&, i] {
                for (int round = 0; round < 5; ++round) {
                    auto v = lazy.embed(texts[i]);
                    // A failed embed is stored as an empty vector, which then differs from the
                    // expected one and is reported on the main thread.
                    got[i].push_back(v.value_or(std::vector<float>{}));
                }
            });
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (const auto& v : got[i]) {
            EXPECT_EQ(v, expected[i]) << texts[i];
        }
    }
    EXPECT_FALSE(lazy.failed());
}

TEST(LazyEmbedder, AFailedLoadNamesItsStepOnceAndThenLatches) {
    TempDir dir("corvanta-lazy-embedder");
    auto files = testutil::write_tiny_model(dir.path());
    // A closing brace too many after a complete object makes the configuration fail to parse,
    // while the files themselves can all be read.
    testutil::write_text_file(files.config, testutil::tiny_model_config({}) + "}");
    LazyEmbedder lazy(files.weights, files.tokenizer, files.config);
    auto first = lazy.embed("budget");
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().message, "load embedder");
    // The lazy holder puts its own general message in front, so the step that failed moves into
    // the cause, followed by the parser's reason.
    EXPECT_THAT(first.error().cause, ::testing::StartsWith("parse model config.json: "));
    EXPECT_TRUE(lazy.failed());
    // The files are still damaged, but the answer differs from the first: the kind is now
    // Unavailable, which tells a caller that this was no new attempt.
    auto second = lazy.embed("budget");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, EmbedderErrorKind::Unavailable);
    EXPECT_EQ(second.error().message, "embedder unavailable: a prior model load failed");
}

}  // namespace
}  // namespace corvanta_core::api
