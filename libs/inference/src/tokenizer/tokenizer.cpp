/*
 * Turns text into token ids and ids back into text. Each input is cut at added tokens, and the
 * gaps go through the normalizer, the pre-tokenizer and the model. One or two such sequences are
 * then truncated, combined by the post-processor and padded, in that order. The four vectors of an
 * Encoding run in parallel, so a step that changes the length of one has to change them all. The
 * public methods work on a shared, constant Impl, and those that encode turn exceptions into
 * Encode errors.
 */
#include "tokenizer/tokenizer.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/text.hpp"
#include "tokenizer/tokenizer_impl.hpp"
#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

namespace {

// Compared with the file size before anything is read, so an oversized file costs no memory. A
// file of exactly this size still passes.
constexpr std::uintmax_t kMaxTokenizerFileBytes = 512ULL * 1024 * 1024;

// Shortens the four vectors to n entries, dropping from the front or the back. The number to drop
// comes from ids alone, so the vectors must have equal lengths on entry. With 5 ids and n = 3,
// from_left erases entries 0 and 1; otherwise entries 3 and 4 go.
void truncate_to(Encoding& e, std::size_t n, bool from_left) {
    if (e.ids.size() <= n) {
        return;
    }
    const std::size_t drop = e.ids.size() - n;
    auto cut = [&](auto& v) {
        if (from_left) {
            v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(drop));
        } else {
            v.resize(n);
        }
    };
    cut(e.ids);
    cut(e.type_ids);
    cut(e.attention_mask);
    cut(e.tokens);
}

}  // namespace

corvanta_base::error::Format error_format(TokenizerErrorKind kind) noexcept {
    using corvanta_base::error::prefixed;
    switch (kind) {
        case TokenizerErrorKind::Io:
            return prefixed("cannot read tokenizer: ");
        case TokenizerErrorKind::Parse:
            return prefixed("invalid tokenizer json: ");
        case TokenizerErrorKind::Unsupported:
            return prefixed("unsupported tokenizer: ");
        case TokenizerErrorKind::Invalid:
            return prefixed("invalid tokenizer: ");
        case TokenizerErrorKind::Encode:
            return prefixed("cannot encode text: ");
    }
    // Reached only by a value outside the enumerators; the switch has no default label.
    return corvanta_base::error::kPlain;
}

