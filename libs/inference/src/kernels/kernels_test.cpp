#include "kernels/kernels.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "kernels/blocks.hpp"
#include "kernels/ops.hpp"
#include "kernels/quantize.hpp"
#include "kernels/thread_pool.hpp"
#include "tensor/half.hpp"

namespace corvanta_inference::kernels {
namespace {

std::vector<float> random_floats(size_t n, uint32_t seed, float lo = -1, float hi = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = d(rng);
    }
    return v;
}

TEST(Half, ConvertsExactlyAndRoundsToNearestEven) {
    const struct {
        float f;
        uint16_t h;
    } cases[] = {{0.0f, 0x0000},           {-0.0f, 0x8000},           {1.0f, 0x3C00},
                 {-2.0f, 0xC000},          {65504.0f, 0x7BFF},        {1e6f, 0x7C00},
                 {5.96046448e-8f, 0x0001}, {6.103515625e-5f, 0x0400}, {1.0009765625f, 0x3C01},
                 {1.00048828125f, 0x3C00}};  // halfway: ties to even
    for (const auto& c : cases) {
        EXPECT_EQ(f32_to_f16(c.f), c.h) << c.f;
    }
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = f16_to_f32(static_cast<uint16_t>(h));
        if (!std::isnan(f)) {
            ASSERT_EQ(f32_to_f16(f), h) << h;
        }
    }
    EXPECT_TRUE(std::isnan(f16_to_f32(0x7E00)));
    EXPECT_EQ(bf16_to_f32(f32_to_bf16(-3.5f)), -3.5f);
}

struct FormatCase {
    TensorType type;
    double max_error;  // largest error relative to the range of the data
};

// The parameter as the test output shows it.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << tensor_type_name(c.type) << ", max error " << c.max_error;
}

class QuantRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(QuantRoundTrip, DequantisedValuesStayWithinTheFormatsStep) {
    const auto [type, max_error] = GetParam();
    const size_t n = 1024;
    auto x = random_floats(n, 7, -2.0f, 3.0f);
    x[5] = 0.0f;
    std::fill(x.begin() + 512, x.begin() + 544, 0.0f);  // an all-zero block
    auto bytes = quantize_rows(type, x, n);
    ASSERT_TRUE(bytes);
    auto y = dequantize_rows(type, *bytes, n);
    ASSERT_TRUE(y);
    double worst = 0;
    for (size_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>((*y)[i]) - x[i]) / 5.0);
    }
    EXPECT_LT(worst, max_error);
    for (size_t i = 512; i < 544; ++i) {
        EXPECT_EQ((*y)[i], 0.0f) << i;
    }
    // The active kernels decode the same bytes to the same values.
    std::vector<float> z(n);
    dequantizer(active_kernels(), type)(bytes->data(), z.data(), n);
    EXPECT_EQ(z, *y);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, QuantRoundTrip,
    ::testing::Values(FormatCase{TensorType::F16, 1e-3}, FormatCase{TensorType::BF16, 1e-2},
                      FormatCase{TensorType::Q8_0, 0.01}, FormatCase{TensorType::Q4_0, 0.1},
                      FormatCase{TensorType::Q4_K, 0.1}, FormatCase{TensorType::Q5_K, 0.05},
                      FormatCase{TensorType::Q6_K, 0.02}),
    [](const auto& tp) { return std::string(tensor_type_name(tp.param.type)); });

// Hand-made blocks decoded against the format definitions written out element by element.
TEST(QuantFormats, DecodeByTheirDefinitions) {
    BlockQ4_0 q4{};
    q4.d = f32_to_f16(0.5f);
    for (int j = 0; j < 16; ++j) {
        q4.qs[j] = static_cast<uint8_t>(j | ((15 - j) << 4));
    }
    float y[256];
    scalar_kernels().dequantize_q4_0(reinterpret_cast<const uint8_t*>(&q4), y, 32);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(y[j], (j - 8) * 0.5f);
        EXPECT_EQ(y[j + 16], (15 - j - 8) * 0.5f);
    }

    BlockQ4_K k4{};
    k4.d = f32_to_f16(0.25f);
    k4.dmin = f32_to_f16(0.125f);
    // Sub-block 1: scale 3, min 2. Sub-block 5: scale 33 (high bits in byte 1), min 17.
    k4.scales[1] = 3 | (2 << 6);
    k4.scales[5] = 2 | (1 << 6);
    k4.scales[9] = static_cast<uint8_t>((33 & 0xF) | ((17 & 0xF) << 4));
    for (int l = 0; l < 32; ++l) {
        k4.qs[l] = static_cast<uint8_t>((l % 16) << 4);             // sub-block 1: high nibbles
        k4.qs[64 + l] = static_cast<uint8_t>(((l + 1) % 16) << 4);  // sub-block 5
    }
    scalar_kernels().dequantize_q4_k(reinterpret_cast<const uint8_t*>(&k4), y, 256);
    for (int l = 0; l < 32; ++l) {
        EXPECT_FLOAT_EQ(y[32 + l], 0.25f * 3 * (l % 16) - 0.125f * 2) << l;
        EXPECT_FLOAT_EQ(y[160 + l], 0.25f * 33 * ((l + 1) % 16) - 0.125f * 17) << l;
    }

    BlockQ6_K k6{};
    k6.d = f32_to_f16(0.5f);
    for (int g = 0; g < 16; ++g) {
        k6.scales[g] = static_cast<int8_t>(g - 8);
    }
    for (int i = 0; i < 128; ++i) {
        k6.ql[i] = static_cast<uint8_t>(i * 37);
    }
    for (int i = 0; i < 64; ++i) {
        k6.qh[i] = static_cast<uint8_t>(i * 91);
    }
    scalar_kernels().dequantize_q6_k(reinterpret_cast<const uint8_t*>(&k6), y, 256);
    for (int e = 0; e < 256; ++e) {
        const int h = e / 128, r = e % 128, quarter = r / 32, l = r % 32;
        const uint8_t ql = k6.ql[64 * h + l + (quarter % 2) * 32];
        const int low = quarter < 2 ? (ql & 0xF) : (ql >> 4);
        const int high = (k6.qh[32 * h + l] >> (2 * quarter)) & 3;
        EXPECT_EQ(y[e], 0.5f * k6.scales[e / 16] * ((low | (high << 4)) - 32)) << e;
    }
}

