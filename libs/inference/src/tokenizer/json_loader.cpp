// Loading of tokenizer.json files. Every missing, mistyped or unsupported piece becomes an
// error naming where it is.

#include "common/json_text.hpp"
#include "tokenizer/tokenizer_impl.hpp"

namespace corvanta_inference::tokenizer {

namespace {

using json = corvanta_base::json::Value;
using corvanta_base::json::Array;
using Kind = TokenizerError::Kind;

// Carries either a parsed value or an error that already names its place in the document.
template <typename T>
using Result = std::expected<T, TokenizerError>;

// Evaluates expr once; on failure it returns the error from the enclosing function, otherwise it
// declares var with the moved value. It expands to several statements, so it cannot be the body of
// an if without braces, and each var needs a name unused in its scope because var_result is
// declared as well.
#define TK_TRY(var, expr)                             \
    auto var##_result = (expr);                       \
    if (!var##_result)                                \
        return std::unexpected(var##_result.error()); \
    auto var = std::move(*var##_result)

// An empty path stands for the document as a whole, and then the message appears without a prefix.
std::unexpected<TokenizerError> fail(Kind kind, const std::string& path, const std::string& what) {
    return std::unexpected(make_error(kind, path.empty() ? what : path + ": " + what));
}

// "model" and "vocab" give "model.vocab"; with an empty path the key stands alone, without a
// leading dot.
std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// "model.merges" and 3 give "model.merges[3]", counting from zero as the array does.
std::string index(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// Parses with the strict reader: duplicate object members (ambiguous in a vocabulary), text
// after the value and invalid UTF-8 are refused.
Result<json> parse_strict(std::string_view text) {
    auto parsed = detail::parse_model_json(text);
    if (!parsed) {
        // No path is given because a syntax error belongs to the text and not to a particular
        // member.
        return fail(Kind::Parse, "", parsed.error().message);
    }
    return std::move(*parsed);
}

// Treats an explicit null like an absent member, so "padding": null means no padding. Code that
// must tell the two apart uses contains or detail::find_member.
const json* member(const json& obj, std::string_view key) {
    const json* v = detail::find_member(obj, key);
    return v == nullptr || v->is_null() ? nullptr : v;
}

// The fallback applies only to an absent or null member. A value of the wrong type is an error, so
// a flag written as "true" in quotes is not quietly replaced by the default.
Result<bool> get_bool(const json& obj, std::string_view key, bool fallback,
                      const std::string& path) {
    const json* v = member(obj, key);
    if (v == nullptr) {
        return fallback;
    }
    if (!v->is_bool()) {
        return fail(Kind::Parse, join(path, key), "expected a boolean");
    }
    return *v->if_bool();
}

// Has three outcomes: an empty optional for an absent or null member, the string, or an error for
// any other type. The two string getters below build on it.
Result<std::optional<std::string>> get_opt_string(const json& obj, std::string_view key,
                                                  const std::string& path) {
    const json* v = member(obj, key);
    if (v == nullptr) {
        return std::optional<std::string>{};
    }
    if (!v->is_string()) {
        return fail(Kind::Parse, join(path, key), "expected a string");
    }
    // The reader refuses strings that are not valid UTF-8.
    return std::optional<std::string>(*v->if_string());
}

// Turns the empty optional into a "missing" error. An empty string counts as present and is
// returned, so callers that need text must check for that themselves.
Result<std::string> get_string(const json& obj, std::string_view key, const std::string& path) {
    TK_TRY(v, get_opt_string(obj, key, path));
    if (!v) {
        return fail(Kind::Parse, join(path, key), "missing");
    }
    return std::move(*v);
}

Result<std::string> get_string_or(const json& obj, std::string_view key, std::string fallback,
                                  const std::string& path) {
    TK_TRY(v, get_opt_string(obj, key, path));
    return v ? std::move(*v) : std::move(fallback);
}

// The shared check behind ids, lengths and counts; path must already include the key or index,
// since nothing is added to it here.
Result<std::uint64_t> as_uint(const json& v, const std::string& path) {
    if (const auto n = detail::non_negative_integer(v)) {
        return *n;
    }
    return fail(Kind::Parse, path, "expected a non-negative integer");
}

// The range is checked before the cast: 4294967295 is the largest id accepted, and 4294967296
// would otherwise wrap to 0 and name another token.
Result<std::uint32_t> as_id(const json& v, const std::string& path) {
    TK_TRY(n, as_uint(v, path));
    if (n > 0xFFFFFFFFULL) {
        return fail(Kind::Parse, path, "token id out of range");
    }
    return static_cast<std::uint32_t>(n);
}

// An empty optional means absent or null; a value that is present must pass as_uint, and its error
// then carries the joined path.
Result<std::optional<std::uint64_t>> get_opt_uint(const json& obj, std::string_view key,
                                                  const std::string& path) {
    const json* v = member(obj, key);
    if (v == nullptr) {
        return std::optional<std::uint64_t>{};
    }
    TK_TRY(n, as_uint(*v, join(path, key)));
    return std::optional<std::uint64_t>(n);
}

Result<std::uint64_t> get_uint_or(const json& obj, std::string_view key, std::uint64_t fallback,
                                  const std::string& path) {
    TK_TRY(v, get_opt_uint(obj, key, path));
    return v.value_or(fallback);
}

// The result points into the parsed document and is never null on success. It is valid only while
// that document lives, which holds because load keeps root until the tokenizer is built.
Result<const Array*> get_array(const json& obj, std::string_view key, const std::string& path) {
    const json* v = member(obj, key);
    if (v == nullptr) {
        return fail(Kind::Parse, join(path, key), "missing");
    }
    if (!v->is_array()) {
        return fail(Kind::Parse, join(path, key), "expected an array");
    }
    return v->if_array();
}

// Also rejects values that are not objects, so the parsers that call it first can read members
// without checking again.
Result<std::string> type_of(const json& obj, const std::string& path) {
    if (!obj.is_object()) {
        return fail(Kind::Parse, path, "expected an object");
    }
    return get_string(obj, "type", path);
}

// A pattern is an object with exactly one member, which decides whether the text is taken
// literally or compiled. Compiling here makes a bad expression fail the load and not a later
// encode.
Result<Pattern> parse_pattern(const json& obj, std::string_view key, const std::string& path) {
    const std::string p = join(path, key);
    const json* v = member(obj, key);
    if (v == nullptr) {
        return fail(Kind::Parse, p, "missing");
    }
    // Requiring a single member refuses an object with both "String" and "Regex" instead of
    // preferring one. The size is read only after is_object has succeeded.
    if (!v->is_object() || v->if_object()->size() != 1) {
        return fail(Kind::Parse, p, "expected {\"String\": ...} or {\"Regex\": ...}");
    }
    Pattern pattern;
    // contains is also true for a null value, so {"String": null} enters this branch and is
    // reported as missing at "pattern.String".
    if (v->if_object()->contains("String")) {
        TK_TRY(s, get_string(*v, "String", p));
        pattern.literal = std::move(s);
        return pattern;
    }
    if (v->if_object()->contains("Regex")) {
        TK_TRY(s, get_string(*v, "Regex", p));
        auto compiled = Regex::compile(s);
        if (!compiled) {
            return fail(Kind::Invalid, join(p, "Regex"),
                        "bad regular expression: " + compiled.error());
        }
        pattern.is_regex = true;
        pattern.regex = std::move(*compiled);
        return pattern;
    }
    return fail(Kind::Parse, p, "expected {\"String\": ...} or {\"Regex\": ...}");
}

// The fallback covers only an absent member. An unknown name is an error, because another behavior
// would change the token boundaries without notice.
Result<SplitBehavior> parse_behavior(const json& obj, const std::string& path,
                                     SplitBehavior fallback) {
    TK_TRY(s, get_opt_string(obj, "behavior", path));
    if (!s) {
        return fallback;
    }
    if (*s == "Removed") {
        return SplitBehavior::Removed;
    }
    if (*s == "Isolated") {
        return SplitBehavior::Isolated;
    }
    if (*s == "MergedWithPrevious") {
        return SplitBehavior::MergedWithPrevious;
    }
    if (*s == "MergedWithNext") {
        return SplitBehavior::MergedWithNext;
    }
    if (*s == "Contiguous") {
        return SplitBehavior::Contiguous;
    }
    return fail(Kind::Unsupported, join(path, "behavior"), "unknown split behavior \"" + *s + "\"");
}

// Metaspace: "prepend_scheme" (first / always / never), or the older "add_prefix_space".
Result<PrependScheme> parse_prepend_scheme(const json& obj, const std::string& path) {
    TK_TRY(s, get_opt_string(obj, "prepend_scheme", path));
    if (s) {
        if (*s == "first") {
            return PrependScheme::First;
        }
        if (*s == "always") {
            return PrependScheme::Always;
        }
        if (*s == "never") {
            return PrependScheme::Never;
        }
        return fail(Kind::Unsupported, join(path, "prepend_scheme"),
                    "unknown prepend scheme \"" + *s + "\"");
    }
    // Read only when "prepend_scheme" is absent, so the newer key wins if both are given. With
    // neither key the result is Always; the older key can never produce First.
    TK_TRY(add, get_bool(obj, "add_prefix_space", true, path));
    return add ? PrependScheme::Always : PrependScheme::Never;
}

Result<std::string> parse_replacement(const json& obj, const std::string& path) {
    TK_TRY(r, get_string_or(obj, "replacement", "\xE2\x96\x81", path));
    // Only an explicit "" gets here, since an absent key receives the default marker U+2581.
    if (r.empty()) {
        return fail(Kind::Invalid, join(path, "replacement"), "must not be empty");
    }
    return r;
}

// A null value gives a null pointer, which stands for no normalizer. Unknown types are errors,
// because skipping a step would change the text that reaches the model. "Sequence" recurses,
// extending the path at each level.
Result<NormalizerPtr> parse_normalizer(const json& j, const std::string& path) {
    if (j.is_null()) {
        return NormalizerPtr{};
    }
    TK_TRY(type, type_of(j, path));
    if (type == "BertNormalizer") {
        TK_TRY(clean, get_bool(j, "clean_text", true, path));
        TK_TRY(chinese, get_bool(j, "handle_chinese_chars", true, path));
        TK_TRY(lower, get_bool(j, "lowercase", true, path));
        // The default is the value just read for "lowercase", so that must come first:
        // {"lowercase": false} alone also turns accent stripping off.
        TK_TRY(strip, get_bool(j, "strip_accents", lower, path));
        // The constructor takes strip before lower, the reverse of the order in which they are
        // read. All four are booleans, so a swap would compile unnoticed.
        return std::make_shared<BertNormalizer>(clean, chinese, strip, lower);
    }
    if (type == "NFC") {
        return std::make_shared<UnicodeNormalizer>(UnicodeForm::Nfc);
    }
    if (type == "NFD") {
        return std::make_shared<UnicodeNormalizer>(UnicodeForm::Nfd);
    }
    if (type == "NFKC") {
        return std::make_shared<UnicodeNormalizer>(UnicodeForm::Nfkc);
    }
    if (type == "NFKD") {
        return std::make_shared<UnicodeNormalizer>(UnicodeForm::Nfkd);
    }
    if (type == "Lowercase") {
        return std::make_shared<LowercaseNormalizer>();
    }
    if (type == "StripAccents") {
        return std::make_shared<StripAccentsNormalizer>();
    }
    if (type == "Strip") {
        TK_TRY(left, get_bool(j, "strip_left", true, path));
        TK_TRY(right, get_bool(j, "strip_right", true, path));
        return std::make_shared<StripNormalizer>(left, right);
    }
    if (type == "Prepend") {
        TK_TRY(prefix, get_string(j, "prepend", path));
        return std::make_shared<PrependNormalizer>(std::move(prefix));
    }
    if (type == "Replace") {
        // Reported under "pattern", so a bad expression inside a sequence is named in full, for
        // example "normalizer.normalizers[1].pattern.Regex".
        TK_TRY(pattern, parse_pattern(j, "pattern", path));
        TK_TRY(content, get_string(j, "content", path));
        return std::make_shared<ReplaceNormalizer>(std::move(pattern), std::move(content));
    }
    if (type == "Sequence") {
        TK_TRY(list, get_array(j, "normalizers", path));
        std::vector<NormalizerPtr> steps;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string p = index(join(path, "normalizers"), i);
            // A null is fine for the whole normalizer but not for a step: the recursive call would
            // return a null pointer, and that would end up in the list.
            if ((*list)[i].is_null()) {
                return fail(Kind::Parse, p, "expected an object");
            }
            TK_TRY(step, parse_normalizer((*list)[i], p));
            steps.push_back(std::move(step));
        }
        return std::make_shared<SequenceNormalizer>(std::move(steps));
    }
    return fail(Kind::Unsupported, path, "normalizer type \"" + type + "\"");
}

// Has the same shape as parse_normalizer: null means no pre-tokenizer, each known type reads its
// own options, and a sequence recurses.
Result<PreTokenizerPtr> parse_pre_tokenizer(const json& j, const std::string& path) {
    if (j.is_null()) {
        return PreTokenizerPtr{};
    }
    TK_TRY(type, type_of(j, path));
    if (type == "ByteLevel") {
        // Both options default to true here, whereas the GGUF loader passes false for both, so a
        // file that wants its own Split step alone must set "use_regex" to false.
        TK_TRY(prefix, get_bool(j, "add_prefix_space", true, path));
        TK_TRY(regex, get_bool(j, "use_regex", true, path));
        return std::make_shared<ByteLevelPreTokenizer>(prefix, regex);
    }
    if (type == "Split") {
        TK_TRY(pattern, parse_pattern(j, "pattern", path));
        TK_TRY(behavior, parse_behavior(j, path, SplitBehavior::Isolated));
        TK_TRY(invert, get_bool(j, "invert", false, path));
        return std::make_shared<SplitPreTokenizer>(std::move(pattern), behavior, invert);
    }
    if (type == "Metaspace") {
        // Shares its two option parsers with the Metaspace decoder, so equal settings on both
        // sides are read alike.
        TK_TRY(replacement, parse_replacement(j, path));
        TK_TRY(scheme, parse_prepend_scheme(j, path));
        TK_TRY(split, get_bool(j, "split", true, path));
        return std::make_shared<MetaspacePreTokenizer>(std::move(replacement), scheme, split);
    }
    if (type == "BertPreTokenizer") {
        return std::make_shared<BertPreTokenizer>();
    }
    if (type == "Whitespace") {
        return std::make_shared<WhitespacePreTokenizer>();
    }
    if (type == "WhitespaceSplit") {
        return std::make_shared<WhitespaceSplitPreTokenizer>();
    }
    if (type == "Digits") {
        TK_TRY(individual, get_bool(j, "individual_digits", false, path));
        return std::make_shared<DigitsPreTokenizer>(individual);
    }
    if (type == "Punctuation") {
        TK_TRY(behavior, parse_behavior(j, path, SplitBehavior::Isolated));
        return std::make_shared<PunctuationPreTokenizer>(behavior);
    }
    if (type == "Sequence") {
        // The key has no underscore, unlike the top-level "pre_tokenizer".
        TK_TRY(list, get_array(j, "pretokenizers", path));
        std::vector<PreTokenizerPtr> steps;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string p = index(join(path, "pretokenizers"), i);
            // Refused here because parse_pre_tokenizer would turn it into a null step.
            if ((*list)[i].is_null()) {
                return fail(Kind::Parse, p, "expected an object");
            }
            TK_TRY(step, parse_pre_tokenizer((*list)[i], p));
            steps.push_back(std::move(step));
        }
        return std::make_shared<SequencePreTokenizer>(std::move(steps));
    }
    return fail(Kind::Unsupported, path, "pre-tokenizer type \"" + type + "\"");
}

// The vocabulary maps token text to id, so ids come from the member values and not from their
// position, as they do in GGUF metadata.
Result<Vocab> parse_vocab(const json& model, const std::string& path) {
    const std::string p = join(path, "vocab");
    const json* v = member(model, "vocab");
    if (v == nullptr) {
        return fail(Kind::Parse, p, "missing");
    }
    if (!v->is_object()) {
        return fail(Kind::Parse, p, "expected an object of token ids");
    }
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    entries.reserve(v->if_object()->size());
    // The reader refuses member names that are not valid UTF-8.
    for (const corvanta_base::json::Member* m : detail::sorted_members(*v->if_object())) {
        // The path quotes the token, so a bad id is reported as, for example, model.vocab["he"].
        TK_TRY(id, as_id(m->second, p + "[\"" + m->first + "\"]"));
        entries.emplace_back(m->first, id);
    }
    auto vocab = Vocab::build(std::move(entries));
    if (!vocab) {
        return fail(Kind::Invalid, p, vocab.error());
    }
    return std::move(*vocab);
}

// Reads the vocabulary and merges, then the options, and leaves the consistency between them to
// BpeModel::create. The merges keep their order in the file, which in BPE is their priority.
Result<ModelPtr> parse_bpe(const json& j, const std::string& path) {
    TK_TRY(vocab, parse_vocab(j, path));
    TK_TRY(list, get_array(j, "merges", path));
    std::vector<std::pair<std::string, std::string>> merges;
    merges.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& m = (*list)[i];
        const std::string p = index(join(path, "merges"), i);
        // Null when the entry is not an array. That is tested only after the string form, so both
        // spellings may appear in the same list.
        const Array* pair = m.if_array();
        if (m.is_string()) {
            const std::string& s = *m.if_string();
            const std::size_t space = s.find(' ');
            // Exactly one space is required: "a b" is accepted, "ab" and "a b c" are not. A token
            // that itself contains a space can therefore be given only in the pair form.
            if (space == std::string::npos || s.find(' ', space + 1) != std::string::npos) {
                return fail(Kind::Parse, p, "expected two tokens separated by one space");
            }
            merges.emplace_back(s.substr(0, space), s.substr(space + 1));
        } else if (pair != nullptr && pair->size() == 2 && (*pair)[0].is_string() &&
                   (*pair)[1].is_string()) {
            merges.emplace_back(*(*pair)[0].if_string(), *(*pair)[1].if_string());
        } else {
            return fail(Kind::Parse, p, "expected \"a b\" or [\"a\", \"b\"]");
        }
    }
    BpeOptions options;
    // Stays an optional, so a model without an unknown token differs from one that names it; the
    // two affixes below default to empty strings instead.
    TK_TRY(unk, get_opt_string(j, "unk_token", path));
    options.unk_token = std::move(unk);
    TK_TRY(prefix, get_string_or(j, "continuing_subword_prefix", "", path));
    options.continuing_subword_prefix = std::move(prefix);
    TK_TRY(suffix, get_string_or(j, "end_of_word_suffix", "", path));
    options.end_of_word_suffix = std::move(suffix);
    TK_TRY(fuse, get_bool(j, "fuse_unk", false, path));
    options.fuse_unk = fuse;
    TK_TRY(fallback, get_bool(j, "byte_fallback", false, path));
    options.byte_fallback = fallback;
    TK_TRY(ignore, get_bool(j, "ignore_merges", false, path));
    options.ignore_merges = ignore;
    auto model = BpeModel::create(std::move(vocab), merges, std::move(options));
    if (!model) {
        // Each failure of create is reported under "merges", since the vocabulary has already been
        // built without error by then.
        return fail(Kind::Invalid, join(path, "merges"), model.error());
    }
    return ModelPtr(std::move(*model));
}

// Unlike BPE, the unknown token and the prefix have defaults, "[UNK]" and "##", so a file that
// holds only a vocabulary and a type is accepted.
Result<ModelPtr> parse_wordpiece(const json& j, const std::string& path) {
    TK_TRY(vocab, parse_vocab(j, path));
    TK_TRY(unk, get_string_or(j, "unk_token", "[UNK]", path));
    TK_TRY(prefix, get_string_or(j, "continuing_subword_prefix", "##", path));
    TK_TRY(max_chars, get_uint_or(j, "max_input_chars_per_word", 100, path));
    return ModelPtr(std::make_shared<WordPieceModel>(
        std::move(vocab), std::move(unk), std::move(prefix), static_cast<std::size_t>(max_chars)));
}

Result<ModelPtr> parse_model(const json& j, const std::string& path) {
    if (!j.is_object()) {
        return fail(Kind::Parse, path, "expected an object");
    }
    TK_TRY(type, get_opt_string(j, "type", path));
    std::string t;
    // An explicit type wins. Without one the kind is inferred from a telling member: "merges"
    // means BPE, otherwise "max_input_chars_per_word" means WordPiece. If both are present,
    // "merges" decides because it is tested first.
    if (type) {
        t = *type;
    } else if (j.if_object()->contains("merges")) {
        t = "BPE";
    } else if (j.if_object()->contains("max_input_chars_per_word")) {
        t = "WordPiece";
    } else {
        return fail(Kind::Parse, join(path, "type"), "missing");
    }
    if (t == "BPE") {
        return parse_bpe(j, path);
    }
    if (t == "WordPiece") {
        return parse_wordpiece(j, path);
    }
    // Reached only with an explicit type, since the inference above yields just the two names
    // handled.
    return fail(Kind::Unsupported, path, "model type \"" + t + "\"");
}

// Reads the form ["[SEP]", 102]: text first, id second, and exactly two elements.
Result<SpecialToken> parse_special_pair(const json& j, std::string_view key,
                                        const std::string& path) {
    const std::string p = join(path, key);
    const json* v = member(j, key);
    if (v == nullptr) {
        return fail(Kind::Parse, p, "missing");
    }
    const Array* pair = v->if_array();
    if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_string()) {
        return fail(Kind::Parse, p, "expected [token, id]");
    }
    // The array index goes into the path, so a bad id in "sep" is reported at
    // "post_processor.sep[1]".
    TK_TRY(id, as_id((*pair)[1], p + "[1]"));
    return SpecialToken{*(*pair)[0].if_string(), id};
}

// Turns one template into a flat list of pieces in the order of the output. Special tokens are
// resolved to their ids here, so the pieces no longer refer to the special_tokens object.
Result<std::vector<TemplatePiece>> parse_template(const json& j, std::string_view key,
                                                  const json* specials, const std::string& path) {
    const std::string p = join(path, key);
    TK_TRY(list, get_array(j, key, path));
    std::vector<TemplatePiece> pieces;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& item = (*list)[i];
        const std::string ip = index(p, i);
        if (!item.is_object() || item.if_object()->size() != 1) {
            return fail(Kind::Parse, ip, "expected {\"Sequence\"|\"SpecialToken\": ...}");
        }
        TemplatePiece piece;
        // member skips null values, so {"Sequence": null} matches neither branch and ends in the
        // error at the bottom.
        if (const json* seq = member(item, "Sequence")) {
            if (!seq->is_object()) {
                return fail(Kind::Parse, ip, "expected an object");
            }
            TK_TRY(id, get_string(*seq, "id", join(ip, "Sequence")));
            if (id != "A" && id != "B") {
                return fail(Kind::Parse, join(ip, "Sequence.id"), "expected \"A\" or \"B\"");
            }
            TK_TRY(type_id, get_uint_or(*seq, "type_id", 0, join(ip, "Sequence")));
            piece.is_sequence = true;
            piece.sequence_b = id == "B";
            // A type id above the 32-bit range is capped at the maximum, whereas an oversized
            // token id is refused. The cap comes before the cast, so 4294967296 becomes 4294967295
            // and does not wrap to 0.
            piece.type_id =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(type_id, 0xFFFFFFFFULL));
        } else if (const json* special = member(item, "SpecialToken")) {
            if (!special->is_object()) {
                return fail(Kind::Parse, ip, "expected an object");
            }
            TK_TRY(name, get_string(*special, "id", join(ip, "SpecialToken")));
            TK_TRY(type_id, get_uint_or(*special, "type_id", 0, join(ip, "SpecialToken")));
            piece.type_id =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(type_id, 0xFFFFFFFFULL));
            // specials is null when the file defines none; any special token in a template is then
            // reported as undefined.
            const json* def = specials != nullptr ? member(*specials, name) : nullptr;
            if (def == nullptr) {
                return fail(Kind::Invalid, ip,
                            "special token \"" + name + "\" is not in special_tokens");
            }
            const std::string dp = join(join(path, "special_tokens"), name);
            TK_TRY(ids, get_array(*def, "ids", dp));
            TK_TRY(tokens, get_array(*def, "tokens", dp));
            // The loop below indexes both arrays with the same k, so unequal lengths would read
            // past the shorter one.
            if (ids->size() != tokens->size()) {
                return fail(Kind::Invalid, dp, "ids and tokens differ in length");
            }
            for (std::size_t k = 0; k < ids->size(); ++k) {
                // One name may stand for several ids. They all go into the same piece and share
                // its type id.
                TK_TRY(tid, as_id((*ids)[k], index(join(dp, "ids"), k)));
                if (!(*tokens)[k].is_string()) {
                    return fail(Kind::Parse, index(join(dp, "tokens"), k), "expected a string");
                }
                piece.ids.push_back(tid);
                piece.tokens.push_back(*(*tokens)[k].if_string());
            }
        } else {
            return fail(Kind::Parse, ip, "expected {\"Sequence\"|\"SpecialToken\": ...}");
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Null means that no post-processor is set. Like the other component parsers it picks by type and
// recurses for "Sequence".
Result<PostProcessorPtr> parse_post_processor(const json& j, const std::string& path) {
    if (j.is_null()) {
        return PostProcessorPtr{};
    }
    TK_TRY(type, type_of(j, path));
    if (type == "TemplateProcessing") {
        const json* specials = member(j, "special_tokens");
        // An absent object is fine, since a template made only of sequences needs no definitions;
        // any other type is refused before the lookups.
        if (specials != nullptr && !specials->is_object()) {
            return fail(Kind::Parse, join(path, "special_tokens"), "expected an object");
        }
        // Both templates are required, even if the tokenizer will only ever encode single texts.
        TK_TRY(single, parse_template(j, "single", specials, path));
        TK_TRY(pair, parse_template(j, "pair", specials, path));
        return std::make_shared<TemplateProcessing>(std::move(single), std::move(pair));
    }
    if (type == "BertProcessing" || type == "RobertaProcessing") {
        // sep is read before cls and also passed first. Both have the same type, so swapping them
        // would compile and exchange the two tokens.
        TK_TRY(sep, parse_special_pair(j, "sep", path));
        TK_TRY(cls, parse_special_pair(j, "cls", path));
        if (type == "BertProcessing") {
            return std::make_shared<BertProcessing>(std::move(sep), std::move(cls));
        }
        return std::make_shared<RobertaProcessing>(std::move(sep), std::move(cls));
    }
    if (type == "ByteLevel") {
        return std::make_shared<PassThroughProcessing>();
    }
    if (type == "Sequence") {
        TK_TRY(list, get_array(j, "processors", path));
        std::vector<PostProcessorPtr> steps;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string p = index(join(path, "processors"), i);
            // A null step is refused here for the same reason as in the other sequences: the
            // recursion would return an empty pointer for it.
            if ((*list)[i].is_null()) {
                return fail(Kind::Parse, p, "expected an object");
            }
            TK_TRY(step, parse_post_processor((*list)[i], p));
            steps.push_back(std::move(step));
        }
        return std::make_shared<SequenceProcessing>(std::move(steps));
    }
    return fail(Kind::Unsupported, path, "post-processor type \"" + type + "\"");
}

// Null gives an empty pointer, meaning that no decoder is configured. The steps of a sequence run
// on the output of the step before, so their order in the file is kept.
Result<DecoderPtr> parse_decoder(const json& j, const std::string& path) {
    if (j.is_null()) {
        return DecoderPtr{};
    }
    TK_TRY(type, type_of(j, path));
    if (type == "ByteLevel") {
        return std::make_shared<ByteLevelDecoder>();
    }
    if (type == "Metaspace") {
        TK_TRY(replacement, parse_replacement(j, path));
        TK_TRY(scheme, parse_prepend_scheme(j, path));
        return std::make_shared<MetaspaceDecoder>(std::move(replacement), scheme);
    }
    if (type == "WordPiece") {
        // The default matches that of the WordPiece model's continuing prefix, but the two are
        // read separately: a file that changes one must change the other too.
        TK_TRY(prefix, get_string_or(j, "prefix", "##", path));
        TK_TRY(cleanup, get_bool(j, "cleanup", true, path));
        return std::make_shared<WordPieceDecoder>(std::move(prefix), cleanup);
    }
    if (type == "ByteFallback") {
        return std::make_shared<ByteFallbackDecoder>();
    }
    if (type == "Fuse") {
        return std::make_shared<FuseDecoder>();
    }
    if (type == "Strip") {
        TK_TRY(content, get_string(j, "content", path));
        // Both counts default to 0, which removes nothing at that end. The setting used for GGUF
        // vocabularies corresponds to content " ", start 1 and stop 0.
        TK_TRY(start, get_uint_or(j, "start", 0, path));
        TK_TRY(stop, get_uint_or(j, "stop", 0, path));
        return std::make_shared<StripDecoder>(std::move(content), static_cast<std::size_t>(start),
                                              static_cast<std::size_t>(stop));
    }
    if (type == "Replace") {
        TK_TRY(pattern, parse_pattern(j, "pattern", path));
        TK_TRY(content, get_string(j, "content", path));
        return std::make_shared<ReplaceDecoder>(std::move(pattern), std::move(content));
    }
    if (type == "Sequence") {
        TK_TRY(list, get_array(j, "decoders", path));
        std::vector<DecoderPtr> steps;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string p = index(join(path, "decoders"), i);
            if ((*list)[i].is_null()) {
                return fail(Kind::Parse, p, "expected an object");
            }
            TK_TRY(step, parse_decoder((*list)[i], p));
            steps.push_back(std::move(step));
        }
        return std::make_shared<SequenceDecoder>(std::move(steps));
    }
    return fail(Kind::Unsupported, path, "decoder type \"" + type + "\"");
}