// Looks for added tokens twice: first in the raw text, then in the normalized form of each gap
// between those matches. What is left goes to the model. Type ids, mask and token texts are filled
// in at the end from the finished id list.
std::expected<Encoding, TokenizerError> Tokenizer::Impl::encode_sequence(
    std::string_view text, std::uint32_t type_id) const {
    // Declared at function scope because text may become a view of it and is read until the last
    // segment.
    std::string repaired;
    if (!corvanta_base::text::is_valid_utf8(text)) {
        repaired = corvanta_base::text::repair_utf8(text);
        text = repaired;
    }
    Encoding e;
    std::string error;
    std::vector<Piece> pieces;

    // Runs the pre-tokenizer and the model on text that holds no more added tokens. The ids land
    // directly in e.ids, so segments must be handled from left to right. On failure the message
    // goes to error and the caller discards e.
    auto model_segment = [&](std::string_view segment, bool at_start) -> bool {
        pieces.clear();
        pieces.push_back({std::string(segment), at_start});
        if (pre_tokenizer) {
            pre_tokenizer->pre_tokenize(pieces);
        }
        for (const Piece& p : pieces) {
            // A pre-tokenizer may leave empty pieces behind; they yield no tokens.
            if (p.text.empty()) {
                continue;
            }
            auto r = model->tokenize(p.text, e.ids);
            if (!r) {
                error = std::move(r.error());
                return false;
            }
        }
        return true;
    };

    std::vector<AddedMatch> inner;
    auto normalized_segment = [&](std::string_view segment, bool at_start) -> bool {
        std::string norm(segment);
        if (normalizer) {
            normalizer->normalize(norm);
        }
        added.find(norm, true, inner);
        if (inner.empty()) {
            // Normalization can remove everything, for example from a segment of white space. That
            // counts as success with no ids.
            return norm.empty() || model_segment(norm, at_start);
        }
        const std::vector<AddedMatch> matches = inner;
        std::size_t prev = 0;
        for (const AddedMatch& m : matches) {
            // Only a segment that begins at offset 0 of the whole text counts as the start. With a
            // match at 2..5 in "ab<x>cd", "ab" is at the start and "cd", with prev = 5, is not.
            // Two adjacent matches leave no gap, and the model is not called.
            if (m.start > prev &&
                !model_segment(std::string_view(norm).substr(prev, m.start - prev),
                               at_start && prev == 0)) {
                return false;
            }
            e.ids.push_back(m.id);
            prev = m.end;
        }
        return prev >= norm.size() ||
               model_segment(std::string_view(norm).substr(prev), at_start && prev == 0);
    };

    std::vector<AddedMatch> outer;
    // Raw matches are taken first, so the normalizer never sees or alters the text of these
    // tokens.
    added.find(text, false, outer);
    std::size_t prev = 0;
    bool ok = true;
    for (const AddedMatch& m : outer) {
        if (m.start > prev) {
            ok = normalized_segment(text.substr(prev, m.start - prev), prev == 0);
        }
        // Leaves before the id of the match is added, since ok refers to the gap in front of it.
        if (!ok) {
            break;
        }
        e.ids.push_back(m.id);
        prev = m.end;
    }
    if (ok && prev < text.size()) {
        ok = normalized_segment(text.substr(prev), prev == 0);
    }
    if (!ok) {
        return std::unexpected(make_error(TokenizerError::Kind::Encode, error));
    }

    // Added tokens are looked up before the model vocabulary, the same order decode uses. An id
    // without text gets an empty string, which keeps tokens as long as ids.
    e.tokens.reserve(e.ids.size());
    for (const std::uint32_t id : e.ids) {
        const std::string* t = added.id_to_token(id);
        if (t == nullptr) {
            t = model->vocab().text(id);
        }
        e.tokens.push_back(t != nullptr ? *t : std::string());
    }
    e.type_ids.assign(e.ids.size(), type_id);
    e.attention_mask.assign(e.ids.size(), 1);
    return e;
}

// Fills up to target, first rounded up to a multiple of multiple_of: target 13 with multiple 8 has
// remainder 5, so 3 is added to make 16. Padding never shortens, so an encoding already at or
// above the target stays as it is.
void Tokenizer::Impl::pad(Encoding& e, std::size_t target) const {
    if (!padding) {
        return;
    }
    if (padding->multiple_of > 0 && target % padding->multiple_of != 0) {
        target += padding->multiple_of - target % padding->multiple_of;
    }
    if (e.ids.size() >= target) {
        return;
    }
    const std::size_t n = target - e.ids.size();
    auto fill = [&](auto& v, const auto& value) {
        v.insert(padding->left ? v.begin() : v.end(), n, value);
    };
    fill(e.ids, padding->pad_id);
    fill(e.type_ids, padding->pad_type_id);
    // A zero in the mask tells padding from real tokens, which carry 1.
    fill(e.attention_mask, 0U);
    fill(e.tokens, padding->pad_token);
}

