#include "api/llm/chat_context.hpp"

#include "ai/rag.hpp"
#include "api/sentence_embedder.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "message_text/message_body.hpp"
#include "message_text/search_content.hpp"
#include "tokenizer/tokenizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <utility>

namespace corvanta_core::api::llm {

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::bridge::llm";

CoreLlmError retrieval_error(std::string text) {
    return CoreLlmError{{CoreLlmErrorKind::Other, std::move(text), {}}};
}

// Appends `found` as hits of `source`, ranked within their entity type.
void append_ranked(std::vector<RagHit>& hits, std::vector<SearchHit> found,
                   std::string_view source) {
    std::map<std::string, std::uint32_t, std::less<>> seen_of_type;
    for (SearchHit& hit : found) {
        const std::uint32_t rank = ++seen_of_type[hit.entity_type];
        hits.push_back(RagHit{.entity_type = std::move(hit.entity_type),
                              .entity_id = std::move(hit.entity_id),
                              .title = std::move(hit.title),
                              .content = std::move(hit.content),
                              .source = std::string(source),
                              .rank = rank,
                              .similarity = source == "semantic"
                                                ? std::optional(static_cast<float>(hit.score))
                                                : std::nullopt});
    }
}

// The sources a fused hit names ("fts|semantic").
std::vector<std::string_view> source_names(std::string_view sources) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = sources.find('|', start);
        names.push_back(sources.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) {
            return names;
        }
        start = bar + 1;
    }
}

// Words a question is made of rather than what it asks about: articles, pronouns, auxiliaries,
// prepositions, question words, and the verbs and nouns people ask a mail assistant with.
constexpr std::string_view kQuestionWords[] = {
    "a",         "about",     "above",    "after",  "again",  "all",      "also",
    "am",        "an",        "and",      "any",    "anyone", "anything", "are",
    "as",        "ask",       "asked",    "at",     "be",     "been",     "before",
    "being",     "between",   "both",     "but",    "by",     "can",      "conversation",
    "could",     "did",       "do",       "does",   "doing",  "done",     "during",
    "each",      "email",     "emails",   "for",    "from",   "get",      "give",
    "got",       "had",       "has",      "have",   "having", "he",       "her",
    "here",      "hers",      "him",      "his",    "how",    "i",        "if",
    "in",        "into",      "is",       "it",     "its",    "just",     "know",
    "let",       "list",      "look",     "mail",   "mails",  "me",       "mention",
    "mentioned", "message",   "messages", "mine",   "more",   "most",     "much",
    "my",        "need",      "no",       "nor",    "not",    "now",      "of",
    "off",       "on",        "once",     "only",   "or",     "other",    "our",
    "ours",      "out",       "over",     "please", "said",   "say",      "says",
    "shall",     "she",       "should",   "show",   "so",     "some",     "something",
    "summarise", "summarize", "summary",  "tell",   "than",   "that",     "the",
    "their",     "theirs",    "them",     "then",   "there",  "these",    "they",
    "thing",     "things",    "this",     "those",  "thread", "through",  "to",
    "too",       "under",     "until",    "up",     "us",     "very",     "want",
    "was",       "we",        "were",     "what",   "whats",  "when",     "where",
    "which",     "while",     "who",      "whom",   "whose",  "why",      "will",
    "with",      "would",     "write",    "wrote",  "yet",    "you",      "your",
    "yours",     "re",        "ve",       "ll",     "didn",   "doesn",    "don",
    "isn",       "wasn",      "aren",     "won",
};

bool is_question_word(std::string_view word) {
    return std::ranges::find(kQuestionWords, word) != std::end(kQuestionWords);
}

}  // namespace

std::vector<std::string> retrieval_keywords(std::string_view query) {
    std::vector<std::string> words;
    std::string current;
    const auto finish = [&] {
        if (current.empty()) {
            return;
        }
        std::string word = corvanta_base::text::to_lower(current);
        current.clear();
        if (word.size() < 2 || is_question_word(word) ||
            std::find(words.begin(), words.end(), word) != words.end() ||
            words.size() >= kRetrievalKeywordLimit) {
            return;
        }
        words.push_back(std::move(word));
    };
    for (const char32_t cp : corvanta_base::text::CodePoints(query)) {
        if (corvanta_base::text::is_alphanumeric(cp)) {
            corvanta_base::text::append_utf8(current, cp);
        } else {
            finish();
        }
    }
    finish();
    return words;
}

