/*
 * Cuts pieces of text into smaller ones, or rewrites their characters, before the model tokenizes
 * them. The pattern and predicate splitters share one path: matches become marks that tile a
 * piece, apply_behavior drops or merges marks, and emit copies the remaining ranges into a new
 * vector that replaces the input. WhitespacePreTokenizer runs its own scan instead. Offsets are
 * bytes within one piece, not within the whole input. The at_start flag is handed down through the
 * cuts because Metaspace depends on it.
 */
#include "tokenizer/pre_tokenizers.hpp"

#include <algorithm>

#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

namespace {

// A half-open byte range [start, end) of one piece. is_match separates delimiters from the text
// between them; invert swaps the two roles.
struct Mark {
    std::size_t start;
    std::size_t end;
    bool is_match;
};

// Turns the matches of a pattern into alternating gap / match marks covering all of `size`.
void marks_from_matches(std::size_t size, const std::vector<Span>& matches, bool invert,
                        std::vector<Mark>& marks) {
    // For size 5 and one match [1, 3) the marks are [0, 1), [1, 3) and [3, 5), the middle one
    // flagged. Matches must come sorted and without overlap, as Regex::find_all delivers them.
    marks.clear();
    std::size_t prev = 0;
    for (const Span& m : matches) {
        if (m.start > prev) {
            marks.push_back({prev, m.start, invert});
        }
        // An empty match still cuts the text around it: [2, 2) in a piece of four bytes leaves the
        // gaps [0, 2) and [2, 4). The empty mark itself is discarded later by emit.
        marks.push_back({m.start, m.end, !invert});
        prev = m.end;
    }
    if (prev < size) {
        marks.push_back({prev, size, invert});
    }
}

// Marks where every character matching `pred` is a match on its own.
template <typename Pred>
void marks_from_predicate(std::string_view text, Pred pred, std::vector<Mark>& marks) {
    marks.clear();
    std::size_t last = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        // The call moves i past the character, so [at, i) spans its full UTF-8 length and no cut
        // lands inside a multi-byte character.
        const char32_t c = unicode::next_code_point(text, i);
        if (pred(c)) {
            if (last < at) {
                marks.push_back({last, at, false});
            }
            marks.push_back({at, i, true});
            last = i;
        }
    }
    if (last < text.size()) {
        marks.push_back({last, text.size(), false});
    }
}

// Applies a split behaviour to the marks; the result holds only the spans to keep.
void apply_behavior(std::vector<Mark>& marks, SplitBehavior behavior) {
    std::vector<Mark> out;
    out.reserve(marks.size());
    switch (behavior) {
        case SplitBehavior::Removed:
            for (const Mark& m : marks) {
                if (!m.is_match) {
                    out.push_back(m);
                }
            }
            break;
        case SplitBehavior::Isolated:
            out = marks;
            break;
        case SplitBehavior::MergedWithPrevious: {
            bool previous_match = false;
            for (const Mark& m : marks) {
                // Just the first match of a run joins the text before it; a match following a
                // match stands alone. With "-" as the delimiter, "a--b" becomes "a-", "-", "b".
                if (m.is_match && !previous_match && !out.empty()) {
                    out.back().end = m.end;
                } else {
                    out.push_back({m.start, m.end, false});
                }
                previous_match = m.is_match;
            }
            break;
        }
        case SplitBehavior::MergedWithNext: {
            bool previous_match = false;
            // Walking backwards turns "next" into "the mark pushed last", so the merge extends its
            // start. With "-" as the delimiter, "a--b" becomes "a", "-", "-b" once the order is
            // restored below.
            for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
                if (it->is_match && !previous_match && !out.empty()) {
                    out.back().start = it->start;
                } else {
                    out.push_back({it->start, it->end, false});
                }
                previous_match = it->is_match;
            }
            std::reverse(out.begin(), out.end());
            break;
        }
        case SplitBehavior::Contiguous: {
            bool previous_match = false;
            for (const Mark& m : marks) {
                // Neighbouring marks of the same kind fuse: with digits as matches, "a12b" becomes
                // "a", "12", "b". A leading gap equals the initial previous_match, so the
                // emptiness test is what keeps back() off an empty vector.
                if (m.is_match == previous_match && !out.empty()) {
                    out.back().end = m.end;
                } else {
                    out.push_back({m.start, m.end, false});
                }
                previous_match = m.is_match;
            }
            break;
        }
    }
    marks = std::move(out);
}

// A new piece inherits at_start only if its range begins at byte 0. When a leading space has been
// removed from " a", the piece "a" starts at 1 and loses the flag.
void emit(const Piece& piece, const std::vector<Mark>& kept, std::vector<Piece>& out) {
    for (const Mark& m : kept) {
        if (m.end <= m.start) {
            continue;
        }
        out.push_back(
            {piece.text.substr(m.start, m.end - m.start), piece.at_start && m.start == 0});
    }
}

template <typename Pred>
void split_by_predicate(std::vector<Piece>& pieces, Pred pred, SplitBehavior behavior) {
    // The result is built apart because one piece can yield several, and growing the vector being
    // iterated would invalidate the loop.
    std::vector<Piece> out;
    out.reserve(pieces.size() * 2);
    std::vector<Mark> marks;
    for (const Piece& p : pieces) {
        marks_from_predicate(p.text, pred, marks);
        apply_behavior(marks, behavior);
        emit(p, marks, out);
    }
    pieces = std::move(out);
}

