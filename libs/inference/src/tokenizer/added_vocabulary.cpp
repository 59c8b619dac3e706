/*
 * Finds added tokens in text and answers lookups between their ids and contents. The constructor
 * sorts tokens into two byte tries, one for raw and one for normalized text, and find scans with
 * the one the caller selects. Tries and the id map store positions in tokens_, so that vector must
 * keep its order once they are built.
 */
#include "tokenizer/added_vocabulary.hpp"

#include <algorithm>

#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

namespace {

// The code point that ends right before `pos`.
char32_t code_point_before(std::string_view s, std::size_t pos) {
    std::size_t start = pos;
    // Needs pos > 0, since start is decremented before it is tested. Bytes of the form 10xxxxxx
    // are UTF-8 continuation bytes, so the walk stops at the lead byte.
    do {
        --start;
    } while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80);
    std::size_t i = start;
    return unicode::next_code_point(s, i);
}

}  // namespace

void AddedVocabulary::Trie::insert(std::string_view key, std::int32_t token) {
    if (!key.empty()) {
        starts[static_cast<unsigned char>(key[0])] = true;
    }
    std::uint32_t node = 0;
    for (const char ch : key) {
        const auto b = static_cast<unsigned char>(ch);
        const std::int64_t next = child(node, b);
        if (next >= 0) {
            node = static_cast<std::uint32_t>(next);
            continue;
        }
        const auto created = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        // Taken after emplace_back, which may reallocate nodes and would leave an earlier
        // reference dangling.
        auto& children = nodes[node].children;
        // The pair (b, 0) sorts no later than any entry for byte b, so the search lands where b
        // belongs and the list stays sorted for child().
        children.insert(std::lower_bound(children.begin(), children.end(), std::make_pair(b, 0U)),
                        std::make_pair(b, created));
        node = created;
    }
    // The first token with a given content wins.
    if (nodes[node].token < 0) {
        nodes[node].token = token;
    }
}

std::int64_t AddedVocabulary::Trie::child(std::uint32_t node, unsigned char b) const {
    const auto& children = nodes[node].children;
    const auto it = std::lower_bound(children.begin(), children.end(), std::make_pair(b, 0U));
    if (it == children.end() || it->first != b) {
        return -1;
    }
    return it->second;
}

AddedVocabulary::AddedVocabulary(std::vector<AddedToken> tokens, const Normalizer* normalizer)
    : tokens_(std::move(tokens)) {
    for (std::size_t k = 0; k < tokens_.size(); ++k) {
        const AddedToken& t = tokens_[k];
        // Keyed by the content as given, not its normalized form. For by_id_, emplace keeps the
        // existing entry, so of two tokens with one id the first answers. Tokens with empty
        // content are registered here too but never enter a trie.
        by_content_.emplace(t.content, t.id);
        by_id_.emplace(t.id, k);
        if (t.content.empty()) {
            continue;
        }
        if (t.normalized) {
            // Works on a copy, so tokens_ keeps the original spelling for id_to_token.
            std::string key = t.content;
            if (normalizer != nullptr) {
                normalizer->normalize(key);
            }
            if (key.empty()) {
                continue;
            }
            normalized_.insert(key, static_cast<std::int32_t>(k));
            has_normalized_ = true;
        } else {
            raw_.insert(t.content, static_cast<std::int32_t>(k));
            has_raw_ = true;
        }
    }
}

// Reports matches from left to right without overlap. At each position the longest token is taken,
// then checked against its single_word flag and widened over white space by lstrip and rstrip.
void AddedVocabulary::find(std::string_view text, bool normalized,
                           std::vector<AddedMatch>& out) const {
    out.clear();
    if (normalized ? !has_normalized_ : !has_raw_) {
        return;
    }
    const Trie& trie = normalized ? normalized_ : raw_;
    std::size_t consumed = 0;  // end of the previous match
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!trie.starts[static_cast<unsigned char>(text[pos])]) {
            ++pos;
            continue;
        }
        // Longest token starting at pos.
        std::uint32_t node = 0;
        std::int32_t best = -1;
        std::size_t best_end = pos;
        // Continues past a complete token in case a longer one follows. With tokens "ab" and
        // "abcd", the text "abcx" walks to "abc", fails on "x" and falls back to "ab" with
        // best_end 2.
        for (std::size_t i = pos; i < text.size(); ++i) {
            const std::int64_t next = trie.child(node, static_cast<unsigned char>(text[i]));
            if (next < 0) {
                break;
            }
            node = static_cast<std::uint32_t>(next);
            if (trie.nodes[node].token >= 0) {
                best = trie.nodes[node].token;
                best_end = i + 1;
            }
        }
        if (best < 0) {
            ++pos;
            continue;
        }
        const AddedToken& token = tokens_[static_cast<std::size_t>(best)];
        std::size_t start = pos;
        std::size_t stop = best_end;
        // Set before the single_word test, so a rejected match is skipped whole and no shorter
        // token is tried at the same place.
        pos = best_end;
        if (token.single_word) {
            const bool word_before =
                start > 0 && unicode::is_word_char(code_point_before(text, start));
            // next_code_point advances the index it is given, so a scratch copy keeps stop in
            // place.
            std::size_t after = stop;
            const bool word_after =
                stop < text.size() && unicode::is_word_char(unicode::next_code_point(text, after));
            if (word_before || word_after) {
                continue;
            }
        }
        if (token.lstrip) {
            // Stops at the end of the previous match so that two matches cannot claim the same
            // white space. In "a  <x>" the match of "<x>" grows from [3, 6) to [1, 6).
            while (start > consumed) {
                std::size_t prev = start;
                do {
                    --prev;
                } while (prev > consumed &&
                         (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80);
                std::size_t i = prev;
                if (!unicode::is_whitespace(unicode::next_code_point(text, i))) {
                    break;
                }
                start = prev;
            }
        }
        if (token.rstrip) {
            while (stop < text.size()) {
                std::size_t i = stop;
                if (!unicode::is_whitespace(unicode::next_code_point(text, i))) {
                    break;
                }
                stop = i;
            }
            // The scan resumes behind the absorbed white space, so a token that begins inside it
            // is not found.
            pos = stop;
        }
        out.push_back({start, stop, token.id});
        consumed = stop;
    }
}

std::optional<std::uint32_t> AddedVocabulary::token_to_id(std::string_view content) const {
    const auto it = by_content_.find(content);
    if (it == by_content_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The pointer refers into tokens_, so it is good only while this object lives and is not assigned
// to. An unknown id gives null.
const std::string* AddedVocabulary::id_to_token(std::uint32_t id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : &tokens_[it->second].content;
}

bool AddedVocabulary::is_special(std::uint32_t id) const {
    const auto it = by_id_.find(id);
    return it != by_id_.end() && tokens_[it->second].special;
}

}  // namespace corvanta_inference::tokenizer