// A null second means a single text. Truncation comes before post-processing so that it never cuts
// the special tokens, and padding comes last so that it counts them.
std::expected<Encoding, TokenizerError> Tokenizer::Impl::encode(std::string_view first,
                                                                const std::string_view* second,
                                                                bool add_special_tokens) const {
    auto a = encode_sequence(first, 0);
    if (!a) {
        return std::unexpected(a.error());
    }
    std::optional<Encoding> b;
    if (second != nullptr) {
        auto eb = encode_sequence(*second, 1);
        if (!eb) {
            return std::unexpected(eb.error());
        }
        b = std::move(*eb);
    }
    if (truncation) {
        // Room for the special tokens is taken off the limit in advance: a max_length of 5 with 2
        // added tokens leaves 3 for the text. The limit stops at 0 because the unsigned
        // subtraction would wrap round.
        const std::size_t added_count =
            add_special_tokens && post_processor ? post_processor->added_tokens(b.has_value()) : 0;
        const std::size_t max_length =
            added_count > truncation->max_length ? 0 : truncation->max_length - added_count;
        const std::size_t total = a->size() + (b ? b->size() : 0);
        if (total > max_length) {
            const std::size_t to_remove = total - max_length;
            if (!b) {
                // An overlong single text has no second sequence to cut. The other two strategies
                // both shorten the text itself.
                if (truncation->strategy == TruncationStrategy::OnlySecond) {
                    return std::unexpected(
                        make_error(TokenizerError::Kind::Encode,
                                   "truncation of the second sequence needs a pair"));
                }
                truncate_to(*a, max_length, truncation->from_left);
            } else if (truncation->strategy == TruncationStrategy::LongestFirst) {
                // Works out the two lengths with n1 as the shorter one. Lengths 4 and 1 with a
                // limit of 3 are swapped to 1 and 4, n2 becomes max(1, 3 - 1) = 2, and swapping
                // back keeps 2 and 1.
                std::size_t n1 = a->size();
                std::size_t n2 = b->size();
                const bool swap = n1 > n2;
                if (swap) {
                    std::swap(n1, n2);
                }
                if (n1 > max_length) {
                    n2 = n1;
                } else {
                    n2 = std::max(n1, max_length - n1);
                }
                // The shorter sequence alone takes more than half, so the limit is split evenly.
                // Lengths 5 and 7 with a limit of 7 give 3 and 4; the odd token goes to the longer
                // sequence, or to the second when both are equal.
                if (n1 + n2 > max_length) {
                    n1 = max_length / 2;
                    n2 = n1 + max_length % 2;
                }
                if (swap) {
                    std::swap(n1, n2);
                }
                truncate_to(*a, n1, truncation->from_left);
                truncate_to(*b, n2, truncation->from_left);
            } else {
                // The whole excess comes out of one sequence, which must keep at least one token.
                // The other is never touched, even if it alone exceeds the limit.
                Encoding& target = truncation->strategy == TruncationStrategy::OnlyFirst ? *a : *b;
                if (target.size() <= to_remove) {
                    return std::unexpected(make_error(TokenizerError::Kind::Encode,
                                                      "sequence too short to truncate to " +
                                                          std::to_string(truncation->max_length) +
                                                          " tokens"));
                }
                truncate_to(target, target.size() - to_remove, truncation->from_left);
            }
        }
    }
    Encoding out;
    // The post-processor runs even without special tokens, since it also joins the pair; the flag
    // is passed on to it.
    if (post_processor) {
        post_processor->process(std::move(*a), b ? &*b : nullptr, add_special_tokens, out);
    } else {
        default_process(std::move(*a), b ? &*b : nullptr, out);
    }
    if (padding && padding->fixed_length) {
        pad(out, *padding->fixed_length);
    } else if (padding) {
        // With its own size as the target, only the rounding to multiple_of can add anything here.
        // encode_batch pads again once it knows the longest encoding.
        pad(out, out.size());
    }
    return out;
}

std::expected<Tokenizer, TokenizerError> Tokenizer::from_file(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path through ec instead of throwing.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::unexpected(
            make_error(TokenizerError::Kind::Io, path.string() + ": " + ec.message()));
    }
    if (size > kMaxTokenizerFileBytes) {
        return std::unexpected(
            make_error(TokenizerError::Kind::Io, path.string() + ": file is too large"));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected(
            make_error(TokenizerError::Kind::Io, path.string() + ": cannot open"));
    }
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& ex) {
        return std::unexpected(
            make_error(TokenizerError::Kind::Io, path.string() + ": " + ex.what()));
    }
    if (in.bad()) {
        return std::unexpected(
            make_error(TokenizerError::Kind::Io, path.string() + ": read failed"));
    }
    return from_json(text);
}

std::expected<Encoding, TokenizerError> Tokenizer::encode(std::string_view text,
                                                          bool add_special_tokens) const {
    try {
        return impl_->encode(text, nullptr, add_special_tokens);
    } catch (const std::exception& ex) {
        return std::unexpected(make_error(TokenizerError::Kind::Encode, ex.what()));
    }
}

std::expected<Encoding, TokenizerError> Tokenizer::encode_pair(std::string_view first,
                                                               std::string_view second,
                                                               bool add_special_tokens) const {
    try {
        return impl_->encode(first, &second, add_special_tokens);
    } catch (const std::exception& ex) {
        return std::unexpected(make_error(TokenizerError::Kind::Encode, ex.what()));
    }
}

