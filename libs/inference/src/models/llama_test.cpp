/*
 * Runs the decoder end to end on small GGUF models that the tests write to a temporary directory
 * and load with LlamaModel::load. Counting models answer a token with the next higher one, so
 * their greedy tokens are compared exactly. Tiny models have their logits at position p compared
 * with want[p] of a separate reference, within a relative tolerance. The key-value cache carries
 * over between calls, so the order of prefill, forward, step, truncate and reset decides which
 * cached rows a comparison covers. Returned logits are a view valid until the model's next call,
 * so they are read before it. Further tests measure resident memory and provoke limits,
 * cancellation and load errors.
 */
#include "models/llama.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gguf/gguf_writer.hpp"
#include "kernels/kernels.hpp"
#include "kernels/quantize.hpp"
#include "models/llama_testutil.hpp"

namespace corvanta_inference {
namespace {

using testing::TinyLlamaSpec;

// A directory that lives as long as the object and takes its files with it. Locals are destroyed
// in reverse order, so a test declares it before the model, whose weights stay in the file's
// mapping, and the directory goes last.
class TempDir {
  public:
    TempDir() {
        // The process id keeps test processes running at the same time apart, and the counter
        // keeps several directories of one process apart: the first ends in _0, the second in _1.
        path_ = std::filesystem::temp_directory_path() /
                ("llama_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // Gives a path and creates nothing; asking twice for the same name gives the same path, which
    // is how a test writes a file and then loads it.
    [[nodiscard]] std::filesystem::path file(const std::string& name) const { return path_ / name; }

  private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// On a tie the lowest index wins, since max_element returns the first maximum; an empty span gives
// 0.
uint32_t argmax(std::span<const float> v) {
    return static_cast<uint32_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

// Largest absolute difference relative to the largest reference magnitude.
double relative_error(std::span<const float> got, std::span<const float> want) {
    double diff = 0, scale = 0;
    // Runs over the reference's length, so `got` must hold at least as many values. With want {2,
    // -4} and got {2.1, -4} the largest difference is 0.1, the scale is 4 and the result 0.025. A
    // reference of zeros alone divides by zero, and the NaN or infinity then fails the EXPECT_LT
    // it is passed to.
    for (size_t i = 0; i < want.size(); ++i) {
        diff = std::max(diff, std::fabs(static_cast<double>(got[i]) - want[i]));
        scale = std::max(scale, std::fabs(static_cast<double>(want[i])));
    }
    return diff / scale;
}

// `dim` serves as vocabulary size, embedding width and feed-forward width at once. It has to be a
// whole number of the type's quantisation blocks, which is why the K types use 256, the size of
// their blocks, and the others 64.
struct CountingCase {
    TensorType type;
    size_t dim;
};

// The parameter as the test output shows it.
void PrintTo(const CountingCase& c, std::ostream* os) {
    *os << tensor_type_name(c.type) << ", dim " << c.dim;
}

class CountingLlama : public ::testing::TestWithParam<CountingCase> {};

TEST_P(CountingLlama, GreedyTokensCountUpAndWrap) {
    TempDir dir;
    TinyLlamaSpec s;
    s.type = s.embd_type = GetParam().type;
    s.n_vocab = s.n_embd = GetParam().dim;
    s.n_ff = GetParam().dim;
    // Below the default max_cache_tokens of 4096, so the cache gets 24 positions and the context
    // length is the limit that the end of the test runs into.
    s.n_ctx = 24;
    write_counting_llama(s, dir.file("count.gguf"));
    auto model = LlamaModel::load(dir.file("count.gguf"));
    ASSERT_TRUE(model) << model.error().message;
    LlamaModel& m = **model;

    // Ends three below the vocabulary size so that the wrap comes early: with 64 tokens the prompt
    // ends in 61, prefill must answer 62, and the steps then give 63, 0, 1 and so on.
    const uint32_t prompt[] = {5, 6, static_cast<uint32_t>(s.n_vocab - 3)};
    auto logits = m.prefill(prompt);
    ASSERT_TRUE(logits);
    uint32_t t = argmax(*logits);
    EXPECT_EQ(t, s.n_vocab - 2);  // the next steps wrap around to 0
    size_t pos = 3;
    // Runs positions 3 to 22, feeding each answer back as the next input, and leaves pos at 23,
    // the last position of the context.
    for (; pos + 1 < s.n_ctx; ++pos) {
        auto next = m.step(t, pos);
        ASSERT_TRUE(next) << next.error().message;
        const uint32_t n = argmax(*next);
        ASSERT_EQ(n, (t + 1) % s.n_vocab) << "at position " << pos;
        t = n;
    }
    EXPECT_EQ(m.cached_tokens(), s.n_ctx - 1);
    // Fills position 23, the last of the 24. The step after it, at 24, follows on from the cached
    // positions without a gap, so the context length is the one thing it breaks.
    ASSERT_TRUE(m.step(t, pos));
    auto full = m.step(t, pos + 1);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, ModelError::Kind::ContextFull);
}

// The type's name becomes the test's name, so a type may be listed once: GoogleTest rejects
// duplicate names.
INSTANTIATE_TEST_SUITE_P(
    Types, CountingLlama,
    ::testing::Values(CountingCase{TensorType::F32, 64}, CountingCase{TensorType::F16, 64},
                      CountingCase{TensorType::Q8_0, 64}, CountingCase{TensorType::Q4_0, 64},
                      CountingCase{TensorType::Q4_K, 256}, CountingCase{TensorType::Q5_K, 256},
                      CountingCase{TensorType::Q6_K, 256}),
    [](const auto& tp) { return std::string(tensor_type_name(tp.param.type)); });

// `tolerance` bounds relative_error, so it is a share of the largest reference logit and not an
// absolute difference.
struct ReferenceCase {
    TensorType type;
    KvCacheType kv;
    double tolerance;
};

// GoogleTest finds this overload through the parameter's type, so it has to stay in the same
// namespace as ReferenceCase.
void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << tensor_type_name(c.type) << ", kv cache " << (c.kv == KvCacheType::F16 ? "F16" : "F32")
        << ", tolerance " << c.tolerance;
}

class TinyLlamaVsReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(TinyLlamaVsReference, PrefillAndStepsMatchTheReference) {
    const ReferenceCase& c = GetParam();
    // These types store rows in blocks of 256 values, so both widths below become 256. The others
    // get 64 and 96, multiples of the 32-value blocks of Q8_0 and Q4_0. The vocabulary counts
    // rows, not values in a row, so 80 suits both.
    const bool k_quant =
        c.type == TensorType::Q4_K || c.type == TensorType::Q5_K || c.type == TensorType::Q6_K;
    TempDir dir;
    TinyLlamaSpec s;
    s.type = c.type;
    s.embd_type = c.type;
    s.n_embd = k_quant ? 256 : 64;
    s.n_ff = k_quant ? 256 : 96;
    s.n_vocab = 80;
    s.n_head = 4;
    s.n_head_kv = 2;
    // Rotates half of each head: 8 of 16 elements at width 64, 32 of 64 at width 256. A decoder
    // that rotated whole heads would miss the reference.
    s.n_rot = s.n_embd / s.n_head / 2;  // partial rotation
    s.tied_output = c.type == TensorType::Q8_0;
    const auto weights = testing::write_tiny_llama(s, dir.file("tiny.gguf"));

    LlamaOptions opts;
    opts.kv_type = c.kv;
    auto model = LlamaModel::load(dir.file("tiny.gguf"), opts);
    ASSERT_TRUE(model) << model.error().message;
    LlamaModel& m = **model;

    // Includes 0 and 79, the first and last ids of the vocabulary, and 8 twice in a row, where
    // position alone tells the two inputs apart.
    std::vector<uint32_t> ids = {1, 17, 3, 79, 42, 8, 8, 0, 33, 64, 5};
    // One row of logits per position. A position sees just itself and earlier ones, so want[p]
    // also holds for a run that stops at p, and one reference serves the comparisons below.
    const auto want = testing::reference_llama_logits(weights, ids);

    // Batched prefill of the first 9 tokens, then single steps.
    const size_t split = 9;
    auto logits = m.prefill(std::span<const uint32_t>(ids).first(split));
    ASSERT_TRUE(logits);
    EXPECT_LT(relative_error(*logits, want[split - 1]), c.tolerance);
    // Continues at positions 9 and 10, reading the keys and values that the batched prefill
    // stored.
    for (size_t p = split; p < ids.size(); ++p) {
        auto next = m.step(ids[p], p);
        ASSERT_TRUE(next);
        EXPECT_LT(relative_error(*next, want[p]), c.tolerance) << "position " << p;
    }

    // Feeding the same tokens one at a time meets the same tolerance. For quantised weights the
    // batched products take the same integer sums as decoding, but their float rounding differs,
    // and a later activation may round to the neighbouring quant: the two agree only as closely
    // as each agrees with the reference.
    m.reset();
    // A view of the model's logits, overwritten by the following step. It is read after the loop,
    // when it shows position 8 and no further call has been made.
    std::span<const float> stepped;
    for (size_t p = 0; p < split; ++p) {
        auto next = m.step(ids[p], p);
        ASSERT_TRUE(next);
        stepped = *next;
    }
    EXPECT_LT(relative_error(stepped, want[split - 1]), c.tolerance);

    // A short prefill takes the small-batch path; rewinding the cache reruns the same positions.
    auto again = m.prefill(std::span<const uint32_t>(ids).first(3));
    ASSERT_TRUE(again);
    EXPECT_LT(relative_error(*again, want[2]), c.tolerance);
    // Drops position 2 of the three cached, then runs ids 2 to 5 at positions 2 to 5 in one batch,
    // so the last logits belong to want[5].
    ASSERT_TRUE(m.truncate(2));
    auto rerun = m.forward(std::span<const uint32_t>(ids).subspan(2, 4), 2);
    ASSERT_TRUE(rerun);
    EXPECT_LT(relative_error(*rerun, want[5]), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Types, TinyLlamaVsReference,
                         ::testing::Values(ReferenceCase{TensorType::F32, KvCacheType::F32, 1e-4},
                                           ReferenceCase{TensorType::F16, KvCacheType::F32, 1e-4},
                                           ReferenceCase{TensorType::BF16, KvCacheType::F16, 5e-3},
                                           ReferenceCase{TensorType::Q8_0, KvCacheType::F32, 3e-2},
                                           ReferenceCase{TensorType::Q4_0, KvCacheType::F16, 4e-2},
                                           ReferenceCase{TensorType::Q4_K, KvCacheType::F32, 3e-2},
                                           ReferenceCase{TensorType::Q5_K, KvCacheType::F16, 3e-2},
                                           ReferenceCase{TensorType::Q6_K, KvCacheType::F32, 3e-2}),
                         [](const auto& tp) {
                             // The cache type is part of the name, so a weight type may appear
                             // once with each cache type without a name clash.
                             return std::string(tensor_type_name(tp.param.type)) +
                                    (tp.param.kv == KvCacheType::F16 ? "_kvf16" : "_kvf32");
                         });

// Prompts of 64 tokens and more run attention block by block; a second batch continues from the
// cached positions. Both key-value cache types, against the reference.
TEST(TinyLlama, LongBatchesMatchTheReference) {
    for (KvCacheType kv : {KvCacheType::F32, KvCacheType::F16}) {
        TempDir dir;
        TinyLlamaSpec s;
        s.n_ctx = 160;
        s.n_vocab = 80;
        // Partial rotation again, so the blockwise attention is checked with it too.
        s.n_rot = s.n_embd / s.n_head / 2;
        const auto weights = testing::write_tiny_llama(s, dir.file("long.gguf"));
        LlamaOptions opts;
        opts.kv_type = kv;
        auto model = LlamaModel::load(dir.file("long.gguf"), opts);
        ASSERT_TRUE(model) << model.error().message;
        LlamaModel& m = **model;

        std::vector<uint32_t> ids(150);
        for (size_t i = 0; i < ids.size(); ++i) {
            // 37 and 80 share no factor, so the ids (11, 48, 5, ...) pass through the whole
            // vocabulary before they repeat after 80 positions.
            ids[i] = static_cast<uint32_t>((i * 37 + 11) % s.n_vocab);
        }
        const auto want = testing::reference_llama_logits(weights, ids);
        // The f16 cache rounds the stored keys and values, so it is allowed twice the error of the
        // f32 one.
        const double tolerance = kv == KvCacheType::F32 ? 1e-4 : 2e-4;
        // 130 tokens: blocks of 64, 64 and 2; then 20 more at position 130 (below the block size),
        // then the whole prompt again, 150 at once.
        auto first = m.prefill(std::span<const uint32_t>(ids).first(130));
        ASSERT_TRUE(first);
        EXPECT_LT(relative_error(*first, want[129]), tolerance);
        auto rest = m.forward(std::span<const uint32_t>(ids).subspan(130), 130);
        ASSERT_TRUE(rest);
        EXPECT_LT(relative_error(*rest, want[149]), tolerance);
        // Keeps 70 positions and reruns the other 80 in one call. That is enough for the blockwise
        // path, which this time starts behind a cache that is already partly filled.
        ASSERT_TRUE(m.truncate(70));
        auto tail = m.forward(std::span<const uint32_t>(ids).subspan(70), 70);
        ASSERT_TRUE(tail);
        EXPECT_LT(relative_error(*tail, want[149]), tolerance) << "80 tokens after 70 cached";
    }
}

// Steps and short batches over a cache of several hundred positions, whose attention runs over
// chunks of positions combined afterwards: heads of 64 elements with two and three query heads to
// a key-value head (the AVX-512 path) and of 16, both cache types, against the reference.
TEST(TinyLlama, StepsOverALongCacheMatchTheReference) {
    struct Shape {
        size_t n_embd, n_head, n_head_kv;
    };
    // Head widths are 256/4 = 64, 192/3 = 64 and 64/4 = 16, with 2, 3 and 2 query heads to a
    // key-value head.
    for (const Shape shape : {Shape{256, 4, 2}, Shape{192, 3, 1}, Shape{64, 4, 2}}) {
        TempDir dir;
        TinyLlamaSpec s;
        s.n_ctx = 320;
        s.n_vocab = 80;
        s.n_embd = shape.n_embd;
        s.n_head = shape.n_head;
        s.n_head_kv = shape.n_head_kv;
        const auto weights = testing::write_tiny_llama(s, dir.file("steps.gguf"));
        std::vector<uint32_t> ids(300);
        for (size_t i = 0; i < ids.size(); ++i) {
            ids[i] = static_cast<uint32_t>((i * 29 + 5) % s.n_vocab);
        }
        const auto want = testing::reference_llama_logits(weights, ids);
        // The file and the reference do not depend on the cache type, so both are made once per
        // shape and shared by the two runs.
        for (KvCacheType kv : {KvCacheType::F32, KvCacheType::F16}) {
            SCOPED_TRACE("n_embd " + std::to_string(s.n_embd) + ", heads " +
                         std::to_string(s.n_head) + "/" + std::to_string(s.n_head_kv) +
                         (kv == KvCacheType::F16 ? ", f16 cache" : ", f32 cache"));
            LlamaOptions opts;
            opts.kv_type = kv;
            auto model = LlamaModel::load(dir.file("steps.gguf"), opts);
            ASSERT_TRUE(model) << model.error().message;
            LlamaModel& m = **model;
            const double tolerance = kv == KvCacheType::F32 ? 1e-4 : 2e-4;
            // Fills 70 positions with a long batch, then adds 10 in a short one, whose last
            // position is 79. The steps go on from 80.
            ASSERT_TRUE(m.prefill(std::span<const uint32_t>(ids).first(70)));
            auto batch = m.forward(std::span<const uint32_t>(ids).subspan(70, 10), 70);
            ASSERT_TRUE(batch);
            EXPECT_LT(relative_error(*batch, want[79]), tolerance);
            for (size_t p = 80; p < ids.size(); ++p) {
                auto next = m.step(ids[p], p);
                ASSERT_TRUE(next);
                // Compares on both sides of each multiple of 64 (127 and 128, 191 and 192, 255 and
                // 256) and at the end, 299. The steps in between still matter, as later positions
                // attend to the rows they store.
                if (p % 64 == 0 || p % 64 == 63 || p == ids.size() - 1) {
                    EXPECT_LT(relative_error(*next, want[p]), tolerance) << "position " << p;
                }
            }
            // Goes back from 300 cached positions to 250 and reruns 250 to 279 as a batch below 64
            // tokens, over rows written partly by batches and partly by steps.
            ASSERT_TRUE(m.truncate(250));
            auto rerun = m.forward(std::span<const uint32_t>(ids).subspan(250, 30), 250);
            ASSERT_TRUE(rerun);
            EXPECT_LT(relative_error(*rerun, want[279]), tolerance) << "30 tokens after 250";
        }
    }
}

// Past a thousand cached positions the chunks of a step's and a short batch's attention grow
// beyond their least size, so that their number stays small: a short batch and steps there, over
// an f16 cache, against the reference.
TEST(TinyLlama, StepsPastAThousandPositionsMatchTheReference) {
    TempDir dir;
    TinyLlamaSpec s;
    s.n_ctx = 1200;
    s.n_vocab = 80;
    s.n_embd = 128;
    s.n_head = 2;
    s.n_head_kv = 1;
    const auto weights = testing::write_tiny_llama(s, dir.file("thousand.gguf"));
    std::vector<uint32_t> ids(1100);
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = static_cast<uint32_t>((i * 31 + 7) % s.n_vocab);
    }
    const auto want = testing::reference_llama_logits(weights, ids);
    // The default options suffice: their f16 cache is the one under test, and their 4096 positions
    // leave the cache the full context of 1200.
    auto model = LlamaModel::load(dir.file("thousand.gguf"));
    ASSERT_TRUE(model) << model.error().message;
    LlamaModel& m = **model;
    const double tolerance = 2e-4;
    // Brings the cache past a thousand positions in one call. The short batch then covers 1080 to
    // 1089 and the steps 1090 to 1099.
    ASSERT_TRUE(m.prefill(std::span<const uint32_t>(ids).first(1080)));
    auto batch = m.forward(std::span<const uint32_t>(ids).subspan(1080, 10), 1080);
    ASSERT_TRUE(batch);
    EXPECT_LT(relative_error(*batch, want[1089]), tolerance);
    for (size_t p = 1090; p < ids.size(); ++p) {
        auto next = m.step(ids[p], p);
        ASSERT_TRUE(next);
        EXPECT_LT(relative_error(*next, want[p]), tolerance) << "position " << p;
    }
}

// The process's resident anonymous memory in bytes, from /proc/self/status.
size_t residentAnonBytes() {
    // Anonymous memory leaves out the pages of mapped files, so weights read through the mapping
    // do not blur the figures for the cache and the buffers.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("RssAnon:", 0) == 0) {
            // Skips the 8 characters of the label. stoull passes over the blanks and stops before
            // the unit, so "RssAnon: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
            return std::stoull(line.substr(8)) * 1024;
        }
    }
    return 0;
}

// A cache that may hold 8192 positions takes memory for the positions a conversation has run,
// not for all of them at load, and what it keeps when it grows (during a batch that crosses its
// end, and during steps) still gives the reference's logits.
TEST(LlamaCache, HoldsMemoryForThePositionsItHasRun) {
    TempDir dir;
    TinyLlamaSpec s;
    s.n_ctx = 8192;
    s.n_vocab = 80;
    s.n_embd = 256;
    s.n_head = 4;
    s.n_head_kv = 4;
    s.n_layer = 4;
    const auto weights = testing::write_tiny_llama(s, dir.file("cache.gguf"));
    // 4 layers × 256 keys and values of 2 bytes a position: 32 MiB for all 8192.
    const size_t full_cache = s.n_layer * s.n_embd * 2 * 2 * s.n_ctx;
    std::vector<uint32_t> ids(700);
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = static_cast<uint32_t>((i * 37 + 3) % s.n_vocab);
    }
    const auto want = testing::reference_llama_logits(weights, ids);
    LlamaOptions opts;
    // Without this the default of 4096 would cap the cache at half the context.
    opts.max_cache_tokens = s.n_ctx;
    // Taken after the weights and the reference have been built, so their memory is already in the
    // baseline and is not charged to the load.
    const size_t before = residentAnonBytes();
    auto model = LlamaModel::load(dir.file("cache.gguf"), opts);
    ASSERT_TRUE(model) << model.error().message;
    LlamaModel& m = **model;
    EXPECT_EQ(m.cache_capacity(), s.n_ctx);
    // Allows a quarter of the full cache, 8 MiB, for everything that loading takes; a cache filled
    // at load would need 32 MiB.
    EXPECT_LT(residentAnonBytes(), before + full_cache / 4) << "loaded";

