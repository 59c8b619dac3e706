/*
 * Checks the encoder on a tiny randomly weighted BERT against a slow reference written in plain
 * loops and doubles. TinyBert draws the weights once and keeps them twice: as float arrays for the
 * reference and as safetensors bytes, which the tests parse and load into a BertModel. The
 * embeddings of both must agree within small tolerances. Other tests compare the encoder with
 * itself: reused buffers, concurrent passes, first-token passes, older tensor names and 8-bit
 * weights. The rest cover config parsing, rejected weights and inputs, and the byte form of
 * vectors.
 */
#include "models/bert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "models/bert_testutil.hpp"
#include "safetensors/safetensors_writer.hpp"

namespace corvanta_inference {
namespace {

// The same sizes are written out by hand in config_json, so a change here needs the same change
// there. H must stay a multiple of HEADS: 32 / 4 gives heads 8 wide.
constexpr size_t V = 50, H = 32, HEADS = 4, I = 64, LAYERS = 2, MAXPOS = 40, TYPES = 2;

// `extra` goes in just before the closing brace, so it must begin with a comma, as in
// `,"extra":1`. Being last, it leaves the offsets of all the earlier fields unchanged.
std::string config_json(const std::string& extra = "") {
    return R"({"vocab_size":50,"hidden_size":32,"num_hidden_layers":2,"num_attention_heads":4,)"
           R"("intermediate_size":64,"hidden_act":"gelu","hidden_dropout_prob":0.1,)"
           R"("max_position_embeddings":40,"type_vocab_size":2,"initializer_range":0.02,)"
           R"("layer_norm_eps":1e-12,"pad_token_id":0,"position_embedding_type":"absolute",)"
           R"("use_cache":true,"classifier_dropout":null,"model_type":"bert")" +
           extra + "}";
}

// Random weights kept as floats for the reference, written as safetensors bytes.
struct TinyBert {
    // Keyed by the plain tensor names, without the prefix and before any renaming, so the
    // reference finds its weights whatever names the file uses.
    std::map<std::string, std::vector<float>> t;
    std::vector<uint8_t> bytes;

    // `rename` gives the name a tensor is written under, or an empty string to leave it out.
    explicit TinyBert(const std::string& prefix,
                      const std::function<std::string(const std::string&)>& rename = {}) {
        SafeTensorsWriter w;
        testing::generate_bert_tensors(
            {.shape = {.vocab = V,
                       .hidden = H,
                       .intermediate = I,
                       .layers = LAYERS,
                       .heads = HEADS,
                       .positions = MAXPOS,
                       .types = TYPES},
             .seed = 5,
             .draw = testing::BertWeightsSpec::Draw::Uniform,
             .spread = 0.3f},
            [&](const std::string& name, std::vector<uint64_t> shape, const std::vector<float>& v) {
                // Stored before the rename is applied, so a tensor left out of the file is still
                // here. The seed is fixed, so every TinyBert holds the same values and models
                // loaded from different instances can be compared exactly.
                t[name] = v;
                const std::string written = rename ? rename(name) : name;
                if (!written.empty()) {
                    w.add_f32(prefix + written, std::move(shape), v);
                }
            });
        bytes = w.to_bytes();
    }

