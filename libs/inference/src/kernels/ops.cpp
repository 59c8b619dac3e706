#include "kernels/ops.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "kernels/blocks.hpp"

namespace corvanta_inference::kernels {

namespace {

constexpr size_t kSmallBatch = 4;

QuantDotFn quant_dot(const KernelTable& k, TensorType type) {
    switch (type) {
        case TensorType::Q4_0:
            return k.dot_q4_0_q8_0;
        case TensorType::Q8_0:
            return k.dot_q8_0_q8_0;
        case TensorType::Q4_K:
            return k.dot_q4_k_q8_k;
        case TensorType::Q5_K:
            return k.dot_q5_k_q8_k;
        case TensorType::Q6_K:
            return k.dot_q6_k_q8_k;
        default:
            return nullptr;
    }
}

// Dot product of weight row `r` with an activation prepared in the matrix's format.
inline float row_dot(const KernelTable& k, const WeightMatrix& w, size_t r, const void* act) {
    const uint8_t* row = w.row(r);
    switch (w.type) {
        case TensorType::F32:
            return k.dot_f32(reinterpret_cast<const float*>(row), static_cast<const float*>(act),
                             w.cols);
        case TensorType::F16:
            return k.dot_f16_f32(reinterpret_cast<const uint16_t*>(row),
                                 static_cast<const float*>(act), w.cols);
        case TensorType::BF16:
            return k.dot_bf16_f32(reinterpret_cast<const uint16_t*>(row),
                                  static_cast<const float*>(act), w.cols);
        default:
            return quant_dot(k, w.type)(row, act, w.cols);
    }
}

// Activation buffers of the calling thread, one per format.
struct ActivationScratch {
    std::vector<uint8_t> q8_0;
    std::vector<uint8_t> q8_k;
};

const void* prepare_activation(const KernelTable& k, ActivationFormat f, const float* x, size_t n,
                               ActivationScratch& s) {
    switch (f) {
        case ActivationFormat::F32:
            return x;
        case ActivationFormat::Q8_0:
            s.q8_0.resize(activation_bytes(f, n));
            k.quantize_row_q8_0(x, s.q8_0.data(), n);
            return s.q8_0.data();
        case ActivationFormat::Q8_K:
            s.q8_k.resize(activation_bytes(f, n));
            k.quantize_row_q8_k(x, s.q8_k.data(), n);
            return s.q8_k.data();
    }
    return x;
}

size_t row_grain(size_t rows, size_t threads) {
    const size_t chunks = threads * 4;
    return std::max<size_t>(1, std::min<size_t>(64, (rows + chunks - 1) / chunks));
}

thread_local ActivationScratch tls_activation;
thread_local std::vector<float> tls_tile;
thread_local std::vector<uint8_t> tls_batch_act;

}  // namespace

void configure_blas_threads() {
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

void matvec(const WeightMatrix& w, const float* x, float* y, ThreadPool& pool) {
    const WeightMatrix* ws[1] = {&w};
    float* ys[1] = {y};
    matvec_multi(ws, x, ys, pool);
}

void matvec_multi(std::span<const WeightMatrix* const> ws, const float* x,
                  std::span<float* const> ys, ThreadPool& pool) {
    const KernelTable& k = active_kernels();
    ActivationScratch& scratch = tls_activation;
    const void* acts[8] = {};
    size_t total = 0;
    bool have_q80 = false, have_q8k = false;
    const void* q80 = nullptr;
    const void* q8k = nullptr;
    for (size_t i = 0; i < ws.size() && i < 8; ++i) {
        const ActivationFormat f = activation_format(ws[i]->type);
        if (f == ActivationFormat::Q8_0) {
            if (!have_q80) {
                q80 = prepare_activation(k, f, x, ws[i]->cols, scratch);
                have_q80 = true;
            }
            acts[i] = q80;
        } else if (f == ActivationFormat::Q8_K) {
            if (!have_q8k) {
                q8k = prepare_activation(k, f, x, ws[i]->cols, scratch);
                have_q8k = true;
            }
            acts[i] = q8k;
        } else {
            acts[i] = x;
        }
        total += ws[i]->rows;
    }
    const size_t count = std::min<size_t>(ws.size(), 8);
    pool.parallel_for(total, row_grain(total, pool.size()), [&](size_t begin, size_t end) {
        size_t base = 0;
        for (size_t m = 0; m < count && begin < end; ++m) {
            const size_t rows = ws[m]->rows;
            if (begin < base + rows) {
                const size_t stop = std::min(end, base + rows);
                for (size_t g = begin; g < stop; ++g) {
                    ys[m][g - base] = row_dot(k, *ws[m], g - base, acts[m]);
                }
                begin = stop;
            }
            base += rows;
        }
    });
}

void matvec_swiglu(const WeightMatrix& gate, const WeightMatrix& up, const float* x, float* out,
                   float* up_scratch, ThreadPool& pool) {
    const KernelTable& k = active_kernels();
    ActivationScratch& scratch = tls_activation;
    const void* act_g = prepare_activation(k, activation_format(gate.type), x, gate.cols, scratch);
    const void* act_u = act_g;
    if (activation_format(up.type) != activation_format(gate.type)) {
        act_u = prepare_activation(k, activation_format(up.type), x, up.cols, scratch);
    }
    const size_t rows = gate.rows;
    pool.parallel_for(rows, row_grain(2 * rows, pool.size()), [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            out[r] = row_dot(k, gate, r, act_g);
        }
        for (size_t r = begin; r < end; ++r) {
            up_scratch[r] = row_dot(k, up, r, act_u);
        }
        k.silu_mul(out + begin, up_scratch + begin, end - begin);
    });
}

void gemm_nt(const float* a, size_t lda, const float* b, size_t ldb, float* c, size_t ldc, size_t m,
             size_t n, size_t k, float alpha, float beta, ThreadPool& pool) {
    configure_blas_threads();
    // Tiles of B's rows small enough to stay in cache and many enough to feed every thread;
    // when B alone gives too few tiles, A's rows are split as well.
    const size_t want = pool.size() * 2;
    const size_t cache_rows = std::max<size_t>(16, 65536 / std::max<size_t>(k, 1));
    size_t tn = std::min<size_t>(256, std::min(cache_rows, (n + want - 1) / want));
    tn = std::max<size_t>(16, (tn + 15) / 16 * 16);
    const size_t tiles_n = (n + tn - 1) / tn;
    size_t parts_m = 1;
    if (tiles_n < want && m >= 64) {
        parts_m = std::min((want + tiles_n - 1) / tiles_n, m / 32);
    }
    const size_t tm = (m + parts_m - 1) / parts_m;
    pool.parallel_for(tiles_n * parts_m, 1, [&](size_t tb, size_t te) {
        for (size_t t = tb; t < te; ++t) {
            const size_t r0 = (t % tiles_n) * tn;
            const size_t nr = std::min(tn, n - r0);
            const size_t m0 = (t / tiles_n) * tm;
            const size_t mr = std::min(tm, m - m0);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(mr),
                        static_cast<int>(nr), static_cast<int>(k), alpha, a + m0 * lda,
                        static_cast<int>(lda), b + r0 * ldb, static_cast<int>(ldb), beta,
                        c + m0 * ldc + r0, static_cast<int>(ldc));
        }
    });
}