namespace {

// The keyword hits then the semantic hits of one query.
LlmResultOf<std::vector<RagHit>> hits_of_query(const StorageHandle& storage,
                                               std::string_view query) {
    // A question rarely holds every word of its answer: a hit holding any of its content words
    // is found, ranked by all the words it holds together. A query without any is searched as
    // it is.
    const std::vector<std::string> words = retrieval_keywords(query);
    auto keyword = words.empty() ? storage.search_fts(query, {}, kRetrievalSearchLimit)
                                 : storage.search_fts_any_word(words, {}, kRetrievalSearchLimit);
    if (!keyword) {
        return std::unexpected(retrieval_error(keyword.error().display()));
    }
    std::vector<RagHit> hits;
    append_ranked(hits, std::move(*keyword), "fts");

    // Semantic hits join once the embedding pass has reached every entity. Until then the
    // nearest embedded entities are only the nearest of those the pass has reached so far (the
    // newest first), and they would take the places of what the keywords found in a way that
    // changes with the pass's progress. Best effort: without an embedder, or when counting,
    // embedding or the search fails, the keyword hits stand alone.
    auto waiting = storage.pending_embedding_count();
    if (!waiting || *waiting != 0) {
        return hits;
    }
    auto vector = storage.embed_text(query);
    if (vector && !vector->empty()) {
        auto semantic = storage.search_semantic(*vector, std::string(kEmbeddingModelId), {},
                                                kRetrievalSearchLimit);
        if (semantic) {
            append_ranked(hits, std::move(*semantic), "semantic");
        }
    }
    return hits;
}

}  // namespace

std::string_view retrieval_question(std::string_view query) {
    const std::size_t end = query.find_first_of("\r\n");
    return corvanta_base::text::trim_unicode_whitespace(query.substr(0, end));
}

std::string_view scoring_question(std::string_view query) {
    const std::string_view question = retrieval_question(query);
    return retrieval_keywords(question).size() >= kStandaloneQuestionWords
               ? question
               : corvanta_base::text::trim_unicode_whitespace(query);
}

LlmResultOf<std::vector<RagHit>> collect_retrieval_hits(const StorageHandle& storage,
                                                        std::string_view query) {
    // The question's own hits first, so that a follow-up is answered from what it asks; the
    // whole conversation's after them, for a question that leans on the one before it.
    const std::string_view question = retrieval_question(query);
    const std::string_view whole = corvanta_base::text::trim_unicode_whitespace(query);
    auto hits = hits_of_query(storage, question.empty() ? whole : question);
    if (!hits || question.empty() || question.size() == whole.size()) {
        return hits;
    }
    auto more = hits_of_query(storage, whole);
    if (!more) {
        return std::unexpected(std::move(more.error()));
    }
    hits->insert(hits->end(), std::make_move_iterator(more->begin()),
                 std::make_move_iterator(more->end()));
    return hits;
}

std::size_t approximate_token_count(std::string_view text) noexcept {
    const std::size_t chars = corvanta_base::text::length_chars(text);
    if (chars < 5) {
        return 1;
    }
    return chars / 4 + (chars % 4 != 0 ? 1 : 0);
}

RagContext assemble_context(const std::vector<RagHit>& hits, std::uint32_t budget,
                            const TokenCounter& count) {
    return assemble_ordered_context(ai::fuse_hits(hits, kRetrievalFusionK), budget, count);
}

