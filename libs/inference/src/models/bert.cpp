/*
 * Loads a BERT encoder from a JSON config and a set of named tensors, and runs it on the CPU to
 * give hidden states or unit-length sentence vectors. The config is parsed first, because its
 * sizes decide the tensor shapes the loader accepts and the strides the pass uses. Loading turns
 * each weight matrix into one of three storage forms, and the matrix product later picks its
 * kernel by seeing which form is filled. The public passes go through one helper that checks the
 * input, leases working buffers from a shared pool, runs the layers and lets a callback copy the
 * result out before the buffers go back. The pass itself does no bounds checks and relies on that
 * order.
 */
#include "models/bert.hpp"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "common/checked_math.hpp"
#include "common/json_text.hpp"
#include "kernels/kernels.hpp"
#include "kernels/ops.hpp"

namespace corvanta_inference {

namespace {

using Kind = ModelError::Kind;
// Upper limit for each integer read from the config. It also keeps the row strides within the
// `int` that cblas takes: three times the largest hidden size is 3,145,728.
constexpr size_t kMaxDim = 1U << 20;
// Query rows of one attention work item.
constexpr size_t kQueryRows = 32;

using corvanta_base::json::Object;
using corvanta_base::json::Value;

// With a fallback, a missing key and an explicit null both yield it. Without one, a missing key is
// an error and null fails the integer test below.
std::expected<size_t, ModelError> json_size(const Object& j, const char* key,
                                            std::optional<size_t> fallback = std::nullopt) {
    const Value* v = j.find(key);
    if (v == nullptr || (fallback && v->is_null())) {
        if (fallback) {
            return *fallback;
        }
        return model_failure(Kind::Format, std::string("config: missing field ") + key);
    }
    if (!v->is_integer()) {
        return model_failure(Kind::Format, std::string("config: ") + key + " is not an integer");
    }
    // Zero passes here, since it is a valid padding id; `BertConfig::parse` rejects it afterwards
    // for the sizes that must be positive.
    if (const auto n = detail::non_negative_integer(*v); n && *n <= kMaxDim) {
        return static_cast<size_t>(*n);
    }
    return model_failure(Kind::Format, std::string("config: ") + key + " is out of range");
}

// There is no fallback and no range check here, so a caller that needs a bounded value tests it
// itself, as `parse` does for `layer_norm_eps`.
std::expected<double, ModelError> json_float(const Object& j, const char* key) {
    const Value* v = j.find(key);
    if (v == nullptr) {
        return model_failure(Kind::Format, std::string("config: missing field ") + key);
    }
    const auto d = corvanta_base::json::as_double(*v);
    if (!d) {
        return model_failure(Kind::Format, std::string("config: ") + key + " is not a number");
    }
    return *d;
}

std::expected<std::string, ModelError> json_string(const Object& j, const char* key) {
    const Value* v = j.find(key);
    if (v == nullptr) {
        return model_failure(Kind::Format, std::string("config: missing field ") + key);
    }
    if (!v->is_string()) {
        return model_failure(Kind::Format, std::string("config: ") + key + " is not a string");
    }
    return *v->if_string();
}

// Looks a tensor up with or without the "bert." prefix and checks its shape.
std::expected<std::vector<float>, ModelError> load_tensor(const SafeTensors& st,
                                                          const std::string& name,
                                                          std::initializer_list<uint64_t> shape) {
    const SafeTensorInfo* info = st.find(name);
    if (info == nullptr) {
        info = st.find("bert." + name);
    }
    if (info == nullptr) {
        return model_failure(Kind::Format, "missing tensor " + name);
    }
    // The four-iterator form of `std::equal` also compares lengths, so a tensor of another rank is
    // a mismatch and neither shape is read past its end.
    if (!std::equal(info->shape.begin(), info->shape.end(), shape.begin(), shape.end())) {
        std::string want, got;
        for (uint64_t d : shape) {
            want += (want.empty() ? "" : ", ") + std::to_string(d);
        }
        for (uint64_t d : info->shape) {
            got += (got.empty() ? "" : ", ") + std::to_string(d);
        }
        return model_failure(
            Kind::Format, "tensor " + name + " has shape [" + got + "], expected [" + want + "]");
    }
    return st.to_f32(*info);
}

// LayerNorm weights are "weight"/"bias" in newer exports and "gamma"/"beta" in older ones. A file
// with neither is reported under the newer name.
std::expected<std::vector<float>, ModelError> load_norm_part(const SafeTensors& st,
                                                             const std::string& prefix,
                                                             const char* modern, const char* old,
                                                             uint64_t h) {
    // Tries the same two spellings as `load_tensor`; otherwise a file with prefixed old names
    // would look as if it had neither.
    auto present = [&](const std::string& name) {
        return st.find(name) != nullptr || st.find("bert." + name) != nullptr;
    };
    const std::string current = prefix + "." + modern;
    const std::string older = prefix + "." + old;
    // The older name is used only when the newer one is absent, so a file holding both loads the
    // newer tensor.
    return load_tensor(st, !present(current) && present(older) ? older : current, {h});
}

}  // namespace

// The working buffers of one forward pass, room for `tokens` tokens. Every element a pass reads has
// been written earlier in the same pass, so the buffers are never cleared.
struct BertModel::Scratch {
    // Capacity, not the size of the current batch. It stays 0 until all five buffers exist, so a
    // set whose allocation failed half way claims no room and is built afresh the next time.
    size_t tokens = 0;
    std::unique_ptr<float[]> x;    // hidden states [tokens, hidden]
    std::unique_ptr<float[]> qkv;  // [tokens, 3·hidden]
    std::unique_ptr<float[]> ctx;  // attention output [tokens, hidden]
    std::unique_ptr<float[]> tmp;  // projection output [tokens, hidden]
    std::unique_ptr<float[]> mid;  // feed-forward [tokens, intermediate]

