// Tokenizers built from the vocabulary metadata of GGUF model files.

#include <algorithm>

#include "base/text.hpp"
#include "tokenizer/tokenizer_impl.hpp"
#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

namespace {

using Kind = TokenizerError::Kind;

// The check in from_gguf uses n > kMaxGgufTokens, so exactly this many tokens is still accepted.
// The bound also keeps every token index within 32 bits, which the casts to std::uint32_t rely on.
constexpr std::size_t kMaxGgufTokens = 4'000'000;

// Digits go in groups of up to three, so "1234" splits into "123" and "4". The \s+(?!\S) branch
// leaves the last space of a run to the next word: "a  b" gives "a", " " and " b".
constexpr const char* kLlama3Pattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
// Unlike the Llama-3 expression, \p{N} has no repeat count, so "1234" becomes four pieces. The
// contractions ignore case through character classes instead of an inline flag.
constexpr const char* kQwen2Pattern =
    R"((?:'[sS]|'[tT]|'[rR][eE]|'[vV][eE]|'[mM]|'[lL][lL]|'[dD])|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

std::unexpected<TokenizerError> fail(Kind kind, std::string message) {
    return std::unexpected(make_error(kind, "gguf vocabulary: " + std::move(message)));
}

// Three decisions hang on this list: the split expression, the ignore_merges option and the
// default for adding bos. A name added here changes all of them.
bool is_llama3_family(const std::string& pre) {
    return pre == "llama3" || pre == "llama-bpe" || pre == "llama-v3" || pre == "smaug-bpe" ||
           pre == "dbrx";
}

// Split expression for tokenizer.ggml.pre, or null when unknown.
const char* split_pattern(const std::string& pre) {
    // An absent name is treated like "default" and gets the GPT-2 split; a name that is present
    // but not recognised reaches nullptr and makes from_gguf refuse the vocabulary.
    if (pre.empty() || pre == "default" || pre == "gpt-2" || pre == "gpt2") {
        return kGpt2Pattern;
    }
    if (is_llama3_family(pre)) {
        return kLlama3Pattern;
    }
    if (pre == "qwen2") {
        return kQwen2Pattern;
    }
    return nullptr;
}

// Sets only the literal; code that wants a regular expression sets is_regex explicitly, as the
// split below does.
Pattern literal(std::string s) {
    Pattern p;
    p.literal = std::move(s);
    return p;
}

}  // namespace

