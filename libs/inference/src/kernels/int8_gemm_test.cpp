/*
 * Checks the int8 matrix product, from quantising and packing to the finished floats, against
 * independent references. Weights go through quantize_int8_weights into panels; activations are
 * quantised under int8_activation_limit and multiplied by a kernel set's gemm, either directly or
 * through matmul_int8 on a thread pool. The wide kernel sets must equal the scalar set exactly,
 * while the scalar arithmetic's accuracy is judged against a product in doubles. The remaining
 * tests cover packing, the int32 bound, sums close to that bound and all-zero rows.
 */
#include "kernels/int8_gemm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernels/thread_pool.hpp"

namespace corvanta_inference::kernels {
namespace {

// The generator is seeded anew on each call, so equal arguments give equal data and a failure can
// be repeated with the same build.
std::vector<float> normal_floats(size_t n, uint32_t seed, float scale = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0, scale);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = d(rng);
    }
    return v;
}

// Y = X·Wᵀ in doubles.
std::vector<double> double_product(const std::vector<float>& x, const std::vector<float>& w,
                                   size_t n, size_t rows, size_t cols) {
    std::vector<double> y(n * rows);
    for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < rows; ++c) {
            double s = 0;
            for (size_t k = 0; k < cols; ++k) {
                // Widening one factor makes the multiplication double, where the product of two
                // floats is exact; only the additions round.
                s += static_cast<double>(x[r * cols + k]) * w[c * cols + k];
            }
            y[r * rows + c] = s;
        }
    }
    return y;
}

// The quant of weight (row, col) read back out of its panel.
int weight_quant(const Int8Weights& w, size_t row, size_t col) {
    // Offset = whole panels, then column pairs of 32 bytes, then the row's two bytes within the
    // pair. With 8 padded columns a panel is 128 bytes, so row 18, column 5 lies at 128 + 2·32 +
    // 2·2 + 1 = 197.
    return w.panels[(row / kInt8PanelRows) * w.panel_bytes() + (col / 2) * 2 * kInt8PanelRows +
                    (row % kInt8PanelRows) * 2 + col % 2];
}

std::vector<const Int8GemmKernels*> wide_int8_sets() {
    std::vector<const Int8GemmKernels*> sets;
    // A set the CPU cannot run comes back as nullptr and is left out, so the result may be empty.
    for (const Int8GemmKernels* k : {avx2_int8_kernels(), avx512_int8_kernels()}) {
        if (k != nullptr) {
            sets.push_back(k);
        }
    }
    return sets;
}

TEST(Int8Weights, QuantsAreTheRowsOverTheirScaleRoundedAndPacked) {
    const size_t rows = 19, cols = 7;  // a part panel and an odd column count
    auto w = normal_floats(rows * cols, 1);
    for (size_t c = 0; c < cols; ++c) {
        w[4 * cols + c] = 0;  // a row of zeros
    }
    const Int8Weights q = quantize_int8_weights(w.data(), rows, cols);
    // 7 columns are padded to 8 to complete the last pair, and 19 rows need two panels of 16,
    // hence 32 scales.
    ASSERT_EQ(q.padded_cols, 8U);
    ASSERT_EQ(q.panel_count(), 2U);
    ASSERT_EQ(q.scales.size(), 32U);
    EXPECT_EQ(q.scales[4], 0.0f);
    for (size_t r = 0; r < rows; ++r) {
        float m = 0;
        int largest = 0;
        for (size_t c = 0; c < cols; ++c) {
            m = std::max(m, std::fabs(w[r * cols + c]));
        }
        EXPECT_FLOAT_EQ(q.scales[r], m / 127.0f) << r;
        for (size_t c = 0; c < cols; ++c) {
            const int quant = weight_quant(q, r, c);
            largest = std::max(largest, std::abs(quant));
            if (m > 0) {
                // Rounding to nearest moves a weight by at most half a step; the extra 0.0001
                // leaves room for float error in the scale and the division.
                EXPECT_LE(std::fabs(static_cast<float>(quant) * q.scales[r] - w[r * cols + c]),
                          0.5001f * q.scales[r])
                    << r << "," << c;
            } else {
                EXPECT_EQ(quant, 0);
            }
        }
        // The element of largest magnitude sets the scale, so it must land on 127 or -127; a
        // smaller maximum would waste range.
        EXPECT_EQ(largest, m > 0 ? 127 : 0) << r;
        EXPECT_EQ(weight_quant(q, r, 7), 0) << "padding column of row " << r;
    }
    // Rows 19 to 31 exist only to fill the second panel. Their zero quants and scales keep
    // whole-panel arithmetic harmless.
    for (size_t r = rows; r < 32; ++r) {
        EXPECT_EQ(q.scales[r], 0.0f);
        for (size_t c = 0; c < 8; ++c) {
            EXPECT_EQ(weight_quant(q, r, c), 0);
        }
    }
}