RagContext assemble_ordered_context(const std::vector<RagHit>& ordered, std::uint32_t budget,
                                    const TokenCounter& count) {
    // Sums are kept wide: a counter may report any size.
    const std::uint64_t header = count(ai::kSourcesHeader);
    if (budget < header) {
        return {};
    }
    RagContext out;
    out.context = std::string(ai::kSourcesHeader);
    std::uint64_t total = header;
    const std::uint64_t type_cap = std::uint64_t{budget} * 2 / 3;
    const std::uint64_t source_cap = std::uint64_t{budget} * 3 / 4;
    std::map<std::string, std::uint64_t, std::less<>> used_by_type;
    std::map<std::string, std::uint64_t, std::less<>> used_by_source;
    std::set<std::pair<std::string, std::string>> walked;
    // The texts placed, without their markers, greetings and sign-offs: a conversation's messages
    // that read alike (a reply quoting the whole thread, mail sent again, the same words to
    // another person) fill the budget once, not several times.
    std::set<std::pair<std::string, std::vector<std::string>>> placed;
    const auto text_of = [](const RagHit& hit) {
        std::vector<std::string> said = content_sentences(hit.content);
        std::string kind = hit.entity_type;
        kind.append("\n").append(hit.title);
        return std::pair{std::move(kind),
                         said.empty() ? std::vector<std::string>{hit.content} : std::move(said)};
    };

    for (const RagHit& hit : ordered) {
        if (!walked.emplace(hit.entity_type, hit.entity_id).second ||
            placed.contains(text_of(hit))) {
            continue;
        }
        const auto number = static_cast<std::uint32_t>(out.citations.size() + 1);
        std::string block = ai::source_block(hit, number);
        const std::uint64_t tokens = count(block);

        const auto used = [](const auto& totals, std::string_view key) -> std::uint64_t {
            auto it = totals.find(key);
            return it == totals.end() ? 0 : it->second;
        };
        const std::vector<std::string_view> sources = source_names(hit.source);
        bool fits =
            tokens <= budget - total && used(used_by_type, hit.entity_type) + tokens <= type_cap;
        for (std::string_view source : sources) {
            fits = fits && used(used_by_source, source) + tokens <= source_cap;
        }
        if (!fits) {
            continue;
        }
        out.context += block;
        placed.insert(text_of(hit));
        total += tokens;
        used_by_type[hit.entity_type] += tokens;
        for (std::string_view source : sources) {
            used_by_source[std::string(source)] += tokens;
        }
        // Appended in turn: GCC 12 reports a false overflow for "[" + std::string at -O2.
        std::string marker = "[";
        marker.append(ai::citation_marker(hit.entity_type, number)).append("]");
        out.citations.push_back(Citation{.marker = std::move(marker),
                                         .entity_type = hit.entity_type,
                                         .entity_id = hit.entity_id,
                                         .title = hit.title,
                                         .relevance = hit.relevance,
                                         .similarity = hit.similarity});
    }
    // total never exceeds the 32-bit budget.
    out.token_count = static_cast<std::uint32_t>(total);
    return out;
}

std::vector<std::string> passage_sentences(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    const auto finish = [&] {
        std::string sentence(corvanta_base::text::trim_unicode_whitespace(current));
        current.clear();
        if (!sentence.empty()) {
            out.push_back(std::move(sentence));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            finish();
            continue;
        }
        current.push_back(c);
        const bool stop = c == '.' || c == '!' || c == '?';
        const bool then_space = i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t' ||
                                                        text[i + 1] == '\n' || text[i + 1] == '\r');
        if (stop && then_space) {
            finish();
        }
    }
    finish();
    return out;
}

namespace {

std::size_t word_count(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\t';
        words += !space && !in_word ? 1 : 0;
        in_word = !space;
    }
    return words;
}

// A few words ending with a comma: "Hi Ximena,", "Kind regards,".
bool is_salutation(std::string_view sentence) {
    return sentence.ends_with(',') && word_count(sentence) <= kSalutationWords;
}

bool ends_with_stop(std::string_view sentence) {
    return sentence.ends_with('.') || sentence.ends_with('!') || sentence.ends_with('?') ||
           sentence.ends_with(':') || sentence.ends_with(';');
}

// `sentence` in pieces of at most kSentenceChars bytes, cut after a space where there is one
// (and never inside a character).
void append_pieces(std::vector<std::string>& out, std::string sentence) {
    std::string_view rest = sentence;
    while (rest.size() > kSentenceChars) {
        std::size_t cut = rest.rfind(' ', kSentenceChars);
        if (cut == std::string_view::npos || cut == 0) {
            cut = kSentenceChars;
            while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0U) == 0x80U) {
                --cut;
            }
            if (cut == 0) {
                cut = kSentenceChars;
            }
        }
        const std::string_view piece =
            corvanta_base::text::trim_unicode_whitespace(rest.substr(0, cut));
        if (!piece.empty()) {
            out.emplace_back(piece);
        }
        rest = corvanta_base::text::trim_unicode_whitespace(rest.substr(cut));
    }
    if (!rest.empty()) {
        out.emplace_back(rest);
    }
}