void split_by_pattern(std::vector<Piece>& pieces, const Pattern& pattern, SplitBehavior behavior,
                      bool invert) {
    std::vector<Piece> out;
    out.reserve(pieces.size() * 4);
    std::vector<Mark> marks;
    std::vector<Span> matches;
    for (const Piece& p : pieces) {
        // Regex::find_all appends, so spans left from the previous piece would be applied to the
        // wrong text.
        matches.clear();
        pattern.find_all(p.text, matches);
        marks_from_matches(p.text.size(), matches, invert, marks);
        apply_behavior(marks, behavior);
        emit(p, marks, out);
    }
    pieces = std::move(out);
}

}  // namespace

ByteLevelPreTokenizer::ByteLevelPreTokenizer(bool add_prefix_space, bool use_regex)
    : add_prefix_space_(add_prefix_space), use_regex_(use_regex) {
    if (use_regex_) {
        auto compiled = Regex::compile(kGpt2Pattern);
        // If compilation fails, gpt2_ stays default-constructed; it then reports no matches and
        // pieces pass through uncut.
        if (compiled) {
            gpt2_ = std::move(*compiled);
        }
    }
}

// The order matters: the pattern attaches a leading space to the word after it, so the prefix must
// be in place before the split, and the split must see the original characters before the bytes
// are remapped.
void ByteLevelPreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    if (add_prefix_space_) {
        for (Piece& p : pieces) {
            if (p.text.empty() || p.text.front() != ' ') {
                p.text.insert(0, 1, ' ');
            }
        }
    }
    if (use_regex_) {
        Pattern pattern;
        pattern.is_regex = true;
        pattern.regex = gpt2_;
        split_by_pattern(pieces, pattern, SplitBehavior::Isolated, false);
    }
    const auto& alphabet = unicode::ByteLevelAlphabet::instance();
    std::string mapped;
    for (Piece& p : pieces) {
        mapped.clear();
        mapped.reserve(p.text.size() * 2);
        for (const char c : p.text) {
            // Bytes from 0x80 up are negative where char is signed, hence the cast before the
            // lookup.
            mapped.append(alphabet.encoded(static_cast<unsigned char>(c)));
        }
        p.text.swap(mapped);
    }
}

void SplitPreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    split_by_pattern(pieces, pattern_, behavior_, invert_);
}

void MetaspacePreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    Pattern space;
    space.literal = " ";
    Pattern marker;
    marker.literal = replacement_;
    for (Piece& p : pieces) {
        // Replacing comes before the prefix test, so text that began with a space already starts
        // with the marker and does not get a second one.
        replace_all(p.text, space, replacement_);
        const bool starts = p.text.compare(0, replacement_.size(), replacement_) == 0;
        if (!starts &&
            (scheme_ == PrependScheme::Always || (scheme_ == PrependScheme::First && p.at_start))) {
            p.text.insert(0, replacement_);
        }
    }
    if (split_) {
        // The marker stays at the front of its word: with "_" as the replacement, "_a_b" becomes
        // "_a", "_b".
        split_by_pattern(pieces, marker, SplitBehavior::MergedWithNext, false);
    }
}

void BertPreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    // "hi, you" is first cut to "hi,", "you" and then to "hi", ",", "you".
    split_by_predicate(pieces, unicode::is_whitespace, SplitBehavior::Removed);
    split_by_predicate(pieces, unicode::is_punctuation, SplitBehavior::Isolated);
}

void WhitespacePreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    // Keeps runs of word characters and runs of other non-space characters.
    std::vector<Piece> out;
    out.reserve(pieces.size() * 2);
    for (const Piece& p : pieces) {
        const std::string& t = p.text;
        std::size_t i = 0;
        std::size_t run_start = 0;
        // Starting in the space class means that leading white space opens no run and yields no
        // piece.
        int run_class = 0;  // 0 space, 1 word, 2 other
        while (i < t.size()) {
            const std::size_t at = i;
            const char32_t c = unicode::next_code_point(t, i);
            const int cls = unicode::is_word_char(c) ? 1 : (unicode::is_whitespace(c) ? 0 : 2);
            // A change of class closes the current run: "ab, c" gives "ab", "," and "c", while the
            // space run is dropped.
            if (cls != run_class) {
                if (run_class != 0) {
                    out.push_back(
                        {t.substr(run_start, at - run_start), p.at_start && run_start == 0});
                }
                run_start = at;
                run_class = cls;
            }
        }
        // The last run has no class change after it to close it, so it is written here unless it
        // is white space.
        if (run_class != 0 && run_start < t.size()) {
            out.push_back({t.substr(run_start), p.at_start && run_start == 0});
        }
    }
    pieces = std::move(out);
}

void WhitespaceSplitPreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    split_by_predicate(pieces, unicode::is_whitespace, SplitBehavior::Removed);
}

void DigitsPreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    // Only ASCII digits count. "a12b" gives "a", "1", "2", "b" with individual_ set, and "a",
    // "12", "b" without it.
    split_by_predicate(
        pieces, [](char32_t c) { return c >= '0' && c <= '9'; },
        individual_ ? SplitBehavior::Isolated : SplitBehavior::Contiguous);
}

void PunctuationPreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    split_by_predicate(pieces, unicode::is_punctuation, behavior_);
}

void SequencePreTokenizer::pre_tokenize(std::vector<Piece>& pieces) const {
    // Each step works on the pieces left by the one before, so reordering the steps can change the
    // result.
    for (const auto& step : steps_) {
        step->pre_tokenize(pieces);
    }
}

}  // namespace corvanta_inference::tokenizer
