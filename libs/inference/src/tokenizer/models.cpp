/*
 * Turns one word into token ids by three algorithms that share one vocabulary type. A vocabulary
 * is built once with its ids checked, and each model then only reads it while tokenizing. Both
 * byte-pair models cut the word into characters, keep them in a linked list stored in a vector,
 * and merge neighbours from a priority queue whose outdated entries are recognised and skipped
 * when popped. The rank-based model also remembers finished words in a cache guarded by a lock.
 * The third model takes the longest vocabulary entry that fits at each position. Results are
 * appended, so ids already in the output stay in front.
 */
#include "tokenizer/models.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <queue>

#include "base/text.hpp"
#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

namespace {

// Upper-case digits are part of the lookup key: a vocabulary that spells its byte tokens in lower
// case will not match.
constexpr char kHex[] = "0123456789ABCDEF";

// Resolves the token of each byte value once, so tokenizing needs only an array access. The signed
// 64-bit element holds any 32-bit id and still leaves -1 free to mean that the vocabulary has no
// token for that byte.
std::array<std::int64_t, 256> find_byte_ids(const Vocab& vocab) {
    std::array<std::int64_t, 256> ids{};
    for (int b = 0; b < 256; ++b) {
        const auto id = vocab.find(byte_token(static_cast<unsigned char>(b)));
        ids[static_cast<std::size_t>(b)] = id ? static_cast<std::int64_t>(*id) : -1;
    }
    return ids;
}

}  // namespace

// Overwrites the two digits of a fixed template: for b = 0x4F, b >> 4 is 4 and b & 0xF is 15,
// which gives "<0x4F>".
std::string byte_token(unsigned char b) {
    std::string s = "<0x00>";
    s[3] = kHex[b >> 4];
    s[4] = kHex[b & 0xF];
    return s;
}

std::expected<Vocab, std::string> Vocab::build(
    std::vector<std::pair<std::string, std::uint32_t>> entries, bool allow_duplicate_texts) {
    Vocab v;
    std::uint32_t max_id = 0;
    for (const auto& e : entries) {
        max_id = std::max(max_id, e.second);
    }
    // Ids are expected to be (nearly) dense; allow generous gaps but no sparse giant tables.
    const std::uint64_t bound = static_cast<std::uint64_t>(entries.size()) * 4 + 65536;
    // Tested before the table is sized from max_id, so one stray id cannot cause a huge
    // allocation. With 3 entries the bound is 3 * 4 + 65536 = 65548, so 65547 is the largest id
    // accepted.
    if (!entries.empty() && max_id >= bound) {
        return std::unexpected("token id " + std::to_string(max_id) + " is out of range for " +
                               std::to_string(entries.size()) + " tokens");
    }
    v.texts_.resize(entries.empty() ? 0 : static_cast<std::size_t>(max_id) + 1);
    v.present_.assign(v.texts_.size(), false);
    v.map_.reserve(entries.size());
    for (auto& [text, id] : entries) {
        // Indexing by id is in range because the table was sized from the largest id seen above.
        if (v.present_[id]) {
            return std::unexpected("duplicate token id " + std::to_string(id));
        }
        // The map takes its own copy of the text, which leaves `text` intact for the error message
        // and for the move below. When a text repeats and that is allowed, emplace keeps the
        // earlier id, yet the later id still gets its text. Both ids then translate to the text,
        // the text translates to the first id, and size() counts it once.
        const auto [it, inserted] = v.map_.emplace(text, id);
        if (!inserted && !allow_duplicate_texts) {
            return std::unexpected("duplicate token \"" + text + "\"");
        }
        v.present_[id] = true;
        v.texts_[id] = std::move(text);
    }
    return v;
}

// Appends the stored ids on a hit and leaves `ids` untouched on a miss. Words over the length
// limit are turned away before the lock is taken, matching store(), which never keeps them.
bool WordCache::lookup(std::string_view word, std::vector<std::uint32_t>& ids) const {
    if (word.size() > kMaxWordBytes) {
        return false;
    }
    // Held until the ids are copied out, because a concurrent store() may rehash the map. Readers
    // do not block one another.
    std::shared_lock lock(mutex_);
    const auto it = map_.find(word);
    if (it == map_.end()) {
        return false;
    }
    ids.insert(ids.end(), it->second.begin(), it->second.end());
    return true;
}