TEST(Int8Gemm, ActivationLimitKeepsTheWholeRowSumInInt32) {
    for (size_t kp : {2U, 384U, 1536U, 4096U, 1U << 20}) {
        const int limit = int8_activation_limit(kp);
        EXPECT_LE(limit, 32767);
        // The worst sum is kp products of 127 · limit, computed in 64 bits so that the check
        // itself cannot overflow.
        EXPECT_LE(static_cast<int64_t>(kp) * 127 * limit, int64_t{INT32_MAX}) << kp;
        if (limit < 32767) {  // and it is the largest such
            EXPECT_GT(static_cast<int64_t>(kp) * 127 * (limit + 1), int64_t{INT32_MAX}) << kp;
        }
    }
    // For 384 columns the int32 bound alone would allow 44034, so the int16 maximum decides. For
    // 1536 it is 2147483647 / (1536 · 127), rounded down to 11008.
    EXPECT_EQ(int8_activation_limit(384), 32767);
    EXPECT_EQ(int8_activation_limit(1536), 11008);
}

// n activation rows by `rows` weight rows, each `cols` long; the output is n × rows, so `rows` is
// what gemm takes as its column count.
struct Shape {
    size_t n, rows, cols;
};

// Row counts around the kernels' tiles of 6 and 12 rows, a part panel, odd columns, one row.
constexpr Shape kShapes[] = {{1, 16, 32},   {5, 17, 31},  {6, 40, 64},  {13, 33, 384},
                             {25, 48, 385}, {48, 16, 96}, {49, 8, 1536}};

TEST(Int8Gemm, EveryKernelSetMatchesThePortableOneBitForBit) {
    const auto sets = wide_int8_sets();
    if (sets.empty()) {
        GTEST_SKIP() << "this CPU has no AVX2; only the portable kernels run";
    }
    if (avx512_int8_kernels() == nullptr) {
        std::printf("no AVX-512 VNNI on this CPU: its kernels are not checked here\n");
    }
    const Int8GemmKernels& ref = scalar_int8_kernels();
    for (const Shape& s : kShapes) {
        const auto x = normal_floats(s.n * s.cols, 7 + static_cast<uint32_t>(s.cols));
        auto w = normal_floats(s.rows * s.cols, 3 + static_cast<uint32_t>(s.rows), 0.1f);
        const Int8Weights q = quantize_int8_weights(w.data(), s.rows, s.cols);
        const size_t kp = q.padded_cols;
        const int limit = int8_activation_limit(kp);
        // The fill of 99 makes a padding column that a kernel leaves unwritten differ from the
        // zero expected there.
        std::vector<int16_t> qa(s.n * kp), qb(s.n * kp, 99);
        std::vector<float> sa(s.n), sb(s.n);
        ref.quantize_rows(x.data(), s.cols, s.n, s.cols, kp, limit, qa.data(), sa.data());
        // Room past the last column of each output row, which no kernel may write.
        const size_t ldy = s.rows + 3;
        std::vector<float> ya(s.n * ldy, -1.0f);
        ref.gemm(qa.data(), sa.data(), s.n, kp, q.panels.data(), q.panel_count(), q.scales.data(),
                 ya.data(), ldy, s.rows);
        for (const Int8GemmKernels* k : sets) {
            const std::string where = std::string(k->name) + " " + std::to_string(s.n) + "x" +
                                      std::to_string(s.rows) + "x" + std::to_string(s.cols);
            k->quantize_rows(x.data(), s.cols, s.n, s.cols, kp, limit, qb.data(), sb.data());
            ASSERT_EQ(qa, qb) << where;
            ASSERT_EQ(sa, sb) << where;
            std::vector<float> yb(s.n * ldy, -1.0f);
            // Takes the reference's quants and scales, so a mismatch below comes from gemm and not
            // from quantisation.
            k->gemm(qa.data(), sa.data(), s.n, kp, q.panels.data(), q.panel_count(),
                    q.scales.data(), yb.data(), ldy, s.rows);
            // Covers the three spare columns of each row too, where the -1 fill must survive.
            for (size_t i = 0; i < ya.size(); ++i) {
                ASSERT_EQ(ya[i], yb[i]) << where << " element " << i;
            }
        }
    }
}