// The sentence after a greeting that opens it on the same line ("Hi Dev, The auditors want..."
// as a search chunk, its line breaks made spaces, gives it): a salutation, then a capital, in the
// first sentence; anywhere, a salutation that begins with a greeting word.
std::string_view after_greeting(std::string_view sentence, bool opens) {
    const std::size_t comma = sentence.find(", ");
    if (comma == std::string_view::npos || comma + 2 >= sentence.size() ||
        word_count(sentence.substr(0, comma + 1)) > kSalutationWords) {
        return sentence;
    }
    const std::string first =
        corvanta_base::text::to_lower(sentence.substr(0, sentence.find_first_of(" ,")));
    const bool greets = first == "hi" || first == "hello" || first == "hey" || first == "dear";
    const char next = sentence[comma + 2];
    return greets || (opens && next >= 'A' && next <= 'Z') ? sentence.substr(comma + 2) : sentence;
}

// A sign-off and the name under it on one line ("Thanks, Dev", "Kind regards, Noah Marsh").
bool is_inline_sign_off(std::string_view sentence) {
    const std::size_t comma = sentence.find(", ");
    return comma != std::string_view::npos && !ends_with_stop(sentence) &&
           word_count(sentence.substr(0, comma + 1)) <= kSalutationWords &&
           word_count(sentence.substr(comma + 2)) <= kSalutationWords;
}

}  // namespace

std::vector<std::string> content_sentences(std::string_view text) {
    std::vector<std::string> out;
    // A salutation after the first sentence signs off.
    bool signed_off = false;
    bool first = true;
    for (std::string& sentence : passage_sentences(text)) {
        const bool opens = std::exchange(first, false);
        if (is_salutation(sentence)) {
            signed_off = signed_off || !opens;
            continue;
        }
        sentence = std::string(after_greeting(sentence, opens));
        if (!opens && is_inline_sign_off(sentence)) {
            signed_off = true;
            continue;
        }
        // The name and title under a sign-off.
        if (signed_off && word_count(sentence) <= kSalutationWords && !ends_with_stop(sentence)) {
            continue;
        }
        signed_off = false;
        append_pieces(out, std::move(sentence));
    }
    return out;
}

namespace {

// Runs of white space as one space.
std::string single_spaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!space) {
            out.push_back(c);
        } else if (!out.empty() && out.back() != ' ') {
            out.push_back(' ');
        }
    }
    return out;
}

}  // namespace

std::string whole_sentences(std::string_view chunk, std::string_view whole) {
    std::vector<std::string> own = passage_sentences(chunk);
    std::vector<std::string> written = passage_sentences(whole);
    for (std::string& s : own) {
        s = single_spaced(s);
    }
    for (std::string& s : written) {
        s = single_spaced(s);
    }
    // A window holds its sentences in the order they are written: each is looked for after the
    // one found before it. Only the first can be the end of a cut sentence, only the last its
    // beginning, a single one either or the middle of one.
    std::string out;
    std::set<std::string, std::less<>> given;
    std::size_t from = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const std::string& s = own[i];
        const bool first = i == 0;
        const bool last = i + 1 == own.size();
        const std::string* found = &s;
        for (std::size_t j = from; j < written.size(); ++j) {
            const std::string& w = written[j];
            const bool fits = w == s || (first && last && w.find(s) != std::string::npos) ||
                              (first && w.ends_with(s)) || (last && w.starts_with(s));
            if (fits) {
                found = &w;
                from = j + 1;
                break;
            }
        }
        if (given.insert(*found).second) {
            out.append(out.empty() ? "" : "\n").append(*found);
        }
    }
    return out;
}

std::vector<RagHit> rerank_fused_hits(std::vector<RagHit> fused, std::string_view query,
                                      const PassageScorer& scorer, const WholeText& whole_text) {
    return rerank_fused_hits(std::move(fused), query, scorer,
                             CandidateReader{.whole_text = whole_text});
}