struct DotCase {
    TensorType type;
    size_t n;
    double tolerance;  // relative to the sum of |w·x| terms
};

void PrintTo(const DotCase& c, std::ostream* os) {
    *os << tensor_type_name(c.type) << ", n " << c.n << ", tolerance " << c.tolerance;
}

class DotProducts : public ::testing::TestWithParam<DotCase> {};

TEST_P(DotProducts, AgreeWithDequantisedReference) {
    const auto [type, n, tolerance] = GetParam();
    // Magnitudes that change every 16 elements give every block and sub-block its own scale.
    auto w = random_floats(n, 11);
    for (size_t i = 0; i < n; ++i) {
        w[i] *= 0.25f + static_cast<float>((i / 16) * 5 % 7);
    }
    const auto x = random_floats(n, 12);
    auto bytes = quantize_rows(type, w, n);
    ASSERT_TRUE(bytes);
    const auto wd = *dequantize_rows(type, *bytes, n);
    double want = 0, scale = 0;
    for (size_t i = 0; i < n; ++i) {
        want += static_cast<double>(wd[i]) * x[i];
        scale += std::fabs(static_cast<double>(wd[i]) * x[i]);
    }
    std::vector<const KernelTable*> tables = {&scalar_kernels()};
    if (avx2_kernels() != nullptr) {
        tables.push_back(avx2_kernels());
    }
    if (avx512_kernels() != nullptr) {
        tables.push_back(avx512_kernels());
    }
    for (const KernelTable* k : tables) {
        WeightMatrix m{type, bytes->data(), 1, n, bytes->size()};
        float got = 0;
        const ActivationFormat f = activation_format(type);
        std::vector<uint8_t> act(activation_bytes(f, n));
        switch (type) {
            case TensorType::F32:
                got = k->dot_f32(reinterpret_cast<const float*>(m.data), x.data(), n);
                break;
            case TensorType::F16:
                got = k->dot_f16_f32(reinterpret_cast<const uint16_t*>(m.data), x.data(), n);
                break;
            case TensorType::BF16:
                got = k->dot_bf16_f32(reinterpret_cast<const uint16_t*>(m.data), x.data(), n);
                break;
            case TensorType::Q4_0:
                k->quantize_row_q8_0(x.data(), act.data(), n);
                got = k->dot_q4_0_q8_0(m.data, act.data(), n);
                break;
            case TensorType::Q8_0:
                k->quantize_row_q8_0(x.data(), act.data(), n);
                got = k->dot_q8_0_q8_0(m.data, act.data(), n);
                break;
            case TensorType::Q4_K:
                k->quantize_row_q8_k(x.data(), act.data(), n);
                got = k->dot_q4_k_q8_k(m.data, act.data(), n);
                break;
            case TensorType::Q5_K:
                k->quantize_row_q8_k(x.data(), act.data(), n);
                got = k->dot_q5_k_q8_k(m.data, act.data(), n);
                break;
            case TensorType::Q6_K:
                k->quantize_row_q8_k(x.data(), act.data(), n);
                got = k->dot_q6_k_q8_k(m.data, act.data(), n);
                break;
            default:
                FAIL();
        }
        EXPECT_NEAR(got, want, tolerance * scale) << k->name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DotProducts,
    ::testing::Values(DotCase{TensorType::F32, 1000, 1e-5}, DotCase{TensorType::F16, 1003, 1e-5},
                      DotCase{TensorType::BF16, 1001, 1e-5}, DotCase{TensorType::Q8_0, 1024, 1e-2},
                      DotCase{TensorType::Q8_0, 1120, 1e-2}, DotCase{TensorType::Q8_0, 96, 1e-2},
                      DotCase{TensorType::Q4_0, 1056, 1e-2}, DotCase{TensorType::Q4_0, 256, 1e-2},
                      DotCase{TensorType::Q4_0, 224, 1e-2}, DotCase{TensorType::Q4_K, 1024, 1e-2},
                      DotCase{TensorType::Q5_K, 1024, 1e-2}, DotCase{TensorType::Q6_K, 1024, 1e-2},
                      DotCase{TensorType::Q6_K, 256, 1e-2}),
    [](const auto& tp) {
        return std::string(tensor_type_name(tp.param.type)) + "_" + std::to_string(tp.param.n);
    });

// The dot kernels of one table may be handed activations quantised by another: every table must
// write the same bytes, side table included. Values near the rounding ties and an all-zero block.
TEST(Kernels, ActivationQuantisationIsIdenticalInEveryTable) {
    const size_t n = 2 * kQKK;
    auto x = random_floats(n, 9, -3.0f, 3.0f);
    for (size_t i = 0; i < 64; ++i) {
        x[i] = static_cast<float>(i) * 0.5f - 16.0f;  // amax 16: many products land on .5
    }
    std::fill(x.begin() + 96, x.begin() + 128, 0.0f);
    for (ActivationFormat f : {ActivationFormat::Q8_0, ActivationFormat::Q8_K}) {
        std::vector<uint8_t> want(activation_bytes(f, n), 0xAA);
        auto quantize = [&](const KernelTable& k, uint8_t* dst) {
            if (f == ActivationFormat::Q8_0) {
                k.quantize_row_q8_0(x.data(), dst, n);
            } else {
                k.quantize_row_q8_k(x.data(), dst, n);
            }
        };
        quantize(scalar_kernels(), want.data());
        for (const KernelTable* k : {avx2_kernels(), avx512_kernels()}) {
            if (k == nullptr) {
                continue;
            }
            std::vector<uint8_t> got(want.size(), 0xAA);
            quantize(*k, got.data());
            EXPECT_EQ(got, want) << k->name << (f == ActivationFormat::Q8_0 ? " q8_0" : " q8_k");
        }
    }
}

// The wide kernels regroup blocks, scales and quant sums; integer results that float rounding
// cannot hide show a misplaced block or scale. Every table must give exactly the integer dot
// product scaled by the block scales, for quants at the ends of their ranges.
TEST(DotProducts, ExtremeQuantsGiveTheExactSumInEveryTable) {
    std::vector<const KernelTable*> tables = {&scalar_kernels()};
    for (const KernelTable* k : {avx2_kernels(), avx512_kernels()}) {
        if (k != nullptr) {
            tables.push_back(k);
        }
    }
    std::mt19937 rng(5);
    const size_t n = 11 * kQK;  // one group of eight blocks and a tail of three
    std::vector<BlockQ4_0> w(n / kQK);
    std::vector<BlockQ8_0> w8(n / kQK);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = (i % 3 == 0 ? -1.0f : 1.0f) * static_cast<float>(rng() % 128);
    }
    for (size_t b = 0; b < w.size(); ++b) {
        w[b].d = f32_to_f16(static_cast<float>(b + 1));  // exact in binary16
        w8[b].d = w[b].d;
        for (size_t j = 0; j < kQK / 2; ++j) {
            w[b].qs[j] = static_cast<uint8_t>(rng() % 2 == 0 ? 0x0F : 0xF0);
        }
        for (size_t j = 0; j < kQK; ++j) {
            w8[b].qs[j] = static_cast<int8_t>(rng() % 2 == 0 ? -127 : 127);
        }
    }
    for (const KernelTable* k : tables) {
        std::vector<uint8_t> act(activation_bytes(ActivationFormat::Q8_0, n));
        k->quantize_row_q8_0(x.data(), act.data(), n);
        const auto* a = reinterpret_cast<const BlockQ8_0*>(act.data());
        double want4 = 0, want8 = 0;
        for (size_t b = 0; b < w.size(); ++b) {
            long s4 = 0, s8 = 0;
            for (size_t j = 0; j < kQK / 2; ++j) {
                s4 += ((w[b].qs[j] & 0xF) - 8) * a[b].qs[j];
                s4 += ((w[b].qs[j] >> 4) - 8) * a[b].qs[j + kQK / 2];
            }
            for (size_t j = 0; j < kQK; ++j) {
                s8 += w8[b].qs[j] * a[b].qs[j];
            }
            const double scale = static_cast<double>(b + 1) * f16_to_f32(a[b].d);
            want4 += scale * static_cast<double>(s4);
            want8 += scale * static_cast<double>(s8);
        }
        EXPECT_NEAR(k->dot_q4_0_q8_0(w.data(), act.data(), n), want4, 1e-5 * std::fabs(want4))
            << k->name;
        EXPECT_NEAR(k->dot_q8_0_q8_0(w8.data(), act.data(), n), want8, 1e-5 * std::fabs(want8))
            << k->name;
    }
}