void WordCache::store(std::string_view word, const std::uint32_t* begin,
                      const std::uint32_t* end) const {
    if (word.size() > kMaxWordBytes) {
        return;
    }
    std::unique_lock lock(mutex_);
    // Checked under the exclusive lock so that concurrent writers cannot exceed the capacity.
    // Nothing is evicted: the words stored first stay for the life of the cache.
    if (map_.size() >= kCapacity) {
        return;
    }
    // Two threads may miss the same word and both arrive here; emplace then leaves the first entry
    // in place.
    map_.emplace(std::string(word), std::vector<std::uint32_t>(begin, end));
}

// ---- BPE with merge ranks ----

std::expected<std::shared_ptr<BpeModel>, std::string> BpeModel::create(
    Vocab vocab, const std::vector<std::pair<std::string, std::string>>& merges,
    BpeOptions options) {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<BpeModel> m(new BpeModel());
    m->vocab_ = std::move(vocab);
    m->options_ = std::move(options);
    // An unknown token that the vocabulary lacks is not an error yet. The id stays empty, and
    // merge_word() fails only when a word really needs it.
    if (m->options_.unk_token) {
        m->unk_id_ = m->vocab_.find(*m->options_.unk_token);
    }
    m->byte_ids_ = find_byte_ids(m->vocab_);
    m->merges_.reserve(merges.size());
    const std::string& prefix = m->options_.continuing_subword_prefix;
    for (std::size_t rank = 0; rank < merges.size(); ++rank) {
        const auto& [a, b] = merges[rank];
        const auto ida = m->vocab_.find(a);
        if (!ida) {
            return std::unexpected("merge token \"" + a + "\" is not in the vocabulary");
        }
        const auto idb = m->vocab_.find(b);
        if (!idb) {
            return std::unexpected("merge token \"" + b + "\" is not in the vocabulary");
        }
        std::string merged = a;
        // The right part carries the continuation prefix only because it is not at the start of a
        // word, so the prefix must not end up inside the merged text. With prefix "##", "un" and
        // "##able" join to "unable", while "##a" and "##b" join to "##ab".
        if (!prefix.empty() && b.compare(0, prefix.size(), prefix) == 0) {
            merged.append(b, prefix.size(), std::string::npos);
        } else {
            merged.append(b);
        }
        // The table key packs the left id into the upper 32 bits and the right id into the lower
        // 32, the same layout find_merge() uses. Ids 1 and 2 give 0x100000002, so (1, 2) and (2,
        // 1) stay distinct.
        const auto idm = m->vocab_.find(merged);
        if (!idm) {
            return std::unexpected("merged token \"" + merged + "\" is not in the vocabulary");
        }
        // The first occurrence of a pair keeps its (better) rank.
        m->merges_.emplace((static_cast<std::uint64_t>(*ida) << 32) | *idb,
                           Merge{static_cast<std::uint32_t>(rank), *idm});
    }
    return m;
}

std::expected<void, std::string> BpeModel::tokenize(std::string_view word,
                                                    std::vector<std::uint32_t>& ids) const {
    if (word.empty()) {
        return {};
    }
    // Takes a word that is a token as a whole without merging. Other words still go through the
    // merges, so the option is a shortcut and does not switch merging off.
    if (options_.ignore_merges) {
        if (const auto id = vocab_.find(word)) {
            ids.push_back(*id);
            return {};
        }
    }
    if (cache_.lookup(word, ids)) {
        return {};
    }
    // `ids` may already hold the ids of earlier words; only those added from here on belong to
    // this word and may be cached. Failed words are not cached, and merge_word() appends nothing
    // before it has succeeded.
    const std::size_t before = ids.size();
    auto r = merge_word(word, ids);
    if (!r) {
        return r;
    }
    cache_.store(word, ids.data() + before, ids.data() + ids.size());
    return {};
}