std::vector<RagHit> rerank_fused_hits(std::vector<RagHit> fused, std::string_view query,
                                      const PassageScorer& scorer, const CandidateReader& reader) {
    if (!scorer) {
        return fused;
    }
    // The candidates: the first fused hits, their sentences without greeting and sign-off, a
    // text placed once (mail that differs only in whom it greets and who signs it is one text).
    std::vector<RagHit> candidates;
    std::vector<std::vector<std::string>> sentences;
    std::set<std::vector<std::string>> texts;
    // A search chunk begins with the title, which each sentence is read after anyway.
    const auto sentences_of = [](const std::string& text, const RagHit& hit) {
        std::vector<std::string> own = content_sentences(text);
        const std::string_view title = corvanta_base::text::trim_unicode_whitespace(hit.title);
        std::erase_if(own, [&](const std::string& sentence) { return sentence == title; });
        return own;
    };
    // Copied: the fused hits stand when the scores do not come.
    for (const RagHit& hit : fused) {
        if (candidates.size() == kRerankCandidates) {
            break;
        }
        // A search chunk is a window of the mail: the sentences it cut at its ends are read
        // whole.
        // A short mail is read whole: its chunk may be the preview, or the reply's line that
        // names the matter without the sentence that answers.
        std::optional<std::string> whole =
            reader.whole_text ? reader.whole_text(hit) : std::nullopt;
        const std::string text = !whole ? hit.content
                                 : whole->size() <= kWholeMailChars
                                     ? *whole
                                     : whole_sentences(hit.content, *whole);
        std::vector<std::string> own = sentences_of(text, hit);
        if (texts.insert(own).second) {
            candidates.push_back(hit);
            sentences.push_back(std::move(own));
        }
    }
    // Each sentence's own score and its score read after the sentence before it (in its mail,
    // or for a mail's first sentence the last of the message before it in its conversation);
    // -inf until read. A follow-up read with its conversation reads no pairs and no
    // conversations: the earlier turns' words (the titles its answers cited among them) would
    // lift any sentence after one that shares them, and any message of a matter they name.
    constexpr float kUnread = -std::numeric_limits<float>::infinity();
    struct At {
        std::size_t candidate;
        std::size_t sentence;
    };
    std::vector<std::optional<At>> before(candidates.size());
    std::vector<std::vector<float>> alone;
    std::vector<std::vector<float>> paired;
    const auto previous = [&](std::size_t c, std::size_t i) -> std::optional<At> {
        return i > 0 ? std::optional(At{c, i - 1}) : before[c];
    };
    // A question read with its conversation (several lines) already names the matter, and the
    // titles earlier answers cited are among its lines: a title there would make any sentence
    // under it look like the answer, so the sentences are read alone.
    const bool with_titles = query.find_first_of("\r\n") == std::string_view::npos;
    struct Passage {
        std::size_t candidate;
        std::size_t sentence;
        bool pair;
    };
    // Reads `wanted`, each with its title; false when the scorer gives no score for each.
    const auto read = [&](const std::vector<Passage>& wanted) {
        std::vector<std::string> passages;
        std::vector<std::string> titled;
        for (const Passage& p : wanted) {
            const std::string_view title =
                corvanta_base::text::trim_unicode_whitespace(candidates[p.candidate].title);
            std::string text;
            if (p.pair) {
                const At prev = *previous(p.candidate, p.sentence);
                text = sentences[prev.candidate][prev.sentence];
                text.append(" ");
            }
            text.append(sentences[p.candidate][p.sentence]);
            std::string passage(title);
            titled.push_back(passage.empty() ? text : passage.append(": ").append(text));
            passages.push_back(with_titles ? titled.back() : text);
        }
        if (passages.empty()) {
            return true;
        }
        std::optional<std::vector<float>> scores = scorer(query, passages);
        if (!scores || scores->size() != passages.size()) {
            return false;
        }
        // Read with its conversation, the follow-up's own words weigh little beside the earlier
        // turns': each sentence also scores with its title against the follow-up alone, the
        // better score standing.
        if (!with_titles) {
            const std::optional<std::vector<float>> own = scorer(retrieval_question(query), titled);
            if (own && own->size() == titled.size()) {
                for (std::size_t i = 0; i < titled.size(); ++i) {
                    (*scores)[i] = std::max((*scores)[i], (*own)[i]);
                }
            }
        }
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            // A score that is not a number ranks last.
            const float s = std::isnan((*scores)[k]) ? kUnread : (*scores)[k];
            const Passage& p = wanted[k];
            (p.pair ? paired : alone)[p.candidate][p.sentence] = s;
        }
        return true;
    };
    // The passages of the candidates from `from` on: each sentence, and each after the one
    // before it; a candidate without sentences is read by its title.
    const auto passages_from = [&](std::size_t from) {
        std::vector<Passage> wanted;
        for (std::size_t c = from; c < candidates.size(); ++c) {
            const std::string_view title =
                corvanta_base::text::trim_unicode_whitespace(candidates[c].title);
            if (sentences[c].empty() && !title.empty()) {
                sentences[c].emplace_back(title);
            }
            alone.emplace_back(sentences[c].size(), kUnread);
            paired.emplace_back(sentences[c].size(), kUnread);
            for (std::size_t i = 0; i < sentences[c].size(); ++i) {
                wanted.push_back({c, i, false});
                if (with_titles && previous(c, i)) {
                    wanted.push_back({c, i, true});
                }
            }
        }
        return wanted;
    };
    if (!read(passages_from(0))) {
        return fused;
    }
    // The conversations of the best candidates: their messages not yet read join as candidates,
    // and each message's first sentence is read after the one before it.
    if (reader.conversation && with_titles) {
        std::vector<std::pair<float, std::size_t>> best;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (candidates[c].entity_type == "message" && !alone[c].empty()) {
                best.emplace_back(*std::max_element(alone[c].begin(), alone[c].end()), c);
            }
        }
        std::stable_sort(best.begin(), best.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        const std::size_t known = candidates.size();
        std::vector<Passage> wanted;
        std::set<std::string> conversations;
        for (std::size_t s = 0; s < best.size() && conversations.size() < kConversationSeeds; ++s) {
            const std::vector<RagHit> thread = reader.conversation(candidates[best[s].second]);
            if (thread.empty() || !conversations.insert(thread.front().entity_id).second) {
                continue;
            }
            std::optional<At> last;
            for (std::size_t m = 0; m < thread.size() && m < kConversationMessages; ++m) {
                const RagHit& mate = thread[m];
                std::optional<std::size_t> at;
                for (std::size_t k = 0; k < candidates.size(); ++k) {
                    if (candidates[k].entity_type == mate.entity_type &&
                        candidates[k].entity_id == mate.entity_id) {
                        at = k;
                        break;
                    }
                }
                if (!at) {
                    std::vector<std::string> own = sentences_of(mate.content, mate);
                    if (!own.empty() && texts.insert(own).second) {
                        at = candidates.size();
                        candidates.push_back(mate);
                        sentences.push_back(std::move(own));
                        before.emplace_back();
                    }
                }
                if (!at) {
                    last.reset();
                    continue;
                }
                // A message's first sentence is read after the one before it only when that asks
                // (the reply answers it); after a statement ("Jalen and I are on call." then
                // "Noted."), the pair would score as the statement does.
                if (!before[*at] && last && !sentences[*at].empty() &&
                    sentences[last->candidate][last->sentence].ends_with('?')) {
                    before[*at] = last;
                    if (*at < known && with_titles) {
                        wanted.push_back({*at, 0, true});
                    }
                }
                last = sentences[*at].empty() ? std::nullopt
                                              : std::optional(At{*at, sentences[*at].size() - 1});
            }
        }
        std::vector<Passage> added = passages_from(known);
        wanted.insert(wanted.end(), added.begin(), added.end());
        // Without their scores the conversations add nothing: what was read stands.
        if (!read(wanted)) {
            for (std::size_t c = known; c < candidates.size(); ++c) {
                std::ranges::fill(alone[c], kUnread);
            }
        }
    }
    // Each sentence's score: its own, or its pair's when the two read together answer better
    // than either alone; `joined`: the sentence before it (in its mail) goes with it.
    std::vector<std::vector<float>> score = alone;
    std::vector<std::vector<bool>> joined(candidates.size());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        joined[c].assign(sentences[c].size(), false);
        for (std::size_t i = 0; i < sentences[c].size(); ++i) {
            const std::optional<At> prev = previous(c, i);
            if (!prev) {
                continue;
            }
            const float pair = paired[c][i];
            if (pair > std::max(alone[c][i], alone[prev->candidate][prev->sentence])) {
                score[c][i] = pair;
                joined[c][i] = i > 0;
            }
        }
    }
    struct Scored {
        float best;
        float rank;  // the best, less the bulk mail's penalty
        std::size_t at;
        std::vector<std::size_t> kept;  // its best sentences, in the order they are written
    };
    std::vector<Scored> order;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const std::vector<float>& own = score[c];
        if (own.empty()) {
            continue;
        }
        const float best = *std::max_element(own.begin(), own.end());
        if (!(best >= kRerankFloor)) {
            continue;
        }
        // The best sentences, kept in the order they are written.
        std::vector<std::size_t> ranked(own.size());
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            ranked[i] = i;
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [&](std::size_t a, std::size_t b) { return own[a] > own[b]; });
        std::vector<std::size_t> kept;
        for (std::size_t k = 0; k < ranked.size() && k < kRerankSentences; ++k) {
            if (k == 0 || own[ranked[k]] >= best - kRerankSentenceMargin) {
                kept.push_back(ranked[k]);
                if (joined[c][ranked[k]]) {
                    kept.push_back(ranked[k] - 1);
                }
            }
        }
        std::ranges::sort(kept);
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        const bool bulk = reader.is_bulk && reader.is_bulk(candidates[c]);
        order.push_back({best, bulk ? best - kBulkMailPenalty : best, c, std::move(kept)});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Scored& a, const Scored& b) { return a.rank > b.rank; });
    // The best few, so that a small model reads the answer near the question. A sentence is
    // placed once: conversations that repeat it (a reply quoting it, the same matter in another
    // thread) give it with the first source that has it, and a source with nothing new is
    // passed over.
    // A search chunk cut short ends in the beginning of a sentence another chunk has whole
    // ("...from Saturday 22:00 to Sun"): a sentence that begins one already placed is placed too.
    std::vector<RagHit> out;
    out.reserve(kRerankSources);
    std::set<std::string, std::less<>> placed;
    const auto is_placed = [&](const std::string& sentence) {
        const auto from = placed.lower_bound(sentence);
        return from != placed.end() && std::string_view(*from).starts_with(sentence);
    };
    for (Scored& s : order) {
        if (out.size() == kRerankSources) {
            break;
        }
        std::string content;
        for (const std::size_t i : s.kept) {
            const std::string& sentence = sentences[s.at][i];
            if (!is_placed(sentence)) {
                placed.insert(sentence);
                content.append(content.empty() ? "" : " ").append(sentence);
            }
        }
        if (content.empty()) {
            continue;
        }
        candidates[s.at].content = std::move(content);
        candidates[s.at].relevance = s.best;
        out.push_back(std::move(candidates[s.at]));
    }
    return out;
}