    // Naive forward of one sequence, then masked mean and L2 norm.
    std::vector<double> reference_embedding(const std::vector<uint32_t>& ids,
                                            const std::vector<uint8_t>& mask) const {
        const size_t S = ids.size();
        using Mat = std::vector<std::vector<double>>;
        // Normalises each row by its own mean and variance. The variance divides by H, not H - 1,
        // and 1e-12 is added inside the root, matching layer_norm_eps in config_json; a different
        // epsilon there would need the same change here.
        auto ln = [&](Mat& x, const std::string& p) {
            for (auto& row : x) {
                double m = 0, v = 0;
                for (double e : row) {
                    m += e;
                }
                m /= H;
                for (double e : row) {
                    v += (e - m) * (e - m);
                }
                v /= H;
                for (size_t j = 0; j < H; ++j) {
                    row[j] = (row[j] - m) / std::sqrt(v + 1e-12) * t.at(p + ".weight")[j] +
                             t.at(p + ".bias")[j];
                }
            }
        };
        // The weight is row-major [out, in], so output o reads the `in` values that start at o *
        // in. For the intermediate matrix (64 by 32), output 2 starts at 64.
        auto lin = [&](const Mat& x, const std::string& p, size_t out) {
            const auto& w = t.at(p + ".weight");
            const auto& b = t.at(p + ".bias");
            const size_t in = x[0].size();
            Mat y(x.size(), std::vector<double>(out));
            for (size_t s = 0; s < x.size(); ++s) {
                for (size_t o = 0; o < out; ++o) {
                    double acc = b[o];
                    for (size_t i = 0; i < in; ++i) {
                        acc += w[o * in + i] * x[s][i];
                    }
                    y[s][o] = acc;
                }
            }
            return y;
        };
        // Adds row 0 of the token type table for every token, so this reference only holds for
        // inputs whose type ids are all zero. Positions count from 0, which limits a sequence to
        // MAXPOS tokens.
        Mat x(S, std::vector<double>(H));
        for (size_t s = 0; s < S; ++s) {
            for (size_t j = 0; j < H; ++j) {
                x[s][j] = t.at("embeddings.word_embeddings.weight")[ids[s] * H + j] +
                          t.at("embeddings.position_embeddings.weight")[s * H + j] +
                          t.at("embeddings.token_type_embeddings.weight")[j];
            }
        }
        ln(x, "embeddings.LayerNorm");
        // Head h owns columns h * 8 to h * 8 + 7 of the query, key, value and context rows; head
        // 1, for example, uses 8 to 15.
        const size_t dh = H / HEADS;
        for (size_t l = 0; l < LAYERS; ++l) {
            const std::string p = "encoder.layer." + std::to_string(l) + ".";
            auto q = lin(x, p + "attention.self.query", H);
            auto k = lin(x, p + "attention.self.key", H);
            auto v = lin(x, p + "attention.self.value", H);
            Mat ctx(S, std::vector<double>(H, 0));
            for (size_t h = 0; h < HEADS; ++h) {
                for (size_t i = 0; i < S; ++i) {
                    std::vector<double> sc(S);
                    // Starts below the -1e30 given to masked tokens, so the maximum is always one
                    // of the actual scores.
                    double mx = -1e300;
                    for (size_t j = 0; j < S; ++j) {
                        double d = 0;
                        for (size_t e = 0; e < dh; ++e) {
                            d += q[i][h * dh + e] * k[j][h * dh + e];
                        }
                        // Masking applies to the key side only. Once the maximum is subtracted, a
                        // masked score is still near -1e30 and its exponential underflows to
                        // exactly 0, so padding adds nothing to the context. Rows of padded
                        // queries are still computed, but no kept token reads them and the pooling
                        // skips them.
                        sc[j] = mask[j] ? d / std::sqrt(double(dh)) : -1e30;
                        mx = std::max(mx, sc[j]);
                    }
                    double sum = 0;
                    for (auto& e : sc) {
                        // With the maximum taken off, the largest term is exp(0) = 1: nothing
                        // overflows and the sum is at least 1. The shift cancels out in the
                        // division by the sum.
                        e = std::exp(e - mx);
                        sum += e;
                    }
                    for (size_t j = 0; j < S; ++j) {
                        for (size_t e = 0; e < dh; ++e) {
                            ctx[i][h * dh + e] += sc[j] / sum * v[j][h * dh + e];
                        }
                    }
                }
            }
            auto a = lin(ctx, p + "attention.output.dense", H);
            // The residual is added before the normalisation, both here and after the feed-forward
            // step. Swapping the two would give a different network from the one the encoder is
            // compared with.
            for (size_t s = 0; s < S; ++s) {
                for (size_t j = 0; j < H; ++j) {
                    a[s][j] += x[s][j];
                }
            }
            ln(a, p + "attention.output.LayerNorm");
            auto mid = lin(a, p + "intermediate.dense", I);
            for (auto& row : mid) {
                for (auto& e : row) {
                    // The exact GELU through erf, as "gelu" in the config asks for, not the tanh
                    // approximation. For e = 1 it gives 0.5 * (1 + 0.6827), about 0.841.
                    e = 0.5 * e * (1 + std::erf(e / std::sqrt(2.0)));
                }
            }
            auto o = lin(mid, p + "output.dense", H);
            for (size_t s = 0; s < S; ++s) {
                for (size_t j = 0; j < H; ++j) {
                    o[s][j] += a[s][j];
                }
            }
            ln(o, p + "output.LayerNorm");
            x = o;
        }
        // Averages the kept tokens only, then scales to unit length. The mask must keep at least
        // one token, since otherwise the count is 0 and the result is NaN.
        std::vector<double> pooled(H, 0);
        double count = 0;
        for (size_t s = 0; s < S; ++s) {
            if (mask[s]) {
                count += 1;
                for (size_t j = 0; j < H; ++j) {
                    pooled[j] += x[s][j];
                }
            }
        }
        double norm = 0;
        for (auto& e : pooled) {
            e /= count;
            norm += e * e;
        }
        for (auto& e : pooled) {
            e /= std::sqrt(norm);
        }
        return pooled;
    }
};

TEST(BertConfig, ParsesTheFieldsAndRejectsBadFiles) {
    // The added member is unknown to the parser and white space follows the object; both must be
    // accepted.
    auto c = BertConfig::parse(config_json(R"(,"architectures":["BertModel"])") + " \n");
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->hidden_size, 32U);
    EXPECT_EQ(c->layer_norm_eps, 1e-12);
    EXPECT_EQ(c->model_type, "bert");
    EXPECT_FALSE(c->classifier_dropout);