// Works in three phases: map characters to starting symbols, apply merges in rank order, then
// append the surviving ids. The cache is left to tokenize().
std::expected<void, std::string> BpeModel::merge_word(std::string_view word,
                                                      std::vector<std::uint32_t>& ids) const {
    struct Symbol {
        std::uint32_t id;
        std::int32_t prev;
        std::int32_t next;
        bool alive;
    };
    // A doubly linked list by index, with -1 for no neighbour. Merging unlinks symbols but never
    // erases them, so positions held in the queue stay meaningful. One symbol per byte is the most
    // a word can give, which is what the reservation covers.
    std::vector<Symbol> symbols;
    symbols.reserve(word.size());
    const std::string& prefix = options_.continuing_subword_prefix;
    const std::string& suffix = options_.end_of_word_suffix;
    std::string key;
    bool previous_unk = false;
    auto push = [&](std::uint32_t id) {
        const auto n = static_cast<std::int32_t>(symbols.size());
        symbols.push_back({id, n - 1, n + 1, true});
    };
    std::size_t i = 0;
    while (i < word.size()) {
        const std::size_t start = i;
        i += corvanta_base::text::decode_at(word, i).length;
        // Clamped so that a decoded length reaching past the end still yields a valid slice and
        // ends the loop.
        if (i > word.size()) {
            i = word.size();
        }
        const std::string_view ch = word.substr(start, i - start);
        std::string_view lookup = ch;
        // Characters after the first get the prefix and the last one gets the suffix. With "##"
        // and "</w>", the word "ab" looks up "a" and "##b</w>"; a one-character word gets the
        // suffix alone.
        const bool add_prefix = start > 0 && !prefix.empty();
        const bool add_suffix = i == word.size() && !suffix.empty();
        if (add_prefix || add_suffix) {
            key.clear();
            if (add_prefix) {
                key.append(prefix);
            }
            key.append(ch);
            if (add_suffix) {
                key.append(suffix);
            }
            lookup = key;
        }
        if (const auto id = vocab_.find(lookup)) {
            push(*id);
            previous_unk = false;
            continue;
        }
        if (options_.byte_fallback) {
            // All or nothing per character: every byte is checked before the first is pushed, so a
            // character never ends up half as byte tokens and half as unknown. The bare character
            // is used here, without prefix or suffix.
            bool all = true;
            for (const char c : ch) {
                all = all && byte_ids_[static_cast<unsigned char>(c)] >= 0;
            }
            if (all) {
                for (const char c : ch) {
                    push(static_cast<std::uint32_t>(byte_ids_[static_cast<unsigned char>(c)]));
                }
                previous_unk = false;
                continue;
            }
        }
        // Without a configured unknown token the character adds no symbol. With fuse_unk, a run of
        // unknown characters gives a single id, and any known character in between starts a new
        // run.
        if (options_.unk_token) {
            if (!unk_id_) {
                return std::unexpected("unknown token \"" + *options_.unk_token +
                                       "\" is not in the vocabulary");
            }
            if (!(options_.fuse_unk && previous_unk)) {
                push(*unk_id_);
            }
            previous_unk = true;
        }
    }
    // Reached when no character produced a symbol; back() below needs at least one.
    if (symbols.empty()) {
        return {};
    }
    symbols.back().next = -1;

    // std::greater turns the queue into a min-heap: the lowest rank comes out first, and among
    // equal ranks the leftmost position.
    struct Candidate {
        std::uint32_t rank;
        std::uint32_t pos;
        std::uint32_t new_id;
        bool operator>(const Candidate& o) const noexcept {
            return rank != o.rank ? rank > o.rank : pos > o.pos;
        }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    for (std::size_t k = 0; k + 1 < symbols.size(); ++k) {
        if (const Merge* m = find_merge(symbols[k].id, symbols[k + 1].id)) {
            queue.push({m->rank, static_cast<std::uint32_t>(k), m->new_id});
        }
    }
    while (!queue.empty()) {
        const Candidate top = queue.top();
        queue.pop();
        Symbol& left = symbols[top.pos];
        // Queue entries are not removed when their symbols change, so each is checked again here.
        // Take a, b, c with (b, c) merged first: the old entry for (a, b) now finds the pair (a,
        // bc), and it is dropped unless that pair gives the same merged id.
        if (!left.alive || left.next < 0) {
            continue;
        }
        Symbol& right = symbols[static_cast<std::size_t>(left.next)];
        const Merge* current = find_merge(left.id, right.id);
        if (current == nullptr || current->new_id != top.new_id) {
            continue;
        }
        // The left symbol takes over the merged token and the right one dies. Symbol 0 therefore
        // always survives, which is why the final walk can start there.
        left.id = top.new_id;
        right.alive = false;
        left.next = right.next;
        if (right.next >= 0) {
            symbols[static_cast<std::size_t>(right.next)].prev = static_cast<std::int32_t>(top.pos);
        }
        // Only the pairs on either side of the merged symbol are new, so only these two are
        // queued.
        if (left.prev >= 0) {
            const Symbol& p = symbols[static_cast<std::size_t>(left.prev)];
            if (const Merge* m = find_merge(p.id, left.id)) {
                queue.push({m->rank, static_cast<std::uint32_t>(left.prev), m->new_id});
            }
        }
        if (left.next >= 0) {
            const Symbol& n = symbols[static_cast<std::size_t>(left.next)];
            if (const Merge* m = find_merge(left.id, n.id)) {
                queue.push({m->rank, top.pos, m->new_id});
            }
        }
    }
    for (std::int32_t k = 0; k >= 0; k = symbols[static_cast<std::size_t>(k)].next) {
        ids.push_back(symbols[static_cast<std::size_t>(k)].id);
    }
    return {};
}

// ---- BPE with piece scores ----

ScoredBpeModel::ScoredBpeModel(Vocab vocab, std::vector<float> scores,
                               std::optional<std::uint32_t> unk_id)
    : vocab_(std::move(vocab)), scores_(std::move(scores)), unk_id_(unk_id) {
    // A NaN compares as neither smaller nor larger, which would break the ordering the priority
    // queue depends on. Negative infinity puts such pieces last.
    for (float& s : scores_) {
        if (std::isnan(s)) {
            s = -std::numeric_limits<float>::infinity();
        }
    }
    // Reads the member, since the parameter of similar name has been moved from by now.
    byte_ids_ = find_byte_ids(vocab_);
}

std::expected<void, std::string> ScoredBpeModel::tokenize(std::string_view word,
                                                          std::vector<std::uint32_t>& ids) const {
    // Symbols are slices of the word instead of ids, because a piece may take part in a merge
    // without being in the vocabulary itself.
    struct Symbol {
        std::uint32_t start;
        std::uint32_t len;  // 0 once merged into its left neighbour
        std::int32_t prev;
        std::int32_t next;
    };
    struct Bigram {
        float score;
        std::int32_t left;
        std::int32_t right;
        std::uint32_t len;
        // std::priority_queue pops the largest element, so the highest score wins and, on a tie,
        // the smaller left index.
        bool operator<(const Bigram& o) const noexcept {
            return score != o.score ? score < o.score : left > o.left;
        }
    };
    std::vector<Symbol> symbols;
    symbols.reserve(word.size());
    std::size_t i = 0;
    while (i < word.size()) {
        const std::size_t start = i;
        i = std::min(word.size(), i + corvanta_base::text::decode_at(word, i).length);
        const auto n = static_cast<std::int32_t>(symbols.size());
        symbols.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i - start),
                           n - 1, n + 1});
    }
    if (symbols.empty()) {
        return {};
    }
    symbols.back().next = -1;

    std::priority_queue<Bigram> queue;
    // Queues a pair if its joined text is a token. Neighbours are adjacent in the word, so one
    // slice from the left start covers both. Negative indices are ignored, which lets the merge
    // loop pass prev and next unchecked. An id beyond the score table counts as score 0.
    auto try_add = [&](std::int32_t left, std::int32_t right) {
        if (left < 0 || right < 0) {
            return;
        }
        const Symbol& l = symbols[static_cast<std::size_t>(left)];
        const Symbol& r = symbols[static_cast<std::size_t>(right)];
        const std::uint32_t len = l.len + r.len;
        const auto id = vocab_.find(word.substr(l.start, len));
        if (!id) {
            return;
        }
        const float score = *id < scores_.size() ? scores_[*id] : 0.0F;
        queue.push({score, left, right, len});
    };
    for (std::size_t k = 1; k < symbols.size(); ++k) {
        try_add(static_cast<std::int32_t>(k - 1), static_cast<std::int32_t>(k));
    }
    while (!queue.empty()) {
        const Bigram top = queue.top();
        queue.pop();
        Symbol& l = symbols[static_cast<std::size_t>(top.left)];
        Symbol& r = symbols[static_cast<std::size_t>(top.right)];
        // Lengths only grow, or drop to 0 when absorbed, so two live pieces with an unchanged
        // total are the ones that were queued. If (0, 1) was queued with length 2 and piece 1 has
        // since absorbed piece 2, the total is 3 and the entry is skipped.
        if (l.len == 0 || r.len == 0 || l.len + r.len != top.len || l.next != top.right) {
            continue;
        }
        l.len += r.len;
        r.len = 0;
        l.next = r.next;
        if (r.next >= 0) {
            symbols[static_cast<std::size_t>(r.next)].prev = top.left;
        }
        try_add(l.prev, top.left);
        try_add(top.left, l.next);
    }
    for (std::int32_t k = 0; k >= 0; k = symbols[static_cast<std::size_t>(k)].next) {
        const Symbol& s = symbols[static_cast<std::size_t>(k)];
        const std::string_view text = word.substr(s.start, s.len);
        // Merged pieces are found here, since only vocabulary texts were queued. The fallback
        // below is thus for single characters that never merged.
        if (const auto id = vocab_.find(text)) {
            ids.push_back(*id);
            continue;
        }
        // Decided byte by byte: a three-byte character without byte tokens gives three unknown
        // ids, or none if no unknown id is set.
        for (const char c : text) {
            const std::int64_t b = byte_ids_[static_cast<unsigned char>(c)];
            if (b >= 0) {
                ids.push_back(static_cast<std::uint32_t>(b));
            } else if (unk_id_) {
                ids.push_back(*unk_id_);
            }
        }
    }
    return {};
}

