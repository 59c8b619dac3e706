/*
 * Loads a llama-architecture GGUF file and runs it token by token or in batches over a key-value
 * cache. Loading checks the metadata and tensor shapes, then points the weight matrices into the
 * file's data, which the model keeps alive. Both prefill and step go through forward, which
 * validates, grows the cache, and for each layer stores the new keys and values before attention
 * reads them back. Attention has three routes, picked by batch length and cache type. The working
 * buffers, the cache and the logits belong to the model, so a run overwrites the logits that the
 * previous one returned.
 */
#include "models/llama.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "kernels/kernels.hpp"

namespace corvanta_inference {

namespace {

using Kind = ModelError::Kind;
// Checked before the layer array is sized: hparam alone would let a file ask for up to 2^32
// layers.
constexpr size_t kMaxLayers = 1024;
// Batches of at least this many tokens run attention as matrix products over blocks of queries.
constexpr size_t kBlockAttentionMin = 64;
// Bounds the score matrix of one job to 64 rows: over 4096 keys that is 262144 floats, or 1 MiB
// per thread.
constexpr size_t kQueryBlock = 64;
// Shorter batches over an f16 cache split each query's cached positions into chunks of at least
// this many positions, and into at most kAttendChunks chunks (longer ones past that, in steps of
// 16 positions): enough jobs for the threads, and few partial results to combine over a long cache
// (combining them runs on one thread).
constexpr size_t kAttendChunk = 128;
constexpr size_t kAttendChunks = 4;
// The key-value cache starts with room for this many positions and grows in whole steps of it,
// by at least a quarter each time: a conversation's steps past its prompt copy the cache once
// every few hundred tokens, and it holds at most about a quarter more than it has used.
constexpr size_t kCacheStep = 256;

// Reads a size that must lie in 1 to 2^32. Ruling out zero here is what lets from_gguf divide by
// the head counts without testing them again.
std::expected<size_t, ModelError> hparam(const GgufFile& f, const std::string& key) {
    auto v = f.get_uint(key);
    if (!v) {
        return std::unexpected(v.error());
    }
    if (*v == 0 || *v > (1ULL << 32)) {
        return model_failure(Kind::Format, "gguf: " + key + " is out of range");
    }
    return static_cast<size_t>(*v);
}

// Finds a tensor and insists on its exact shape, where ne0 is the length of a row and ne1 the
// number of rows; a vector has ne1 = 1. Types without runnable kernels are refused here, so matrix
// and vector_f32 need no type check of their own.
std::expected<const GgufTensorInfo*, ModelError> tensor(const GgufFile& f, const std::string& name,
                                                        uint64_t ne0, uint64_t ne1) {
    const GgufTensorInfo* t = f.find_tensor(name);
    if (t == nullptr) {
        return model_failure(Kind::Format, "missing tensor " + name);
    }
    if (t->ne[0] != ne0 || t->ne[1] != ne1 || t->ne[2] != 1 || t->ne[3] != 1) {
        return model_failure(Kind::Format,
                             "tensor " + name + " has shape [" + std::to_string(t->ne[0]) + ", " +
                                 std::to_string(t->ne[1]) + "], expected [" + std::to_string(ne0) +
                                 ", " + std::to_string(ne1) + "]");
    }
    const auto traits = tensor_type_traits(static_cast<uint32_t>(t->type));
    if (!traits || !traits->runnable) {
        return model_failure(Kind::Unsupported, "tensor " + name + " has unsupported type " +
                                                    std::string(tensor_type_name(t->type)));
    }
    return t;
}

// The result points into the file's data instead of copying it, so it is valid only while the
// GgufFile lives.
std::expected<kernels::WeightMatrix, ModelError> matrix(const GgufFile& f, const std::string& name,
                                                        uint64_t cols, uint64_t rows) {
    auto t = tensor(f, name, cols, rows);
    if (!t) {
        return std::unexpected(t.error());
    }
    kernels::WeightMatrix w;
    w.type = (*t)->type;
    w.data = f.tensor_data(**t).data();
    w.rows = static_cast<size_t>(rows);
    w.cols = static_cast<size_t>(cols);
    w.row_bytes = *row_size(w.type, cols);
    return w;
}

// Unlike matrix, this decodes the tensor into floats that the caller owns, whatever runnable type
// the file stores it in.
std::expected<std::vector<float>, ModelError> vector_f32(const GgufFile& f, const std::string& name,
                                                         uint64_t n) {
    auto t = tensor(f, name, n, 1);
    if (!t) {
        return std::unexpected(t.error());
    }
    std::vector<float> out(static_cast<size_t>(n));
    const auto deq = kernels::dequantizer(kernels::active_kernels(), (*t)->type);
    deq(f.tensor_data(**t).data(), out.data(), out.size());
    return out;
}

}  // namespace

std::expected<std::unique_ptr<LlamaModel>, ModelError> LlamaModel::load(
    const std::filesystem::path& path, const LlamaOptions& options) {
    auto file = GgufFile::open(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    return from_gguf(std::move(*file), options);
}

// Builds the model in dependency order: hyperparameters first, since they give the expected tensor
// shapes, then weights, then the cache and logits. Any failure returns early and the unique_ptr
// discards the half-built model.
std::expected<std::unique_ptr<LlamaModel>, ModelError> LlamaModel::from_gguf(
    std::shared_ptr<const GgufFile> file, const LlamaOptions& options) {
    const GgufFile& f = *file;
    auto arch = f.get_string("general.architecture");
    if (!arch) {
        return std::unexpected(arch.error());
    }
    if (*arch != "llama") {
        return model_failure(Kind::Unsupported, "unsupported architecture \"" + *arch + "\"");
    }
    if (const GgufValue* experts = f.find("llama.expert_count")) {
        auto n = f.get_uint("llama.expert_count");
        // An explicit count of 0 is accepted as a plain model, which is why this reads the value
        // directly: hparam would reject the zero.
        if (!n || *n > 0) {
            return model_failure(Kind::Unsupported, "mixture-of-experts models are not supported");
        }
        (void)experts;
    }

    std::unique_ptr<LlamaModel> m(new LlamaModel());
    LlamaHyperParams& hp = m->hp_;
    auto get = [&](const char* key, size_t& out) -> std::expected<void, ModelError> {
        auto v = hparam(f, key);
        if (!v) {
            return std::unexpected(v.error());
        }
        out = *v;
        return {};
    };
    for (auto [key, field] : {std::pair{"llama.context_length", &hp.n_ctx_train},
                              std::pair{"llama.embedding_length", &hp.n_embd},
                              std::pair{"llama.block_count", &hp.n_layer},
                              std::pair{"llama.feed_forward_length", &hp.n_ff},
                              std::pair{"llama.attention.head_count", &hp.n_head}}) {
        if (auto r = get(key, *field); !r) {
            return std::unexpected(r.error());
        }
    }
    // Without its own key, the key-value head count equals the head count, so each query head has
    // a key-value head to itself.
    hp.n_head_kv = hp.n_head;
    if (f.find("llama.attention.head_count_kv") != nullptr) {
        if (auto r = get("llama.attention.head_count_kv", hp.n_head_kv); !r) {
            return std::unexpected(r.error());
        }
    }
    auto eps = f.get_float("llama.attention.layer_norm_rms_epsilon");
    if (!eps) {
        return std::unexpected(eps.error());
    }
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too. The
    // rope base below is tested the same way.
    if (!(*eps > 0 && *eps < 1)) {
        return model_failure(Kind::Format,
                             "gguf: llama.attention.layer_norm_rms_epsilon is out of range");
    }
    hp.rms_eps = static_cast<float>(*eps);
    if (f.find("llama.rope.freq_base") != nullptr) {
        auto base = f.get_float("llama.rope.freq_base");
        if (!base) {
            return std::unexpected(base.error());
        }
        if (!(*base > 1 && *base < 1e12)) {
            return model_failure(Kind::Format, "gguf: llama.rope.freq_base is out of range");
        }
        hp.rope_base = static_cast<float>(*base);
    }
    if (hp.n_layer > kMaxLayers) {
        return model_failure(Kind::Format, "gguf: llama.block_count is out of range");
    }
    // Query heads share key-value heads in equal groups, so both divisions must be exact. For
    // example, 4096 embedding values, 32 heads and 8 key-value heads give a head size of 128,
    // groups of 4 and a key-value width of 1024.
    if (hp.n_embd % hp.n_head != 0 || hp.n_head % hp.n_head_kv != 0) {
        return model_failure(Kind::Format, "gguf: head counts do not divide the embedding length");
    }
    hp.head_dim = hp.n_embd / hp.n_head;
    hp.n_rot = hp.head_dim;
    if (f.find("llama.rope.dimension_count") != nullptr) {
        if (auto r = get("llama.rope.dimension_count", hp.n_rot); !r) {
            return std::unexpected(r.error());
        }
    }
    // Rotary embedding turns values in pairs, so the rotated part must be even; it may cover less
    // than the whole head.
    if (hp.head_dim % 2 != 0 || hp.n_rot % 2 != 0 || hp.n_rot > hp.head_dim) {
        return model_failure(Kind::Format, "gguf: rope dimension count does not fit the head size");
    }

    const GgufTensorInfo* embd = f.find_tensor("token_embd.weight");
    if (embd == nullptr) {
        return model_failure(Kind::Format, "missing tensor token_embd.weight");
    }
    // The vocabulary size comes from the embedding matrix's row count. The metadata value is
    // optional and serves as a cross-check, so later row lookups are bounded by what the tensor
    // holds.
    hp.n_vocab = static_cast<size_t>(embd->ne[1]);
    if (f.find("llama.vocab_size") != nullptr) {
        auto nv = f.get_uint("llama.vocab_size");
        if (!nv || *nv != hp.n_vocab) {
            return model_failure(Kind::Format,
                                 "gguf: llama.vocab_size does not match token_embd.weight");
        }
    }

    const size_t kv_dim = hp.n_head_kv * hp.head_dim;
    m->kv_dim_ = kv_dim;
    auto te = matrix(f, "token_embd.weight", hp.n_embd, hp.n_vocab);
    if (!te) {
        return std::unexpected(te.error());
    }
    m->token_embd_ = *te;
    if (f.find_tensor("output.weight") != nullptr) {
        auto out = matrix(f, "output.weight", hp.n_embd, hp.n_vocab);
        if (!out) {
            return std::unexpected(out.error());
        }
        m->output_ = *out;
    } else {
        // With no separate output matrix, the embedding matrix doubles as the output projection;
        // both then refer to the same file data.
        m->output_ = m->token_embd_;
    }
    auto on = vector_f32(f, "output_norm.weight", hp.n_embd);
    if (!on) {
        return std::unexpected(on.error());
    }
    m->output_norm_ = std::move(*on);

    m->layers_.resize(hp.n_layer);
    for (size_t l = 0; l < hp.n_layer; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        Layer& L = m->layers_[l];
        auto an = vector_f32(f, p + "attn_norm.weight", hp.n_embd);
        // The second vector is read only if the first succeeded; otherwise fn repeats the first
        // error, and the test below reports that one.
        auto fn = an ? vector_f32(f, p + "ffn_norm.weight", hp.n_embd) : an;
        if (!an || !fn) {
            return std::unexpected(!an ? an.error() : fn.error());
        }
        L.attn_norm = std::move(*an);
        L.ffn_norm = std::move(*fn);
        struct Spec {
            const char* name;
            kernels::WeightMatrix* dst;
            size_t cols, rows;
        };
        // Columns are the input width and rows the output width, so attn_output and ffn_down have
        // the two swapped relative to the projections they follow. The dst pointers stay valid
        // because layers_ already has its final size.
        const Spec specs[] = {
            {"attn_q.weight", &L.wq, hp.n_embd, hp.n_head * hp.head_dim},
            {"attn_k.weight", &L.wk, hp.n_embd, kv_dim},
            {"attn_v.weight", &L.wv, hp.n_embd, kv_dim},
            {"attn_output.weight", &L.wo, hp.n_head * hp.head_dim, hp.n_embd},
            {"ffn_gate.weight", &L.gate, hp.n_embd, hp.n_ff},
            {"ffn_up.weight", &L.up, hp.n_embd, hp.n_ff},
            {"ffn_down.weight", &L.down, hp.n_ff, hp.n_embd},
        };
        for (const Spec& s : specs) {
            auto w = matrix(f, p + s.name, s.cols, s.rows);
            if (!w) {
                return std::unexpected(w.error());
            }
            *s.dst = *w;
        }
    }

    m->kv_type_ = options.kv_type;
    // The cache limit never exceeds the trained context and is at least 1, even when the option is
    // 0. Only the first step of it is allocated now; forward asks for more as positions are used.
    m->capacity_ = std::max<size_t>(1, std::min(options.max_cache_tokens, hp.n_ctx_train));
    if (auto grown = m->grow_cache(std::min(m->capacity_, kCacheStep), 0); !grown) {
        return std::unexpected(grown.error());
    }
    try {
        m->logits_.resize(hp.n_vocab);
    } catch (const std::bad_alloc&) {
        return model_failure(Kind::InvalidInput, "not enough memory for the logits");
    }
    // A pool passed in the options is borrowed, not owned, so it must outlive the model.
    m->pool_ = options.pool != nullptr ? options.pool : &kernels::ThreadPool::shared();
    // Moving the pointer hands over ownership without moving the file object, so the weight
    // pointers taken above stay valid.
    m->file_ = std::move(file);
    return m;
}

// Makes room for at least `positions` rows per head while preserving the first `keep`. The caller
// must have checked `positions` against capacity_, since the new size is cut to that limit, and
// `keep` may not exceed the rows already allocated.
std::expected<void, ModelError> LlamaModel::grow_cache(size_t positions, size_t keep) {
    if (positions <= allocated_) {
        return {};
    }
    // Rounds up to whole steps after adding the quarter. Going from 256 rows to 257 gives max(257,
    // 320) = 320, hence 2 steps or 512 rows; going from 1024 to 1025 gives 1280.
    const size_t steps =
        (std::max(positions, allocated_ + allocated_ / 4) + kCacheStep - 1) / kCacheStep;
    const size_t room = std::min(capacity_, steps * kCacheStep);
    const size_t heads = hp_.n_layer * hp_.n_head_kv;
    const size_t hd = hp_.head_dim;
    // Each head's first `keep` rows move to where the larger cache puts them.
    auto regrow = [&](auto& keys, auto& values) -> std::expected<void, ModelError> {
        using Cache = std::remove_reference_t<decltype(keys)>;
        // New arrays are filled on the side, so running out of memory leaves the old cache intact.
        // Old and new exist together until the moves below.
        Cache k, v;
        try {
            k.resize(heads * room * hd);
            v.resize(heads * room * hd);
        } catch (const std::bad_alloc&) {
            return model_failure(Kind::CacheFull, "not enough memory for a key-value cache of " +
                                                      std::to_string(room) + " positions");
        }
        // A head's start depends on the room per head, so one bulk copy would misplace all heads
        // but the first. Growing from 256 to 512 rows with head size 64 moves head 3 from offset
        // 49152 to 98304.
        for (size_t h = 0; h < heads && keep > 0; ++h) {
            std::copy_n(keys.data() + h * allocated_ * hd, keep * hd, k.data() + h * room * hd);
            std::copy_n(values.data() + h * allocated_ * hd, keep * hd, v.data() + h * room * hd);
        }
        keys = std::move(k);
        values = std::move(v);
        return {};
    };
    auto grown = kv_type_ == KvCacheType::F32 ? regrow(k_f32_, v_f32_) : regrow(k_f16_, v_f16_);
    if (!grown) {
        return grown;
    }
    // Updated last because regrow reads allocated_ as the stride of the old arrays, and a failed
    // growth must keep describing them.
    allocated_ = room;
    return {};
}

// Lowers the count of valid positions and leaves the stored rows and their memory alone; the next
// run overwrites them. After cutting 100 positions to 40, the next step may start at 40 or
// earlier, not later.
std::expected<void, ModelError> LlamaModel::truncate(size_t n) {
    if (n > cached_) {
        return model_failure(Kind::InvalidInput, "cannot truncate the cache to " +
                                                     std::to_string(n) + " positions: it holds " +
                                                     std::to_string(cached_));
    }
    cached_ = n;
    return {};
}

// Runs a whole prompt from position 0, so nothing cached earlier takes part in its attention.
std::expected<std::span<const float>, ModelError> LlamaModel::prefill(std::span<const uint32_t> ids,
                                                                      const CancelCheck& cancel) {
    reset();
    return forward(ids, 0, cancel);
}

// A position below the cached count is allowed: the run then replaces that position and drops
// those after it. The returned logits are a view that the next run overwrites.
std::expected<std::span<const float>, ModelError> LlamaModel::step(uint32_t token, size_t pos,
                                                                   const CancelCheck& cancel) {
    const uint32_t ids[1] = {token};
    return forward(ids, pos, cancel);
}

// Reorders rows while copying: the projections lay out all heads of one token together, whereas
// the cache keeps all positions of one head together so that attention can scan them in sequence.
// With head size 128 and width 1024, token 2 and head 3 are read from 2 * 1024 + 3 * 128 = 2432.
void LlamaModel::store_kv(size_t layer, size_t n, size_t pos) {
    const auto& k = kernels::active_kernels();
    const size_t hd = hp_.head_dim;
    for (size_t i = 0; i < n; ++i) {
        for (size_t kvh = 0; kvh < hp_.n_head_kv; ++kvh) {
            const size_t src = i * kv_dim_ + kvh * hd;
            const size_t dst = kv_offset(layer, kvh, pos + i);
            if (kv_type_ == KvCacheType::F32) {
                std::copy_n(k_.data() + src, hd, k_f32_.data() + dst);
                std::copy_n(v_.data() + src, hd, v_f32_.data() + dst);
            } else {
                k.f32_to_f16_row(k_.data() + src, k_f16_.data() + dst, hd);
                k.f32_to_f16_row(v_.data() + src, v_f16_.data() + dst, hd);
            }
        }
    }
}

// Fills att_ with each token's weighted values, head by head. Long batches go to the matrix route
// whatever the cache type, shorter ones over an f16 cache to the chunked route, and the rest are
// computed here with one job per token and head.
void LlamaModel::attention(size_t layer, size_t n, size_t pos) {
    if (n >= kBlockAttentionMin) {
        block_attention(layer, n, pos);
        return;
    }
    if (kv_type_ == KvCacheType::F16) {
        chunked_attention(layer, n, pos);
        return;
    }
    const auto& kt = kernels::active_kernels();
    const size_t hd = hp_.head_dim;
    const size_t group = hp_.n_head / hp_.n_head_kv;
    const size_t q_dim = hp_.n_head * hd;
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    // One token's heads are short jobs: a few per chunk keeps the number of claims down.
    const size_t grain = n == 1 ? std::max<size_t>(1, hp_.n_head / (2 * pool_->size())) : 1;
    pool_->parallel_for(n * hp_.n_head, grain, [&](size_t b, size_t e) {
        thread_local std::vector<float> scores;
        scores.resize(pos + n);
        for (size_t item = b; item < e; ++item) {
            const size_t i = item / hp_.n_head;
            const size_t h = item % hp_.n_head;
            // Neighbouring query heads share a key-value head: in groups of 4, head 13 reads
            // key-value head 3.
            const size_t kvh = h / group;
            // This length is the causal mask: a token sees the cached positions, the batch's
            // earlier tokens and itself. With pos 10, batch token 2 covers 13 positions, 0 to 12.
            const size_t len = pos + i + 1;
            const float* q = q_.data() + i * q_dim + h * hd;
            float* out = att_.data() + i * q_dim + h * hd;
            for (size_t t = 0; t < len; ++t) {
                const size_t off = kv_offset(layer, kvh, t);
                scores[t] = scale * (kv_type_ == KvCacheType::F32
                                         ? kt.dot_f32(k_f32_.data() + off, q, hd)
                                         : kt.dot_f16_f32(k_f16_.data() + off, q, hd));
            }
            kt.softmax(scores.data(), len);
            // The output is accumulated below and att_ may still hold values from an earlier
            // layer, so it has to start from zero.
            std::fill(out, out + hd, 0.0f);
            for (size_t t = 0; t < len; ++t) {
                const size_t off = kv_offset(layer, kvh, t);
                if (kv_type_ == KvCacheType::F32) {
                    kt.axpy_f32(scores[t], v_f32_.data() + off, out, hd);
                } else {
                    kt.axpy_f16(scores[t], v_f16_.data() + off, out, hd);
                }
            }
        }
    });
}

// Each query row against its cached positions in chunks (see kAttendChunk): every (row, chunk,
// key-value head) is one job for the query heads that share that key-value head, which leaves each
// head's softmax maximum, sum and unnormalised output over the chunk; then each row and head
// combines its chunks in order. Consecutive jobs read one head's cached rows in order, and the
// split does not depend on the number of threads.
void LlamaModel::chunked_attention(size_t layer, size_t n, size_t pos) {
    const auto& kt = kernels::active_kernels();
    const size_t hd = hp_.head_dim;
    const size_t n_head = hp_.n_head;
    const size_t n_kv = hp_.n_head_kv;
    const size_t group = n_head / n_kv;
    const size_t q_dim = n_head * hd;
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    const size_t span = pos + n;
    // Takes a sixty-fourth of the span, rounded up, times 16, but at least 128. A span of 300
    // keeps chunks of 128 and needs 3; a span of 1000 gives chunks of 256 and needs 4.
    const size_t chunk =
        std::max(kAttendChunk, (span + 16 * kAttendChunks - 1) / (16 * kAttendChunks) * 16);
    const size_t chunks = (span + chunk - 1) / chunk;
    const size_t parts = n * chunks * n_head;
    part_out_.resize(parts * hd);
    part_max_.resize(parts);
    part_sum_.resize(parts);
    // Where item `item`'s keys start and how many positions it covers (0: none).
    auto item_keys = [&](size_t item) {
        // Items run fastest over chunks, then key-value heads, then rows. With 4 chunks and 8
        // heads, item 45 is chunk 1 of head 3 in row 1.
        const size_t c = item % chunks;
        const size_t kvh = (item / chunks) % n_kv;
        const size_t len = pos + item / (n_kv * chunks) + 1;
        const size_t t0 = c * chunk;
        return std::pair(kv_offset(layer, kvh, t0), t0 < len ? std::min(chunk, len - t0) : 0);
    };
    const size_t items = n * chunks * n_kv;
    pool_->parallel_for(items, 1, [&](size_t b, size_t e) {
        thread_local std::vector<float> scores;
        scores.resize(group * chunk);
        for (size_t item = b; item < e; ++item) {
            const auto [off, count] = item_keys(item);
            // The chunk count follows the batch's last row, so earlier rows may have nothing in
            // the final chunk: with pos 127 and two tokens, row 0 covers 128 positions and its
            // second chunk is empty. Its partial results stay unwritten, and combine must not read
            // them.
            if (count == 0) {
                continue;
            }
            const size_t kvh = (item / chunks) % n_kv;
            const size_t i = item / (n_kv * chunks);
            const size_t h0 = kvh * group;
            // Partial results are ordered by row, chunk and then query head, so the heads of one
            // group are adjacent and a single kernel call can write them all. combine walks the
            // same layout.
            const size_t part = (i * chunks + item % chunks) * n_head + h0;
            // The item after this one is most often this thread's next (its share runs on, and it
            // claims from there): its keys are read next.
            const auto [next_off, next_count] =
                item + 1 < items ? item_keys(item + 1) : std::pair(size_t{0}, size_t{0});
            kt.attend_f16(q_.data() + i * q_dim + h0 * hd, group, hd, k_f16_.data() + off,
                          v_f16_.data() + off, hd, count, scale, scores.data(),
                          part_out_.data() + part * hd, part_max_.data() + part,
                          part_sum_.data() + part,
                          next_count != 0 ? k_f16_.data() + next_off : nullptr, next_count);
        }
    });
    auto combine = [&](size_t b, size_t e) {
        for (size_t r = b; r < e; ++r) {
            const size_t i = r / n_head;
            const size_t h = r % n_head;
            // This is pos + i + 1 positions divided by the chunk size, rounded up, which leaves
            // out exactly the chunks that were skipped as empty for this row.
            const size_t used = (pos + i + chunk) / chunk;
            const size_t first = i * chunks * n_head + h;
            float m = -std::numeric_limits<float>::infinity();
            for (size_t c = 0; c < used; ++c) {
                m = std::max(m, part_max_[first + c * n_head]);
            }
            float total = 0;
            for (size_t c = 0; c < used; ++c) {
                const size_t p = first + c * n_head;
                // Each chunk's sum is relative to its own maximum, so it is rescaled to the row's
                // overall maximum; the exponent is at most 0 and cannot overflow. Maxima 5 and 3
                // with sums 1.5 and 2 give 1.5 + 2 * exp(-2), about 1.77.
                total += std::exp(part_max_[p] - m) * part_sum_[p];
            }
            float* out = att_.data() + i * q_dim + h * hd;
            std::fill(out, out + hd, 0.0f);
            for (size_t c = 0; c < used; ++c) {
                const size_t p = first + c * n_head;
                // Applies the same rescaling to the unnormalised output and divides by the total,
                // so the result equals one softmax over all the row's positions, up to rounding.
                kt.axpy_f32(std::exp(part_max_[p] - m) / total, part_out_.data() + p * hd, out, hd);
            }
        }
    };
    // One token leaves just n_head small sums, which the calling thread does itself.
    if (n == 1) {
        combine(0, n_head);
    } else {
        pool_->parallel_for(n * n_head, 1, [&](size_t b, size_t e) { combine(b, e); });
    }
}

// Long batches: for each block of queries and each head, the scores against every key up to the
// block's last position are one sgemm, each row's softmax covers the keys up to its own position
// (later ones get weight 0), and the output is a second sgemm.
void LlamaModel::block_attention(size_t layer, size_t n, size_t pos) {
    const auto& kt = kernels::active_kernels();
    kernels::configure_blas_threads();
    const size_t hd = hp_.head_dim;
    const size_t group = hp_.n_head / hp_.n_head_kv;
    const size_t q_dim = hp_.n_head * hd;
    const size_t len = pos + n;
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    const size_t n_kv = hp_.n_head_kv;
    // Each key-value head's rows, `head_stride` floats apart.
    const float* keys = nullptr;
    const float* values = nullptr;
    // An f32 cache is used in place, so heads lie a full allocation apart, including unused room.
    // This relies on a layer's heads being adjacent in the cache.
    size_t head_stride = allocated_ * hd;
    if (kv_type_ == KvCacheType::F32) {
        keys = k_f32_.data() + kv_offset(layer, 0, 0);
        values = v_f32_.data() + kv_offset(layer, 0, 0);
    } else {
        const size_t half = n_kv * len * hd;
        kv_block_.resize(2 * half);
        // sgemm needs floats, so an f16 cache is decoded once for all blocks, keys in the first
        // half and values in the second. With 2 heads and 100 positions, row 350 is a value row:
        // 350 mod 200 is 150, meaning head 1, position 50.
        pool_->parallel_for(2 * n_kv * len, 16, [&](size_t b, size_t e) {
            for (size_t r = b; r < e; ++r) {
                const bool value = r >= n_kv * len;
                const size_t kvh = (r % (n_kv * len)) / len;
                const size_t t = r % len;
                const uint16_t* src = (value ? v_f16_ : k_f16_).data() + kv_offset(layer, kvh, t);
                float* dst = kv_block_.data() + (value ? half : 0) + (kvh * len + t) * hd;
                kt.dequantize_f16(reinterpret_cast<const uint8_t*>(src), dst, hd);
            }
        });
        keys = kv_block_.data();
        values = kv_block_.data() + half;
        // The decoded copy is packed to the positions in use, so its stride differs from the
        // cache's.
        head_stride = len * hd;
    }
    const size_t blocks = (n + kQueryBlock - 1) / kQueryBlock;
    pool_->parallel_for(blocks * hp_.n_head, 1, [&](size_t b0, size_t e0) {
        thread_local std::vector<float> scores;
        for (size_t item = b0; item < e0; ++item) {
            const size_t h = item % hp_.n_head;
            const size_t i0 = (item / hp_.n_head) * kQueryBlock;
            const size_t rows = std::min(kQueryBlock, n - i0);
            // Keys past the block's last query are left out. A batch of 150 from position 0 makes
            // blocks of 64, 64 and 22 rows, which score 64, 128 and 150 keys.
            const size_t keys_len = pos + i0 + rows;
            const size_t kvh = h / group;
            scores.resize(rows * keys_len);
            // Strides of q_dim pick one head's columns out of the interleaved query rows, and the
            // softmax scale goes in as the product's factor. The zero beta means old contents of
            // scores are ignored.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(rows),
                        static_cast<int>(keys_len), static_cast<int>(hd), scale,
                        q_.data() + i0 * q_dim + h * hd, static_cast<int>(q_dim),
                        keys + kvh * head_stride, static_cast<int>(hd), 0.0f, scores.data(),
                        static_cast<int>(keys_len));
            for (size_t i = 0; i < rows; ++i) {
                float* row = scores.data() + i * keys_len;
                const size_t visible = pos + i0 + i + 1;
                kt.softmax(row, visible);
                // The second product runs over every key of the block, so scores for later
                // positions must become zero weights or a token would draw on its successors. In
                // the first block at pos 0, row 0 keeps 1 weight and clears 63.
                std::fill(row + visible, row + keys_len, 0.0f);
            }
            // Writes this head's columns of this block's rows and nothing else, so the parallel
            // jobs never touch the same part of att_.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(rows),
                        static_cast<int>(hd), static_cast<int>(keys_len), 1.0f, scores.data(),
                        static_cast<int>(keys_len), values + kvh * head_stride,
                        static_cast<int>(hd), 0.0f, att_.data() + i0 * q_dim + h * hd,
                        static_cast<int>(q_dim));
        }
    });
}

