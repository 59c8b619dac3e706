/*
 * Gives each passage a raw relevance logit for a query: both are joined into one token sequence,
 * run through a BERT encoder, and the first token's state goes through a tanh pooler and a linear
 * classifier computed here. The load step reads tokenizer, config and weights, checks that they
 * fit together and freezes them in a const Model, which scoring only reads. Failures travel as
 * values: helpers return plain strings, and the public methods wrap them with a step or a kind.
 * Scores keep the order of the passages, and one passage that cannot be encoded fails the whole
 * call.
 */
#include "corvanta/passage_reranker.hpp"

#include "base/text.hpp"
#include "models/bert.hpp"
#include "safetensors/safetensors.hpp"
#include "tokenizer/tokenizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>

namespace corvanta_core {

namespace ci = corvanta_inference;

namespace {

// 1 MiB, or 1,048,576 bytes; a file of exactly this size is still read.
constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;
// Pairs of one forward pass at most.
constexpr std::size_t kBatchPairs = 16;

RerankerError load_error(std::string step, std::string cause) {
    return RerankerError{{RerankerErrorKind::Load, std::move(step), std::move(cause)}};
}

RerankerError score_error(std::string message) {
    return RerankerError{{RerankerErrorKind::Score, std::move(message)}};
}

// The size is checked before memory is taken for the text. An empty file gives an empty string,
// which is left to the config parser to judge.
std::expected<std::string, std::string> read_text(const std::string& path) {
    std::error_code ec;
    // This overload reports a missing file through ec, where the one without it would throw.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::unexpected(path + ": " + ec.message());
    }
    if (size > kMaxConfigBytes) {
        return std::unexpected(path + ": file too large");
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // A file that could not be opened also ends up here, as does one that shrank after its size
    // was taken.
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
        return std::unexpected(path + ": read failed");
    }
    return text;
}

// A tensor of the head as floats, of `count` values.
std::expected<std::vector<float>, std::string> head_tensor(const ci::SafeTensors& weights,
                                                           const std::string& name,
                                                           std::size_t count) {
    const ci::SafeTensorInfo* info = weights.find(name);
    if (info == nullptr) {
        return std::unexpected("no tensor " + name);
    }
    auto values = weights.to_f32(*info);
    if (!values) {
        return std::unexpected(name + ": " + values.error().display());
    }
    // The scoring loops index these vectors without bounds checks, so a wrong length has to be
    // stopped here. Only the number of values is compared, not the shape: a classifier weight
    // stored as [1, hidden] passes as `hidden` values.
    if (values->size() != count) {
        return std::unexpected(name + ": " + std::to_string(values->size()) + " values, expected " +
                               std::to_string(count));
    }
    return std::move(*values);
}

}  // namespace

// Filled by position in load, so the order of members must match the initialiser there; cls and
// sep share a type, and swapping them would still compile.
struct PassageReranker::Model {
    ci::BertModel encoder;
    ci::tokenizer::Tokenizer tokenizer;
    std::uint32_t cls = 0;
    std::uint32_t sep = 0;
    // Longest sequence in tokens, with the three special tokens counted in.
    std::size_t window = 0;
    // Row-major: output o uses the values from o * hidden up to, but not including, (o + 1) *
    // hidden.
    std::vector<float> pooler_weight;      // [hidden, hidden]
    std::vector<float> pooler_bias;        // [hidden]
    std::vector<float> classifier_weight;  // [hidden]
    float classifier_bias = 0;
};