// An empty optional means no truncation. Once the object is present, "max_length" is required,
// while strategy and direction have defaults.
Result<std::optional<Truncation>> parse_truncation(const json& root) {
    const json* j = member(root, "truncation");
    if (j == nullptr) {
        return std::optional<Truncation>{};
    }
    const std::string path = "truncation";
    if (!j->is_object()) {
        return fail(Kind::Parse, path, "expected an object");
    }
    Truncation t;
    const json* max = member(*j, "max_length");
    if (max == nullptr) {
        return fail(Kind::Parse, join(path, "max_length"), "missing");
    }
    TK_TRY(max_length, as_uint(*max, join(path, "max_length")));
    t.max_length = static_cast<std::size_t>(max_length);
    // Names are compared exactly, including case, and an unknown one is refused, since a wrong
    // guess would cut the wrong sequence.
    TK_TRY(strategy, get_string_or(*j, "strategy", "LongestFirst", path));
    if (strategy == "LongestFirst") {
        t.strategy = TruncationStrategy::LongestFirst;
    } else if (strategy == "OnlyFirst") {
        t.strategy = TruncationStrategy::OnlyFirst;
    } else if (strategy == "OnlySecond") {
        t.strategy = TruncationStrategy::OnlySecond;
    } else {
        return fail(Kind::Unsupported, join(path, "strategy"),
                    "unknown strategy \"" + strategy + "\"");
    }
    TK_TRY(direction, get_string_or(*j, "direction", "Right", path));
    // Checked before the conversion to a flag; otherwise every value other than "Left", a misspelt
    // one included, would count as right.
    if (direction != "Right" && direction != "Left") {
        return fail(Kind::Unsupported, join(path, "direction"),
                    "unknown direction \"" + direction + "\"");
    }
    t.from_left = direction == "Left";
    return std::optional<Truncation>(t);
}