    // Makes room for n tokens, dropping the contents; throws std::bad_alloc.
    void reserve(size_t n, size_t hidden, size_t intermediate) {
        // Buffers only grow: a set made for 512 tokens serves a pass of 40 without allocating.
        if (n <= tokens) {
            return;
        }
        // These two products bound the element counts of all five buffers. The further step from
        // elements to bytes is checked by `new[]`, which throws a type derived from
        // `std::bad_alloc`.
        if (!checked_mul(n, 3 * hidden) || !checked_mul(n, intermediate)) {
            throw std::bad_alloc();
        }
        // The old buffers go first, so the two sizes are never held at once.
        *this = Scratch{};
        // Plain `new float[]` leaves the elements uninitialised, whereas
        // `std::make_unique<float[]>(n)` would zero them all, work that the first writes of the
        // pass would overwrite.
        x.reset(new float[n * hidden]);
        qkv.reset(new float[n * 3 * hidden]);
        ctx.reset(new float[n * hidden]);
        tmp.reset(new float[n * hidden]);
        mid.reset(new float[n * intermediate]);
        tokens = n;
    }
};

// The sets of working buffers not in use by a pass.
class BertModel::ScratchPool {
  public:
    // The largest free set, or a new empty one.
    std::unique_ptr<Scratch> take() {
        // Held only while the list changes, so passes on several threads overlap freely, each with
        // its own set. A new set has room for 0 tokens, and the caller must reserve before using
        // it.
        std::lock_guard lock(mutex_);
        if (free_.empty()) {
            return std::make_unique<Scratch>();
        }
        // Taking the largest set makes a reallocation least likely: with free sets of 128 and 512
        // tokens, a pass of 300 gets the second and allocates nothing.
        auto it = std::max_element(free_.begin(), free_.end(), [](const auto& a, const auto& b) {
            return a->tokens < b->tokens;
        });
        // The pointer is moved out first, so `erase` removes an empty slot and not the buffers.
        auto s = std::move(*it);
        free_.erase(it);
        return s;
    }

    // Called from the destructor of `ScratchLease`, possibly while an exception unwinds. An
    // exception leaving it would end the process, so a failed growth of the list is swallowed
    // here.
    void give(std::unique_ptr<Scratch> s) noexcept {
        std::lock_guard lock(mutex_);
        try {
            free_.push_back(std::move(s));
        } catch (const std::bad_alloc&) {
            // The set is dropped; a later pass makes a new one.
        }
    }

  private:
    std::mutex mutex_;
    // Sets are not trimmed: the list can grow to the number of passes that once ran at the same
    // time, each set keeping its largest size.
    std::vector<std::unique_ptr<Scratch>> free_;
};

// A set taken from the pool for one pass and given back when the pass ends.
class BertModel::ScratchLease {
  public:
    explicit ScratchLease(ScratchPool& pool) : pool_(pool), scratch_(pool.take()) {}
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    // Runs on the error paths too, so a pass that throws while reserving or reading still returns
    // its set.
    ~ScratchLease() { pool_.give(std::move(scratch_)); }

    Scratch& operator*() { return *scratch_; }
    Scratch* operator->() { return scratch_.get(); }