// Prefill dots several activation rows with each weight row at once; every result must be the
// very float the single dot product gives, in every table, for row counts around the group size.
TEST(DotProducts, MultiRowFormsGiveTheSingleDotsBitForBit) {
    std::vector<const KernelTable*> tables = {&scalar_kernels()};
    for (const KernelTable* k : {avx2_kernels(), avx512_kernels()}) {
        if (k != nullptr) {
            tables.push_back(k);
        }
    }
    struct Case {
        TensorType type;
        size_t n;
        QuantDotFn KernelTable::*dot;
        QuantDotMultiFn KernelTable::*multi;
    };
    const Case cases[] = {
        {TensorType::Q4_0, 352, &KernelTable::dot_q4_0_q8_0, &KernelTable::dot_q4_0_q8_0_multi},
        {TensorType::Q8_0, 352, &KernelTable::dot_q8_0_q8_0, &KernelTable::dot_q8_0_q8_0_multi},
        {TensorType::Q4_K, 512, &KernelTable::dot_q4_k_q8_k, &KernelTable::dot_q4_k_q8_k_multi},
        {TensorType::Q5_K, 512, &KernelTable::dot_q5_k_q8_k, &KernelTable::dot_q5_k_q8_k_multi},
        {TensorType::Q6_K, 512, &KernelTable::dot_q6_k_q8_k, &KernelTable::dot_q6_k_q8_k_multi},
    };
    const size_t max_rows = 9;
    for (const Case& c : cases) {
        auto w = random_floats(c.n, 31);
        for (size_t i = 0; i < c.n; ++i) {
            w[i] *= 0.25f + static_cast<float>((i / 16) * 5 % 7);
        }
        const auto bytes = *quantize_rows(c.type, w, c.n);
        const auto x = random_floats(c.n * max_rows, 32, -4.0f, 4.0f);
        const ActivationFormat f = activation_format(c.type);
        const size_t stride = activation_bytes(f, c.n);
        for (const KernelTable* k : tables) {
            std::vector<uint8_t> acts(stride * max_rows);
            for (size_t t = 0; t < max_rows; ++t) {
                (f == ActivationFormat::Q8_0 ? k->quantize_row_q8_0 : k->quantize_row_q8_k)(
                    x.data() + t * c.n, acts.data() + t * stride, c.n);
            }
            for (size_t count = 1; count <= max_rows; ++count) {
                std::vector<float> got(count, -1.0f);
                (k->*c.multi)(bytes.data(), acts.data(), stride, count, c.n, got.data());
                for (size_t t = 0; t < count; ++t) {
                    const float want = (k->*c.dot)(bytes.data(), acts.data() + t * stride, c.n);
                    ASSERT_EQ(got[t], want) << k->name << " " << tensor_type_name(c.type)
                                            << " count=" << count << " row=" << t;
                }
            }
        }
    }
}