std::expected<PassageReranker, RerankerError> PassageReranker::load(
    const std::string& weights_path, const std::string& tokenizer_path,
    const std::string& config_path, RerankerPrecision precision) {
    auto tokenizer = ci::tokenizer::Tokenizer::from_file(tokenizer_path);
    if (!tokenizer) {
        return std::unexpected(load_error("load tokenizer", tokenizer.error().display()));
    }
    auto config_text = read_text(config_path);
    if (!config_text) {
        return std::unexpected(load_error("read model config.json", config_text.error()));
    }
    auto config = ci::BertConfig::parse(*config_text);
    if (!config) {
        return std::unexpected(load_error("parse model config.json", config.error().display()));
    }
    auto weights = ci::SafeTensors::open(weights_path);
    if (!weights) {
        return std::unexpected(load_error("decode safetensors", weights.error().display()));
    }
    // Token ids index the model's embedding table, so the tokenizer may know fewer tokens than the
    // model but not more. Two segment types are needed because score marks the query with 0 and
    // the passage with 1.
    if (tokenizer->vocab_size() > config->vocab_size || config->type_vocab_size < 2) {
        return std::unexpected(load_error("build BertModel",
                                          "the tokenizer or the segment types "
                                          "do not match the model"));
    }
    // The precision concerns the encoder alone; the head below is read as floats either way.
    auto encoder = ci::BertModel::from_safetensors(
        *weights, *config, nullptr,
        precision == RerankerPrecision::Int8 ? ci::BertWeights::Int8 : ci::BertWeights::Float);
    if (!encoder) {
        return std::unexpected(load_error("build BertModel", encoder.error().display()));
    }
    const std::size_t hidden = config->hidden_size;
    auto pooler_weight = head_tensor(*weights, "bert.pooler.dense.weight", hidden * hidden);
    auto pooler_bias = head_tensor(*weights, "bert.pooler.dense.bias", hidden);
    auto classifier_weight = head_tensor(*weights, "classifier.weight", hidden);
    auto classifier_bias = head_tensor(*weights, "classifier.bias", 1);
    // The four results are checked together, and the first failed one in this order is reported.
    // This must stay ahead of the moves below, which dereference all four.
    for (const auto* part : {&pooler_weight, &pooler_bias, &classifier_weight, &classifier_bias}) {
        if (!*part) {
            return std::unexpected(load_error("build the classification head", part->error()));
        }
    }
    const auto cls = tokenizer->token_to_id("[CLS]");
    const auto sep = tokenizer->token_to_id("[SEP]");
    if (!cls || !sep) {
        return std::unexpected(load_error("load tokenizer", "no [CLS] or [SEP] token"));
    }
    // Positions past max_position_embeddings have no embedding, so the model's own limit wins when
    // it is the smaller one.
    const std::size_t window = std::min(config->max_position_embeddings, kPairTokens);
    // The tokenizer is kept without its own truncation and padding because score cuts by its own
    // budget and pads per batch; padding added earlier would be counted as text.
    return PassageReranker(std::make_shared<const Model>(
        Model{std::move(*encoder), tokenizer->without_truncation_and_padding(), *cls, *sep, window,
              std::move(*pooler_weight), std::move(*pooler_bias), std::move(*classifier_weight),
              classifier_bias->front()}));
}

