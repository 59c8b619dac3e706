/*
 * Builds small llama models as GGUF files and computes the logits they should yield. Both writers
 * share the header code and push every tensor through one helper that encodes it, stores it in the
 * writer and hands back the decoded floats. The random writer collects those floats, so the
 * double-precision forward pass works on the same rounded weights that went into the file. The
 * counting writer drops them, because its next token is known from its construction. Failures
 * while encoding or writing surface as std::runtime_error.
 */
#include "models/llama_testutil.hpp"

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "gguf/gguf_writer.hpp"
#include "kernels/quantize.hpp"

namespace corvanta_inference::testing {

namespace {

// Each call advances the caller's engine by the values it draws, so the contents of a tensor
// depend on the seed and on what was drawn before it. Adding, removing or reordering calls changes
// the later weights for the same seed.
std::vector<float> random_vec(std::mt19937& rng, size_t n, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = d(rng);
    }
    return v;
}

// Encodes `data` (rows of `cols`) into the writer and returns it decoded.
std::vector<float> add(GgufWriter& w, const std::string& name, TensorType type,
                       const std::vector<float>& data, size_t cols) {
    auto bytes = kernels::quantize_rows(type, data, cols);
    if (!bytes) {
        throw std::runtime_error(bytes.error().message);
    }
    // Decoding the bytes just encoded gives the values after any rounding by `type`. It has to
    // happen before the bytes are moved into the writer.
    auto decoded = kernels::dequantize_rows(type, *bytes, data.size());
    if (!decoded) {
        throw std::runtime_error(decoded.error().message);
    }
    // The row length goes first and the row count second, the reverse of the [rows][cols] order of
    // the data. With 2048 values and 64 columns this gives {64, 32}; a single row, such as a norm,
    // stays one-dimensional.
    std::vector<uint64_t> ne{cols};
    if (data.size() / cols > 1) {
        ne.push_back(data.size() / cols);
    }
    w.add_tensor(name, type, ne, std::move(*bytes));
    return std::move(*decoded);
}

void write_header(GgufWriter& w, const TinyLlamaSpec& s) {
    w.set_string("general.architecture", "llama");
    w.set_string("general.name", "tiny");
    w.set_u32("llama.context_length", static_cast<uint32_t>(s.n_ctx));
    w.set_u32("llama.embedding_length", static_cast<uint32_t>(s.n_embd));
    w.set_u32("llama.block_count", static_cast<uint32_t>(s.n_layer));
    w.set_u32("llama.feed_forward_length", static_cast<uint32_t>(s.n_ff));
    w.set_u32("llama.attention.head_count", static_cast<uint32_t>(s.n_head));
    w.set_u32("llama.attention.head_count_kv", static_cast<uint32_t>(s.n_head_kv));
    // A zero n_rot is written out as the head size, 64 / 4 = 16 with the default spec. The
    // reference pass resolves zero the same way, and the two must agree.
    w.set_u32("llama.rope.dimension_count",
              static_cast<uint32_t>(s.n_rot != 0 ? s.n_rot : s.n_embd / s.n_head));
    w.set_f32("llama.rope.freq_base", s.rope_base);
    w.set_f32("llama.attention.layer_norm_rms_epsilon", s.rms_eps);
}

void check(std::expected<void, ModelError> r) {
    if (!r) {
        throw std::runtime_error(r.error().message);
    }
}

}  // namespace

