#pragma once

// The application's one entry to search over the signed-in account's messages, activities and
// contacts, and the owner of the search index's upkeep. Bound to the open account storage
// (`attach`) and unbound at sign-out (`detach`); each binding is a new generation, and work
// started for an older one is dropped without a word.
//
// Threads: index audits run on the "search.backfill" worker, embedder checks and the index
// maintenance lanes on the "search.embed" worker (the embeddings lane's texts on threads of the
// lowest priority that each of its turns starts), model preparation on a small pool of its own;
// only `embedderAttached` runs on the service's (GUI) thread. Searches run on the caller's
// thread and block on the core.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ai/search/search_core.hpp"
#include "ai/search/search_maintenance.hpp"
#include "ai/search/search_queue.hpp"
#include "live/change_center.hpp"

class QTimer;

namespace corvanta::desktop {

// One search hit as the application shows it.
struct SearchResult {
    QString entityType;  // "message", "activity" or "contact"
    QString entityId;
    QString title;
    QString content;
    double score = 0.0;  // higher is better

    // "<entityType>:<entityId>", the identity in lists.
    [[nodiscard]] QString identity() const;

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

size_t qHash(const SearchResult& result, size_t seed = 0);

// The hybrid search's answer.
struct HybridSearchResults {
    QList<SearchResult> messages;
    QList<SearchResult> activities;
    QList<SearchResult> contacts;
};

// The sentence-embedding model's files, from the model store.
class EmbedModelSource {
  public:
    using Prepared = std::expected<EmbedModelPaths, QString>;
    virtual ~EmbedModelSource() = default;
    // The paths validated earlier in this run, without touching the disk; none when not yet.
    [[nodiscard]] virtual std::optional<EmbedModelPaths> cachedValidatedPaths() = 0;
    // Makes sure the model is on disk and verified (may download it); a failure carries the
    // store's message.
    [[nodiscard]] virtual QFuture<Prepared> ensureModel() = 0;
};

// How well each passage answers a query (a cross-encoder's relevance logits, higher is better);
// none while no model is at hand or it fails. Called on the search's thread.
class SearchReranker {
  public:
    virtual ~SearchReranker() = default;
    // Semantic search is about to start: a model to fetch or check starts now, on the caller's
    // thread without waiting. Called on the GUI thread.
    virtual void prepare() {}
    [[nodiscard]] virtual std::optional<std::vector<float>> score(
        const std::string& query, const std::vector<std::string>& passages) = 0;
};

// The relevance below which a semantic hit of a message or an activity is not shown (unless the
// keyword search found it too): the cross-encoder's logit for a passage that does not answer
// the query lies near -11, for one that does from about -9 up. Tuned on one half of the
// benchmark's labelled questions and checked on the other (bench/desktop/ai/semantic_recall_bench).
inline constexpr float kSearchRelevanceFloor = -9.0F;

// Whether the user is away from the computer right now.
class SearchIdleSource {
  public:
    virtual ~SearchIdleSource() = default;
    [[nodiscard]] virtual SearchIdleFacts idleFacts() = 0;
};

class SearchService final : public QObject {
    Q_OBJECT

  public:
    struct Options {
        std::shared_ptr<EmbedModelSource> embedModels;
        // Without one (or while it has no model) every semantic hit is shown.
        std::shared_ptr<SearchReranker> reranker;
        // Without one no maintenance lane runs.
        std::shared_ptr<SearchIdleSource> idle;
        // Seconds since 1970; the system clock when empty.
        std::function<double()> now;
        // The observed data changes; none observes nothing.
        ChangeCenter* changes = nullptr;
        // One second of the audit back-off (1, 2, 4 and 8 units).
        std::chrono::milliseconds backoffUnit{1000};
        std::chrono::milliseconds drainInterval{15000};
        // The pause between turns while the body index has a backlog.
        std::chrono::milliseconds backlogInterval{20};
        // The least pause between embedding turns while the user is present (a longer turn
        // rests longer: searchEmbeddingPace).
        std::chrono::milliseconds presentEmbedInterval{500};
        // The cores the away pace counts; the machine's when 0.
        unsigned cores = 0;
        // Told, on the audit's thread, that the audit found the full-text index damaged and
        // made it again from the data (which the damage does not reach).
        std::function<void()> indexDamageRepaired;
        // Told, on the audit's thread and once per binding, of a damage error (SQLite's text) that
        // an audit found outside the full-text index, met by a search or by the audit's own
        // reads: the data itself is damaged.
        std::function<void(const QString& error)> databaseDamaged;
    };