// Builds all pairs first, then encodes them in batches, so a bad passage is found before any
// forward pass. The query is checked even when there are no passages: an empty query is then an
// error, a good one gives an empty result.
std::expected<std::vector<float>, RerankerError> PassageReranker::score(
    std::string_view query, std::span<const std::string_view> passages) const {
    const Model& m = *model_;
    const auto tokens =
        [&m](std::string_view text) -> std::expected<std::vector<std::uint32_t>, RerankerError> {
        const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(text);
        // Text of whitespace alone counts as empty. It is an error and not a low score, so a
        // successful result has exactly one score per passage.
        if (trimmed.empty()) {
            return std::unexpected(score_error("cannot score empty text"));
        }
        auto encoded = m.tokenizer.encode(trimmed, false);
        if (!encoded) {
            return std::unexpected(score_error("tokenize: " + encoded.error().display()));
        }
        return std::move(encoded->ids);
    };
    auto question = tokens(query);
    if (!question) {
        return std::unexpected(std::move(question.error()));
    }
    // The query keeps at most half the window; the passage fills the rest.
    if (question->size() > m.window / 2) {
        // Drops the end of the query; with a window of 512, tokens 257 and up are lost.
        question->resize(m.window / 2);
    }
    struct Pair {
        std::vector<std::uint32_t> ids, types;
    };
    std::vector<Pair> pairs;
    pairs.reserve(passages.size());
    for (const std::string_view passage : passages) {
        auto text = tokens(passage);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        // The 3 stands for one [CLS] and two [SEP]. With a window of 512 and a query cut to 256,
        // 253 passage tokens fit: 1 + 256 + 1 + 253 + 1 = 512.
        const std::size_t room = m.window - question->size() - 3;
        if (text->size() > room) {
            text->resize(room);
        }
        Pair p;
        p.ids.push_back(m.cls);
        p.ids.insert(p.ids.end(), question->begin(), question->end());
        p.ids.push_back(m.sep);
        // Must run before the passage is appended, so that segment 0 covers [CLS], the query and
        // the first [SEP]; the later resize fills only the new places with 1. A query of 2 tokens
        // and a passage of 3 give 8 ids with types 0 0 0 0 1 1 1 1.
        p.types.assign(p.ids.size(), 0);
        p.ids.insert(p.ids.end(), text->begin(), text->end());
        p.ids.push_back(m.sep);
        p.types.resize(p.ids.size(), 1);
        pairs.push_back(std::move(p));
    }
    const std::size_t hidden = m.encoder.config().hidden_size;
    std::vector<float> out;
    out.reserve(pairs.size());
    // 40 passages run as batches of 16, 16 and 8.
    for (std::size_t start = 0; start < pairs.size(); start += kBatchPairs) {
        const std::size_t batch = std::min(kBatchPairs, pairs.size() - start);
        // Padding goes only as far as the longest pair of this batch, not to the full window.
        std::size_t seq = 0;
        for (std::size_t b = 0; b < batch; ++b) {
            seq = std::max(seq, pairs[start + b].ids.size());
        }
        // Flat rows of seq values, pair b starting at b * seq. Pairs of 8 and 5 ids give seq 8;
        // the second row starts at index 8 and its last 3 places keep mask 0, which marks them as
        // padding.
        std::vector<std::uint32_t> ids(batch * seq, 0);
        std::vector<std::uint32_t> types(batch * seq, 0);
        std::vector<std::uint8_t> mask(batch * seq, 0);
        for (std::size_t b = 0; b < batch; ++b) {
            const Pair& p = pairs[start + b];
            std::ranges::copy(p.ids, ids.begin() + static_cast<std::ptrdiff_t>(b * seq));
            std::ranges::copy(p.types, types.begin() + static_cast<std::ptrdiff_t>(b * seq));
            std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(b * seq), p.ids.size(), 1);
        }
        // The head reads the first token's state alone.
        auto states = m.encoder.forward_first(ci::BertInput{ids, types, mask, batch, seq});
        if (!states) {
            return std::unexpected(score_error("encode: " + states.error().display()));
        }
        // The loop below reads batch * hidden floats through a raw pointer, so the length must be
        // right first.
        if (states->size() != batch * hidden) {
            return std::unexpected(score_error("encode: wrong state length"));
        }
        for (std::size_t b = 0; b < batch; ++b) {
            // The first token's state, through the pooler and the classifier.
            const float* first = states->data() + b * hidden;
            // Sums are kept in double and narrowed to float once at the end, which limits rounding
            // over the many additions.
            double logit = m.classifier_bias;
            for (std::size_t o = 0; o < hidden; ++o) {
                double sum = m.pooler_bias[o];
                const float* row = m.pooler_weight.data() + o * hidden;
                for (std::size_t i = 0; i < hidden; ++i) {
                    sum += static_cast<double>(row[i]) * static_cast<double>(first[i]);
                }
                logit += std::tanh(sum) * static_cast<double>(m.classifier_weight[o]);
            }
            // No sigmoid is applied, so a score can be negative or above 1.
            out.push_back(static_cast<float>(logit));
        }
    }
    return out;
}

}  // namespace corvanta_core