// One part of attention in every table against a double-precision reference: query heads sharing
// a key-value head, lengths on both sides of the 16-position blocks, rows further apart than a
// head, and head sizes the AVX-512 set does not specialise.
TEST(Kernels, AttendF16GivesTheScoresMaximumSumAndWeightedValues) {
    std::vector<const KernelTable*> tables = {&scalar_kernels()};
    for (const KernelTable* k : {avx2_kernels(), avx512_kernels()}) {
        if (k != nullptr) {
            tables.push_back(k);
        }
    }
    uint32_t seed = 20;
    for (const size_t hd : {16, 64, 80}) {
        for (const size_t heads : {1, 2, 3, 4, 5}) {
            for (const size_t len : {1, 15, 16, 17, 100, 128}) {
                const size_t stride = hd + 16;
                const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
                const auto q = random_floats(heads * hd, ++seed, -2.0f, 2.0f);
                const auto kf = random_floats(len * stride, ++seed, -2.0f, 2.0f);
                const auto vf = random_floats(len * stride, ++seed);
                std::vector<uint16_t> k(kf.size()), v(vf.size());
                for (size_t i = 0; i < kf.size(); ++i) {
                    k[i] = f32_to_f16(kf[i]);
                    v[i] = f32_to_f16(vf[i]);
                }
                std::vector<double> want_out(heads * hd, 0.0), want_mx(heads), want_sum(heads);
                for (size_t g = 0; g < heads; ++g) {
                    std::vector<double> sc(len);
                    for (size_t t = 0; t < len; ++t) {
                        double d = 0;
                        for (size_t j = 0; j < hd; ++j) {
                            d += static_cast<double>(q[g * hd + j]) * f16_to_f32(k[t * stride + j]);
                        }
                        sc[t] = scale * d;
                    }
                    want_mx[g] = *std::max_element(sc.begin(), sc.end());
                    for (size_t t = 0; t < len; ++t) {
                        const double w = std::exp(sc[t] - want_mx[g]);
                        want_sum[g] += w;
                        for (size_t j = 0; j < hd; ++j) {
                            want_out[g * hd + j] += w * f16_to_f32(v[t * stride + j]);
                        }
                    }
                }
                for (const KernelTable* kt : tables) {
                    SCOPED_TRACE(std::string(kt->name) + " hd=" + std::to_string(hd) +
                                 " heads=" + std::to_string(heads) + " len=" + std::to_string(len));
                    std::vector<float> scores(heads * len), out(heads * hd, -1.0f);
                    std::vector<float> mx(heads), sum(heads);
                    kt->attend_f16(q.data(), heads, hd, k.data(), v.data(), stride, len, scale,
                                   scores.data(), out.data(), mx.data(), sum.data(), k.data(), len);
                    for (size_t g = 0; g < heads; ++g) {
                        ASSERT_NEAR(mx[g], want_mx[g], 1e-5 * (1 + std::fabs(want_mx[g])));
                        ASSERT_NEAR(sum[g], want_sum[g], 1e-5 * want_sum[g]);
                        for (size_t j = 0; j < hd; ++j) {
                            ASSERT_NEAR(out[g * hd + j], want_out[g * hd + j], 1e-5 * want_sum[g])
                                << "head " << g << " element " << j;
                        }
                    }
                }
            }
        }
    }
}