    explicit SearchService(Options options, QObject* parent = nullptr);
    ~SearchService() override;
    SearchService(const SearchService&) = delete;
    SearchService& operator=(const SearchService&) = delete;

    void attach(std::shared_ptr<corvanta_core::StorageHandle> core);
    void attachCore(std::shared_ptr<SearchCore> core);
    // Finishes once nothing of the service holds the unbound storage any more (a running
    // search, audit or maintenance batch lets go when it returns).
    QFuture<void> detach();

    // Records the lanes as pending maintenance and makes sure an index audit and, while the
    // core has no embedder, an embedder attachment are under way. Any thread.
    void markDirty(const SearchMaintenanceLanes& lanes);

    [[nodiscard]] bool isIndexReady() const;

    // The cross-encoder the search sorts its semantic hits with (none without one); the chat
    // orders its sources with it too.
    [[nodiscard]] std::shared_ptr<SearchReranker> reranker() const { return options_.reranker; }

    // A search of the bound storage failed with `error`: when it is SQLite's text for a damaged
    // file, the index is no longer ready and is audited again at once. The audit rebuilds a
    // damaged full-text table from the data and tells `indexDamageRepaired`; when it finds both
    // whole, the damage is elsewhere and goes to `databaseDamaged`. The future gives whether
    // the index is ready again once that audit is over (false at once for another failure, and
    // when the binding changes first). Any thread.
    QFuture<bool> noteSearchFailure(const std::string& error);

    // The storage of the current binding when it was made by `attach`, held weakly, and
    // whether the index is ready for that binding; read together under the lock.
    struct StorageBinding {
        std::weak_ptr<corvanta_core::StorageHandle> storage;
        bool indexReady = false;
    };
    [[nodiscard]] StorageBinding storageBinding() const;
    [[nodiscard]] bool hasEmbedder() const { return hasEmbedder_.load(); }

    // An absent entity-type list means every type.
    [[nodiscard]] QList<SearchResult> searchFts(
        const QString& query, const std::optional<std::vector<QString>>& entityTypes,
        std::uint32_t limit) const;
    [[nodiscard]] QList<SearchResult> searchSemantic(
        const std::vector<std::uint8_t>& vector, const QString& modelId,
        const std::optional<std::vector<QString>>& entityTypes, std::uint32_t limit) const;
    // Keyword and semantic hits of each entity type fused by reciprocal rank fusion.
    [[nodiscard]] HybridSearchResults search(const QString& query, int limit) const;
    // The same search with its keyword hits from `keywordHits` (the `keywordCandidates` of the
    // same query and limit, asked for once the semantic hits are in, so that a keyword search
    // already under way elsewhere is not run twice; the service's own when empty). `stale` is
    // asked before each costly step: once it says yes the search ends at once with nothing.
    // `early`, when set, is handed the rows the answer will have unless the cross-encoder finds
    // that a semantic hit the keyword search missed answers the query (the fusion of the keyword
    // hits and the semantic hits the keyword search found too), on the search's thread, before
    // any passage is scored.
    [[nodiscard]] HybridSearchResults search(
        const QString& query, int limit, const std::function<HybridSearchResults()>& keywordHits,
        const std::function<bool()>& stale,
        const std::function<void(const HybridSearchResults&)>& early = {}) const;
    // The keyword hits each entity type's fusion in `search` reads: up to twice the limit (five
    // under a limit of 3) per type, best first.
    [[nodiscard]] HybridSearchResults keywordCandidates(const QString& query, int limit) const;
    // The semantic hits of `semantic` worth showing for `query` beside the `keyword` hits, in
    // their order; with `wanted`, only the first `wanted` of them, for rows that are the first
    // `wanted` of `fuse({keyword, these}, wanted)`: the cross-encoder then scores no more
    // passages than those take, and none that those rows cannot take. Once `stale` says yes
    // before a batch of scores, none.
    [[nodiscard]] QList<SearchResult> relevantSemanticHits(
        const std::string& query, QList<SearchResult> semantic, const QList<SearchResult>& keyword,
        std::optional<int> wanted = std::nullopt, const std::function<bool()>& stale = {}) const;
    // One list from several, best fused rank first; each result keeps its first-seen copy.
    [[nodiscard]] static QList<SearchResult> fuse(const std::vector<QList<SearchResult>>& lists,
                                                  int limit);