LlmResultOf<RagContext> chat_context_for_window(const StorageHandle* storage,
                                                std::string_view query,
                                                std::uint32_t context_window_tokens,
                                                std::uint32_t reserved_tokens,
                                                const TokenCounter& count) {
    if (storage == nullptr) {
        return std::unexpected(retrieval_error("chat retrieval requires a storage handle"));
    }
    auto hits = collect_retrieval_hits(*storage, query);
    if (!hits) {
        return std::unexpected(std::move(hits.error()));
    }
    return assemble_context(*hits, context_budget(context_window_tokens, reserved_tokens), count);
}

// ---- the tokenizer-file counter ---------------------------------------------------------------

struct RetrievalTokenCounter::Loaded {
    corvanta_inference::tokenizer::Tokenizer tokenizer;
};

RetrievalTokenCounter::RetrievalTokenCounter(std::string tokenizer_path)
    : tokenizer_path_(std::move(tokenizer_path)) {}

RetrievalTokenCounter::~RetrievalTokenCounter() = default;

std::size_t RetrievalTokenCounter::count(std::string_view text) {
    if (unavailable()) {
        return approximate_token_count(text);
    }
    std::lock_guard lock(mu_);
    // A load that failed while this call waited is not tried again.
    if (unavailable()) {
        return approximate_token_count(text);
    }
    if (loaded_ == nullptr) {
        auto built = corvanta_inference::tokenizer::Tokenizer::from_file(tokenizer_path_);
        if (!built) {
            unavailable_.store(true, std::memory_order_release);
            corvanta_base::log::warn(
                kLogTarget, "chat retrieval tokenizer unavailable; using bounded approximation",
                {{"path", tokenizer_path_}, {"error", built.error().display()}});
            return approximate_token_count(text);
        }
        loaded_ = std::make_unique<Loaded>(Loaded{std::move(*built)});
    }
    auto encoded = loaded_->tokenizer.encode(text, true);
    if (!encoded) {
        corvanta_base::log::warn(kLogTarget,
                                 "chat retrieval tokenization failed; using bounded approximation",
                                 {{"error", encoded.error().display()}});
        return approximate_token_count(text);
    }
    return encoded->ids.size();
}