// Checks the metadata first, then builds the vocabulary, the parts that depend on the model name,
// the added tokens and finally the bos/eos template. The first problem found ends the load with an
// error.
std::expected<Tokenizer, TokenizerError> Tokenizer::from_gguf(const GgufVocab& v) {
    try {
        const std::size_t n = v.tokens.size();
        if (n == 0) {
            return fail(Kind::Invalid, "no tokens");
        }
        if (n > kMaxGgufTokens) {
            return fail(Kind::Invalid, "too many tokens");
        }
        // Scores and token types may be absent altogether, but when present they run parallel to
        // the tokens and are indexed by token id.
        if (!v.scores.empty() && v.scores.size() != n) {
            return fail(Kind::Invalid, "scores and tokens differ in length");
        }
        if (!v.token_type.empty() && v.token_type.size() != n) {
            return fail(Kind::Invalid, "token types and tokens differ in length");
        }
        // This must come before the template is built, because the special lambda indexes v.tokens
        // with these ids unchecked. With 271 tokens, id 270 passes and 271 is refused.
        for (const auto& id : {v.bos_id, v.eos_id, v.unk_id, v.pad_id}) {
            if (id && *id >= n) {
                return fail(Kind::Invalid,
                            "special token id " + std::to_string(*id) + " out of range");
            }
        }
        const bool llama = v.model == "llama";
        const bool gpt2 = v.model == "gpt2";
        if (!llama && !gpt2) {
            return fail(Kind::Unsupported, "tokenizer model \"" + v.model + "\"");
        }

        std::vector<std::pair<std::string, std::uint32_t>> entries;
        entries.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!corvanta_base::text::is_valid_utf8(v.tokens[i])) {
                return fail(Kind::Invalid, "token " + std::to_string(i) + " is not valid UTF-8");
            }
            // The position in the list is the token id. The text is copied because v.tokens is
            // read again further down.
            entries.emplace_back(v.tokens[i], static_cast<std::uint32_t>(i));
        }
        auto vocab = Vocab::build(std::move(entries), true);
        if (!vocab) {
            return fail(Kind::Invalid, vocab.error());
        }

        auto impl = std::make_shared<Impl>();
        bool add_bos = llama;
        std::string space_marker = "\xE2\x96\x81";
        bool add_space_prefix = v.add_space_prefix.value_or(true);

        if (llama) {
            std::vector<NormalizerPtr> steps;
            // Must agree with the StripDecoder step below: the marker put in front of the text
            // here comes back as a leading space when decoding, and that step removes it.
            if (add_space_prefix) {
                steps.push_back(std::make_shared<PrependNormalizer>(space_marker));
            }
            steps.push_back(std::make_shared<ReplaceNormalizer>(literal(" "), space_marker));
            impl->normalizer = std::make_shared<SequenceNormalizer>(std::move(steps));
            impl->model = std::make_shared<ScoredBpeModel>(std::move(*vocab), v.scores, v.unk_id);
            std::vector<DecoderPtr> decoders;
            // The order matters. Markers become spaces before the tokens are fused, and fusing
            // comes before stripping, because StripDecoder works on each token: unfused, "▁hello"
            // "▁hello" would decode to "hellohello" instead of "hello hello".
            decoders.push_back(std::make_shared<ReplaceDecoder>(literal(space_marker), " "));
            decoders.push_back(std::make_shared<ByteFallbackDecoder>());
            decoders.push_back(std::make_shared<FuseDecoder>());
            if (add_space_prefix) {
                decoders.push_back(std::make_shared<StripDecoder>(" ", 1, 0));
            }
            impl->decoder = std::make_shared<SequenceDecoder>(std::move(decoders));
        } else {
            const char* pattern = split_pattern(v.pre);
            if (pattern == nullptr) {
                return fail(Kind::Unsupported, "pre-tokenizer \"" + v.pre + "\"");
            }
            auto regex = Regex::compile(pattern);
            if (!regex) {
                return fail(Kind::Invalid, "split expression: " + regex.error());
            }
            Pattern split;
            split.is_regex = true;
            split.regex = std::move(*regex);
            std::vector<PreTokenizerPtr> steps;
            steps.push_back(std::make_shared<SplitPreTokenizer>(std::move(split),
                                                                SplitBehavior::Isolated, false));
            // Both options are off because the Split step has already cut the text with the chosen
            // expression and no space is to be put in front.
            steps.push_back(std::make_shared<ByteLevelPreTokenizer>(false, false));
            impl->pre_tokenizer = std::make_shared<SequencePreTokenizer>(std::move(steps));
            std::vector<std::pair<std::string, std::string>> merges;
            merges.reserve(v.merges.size());
            for (std::size_t i = 0; i < v.merges.size(); ++i) {
                const std::string& m = v.merges[i];
                // The search starts at index 1, so the left token has at least one character.
                // "Hell o" gives "Hell" and "o"; further spaces stay in the right token, and "ab "
                // is refused because nothing follows the space.
                const std::size_t space = m.find(' ', 1);
                if (space == std::string::npos || space + 1 >= m.size()) {
                    return fail(Kind::Invalid, "merge " + std::to_string(i) + " is not two tokens");
                }
                merges.emplace_back(m.substr(0, space), m.substr(space + 1));
            }
            BpeOptions options;
            options.ignore_merges = is_llama3_family(v.pre);
            auto model = BpeModel::create(std::move(*vocab), merges, std::move(options));
            if (!model) {
                return fail(Kind::Invalid, model.error());
            }
            impl->model = std::move(*model);
            impl->decoder = std::make_shared<ByteLevelDecoder>();
            add_bos = is_llama3_family(v.pre);
        }
        // An explicit flag wins even when it is false; the default chosen by model and split
        // counts only when the metadata has no flag.
        add_bos = v.add_bos_token.value_or(add_bos);
        const bool add_eos = v.add_eos_token.value_or(false);

        // Control, user-defined and unknown tokens are matched in the text as whole tokens.
        std::vector<AddedToken> added;
        for (std::size_t i = 0; i < n; ++i) {
            const auto id = static_cast<std::uint32_t>(i);
            // Comparing an id with an empty optional yields false, so special ids that are not set
            // match no token.
            const bool is_named =
                id == v.bos_id || id == v.eos_id || id == v.unk_id || id == v.pad_id;
            GgufTokenType type = GgufTokenType::Normal;
            if (!v.token_type.empty()) {
                type = static_cast<GgufTokenType>(v.token_type[i]);
            }
            // The named ids count as control tokens only when there is no type list. With a list,
            // a bos token typed as normal is not added here.
            const bool control = type == GgufTokenType::Control || type == GgufTokenType::Unknown ||
                                 (v.token_type.empty() && is_named);
            const bool user = type == GgufTokenType::UserDefined;
            if (!control && !user) {
                continue;
            }
            if (v.tokens[i].empty()) {
                continue;
            }
            AddedToken t;
            t.content = v.tokens[i];
            t.id = id;
            // User-defined tokens are also matched whole, but they are not marked special.
            t.special = control;
            added.push_back(std::move(t));
        }
        impl->added = AddedVocabulary(std::move(added), nullptr);

        if (add_bos || add_eos) {
            auto special = [&](std::uint32_t id) {
                TemplatePiece p;
                p.ids.push_back(id);
                p.tokens.push_back(v.tokens[id]);
                return p;
            };
            TemplatePiece a;
            a.is_sequence = true;
            TemplatePiece b;
            b.is_sequence = true;
            b.sequence_b = true;
            b.type_id = 1;
            std::vector<TemplatePiece> single;
            std::vector<TemplatePiece> pair;
            // Both id checks must precede the calls to special below, which dereference the
            // optionals.
            if (add_bos && !v.bos_id) {
                return fail(Kind::Invalid, "add_bos_token is set without a bos token id");
            }
            if (add_eos && !v.eos_id) {
                return fail(Kind::Invalid, "add_eos_token is set without an eos token id");
            }
            if (add_bos) {
                single.push_back(special(*v.bos_id));
            }
            single.push_back(a);
            if (add_eos) {
                single.push_back(special(*v.eos_id));
            }
            // Copied once single is complete, so the first half of a pair equals a lone sequence.
            // With bos 1 and eos 2 both added, the pair is 1 A 2 1 B 2, and the second half
            // carries type id 1.
            pair = single;
            if (add_bos) {
                TemplatePiece p = special(*v.bos_id);
                p.type_id = 1;
                pair.push_back(p);
            }
            pair.push_back(b);
            if (add_eos) {
                TemplatePiece p = special(*v.eos_id);
                p.type_id = 1;
                pair.push_back(p);
            }
            impl->post_processor =
                std::make_shared<TemplateProcessing>(std::move(single), std::move(pair));
        }
        return TokenizerBuilder::make(std::move(impl));
    } catch (const std::exception& ex) {
        // Exceptions derived from std::exception, such as a failed allocation, become an ordinary
        // error result, so callers handle a single error path for them.
        return fail(Kind::Invalid, ex.what());
    }
}

}  // namespace corvanta_inference::tokenizer