    // A null `error` means that only the "invalid JSON" prefix is checked, not the parser's own
    // wording. The replacements look up their offset in a plain config_json() and keep the lengths
    // in step by hand: `"hidden_size":32` is 16 characters. Five heads are refused because 32 is
    // not divisible by 5.
    const struct {
        std::string json;
        const char* error;
    } bad[] = {
        {config_json() + " x", nullptr},
        {config_json(R"(,"hidden_size":32)"),
         "config: invalid JSON: duplicate member \"hidden_size\""},
        {R"({"vocab_size":50})", "config: missing field hidden_size"},
        {config_json(R"(,"extra":1)")
             .replace(config_json().find("\"hidden_size\":32"), 16, "\"hidden_size\":32.0"),
         "config: hidden_size is not an integer"},
        {config_json().replace(config_json().find("absolute"), 8, "relative_key"),
         "config: unsupported position_embedding_type \"relative_key\""},
        {config_json().replace(config_json().find("\"gelu\""), 6, "\"swish\""),
         "config: unsupported hidden_act \"swish\""},
        {config_json().replace(config_json().find("\"num_attention_heads\":4"), 23,
                               "\"num_attention_heads\":5"),
         "config: inconsistent sizes"},
    };
    for (const auto& b : bad) {
        auto r = BertConfig::parse(b.json);
        ASSERT_FALSE(r) << b.json;
        if (b.error != nullptr) {
            EXPECT_EQ(r.error().message, b.error);
        } else {
            EXPECT_TRUE(r.error().message.starts_with("config: invalid JSON: "));
        }
    }
}

// The parameter is the prefix put before every tensor name in the file; the encoder must find its
// tensors with "bert." and without.
class BertForward : public ::testing::TestWithParam<std::string> {};

TEST_P(BertForward, BatchedMaskedEmbeddingsMatchTheReference) {
    TinyBert tiny(GetParam());
    auto st = SafeTensors::parse(tiny.bytes);
    ASSERT_TRUE(st);
    auto model = BertModel::from_safetensors(*st, *BertConfig::parse(config_json()));
    ASSERT_TRUE(model) << model.error().message;

    // Two sequences padded to 6; the second keeps 4 tokens.
    const std::vector<uint32_t> ids = {1, 7, 9, 3, 4, 2, 1, 8, 11, 2, 0, 0};
    const std::vector<uint8_t> mask = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    // The empty type ids stand for zeros, which is what the reference assumes.
    BertInput in{ids, {}, mask, 2, 6};
    auto out = model->embed(in);
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_EQ(out->size(), 2 * H);
    for (size_t b = 0; b < 2; ++b) {
        const std::vector<uint32_t> seq(ids.begin() + static_cast<long>(6 * b),
                                        ids.begin() + static_cast<long>(6 * b + 6));
        const std::vector<uint8_t> m(mask.begin() + static_cast<long>(6 * b),
                                     mask.begin() + static_cast<long>(6 * b + 6));
        const auto want = tiny.reference_embedding(seq, m);
        double norm = 0;
        for (size_t j = 0; j < H; ++j) {
            // The encoder works in floats and the reference in doubles, so they agree to a
            // tolerance and not bit for bit.
            EXPECT_NEAR((*out)[b * H + j], want[j], 2e-5) << b << "/" << j;
            norm += (*out)[b * H + j] * (*out)[b * H + j];
        }
        EXPECT_NEAR(norm, 1.0, 1e-5);
    }
    // The padded sequence embeds like its unpadded form on its own.
    const std::vector<uint32_t> alone = {1, 8, 11, 2};
    auto single = model->embed(BertInput{alone, {}, {}, 1, 4});
    ASSERT_TRUE(single);
    for (size_t j = 0; j < H; ++j) {
        EXPECT_NEAR((*single)[j], (*out)[H + j], 1e-5);
    }

    // Sequences longer than one block of query rows, the second with padding in both blocks.
    const size_t S = 37;
    std::vector<uint32_t> long_ids(2 * S);
    std::vector<uint8_t> long_mask(2 * S, 1);
    for (size_t i = 0; i < long_ids.size(); ++i) {
        // The modulus keeps every id below the vocabulary size, and stepping by 7, which shares no
        // factor with 50, gives 50 different ids before any repeats.
        long_ids[i] = static_cast<uint32_t>((i * 7 + 3) % V);
    }
    long_mask[S + 5] = long_mask[S + 35] = long_mask[S + 36] = 0;
    auto long_out = model->embed(BertInput{long_ids, {}, long_mask, 2, S});
    ASSERT_TRUE(long_out) << long_out.error().message;
    for (size_t b = 0; b < 2; ++b) {
        const std::vector<uint32_t> seq(long_ids.begin() + static_cast<long>(S * b),
                                        long_ids.begin() + static_cast<long>(S * b + S));
        const std::vector<uint8_t> m(long_mask.begin() + static_cast<long>(S * b),
                                     long_mask.begin() + static_cast<long>(S * b + S));
        const auto want = tiny.reference_embedding(seq, m);
        for (size_t j = 0; j < H; ++j) {
            EXPECT_NEAR((*long_out)[b * H + j], want[j], 2e-5) << "long " << b << "/" << j;
        }
    }
}

// gtest accepts only non-empty test names made of letters, digits and underscores, so neither
// prefix can serve as its own name.
INSTANTIATE_TEST_SUITE_P(Prefixes, BertForward, ::testing::Values("", "bert."),
                         [](const auto& tp) { return tp.param.empty() ? "plain" : "bert"; });

TEST(BertModel, RejectsBadWeightsAndInputs) {
    TinyBert tiny("");
    auto cfg = *BertConfig::parse(config_json());
    auto st = SafeTensors::parse(tiny.bytes);
    ASSERT_TRUE(st);
    // The config asks for a hidden size of 64 while the file holds 32. Four heads divide 64
    // evenly, so the tensor's shape is the only mismatch, and the message must name the first
    // tensor with both shapes.
    auto wide = cfg;
    wide.hidden_size = 64;
    wide.num_attention_heads = 4;
    EXPECT_EQ(BertModel::from_safetensors(*st, wide).error().message,
              "tensor embeddings.word_embeddings.weight has shape [50, 32], expected [50, 64]");
    auto empty = SafeTensors::parse(SafeTensorsWriter().to_bytes());
    ASSERT_TRUE(empty);
    EXPECT_EQ(BertModel::from_safetensors(*empty, cfg).error().message,
              "missing tensor embeddings.word_embeddings.weight");

    auto model = BertModel::from_safetensors(*st, cfg);
    ASSERT_TRUE(model);
    // Each input is just past a limit: 41 tokens for 40 positions, and id 50 where the valid ids
    // are 0 to 49.
    const std::vector<uint32_t> too_long(41, 1), bad_id = {50}, two = {1, 2};
    const std::vector<uint8_t> none = {0, 0};
    EXPECT_EQ(model->forward(BertInput{too_long, {}, {}, 1, 41}).error().kind,
              ModelError::Kind::InvalidInput);
    EXPECT_EQ(model->forward(BertInput{bad_id, {}, {}, 1, 1}).error().kind,
              ModelError::Kind::InvalidInput);
    // A mean over no tokens is undefined, so embed must report an error here instead of returning
    // NaN.
    EXPECT_EQ(model->embed(BertInput{two, {}, none, 1, 2}).error().message,
              "attention mask keeps no token");
}

// LayerNorm parameters load under their older names gamma and beta too; a file holding neither
// name is reported under the newer one.
TEST(BertModel, LayerNormNamesOldAndNew) {
    auto cfg = *BertConfig::parse(config_json());
    const std::vector<uint32_t> ids = {1, 7, 9, 3};
    TinyBert modern("");
    auto modern_st = SafeTensors::parse(modern.bytes);
    ASSERT_TRUE(modern_st);
    auto want = BertModel::from_safetensors(*modern_st, cfg)->embed(BertInput{ids, {}, {}, 1, 4});
    ASSERT_TRUE(want);

    // Names with another ending pass through unchanged. Nesting the two calls is harmless, as a
    // name ends in at most one of the suffixes: "embeddings.LayerNorm.weight" becomes
    // "embeddings.LayerNorm.gamma", while "output.dense.weight" stays.
    auto replace_suffix = [](const std::string& name, const std::string& from,
                             const std::string& to) {
        return name.ends_with(from) ? name.substr(0, name.size() - from.size()) + to : name;
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> rename;
        const char* error;  // nullptr: loads and embeds like the newer names
    } cases[] = {
        {"gamma and beta",
         [&](const std::string& n) {
             return replace_suffix(replace_suffix(n, "LayerNorm.weight", "LayerNorm.gamma"),
                                   "LayerNorm.bias", "LayerNorm.beta");
         },
         nullptr},
        {"missing bias",
         [](const std::string& n) { return n == "embeddings.LayerNorm.bias" ? std::string() : n; },
         "missing tensor embeddings.LayerNorm.bias"},
        {"missing weight of a layer",
         [](const std::string& n) {
             return n == "encoder.layer.1.attention.output.LayerNorm.weight" ? std::string() : n;
         },
         "missing tensor encoder.layer.1.attention.output.LayerNorm.weight"},
    };
    for (const auto& c : cases) {
        TinyBert tiny("bert.", c.rename);
        auto st = SafeTensors::parse(tiny.bytes);
        ASSERT_TRUE(st) << c.name;
        auto model = BertModel::from_safetensors(*st, cfg);
        // The file's names carry the "bert." prefix here, yet the expected messages give the
        // tensor name without it.
        if (c.error != nullptr) {
            ASSERT_FALSE(model) << c.name;
            EXPECT_EQ(model.error().message, c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(model) << c.name << ": " << model.error().message;
        auto got = model->embed(BertInput{ids, {}, {}, 1, 4});
        ASSERT_TRUE(got) << c.name;
        // Exact equality is right: the weights are the same numbers under other names, so the same
        // arithmetic runs on them.
        EXPECT_EQ(*got, *want) << c.name;
    }
}

// Passes reuse working buffers that are never cleared: a pass after a larger or a masked one,
// and passes on several threads at once, must give what a pass on a fresh model gives.
TEST(BertModel, ReusedBuffersAndConcurrentPassesChangeNoResult) {
    TinyBert tiny("");
    auto st = SafeTensors::parse(tiny.bytes);
    ASSERT_TRUE(st);
    const auto cfg = *BertConfig::parse(config_json());
    const std::vector<uint32_t> big_ids = {1, 7, 9, 3, 4, 2, 1, 8, 11, 2, 0, 0, 5, 6, 7, 8, 9, 10};
    const std::vector<uint8_t> big_mask = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0};
    const std::vector<uint32_t> small_ids = {4, 12, 30, 2, 5};
    const BertInput big{big_ids, {}, big_mask, 3, 6};
    const BertInput small{small_ids, {}, {}, 1, 5};
    // The hidden states, or nothing on an error.
    auto hidden = [](const BertModel& m, const BertInput& in) {
        auto h = m.forward(in);
        return h ? *h : std::vector<float>{};
    };
    // Each expected result comes from a model of its own, so neither pass can see buffers that
    // another one has used.
    const auto want_big = hidden(*BertModel::from_safetensors(*st, cfg), big);
    const auto want_small = hidden(*BertModel::from_safetensors(*st, cfg), small);
    ASSERT_EQ(want_big.size(), 18 * H);
    ASSERT_EQ(want_small.size(), 5 * H);

    auto model = BertModel::from_safetensors(*st, cfg);
    ASSERT_TRUE(model);
    // The order matters: small then big makes the buffers grow, small again runs in buffers that
    // still hold the larger pass's values, and the last big pass follows a small one.
    for (const BertInput* in : {&small, &big, &small, &big}) {
        EXPECT_EQ(hidden(*model, *in), in == &big ? want_big : want_small) << in->batch;
    }

    const BertModel& shared = *model;
    // Sized before the threads start, so no element moves while they run. Each thread writes only
    // its own slot, which needs no lock, and the slots are read only after every thread has been
    // joined.
    std::vector<std::vector<float>> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                // Even threads run the big batch and odd ones the small, so passes of different
                // shapes can overlap on the shared model. Each slot ends up with the result of its
                // thread's last round.
                got[i] = hidden(shared, i % 2 == 0 ? big : small);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], i % 2 == 0 ? want_big : want_small) << "thread " << i;
    }
}