TEST(Kernels, ElementwiseKernelsAgreeAcrossTables) {
    if (avx2_kernels() == nullptr) {
        GTEST_SKIP() << "no AVX2 on this CPU";
    }
    const KernelTable& s = scalar_kernels();
    const KernelTable& a = *avx2_kernels();
    auto x = random_floats(1003, 3, -12.0f, 12.0f);
    x[0] = -100.0f;
    x[1] = 90.0f;
    auto xs = x, xa = x;
    s.softmax(xs.data(), xs.size());
    a.softmax(xa.data(), xa.size());
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(xs[i], xa[i], 1e-6 + 1e-5 * xs[i]) << i;
    }
    xs = x;
    xa = x;
    s.gelu(xs.data(), xs.size());
    a.gelu(xa.data(), xa.size());
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(xs[i], xa[i], 1e-5 * (1 + std::fabs(xs[i]))) << x[i];
    }
    auto up = random_floats(x.size(), 4);
    xs = x;
    xa = x;
    s.silu_mul(xs.data(), up.data(), xs.size());
    a.silu_mul(xa.data(), up.data(), xa.size());
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(xs[i], xa[i], 1e-5 * (1 + std::fabs(xs[i]))) << x[i];
    }
}

// The sampler's weights: within a few ulp of std::exp in every table, 0 for −∞ and for weights
// too small to be normal, and their sum.
TEST(Kernels, ExpWeightsFollowTheExponentialInEveryTable) {
    constexpr float kNegInf = -std::numeric_limits<float>::infinity();
    auto logits = random_floats(1027, 9, -40.0f, 6.0f);
    logits[3] = 6.0f;  // the maximum
    logits[10] = kNegInf;
    logits[11] = -1e30f;
    logits[12] = -700.0f;  // at temperature 1: exp(-706), just above the cut to 0
    logits[13] = -703.0f;  // exp(-709), below it
    logits[14] = 5.9999995f;
    std::vector<const KernelTable*> tables = {&scalar_kernels()};
    for (const KernelTable* k : {avx2_kernels(), avx512_kernels()}) {
        if (k != nullptr) {
            tables.push_back(k);
        }
    }
    for (const double temperature : {1.0, 0.7, 3.0}) {
        for (const KernelTable* k : tables) {
            SCOPED_TRACE(std::string(k->name) + " at " + std::to_string(temperature));
            std::vector<double> w(logits.size());
            const double total =
                k->exp_weights(logits.data(), 6.0f, temperature, w.data(), w.size());
            double want_total = 0;
            for (size_t i = 0; i < logits.size(); ++i) {
                const double x = (static_cast<double>(logits[i]) - 6.0) / temperature;
                const double want = x < -708.0 ? 0.0 : std::exp(x);
                ASSERT_NEAR(w[i], want, 4e-16 * want) << i << " " << logits[i];
                want_total += want;
            }
            EXPECT_EQ(w[3], 1.0);
            EXPECT_EQ(w[10], 0.0);
            EXPECT_EQ(w[11], 0.0);
            if (temperature == 1.0) {
                EXPECT_GT(w[12], 0.0);
                EXPECT_EQ(w[13], 0.0);
            }
            EXPECT_NEAR(total, want_total, 1e-14 * want_total);
        }
    }
}