  private:
    // A reference, so the pool has to outlive the lease; the model keeps the pool through a shared
    // pointer while its passes run.
    ScratchPool& pool_;
    std::unique_ptr<Scratch> scratch_;
};

// Stops at the first problem found. Malformed or inconsistent values give `Kind::Format`, while
// well-formed settings this code does not implement give `Kind::Unsupported`.
std::expected<BertConfig, ModelError> BertConfig::parse(std::string_view json) {
    auto parsed = detail::parse_model_json(json);
    if (!parsed) {
        return model_failure(Kind::Format, "config: invalid JSON: " + parsed.error().message);
    }
    if (!parsed->is_object()) {
        return model_failure(Kind::Format, "config: not a JSON object");
    }
    const Object& j = *parsed->if_object();
    BertConfig c;
    struct SizeField {
        const char* key;
        size_t* field;
    };
    // Pairs each key with the member it fills, so one loop reads and checks them alike. No
    // fallback is passed, which makes all of these fields required.
    for (const SizeField& f :
         {SizeField{"vocab_size", &c.vocab_size}, SizeField{"hidden_size", &c.hidden_size},
          SizeField{"num_hidden_layers", &c.num_hidden_layers},
          SizeField{"num_attention_heads", &c.num_attention_heads},
          SizeField{"intermediate_size", &c.intermediate_size},
          SizeField{"max_position_embeddings", &c.max_position_embeddings},
          SizeField{"type_vocab_size", &c.type_vocab_size}}) {
        auto v = json_size(j, f.key);
        if (!v) {
            return std::unexpected(v.error());
        }
        *f.field = *v;
    }
    // The one integer field that may be missing or null; it then becomes 0.
    auto pad = json_size(j, "pad_token_id", size_t{0});
    if (!pad) {
        return std::unexpected(pad.error());
    }
    c.pad_token_id = *pad;
    auto act = json_string(j, "hidden_act");
    if (!act) {
        return std::unexpected(act.error());
    }
    c.hidden_act = *act;
    // The name is resolved to an enum once, so the pass switches on a value and an unknown
    // activation fails at load time instead of in the middle of a batch.
    if (c.hidden_act == "gelu") {
        c.activation = BertActivation::Gelu;
    } else if (c.hidden_act == "gelu_new" || c.hidden_act == "gelu_pytorch_tanh" ||
               c.hidden_act == "gelu_approximate") {
        c.activation = BertActivation::GeluTanh;
    } else if (c.hidden_act == "relu") {
        c.activation = BertActivation::Relu;
    } else {
        return model_failure(Kind::Unsupported,
                             "config: unsupported hidden_act \"" + c.hidden_act + "\"");
    }
    for (auto [key, field] : {std::pair{"hidden_dropout_prob", &c.hidden_dropout_prob},
                              std::pair{"initializer_range", &c.initializer_range},
                              std::pair{"layer_norm_eps", &c.layer_norm_eps}}) {
        auto v = json_float(j, key);
        if (!v) {
            return std::unexpected(v.error());
        }
        *field = *v;
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected as
    // well. A value such as 1e-12 passes, as does 0.
    if (!(c.layer_norm_eps >= 0 && c.layer_norm_eps < 1)) {
        return model_failure(Kind::Format, "config: layer_norm_eps is out of range");
    }
    if (j.contains("position_embedding_type")) {
        auto p = json_string(j, "position_embedding_type");
        if (!p) {
            return std::unexpected(p.error());
        }
        c.position_embedding_type = *p;
    }
    // The pass adds one learned row per position to the token embedding and has no other position
    // scheme. The test sits outside the block above so that the default is held to it too.
    if (c.position_embedding_type != "absolute") {
        return model_failure(Kind::Unsupported, "config: unsupported position_embedding_type \"" +
                                                    c.position_embedding_type + "\"");
    }
    // Null is an error for this field, unlike `classifier_dropout` and `model_type` below, where
    // null counts as absent.
    if (const Value* v = j.find("use_cache"); v != nullptr) {
        if (!v->is_bool()) {
            return model_failure(Kind::Format, "config: use_cache is not a boolean");
        }
        c.use_cache = *v->if_bool();
    }
    if (const Value* v = j.find("classifier_dropout"); v != nullptr && !v->is_null()) {
        const auto d = corvanta_base::json::as_double(*v);
        if (!d) {
            return model_failure(Kind::Format, "config: classifier_dropout is not a number");
        }
        c.classifier_dropout = *d;
    }
    if (const Value* v = j.find("model_type"); v != nullptr && !v->is_null()) {
        if (!v->is_string()) {
            return model_failure(Kind::Format, "config: model_type is not a string");
        }
        c.model_type = *v->if_string();
    }
    // The zero test on the heads must precede the remainder, which would otherwise divide by zero.
    // A hidden size of 384 with 12 heads gives 32 columns per head; with 10 heads it leaves a
    // remainder of 4 and is refused.
    if (c.hidden_size == 0 || c.num_attention_heads == 0 ||
        c.hidden_size % c.num_attention_heads != 0 || c.num_hidden_layers == 0 ||
        c.intermediate_size == 0 || c.vocab_size == 0 || c.max_position_embeddings == 0 ||
        c.type_vocab_size == 0 || c.num_hidden_layers > 1024) {
        return model_failure(Kind::Format, "config: inconsistent sizes");
    }
    return c;
}

// Builds the whole model or returns the first error; a half-filled model never leaves the
// function. The sizes in `config` must already have passed `BertConfig::parse`, since they are
// used here without further checks.
std::expected<BertModel, ModelError> BertModel::from_safetensors(const SafeTensors& st,
                                                                 const BertConfig& config,
                                                                 kernels::ThreadPool* pool,
                                                                 BertWeights form) {
    BertModel m;
    m.config_ = config;
    // The pool is borrowed, not owned: one passed in must live as long as the model uses it.
    m.pool_ = pool != nullptr ? pool : &kernels::ThreadPool::shared();
    const uint64_t H = config.hidden_size;
    const uint64_t I = config.intermediate_size;
    // Moves the tensor into `dst` only after it has loaded, so on failure `dst` keeps what it had.
    auto take = [&](std::vector<float>& dst, const std::string& name,
                    std::initializer_list<uint64_t> shape) -> std::expected<void, ModelError> {
        auto t = load_tensor(st, name, shape);
        if (!t) {
            return std::unexpected(t.error());
        }
        dst = std::move(*t);
        return {};
    };
    auto take_norm = [&](Norm& dst, const std::string& prefix) -> std::expected<void, ModelError> {
        auto g = load_norm_part(st, prefix, "weight", "gamma", H);
        if (!g) {
            return std::unexpected(g.error());
        }
        auto b = load_norm_part(st, prefix, "bias", "beta", H);
        if (!b) {
            return std::unexpected(b.error());
        }
        dst.gamma = std::move(*g);
        dst.beta = std::move(*b);
        return {};
    };
    auto take_linear = [&](Linear& dst, const std::string& prefix, uint64_t out,
                           uint64_t in) -> std::expected<void, ModelError> {
        // The weight is stored as `out` rows of `in` values, one row per output. The merging of
        // the three projections below depends on this layout.
        dst.out = static_cast<size_t>(out);
        dst.in = static_cast<size_t>(in);
        if (auto r = take(dst.weight, prefix + ".weight", {out, in}); !r) {
            return r;
        }
        return take(dst.bias, prefix + ".bias", {out});
    };
    try {
        // Created inside the `try`, so running out of memory here is reported like a failed weight
        // allocation.
        m.scratch_ = std::make_shared<ScratchPool>();
        std::expected<void, ModelError> r;
        if (r = take(m.word_, "embeddings.word_embeddings.weight", {config.vocab_size, H}); !r) {
            return std::unexpected(r.error());
        }
        if (r = take(m.position_, "embeddings.position_embeddings.weight",
                     {config.max_position_embeddings, H});
            !r) {
            return std::unexpected(r.error());
        }
        if (r = take(m.token_type_, "embeddings.token_type_embeddings.weight",
                     {config.type_vocab_size, H});
            !r) {
            return std::unexpected(r.error());
        }
        if (r = take_norm(m.embed_norm_, "embeddings.LayerNorm"); !r) {
            return std::unexpected(r.error());
        }
        m.layers_.resize(config.num_hidden_layers);
        for (size_t l = 0; l < config.num_hidden_layers; ++l) {
            const std::string p = "encoder.layer." + std::to_string(l) + ".";
            Layer& L = m.layers_[l];
            // Temporary homes for the three projections: they are copied into `L.qkv` and freed at
            // the end of each layer's turn, so the separate copies of only one layer exist at a
            // time.
            Linear query, key, value;
            const struct {
                Linear* dst;
                std::string name;
                uint64_t out, in;
            } linears[] = {
                {&query, p + "attention.self.query", H, H},
                {&key, p + "attention.self.key", H, H},
                {&value, p + "attention.self.value", H, H},
                {&L.attn_out, p + "attention.output.dense", H, H},
                {&L.intermediate, p + "intermediate.dense", I, H},
                {&L.output, p + "output.dense", H, I},
            };
            for (const auto& s : linears) {
                if (r = take_linear(*s.dst, s.name, s.out, s.in); !r) {
                    return std::unexpected(r.error());
                }
            }
            // One matrix for the three projections of the same input.
            L.qkv.out = static_cast<size_t>(3 * H);
            L.qkv.in = static_cast<size_t>(H);
            // Appending rows stacks the outputs, and this order fixes the columns `run` reads:
            // with a hidden size of 384, the query is at 0, the key at 384 and the value at 768 of
            // a row of 1152. Reordering the list would swap their roles without an error.
            for (const Linear* part : {&query, &key, &value}) {
                L.qkv.weight.insert(L.qkv.weight.end(), part->weight.begin(), part->weight.end());
                L.qkv.bias.insert(L.qkv.bias.end(), part->bias.begin(), part->bias.end());
            }
            for (Linear* lin : {&L.qkv, &L.attn_out, &L.intermediate, &L.output}) {
                // Only the weight changes form; the bias stays in floats and is added by the
                // callers of `matmul`.
                if (form == BertWeights::Int8) {
                    lin->int8 =
                        kernels::quantize_int8_weights(lin->weight.data(), lin->out, lin->in);
                    // Assigning a new vector releases the storage, where `clear()` would keep its
                    // capacity and the model would hold both forms.
                    lin->weight = std::vector<float>();
                    continue;
                }
                // The packed result may be empty. The plain weight is then kept, and `matmul`
                // falls through to its last branch.
                lin->panels = kernels::pack_f32_panels(lin->weight.data(), lin->out, lin->in);
                if (!lin->panels.empty()) {
                    lin->weight = std::vector<float>();
                }
            }
            if (r = take_norm(L.attn_norm, p + "attention.output.LayerNorm"); !r) {
                return std::unexpected(r.error());
            }
            if (r = take_norm(L.out_norm, p + "output.LayerNorm"); !r) {
                return std::unexpected(r.error());
            }
        }
    } catch (const std::bad_alloc&) {
        return model_failure(Kind::Format, "not enough memory for the weights");
    }
    return m;
}

// Computes n rows of `l.out` values from n rows of `l.in`, without the bias. The test order must
// agree with the loader: a matrix with int8 or panel data has had its plain weight freed, so the
// last branch is only for those with neither.
void BertModel::matmul(const Linear& l, const float* x, size_t n, float* y) const {
    if (!l.int8.empty()) {
        kernels::matmul_int8(l.int8, x, l.in, n, y, l.out, *pool_);
        return;
    }
    if (!l.panels.empty()) {
        kernels::matmul_f32_panels(l.panels.data(), l.out, l.in, x, n, y, *pool_);
        return;
    }
    // A view over the stored weight that copies nothing; it is valid here because the layer
    // outlives the call.
    kernels::WeightMatrix w;
    w.type = TensorType::F32;
    w.data = reinterpret_cast<const uint8_t*>(l.weight.data());
    w.rows = l.out;
    w.cols = l.in;
    w.row_bytes = l.in * sizeof(float);
    kernels::matmul(w, x, n, y, *pool_);
}

// Computes x = norm(x + y + bias) in place for n rows, the residual step that closes both halves
// of a layer. The output width of `l` must equal the hidden size, as it does for the two matrices
// passed here.
void BertModel::add_norm_rows(const Linear& l, const Norm& nm, const float* y, float* x,
                              size_t n) const {
    const size_t H = config_.hidden_size;
    const auto eps = static_cast<float>(config_.layer_norm_eps);
    // Each row reads and writes only its own data, so ranges can run on different threads without
    // locks.
    pool_->parallel_for(n, 4, [&](size_t b, size_t e) {
        for (size_t t = b; t < e; ++t) {
            float* row = x + t * H;
            const float* add = y + t * H;
            for (size_t j = 0; j < H; ++j) {
                row[j] += add[j] + l.bias[j];
            }
            kernels::layer_norm(row, nm.gamma.data(), nm.beta.data(), H, eps);
        }
    });
}

// Establishes what `run` relies on for indexing: sizes that agree, and ids inside their tables.
// Empty type ids and an empty mask are allowed, meaning type 0 throughout and no masking.
std::expected<void, ModelError> BertModel::check(const BertInput& in) const {
    const size_t B = in.batch, S = in.seq;
    if (B == 0 || S == 0) {
        return model_failure(Kind::InvalidInput, "empty batch");
    }
    // Positions run from 0 to S-1 and index the position table directly, so a sequence may be at
    // most as long as that table.
    if (S > config_.max_position_embeddings) {
        return model_failure(Kind::InvalidInput,
                             "sequence of " + std::to_string(S) + " tokens exceeds the " +
                                 std::to_string(config_.max_position_embeddings) +
                                 " positions of the model");
    }
    // The product is checked for overflow first, because a wrapped value could match a short id
    // array while the pass walked far more tokens.
    const auto N = checked_mul(B, S);
    if (!N || in.ids.size() != *N || (!in.type_ids.empty() && in.type_ids.size() != *N) ||
        (!in.attention_mask.empty() && in.attention_mask.size() != *N)) {
        return model_failure(Kind::InvalidInput, "input sizes do not match batch × sequence");
    }
    // The ids become row offsets into the embedding tables, so one bad id refuses the whole batch
    // before a worker reads with it.
    for (size_t i = 0; i < *N; ++i) {
        if (in.ids[i] >= config_.vocab_size) {
            return model_failure(Kind::InvalidInput, "token id " + std::to_string(in.ids[i]) +
                                                         " is outside the vocabulary");
        }
        if (!in.type_ids.empty() && in.type_ids[i] >= config_.type_vocab_size) {
            return model_failure(Kind::InvalidInput, "token type id out of range");
        }
    }
    return {};
}

// Leaves its result in `s.x`: B·S rows normally, or B rows, one per sequence, with `first_only`.
// The input must have passed `check`, and `s` must have room for B·S tokens.
void BertModel::run(const BertInput& in, Scratch& s, bool first_only) const {
    kernels::configure_blas_threads();
    const size_t B = in.batch, S = in.seq, H = config_.hidden_size;
    const size_t heads = config_.num_attention_heads, dh = H / heads;
    const size_t I = config_.intermediate_size;
    const size_t N = B * S, H3 = 3 * H;
    float* const x = s.x.get();
    float* const qkv = s.qkv.get();
    float* const ctx = s.ctx.get();
    float* const tmp = s.tmp.get();
    float* const mid = s.mid.get();

    const auto eps = static_cast<float>(config_.layer_norm_eps);
    pool_->parallel_for(N, 4, [&](size_t b, size_t e) {
        for (size_t t = b; t < e; ++t) {
            // Tokens of all sequences lie end to end, so the remainder restarts the positions in
            // each: with S = 5, token 7 is position 2 of the second sequence.
            const size_t pos = t % S;
            const uint32_t type = in.type_ids.empty() ? 0 : in.type_ids[t];
            const float* we = word_.data() + static_cast<size_t>(in.ids[t]) * H;
            const float* pe = position_.data() + pos * H;
            const float* te = token_type_.data() + static_cast<size_t>(type) * H;
            float* row = x + t * H;
            for (size_t j = 0; j < H; ++j) {
                row[j] = we[j] + pe[j] + te[j];
            }
            kernels::layer_norm(row, embed_norm_.gamma.data(), embed_norm_.beta.data(), H, eps);
        }
    });

    const auto& kt = kernels::active_kernels();
    // Handed to the first product as its multiplier, which saves a separate pass over the scores.
    // With 64 columns per head it is 0.125.
    const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
    // The lowest finite float and not minus infinity: in a row where every key is masked,
    // subtracting the maximum then gives 0, where infinity minus infinity would give NaN.
    const float masked = std::numeric_limits<float>::lowest();
    for (const Layer& L : layers_) {
        // The last layer of a pass that keeps only each sequence's first token: the keys and
        // values of every token, everything else of the first tokens alone, packed as rows
        // 0..B-1 of `ctx` and `x`.
        const bool packed = first_only && &L == &layers_.back();
        const size_t n = packed ? B : N;
        // Covers all N tokens even in a packed layer, because the first token of a sequence still
        // attends to the keys and values of the others.
        matmul(L.qkv, x, N, qkv);
        pool_->parallel_for(N, 4, [&](size_t b, size_t e) {
            for (size_t t = b; t < e; ++t) {
                float* row = qkv + t * H3;
                for (size_t j = 0; j < H3; ++j) {
                    row[j] += L.qkv.bias[j];
                }
            }
        });
        // One item per sequence, head and block of query rows.
        const size_t row_blocks = packed ? 1 : (S + kQueryRows - 1) / kQueryRows;
        // With 2 sequences of 100 tokens and 12 heads there are 4 blocks per head, of 32, 32, 32
        // and 4 query rows, hence 96 items. A grain of 1 lets threads claim them singly.
        pool_->parallel_for(B * heads * row_blocks, 1, [&](size_t b0, size_t e0) {
            // One buffer per thread, kept between jobs, so threads never share scores and repeated
            // passes of similar length do not allocate.
            thread_local std::vector<float> scores;
            scores.resize(kQueryRows * S);
            for (size_t item = b0; item < e0; ++item) {
                // The item number unpacks as block, then head, then sequence. With 4 blocks and 12
                // heads, item 53 is block 1 (rows from 32), head 1, sequence 1.
                const size_t i0 = (item % row_blocks) * kQueryRows;
                const size_t rows = packed ? 1 : std::min(kQueryRows, S - i0);
                const size_t h = item / row_blocks % heads;
                const size_t b = item / row_blocks / heads;
                // The query pointer starts at this block's first row, the key and value pointers
                // at the sequence's first row, since each query meets all S keys. The stride of
                // three hidden sizes steps from token to token within the merged matrix.
                const float* qh = qkv + (b * S + i0) * H3 + h * dh;
                const float* kh = qkv + b * S * H3 + H + h * dh;
                const float* vh = kh + H;
                // Gives a `rows` × S table of scaled query-key products. The final factor of 0
                // makes BLAS overwrite `scores`, so leftovers from an earlier item do not matter.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(rows),
                            static_cast<int>(S), static_cast<int>(dh), scale, qh,
                            static_cast<int>(H3), kh, static_cast<int>(H3), 0.0f, scores.data(),
                            static_cast<int>(S));
                for (size_t i = 0; i < rows; ++i) {
                    float* row = scores.data() + i * S;
                    if (!in.attention_mask.empty()) {
                        for (size_t t = 0; t < S; ++t) {
                            // The mask is indexed by key token, so padding is hidden from every
                            // query. The padding tokens' own rows are still computed; `embed`
                            // leaves them out when it averages.
                            if (in.attention_mask[b * S + t] == 0) {
                                row[t] = masked;
                            }
                        }
                    }
                    kt.softmax(row, S);
                }
                // Writes this head's columns of this block's rows in `ctx`. Items differ in rows
                // or columns, so their outputs never overlap and need no lock. A packed layer puts
                // sequence b in row b.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(rows),
                            static_cast<int>(dh), static_cast<int>(S), 1.0f, scores.data(),
                            static_cast<int>(S), vh, static_cast<int>(H3), 0.0f,
                            ctx + (packed ? b : b * S + i0) * H + h * dh, static_cast<int>(H));
            }
        });
        // Attention has finished with `x`, so its rows can be moved to line up with the packed
        // `ctx` for the residual. Ascending order never overwrites a row still to be copied: with
        // B = 3 and S = 4, row 4 goes to 1, then row 8 to 2. With S = 1 the rows are already in
        // place.
        if (packed && S > 1) {
            for (size_t b = 1; b < B; ++b) {
                std::copy_n(x + b * S * H, H, x + b * H);
            }
        }
        matmul(L.attn_out, ctx, n, tmp);
        add_norm_rows(L.attn_out, L.attn_norm, tmp, x, n);
        matmul(L.intermediate, x, n, mid);
        pool_->parallel_for(n, 4, [&](size_t b, size_t e) {
            for (size_t t = b; t < e; ++t) {
                float* p = mid + t * I;
                for (size_t j = 0; j < I; ++j) {
                    p[j] += L.intermediate.bias[j];
                }
                // Applied right after the bias, while the row is still in cache.
                switch (config_.activation) {
                    case BertActivation::Gelu:
                        kt.gelu(p, I);
                        break;
                    case BertActivation::GeluTanh:
                        for (size_t j = 0; j < I; ++j) {
                            // The tanh approximation of GELU, where the outer constant is
                            // sqrt(2/π). An input of 1 gives about 0.841.
                            const float u = p[j];
                            p[j] = 0.5f * u *
                                   (1.0f + std::tanh(0.7978845608f * (u + 0.044715f * u * u * u)));
                        }
                        break;
                    case BertActivation::Relu:
                        for (size_t j = 0; j < I; ++j) {
                            p[j] = std::max(p[j], 0.0f);
                        }
                        break;
                }
            }
        });
        matmul(L.output, mid, n, tmp);
        add_norm_rows(L.output, L.out_norm, tmp, x, n);
    }
}