std::optional<RetrievalTokenCounter::Tokenizer> RetrievalTokenCounter::loaded() {
    std::lock_guard lock(mu_);
    if (loaded_ == nullptr) {
        return std::nullopt;
    }
    return loaded_->tokenizer;
}

void RetrievalTokenCounter::adopt(const Tokenizer& tokenizer) {
    std::lock_guard lock(mu_);
    if (loaded_ == nullptr && !unavailable()) {
        loaded_ = std::make_unique<Loaded>(Loaded{tokenizer});
    }
}

void RetrievalTokenCounter::release() {
    std::unique_ptr<Loaded> dropped;
    std::lock_guard lock(mu_);
    dropped = std::move(loaded_);
}

}  // namespace corvanta_core::api::llm

namespace corvanta_core {

LlmResultOf<RagContext> retrieve_chat_context(const StorageHandle& storage, std::string_view query,
                                              std::uint32_t token_budget) {
    auto hits = api::llm::collect_retrieval_hits(storage, query);
    if (!hits) {
        return std::unexpected(std::move(hits.error()));
    }
    return api::llm::assemble_context(*hits, token_budget, api::llm::approximate_token_count);
}

LlmResultOf<RagContext> retrieve_chat_context(const StorageHandle& storage, std::string_view query,
                                              std::uint32_t token_budget,
                                              const PassageScorer& scorer) {
    auto hits = api::llm::collect_retrieval_hits(storage, query);
    if (!hits) {
        return std::unexpected(std::move(hits.error()));
    }
    std::vector<RagHit> fused = ai::fuse_hits(*hits, api::llm::kRetrievalFusionK);
    // The candidates' messages, each read once. Best effort: a message that cannot be read keeps
    // its chunk, is not bulk mail and has no conversation.
    std::map<std::string, std::optional<Message>, std::less<>> read;
    const auto message_of = [&](std::string_view id) -> const Message* {
        auto at = read.find(id);
        if (at == read.end()) {
            auto message = storage.get_message(id);
            at = read.emplace(std::string(id),
                              message ? std::optional(std::move(*message)) : std::nullopt)
                     .first;
        }
        return at->second ? &*at->second : nullptr;
    };
    // A message's cleaned body, as its search chunks were cut from it.
    const auto body_of = [](const Message& message) -> std::optional<std::string> {
        if (!message.data) {
            return std::nullopt;
        }
        auto text = message_text::message_body_text(*message.data);
        if (!text) {
            return std::nullopt;
        }
        return message_text::normalize_for_search(*text);
    };
    api::llm::CandidateReader reader;
    reader.whole_text = [&](const RagHit& hit) -> std::optional<std::string> {
        const Message* message = hit.entity_type == "message" ? message_of(hit.entity_id) : nullptr;
        return message != nullptr ? body_of(*message) : std::nullopt;
    };
    reader.is_bulk = [&](const RagHit& hit) {
        const Message* message = hit.entity_type == "message" ? message_of(hit.entity_id) : nullptr;
        return message != nullptr && message->list_unsubscribe.has_value();
    };
    // The messages around the hit in its conversation: those before it (the matter it answers)
    // and the two after it (the answer to what it asks).
    reader.conversation = [&](const RagHit& hit) {
        std::vector<RagHit> out;
        const Message* message = hit.entity_type == "message" ? message_of(hit.entity_id) : nullptr;
        if (message == nullptr || !message->thread_id || message->list_unsubscribe) {
            return out;
        }
        MessageFilter filter;
        filter.thread_id = message->thread_id;
        filter.exclude_deleted = true;
        filter.exclude_drafts = true;
        filter.limit = api::llm::kConversationListLimit;
        auto listed = storage.list_messages(filter);
        if (!listed || listed->size() < 2) {
            return out;
        }
        std::ranges::reverse(*listed);
        const auto own =
            std::ranges::find_if(*listed, [&](const Message& m) { return m.id == hit.entity_id; });
        if (own == listed->end()) {
            return out;
        }
        const auto before = static_cast<std::ptrdiff_t>(api::llm::kConversationMessages) - 3;
        const auto from = own - std::min<std::ptrdiff_t>(own - listed->begin(), before);
        const auto to = own + std::min<std::ptrdiff_t>(listed->end() - own, 3);
        for (auto it = from; it != to; ++it) {
            const Message* whole = message_of(it->id);
            std::optional<std::string> body = whole != nullptr ? body_of(*whole) : std::nullopt;
            if (!body) {
                continue;
            }
            out.push_back(RagHit{.entity_type = "message",
                                 .entity_id = it->id,
                                 .title = it->title,
                                 .content = std::move(*body),
                                 .source = "conversation",
                                 .rank = 0});
        }
        return out;
    };
    return api::llm::assemble_ordered_context(
        api::llm::rerank_fused_hits(std::move(fused), api::llm::scoring_question(query), scorer,
                                    reader),
        token_budget, api::llm::approximate_token_count);
}

}  // namespace corvanta_core