TinyLlamaWeights write_tiny_llama(const TinyLlamaSpec& s, const std::filesystem::path& path) {
    std::mt19937 rng(s.seed);
    GgufWriter w;
    write_header(w, s);
    TinyLlamaWeights out;
    out.spec = s;
    // Key and value matrices have one head-sized block of rows per key/value head: the defaults
    // give hd = 64 / 4 = 16 and kv = 2 * 16 = 32. The divisions truncate, so n_embd must be a
    // multiple of n_head.
    const size_t E = s.n_embd, hd = E / s.n_head, kv = s.n_head_kv * hd;
    // Scaling by one over the square root of the row length keeps the typical size of a row's dot
    // product independent of the width: 1 / sqrt(64) = 0.125 here. ffn_down has rows of n_ff
    // values and therefore uses its own bound.
    const float a = 1.0f / std::sqrt(static_cast<float>(E));
    const float af = 1.0f / std::sqrt(static_cast<float>(s.n_ff));
    out.token_embd =
        add(w, "token_embd.weight", s.embd_type, random_vec(rng, s.n_vocab * E, -1, 1), E);
    out.output_norm =
        add(w, "output_norm.weight", TensorType::F32, random_vec(rng, E, 0.8f, 1.2f), E);
    // A tied model gets no output.weight tensor, and the reference reads the decoded embedding as
    // its head, in embd_type precision. No numbers are drawn for the head either, so the layer
    // weights differ from those of an untied model with the same seed.
    if (s.tied_output) {
        out.output = out.token_embd;
    } else {
        out.output = add(w, "output.weight", s.type, random_vec(rng, s.n_vocab * E, -a, a), E);
    }
    for (size_t l = 0; l < s.n_layer; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        TinyLlamaWeights::Layer L;
        L.attn_norm =
            add(w, p + "attn_norm.weight", TensorType::F32, random_vec(rng, E, 0.8f, 1.2f), E);
        L.ffn_norm =
            add(w, p + "ffn_norm.weight", TensorType::F32, random_vec(rng, E, 0.8f, 1.2f), E);
        L.wq = add(w, p + "attn_q.weight", s.type, random_vec(rng, E * E, -a, a), E);
        L.wk = add(w, p + "attn_k.weight", s.type, random_vec(rng, kv * E, -a, a), E);
        L.wv = add(w, p + "attn_v.weight", s.type, random_vec(rng, kv * E, -a, a), E);
        L.wo = add(w, p + "attn_output.weight", s.type, random_vec(rng, E * E, -a, a), E);
        L.gate = add(w, p + "ffn_gate.weight", s.type, random_vec(rng, s.n_ff * E, -a, a), E);
        L.up = add(w, p + "ffn_up.weight", s.type, random_vec(rng, s.n_ff * E, -a, a), E);
        L.down =
            add(w, p + "ffn_down.weight", s.type, random_vec(rng, E * s.n_ff, -af, af), s.n_ff);
        out.layers.push_back(std::move(L));
    }
    check(w.write(path));
    return out;
}

void write_counting_llama(const TinyLlamaSpec& s, const std::filesystem::path& path) {
    std::mt19937 rng(s.seed);
    GgufWriter w;
    write_header(w, s);
    const size_t V = s.n_vocab, E = s.n_embd, hd = E / s.n_head, kv = s.n_head_kv * hd;
    std::vector<float> embd(V * E, 0.0f), head(V * E, 0.0f);
    // Each one-hot column wraps at E, so tokens have distinct embeddings only while V <= E. With V
    // = E = 64, token 5 sets column 5, and head row 6 has its one at (6 + 63) % 64 = 5, so logit 6
    // wins. Adding V before subtracting 1 keeps row 0 from wrapping below zero; it reads column
    // 63, which makes token 63 lead back to 0.
    for (size_t t = 0; t < V; ++t) {
        embd[t * E + (t % E)] = 1.0f;
        head[t * E + ((t + V - 1) % V) % E] = 1.0f;  // logit t reads the entry of token t - 1
    }
    add(w, "token_embd.weight", s.embd_type, embd, E);
    add(w, "output.weight", s.type, head, E);
    // Unit gains leave just the RMS scaling, which multiplies the whole vector by one positive
    // factor and cannot change which logit is largest.
    add(w, "output_norm.weight", TensorType::F32, std::vector<float>(E, 1.0f), E);
    const float a = 1.0f / std::sqrt(static_cast<float>(E));
    for (size_t l = 0; l < s.n_layer; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        add(w, p + "attn_norm.weight", TensorType::F32, std::vector<float>(E, 1.0f), E);
        add(w, p + "ffn_norm.weight", TensorType::F32, std::vector<float>(E, 1.0f), E);
        add(w, p + "attn_q.weight", s.type, random_vec(rng, E * E, -a, a), E);
        add(w, p + "attn_k.weight", s.type, random_vec(rng, kv * E, -a, a), E);
        add(w, p + "attn_v.weight", s.type, random_vec(rng, kv * E, -a, a), E);
        // A zero attn_output, like the zero ffn_down below, makes the block add nothing to the
        // residual stream. The random matrices still put real numbers through attention and the
        // feed-forward part, but the embedding reaches the head unchanged.
        add(w, p + "attn_output.weight", s.type, std::vector<float>(E * E, 0.0f), E);
        add(w, p + "ffn_gate.weight", s.type, random_vec(rng, s.n_ff * E, -a, a), E);
        add(w, p + "ffn_up.weight", s.type, random_vec(rng, s.n_ff * E, -a, a), E);
        add(w, p + "ffn_down.weight", s.type, std::vector<float>(E * s.n_ff, 0.0f), s.n_ff);
    }
    check(w.write(path));
}