// An empty optional means no padding. An empty object is enough to switch padding on, since each
// of its members has a default.
Result<std::optional<Padding>> parse_padding(const json& root) {
    const json* j = member(root, "padding");
    if (j == nullptr) {
        return std::optional<Padding>{};
    }
    const std::string path = "padding";
    if (!j->is_object()) {
        return fail(Kind::Parse, path, "expected an object");
    }
    Padding p;
    const json* strategy = member(*j, "strategy");
    // Uses find_member and not member, so {"Fixed": null} is still seen as the fixed form and gets
    // the error about the integer.
    const json* fixed = strategy != nullptr ? detail::find_member(*strategy, "Fixed") : nullptr;
    // An absent strategy means the same as "BatchLongest": no fixed length is stored. {"Fixed":
    // 128} stores 128.
    if (strategy == nullptr ||
        (strategy->is_string() && *strategy->if_string() == "BatchLongest")) {
        p.fixed_length.reset();
    } else if (fixed != nullptr && strategy->if_object()->size() == 1) {
        TK_TRY(n, as_uint(*fixed, join(path, "strategy.Fixed")));
        // 1,000,000 itself is accepted. The limit keeps a tiny file from asking for enormous
        // padded sequences.
        if (n > 1'000'000) {
            return fail(Kind::Invalid, join(path, "strategy.Fixed"), "padding length too large");
        }
        p.fixed_length = static_cast<std::size_t>(n);
    } else {
        return fail(Kind::Unsupported, join(path, "strategy"),
                    "expected \"BatchLongest\" or {\"Fixed\": n}");
    }
    TK_TRY(direction, get_string_or(*j, "direction", "Right", path));
    if (direction != "Right" && direction != "Left") {
        return fail(Kind::Unsupported, join(path, "direction"),
                    "unknown direction \"" + direction + "\"");
    }
    p.left = direction == "Left";
    TK_TRY(multiple, get_uint_or(*j, "pad_to_multiple_of", 0, path));
    // Values up to and including 65536 pass; the default 0 goes through the same check.
    if (multiple > 65536) {
        return fail(Kind::Invalid, join(path, "pad_to_multiple_of"), "too large");
    }
    p.multiple_of = static_cast<std::size_t>(multiple);
    const json* pad_id = member(*j, "pad_id");
    // Without this member the id keeps the default from Padding. The null check is made here
    // because as_id needs a value.
    if (pad_id != nullptr) {
        TK_TRY(id, as_id(*pad_id, join(path, "pad_id")));
        p.pad_id = id;
    }
    TK_TRY(pad_type, get_uint_or(*j, "pad_type_id", 0, path));
    p.pad_type_id = static_cast<std::uint32_t>(std::min<std::uint64_t>(pad_type, 0xFFFFFFFFULL));
    TK_TRY(pad_token, get_string_or(*j, "pad_token", "[PAD]", path));
    p.pad_token = std::move(pad_token);
    return std::optional<Padding>(std::move(p));
}

