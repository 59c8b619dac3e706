#pragma once

// Chat retrieval: the hits of both searches, the filling loop under a token budget, and the two
// token counters (a length approximation, and a tokenizer file loaded on first need).
//
// The model-backed path counts with a `RetrievalTokenCounter` of the model's tokenizer file and
// calls `chat_context_for_window`; the model-free path is `retrieve_chat_context`.

#include "corvanta/chat_context.hpp"
#include "corvanta/llm_records.hpp"
#include "corvanta/storage_handle.hpp"
#include "tokenizer/tokenizer.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::api::llm {

// How many tokens a text takes.
using TokenCounter = std::function<std::size_t(std::string_view)>;

// Results taken from each search.
inline constexpr std::uint32_t kRetrievalSearchLimit = 24;
// The fusion constant.
inline constexpr double kRetrievalFusionK = 60;

// Words of a question searched at most (the first ones).
inline constexpr std::size_t kRetrievalKeywordLimit = 16;

// The content words of a question, lower-cased, in order, each once: runs of letters and digits
// of two characters or more that are not question or function words ("what", "did", "the",
// "about"...). At most kRetrievalKeywordLimit of them.
[[nodiscard]] std::vector<std::string> retrieval_keywords(std::string_view query);

// The question of a retrieval query: its first line, trimmed. The lines after it are the
// conversation the question was asked in (earlier questions, the titles earlier answers cited).
[[nodiscard]] std::string_view retrieval_question(std::string_view query);

// A question with this many content words stands on its own; one with fewer ("Who is on call
// during it?") is read with the conversation after it.
inline constexpr std::size_t kStandaloneQuestionWords = 2;

// What the sentences of the candidates are scored against: the question when it stands on its
// own, else the whole query (trimmed).
[[nodiscard]] std::string_view scoring_question(std::string_view query);

// Keyword hits (source "fts": the best of the matches of the question's content words, each
// searched alone, ranked by their summed scores) then semantic hits (source "semantic"), each in
// result order with its one-based rank among the hits of its source and entity type. Semantic
// hits come only once no entity waits for its embedding, so that a store part-way through its
// embedding pass gives the keyword hits alone, whatever part the pass has reached. A failing
// keyword search is Other with the storage error's text; a missing embedder or any semantic failure
// only means no semantic hits. A query of several lines gives the hits of its question (its first
// line) and then those of the whole query.
[[nodiscard]] LlmResultOf<std::vector<RagHit>> collect_retrieval_hits(const StorageHandle& storage,
                                                                      std::string_view query);

// Characters (code points) divided by four, rounded up; 1 for fewer than five characters.
[[nodiscard]] std::size_t approximate_token_count(std::string_view text) noexcept;

// The header, then the fused hits' blocks in order while each still fits: the whole budget, two
// thirds of it per entity type and three quarters per source. A block that does not fit is
// passed over and the walk goes on; markers number the accepted blocks only.
[[nodiscard]] RagContext assemble_context(const std::vector<RagHit>& hits, std::uint32_t budget,
                                          const TokenCounter& count);

// The header, then the blocks of `ordered` (already fused and in the order to place them) as
// assemble_context places them.
[[nodiscard]] RagContext assemble_ordered_context(const std::vector<RagHit>& ordered,
                                                  std::uint32_t budget, const TokenCounter& count);

// The first fused hits a scorer reads.
inline constexpr std::size_t kRerankCandidates = 32;
// A candidate whose best sentence scores below this logit is not placed (an MS MARCO
// cross-encoder gives about -11 to a sentence that has nothing to do with the question). Tuned
// on one half of the benchmark's labelled questions and checked on the other
// (bench/desktop/ai/semantic_recall_bench).
inline constexpr float kRerankFloor = -8.5F;
// Beside its best sentence a candidate keeps those that score at least this much less, at most
// kRerankSentences in all.
inline constexpr float kRerankSentenceMargin = 3.0F;
inline constexpr std::size_t kRerankSentences = 2;
// Candidates placed at most (the best ones). Tuned as the floor was.
inline constexpr std::size_t kRerankSources = 3;

// The sentences of a text in order, each trimmed, none empty: a sentence ends at a line break and
// after ".", "!" or "?" followed by white space ("2.14", "12:30" and "4.1" stay whole).
[[nodiscard]] std::vector<std::string> passage_sentences(std::string_view text);

// A sentence of at most this many words ending with a comma greets or signs off ("Hi Ximena,",
// "Kind regards,").
inline constexpr std::size_t kSalutationWords = 4;
// Sentences longer than this (bytes) are scored in pieces: the cross-encoder reads a pair of at
// most 256 tokens, half of it at most for the question, and would not read the end of a longer one.
inline constexpr std::size_t kSentenceChars = 400;

// The sentences of a mail's text that say something: passage_sentences without the greetings
// and sign-offs, nor the short unpunctuated lines under a sign-off (the name, the title); a
// sentence over kSentenceChars in pieces cut after a space.
[[nodiscard]] std::vector<std::string> content_sentences(std::string_view text);

// The fused hits as retrieve_chat_context with a scorer places them: the first kRerankCandidates
// of distinct content_sentences, each scored by those sentences (the title before each, "title:
// sentence"; the title alone when it has none), left with its best sentences, best candidate
// first, those below the floor left out, a sentence placed once (a candidate with nothing new is
// passed over), at most kRerankSources. A query of several lines (a follow-up read with its
// conversation) scores the sentences alone against it and, with their titles, against its first
// line, the better score standing. `fused` as it is when the scorer gives no scores or not one
// per sentence.
// The whole text of a hit's entity (a message's cleaned body), or nothing.
using WholeText = std::function<std::optional<std::string>(const RagHit& hit)>;