// Shared frame of the public passes. The pointer given to `read` belongs to the leased buffers, so
// `read` has to copy what it needs and must not keep it.
std::expected<std::vector<float>, ModelError> BertModel::run_leased(
    const BertInput& in, bool first_only,
    const std::function<std::expected<std::vector<float>, ModelError>(const float*)>& read) const {
    // Comes first, so that the multiplication below cannot overflow and a bad input takes no
    // buffers.
    if (auto ok = check(in); !ok) {
        return std::unexpected(ok.error());
    }
    const size_t N = in.batch * in.seq;
    try {
        ScratchLease s(*scratch_);
        s->reserve(N, config_.hidden_size, config_.intermediate_size);
        run(in, *s, first_only);
        // The return value is built before the lease is destroyed, so another pass cannot take
        // these buffers while they are being read.
        return read(s->x.get());
    } catch (const std::bad_alloc&) {
        return model_failure(Kind::InvalidInput,
                             "not enough memory for a batch of " + std::to_string(N) + " tokens");
    }
}

// Returns batch × sequence × hidden floats, including rows of masked tokens. `rows` is computed
// before the input is checked, but used only in the callback, which runs after the check.
std::expected<std::vector<float>, ModelError> BertModel::forward(const BertInput& in) const {
    const size_t rows = in.batch * in.seq;
    return run_leased(in, false,
                      [&](const float* x) -> std::expected<std::vector<float>, ModelError> {
                          return std::vector<float>(x, x + rows * config_.hidden_size);
                      });
}