namespace {

// The column count is taken from x, so w must hold rows * x.size() values; nothing checks this.
std::vector<double> matvec(const std::vector<float>& w, const std::vector<double>& x, size_t rows) {
    const size_t cols = x.size();
    std::vector<double> y(rows, 0.0);
    // Each row sums into a local, in the same order: a sum kept in y[r] is stored back at every
    // step (the compiler cannot tell y from x), which under the sanitizers costs most of a long
    // reference run.
    const float* wp = w.data();
    const double* xp = x.data();
    for (size_t r = 0; r < rows; ++r) {
        const float* row = wp + r * cols;
        double sum = 0.0;
        for (size_t c = 0; c < cols; ++c) {
            sum += static_cast<double>(row[c]) * xp[c];
        }
        y[r] = sum;
    }
    return y;
}

std::vector<double> rms(const std::vector<double>& x, const std::vector<float>& g, double eps) {
    double ss = 0;
    for (double v : x) {
        ss += v * v;
    }
    // eps sits inside the root, so with a positive eps an all-zero x yields zeros instead of a
    // division by zero. For x = {3, 4} the mean square is 12.5 and the factor about 0.283, before
    // the gains in g.
    const double s = 1.0 / std::sqrt(ss / static_cast<double>(x.size()) + eps);
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        y[i] = x[i] * s * g[i];
    }
    return y;
}

// Rotates neighbouring pairs within the first `rot` entries of each head, in place; entries from
// rot up to hd keep their values. rot must be even and at most hd, or a pair would reach beyond
// its range. With base 10000, rot 16 and i = 8 the frequency is 0.01, so position 3 turns that
// pair by 0.03 radians. Position 0 changes nothing.
void rope(std::vector<double>& x, size_t heads, size_t hd, size_t rot, size_t pos, double base) {
    for (size_t h = 0; h < heads; ++h) {
        for (size_t i = 0; i < rot; i += 2) {
            const double th = static_cast<double>(pos) *
                              std::pow(base, -static_cast<double>(i) / static_cast<double>(rot));
            // Both old values are read first, because the second assignment still needs the first
            // one after it has been overwritten.
            const double a = x[h * hd + i], b = x[h * hd + i + 1];
            x[h * hd + i] = a * std::cos(th) - b * std::sin(th);
            x[h * hd + i + 1] = a * std::sin(th) + b * std::cos(th);
        }
    }
}

}  // namespace

