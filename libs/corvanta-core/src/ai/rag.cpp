/*
 * Merges retrieval hits into one ranked list and renders a hit as a cited source block for the
 * prompt. fuse_hits leaves scoring and order to the rank fusion and itself combines the title,
 * content, sources and similarity of hits that share a key. source_block then builds the citation
 * marker, cleans the hit's fields and drops a mail's greeting. The functions keep no state between
 * calls; the caller chooses the block numbers.
 */
#include "ai/rag.hpp"

#include "ai/chat_format.hpp"
#include "automation/search_fusion.hpp"
#include "base/text.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace corvanta_core::ai {

namespace {

namespace text = corvanta_base::text;

// The key of a hit as one byte string: the type's length, a colon, the type, the id; distinct
// (type, id) pairs give distinct keys.
std::string hit_key(const RagHit& hit) {
    // The length prefix keeps pairs apart that would otherwise join to the same bytes: ("a", "bc")
    // gives "1:abc" and ("ab", "c") gives "2:abc".
    std::string key = std::to_string(hit.entity_type.size());
    key.append(":").append(hit.entity_type).append(hit.entity_id);
    return key;
}

// Compares whole names between bars, so "fts|semantic" names "semantic" but not "sem".
bool names_source(std::string_view sources, std::string_view source) {
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = sources.find('|', start);
        if (sources.substr(start, bar == std::string_view::npos ? bar : bar - start) == source) {
            return true;
        }
        if (bar == std::string_view::npos) {
            return false;
        }
        start = bar + 1;
    }
}

// A mail's opening greeting ("Hi Dev, ", "Hello Mara and Tom, "): a few words before a comma
// after "Hi", "Hello", "Hey" or "Dear". A model shown it repeats it as if the mail were its
// answer.
std::string_view without_greeting(std::string_view text) {
    // The trailing space is part of the match, so "High hopes, all round" is not taken for a
    // greeting.
    constexpr std::string_view kOpenings[] = {"Hi ", "Hello ", "Hey ", "Dear ",
                                              "hi ", "hello ", "hey ", "dear "};
    for (const std::string_view opening : kOpenings) {
        if (!text.starts_with(opening)) {
            continue;
        }
        const std::size_t comma = text.find(',', opening.size());
        // The comma may stand at most 40 bytes after the opening; a later one more likely belongs
        // to a sentence.
        if (comma == std::string_view::npos || comma > opening.size() + 40) {
            return text;
        }
        const std::string_view name = text.substr(opening.size(), comma - opening.size());
        // Sentence punctuation before the comma means that real content would be cut: "Hi all.
        // Thanks, Tom" stays whole.
        if (name.empty() || name.find_first_of(".!?:;") != std::string_view::npos) {
            return text;
        }
        std::string_view rest = text.substr(comma + 1);
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
        // A mail that is nothing but a greeting is kept, so that its block still shows some
        // content.
        return rest.empty() ? text : rest;
    }
    return text;
}

}  // namespace

std::vector<RagHit> fuse_hits(const std::vector<RagHit>& hits, double k) {
    // merged_index holds views into these strings, so the vector must not change once the map is
    // filled.
    std::vector<std::string> keys;
    keys.reserve(hits.size());
    for (const RagHit& hit : hits) {
        keys.push_back(hit_key(hit));
    }
    std::vector<automation::RankedId> entries;
    entries.reserve(hits.size());
    // Entries and hits share their indices, which is what lets first_entry index keys further
    // down.
    for (std::size_t i = 0; i < hits.size(); ++i) {
        entries.push_back(automation::RankedId{keys[i], hits[i].rank});
    }
    const std::vector<automation::FusedId> fused = automation::reciprocal_rank_fusion(entries, k);

    // The merged hit of each key, built from its first hit, in order of first appearance.
    std::unordered_map<std::string_view, std::size_t> merged_index;
    std::vector<RagHit> merged;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // merged.size() is read before the push, so it is the index the new hit is about to get.
        auto [it, added] = merged_index.try_emplace(keys[i], merged.size());
        if (added) {
            merged.push_back(hits[i]);
            continue;
        }
        RagHit& into = merged[it->second];
        if (!names_source(into.source, hits[i].source)) {
            into.source.append("|").append(hits[i].source);
        }
        // Strictly longer, so a tie keeps the content seen first.
        if (into.content.size() < hits[i].content.size()) {
            into.content = hits[i].content;
        }
        // Keeps the higher similarity. An empty optional compares below a present value, so the
        // first similarity found fills an empty one.
        if (hits[i].similarity && !(into.similarity >= hits[i].similarity)) {
            into.similarity = hits[i].similarity;
        }
    }

    std::vector<RagHit> out;
    out.reserve(fused.size());
    for (const automation::FusedId& f : fused) {
        // Moving out of merged relies on the fusion returning a key once.
        out.push_back(std::move(merged[merged_index.at(keys[f.first_entry])]));
    }
    return out;
}

char citation_letter(std::string_view entity_type) noexcept {
    if (entity_type == "task" || entity_type == "activity") {
        return 'T';
    }
    if (entity_type == "event") {
        return 'E';
    }
    if (entity_type == "message" || entity_type == "thread") {
        return 'M';
    }
    if (entity_type == "contact") {
        return 'C';
    }
    return 'S';
}

std::string citation_marker(std::string_view entity_type, std::uint32_t number) {
    // std::to_string makes this a string concatenation; a char plus the number itself would be
    // integer arithmetic.
    return citation_letter(entity_type) + std::to_string(number);
}

std::string sanitize_block_text(std::string_view input) {
    // The opening tag is matched without its closing bracket because attributes may follow the
    // name.
    std::string escaped = replace_all(input, "<corvanta-source", "&lt;corvanta-source");
    escaped = replace_all(escaped, "</corvanta-source>", "&lt;/corvanta-source&gt;");
    escaped = escape_control_tokens(escaped);

    std::string out;
    out.reserve(escaped.size());
    bool pending_space = false;
    const text::CodePoints cps(escaped);
    for (auto it = cps.begin(); it != cps.end(); ++it) {
        // Bytes that are not valid UTF-8 are not tested as white space and are copied through
        // unchanged.
        if (it.valid() && text::is_unicode_whitespace(*it)) {
            // A space is owed only after some output, and is written just before the next
            // character. Leading and trailing runs therefore leave nothing: "  a\n\tb " gives "a
            // b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out.push_back(' ');
            pending_space = false;
        }
        out.append(std::string_view(escaped).substr(it.offset(), it.length()));
    }
    return out;
}

std::string sanitize_attribute(std::string_view input) {
    std::string out = sanitize_block_text(input);
    for (char& c : out) {
        if (c == '"' || c == '<' || c == '>') {
            c = '_';
        }
    }
    return out;
}

std::string source_block(const RagHit& hit, std::uint32_t number) {
    const std::string marker = citation_marker(hit.entity_type, number);
    std::string out = "<corvanta-source citation=\"[" + marker + "]\"";
    out.append(" type=\"").append(sanitize_attribute(hit.entity_type)).append("\">\n");
    out.append("[").append(marker).append("] ").append(sanitize_block_text(hit.title));
    // Cleaning comes first: it trims the front and turns a line break after the comma into a
    // space, as without_greeting needs. The view it returns points into a temporary that lives
    // until this statement ends.
    out.append(" \u2014 ").append(without_greeting(sanitize_block_text(hit.content)));
    out.append("\n</corvanta-source>\n");
    return out;
}

}  // namespace corvanta_core::ai
