#include "ai/search/search_service.hpp"

#include <QDateTime>
#include <QHashFunctions>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "ai/search/search_log.hpp"
#include "corvanta/search_fusion.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

namespace {

constexpr double kSearchEmbedderRetrySeconds = 300.0;
constexpr int kSearchAuditMaxRetries = 4;
constexpr double kSearchFusionRankConstant = 60.0;

std::vector<std::string> searchTypeList(const std::optional<std::vector<QString>>& types) {
    std::vector<std::string> out;
    if (types) {
        out.reserve(types->size());
        for (const auto& t : *types) {
            out.push_back(t.toStdString());
        }
    }
    return out;
}

QList<SearchResult> searchResultsOf(const std::vector<corvanta_core::SearchHit>& hits) {
    QList<SearchResult> out;
    out.reserve(static_cast<qsizetype>(hits.size()));
    for (const auto& h : hits) {
        out.push_back(SearchResult{
            QString::fromStdString(h.entity_type), QString::fromStdString(h.entity_id),
            QString::fromStdString(h.title), QString::fromStdString(h.content), h.score});
    }
    return out;
}

// SQLite's text for a damaged file (SQLITE_CORRUPT, and FTS5's for a damaged table).
bool isDamageText(std::string_view error) {
    return error.find("database disk image is malformed") != std::string_view::npos;
}

// `failed` is told of the failure (both searches read the full-text index).
QList<SearchResult> searchFtsOn(const SearchCore& core, std::string_view query,
                                const std::vector<std::string>& types, std::uint32_t limit,
                                const std::function<void(const std::string&)>& failed) {
    auto hits = core.searchFts(query, types, limit);
    if (!hits) {
        const std::string error = hits.error().display();
        qCWarning(lcSearch).noquote()
            << "[SearchService] searchFts failed:" << QString::fromStdString(error);
        if (failed) {
            failed(error);
        }
        return {};
    }
    return searchResultsOf(*hits);
}

QList<SearchResult> searchSemanticOn(const SearchCore& core, const std::vector<std::uint8_t>& v,
                                     std::string_view modelId,
                                     const std::vector<std::string>& types, std::uint32_t limit,
                                     const std::function<void(const std::string&)>& failed) {
    auto hits = core.searchSemantic(v, modelId, types, limit);
    if (!hits) {
        const std::string error = hits.error().display();
        qCWarning(lcSearch).noquote()
            << "[SearchService] searchSemantic failed:" << QString::fromStdString(error);
        if (failed) {
            failed(error);
        }
        return {};
    }
    return searchResultsOf(*hits);
}

// A shared owner of `core` whose last copy lets go of the core and then finishes `released`.
std::shared_ptr<SearchCore> searchLease(std::shared_ptr<SearchCore> core,
                                        std::shared_ptr<QPromise<void>> released) {
    SearchCore* raw = core.get();
    return {raw, [core = std::move(core), released = std::move(released)](SearchCore*) mutable {
                core.reset();
                released->finish();
            }};
}

}  // namespace

QString SearchResult::identity() const {
    return entityType + u':' + entityId;
}

size_t qHash(const SearchResult& result, size_t seed) {
    return qHashMulti(seed, result.entityType, result.entityId, result.title, result.content,
                      result.score);
}