std::vector<std::vector<float>> reference_llama_logits(const TinyLlamaWeights& w,
                                                       std::span<const uint32_t> ids) {
    const TinyLlamaSpec& s = w.spec;
    const size_t E = s.n_embd, hd = E / s.n_head, kvd = s.n_head_kv * hd;
    const size_t rot = s.n_rot != 0 ? s.n_rot : hd;
    // Consecutive query heads share a key/value head: with 4 and 2 the group is 2, so heads 0 and
    // 1 use block 0 and heads 2 and 3 use block 1.
    const size_t group = s.n_head / s.n_head_kv;
    // Indexed as [layer][position], and grown by one entry per position. Attention is causal
    // without a mask, since later positions have not been pushed yet.
    std::vector<std::vector<std::vector<double>>> keys(s.n_layer), values(s.n_layer);
    std::vector<std::vector<float>> logits;
    for (size_t pos = 0; pos < ids.size(); ++pos) {
        std::vector<double> x(E);
        for (size_t j = 0; j < E; ++j) {
            // Ids index the table unchecked, so each must be below n_vocab.
            x[j] = w.token_embd[ids[pos] * E + j];
        }
        for (size_t l = 0; l < s.n_layer; ++l) {
            const auto& L = w.layers[l];
            auto xn = rms(x, L.attn_norm, s.rms_eps);
            auto q = matvec(L.wq, xn, E);
            auto k = matvec(L.wk, xn, kvd);
            auto v = matvec(L.wv, xn, kvd);
            rope(q, s.n_head, hd, rot, pos, s.rope_base);
            rope(k, s.n_head_kv, hd, rot, pos, s.rope_base);
            keys[l].push_back(k);
            values[l].push_back(v);
            std::vector<double> att(E, 0.0);
            for (size_t h = 0; h < s.n_head; ++h) {
                const size_t kh = h / group;
                std::vector<double> sc(pos + 1);
                double mx = -1e300;
                const double* qh = q.data() + h * hd;
                for (size_t t = 0; t <= pos; ++t) {
                    const double* kt = keys[l][t].data() + kh * hd;
                    double d = 0;
                    for (size_t i = 0; i < hd; ++i) {
                        d += qh[i] * kt[i];
                    }
                    sc[t] = d / std::sqrt(static_cast<double>(hd));
                    mx = std::max(mx, sc[t]);
                }
                double sum = 0;
                for (auto& e : sc) {
                    // Subtracting the maximum makes the largest exponential 1, so nothing
                    // overflows and the sum is at least 1; the shift cancels in the division.
                    // Scores 1000 and 998 become 1 and 0.135, giving weights of about 0.88 and
                    // 0.12.
                    e = std::exp(e - mx);
                    sum += e;
                }
                double* ah = att.data() + h * hd;
                for (size_t t = 0; t <= pos; ++t) {
                    const double weight = sc[t] / sum;
                    const double* vt = values[l][t].data() + kh * hd;
                    for (size_t i = 0; i < hd; ++i) {
                        ah[i] += weight * vt[i];
                    }
                }
            }
            auto o = matvec(L.wo, att, E);
            for (size_t j = 0; j < E; ++j) {
                x[j] += o[j];
            }
            xn = rms(x, L.ffn_norm, s.rms_eps);
            auto g = matvec(L.gate, xn, s.n_ff);
            auto u = matvec(L.up, xn, s.n_ff);
            for (size_t j = 0; j < s.n_ff; ++j) {
                // The gate passes through SiLU, g * sigmoid(g), and then scales the `up`
                // projection element by element.
                g[j] = g[j] / (1.0 + std::exp(-g[j])) * u[j];
            }
            auto d = matvec(L.down, g, E);
            for (size_t j = 0; j < E; ++j) {
                x[j] += d[j];
            }
        }
        auto xn = rms(x, w.output_norm, s.rms_eps);
        auto lg = matvec(w.output, xn, s.n_vocab);
        // Values are narrowed to float here, after all the arithmetic has been done in double.
        logits.emplace_back(lg.begin(), lg.end());
    }
    return logits;
}

}  // namespace corvanta_inference::testing