// Results keep the order of the texts, and the first text that fails makes the whole batch fail.
// No texts give an empty vector.
std::expected<std::vector<Encoding>, TokenizerError> Tokenizer::encode_batch(
    std::span<const std::string> texts, bool add_special_tokens) const {
    try {
        std::vector<Encoding> out;
        out.reserve(texts.size());
        std::size_t longest = 0;
        for (const std::string& t : texts) {
            auto e = impl_->encode(t, nullptr, add_special_tokens);
            if (!e) {
                return std::unexpected(e.error());
            }
            // Measured after post-processing, so special tokens count towards the longest length.
            longest = std::max(longest, e->size());
            out.push_back(std::move(*e));
        }
        // With a fixed length, encode has already done the padding.
        if (impl_->padding && !impl_->padding->fixed_length) {
            for (Encoding& e : out) {
                impl_->pad(e, longest);
            }
        }
        return out;
    } catch (const std::exception& ex) {
        return std::unexpected(make_error(TokenizerError::Kind::Encode, ex.what()));
    }
}

Tokenizer Tokenizer::without_truncation_and_padding() const {
    // impl_ is constant and may be shared with other Tokenizer objects, so the settings are
    // cleared on a copy.
    auto impl = std::make_shared<Impl>(*impl_);
    impl->truncation.reset();
    impl->padding.reset();
    return Tokenizer(std::move(impl));
}

std::string Tokenizer::decode(std::span<const std::uint32_t> ids, bool skip_special_tokens) const {
    try {
        std::vector<std::string> tokens;
        tokens.reserve(ids.size());
        for (const std::uint32_t id : ids) {
            // Only the added vocabulary knows special tokens; an id found just in the model
            // vocabulary is never skipped here.
            if (skip_special_tokens && impl_->added.is_special(id)) {
                continue;
            }
            const std::string* t = impl_->added.id_to_token(id);
            if (t == nullptr) {
                t = impl_->model->vocab().text(id);
            }
            if (t == nullptr) {
                continue;
            }
            tokens.push_back(*t);
        }
        std::string out;
        if (impl_->decoder) {
            // The decoder rewrites the token list in place and settles the spacing itself, so the
            // results are joined with nothing between them. Without a decoder, tokens are
            // separated by single spaces.
            impl_->decoder->decode_chain(tokens);
            for (const std::string& t : tokens) {
                out.append(t);
            }
        } else {
            for (std::size_t k = 0; k < tokens.size(); ++k) {
                if (k > 0) {
                    out.push_back(' ');
                }
                out.append(tokens[k]);
            }
        }
        return out;
    } catch (const std::exception&) {
        // Only allocation failure can get here.
        return std::string();
    }
}

std::optional<std::uint32_t> Tokenizer::token_to_id(std::string_view token) const {
    // An added token wins over a model entry with the same text.
    if (const auto id = impl_->added.token_to_id(token)) {
        return id;
    }
    return impl_->model->vocab().find(token);
}

std::optional<std::string> Tokenizer::id_to_token(std::uint32_t id) const {
    const std::string* t = impl_->added.id_to_token(id);
    if (t == nullptr) {
        t = impl_->model->vocab().text(id);
    }
    if (t == nullptr) {
        return std::nullopt;
    }
    return *t;
}

bool Tokenizer::is_special(std::uint32_t id) const {
    return impl_->added.is_special(id);
}

// An added token whose text is already in the model vocabulary is not counted twice: 30 model
// entries and two added tokens, one of them a repeat, give 31. This is a count, not the highest id
// plus one.
std::size_t Tokenizer::vocab_size() const {
    std::size_t n = impl_->model->vocab().size();
    for (const AddedToken& t : impl_->added.tokens()) {
        if (!impl_->model->vocab().find(t.content)) {
            ++n;
        }
    }
    return n;
}

std::unordered_map<std::string, std::uint32_t> Tokenizer::vocab() const {
    std::unordered_map<std::string, std::uint32_t> out(impl_->model->vocab().map().begin(),
                                                       impl_->model->vocab().map().end());
    // Added tokens are written last so that they replace model entries of the same text, in
    // agreement with token_to_id.
    for (const AddedToken& t : impl_->added.tokens()) {
        out[t.content] = t.id;
    }
    return out;
}

}  // namespace corvanta_inference::tokenizer