// Batches of activation rows against the decoding products and a product in double. Short
// quantised batches are the single-row products up to float rounding (the integer sums are the
// same; batches from four rows run over panels of 16 weight rows where the CPU has them: 70 rows
// end in a partial panel, 16 and 17 rows take more than one pass over a panel).
TEST(Matmul, BatchedPathsMatchRowDots) {
    ThreadPool pool(4);
    for (TensorType type : {TensorType::F32, TensorType::F16, TensorType::Q4_0, TensorType::Q8_0,
                            TensorType::Q4_K, TensorType::Q6_K}) {
        const size_t rows = 70, cols = 512;  // two K-quant super-blocks
        auto w = random_floats(rows * cols, 21);
        for (size_t i = 0; i < w.size(); ++i) {
            w[i] *= 0.25f + static_cast<float>((i / 32) * 5 % 7);  // scales differ by block
        }
        auto bytes = *quantize_rows(type, w, cols);
        const auto wd = *dequantize_rows(type, bytes, rows * cols);
        WeightMatrix m{type, bytes.data(), rows, cols, *row_size(type, cols)};
        // 300 rows run every format through dequantised tiles and sgemm.
        for (size_t n : {1, 3, 4, 9, 16, 17, 40, 300}) {
            const auto x = random_floats(n * cols, 22 + static_cast<uint32_t>(n));
            std::vector<float> y(n * rows);
            matmul(m, x.data(), n, y.data(), pool);
            for (size_t t = 0; t < n; ++t) {
                std::vector<float> one(rows);
                if (activation_format(type) != ActivationFormat::F32 && n <= 17) {
                    matvec(m, x.data() + t * cols, one.data(), pool);
                }
                for (size_t r = 0; r < rows; ++r) {
                    double want = 0, scale = 0;
                    for (size_t c = 0; c < cols; ++c) {
                        want += static_cast<double>(wd[r * cols + c]) * x[t * cols + c];
                        scale += std::fabs(static_cast<double>(wd[r * cols + c]) * x[t * cols + c]);
                    }
                    ASSERT_NEAR(y[t * rows + r], want, 1e-2 * scale)
                        << tensor_type_name(type) << " n=" << n << " t=" << t << " r=" << r;
                    if (activation_format(type) != ActivationFormat::F32 && n <= 17) {
                        ASSERT_NEAR(y[t * rows + r], one[r], 1e-6 * scale)
                            << tensor_type_name(type) << " n=" << n << " t=" << t << " r=" << r;
                    }
                }
            }
        }
    }
}

// Float weights in panels: shapes with a partial last panel and row counts around the kernel's
// blocks of 12, on one thread and on several, against a product in double.
TEST(Matmul, FloatPanelsMatchTheProduct) {
    const size_t cols = 37;
    for (size_t rows : {32, 45, 100}) {
        const auto w = random_floats(rows * cols, 51);
        const auto panels = pack_f32_panels(w.data(), rows, cols);
        if (panels.empty()) {
            GTEST_SKIP() << "no float panel kernel on this CPU";
        }
        for (size_t threads : {1, 3}) {
            ThreadPool pool(threads);
            for (size_t n : {1, 11, 12, 13, 50, 97}) {
                const auto x = random_floats(n * cols, 52 + static_cast<uint32_t>(n));
                std::vector<float> y(n * rows, -7.0f);
                matmul_f32_panels(panels.data(), rows, cols, x.data(), n, y.data(), pool);
                for (size_t t = 0; t < n; ++t) {
                    for (size_t r = 0; r < rows; ++r) {
                        double want = 0;
                        for (size_t c = 0; c < cols; ++c) {
                            want += static_cast<double>(w[r * cols + c]) * x[t * cols + c];
                        }
                        ASSERT_NEAR(y[t * rows + r], want, 1e-5)
                            << "rows=" << rows << " n=" << n << " t=" << t << " r=" << r;
                    }
                }
            }
        }
    }
}

// Matrices sharing an input in one call give what one call each gives: quantised ones of one
// activation format together, a mix of formats each on its own path.
TEST(Matmul, SeveralMatricesAtOnceMatchOneCallEach) {
    ThreadPool pool(4);
    const size_t cols = 256;
    const struct {
        TensorType type;
        size_t rows;
    } shapes[] = {{TensorType::Q4_K, 70}, {TensorType::Q6_K, 33}, {TensorType::Q4_0, 5}};
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<WeightMatrix> ms;
    for (const auto& shape : shapes) {
        bytes.push_back(*quantize_rows(shape.type, random_floats(shape.rows * cols, 41), cols));
    }
    for (size_t i = 0; i < std::size(shapes); ++i) {
        ms.push_back(WeightMatrix{shapes[i].type, bytes[i].data(), shapes[i].rows, cols,
                                  *row_size(shapes[i].type, cols)});
    }
    for (size_t count : {2, 3}) {  // two K-quant matrices, then a Q4_0 one added
        for (size_t n : {1, 6}) {
            const auto x = random_floats(n * cols, 42);
            std::vector<std::vector<float>> ys(count), want(count);
            std::vector<const WeightMatrix*> wp;
            std::vector<float*> yp;
            for (size_t i = 0; i < count; ++i) {
                ys[i].assign(n * ms[i].rows, 0.0f);
                want[i].assign(n * ms[i].rows, 0.0f);
                matmul(ms[i], x.data(), n, want[i].data(), pool);
                wp.push_back(&ms[i]);
                yp.push_back(ys[i].data());
            }
            matmul_multi(wp, x.data(), n, yp, pool);
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(ys[i], want[i]) << "matrix " << i << " of " << count << ", n=" << n;
            }
        }
    }
}