  private:
    struct Bound {
        std::shared_ptr<SearchCore> core;
        std::uint64_t generation = 0;
        // Requested when the binding ends (a detach, a new core, the service's end).
        std::stop_token stop;
    };

    [[nodiscard]] Bound bound() const;
    [[nodiscard]] std::uint64_t currentGeneration() const;
    [[nodiscard]] double nowSeconds() const;

    void ensureIndexAudit();
    // Finishes the futures noteSearchFailure gave, with whether the index is ready.
    static void releaseAuditWaiters(std::vector<std::shared_ptr<QPromise<bool>>> waiters,
                                    bool ready);
    void scheduleIndexAudit(const std::weak_ptr<SearchCore>& core, std::uint64_t generation,
                            bool initial);
    void runIndexAudit(const std::weak_ptr<SearchCore>& core, std::uint64_t generation,
                       int attempt);

    void tryAttachEmbedder();
    void attachEmbedderIfNeeded(const std::weak_ptr<SearchCore>& core, std::uint64_t generation);
    void loadEmbedder(const std::weak_ptr<SearchCore>& core, std::uint64_t generation);
    void embedderAttached(std::uint64_t generation);

    void startDrainTimer();
    void drainTick();
    // The next turn of a lane left with a backlog, unless one is queued that comes no later.
    void queueBacklogTick();
    // The embeddings lane's pace with the user away or present, on this machine's cores.
    [[nodiscard]] SearchEmbeddingPace embeddingPace(bool away) const;
    // No embedding turn before this at `pace` (the rest after the last turn).
    [[nodiscard]] std::chrono::steady_clock::time_point nextEmbeddingTurn(
        const SearchEmbeddingPace& pace) const;

    Options options_;

    // noteSearchFailure, for the searches (which leave the service as it is otherwise).
    std::function<void(const std::string&)> searchFailed_;
    mutable std::mutex coreLock_;
    std::shared_ptr<SearchCore> storedCore_;
    std::weak_ptr<corvanta_core::StorageHandle> storedStorage_;
    std::uint64_t coreGeneration_ = 0;
    std::optional<std::uint64_t> indexReadyGeneration_;
    std::optional<std::uint64_t> indexAuditScheduledGeneration_;
    int indexAuditAttempts_ = 0;
    // The generation whose full-text tables passed FTS5's check: after an unclean close it is
    // checked once.
    std::optional<std::uint64_t> fullTextCheckedGeneration_;
    // A search's damage error that the next audit of this generation is to place (in the
    // full-text index or elsewhere), and those waiting for that audit.
    std::optional<std::string> suspectedDamage_;
    std::vector<std::shared_ptr<QPromise<bool>>> auditWaiters_;
    // The generation whose data was found damaged: its searches' damage is not audited again.
    std::optional<std::uint64_t> dataDamagedGeneration_;
    // Finished when the current binding's last holder lets go of the core.
    std::shared_ptr<QPromise<void>> released_;
    // Asks the current binding's batch under way to end early; a new one each binding.
    std::stop_source bindingStop_;

    std::atomic<bool> hasEmbedder_ = false;

    // Confined to the embed queue.
    bool pendingDirty_ = false;
    // Whether the user was away at the last tick that asked (for the log's change lines).
    std::optional<bool> embeddingAway_;
    // Lanes that run while the user is present and may have work: marked dirty since, or
    // whose last turn was full. Their turns follow each other without waiting for the timer.
    SearchMaintenanceLanes backlogLanes_;
    // When the last embedding turn ended and how long it took: the rest after it follows.
    struct EmbeddingTurn {
        std::chrono::steady_clock::time_point ended;
        std::chrono::nanoseconds took{0};
    };
    std::optional<EmbeddingTurn> lastEmbeddingTurn_;
    // Lanes that did work since they last caught up (for the log's "caught up" line).
    SearchMaintenanceLanes lanesAtWork_;
    SearchMaintenanceSchedule maintenanceSchedule_;
    QTimer* drainTimer_ = nullptr;
    // The next turn of a backlog (single shot).
    QTimer* backlogTimer_ = nullptr;
    double lastEmbedModelAttempt_ = 0.0;

    std::vector<ChangeCenter::Token> changeObservers_;

    // Declared last: stopped first, before the state their jobs use goes.
    QThreadPool embedderPool_;
    SearchQueue backfillQueue_;
    SearchQueue embedQueue_;
};

}  // namespace corvanta::desktop