// Returns one row per sequence, that of its first token. The last layer skips the feed-forward
// work of the other tokens, which would not be read.
std::expected<std::vector<float>, ModelError> BertModel::forward_first(const BertInput& in) const {
    return run_leased(in, true,
                      [&](const float* x) -> std::expected<std::vector<float>, ModelError> {
                          return std::vector<float>(x, x + in.batch * config_.hidden_size);
                      });
}

std::expected<std::vector<float>, ModelError> BertModel::embed(const BertInput& in) const {
    const size_t N = in.batch * in.seq;
    return run_leased(in, false, [&](const float* x) {
        // Declared outside the `if` because `mask` may point into it until pooling returns.
        std::vector<uint8_t> ones;
        std::span<const uint8_t> mask = in.attention_mask;
        if (mask.empty()) {
            ones.assign(N, 1);
            mask = ones;
        }
        return mean_pool_normalize(std::span<const float>(x, N * config_.hidden_size), mask,
                                   in.batch, in.seq, config_.hidden_size);
    });
}

// Averages the kept tokens of each sequence and scales the mean to length 1. Unlike in the passes
// above, the mask must be given in full. One sequence that cannot be pooled fails the whole batch.
std::expected<std::vector<float>, ModelError> mean_pool_normalize(
    std::span<const float> hidden, std::span<const uint8_t> attention_mask, size_t batch,
    size_t seq, size_t dim) {
    if (hidden.size() != batch * seq * dim || attention_mask.size() != batch * seq) {
        return model_failure(Kind::InvalidInput, "pooling input sizes do not match");
    }
    std::vector<float> out(batch * dim, 0.0f);
    for (size_t b = 0; b < batch; ++b) {
        float* o = out.data() + b * dim;
        float count = 0;
        for (size_t t = 0; t < seq; ++t) {
            const float m = attention_mask[b * seq + t] != 0 ? 1.0f : 0.0f;
            if (m == 0.0f) {
                continue;
            }
            count += m;
            const float* h = hidden.data() + (b * seq + t) * dim;
            for (size_t j = 0; j < dim; ++j) {
                o[j] += h[j];
            }
        }
        // Stops a division by zero for a sequence whose mask is all zero.
        if (count == 0) {
            return model_failure(Kind::InvalidInput, "attention mask keeps no token");
        }
        // Summed in double, so squares of large floats do not overflow. A mean of (3, 4) gives 25,
        // a norm of 5 and the output (0.6, 0.8).
        double ss = 0;
        for (size_t j = 0; j < dim; ++j) {
            o[j] /= count;
            ss += static_cast<double>(o[j]) * o[j];
        }
        // The negated comparison catches NaN as well as a zero vector; the second test catches
        // infinity.
        if (!(ss > 0) || !std::isfinite(ss)) {
            return model_failure(Kind::InvalidInput,
                                 "pooled vector has no finite length to normalise");
        }
        const auto norm = static_cast<float>(std::sqrt(ss));
        for (size_t j = 0; j < dim; ++j) {
            o[j] /= norm;
        }
    }
    return out;
}

// Shifts the bits out explicitly, so the bytes are the same whatever the byte order of the
// machine: 1.0 is 0x3F800000 and becomes 00 00 80 3F.
std::vector<uint8_t> vector_to_le_bytes(std::span<const float> v) {
    std::vector<uint8_t> out(v.size() * 4);
    for (size_t i = 0; i < v.size(); ++i) {
        const auto bits = std::bit_cast<uint32_t>(v[i]);
        out[4 * i] = static_cast<uint8_t>(bits);
        out[4 * i + 1] = static_cast<uint8_t>(bits >> 8);
        out[4 * i + 2] = static_cast<uint8_t>(bits >> 16);
        out[4 * i + 3] = static_cast<uint8_t>(bits >> 24);
    }
    return out;
}

}  // namespace corvanta_inference