// One input through several Q8_0 matrices at once, and through a gate and an up matrix, on one
// thread and on several: every output is the very float of that row's single dot product, for row
// counts that leave partial chunks and a matrix smaller than a chunk.
TEST(Matvec, Q8_0RowsGiveTheSingleDotsBitForBit) {
    const KernelTable& k = active_kernels();
    for (const size_t cols : {32, 288, 960}) {
        const size_t rows[] = {131, 7, 66};
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<WeightMatrix> ms;
        for (size_t i = 0; i < std::size(rows); ++i) {
            bytes.push_back(
                *quantize_rows(TensorType::Q8_0,
                               random_floats(rows[i] * cols, 61 + static_cast<uint32_t>(i)), cols));
        }
        for (size_t i = 0; i < std::size(rows); ++i) {
            ms.push_back(WeightMatrix{TensorType::Q8_0, bytes[i].data(), rows[i], cols,
                                      *row_size(TensorType::Q8_0, cols)});
        }
        const auto x = random_floats(cols, 64, -3.0f, 3.0f);
        std::vector<uint8_t> act(activation_bytes(ActivationFormat::Q8_0, cols));
        k.quantize_row_q8_0(x.data(), act.data(), cols);
        std::vector<std::vector<float>> want(std::size(rows));
        for (size_t i = 0; i < std::size(rows); ++i) {
            for (size_t r = 0; r < rows[i]; ++r) {
                want[i].push_back(k.dot_q8_0_q8_0(ms[i].row(r), act.data(), cols));
            }
        }
        for (const size_t threads : {1, 3}) {
            SCOPED_TRACE("cols=" + std::to_string(cols) + " threads=" + std::to_string(threads));
            ThreadPool pool(threads);
            std::vector<std::vector<float>> ys(std::size(rows));
            std::vector<const WeightMatrix*> wp;
            std::vector<float*> yp;
            for (size_t i = 0; i < std::size(rows); ++i) {
                ys[i].assign(rows[i], -1.0f);
                wp.push_back(&ms[i]);
                yp.push_back(ys[i].data());
            }
            matvec_multi(wp, x.data(), yp, pool);
            for (size_t i = 0; i < std::size(rows); ++i) {
                EXPECT_EQ(ys[i], want[i]) << "matrix " << i;
            }
            // Gate and up: the first matrix's rows 0-129 and 1-130.
            const WeightMatrix gate{TensorType::Q8_0, bytes[0].data(), 130, cols, ms[0].row_bytes};
            const WeightMatrix up{TensorType::Q8_0, ms[0].row(1), 130, cols, ms[0].row_bytes};
            std::vector<float> out(130, -1.0f), up_out(130, -1.0f);
            matvec_swiglu(gate, up, x.data(), out.data(), up_out.data(), pool);
            for (size_t r = 0; r < 130; ++r) {
                ASSERT_EQ(up_out[r], want[0][r + 1]) << r;
                const float g = want[0][r];
                ASSERT_NEAR(out[r], g / (1.0f + std::exp(-g)) * up_out[r],
                            1e-5f * (1.0f + std::fabs(g * up_out[r])))
                    << r;
            }
        }
    }
}

// A thread that asked to run alone keeps its jobs to itself (whole, in one call); once the
// guard goes, its jobs are shared again.
TEST(ThreadPool, AThreadThatRunsAloneKeepsItsJobsToItself) {
    ThreadPool pool(4);
    const auto threadsOf = [&pool] {
        std::mutex mu;
        std::set<std::thread::id> ids;
        std::atomic<int> calls{0};
        pool.parallel_for(4000, 1, [&](size_t, size_t) {
            ++calls;
            volatile double x = 0;
            for (int i = 0; i < 2000; ++i) {
                x = x + 1.0;
            }
            const std::lock_guard lock(mu);
            ids.insert(std::this_thread::get_id());
        });
        return std::pair(ids.size(), calls.load());
    };
    std::thread([&] {
        const ThreadPool::RunAlone alone;
        EXPECT_EQ(threadsOf(), std::pair(std::size_t{1}, 1));
    }).join();
    // On one processor, or two busy ones, a worker joins only when the scheduler lets it in
    // before the caller has claimed every chunk: enough rounds for that to happen (the loop
    // ends at the first that shares).
    bool shared = false;
    for (int round = 0; round < 5000 && !shared; ++round) {
        shared = threadsOf().first > 1;
    }
    EXPECT_TRUE(shared);
}