void matmul(const WeightMatrix& w, const float* x, size_t n, float* y, ThreadPool& pool) {
    if (n == 0) {
        return;
    }
    if (n == 1) {
        matvec(w, x, y, pool);
        return;
    }
    const KernelTable& k = active_kernels();
    if (n < kSmallBatch) {
        const ActivationFormat f = activation_format(w.type);
        const size_t stride = activation_bytes(f, w.cols);
        std::vector<uint8_t>& acts = tls_batch_act;
        if (f != ActivationFormat::F32) {
            acts.resize(stride * n);
            for (size_t t = 0; t < n; ++t) {
                if (f == ActivationFormat::Q8_0) {
                    k.quantize_row_q8_0(x + t * w.cols, acts.data() + t * stride, w.cols);
                } else {
                    k.quantize_row_q8_k(x + t * w.cols, acts.data() + t * stride, w.cols);
                }
            }
        }
        pool.parallel_for(w.rows, row_grain(w.rows, pool.size()), [&](size_t b, size_t e) {
            for (size_t r = b; r < e; ++r) {
                for (size_t t = 0; t < n; ++t) {
                    const void* act = f == ActivationFormat::F32
                                          ? static_cast<const void*>(x + t * w.cols)
                                          : static_cast<const void*>(acts.data() + t * stride);
                    y[t * w.rows + r] = row_dot(k, w, r, act);
                }
            }
        });
        return;
    }
    if (w.type == TensorType::F32) {
        gemm_nt(x, w.cols, reinterpret_cast<const float*>(w.data), w.cols, y, w.rows, n, w.rows,
                w.cols, 1.0f, 0.0f, pool);
        return;
    }
    configure_blas_threads();
    const DequantizeFn deq = dequantizer(k, w.type);
    const size_t tile = std::clamp<size_t>(131072 / w.cols, 16, 256) / 16 * 16;
    const size_t tiles = (w.rows + tile - 1) / tile;
    pool.parallel_for(tiles, 1, [&](size_t tb, size_t te) {
        std::vector<float>& buf = tls_tile;
        buf.resize(tile * w.cols);
        for (size_t t = tb; t < te; ++t) {
            const size_t r0 = t * tile;
            const size_t nr = std::min(tile, w.rows - r0);
            for (size_t r = 0; r < nr; ++r) {
                deq(w.row(r0 + r), buf.data() + r * w.cols, w.cols);
            }
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(n),
                        static_cast<int>(nr), static_cast<int>(w.cols), 1.0f, x,
                        static_cast<int>(w.cols), buf.data(), static_cast<int>(w.cols), 0.0f,
                        y + r0, static_cast<int>(w.rows));
        }
    });
}