// A pass that keeps only the first token gives each sequence's first state of the full pass:
// a padded batch, sequences longer than one block of query rows, sequences of one token.
TEST(BertModel, FirstTokenStatesMatchTheFullPass) {
    TinyBert tiny("");
    auto st = SafeTensors::parse(tiny.bytes);
    ASSERT_TRUE(st);
    auto model = BertModel::from_safetensors(*st, *BertConfig::parse(config_json()));
    ASSERT_TRUE(model);
    struct Case {
        const char* name;
        size_t batch, seq;
        std::vector<uint8_t> mask;  // empty: all ones
    };
    std::vector<uint8_t> long_mask(3 * 37, 1);
    // Clears token 5 of the second sequence and tokens 30 and 36 of the third. The first token of
    // every sequence stays kept.
    long_mask[37 + 5] = long_mask[2 * 37 + 30] = long_mask[2 * 37 + 36] = 0;
    const Case cases[] = {
        {"padded batch", 3, 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0}},
        {"past one block of rows", 3, 37, long_mask},
        {"one token each", 4, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ids(c.batch * c.seq);
        for (size_t i = 0; i < ids.size(); ++i) {
            ids[i] = static_cast<uint32_t>((i * 11 + 1) % V);
        }
        // Type 1 throughout, so these passes read the second row of the token type table, which
        // inputs with empty type ids don't reach.
        const std::vector<uint32_t> types(ids.size(), 1);
        const BertInput in{ids, types, c.mask, c.batch, c.seq};
        const auto full = model->forward(in);
        const auto first = model->forward_first(in);
        ASSERT_TRUE(full) << c.name;
        ASSERT_TRUE(first) << c.name;
        ASSERT_EQ(first->size(), c.batch * H) << c.name;
        for (size_t b = 0; b < c.batch; ++b) {
            for (size_t j = 0; j < H; ++j) {
                // The full pass holds c.seq rows per sequence and the short one a single row. For
                // b = 1 and 6 tokens, the full states are read from 6 * H = 192 and the
                // first-token states from H = 32.
                EXPECT_NEAR((*first)[b * H + j], (*full)[b * c.seq * H + j], 1e-5)
                    << c.name << " " << b << "/" << j;
            }
        }
    }
}

