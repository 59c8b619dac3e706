#include "api/sentence_embedder.hpp"

#include "base/text.hpp"
#include "models/bert.hpp"
#include "safetensors/safetensors.hpp"
#include "tokenizer/tokenizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

namespace corvanta_core::api {

namespace ci = corvanta_inference;

namespace {

// A config.json is a few hundred bytes; anything this large is not one.
constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;
// Tensors of one encoder layer (four projections, two feed-forward layers, two norms; each with
// weight and bias) and of the embeddings.
constexpr std::size_t kTensorsPerLayer = 16;
constexpr std::size_t kEmbeddingTensors = 5;

// A failed loading step: `step` names it, `cause` says what went wrong.
EmbedderError load_error(std::string step, std::string cause) {
    return EmbedderError{{EmbedderErrorKind::Load, std::move(step), std::move(cause)}};
}

// The whole of a file, at most `max_bytes` of it.
std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path,
                                                                std::uintmax_t max_bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::unexpected(path + ": " + ec.message());
    }
    if (size > max_bytes) {
        return std::unexpected(path + ": file too large");
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
        in.peek() != std::char_traits<char>::eof()) {
        return std::unexpected(path + ": read failed or the file changed while read");
    }
    return bytes;
}

// What the configuration must say before any weight is allocated from it: vectors of the length
// the storage keeps, and no more layers than the weights file can hold.
std::expected<void, std::string> check_config(const ci::BertConfig& config,
                                              const ci::SafeTensors& weights) {
    if (config.hidden_size != kEmbeddingDimensions) {
        return std::unexpected("hidden size " + std::to_string(config.hidden_size) + ", expected " +
                               std::to_string(kEmbeddingDimensions));
    }
    if (config.num_attention_heads == 0 || config.hidden_size % config.num_attention_heads != 0) {
        return std::unexpected("hidden size not divisible by the heads");
    }
    // Every layer needs its tensors in the file, so the layer count is bounded by it.
    const std::size_t tensors = weights.tensors().size();
    if (config.num_hidden_layers == 0 || tensors < kEmbeddingTensors ||
        config.num_hidden_layers > (tensors - kEmbeddingTensors) / kTensorsPerLayer) {
        return std::unexpected(std::to_string(config.num_hidden_layers) +
                               " layers do not match the weights file");
    }
    if (config.max_position_embeddings < 2 || config.vocab_size == 0) {
        return std::unexpected("no room for a sentence");
    }
    return {};
}

}  // namespace

struct SentenceEmbedder::Model {
    ci::BertModel encoder;
    // The file's tokenizer without its truncation and padding: a text is cut into windows here,
    // and a batch is padded to its longest window only.
    ci::tokenizer::Tokenizer tokenizer;
    // The tokens the tokenizer's template puts before and after one text ([CLS] and [SEP]).
    std::vector<std::uint32_t> prefix;
    std::vector<std::uint32_t> suffix;
    // The most tokens the encoder reads at once, the template's included.
    std::size_t window = 0;

    // The text's windows of at most `window` tokens, each framed by the template's tokens, with
    // the number of the text's own tokens in each.
    struct Window {
        std::vector<std::uint32_t> ids;
        std::size_t text_tokens = 0;
    };
    [[nodiscard]] EmbedderResult<std::vector<Window>> windows(std::string_view text) const;
};

namespace {

// The sequence length all-MiniLM-L6-v2 is published with: its position table has 512 rows, but
// it is meant to read at most 256 tokens at once (its tokenizer file says 128, a setting of its
// training). Longer texts are read in windows of this length.
constexpr std::size_t kPublishedSequenceLimit = 256;

EmbedderError embed_error(std::string message) {
    return EmbedderError{{EmbedderErrorKind::Embed, std::move(message)}};
}

// The tokens the template adds around one text: what encoding with them adds to encoding
// without them, found on a probe text that the tokenizer encodes to tokens of its own ("a", else
// the first plain word of its vocabulary).
std::expected<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>, std::string>
template_frame(const ci::tokenizer::Tokenizer& tokenizer) {
    std::vector<std::string> probes{"a"};
    std::vector<std::pair<std::uint32_t, std::string>> words;
    for (const auto& [token, id] : tokenizer.vocab()) {
        if (!tokenizer.is_special(id) && !token.empty() && std::ranges::all_of(token, [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            })) {
            words.emplace_back(id, token);
        }
    }
    std::ranges::sort(words);
    for (auto& [id, token] : words) {
        probes.push_back(std::move(token));
    }
    std::string last_error = "no probe text";
    for (const std::string& probe : probes) {
        auto with = tokenizer.encode(probe, true);
        auto without = tokenizer.encode(probe, false);
        if (!with || !without) {
            last_error = (with ? without.error() : with.error()).display();
            continue;
        }
        const auto& all = with->ids;
        const auto& own = without->ids;
        if (own.empty()) {
            continue;
        }
        for (std::size_t start = 0; start + own.size() <= all.size(); ++start) {
            if (std::equal(own.begin(), own.end(),
                           all.begin() + static_cast<std::ptrdiff_t>(start))) {
                return std::pair{
                    std::vector<std::uint32_t>(all.begin(),
                                               all.begin() + static_cast<std::ptrdiff_t>(start)),
                    std::vector<std::uint32_t>(
                        all.begin() + static_cast<std::ptrdiff_t>(start + own.size()), all.end())};
            }
        }
        return std::unexpected("the tokenizer's template changes the text's own tokens");
    }
    return std::unexpected(last_error);
}

}  // namespace