// Runs `ids` at positions pos onward and returns the logits after the last one. All checks and the
// cache growth come before cached_ changes, so a call refused there leaves the cached positions
// usable.
std::expected<std::span<const float>, ModelError> LlamaModel::forward(std::span<const uint32_t> ids,
                                                                      size_t pos,
                                                                      const CancelCheck& cancel) {
    const size_t n = ids.size();
    if (n == 0) {
        return model_failure(Kind::InvalidInput, "no tokens to run");
    }
    if (pos > cached_) {
        return model_failure(Kind::InvalidInput, "position " + std::to_string(pos) +
                                                     " skips past the cached positions (" +
                                                     std::to_string(cached_) + ")");
    }
    for (uint32_t id : ids) {
        if (id >= hp_.n_vocab) {
            return model_failure(Kind::InvalidInput, "token id " + std::to_string(id) +
                                                         " is outside the vocabulary of " +
                                                         std::to_string(hp_.n_vocab));
        }
    }
    // Tested before the cache limit, which is never larger, so that the error names the right
    // cause. With a context of 4096 and a cache of 2048, 3000 positions report a full cache and
    // 5000 an exceeded context.
    if (pos + n > hp_.n_ctx_train) {
        return model_failure(Kind::ContextFull,
                             "context length exceeded: " + std::to_string(pos + n) +
                                 " positions, the model takes " + std::to_string(hp_.n_ctx_train));
    }
    if (pos + n > capacity_) {
        return model_failure(Kind::CacheFull,
                             "key-value cache is full: " + std::to_string(pos + n) +
                                 " positions, it holds " + std::to_string(capacity_));
    }
    // Only the first `pos` rows are carried over, as this run rewrites the ones after them.
    if (auto grown = grow_cache(pos + n, pos); !grown) {
        return std::unexpected(grown.error());
    }
    cached_ = pos;  // positions from here on are overwritten

    const auto& kt = kernels::active_kernels();
    const size_t E = hp_.n_embd;
    const size_t q_dim = hp_.n_head * hp_.head_dim;
    if (n == 1 && x_.capacity() > E) {
        // A batch's buffers (tens of megabytes after a long prompt) are let go at the first step
        // after it, rather than held through the steps and the idle time after them.
        for (Buffer* buffer : {&x_, &xn_, &q_, &k_, &v_, &att_, &o_, &g_, &u_, &d_, &rope_cs_,
                               &kv_block_, &part_out_}) {
            // Swapping with an empty buffer gives the memory back, whereas shrinking with resize
            // would keep the capacity.
            Buffer().swap(*buffer);
        }
    }
    x_.resize(n * E);
    xn_.resize(n * E);
    q_.resize(n * q_dim);
    k_.resize(n * kv_dim_);
    v_.resize(n * kv_dim_);
    att_.resize(n * q_dim);
    o_.resize(n * E);
    g_.resize(n * hp_.n_ff);
    u_.resize(n * hp_.n_ff);
    d_.resize(n * E);

    rope_cs_.resize(n * hp_.n_rot);
    for (size_t i = 0; i < n; ++i) {
        // Angles follow the absolute position, so a token gets the same rotation in a prompt or in
        // a single step. They are computed once here and reused by every layer.
        kernels::rope_angles(hp_.n_rot, pos + i, hp_.rope_base, rope_cs_.data() + i * hp_.n_rot);
    }

    const auto deq = kernels::dequantizer(kt, token_embd_.type);
    for (size_t i = 0; i < n; ++i) {
        deq(token_embd_.row(ids[i]), x_.data() + i * E, E);
    }

    kernels::ThreadPool& pool = *pool_;
    for (size_t l = 0; l < hp_.n_layer; ++l) {
        // Polled once per layer. Since cached_ was set back to pos, a cancelled run leaves the
        // earlier positions valid, and the same call can be made again.
        if (cancel && cancel()) {
            return model_failure(Kind::Cancelled, "cancelled");
        }
        const Layer& L = layers_[l];
        for (size_t i = 0; i < n; ++i) {
            // The normalised copy goes to xn_ so that x_ keeps the unnormalised values, to which
            // the layer's outputs are added.
            kernels::rms_norm(x_.data() + i * E, L.attn_norm.data(), xn_.data() + i * E, E,
                              hp_.rms_eps);
        }
        {
            const kernels::WeightMatrix* ws[3] = {&L.wq, &L.wk, &L.wv};
            float* ys[3] = {q_.data(), k_.data(), v_.data()};
            kernels::matmul_multi(ws, xn_.data(), n, ys, pool);
        }
        // Queries and keys are rotated but values are not. This must come before store_kv: the
        // cache holds keys already rotated, and later runs use them as they are.
        for (size_t i = 0; i < n; ++i) {
            const float* cs = rope_cs_.data() + i * hp_.n_rot;
            kernels::rope_apply(q_.data() + i * q_dim, hp_.n_head, hp_.head_dim, hp_.n_rot, cs);
            kernels::rope_apply(k_.data() + i * kv_dim_, hp_.n_head_kv, hp_.head_dim, hp_.n_rot,
                                cs);
        }
        // The batch's own keys and values must be in the cache first, because attention reads
        // every position, including the current token's, from there.
        store_kv(l, n, pos);
        attention(l, n, pos);
        kernels::matmul(L.wo, att_.data(), n, o_.data(), pool);
        for (size_t j = 0; j < n * E; ++j) {
            x_[j] += o_[j];
        }

        for (size_t i = 0; i < n; ++i) {
            kernels::rms_norm(x_.data() + i * E, L.ffn_norm.data(), xn_.data() + i * E, E,
                              hp_.rms_eps);
        }
        // Both branches leave the gated product in g_, which the down projection reads. One token
        // uses a combined kernel; a batch computes the two projections together and then
        // multiplies them in pieces of 4096 elements.
        if (n == 1) {
            kernels::matvec_swiglu(L.gate, L.up, xn_.data(), g_.data(), u_.data(), pool);
        } else {
            const kernels::WeightMatrix* ws[2] = {&L.gate, &L.up};
            float* ys[2] = {g_.data(), u_.data()};
            kernels::matmul_multi(ws, xn_.data(), n, ys, pool);
            const size_t ff_total = n * hp_.n_ff;
            pool.parallel_for(ff_total, 4096, [&](size_t b, size_t e) {
                kt.silu_mul(g_.data() + b, u_.data() + b, e - b);
            });
        }
        kernels::matmul(L.down, g_.data(), n, d_.data(), pool);
        for (size_t j = 0; j < n * E; ++j) {
            x_[j] += d_[j];
        }
    }
    if (cancel && cancel()) {
        return model_failure(Kind::Cancelled, "cancelled");
    }
    // The new positions count as cached only once every layer has stored its rows; before that,
    // some layers would lack them.
    cached_ = pos + n;
    // Just the last token's row is normalised and projected, so a prompt costs one output
    // projection however long it is. The first row of xn_ serves as scratch space.
    kernels::rms_norm(x_.data() + (n - 1) * E, output_norm_.data(), xn_.data(), E, hp_.rms_eps);
    kernels::matvec(output_, xn_.data(), logits_.data(), pool);
    return std::span<const float>(logits_);
}

}  // namespace corvanta_inference