// The 8-bit form of the matrix products keeps every embedding's direction: padded batches, a
// masked tail and a single sequence, against the float encoder of the same weights.
TEST(BertModel, Int8WeightsKeepTheEmbeddingsOfTheFloatEncoder) {
    TinyBert tiny("");
    auto st = SafeTensors::parse(tiny.bytes);
    ASSERT_TRUE(st);
    const auto cfg = *BertConfig::parse(config_json());
    auto float_model = BertModel::from_safetensors(*st, cfg);
    // Both models load from the same tensors, so any difference between their embeddings comes
    // from the 8-bit products.
    auto int8_model = BertModel::from_safetensors(*st, cfg, nullptr, BertWeights::Int8);
    ASSERT_TRUE(float_model);
    ASSERT_TRUE(int8_model);
    const std::vector<uint32_t> ids = {1, 7, 9, 3, 4, 2, 1, 8, 11, 2, 0, 0, 5, 6, 7, 8, 9, 10};
    const std::vector<uint8_t> mask = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0};
    const BertInput in{ids, {}, mask, 3, 6};
    const auto want = float_model->embed(in);
    const auto got = int8_model->embed(in);
    ASSERT_TRUE(want);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), want->size());
    for (size_t b = 0; b < 3; ++b) {
        double dot = 0;
        for (size_t j = 0; j < H; ++j) {
            dot += static_cast<double>((*got)[b * H + j]) * (*want)[b * H + j];
        }
        // Both embeddings have unit length, so this is their cosine: above 0.999 means less than
        // about 2.6 degrees apart. The upper bound leaves room for rounding only and would catch
        // an embedding that is too long.
        EXPECT_GT(dot, 0.999) << "sequence " << b;
        EXPECT_LT(dot, 1.0 + 1e-6) << "sequence " << b;
    }
    // Bit-identical results would suggest that the float products had served both models, which
    // the cosine check alone would let through.
    EXPECT_NE(*got, *want) << "the 8-bit products ran";
}

// Sets only the first and last of 384 floats, so the size (384 * 4 = 1536 bytes), the element
// order and the byte order are all checked. 1.0f is 0x3F800000 and -2.0f is 0xC0000000, each
// stored lowest byte first.
TEST(VectorBytes, LittleEndianFloats) {
    std::vector<float> v(384, 0.0f);
    v[0] = 1.0f;
    v[383] = -2.0f;
    const auto bytes = vector_to_le_bytes(v);
    ASSERT_EQ(bytes.size(), 1536U);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xC0}));
}

}  // namespace
}  // namespace corvanta_inference