// An absent list gives an empty result. Each entry must have an id and a content; the flags have
// defaults.
Result<std::vector<AddedToken>> parse_added_tokens(const json& root) {
    std::vector<AddedToken> out;
    const json* v = member(root, "added_tokens");
    if (v == nullptr) {
        return out;
    }
    const Array* list = v->if_array();
    if (list == nullptr) {
        return fail(Kind::Parse, "added_tokens", "expected an array");
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& t = (*list)[i];
        const std::string p = index("added_tokens", i);
        if (!t.is_object()) {
            return fail(Kind::Parse, p, "expected an object");
        }
        AddedToken token;
        const json* id = member(t, "id");
        if (id == nullptr) {
            return fail(Kind::Parse, join(p, "id"), "missing");
        }
        TK_TRY(tid, as_id(*id, join(p, "id")));
        token.id = tid;
        TK_TRY(content, get_string(t, "content", p));
        token.content = std::move(content);
        TK_TRY(special, get_bool(t, "special", false, p));
        token.special = special;
        TK_TRY(single_word, get_bool(t, "single_word", false, p));
        token.single_word = single_word;
        TK_TRY(lstrip, get_bool(t, "lstrip", false, p));
        token.lstrip = lstrip;
        TK_TRY(rstrip, get_bool(t, "rstrip", false, p));
        token.rstrip = rstrip;
        // Defaults to the opposite of "special", so that flag must be read first: {"special":
        // true} alone gives normalized false, and an entry with neither flag gives true.
        TK_TRY(normalized, get_bool(t, "normalized", !special, p));
        token.normalized = normalized;
        out.push_back(std::move(token));
    }
    return out;
}