SearchService::SearchService(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      backfillQueue_(QStringLiteral("search.backfill")),
      embedQueue_(QStringLiteral("search.embed")) {
    searchFailed_ = [this](const std::string& error) { (void)noteSearchFailure(error); };
    embedderPool_.setMaxThreadCount(1);
    if (options_.changes != nullptr) {
        const std::pair<QString, SearchMaintenanceLanes> observed[] = {
            {QStringLiteral("data.messages.updated"),
             {SearchMaintenanceLane::messageBodies, SearchMaintenanceLane::embeddings,
              SearchMaintenanceLane::staleEmbeddings}},
            {QStringLiteral("data.activities.updated"),
             {SearchMaintenanceLane::embeddings, SearchMaintenanceLane::staleEmbeddings}},
            {QStringLiteral("data.contacts.updated"),
             {SearchMaintenanceLane::embeddings, SearchMaintenanceLane::staleEmbeddings}},
        };
        for (const auto& [name, lanes] : observed) {
            changeObservers_.push_back(options_.changes->observe(
                name, [this, lanes](const ChangeNotification&) { markDirty(lanes); }));
        }
    }
}

SearchService::~SearchService() {
    if (options_.changes != nullptr) {
        for (auto token : changeObservers_) {
            options_.changes->remove(token);
        }
    }
    {
        // A batch under way ends after the texts it has begun, not with the whole batch: the
        // queues' threads are waited for next.
        std::lock_guard lock(coreLock_);
        bindingStop_.request_stop();
    }
    embedQueue_.stop();
    backfillQueue_.stop();
    embedderPool_.waitForDone();
    // A search waiting for an audit that will not run now gets its answer.
    releaseAuditWaiters(std::exchange(auditWaiters_, {}), false);
    // The timers were children of the embed queue's context and went with `stop`.
    drainTimer_ = nullptr;
    backlogTimer_ = nullptr;
}

SearchService::Bound SearchService::bound() const {
    std::lock_guard lock(coreLock_);
    return {storedCore_, coreGeneration_, bindingStop_.get_token()};
}

std::uint64_t SearchService::currentGeneration() const {
    std::lock_guard lock(coreLock_);
    return coreGeneration_;
}

double SearchService::nowSeconds() const {
    if (options_.now) {
        return options_.now();
    }
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// ---- binding -----------------------------------------------------------------------------

void SearchService::attach(std::shared_ptr<corvanta_core::StorageHandle> core) {
    if (!core) {
        return;
    }
    std::weak_ptr<corvanta_core::StorageHandle> storage = core;
    attachCore(std::make_shared<StorageSearchCore>(std::move(core)));
    std::lock_guard lock(coreLock_);
    storedStorage_ = std::move(storage);
}

void SearchService::attachCore(std::shared_ptr<SearchCore> core) {
    if (!core) {
        return;
    }
    auto released = std::make_shared<QPromise<void>>();
    released->start();
    auto leased = searchLease(std::move(core), released);
    std::shared_ptr<SearchCore> previous;
    Bound now;
    std::vector<std::shared_ptr<QPromise<bool>>> waiters;
    {
        std::lock_guard lock(coreLock_);
        previous = std::exchange(storedCore_, leased);
        storedStorage_.reset();
        released_ = released;
        bindingStop_.request_stop();
        bindingStop_ = std::stop_source{};
        ++coreGeneration_;
        indexReadyGeneration_.reset();
        indexAuditScheduledGeneration_.reset();
        indexAuditAttempts_ = 0;
        suspectedDamage_.reset();
        waiters = std::exchange(auditWaiters_, {});
        now = {storedCore_, coreGeneration_, bindingStop_.get_token()};
    }
    releaseAuditWaiters(std::move(waiters), false);
    previous.reset();
    leased.reset();

    hasEmbedder_ = now.core->hasEmbedder();
    embedQueue_.post([this] {
        pendingDirty_ = false;
        maintenanceSchedule_.pendingLanes = allSearchMaintenanceLanes();
        lanesAtWork_.clear();
        backlogLanes_.clear();
        lastEmbeddingTurn_.reset();
        lastEmbedModelAttempt_ = 0.0;
    });
    if (!hasEmbedder_) {
        tryAttachEmbedder();
    } else if (options_.reranker) {
        options_.reranker->prepare();
    }
    scheduleIndexAudit(now.core, now.generation, true);
    now.core.reset();
    markDirty(allSearchMaintenanceLanes());
}

QFuture<void> SearchService::detach() {
    std::shared_ptr<SearchCore> previous;
    std::shared_ptr<QPromise<void>> released;
    std::vector<std::shared_ptr<QPromise<bool>>> waiters;
    {
        std::lock_guard lock(coreLock_);
        previous = std::exchange(storedCore_, nullptr);
        storedStorage_.reset();
        released = std::exchange(released_, nullptr);
        bindingStop_.request_stop();
        bindingStop_ = std::stop_source{};
        ++coreGeneration_;
        indexReadyGeneration_.reset();
        indexAuditScheduledGeneration_.reset();
        indexAuditAttempts_ = 0;
        suspectedDamage_.reset();
        waiters = std::exchange(auditWaiters_, {});
    }
    releaseAuditWaiters(std::move(waiters), false);
    hasEmbedder_ = false;
    embedQueue_.post([this] {
        pendingDirty_ = false;
        maintenanceSchedule_.pendingLanes.clear();
        lanesAtWork_.clear();
        backlogLanes_.clear();
        lastEmbeddingTurn_.reset();
        lastEmbedModelAttempt_ = 0.0;
        delete drainTimer_;
        drainTimer_ = nullptr;
        delete backlogTimer_;
        backlogTimer_ = nullptr;
    });
    if (!released) {
        return QtFuture::makeReadyFuture();
    }
    auto future = released->future();
    previous.reset();
    return future;
}

SearchService::StorageBinding SearchService::storageBinding() const {
    std::lock_guard lock(coreLock_);
    return {storedStorage_, storedCore_ != nullptr && indexReadyGeneration_ == coreGeneration_};
}

bool SearchService::isIndexReady() const {
    std::lock_guard lock(coreLock_);
    return storedCore_ != nullptr && indexReadyGeneration_ == coreGeneration_;
}

// ---- index audit -------------------------------------------------------------------------

QFuture<bool> SearchService::noteSearchFailure(const std::string& error) {
    if (!isDamageText(error)) {
        return QtFuture::makeReadyFuture(false);
    }
    auto waiter = std::make_shared<QPromise<bool>>();
    waiter->start();
    QFuture<bool> future = waiter->future();
    {
        std::lock_guard lock(coreLock_);
        if (!storedCore_ || dataDamagedGeneration_ == coreGeneration_) {
            // Nothing bound, or the data of this binding is known to be damaged already.
            waiter->addResult(false);
            waiter->finish();
            return future;
        }
        indexReadyGeneration_.reset();
        if (!suspectedDamage_) {
            suspectedDamage_ = error;
        }
        auditWaiters_.push_back(std::move(waiter));
    }
    // An audit under way when the damage was met places it once it is over (runIndexAudit).
    ensureIndexAudit();
    return future;
}

void SearchService::releaseAuditWaiters(std::vector<std::shared_ptr<QPromise<bool>>> waiters,
                                        bool ready) {
    for (const auto& waiter : waiters) {
        waiter->addResult(ready);
        waiter->finish();
    }
}

void SearchService::ensureIndexAudit() {
    std::shared_ptr<SearchCore> core;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(coreLock_);
        if (!storedCore_ || indexReadyGeneration_ == coreGeneration_) {
            return;
        }
        core = storedCore_;
        generation = coreGeneration_;
    }
    scheduleIndexAudit(core, generation, true);
}

void SearchService::scheduleIndexAudit(const std::weak_ptr<SearchCore>& core,
                                       std::uint64_t generation, bool initial) {
    int attempt = 0;
    {
        std::lock_guard lock(coreLock_);
        if (!storedCore_ || generation != coreGeneration_ || indexReadyGeneration_ == generation ||
            indexAuditScheduledGeneration_ == generation) {
            return;
        }
        if (initial) {
            if (indexAuditAttempts_ >= kSearchAuditMaxRetries + 1) {
                indexAuditAttempts_ = 0;
            }
        } else if (indexAuditAttempts_ > kSearchAuditMaxRetries) {
            return;
        }
        indexAuditScheduledGeneration_ = generation;
        attempt = indexAuditAttempts_;
    }
    const auto delay = attempt == 0
                           ? std::chrono::milliseconds::zero()
                           : options_.backoffUnit * std::min(1 << std::min(attempt - 1, 4), 16);
    backfillQueue_.postAfter(
        delay, [this, core, generation, attempt] { runIndexAudit(core, generation, attempt); });
}

void SearchService::runIndexAudit(const std::weak_ptr<SearchCore>& weakCore,
                                  std::uint64_t generation, int attempt) {
    if (generation != currentGeneration()) {
        return;
    }
    auto core = weakCore.lock();
    if (!core) {
        return;
    }
    // The damage a search met before this audit began, and who waits for its answer; what comes
    // while it runs waits for the next one.
    std::optional<std::string> suspected;
    std::vector<std::shared_ptr<QPromise<bool>>> waiters;
    {
        std::lock_guard lock(coreLock_);
        if (generation == coreGeneration_) {
            suspected = std::exchange(suspectedDamage_, std::nullopt);
            waiters = std::exchange(auditWaiters_, {});
        }
    }
    // FTS5's check of the full-text tables reads them whole (seconds on a large mailbox), so it
    // runs only when damage is likely: a search met a damage error, or the database was opened
    // after a run that never closed it. Other damage shows as a search's error, which brings
    // an audit with the check.
    bool checkFullText = suspected.has_value();
    if (!checkFullText && core->openedAfterUncleanClose()) {
        std::lock_guard lock(coreLock_);
        checkFullText = fullTextCheckedGeneration_ != generation;
    }
    std::optional<std::string> failure;
    std::optional<std::string> dataDamage;
    if (auto health = core->cachedSearchIndexHealth(checkFullText); !health) {
        failure = health.error().display();
        if (isDamageText(*failure)) {
            // The full-text tables passed their check; what the audit read besides failed.
            dataDamage = failure;
        }
    } else {
        if (suspected && !health->damaged) {
            // Both full-text tables are whole: the damage the search met lies in the data.
            dataDamage = suspected;
        }
        if (health->expected != health->actual) {
            if (auto written = core->rebuildSearchIndex(); !written) {
                failure = written.error().display();
            } else if (health->damaged) {
                qCWarning(lcSearch).noquote().nospace()
                    << "[SearchService] The full-text index was damaged; made again from the "
                       "data (wrote "
                    << *written << ")";
                if (options_.indexDamageRepaired) {
                    options_.indexDamageRepaired();
                }
            } else {
                qCInfo(lcSearch).noquote().nospace()
                    << "[SearchService] Reconciled index drift (was " << health->actual
                    << ", expected " << health->expected << ", wrote " << *written << ")";
            }
        }
    }
    core.reset();
    if (dataDamage) {
        bool first = false;
        {
            std::lock_guard lock(coreLock_);
            if (generation == coreGeneration_) {
                first = dataDamagedGeneration_ != generation;
                dataDamagedGeneration_ = generation;
            }
        }
        if (first) {
            qCWarning(lcSearch).noquote()
                << "[SearchService] The full-text index is whole; the damage is in the data:"
                << QString::fromStdString(*dataDamage);
            if (options_.databaseDamaged) {
                options_.databaseDamaged(QString::fromStdString(*dataDamage));
            }
        }
    }

    if (!failure) {
        bool again = false;
        {
            std::lock_guard lock(coreLock_);
            if (storedCore_ && generation == coreGeneration_) {
                indexAuditScheduledGeneration_.reset();
                indexAuditAttempts_ = 0;
                if (checkFullText) {
                    fullTextCheckedGeneration_ = generation;
                }
                // Damage met while this audit ran is placed by another.
                again = suspectedDamage_.has_value();
                if (!again) {
                    indexReadyGeneration_ = generation;
                }
            }
        }
        releaseAuditWaiters(std::move(waiters), !again);
        if (again) {
            scheduleIndexAudit(weakCore, generation, true);
        }
        return;
    }
    qCWarning(lcSearch).noquote().nospace()
        << "[SearchService] Health check failed (attempt " << attempt + 1
        << "): " << QString::fromStdString(*failure);
    bool retry = false;
    {
        std::lock_guard lock(coreLock_);
        if (generation == coreGeneration_) {
            indexAuditScheduledGeneration_.reset();
            ++indexAuditAttempts_;
            retry = indexAuditAttempts_ <= kSearchAuditMaxRetries;
            // The next attempt places a damage this one could not.
            if (suspected && !dataDamage && !suspectedDamage_) {
                suspectedDamage_ = std::move(suspected);
            }
        }
    }
    releaseAuditWaiters(std::move(waiters), false);
    if (retry) {
        scheduleIndexAudit(weakCore, generation, false);
    }
}

// ---- embedder ----------------------------------------------------------------------------

void SearchService::tryAttachEmbedder() {
    const auto now = bound();
    if (!now.core) {
        return;
    }
    std::weak_ptr<SearchCore> core = now.core;
    embedQueue_.post(
        [this, core, generation = now.generation] { attachEmbedderIfNeeded(core, generation); });
}

void SearchService::attachEmbedderIfNeeded(const std::weak_ptr<SearchCore>& weakCore,
                                           std::uint64_t generation) {
    if (generation != currentGeneration()) {
        return;
    }
    auto core = weakCore.lock();
    if (!core || core->hasEmbedder()) {
        return;
    }
    core.reset();
    const double now = nowSeconds();
    if (now - lastEmbedModelAttempt_ < kSearchEmbedderRetrySeconds) {
        return;
    }
    lastEmbedModelAttempt_ = now;
    embedderPool_.start([this, weakCore, generation] { loadEmbedder(weakCore, generation); });
}

void SearchService::loadEmbedder(const std::weak_ptr<SearchCore>& weakCore,
                                 std::uint64_t generation) {
    std::optional<EmbedModelPaths> paths;
    if (options_.embedModels) {
        paths = options_.embedModels->cachedValidatedPaths();
    }
    if (!paths) {
        EmbedModelSource::Prepared prepared =
            std::unexpected(QStringLiteral("no embedding model store"));
        if (options_.embedModels) {
            auto future = options_.embedModels->ensureModel();
            future.waitForFinished();
            if (future.isValid() && future.resultCount() > 0) {
                prepared = future.result();
            }
        }
        if (!prepared) {
            qCWarning(lcSearch).noquote()
                << "[SearchService] Embed model unavailable (will retry on next data change):"
                << prepared.error();
            return;
        }
        paths = *prepared;
    }
    if (generation != currentGeneration()) {
        return;
    }
    auto core = weakCore.lock();
    if (!core) {
        return;
    }
    if (core->attachEmbedder(*paths)) {
        QMetaObject::invokeMethod(
            this, [this, generation] { embedderAttached(generation); }, Qt::QueuedConnection);
    }
}

void SearchService::embedderAttached(std::uint64_t generation) {
    const auto now = bound();
    if (generation != now.generation || !now.core) {
        return;
    }
    hasEmbedder_ = now.core->hasEmbedder();
    qCInfo(lcSearch).noquote() << "[SearchService] Embedder attached; semantic search enabled";
    if (options_.reranker) {
        options_.reranker->prepare();
    }
    markDirty({SearchMaintenanceLane::embeddings, SearchMaintenanceLane::embeddingSketches,
               SearchMaintenanceLane::staleEmbeddings});
}

// ---- maintenance -------------------------------------------------------------------------

void SearchService::markDirty(const SearchMaintenanceLanes& lanes) {
    if (lanes.empty()) {
        return;
    }
    ensureIndexAudit();
    auto core = bound().core;
    if (!core) {
        return;
    }
    const bool embedder = core->hasEmbedder();
    core.reset();
    if (!embedder) {
        tryAttachEmbedder();
    }
    embedQueue_.post([this, lanes] {
        pendingDirty_ = true;
        maintenanceSchedule_.pendingLanes.insert(lanes.begin(), lanes.end());
        for (const auto lane : lanes) {
            if (!searchLaneWaitsForAway(lane)) {
                backlogLanes_.insert(lane);
            }
        }
        startDrainTimer();
        queueBacklogTick();
    });
}

void SearchService::startDrainTimer() {
    if (drainTimer_ != nullptr) {
        return;
    }
    drainTimer_ = new QTimer(embedQueue_.context());
    drainTimer_->setTimerType(Qt::PreciseTimer);
    drainTimer_->setInterval(options_.drainInterval);
    QObject::connect(drainTimer_, &QTimer::timeout, embedQueue_.context(), [this] { drainTick(); });
    drainTimer_->start();
    embedQueue_.post([this] { drainTick(); });
}

void SearchService::drainTick() {
    if (!pendingDirty_) {
        return;
    }
    Bound binding = bound();
    auto core = std::move(binding.core);
    const std::stop_token stop = binding.stop;
    if (!core || !options_.idle || stop.stop_requested()) {
        return;
    }
    const SearchIdleFacts facts = options_.idle->idleFacts();
    const bool away = isIdleForSearchMaintenance(facts);
    const auto pace = embeddingPace(away);
    if (embeddingAway_ != away) {
        embeddingAway_ = away;
        qCInfo(lcSearch).noquote().nospace()
            << (away ? "[SearchService] The user is away: embedding on "
                     : "[SearchService] The user is present: embedding on ")
            << pace.threads << (pace.threads == 1 ? " thread" : " threads");
    }
    const auto started = std::chrono::steady_clock::now();
    // Bodies come first: while their batches come back full (a first sync's mailbox), the
    // embeddings wait, so that a turn of the low-priority embedder, which a busy machine can
    // stretch to a second and more, does not stand between two batches of bodies.
    const bool bodyBacklog =
        backlogLanes_.contains(SearchMaintenanceLane::messageBodies) &&
        maintenanceSchedule_.pendingLanes.contains(SearchMaintenanceLane::messageBodies) &&
        searchLaneMayRun(SearchMaintenanceLane::messageBodies, facts);
    const auto lane = maintenanceSchedule_.nextLane([&](SearchMaintenanceLane l) {
        return searchLaneMayRun(l, facts) && (l != SearchMaintenanceLane::embeddings ||
                                              (!bodyBacklog && started >= nextEmbeddingTurn(pace)));
    });
    if (!lane) {
        if (maintenanceSchedule_.pendingLanes.empty()) {
            pendingDirty_ = false;
        }
        queueBacklogTick();
        return;
    }
    auto batch = searchMaintenanceBatchSize(*lane);
    unsigned threads = 0;
    if (*lane == SearchMaintenanceLane::embeddings) {
        batch = pace.batch;
        threads = pace.threads;
    }
    const auto laneStarted = std::chrono::steady_clock::now();
    std::int64_t count = 0;
    bool finished = false;
    if (auto done = core->runLane(*lane, batch, threads, stop); !done) {
        qCWarning(lcSearch).noquote().nospace()
            << "[SearchService] " << searchMaintenanceLaneLabel(*lane)
            << " maintenance failed: " << QString::fromStdString(done.error().display());
    } else if (*done > 0) {
        count = *done;
        qCInfo(lcSearch).noquote().nospace()
            << "[SearchService] Processed " << count << ' ' << searchMaintenanceLaneLabel(*lane);
        finished = count < static_cast<std::int64_t>(batch);
    } else {
        finished = true;
    }
    core.reset();
    if (*lane == SearchMaintenanceLane::embeddings) {
        const auto ended = std::chrono::steady_clock::now();
        lastEmbeddingTurn_ = EmbeddingTurn{ended, ended - laneStarted};
    }
    if (count > 0) {
        lanesAtWork_.insert(*lane);
    }
    if (finished) {
        maintenanceSchedule_.pendingLanes.erase(*lane);
        if (lanesAtWork_.erase(*lane) > 0) {
            qCInfo(lcSearch).noquote().nospace()
                << "[SearchService] " << searchMaintenanceLaneLabel(*lane) << " caught up";
        }
    } else {
        maintenanceSchedule_.pendingLanes.insert(*lane);
    }
    if (*lane == SearchMaintenanceLane::dataBackfills && count > 0) {
        maintenanceSchedule_.pendingLanes.insert(SearchMaintenanceLane::messageBodies);
        maintenanceSchedule_.pendingLanes.insert(SearchMaintenanceLane::embeddings);
    }
    if (maintenanceSchedule_.pendingLanes.empty()) {
        pendingDirty_ = false;
    }
    // A backlog of a lane that runs while the user is present (a first sync's bodies, a
    // mailbox's embeddings) goes on after a short pause rather than at the next of the timer's
    // turns.
    if (!finished && count > 0 && !searchLaneWaitsForAway(*lane)) {
        backlogLanes_.insert(*lane);
    } else {
        // Caught up, or failing: the timer's turns from now on.
        backlogLanes_.erase(*lane);
    }
    queueBacklogTick();
}

SearchEmbeddingPace SearchService::embeddingPace(bool away) const {
    const unsigned cores = options_.cores > 0
                               ? options_.cores
                               : static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
    return searchEmbeddingPace(away, cores, options_.presentEmbedInterval);
}

std::chrono::steady_clock::time_point SearchService::nextEmbeddingTurn(
    const SearchEmbeddingPace& pace) const {
    if (!lastEmbeddingTurn_) {
        return {};
    }
    // The rest is that of the pace now: a long turn taken while the user was there holds the
    // next one back for seven times its length, but not once the user has gone away.
    return lastEmbeddingTurn_->ended + searchEmbeddingRest(pace, lastEmbeddingTurn_->took);
}

void SearchService::queueBacklogTick() {
    if (backlogLanes_.empty()) {
        return;
    }
    auto delay = options_.backlogInterval;
    if (backlogLanes_ == SearchMaintenanceLanes{SearchMaintenanceLane::embeddings}) {
        // The embeddings alone: their next turn, at the pace of the user's presence as last seen.
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(
            nextEmbeddingTurn(embeddingPace(embeddingAway_.value_or(false))) -
            std::chrono::steady_clock::now());
        delay = std::max(delay, due);
    }
    if (backlogTimer_ == nullptr) {
        backlogTimer_ = new QTimer(embedQueue_.context());
        backlogTimer_->setSingleShot(true);
        backlogTimer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(backlogTimer_, &QTimer::timeout, embedQueue_.context(),
                         [this] { drainTick(); });
    }
    // A turn already due sooner stands; one due later (the embeddings' rest while the user was
    // there, which the user's going away cut short) is brought forward.
    if (backlogTimer_->isActive() &&
        std::chrono::milliseconds(backlogTimer_->remainingTime()) <= delay) {
        return;
    }
    backlogTimer_->start(delay);
}

// ---- searches ----------------------------------------------------------------------------

QList<SearchResult> SearchService::searchFts(const QString& query,
                                             const std::optional<std::vector<QString>>& entityTypes,
                                             std::uint32_t limit) const {
    const auto core = bound().core;
    if (!core) {
        return {};
    }
    return searchFtsOn(*core, query.toStdString(), searchTypeList(entityTypes), limit,
                       searchFailed_);
}

QList<SearchResult> SearchService::searchSemantic(
    const std::vector<std::uint8_t>& vector, const QString& modelId,
    const std::optional<std::vector<QString>>& entityTypes, std::uint32_t limit) const {
    const auto core = bound().core;
    if (!core) {
        return {};
    }
    return searchSemanticOn(*core, vector, modelId.toStdString(), searchTypeList(entityTypes),
                            limit, searchFailed_);
}

namespace {

std::uint32_t candidatesPerType(int limit) {
    return limit < 3 ? 5U : 2U * static_cast<std::uint32_t>(limit);
}

// The most characters of a hit's passage the cross-encoder reads after its title: its cost
// grows with each token of the pair.
constexpr qsizetype kRerankPassageChars = 300;

// What the cross-encoder reads of a hit: the title, then the passage without the title's line
// it may start with, cut at a word's end within `kRerankPassageChars` (at the limit itself when
// no word ends in its second half).
std::string rerankPassage(const SearchResult& hit) {
    QStringView text = QStringView(hit.content).trimmed();
    const QString title = hit.title.trimmed();
    if (!title.isEmpty() && text.startsWith(title)) {
        const QStringView rest = text.mid(title.size());
        if (rest.isEmpty() || rest.front() == u'\n' || rest.front() == u'\r') {
            text = rest.trimmed();
        }
    }
    if (text.size() > kRerankPassageChars) {
        qsizetype end = kRerankPassageChars;
        while (end > kRerankPassageChars / 2 && !text[end].isSpace()) {
            --end;
        }
        if (!text[end].isSpace()) {
            // No word's end near the limit.
            end = kRerankPassageChars;
        }
        text = text.first(end);
    }
    return (hit.title + u'\n' + text.toString()).toStdString();
}

}  // namespace

HybridSearchResults SearchService::search(const QString& query, int limit) const {
    return search(query, limit, {}, {});
}

HybridSearchResults SearchService::search(
    const QString& query, int limit, const std::function<HybridSearchResults()>& keywordHits,
    const std::function<bool()>& stale,
    const std::function<void(const HybridSearchResults&)>& early) const {
    const auto core = bound().core;
    if (!core) {
        return {};
    }
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    const auto isStale = [&stale] { return stale && stale(); };
    const std::string text = trimmed.toStdString();
    std::optional<std::vector<std::uint8_t>> vector;
    std::string modelId;
    if (core->hasEmbedder()) {
        if (auto embedded = core->embedText(text); embedded) {
            vector = std::move(*embedded);
            modelId = core->embedderModelId();
        } else {
            qCWarning(lcSearch).noquote()
                << "[SearchService] embedText failed; falling back to FTS-only:"
                << QString::fromStdString(embedded.error().display());
        }
    }
    const std::uint32_t perSource = candidatesPerType(limit);
    HybridSearchResults semantic;
    HybridSearchResults out;
    using Member = QList<SearchResult> HybridSearchResults::*;
    const std::pair<const char*, Member> sources[] = {
        {"message", &HybridSearchResults::messages},
        {"activity", &HybridSearchResults::activities},
        {"contact", &HybridSearchResults::contacts}};
    if (vector) {
        for (const auto& [type, member] : sources) {
            if (isStale()) {
                return {};
            }
            semantic.*member = searchSemanticOn(
                *core, *vector, modelId, std::vector<std::string>{type}, perSource, searchFailed_);
        }
    }
    if (isStale()) {
        return {};
    }
    const HybridSearchResults keyword =
        keywordHits ? keywordHits() : keywordCandidates(trimmed, limit);
    if (early && vector && options_.reranker) {
        // Without a score a semantic hit shows only where the keyword search found it too: the
        // rows as they stand unless a score lets another one in.
        HybridSearchResults certain;
        for (const auto& [type, member] : sources) {
            QSet<QString> found;
            for (const SearchResult& hit : keyword.*member) {
                found.insert(hit.identity());
            }
            // The contacts' semantic hits need no score; of the others the search keeps the
            // first `limit`.
            QList<SearchResult> alsoFound;
            for (const SearchResult& hit : semantic.*member) {
                if (member == &HybridSearchResults::contacts) {
                    alsoFound.push_back(hit);
                } else if (found.contains(hit.identity()) && alsoFound.size() < limit) {
                    alsoFound.push_back(hit);
                }
            }
            certain.*member = fuse({keyword.*member, std::move(alsoFound)}, limit);
        }
        early(certain);
    }
    for (const auto& [type, member] : sources) {
        if (isStale()) {
            return {};
        }
        QList<SearchResult> shown = std::move(semantic.*member);
        // Past the first `limit` semantic hits shown none reaches the fusion's first `limit`
        // rows: those `limit` each rank above it.
        if (member != &HybridSearchResults::contacts) {
            shown = relevantSemanticHits(text, std::move(shown), keyword.*member, limit, stale);
        }
        out.*member = fuse({keyword.*member, std::move(shown)}, limit);
    }
    return out;
}

HybridSearchResults SearchService::keywordCandidates(const QString& query, int limit) const {
    const auto core = bound().core;
    const QString trimmed = query.trimmed();
    if (!core || trimmed.isEmpty()) {
        return {};
    }
    const std::string text = trimmed.toStdString();
    const std::uint32_t perSource = candidatesPerType(limit);
    HybridSearchResults out;
    const std::pair<const char*, QList<SearchResult>*> sources[] = {
        {"message", &out.messages}, {"activity", &out.activities}, {"contact", &out.contacts}};
    for (const auto& [type, into] : sources) {
        *into = searchFtsOn(*core, text, std::vector<std::string>{type}, perSource, searchFailed_);
    }
    return out;
}

QList<SearchResult> SearchService::relevantSemanticHits(const std::string& query,
                                                        QList<SearchResult> semantic,
                                                        const QList<SearchResult>& keyword,
                                                        std::optional<int> wanted,
                                                        const std::function<bool()>& stale) const {
    if (!options_.reranker || semantic.isEmpty()) {
        return semantic;
    }
    // A semantic hit is shown where the keyword search found it too, or where the cross-encoder
    // finds that it answers the query: the embedding's scores alone do not tell an unrelated
    // message from a relevant one. The keyword search's hits need no score; the others are
    // scored in order, a batch at a time of no more than the hits still wanted.
    QSet<QString> found;
    for (const SearchResult& hit : keyword) {
        found.insert(hit.identity());
    }
    const qsizetype want = wanted ? std::max(0, *wanted) : semantic.size();
    // With `wanted`, the rows are the first `wanted` of the fusion of the keyword hits and these,
    // keyword hits first where two score the same. A hit the keyword search did not find, kept
    // at `rank`, scores only its semantic rank's share, which the first `rank` keyword hits and
    // every hit kept before it match or beat: once that makes `wanted` rows, neither it nor any
    // hit after it can be shown, and none of them is worth a score.
    const auto canShow = [&](const QList<SearchResult>& before, qsizetype rank) {
        if (!wanted) {
            return true;
        }
        QSet<QString> ahead;
        for (qsizetype i = 0; i < std::min(rank, keyword.size()); ++i) {
            ahead.insert(keyword[i].identity());
        }
        for (const SearchResult& hit : before) {
            ahead.insert(hit.identity());
        }
        return ahead.size() < want;
    };
    QList<SearchResult> kept;
    qsizetype next = 0;
    while (kept.size() < want && next < semantic.size()) {
        const qsizetype missing = want - kept.size();
        qsizetype end = next;
        // The batch's hits as they would stand if every one were kept: a hit that is not kept
        // only moves those after it up, so each hit scored here can still be shown.
        QList<SearchResult> ifKept = kept;
        std::vector<std::string> passages;
        while (end < semantic.size() && ifKept.size() - kept.size() < missing) {
            const SearchResult& hit = semantic[end];
            if (!found.contains(hit.identity())) {
                if (!canShow(ifKept, ifKept.size() + 1)) {
                    break;
                }
                passages.push_back(rerankPassage(hit));
            }
            ifKept.push_back(hit);
            ++end;
        }
        if (end == next) {
            // No hit from here on can be shown unless the keyword search found it too.
            for (qsizetype i = next; i < semantic.size() && kept.size() < want; ++i) {
                if (found.contains(semantic[i].identity())) {
                    kept.push_back(std::move(semantic[i]));
                }
            }
            break;
        }
        std::optional<std::vector<float>> scores;
        if (!passages.empty()) {
            if (stale && stale()) {
                return {};
            }
            scores = options_.reranker->score(query, passages);
            if (!scores || scores->size() != passages.size()) {
                // Without scores every semantic hit is shown.
                return semantic;
            }
        }
        std::size_t scored = 0;
        for (qsizetype i = next; i < end && kept.size() < want; ++i) {
            const bool keep = found.contains(semantic[i].identity()) ||
                              (*scores)[scored++] >= kSearchRelevanceFloor;
            if (keep) {
                kept.push_back(std::move(semantic[i]));
            }
        }
        next = end;
    }
    return kept;
}

QList<SearchResult> SearchService::fuse(const std::vector<QList<SearchResult>>& lists, int limit) {
    if (limit < 1) {
        return {};
    }
    std::unordered_map<std::string, const SearchResult*> kept;
    std::vector<std::vector<std::string>> keys;
    keys.reserve(lists.size());
    for (const auto& list : lists) {
        auto& listKeys = keys.emplace_back();
        listKeys.reserve(static_cast<std::size_t>(list.size()));
        for (const auto& result : list) {
            auto key = result.identity().toStdString();
            kept.try_emplace(key, &result);
            listKeys.push_back(std::move(key));
        }
    }
    const auto order = corvanta_core::reciprocal_rank_fusion_order(
        keys, static_cast<std::uint32_t>(limit), kSearchFusionRankConstant);
    QList<SearchResult> out;
    out.reserve(static_cast<qsizetype>(order.size()));
    for (const auto& key : order) {
        out.push_back(*kept.at(key));
    }
    return out;
}

}  // namespace corvanta::desktop

#include "moc_search_service.cpp"