EmbedderResult<std::vector<SentenceEmbedder::Model::Window>> SentenceEmbedder::Model::windows(
    std::string_view text) const {
    const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return std::unexpected(embed_error("cannot embed empty text"));
    }
    auto encoded = tokenizer.encode(trimmed, false);
    if (!encoded) {
        return std::unexpected(embed_error("tokenize: " + encoded.error().display()));
    }
    const std::vector<std::uint32_t>& own = encoded->ids;
    if (own.empty() && prefix.empty() && suffix.empty()) {
        return std::unexpected(embed_error("tokenize: no tokens"));
    }
    const std::size_t per_window = window - prefix.size() - suffix.size();
    std::vector<Window> out;
    std::size_t start = 0;
    do {
        const std::size_t count = std::min(per_window, own.size() - start);
        Window w;
        w.ids.reserve(prefix.size() + count + suffix.size());
        w.ids.insert(w.ids.end(), prefix.begin(), prefix.end());
        w.ids.insert(w.ids.end(), own.begin() + static_cast<std::ptrdiff_t>(start),
                     own.begin() + static_cast<std::ptrdiff_t>(start + count));
        w.ids.insert(w.ids.end(), suffix.begin(), suffix.end());
        w.text_tokens = count;
        out.push_back(std::move(w));
        start += count;
    } while (start < own.size());
    return out;
}

EmbedderResult<SentenceEmbedder> SentenceEmbedder::load(const std::string& weights_path,
                                                        const std::string& tokenizer_path,
                                                        const std::string& config_path,
                                                        EmbedderPrecision precision) {
    auto tokenizer = ci::tokenizer::Tokenizer::from_file(tokenizer_path);
    if (!tokenizer) {
        return std::unexpected(load_error("load tokenizer: " + tokenizer.error().display(), {}));
    }
    auto config_bytes = read_file(config_path, kMaxConfigBytes);
    if (!config_bytes) {
        return std::unexpected(load_error("read model config.json", config_bytes.error()));
    }
    auto config = ci::BertConfig::parse(std::string_view(
        reinterpret_cast<const char*>(config_bytes->data()), config_bytes->size()));
    if (!config) {
        return std::unexpected(load_error("parse model config.json", config.error().display()));
    }
    auto weight_bytes = read_file(weights_path, std::numeric_limits<std::uintmax_t>::max());
    if (!weight_bytes) {
        return std::unexpected(load_error("read weights", weight_bytes.error()));
    }
    auto weights = ci::SafeTensors::parse(std::move(*weight_bytes));
    if (!weights) {
        return std::unexpected(load_error("decode safetensors", weights.error().display()));
    }
    if (auto checked = check_config(*config, *weights); !checked) {
        return std::unexpected(load_error("build BertModel", checked.error()));
    }
    // Ids beyond the encoder's vocabulary would index past its embedding table.
    if (tokenizer->vocab_size() > config->vocab_size) {
        return std::unexpected(
            load_error("build BertModel", std::to_string(tokenizer->vocab_size()) +
                                              " tokenizer tokens for a vocabulary of " +
                                              std::to_string(config->vocab_size)));
    }
    auto encoder = ci::BertModel::from_safetensors(
        *weights, *config, nullptr,
        precision == EmbedderPrecision::Int8 ? ci::BertWeights::Int8 : ci::BertWeights::Float);
    if (!encoder) {
        return std::unexpected(load_error("build BertModel", encoder.error().display()));
    }
    ci::tokenizer::Tokenizer unbounded = tokenizer->without_truncation_and_padding();
    auto frame = template_frame(unbounded);
    if (!frame) {
        return std::unexpected(load_error("load tokenizer: " + frame.error(), {}));
    }
    const std::size_t window = std::min(config->max_position_embeddings, kPublishedSequenceLimit);
    if (window <= frame->first.size() + frame->second.size()) {
        return std::unexpected(load_error("build BertModel", "no room for a sentence"));
    }
    return SentenceEmbedder(std::make_shared<const Model>(
        Model{std::move(*encoder), std::move(unbounded), std::move(frame->first),
              std::move(frame->second), window}));
}

EmbedderResult<std::vector<float>> SentenceEmbedder::embed(std::string_view text) const {
    const std::string_view one[] = {text};
    return std::move(embed_all(one).front());
}