// Parses the text, then fills the Impl part by part; the first error ends the load, so a file with
// several faults reports only the earliest in this order. Nothing is handed out until each part
// has succeeded.
Result<Tokenizer> load(std::string_view text) {
    TK_TRY(root, parse_strict(text));
    if (!root.is_object()) {
        return fail(Kind::Parse, "", "expected an object at the top level");
    }
    // part returns references to this value for absent members, so it must outlive every use of
    // them. The component parsers then need to handle only null, not absence.
    const json null_value;
    auto part = [&](std::string_view key) -> const json& {
        const json* v = member(root, key);
        return v != nullptr ? *v : null_value;
    };
    auto impl = std::make_shared<Tokenizer::Impl>();
    TK_TRY(normalizer, parse_normalizer(part("normalizer"), "normalizer"));
    impl->normalizer = std::move(normalizer);
    TK_TRY(pre, parse_pre_tokenizer(part("pre_tokenizer"), "pre_tokenizer"));
    impl->pre_tokenizer = std::move(pre);
    if (member(root, "model") == nullptr) {
        return fail(Kind::Parse, "model", "missing");
    }
    TK_TRY(model, parse_model(part("model"), "model"));
    impl->model = std::move(model);
    TK_TRY(post, parse_post_processor(part("post_processor"), "post_processor"));
    impl->post_processor = std::move(post);
    TK_TRY(decoder, parse_decoder(part("decoder"), "decoder"));
    impl->decoder = std::move(decoder);
    TK_TRY(truncation, parse_truncation(root));
    impl->truncation = truncation;
    TK_TRY(padding, parse_padding(root));
    impl->padding = std::move(padding);
    TK_TRY(added, parse_added_tokens(root));
    // Must follow the normalizer assignment, since the raw pointer is taken from impl. It is null
    // when the file defines no normalizer.
    impl->added = AddedVocabulary(std::move(added), impl->normalizer.get());
    return TokenizerBuilder::make(std::move(impl));
}

#undef TK_TRY

}  // namespace

// Converts exceptions derived from std::exception, such as a failed allocation, into a parse error
// without a path, so callers need to check only the returned value for them.
std::expected<Tokenizer, TokenizerError> Tokenizer::from_json(std::string_view json_text) {
    try {
        return load(json_text);
    } catch (const std::exception& ex) {
        return std::unexpected(make_error(Kind::Parse, ex.what()));
    }
}

}  // namespace corvanta_inference::tokenizer