// ---- WordPiece ----

std::expected<void, std::string> WordPieceModel::tokenize(std::string_view word,
                                                          std::vector<std::uint32_t>& ids) const {
    // Looked up only when needed, so a vocabulary without the unknown token fails only on words
    // that cannot be split.
    auto unknown = [&]() -> std::expected<void, std::string> {
        const auto unk = vocab_.find(unk_token_);
        if (!unk) {
            return std::unexpected("unknown token \"" + unk_token_ + "\" is not in the vocabulary");
        }
        ids.push_back(*unk);
        return {};
    };
    // The limit counts characters, not bytes, and a longer word becomes one unknown token without
    // any matching.
    if (corvanta_base::text::length_chars(word) > max_chars_) {
        return unknown();
    }
    const std::size_t before = ids.size();
    std::string key;
    std::size_t start = 0;
    // Greedy longest match: "unable" with tokens "un" and "##able" shrinks the candidate from 6
    // bytes to 2, accepts "un", then matches "##able" from offset 2. An earlier choice is never
    // reconsidered.
    while (start < word.size()) {
        std::size_t end = word.size();
        std::optional<std::uint32_t> found;
        while (start < end) {
            std::string_view candidate = word.substr(start, end - start);
            if (start > 0) {
                key.assign(prefix_);
                key.append(candidate);
                candidate = key;
            }
            if ((found = vocab_.find(candidate))) {
                break;
            }
            // Step back one character.
            do {
                // UTF-8 continuation bytes have the form 10xxxxxx, so stopping on any other byte
                // keeps the cut between characters. At `start` the inner loop ends with nothing
                // found.
                --end;
            } while (end > start && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80);
        }
        if (!found) {
            // One unmatched position makes the whole word unknown, so pieces already appended for
            // it are withdrawn while ids of earlier words stay.
            ids.resize(before);
            return unknown();
        }
        ids.push_back(*found);
        start = end;
    }
    return {};
}

}  // namespace corvanta_inference::tokenizer