// `chunk` (a window of `whole`) in whole sentences: the sentence its window cut at the front or
// at the end ("...first without t") given as `whole` writes it, each sentence on its own line.
// The chunk's sentences are found in `whole` in order; one that is not there stays as it is.
[[nodiscard]] std::string whole_sentences(std::string_view chunk, std::string_view whole);

// A mail's whole text of at most this many bytes is read in place of its search chunk.
inline constexpr std::size_t kWholeMailChars = 1500;

// As above, when `whole_text` is given, each candidate read from its entity's whole text: all of
// it when it holds at most kWholeMailChars bytes, else its chunk's sentences whole
// (whole_sentences).
[[nodiscard]] std::vector<RagHit> rerank_fused_hits(std::vector<RagHit> fused,
                                                    std::string_view query,
                                                    const PassageScorer& scorer,
                                                    const WholeText& whole_text = {});

// The messages of a hit's conversation, oldest first, the hit's own among them, each as a hit
// whose content is its whole text; none for a hit that is not a message of a conversation.
using ConversationOf = std::function<std::vector<RagHit>(const RagHit& hit)>;
// Whether a hit's entity is mail sent to a list (a newsletter, a digest).
using IsBulkMail = std::function<bool(const RagHit& hit)>;

// What the reranking may read of a candidate beyond its search chunk; each part is optional.
struct CandidateReader {
    WholeText whole_text;
    IsBulkMail is_bulk;
    ConversationOf conversation;
};

// The best-scored candidates whose conversations are read: the other messages of a matter the
// search found (the mail that states the fact beside the reply the question's words found) are
// scored too.
inline constexpr std::size_t kConversationSeeds = 4;
// Messages of one conversation read at most: the candidate, five before it and two after it.
inline constexpr std::size_t kConversationMessages = 8;
// Messages of a conversation listed to find the candidate among them (the newest ones).
inline constexpr std::uint32_t kConversationListLimit = 64;
// Mail sent to a list ranks as if its best sentence scored this much less: a digest's stock
// sentence that shares the question's words takes no place of the conversation that answers.
// It is still placed when nothing else answers (the floor reads its own score).
inline constexpr float kBulkMailPenalty = 8.0F;

// As above, with `reader`: the candidates read whole and bulk mail ranked below conversations.
// For a question standing on its own (one line), the other messages of the kConversationSeeds
// best candidates' conversations are read as candidates after the fused ones, and each sentence
// is also read after the one before it (in its mail, or, for a mail's first sentence, the last of
// the message before it in its conversation when that asks a question): a sentence that answers
// only with what came before
// ("Yes, you get Leon and Mina." after "Can I mentor two juniors?", "From now on it runs daily."
// after "The check ran weekly.") scores as the two together when they score better than either
// alone, and keeps the sentence before it when that is in the same mail.
[[nodiscard]] std::vector<RagHit> rerank_fused_hits(std::vector<RagHit> fused,
                                                    std::string_view query,
                                                    const PassageScorer& scorer,
                                                    const CandidateReader& reader);

// The budget left in a context window after the reserve; 0 when the reserve is larger.
[[nodiscard]] constexpr std::uint32_t context_budget(std::uint32_t context_window_tokens,
                                                     std::uint32_t reserved_tokens) noexcept {
    return context_window_tokens > reserved_tokens ? context_window_tokens - reserved_tokens : 0;
}

// Retrieval and filling over `storage` for a window of `context_window_tokens` less
// `reserved_tokens`, counting with `count`. A null store is Other "chat retrieval requires a
// storage handle".
[[nodiscard]] LlmResultOf<RagContext> chat_context_for_window(const StorageHandle* storage,
                                                              std::string_view query,
                                                              std::uint32_t context_window_tokens,
                                                              std::uint32_t reserved_tokens,
                                                              const TokenCounter& count);

// Counts tokens with the tokenizer file at `tokenizer_path`, read and built on the first count
// (never the model's weights). A file that cannot be loaded is logged once and every count of
// this counter approximates from then on, without reading the file again; a text the tokenizer
// refuses is logged and approximated, and the next text tries the tokenizer again. Counts may
// come from several threads; they take turns on the tokenizer. The language model built from the
// same file shares the counter's tokenizer (`loaded`, `adopt`) rather than holding a second one,
// and both let it go when the idle model is freed (`release`).
class RetrievalTokenCounter {
  public:
    using Tokenizer = corvanta_inference::tokenizer::Tokenizer;

    explicit RetrievalTokenCounter(std::string tokenizer_path);
    ~RetrievalTokenCounter();
    RetrievalTokenCounter(const RetrievalTokenCounter&) = delete;
    RetrievalTokenCounter& operator=(const RetrievalTokenCounter&) = delete;

    [[nodiscard]] std::size_t count(std::string_view text);

    // The tokenizer the counts use, once built; never reads the file.
    [[nodiscard]] std::optional<Tokenizer> loaded();
    // Counts with `tokenizer` (built from this counter's file) from now on, unless the counter
    // holds one already or its file failed to load.
    void adopt(const Tokenizer& tokenizer);
    // Lets the tokenizer go; the next count builds it from the file again.
    void release();

    // True once the file failed to load.
    [[nodiscard]] bool unavailable() const noexcept {
        return unavailable_.load(std::memory_order_acquire);
    }

  private:
    struct Loaded;

    const std::string tokenizer_path_;
    std::mutex mu_;
    std::unique_ptr<Loaded> loaded_;  // guarded by mu_
    std::atomic<bool> unavailable_{false};
};

}  // namespace corvanta_core::api::llm