    const double tolerance = 2e-4;
    ASSERT_TRUE(m.prefill(std::span<const uint32_t>(ids).first(200)));
    // Adds positions 200 to 299 in one call, so growing the cache has to carry over the first 200
    // rows of each head. Their offsets depend on the allocated size, and a row left at its old
    // place would spoil these logits.
    auto batch = m.forward(std::span<const uint32_t>(ids).subspan(200, 100), 200);
    ASSERT_TRUE(batch);
    EXPECT_LT(relative_error(*batch, want[299]), tolerance) << "a batch across the cache's end";
    for (size_t p = 300; p < ids.size(); ++p) {
        auto next = m.step(ids[p], p);
        ASSERT_TRUE(next);
        EXPECT_LT(relative_error(*next, want[p]), tolerance) << "position " << p;
    }
    // What it holds now, in positions: the process's resident memory, with the other threads'
    // scratch beside it, is too coarse a measure of a few megabytes.
    EXPECT_GE(m.cache_allocated(), ids.size());
    // With 700 positions run, the cache must have room for at least 700 and fewer than 1400, so
    // growth may run ahead but not to double the need.
    EXPECT_LT(m.cache_allocated(), 2 * ids.size());
}

// A long prompt's buffers (here about 50 MiB: 3000 positions of a 1024-wide feed-forward layer)
// are not kept once the steps after it run.
TEST(LlamaCache, StepsGiveBackALongPromptsBuffers) {
    TempDir dir;
    TinyLlamaSpec s;
    s.n_ctx = 3100;
    s.n_vocab = 80;
    s.n_ff = 1024;
    testing::write_tiny_llama(s, dir.file("batch.gguf"));
    auto model = LlamaModel::load(dir.file("batch.gguf"));
    ASSERT_TRUE(model) << model.error().message;
    LlamaModel& m = **model;
    // One token repeated is enough, because this test looks at memory and compares no logits.
    const std::vector<uint32_t> prompt(3000, 7);
    ASSERT_TRUE(m.prefill(prompt));
    const size_t after_prompt = residentAnonBytes();
    // A batch of a single token, after which the buffers sized for 3000 positions should be gone.
    // Position 3000 still fits the context of 3100.
    ASSERT_TRUE(m.step(9, prompt.size()));
    // Counts two buffers of 3000 rows by 1024 floats, 24,576,000 bytes. The check asks for half of
    // that back, which leaves room for other allocations. It adds on the left because an unsigned
    // difference would wrap if memory had grown.
    const size_t buffers = 2 * prompt.size() * s.n_ff * sizeof(float);
    EXPECT_LT(residentAnonBytes() + buffers / 2, after_prompt);
}

// Writes a one-layer counting model with a context of 16 for each test, so a right answer is known
// in advance: the last token plus one.
class LlamaLimits : public ::testing::Test {
  protected:
    void SetUp() override {
        TinyLlamaSpec s;
        s.n_ctx = 16;
        s.n_layer = 1;
        testing::write_counting_llama(s, dir_.file("m.gguf"));
    }
    TempDir dir_;
};

TEST_F(LlamaLimits, ErrorsInsteadOfOverruns) {
    LlamaOptions opts;
    // Half the context of 16, so the cache runs out first and the error has to be CacheFull, where
    // CountingLlama meets ContextFull.
    opts.max_cache_tokens = 8;
    auto model = LlamaModel::load(dir_.file("m.gguf"), opts);
    ASSERT_TRUE(model);
    LlamaModel& m = **model;
    EXPECT_EQ(m.cache_capacity(), 8U);

    const std::vector<uint32_t> eight(8, 1), nine(9, 1);
    ASSERT_TRUE(m.prefill(eight));
    auto full = m.step(1, 8);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, ModelError::Kind::CacheFull);
    // Prefill starts on a fresh cache, yet nine tokens can never fit eight positions.
    EXPECT_EQ(m.prefill(nine).error().kind, ModelError::Kind::CacheFull);

