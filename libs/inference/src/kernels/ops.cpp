#include "kernels/ops.hpp"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kernels/blocks.hpp"

namespace corvanta_inference::kernels {

namespace {

// Float weights: batches below this size use row dot products, larger ones sgemm.
constexpr size_t kSmallBatch = 4;
// Weight bytes of the rows one pass of the quantised batch path keeps in cache.
constexpr size_t kQuantPassBytes = 32768;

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

QuantDotMultiFn quant_dot_multi(const KernelTable& k, TensorType type) {
    switch (type) {
        case TensorType::Q4_0:
            return k.dot_q4_0_q8_0_multi;
        case TensorType::Q8_0:
            return k.dot_q8_0_q8_0_multi;
        case TensorType::Q4_K:
            return k.dot_q4_k_q8_k_multi;
        case TensorType::Q5_K:
            return k.dot_q5_k_q8_k_multi;
        case TensorType::Q6_K:
            return k.dot_q6_k_q8_k_multi;
        default:
            return nullptr;
    }
}

// The panel kernels of a weight type, or nullptr when the active set has none for it.
const QuantPanelKernels* quant_panels(const KernelTable& k, TensorType type) {
    const QuantPanelKernels* p = nullptr;
    switch (type) {
        case TensorType::Q4_0:
            p = &k.panel_q4_0;
            break;
        case TensorType::Q8_0:
            p = &k.panel_q8_0;
            break;
        case TensorType::Q4_K:
            p = &k.panel_q4_k;
            break;
        default:
            return nullptr;
    }
    return p->pack != nullptr ? p : nullptr;
}

// Batches from this size on run over weight panels where the kernels have them: below it, the
// repacking costs more than the multi-row dot products lose.
constexpr size_t kPanelMinBatch = 4;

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

// y[r - begin] = row_dot of rows [begin, end): Q8_0 rows go through the kernels' multi-row form
// where there is one (the same results).
inline void rows_dot(const KernelTable& k, const WeightMatrix& w, size_t begin, size_t end,
                     const void* act, float* y) {
    if (w.type == TensorType::Q8_0 && k.dot_q8_0_q8_0_weight_rows != nullptr) {
        k.dot_q8_0_q8_0_weight_rows(w.row(begin), w.row_bytes, end - begin, act, w.cols, y);
        return;
    }
    for (size_t r = begin; r < end; ++r) {
        y[r - begin] = row_dot(k, w, r, act);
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

// A matrix-vector product's chunks are short: the pool claims half of what is left of a share at
// a time, so they cost few claims, and the last of them leave the threads finishing together (a
// job is over when its slowest thread is done, and one token runs over a hundred of them).
size_t vector_row_grain(size_t rows, size_t threads) {
    const size_t chunks = threads * 4;
    return std::max<size_t>(1, std::min<size_t>(8, (rows + chunks - 1) / chunks));
}

// How a product of m activation rows with n weight rows is cut into about `want` tasks, each a
// tile of weight rows times a share of the activation rows. Every sgemm call packs its share and
// its tile, so over a job the activations are packed once per tile and the weights once per share:
// the cut keeps tiles·m + shares·n small. Shares keep at least 32 rows; tiles are multiples of 16
// rows, at most 512.
struct TaskSplit {
    size_t shares, share_rows, tile, tiles;
};

TaskSplit split_tasks(size_t m, size_t n, size_t want) {
    n = std::max<size_t>(n, 1);
    const auto balanced = static_cast<size_t>(
        std::lround(std::sqrt(static_cast<double>(want * m) / static_cast<double>(n))));
    const size_t shares = std::clamp<size_t>(balanced, 1, std::max<size_t>(1, m / 32));
    const size_t tiles_wanted = (want + shares - 1) / shares;
    const size_t tile =
        std::clamp<size_t>(((n + tiles_wanted - 1) / tiles_wanted + 15) / 16 * 16, 16, 512);
    return {shares, (m + shares - 1) / shares, tile, (n + tile - 1) / tile};
}

thread_local ActivationScratch tls_activation;
// A thread's dequantised tile of the batched sgemm path: tile `tile` of matmul call `call`.
struct TileBuffer {
    uint64_t call = 0;
    size_t tile = 0;
    std::vector<float> values;
};

std::atomic<uint64_t> tile_calls{0};
thread_local TileBuffer tls_tile;
thread_local std::vector<uint8_t> tls_batch_act;
thread_local std::vector<uint8_t> tls_panel;

// Reads one byte of every page of [p, p + bytes). A prefetch that misses the TLB may be dropped,
// and a model's weights span many more pages than the TLB holds: the pages of the panels a thread
// packs next are read ahead, several panels at once so that their page walks overlap.
void touch_pages(const uint8_t* p, size_t bytes) {
    constexpr uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<uintptr_t>(p);
    for (uintptr_t page = begin & ~(kPage - 1); page < begin + bytes; page += kPage) {
        (void)*reinterpret_cast<const volatile uint8_t*>(std::max(page, begin));
    }
}
constexpr size_t kTouchUnits = 4;
std::atomic<uint64_t> panel_calls{0};
// How far the calling thread has read the pages ahead in panel job `call`.
struct TouchedPages {
    uint64_t call = 0;
    size_t until = 0;
};
thread_local TouchedPages tls_touched;

}  // namespace

void release_thread_scratch() {
    std::vector<float>().swap(tls_tile.values);
    tls_tile.call = 0;
    std::vector<uint8_t>().swap(tls_batch_act);
    std::vector<uint8_t>().swap(tls_panel);
}

void release_pool_scratch(ThreadPool& pool) {
    release_thread_scratch();
    pool.run_on_each_worker(&release_thread_scratch);
}

size_t thread_scratch_bytes() {
    return tls_tile.values.capacity() * sizeof(float) + tls_batch_act.capacity() +
           tls_panel.capacity();
}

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
    pool.parallel_for(total, vector_row_grain(total, pool.size()), [&](size_t begin, size_t end) {
        size_t base = 0;
        for (size_t m = 0; m < count && begin < end; ++m) {
            const size_t rows = ws[m]->rows;
            if (begin < base + rows) {
                const size_t stop = std::min(end, base + rows);
                rows_dot(k, *ws[m], begin - base, stop - base, acts[m], ys[m] + (begin - base));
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
    pool.parallel_for(rows, vector_row_grain(2 * rows, pool.size()), [&](size_t begin, size_t end) {
        rows_dot(k, gate, begin, end, act_g, out + begin);
        rows_dot(k, up, begin, end, act_u, up_scratch + begin);
        k.silu_mul(out + begin, up_scratch + begin, end - begin);
    });
}

std::vector<float> pack_f32_panels(const float* w, size_t rows, size_t cols) {
    if (active_kernels().gemm_f32_panels == nullptr || rows == 0 || cols == 0) {
        return {};
    }
    const size_t panels = (rows + kPanelRows - 1) / kPanelRows;
    std::vector<float> out(panels * kPanelRows * cols, 0.0f);
    for (size_t r = 0; r < rows; ++r) {
        float* panel = out.data() + (r / kPanelRows) * kPanelRows * cols;
        const size_t lane = r % kPanelRows;
        for (size_t c = 0; c < cols; ++c) {
            panel[c * kPanelRows + lane] = w[r * cols + c];
        }
    }
    return out;
}

void matmul_f32_panels(const float* panels, size_t rows, size_t cols, const float* x, size_t n,
                       float* y, ThreadPool& pool) {
    const KernelTable& k = active_kernels();
    // Tasks of one panel times a share of up to 48 rows of X, panel by panel, so consecutive tasks
    // of a thread reuse the panel from its cache.
    constexpr size_t kShareRows = 48;
    const size_t shares = (n + kShareRows - 1) / kShareRows;
    const size_t tiles = (rows + kPanelRows - 1) / kPanelRows;
    pool.parallel_for(tiles * shares, 1, [&](size_t b, size_t e) {
        for (size_t t = b; t < e; ++t) {
            const size_t c0 = (t / shares) * kPanelRows;
            const size_t r0 = (t % shares) * kShareRows;
            k.gemm_f32_panels(x, cols, r0, std::min(n, r0 + kShareRows), panels, cols, c0,
                              std::min(kPanelRows, rows - c0), y, rows);
        }
    });
}

void gemm_nt(const float* a, size_t lda, const float* b, size_t ldb, float* c, size_t ldc, size_t m,
             size_t n, size_t k, float alpha, float beta, ThreadPool& pool) {
    configure_blas_threads();
    const TaskSplit split = split_tasks(m, n, pool.size() * 2);
    pool.parallel_for(split.tiles * split.shares, 1, [&](size_t tb, size_t te) {
        for (size_t t = tb; t < te; ++t) {
            const size_t r0 = (t / split.shares) * split.tile;
            const size_t nr = std::min(split.tile, n - r0);
            const size_t m0 = (t % split.shares) * split.share_rows;
            if (m0 >= m) {
                continue;
            }
            const size_t mr = std::min(split.share_rows, m - m0);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(mr),
                        static_cast<int>(nr), static_cast<int>(k), alpha, a + m0 * lda,
                        static_cast<int>(lda), b + r0 * ldb, static_cast<int>(ldb), beta,
                        c + m0 * ldc + r0, static_cast<int>(ldc));
        }
    });
}

// The largest batch the quantised dot products take for a weight type; larger ones dequantise
// tiles for sgemm. Near where sgemm's rate overtakes them on an AVX2 core (Zen 3).
size_t quant_batch_limit(TensorType type) {
    switch (type) {
        case TensorType::Q4_0:
            return 32;
        case TensorType::Q8_0:
            return 48;
        case TensorType::Q4_K:
            return 128;
        case TensorType::Q5_K:
            return 96;
        case TensorType::Q6_K:
            return 256;
        default:
            return 0;
    }
}

// Rows [begin, end) of Y = X·Wᵀ from activations quantised `stride` bytes apart: each pass over a
// few weight rows, while their blocks stay in cache, takes every activation row in groups.
void quantised_rows(const KernelTable& k, const WeightMatrix& w, const uint8_t* acts, size_t stride,
                    size_t n, size_t begin, size_t end, float* y) {
    const QuantDotMultiFn dot = quant_dot_multi(k, w.type);
    const size_t pass = std::clamp<size_t>(kQuantPassBytes / w.row_bytes, 1, 64);
    float out[kMultiDotRows];
    for (size_t r0 = begin; r0 < end; r0 += pass) {
        const size_t r1 = std::min(end, r0 + pass);
        for (size_t t0 = 0; t0 < n; t0 += kMultiDotRows) {
            const size_t count = std::min(kMultiDotRows, n - t0);
            for (size_t r = r0; r < r1; ++r) {
                dot(w.row(r), acts + t0 * stride, stride, count, w.cols, out);
                for (size_t t = 0; t < count; ++t) {
                    y[(t0 + t) * w.rows + r] = out[t];
                }
            }
        }
    }
}

// Y_i = X·W_iᵀ on the quantised dot products for matrices that share one activation format: the
// activations are quantised once and every matrix's rows go into a single pool job. Batches of at
// least kPanelMinBatch rows take the matrices that have panel kernels a panel at a time: the
// thread repacks the panel's weight rows once and runs every activation row over it.
void matmul_quantised(std::span<const WeightMatrix* const> ws, const float* x, size_t n,
                      std::span<float* const> ys, ThreadPool& pool) {
    const KernelTable& k = active_kernels();
    const size_t cols = ws[0]->cols;
    const ActivationFormat f = activation_format(ws[0]->type);
    const size_t stride = activation_bytes(f, cols);
    const bool batch = n >= kPanelMinBatch;
    std::vector<uint8_t>& acts = tls_batch_act;
    acts.resize(stride * n);
    pool.parallel_for(n, 1, [&](size_t b, size_t e) {
        for (size_t t = b; t < e; ++t) {
            if (f == ActivationFormat::Q8_0) {
                k.quantize_row_q8_0(x + t * cols, acts.data() + t * stride, cols);
            } else {
                k.quantize_row_q8_k(x + t * cols, acts.data() + t * stride, cols);
            }
        }
    });
    // Work units: a panel of a matrix with panel kernels, a run of rows of one without.
    struct Unit {
        size_t matrix, r0, r1;
    };
    size_t dot_rows = 0;
    for (const WeightMatrix* w : ws) {
        dot_rows += batch && quant_panels(k, w->type) != nullptr ? 0 : w->rows;
    }
    const size_t grain = row_grain(dot_rows, pool.size());
    std::vector<Unit> units;
    for (size_t m = 0; m < ws.size(); ++m) {
        const size_t step =
            batch && quant_panels(k, ws[m]->type) != nullptr ? kQuantPanelRows : grain;
        for (size_t r = 0; r < ws[m]->rows; r += step) {
            units.push_back({m, r, std::min(ws[m]->rows, r + step)});
        }
    }
    const uint64_t call = panel_calls.fetch_add(1, std::memory_order_relaxed) + 1;
    auto is_panel = [&](const Unit& unit) {
        return batch && quant_panels(k, ws[unit.matrix]->type) != nullptr;
    };
    pool.parallel_for(units.size(), 1, [&](size_t b, size_t e) {
        TouchedPages& touched = tls_touched;
        if (touched.call != call) {
            touched = {call, 0};
        }
        for (size_t u = b; u < e; ++u) {
            const Unit& unit = units[u];
            const WeightMatrix& w = *ws[unit.matrix];
            const QuantPanelKernels* p = is_panel(unit) ? quant_panels(k, w.type) : nullptr;
            if (p == nullptr) {
                quantised_rows(k, w, acts.data(), stride, n, unit.r0, unit.r1, ys[unit.matrix]);
                continue;
            }
            // Packing reads the panel's rows side by side, more streams than the hardware
            // prefetcher follows: the pages of the thread's next few units (usually the next
            // ones) are read ahead, and the next unit's rows asked for while this one's products
            // run.
            const size_t count = unit.r1 - unit.r0;
            std::vector<uint8_t>& panel = tls_panel;
            panel.resize(quant_panel_bytes(w.cols));
            p->pack(w.row(unit.r0), w.row_bytes, count, w.cols, panel.data());
            if (touched.until <= u + 1) {
                touched.until = std::min(units.size(), u + 1 + kTouchUnits);
                for (size_t v = u + 1; v < touched.until; ++v) {
                    if (is_panel(units[v])) {
                        const WeightMatrix& vw = *ws[units[v].matrix];
                        touch_pages(vw.row(units[v].r0),
                                    (units[v].r1 - units[v].r0) * vw.row_bytes);
                    }
                }
            }
            const uint8_t* ahead = nullptr;
            size_t ahead_bytes = 0;
            if (u + 1 < units.size() && is_panel(units[u + 1])) {
                const Unit& next = units[u + 1];
                const WeightMatrix& nw = *ws[next.matrix];
                ahead = nw.row(next.r0);
                ahead_bytes = (next.r1 - next.r0) * nw.row_bytes;
            }
            p->gemm(panel.data(), w.cols, acts.data(), stride, n, ys[unit.matrix] + unit.r0, w.rows,
                    count, ahead, ahead_bytes);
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
    if (activation_format(w.type) != ActivationFormat::F32) {
        if (n <= quant_batch_limit(w.type)) {
            const WeightMatrix* ws[1] = {&w};
            float* ys[1] = {y};
            matmul_quantised(ws, x, n, ys, pool);
            return;
        }
    } else if (n < kSmallBatch) {
        pool.parallel_for(w.rows, row_grain(w.rows, pool.size()), [&](size_t b, size_t e) {
            for (size_t r = b; r < e; ++r) {
                for (size_t t = 0; t < n; ++t) {
                    y[t * w.rows + r] = row_dot(k, w, r, x + t * w.cols);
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
    // Tasks of a tile of weight rows, dequantised, times a share of the activation rows. A
    // thread's consecutive tasks are shares of one tile and reuse its dequantised copy.
    const DequantizeFn deq = dequantizer(k, w.type);
    const TaskSplit split = split_tasks(n, w.rows, pool.size() * 2);
    const size_t parts_m = split.shares, tile = split.tile, tiles = split.tiles;
    const size_t tm = split.share_rows;
    const uint64_t call = tile_calls.fetch_add(1, std::memory_order_relaxed) + 1;
    pool.parallel_for(tiles * parts_m, 1, [&](size_t tb, size_t te) {
        TileBuffer& buf = tls_tile;
        if (buf.call != call) {
            buf.call = call;
            buf.tile = tiles;  // none of this call's tiles yet
            buf.values.resize(tile * w.cols);
        }
        for (size_t t = tb; t < te; ++t) {
            const size_t rt = t / parts_m;
            const size_t r0 = rt * tile;
            const size_t nr = std::min(tile, w.rows - r0);
            const size_t m0 = (t % parts_m) * tm;
            if (m0 >= n) {
                continue;
            }
            const size_t mr = std::min(tm, n - m0);
            if (rt != buf.tile) {
                for (size_t r = 0; r < nr; ++r) {
                    deq(w.row(r0 + r), buf.values.data() + r * w.cols, w.cols);
                }
                buf.tile = rt;
            }
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(mr),
                        static_cast<int>(nr), static_cast<int>(w.cols), 1.0f, x + m0 * w.cols,
                        static_cast<int>(w.cols), buf.values.data(), static_cast<int>(w.cols), 0.0f,
                        y + m0 * w.rows + r0, static_cast<int>(w.rows));
        }
    });
}

void matmul_multi(std::span<const WeightMatrix* const> ws, const float* x, size_t n,
                  std::span<float* const> ys, ThreadPool& pool) {
    if (n == 1) {
        matvec_multi(ws, x, ys, pool);
        return;
    }
    bool together = !ws.empty();
    for (const WeightMatrix* w : ws) {
        together = together && activation_format(w->type) != ActivationFormat::F32 &&
                   activation_format(w->type) == activation_format(ws[0]->type) &&
                   n <= quant_batch_limit(w->type);
    }
    if (together) {
        matmul_quantised(ws, x, n, ys, pool);
        return;
    }
    for (size_t i = 0; i < ws.size(); ++i) {
        matmul(*ws[i], x, n, ys[i], pool);
    }
}

void rms_norm(const float* x, const float* weight, float* out, size_t n, float eps) {
    // Eight running sums in double: with one chain of dependent additions a row of 960 took three
    // times as long, and every thread of a decode step waits on two norms a layer.
    constexpr size_t kLanes = 8;
    double sums[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (size_t l = 0; l < kLanes; ++l) {
            sums[l] += static_cast<double>(x[i + l]) * x[i + l];
        }
    }
    double ss = 0;
    for (const double part : sums) {
        ss += part;
    }
    for (; i < n; ++i) {
        ss += static_cast<double>(x[i]) * x[i];
    }
    const float scale = 1.0f / std::sqrt(static_cast<float>(ss / static_cast<double>(n)) + eps);
    for (i = 0; i < n; ++i) {
        out[i] = x[i] * scale * weight[i];
    }
}

void layer_norm(float* x, const float* gamma, const float* beta, size_t n, float eps) {
    // Eight running sums, so that the compiler keeps them in one vector: a row of a few hundred
    // values loses nothing in single precision this way, and a scalar pass in double cost a
    // twentieth of an encoder's time.
    constexpr size_t kLanes = 8;
    float sums[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (size_t l = 0; l < kLanes; ++l) {
            sums[l] += x[i + l];
        }
    }
    float sum = 0;
    for (; i < n; ++i) {
        sum += x[i];
    }
    for (const float s : sums) {
        sum += s;
    }
    const float m = sum / static_cast<float>(n);
    float squares[kLanes] = {};
    for (i = 0; i + kLanes <= n; i += kLanes) {
        for (size_t l = 0; l < kLanes; ++l) {
            const float d = x[i + l] - m;
            squares[l] += d * d;
        }
    }
    float var = 0;
    for (; i < n; ++i) {
        const float d = x[i] - m;
        var += d * d;
    }
    for (const float s : squares) {
        var += s;
    }
    var /= static_cast<float>(n);
    const float inv = 1.0f / std::sqrt(var + eps);
    for (i = 0; i < n; ++i) {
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