std::vector<EmbedderResult<std::vector<float>>> SentenceEmbedder::embed_all(
    std::span<const std::string_view> texts) const {
    // Tokens of one batch (padding included) and windows of one batch at most.
    constexpr std::size_t kBatchTokens = 2048;
    constexpr std::size_t kBatchWindows = 64;
    std::vector<EmbedderResult<std::vector<float>>> out(
        texts.size(), std::unexpected(embed_error("not embedded")));
    struct Pending {
        std::size_t text;
        Model::Window window;
    };
    std::vector<Pending> pending;
    pending.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto windows = model_->windows(texts[i]);
        if (!windows) {
            out[i] = std::unexpected(std::move(windows.error()));
            continue;
        }
        for (Model::Window& w : *windows) {
            pending.push_back(Pending{i, std::move(w)});
        }
    }
    // Windows of similar length share a batch, padded to its longest: little of it is padding.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return a.window.ids.size() < b.window.ids.size();
    });
    // A text's vector is the mean of its windows' vectors, each weighted by the text's tokens in
    // it, scaled to unit length again; a text of one window keeps that window's vector.
    std::vector<std::vector<double>> sums(texts.size());
    std::vector<std::size_t> windows_left(texts.size(), 0);
    for (const Pending& p : pending) {
        ++windows_left[p.text];
    }
    std::vector<bool> failed(texts.size(), false);
    const auto add = [&](std::size_t text, std::span<const float> vector, std::size_t weight) {
        if (failed[text]) {
            return;
        }
        if (windows_left[text] == 1 && sums[text].empty()) {
            out[text] = std::vector<float>(vector.begin(), vector.end());
            windows_left[text] = 0;
            return;
        }
        if (sums[text].empty()) {
            sums[text].assign(kEmbeddingDimensions, 0.0);
        }
        for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) {
            sums[text][d] += static_cast<double>(vector[d]) * static_cast<double>(weight);
        }
        if (--windows_left[text] > 0) {
            return;
        }
        double squares = 0;
        for (const double x : sums[text]) {
            squares += x * x;
        }
        const double length = std::sqrt(squares);
        std::vector<float> mean(kEmbeddingDimensions, 0.0f);
        for (std::size_t d = 0; d < kEmbeddingDimensions && length > 0; ++d) {
            mean[d] = static_cast<float>(sums[text][d] / length);
        }
        out[text] = std::move(mean);
        sums[text] = {};
    };
    const auto fail = [&](std::size_t text, EmbedderError error) {
        out[text] = std::unexpected(std::move(error));
        failed[text] = true;
        windows_left[text] = 0;
        sums[text] = {};
    };
    std::size_t start = 0;
    while (start < pending.size()) {
        std::size_t end = start + 1;
        while (end < pending.size() && end - start < kBatchWindows &&
               (end - start + 1) * pending[end].window.ids.size() <= kBatchTokens) {
            ++end;
        }
        const std::size_t batch = end - start;
        const std::size_t seq = pending[end - 1].window.ids.size();
        std::vector<std::uint32_t> ids(batch * seq, 0);
        std::vector<std::uint8_t> mask(batch * seq, 0);
        for (std::size_t b = 0; b < batch; ++b) {
            const std::vector<std::uint32_t>& w = pending[start + b].window.ids;
            std::copy(w.begin(), w.end(), ids.begin() + static_cast<std::ptrdiff_t>(b * seq));
            std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(b * seq), w.size(), 1);
        }
        const std::vector<std::uint32_t> type_ids(batch * seq, 0);
        auto vectors = model_->encoder.embed(ci::BertInput{ids, type_ids, mask, batch, seq});
        if (vectors && vectors->size() == batch * kEmbeddingDimensions) {
            for (std::size_t b = 0; b < batch; ++b) {
                const Pending& p = pending[start + b];
                add(p.text,
                    std::span<const float>(*vectors).subspan(b * kEmbeddingDimensions,
                                                             kEmbeddingDimensions),
                    p.window.text_tokens);
            }
        } else if (batch == 1) {
            fail(pending[start].text,
                 embed_error(vectors ? "encode: wrong vector length"
                                     : "encode: " + vectors.error().display()));
        } else {
            // A batch the encoder refuses is read window by window, so that each text gets its
            // own answer.
            for (std::size_t b = start; b < end; ++b) {
                const std::vector<std::uint32_t>& w = pending[b].window.ids;
                const std::vector<std::uint8_t> ones(w.size(), 1);
                const std::vector<std::uint32_t> zeros(w.size(), 0);
                auto v = model_->encoder.embed(ci::BertInput{w, zeros, ones, 1, w.size()});
                if (v && v->size() == kEmbeddingDimensions) {
                    add(pending[b].text, *v, pending[b].window.text_tokens);
                } else {
                    fail(pending[b].text, embed_error(v ? "encode: wrong vector length"
                                                        : "encode: " + v.error().display()));
                }
            }
        }
        start = end;
    }
    return out;
}

std::vector<std::uint8_t> vector_to_bytes(const std::vector<float>& vector) {
    return ci::vector_to_le_bytes(vector);
}

}  // namespace corvanta_core::api