void rms_norm(const float* x, const float* weight, float* out, size_t n, float eps) {
    double ss = 0;
    for (size_t i = 0; i < n; ++i) {
        ss += static_cast<double>(x[i]) * x[i];
    }
    const float scale = 1.0f / std::sqrt(static_cast<float>(ss / static_cast<double>(n)) + eps);
    for (size_t i = 0; i < n; ++i) {
        out[i] = x[i] * scale * weight[i];
    }
}

void layer_norm(float* x, const float* gamma, const float* beta, size_t n, float eps) {
    double mean = 0;
    for (size_t i = 0; i < n; ++i) {
        mean += x[i];
    }
    mean /= static_cast<double>(n);
    double var = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = x[i] - mean;
        var += d * d;
    }
    var /= static_cast<double>(n);
    const auto inv = static_cast<float>(1.0 / std::sqrt(var + eps));
    const auto m = static_cast<float>(mean);
    for (size_t i = 0; i < n; ++i) {
        x[i] = (x[i] - m) * inv * gamma[i] + beta[i];
    }
}

void rope_angles(size_t rot_dims, size_t pos, float base, float* cos_sin) {
    for (size_t i = 0; i < rot_dims; i += 2) {
        const double theta = static_cast<double>(pos) *
                             std::pow(static_cast<double>(base),
                                      -static_cast<double>(i) / static_cast<double>(rot_dims));
        cos_sin[i] = static_cast<float>(std::cos(theta));
        cos_sin[i + 1] = static_cast<float>(std::sin(theta));
    }
}

void rope_apply(float* x, size_t n_heads, size_t head_dim, size_t rot_dims, const float* cos_sin) {
    for (size_t h = 0; h < n_heads; ++h) {
        float* v = x + h * head_dim;
        for (size_t i = 0; i < rot_dims; i += 2) {
            const float c = cos_sin[i], s = cos_sin[i + 1];
            const float a = v[i], b = v[i + 1];
            v[i] = a * c - b * s;
            v[i + 1] = a * s + b * c;
        }
    }
}

void rope(float* x, size_t n_heads, size_t head_dim, size_t rot_dims, size_t pos, float base) {
    thread_local std::vector<float> cos_sin;
    cos_sin.resize(rot_dims);
    rope_angles(rot_dims, pos, base, cos_sin.data());
    rope_apply(x, n_heads, head_dim, rot_dims, cos_sin.data());
}

}  // namespace corvanta_inference::kernels