// Each worker runs the call once, whatever it was doing before (sleeping or just off a job), and
// the caller does not.
TEST(ThreadPool, RunsACallOnEveryWorkerOnce) {
    static std::mutex mu;
    static std::multiset<std::thread::id> ran;
    const auto record = [] {
        const std::lock_guard lock(mu);
        ran.insert(std::this_thread::get_id());
    };
    for (const size_t threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        ThreadPool pool(threads);
        ran.clear();
        pool.run_on_each_worker(+record);  // workers that may not have run at all yet
        std::atomic<size_t> sum{0};
        pool.parallel_for(1000, 1, [&](size_t b, size_t e) { sum += e - b; });
        pool.run_on_each_worker(+record);  // just off a job
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pool.run_on_each_worker(+record);  // asleep
        const std::lock_guard lock(mu);
        EXPECT_EQ(sum.load(), 1000U);
        EXPECT_EQ(ran.size(), 3 * (threads - 1));
        EXPECT_EQ(ran.count(std::this_thread::get_id()), 0U);
        for (const std::thread::id id : ran) {
            EXPECT_EQ(ran.count(id), 3U);
        }
    }
}

// A long batch leaves its scratch on the threads that ran it until they are asked to give it back;
// a product after that allocates it again and gives the same result.
TEST(Matmul, PoolScratchIsGivenBackOnRequest) {
    constexpr size_t rows = 512, cols = 256, n = 200;
    static const auto w = random_floats(rows * cols, 31);
    static const auto bytes = *quantize_rows(TensorType::Q8_0, w, cols);
    static const WeightMatrix m{TensorType::Q8_0, bytes.data(), rows, cols,
                                *row_size(TensorType::Q8_0, cols)};
    static const auto x = random_floats(n * cols, 32);
    // The product on the calling thread alone, so that every worker that runs it holds scratch.
    static const auto product_here = [] {
        ThreadPool alone(1);
        std::vector<float> y(n * rows);
        matmul(m, x.data(), n, y.data(), alone);
        return y;
    };
    ThreadPool pool(4);
    static std::atomic<size_t> holding{0};
    const auto workers_holding = [&pool] {
        holding = 0;
        pool.run_on_each_worker(+[] { holding += thread_scratch_bytes() > 0 ? 1 : 0; });
        return holding.load();
    };
    std::vector<float> first(n * rows);
    matmul(m, x.data(), n, first.data(), pool);
    (void)product_here();
    pool.run_on_each_worker(+[] { (void)product_here(); });
    ASSERT_EQ(workers_holding(), 3U);
    ASSERT_GT(thread_scratch_bytes(), 0U);

    release_pool_scratch(pool);
    EXPECT_EQ(workers_holding(), 0U);
    EXPECT_EQ(thread_scratch_bytes(), 0U);

    std::vector<float> again(n * rows);
    matmul(m, x.data(), n, again.data(), pool);
    EXPECT_EQ(again, first);
}

TEST(ThreadPool, CoversEveryIndexOnceAndRunsNestedCallsInline) {
    ThreadPool pool(4);
    std::vector<std::atomic<int>> hits(1000);
    pool.parallel_for(hits.size(), 7, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            hits[i].fetch_add(1);
        }
        std::atomic<int> inner{0};
        pool.parallel_for(10, 1, [&](size_t ib, size_t ie) { inner += static_cast<int>(ie - ib); });
        EXPECT_EQ(inner.load(), 10);
    });
    for (const auto& h : hits) {
        ASSERT_EQ(h.load(), 1);
    }
    // Jobs split into per-thread shares: fewer chunks than threads, ragged last chunks, one chunk.
    const struct {
        size_t n, grain;
    } shapes[] = {{1, 1}, {2, 1}, {3, 2}, {5, 2}, {7, 7}, {9, 4}, {17, 1}, {64, 5}, {1001, 64}};
    for (const auto& shape : shapes) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> seen(shape.n);
            pool.parallel_for(shape.n, shape.grain, [&](size_t b, size_t e) {
                EXPECT_EQ(b % shape.grain, 0U);
                EXPECT_TRUE(e == shape.n || (e - b) % shape.grain == 0) << b << ".." << e;
                for (size_t i = b; i < e; ++i) {
                    seen[i].fetch_add(1);
                }
            });
            for (size_t i = 0; i < shape.n; ++i) {
                ASSERT_EQ(seen[i].load(), 1) << "n=" << shape.n << " grain=" << shape.grain;
            }
        }
    }
    for (int round = 0; round < 200; ++round) {
        std::atomic<size_t> sum{0};
        pool.parallel_for(100, 3, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) {
                sum += i;
            }
        });
        ASSERT_EQ(sum.load(), 4950U);
    }
}

}  // namespace
}  // namespace corvanta_inference::kernels