    // An empty batch has no last position to return logits for. The id 64 on the next line has to
    // lie outside the vocabulary, so the spec's default may not grow beyond 64 tokens.
    EXPECT_EQ(m.prefill(std::vector<uint32_t>{}).error().kind, ModelError::Kind::InvalidInput);
    EXPECT_EQ(m.prefill(std::vector<uint32_t>{64}).error().kind, ModelError::Kind::InvalidInput);
    // Shows that the model still works after the refused calls, and leaves two positions cached
    // for the checks below.
    ASSERT_TRUE(m.prefill(std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(m.step(3, 5).error().kind, ModelError::Kind::InvalidInput);  // skips positions
    // Truncating can shorten the cache but not lengthen it: two positions are held, so keeping
    // three is an error.
    EXPECT_FALSE(m.truncate(3));
    ASSERT_TRUE(m.truncate(1));
    EXPECT_EQ(m.cached_tokens(), 1U);
    // Reruns position 1 behind the one position kept. Token 2 must give 3, as it would without the
    // rewind.
    auto redo = m.step(2, 1);
    ASSERT_TRUE(redo);
    EXPECT_EQ(argmax(*redo), 3U);
}

TEST_F(LlamaLimits, CancellationStopsBetweenLayersAndKeepsEarlierPositions) {
    auto model = LlamaModel::load(dir_.file("m.gguf"));
    ASSERT_TRUE(model);
    LlamaModel& m = **model;
    ASSERT_TRUE(m.prefill(std::vector<uint32_t>{1, 2, 3}));
    // The callback asks to stop at its first check, so the pass ends before position 3 counts as
    // cached.
    auto cancelled = m.step(4, 3, [] { return true; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ModelError::Kind::Cancelled);
    EXPECT_EQ(m.cached_tokens(), 3U);
    // The same token at the same position now runs through, with no reset or new prefill after the
    // cancelled attempt.
    auto next = m.step(4, 3);
    ASSERT_TRUE(next);
    EXPECT_EQ(argmax(*next), 5U);
}

// Files that parse as GGUF but do not describe a runnable LLaMA model.
TEST(LlamaLoad, RejectsModelsItCannotRun) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(GgufWriter&)> build;
        ModelError::Kind kind;
        const char* text;
    };
    // Metadata that is complete for a LLaMA model when `arch` is "llama", so a case built on it
    // fails for the one thing it changes or leaves out.
    auto base = [](GgufWriter& w, const char* arch) {
        w.set_string("general.architecture", arch);
        w.set_u32("llama.context_length", 16);
        w.set_u32("llama.embedding_length", 32);
        w.set_u32("llama.block_count", 1);
        w.set_u32("llama.feed_forward_length", 32);
        w.set_u32("llama.attention.head_count", 2);
        w.set_f32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
    };
    // Adds four rows of `cols` zeros; the row length comes first in the shape. row_size is
    // dereferenced unchecked, so `cols` must be a length the type can store, as 32 is for Q4_1.
    auto embd = [](GgufWriter& w, TensorType t, uint64_t cols) {
        const size_t rs = *row_size(t, cols);
        w.add_tensor("token_embd.weight", t, {cols, 4}, std::vector<uint8_t>(rs * 4, 0));
    };
    // Loading reports the first problem it meets, so each case is correct up to its own defect.
    // The lambdas hold references to base and embd, which must outlive this list.
    const std::vector<Case> cases = {
        {"other architecture", [&](GgufWriter& w) { base(w, "gpt2"); },
         ModelError::Kind::Unsupported, "unsupported architecture \"gpt2\""},
        {"mixture of experts",
         [&](GgufWriter& w) {
             base(w, "llama");
             w.set_u32("llama.expert_count", 8);
         },
         ModelError::Kind::Unsupported, "mixture-of-experts models are not supported"},
        {"missing head count",
         [&](GgufWriter& w) {
             // Stops after the context length, so the first key found missing is the embedding
             // length, and that is the one the message names.
             w.set_string("general.architecture", "llama");
             w.set_u32("llama.context_length", 16);
         },
         ModelError::Kind::Format, "gguf: metadata key \"llama.embedding_length\" is missing"},
        {"missing tensors",
         [&](GgufWriter& w) {
             base(w, "llama");
             embd(w, TensorType::F32, 32);
         },
         ModelError::Kind::Format, "missing tensor output_norm.weight"},
        {"wrong embedding width",
         [&](GgufWriter& w) {
             // The metadata says 32 and the tensor has 64 columns. The 4 rows agree in both shapes
             // of the message, since base gives no vocabulary size to contradict them.
             base(w, "llama");
             embd(w, TensorType::F32, 64);
         },
         ModelError::Kind::Format, "tensor token_embd.weight has shape [64, 4], expected [32, 4]"},
        {"unsupported tensor type",
         [&](GgufWriter& w) {
             base(w, "llama");
             embd(w, TensorType::Q4_1, 32);
         },
         ModelError::Kind::Unsupported, "tensor token_embd.weight has unsupported type Q4_1"},
    };
    for (const Case& c : cases) {
        GgufWriter w;
        c.build(w);
        const auto path = dir.file("bad.gguf");
        // Each case overwrites the same file. The write has to succeed, so that the error checked
        // below comes from loading a well-formed GGUF file.
        ASSERT_TRUE(w.write(path));
        auto model = LlamaModel::load(path);
        ASSERT_FALSE(model) << c.name;
        EXPECT_EQ(model.error().kind, c.kind) << c.name;
        // Compares the whole text, so a reworded load error needs its case changed as well.
        EXPECT_EQ(model.error().message, c.text) << c.name;
    }
}

}  // namespace
}  // namespace corvanta_inference