// The products of quants at their largest, all of one sign and of alternating signs: a kernel
// whose sums saturated or wrapped anywhere would be far off.
TEST(Int8Gemm, SumsAtTheLimitsAreExact) {
    const size_t rows = 16, cols = 1536;
    std::vector<float> w(rows * cols), x(2 * cols);
    for (size_t c = 0; c < rows; ++c) {
        for (size_t k = 0; k < cols; ++k) {
            // Even weight rows are all ones, so their products pile up with one sign; odd rows
            // alternate, so each column pair cancels to zero.
            w[c * cols + k] = c % 2 == 0 ? 1.0f : ((k % 2 == 0) ? 1.0f : -1.0f);
        }
    }
    for (size_t k = 0; k < cols; ++k) {
        // A constant row quantises to the limit throughout: 1536 · 127 · 11008 = 2147352576, only
        // 131071 below the int32 maximum. The second row drives the sum equally far negative.
        x[k] = 2.0f;
        x[cols + k] = -2.0f;
    }
    const Int8Weights q = quantize_int8_weights(w.data(), rows, cols);
    std::vector<const Int8GemmKernels*> sets = wide_int8_sets();
    sets.push_back(&scalar_int8_kernels());
    ThreadPool pool(1);
    for (const Int8GemmKernels* k : sets) {
        std::vector<float> y(2 * rows);
        matmul_int8(q, x.data(), cols, 2, y.data(), rows, pool, *k);
        for (size_t c = 0; c < rows; ++c) {
            const float want = c % 2 == 0 ? 2.0f * cols : 0.0f;
            EXPECT_NEAR(y[c], want, 1e-3f * cols) << k->name << " column " << c;
            EXPECT_NEAR(y[rows + c], -want, 1e-3f * cols) << k->name << " column " << c;
        }
    }
}

// Against the product in doubles: each output within the bound the two roundings allow (half a
// weight step times Σ|x|, half an activation step times Σ|w|, and their product term), and every
// row's direction all but unchanged.
TEST(Int8Gemm, ProductStaysWithinTheRoundingBoundOverThePool) {
    const size_t n = 97, rows = 200, cols = 384;
    const auto x = normal_floats(n * cols, 11);
    const auto w = normal_floats(rows * cols, 12, 0.05f);
    const Int8Weights q = quantize_int8_weights(w.data(), rows, cols);
    const auto want = double_product(x, w, n, rows, cols);
    ThreadPool one(1), four(4);
    std::vector<float> y1(n * rows), y4(n * rows);
    matmul_int8(q, x.data(), cols, n, y1.data(), rows, one);
    matmul_int8(q, x.data(), cols, n, y4.data(), rows, four);
    // Exact equality is required: however the pool divides the work, each output must come from
    // the same arithmetic.
    EXPECT_EQ(y1, y4) << "the pool's split changes nothing";
    const double limit = int8_activation_limit(q.padded_cols);
    for (size_t r = 0; r < n; ++r) {
        double xmax = 0, xsum = 0;
        for (size_t k = 0; k < cols; ++k) {
            xmax = std::max(xmax, std::fabs(static_cast<double>(x[r * cols + k])));
            xsum += std::fabs(x[r * cols + k]);
        }
        const double sx = xmax / limit;
        double dot = 0, a = 0, b = 0;
        for (size_t c = 0; c < rows; ++c) {
            double wmax = 0, wsum = 0;
            for (size_t k = 0; k < cols; ++k) {
                wmax = std::max(wmax, std::fabs(static_cast<double>(w[c * cols + k])));
                wsum += std::fabs(w[c * cols + k]);
            }
            const double sw = wmax / 127;
            const double bound = 0.5 * sw * xsum + 0.5 * sx * wsum + 0.25 * sw * sx * cols;
            const double got = y1[r * rows + c], ref = want[r * rows + c];
            // The factor 1.001 and the 1e-6 absorb float rounding in the scales and the final
            // multiplications, which the bound does not count.
            ASSERT_LE(std::fabs(got - ref), bound * 1.001 + 1e-6) << r << "," << c;
            dot += got * ref;
            a += got * got;
            b += ref * ref;
        }
        // Cosine of the angle between the computed row and the exact one; it catches errors that
        // lean one way across a row even when each output is within its bound.
        EXPECT_GT(dot / std::sqrt(a * b), 0.9998) << "row " << r;
    }
}

TEST(Int8Gemm, ZeroRowsGiveZeros) {
    const size_t n = 3, rows = 20, cols = 10;
    std::vector<float> x(n * cols, 0.0f);
    auto w = normal_floats(rows * cols, 5);
    for (size_t k = 0; k < cols; ++k) {
        x[cols + k] = 1.0f;  // only the middle row has values
    }
    const Int8Weights q = quantize_int8_weights(w.data(), rows, cols);
    ThreadPool pool(2);
    // Starts at 5 so that a zero row must actually be written as zeros, not skipped.
    std::vector<float> y(n * rows, 5.0f);
    matmul_int8(q, x.data(), cols, n, y.data(), rows, pool);
    for (size_t c = 0; c < rows; ++c) {
        // A zero activation row has no maximum to divide by; its scale is 0, and its neighbour's
        // values must not leak into it.
        EXPECT_EQ(y[c], 0.0f);
        EXPECT_EQ(y[2 * rows + c], 0.0f);
        EXPECT_NE(y[rows + c], 0.0f);
    }
}

}  // namespace
}  // namespace corvanta_inference::kernels
