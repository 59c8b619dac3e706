#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "ai/search/search_service.hpp"

// Makes these types usable as data columns: `addColumn` and `QFETCH` carry values through Qt's
// meta-type system. The names are written in full because the macro stands at global scope, before
// the using directive below.
Q_DECLARE_METATYPE(std::vector<QList<corvanta::desktop::SearchResult>>)
Q_DECLARE_METATYPE(std::vector<corvanta::desktop::SearchMaintenanceLane>)
using SearchTestScript = std::map<corvanta::desktop::SearchMaintenanceLane,
                                  std::vector<corvanta::desktop::SearchCore::Result<std::int64_t>>>;
// The map goes in under its alias since the preprocessor splits macro arguments at the comma
// between the map's key and value types.
Q_DECLARE_METATYPE(SearchTestScript)

using namespace corvanta::desktop;
using corvanta_core::CoreStorageError;
using corvanta_core::SearchHit;
using corvanta_core::SearchIndexHealth;
using Lane = SearchMaintenanceLane;

namespace {

// Guards `searchTestLog`: the service logs from its worker threads as well as from the test's
// thread.
QMutex searchTestLogMutex;
QStringList searchTestLog;

// Stands in as Qt's message handler and keeps just the text, dropping the level and the context.
// It must not log anything itself, as that would come back here and wait for the mutex it already
// holds.
void searchTestCapture(QtMsgType, const QMessageLogContext&, const QString& msg) {
    QMutexLocker lock(&searchTestLogMutex);
    searchTestLog << msg;
}

// Gives a copy of the captured lines that start with `prefix`, oldest first. The copy lets a test
// compare or index the lines while workers go on logging; within a QTRY macro the call is made
// again on each poll.
QStringList searchTestLines(const QString& prefix) {
    QMutexLocker lock(&searchTestLogMutex);
    QStringList out;
    for (const auto& line : searchTestLog) {
        if (line.startsWith(prefix)) {
            out << line;
        }
    }
    return out;
}

// A hit as the store returns it. Title and content are derived from the id in the same way as in
// `searchTestResult`, so a hit that passed through the service can be compared with a result built
// by hand.
SearchHit searchTestHit(const std::string& type, const std::string& id, double score = 1.0) {
    return {type, id, "title " + id, "content " + id, score};
}

SearchResult searchTestResult(const char* type, const char* id, double score = 1.0) {
    return {QString::fromLatin1(type), QString::fromLatin1(id),
            QStringLiteral("title ") + QString::fromLatin1(id),
            QStringLiteral("content ") + QString::fromLatin1(id), score};
}

// Reduces results to their ids in order. The entity type is lost, so two results of different
// types with the same id show up as the same text twice.
QStringList searchTestIds(const QList<SearchResult>& results) {
    QStringList out;
    for (const auto& r : results) {
        out << r.entityId;
    }
    return out;
}

// A store whose answers the test scripts; every call is recorded.
class FakeSearchCore final : public SearchCore {
  public:
    // The arguments of one recorded search. Semantic calls leave `query` empty, because what they
    // receive is a vector.
    struct SearchCall {
        std::string query;
        std::vector<std::string> types;
        std::uint32_t limit = 0;
    };

    // Guards the scripts and the recorded calls. It is mutable because the store's reading methods
    // are const and still record. A test must let go of it before it calls into the service on the
    // same thread, or the fake would wait for it forever.
    mutable std::mutex mutex;
    bool embedder = false;
    bool embedFails = false;
    bool refuseEmbedder = false;
    std::map<std::string, std::vector<SearchHit>> ftsByType;
    // While set, keyword searches fail with this text.
    std::optional<std::string> ftsFailure;
    std::map<std::string, std::vector<SearchHit>> semanticByType;
    std::vector<Result<SearchIndexHealth>> healthScript;  // then in step forever
    // Whether the database was opened after a run that never closed it.
    bool uncleanClose = false;
    std::int64_t rebuildWrote = 0;
    std::map<Lane, std::vector<Result<std::int64_t>>> laneScript;  // then 0 forever
    // While set, a lane run waits until it is cleared.
    bool holdLanes = false;
    mutable std::condition_variable laneGate;
    // Counted before the gate and without the mutex, so that a test can see that a run is under
    // way while the run itself is still being held.
    mutable std::atomic<int> lanesEntered = 0;
    // While set, a lane run waits until it is asked to stop; the runs that were.
    bool holdUntilStopped = false;
    // The `_any` kind is needed here: its wait takes a stop token and wakes when a stop is
    // requested, which the plain condition variable does not offer.
    mutable std::condition_variable_any stopGate;
    mutable std::atomic<int> lanesStopped = 0;
    // How long each embeddings turn takes.
    std::chrono::milliseconds embeddingTurnTakes{0};

    mutable std::vector<SearchCall> ftsCalls;
    mutable std::vector<SearchCall> semanticCalls;
    // Counts the audits' reads and at the same time picks the next entry of `healthScript`: the
    // first call takes entry 0, and calls past the end get 3 expected and 3 indexed.
    mutable int healthCalls = 0;
    // Whether each audit asked for FTS5's check of the full-text tables.
    mutable QList<bool> fullTextChecks;
    mutable int rebuildCalls = 0;
    // The lanes in the order they ran. A run that is still held, or that ended through
    // `holdUntilStopped`, does not appear.
    mutable std::vector<Lane> laneRuns;
    // The limit and threads of each embeddings turn, and when it began.
    struct EmbeddingTurn {
        std::uint32_t limit = 0;
        unsigned threads = 0;
        std::chrono::steady_clock::time_point at;
    };
    mutable std::vector<EmbeddingTurn> embeddingTurns;
    std::vector<EmbedModelPaths> attached;

    bool hasEmbedder() const override {
        std::lock_guard lock(mutex);
        return embedder;
    }
    std::string embedderModelId() const override { return "model-a"; }
    // Records the paths even when the embedder is refused, so a test can tell an attempt from a
    // success. The answer becomes the embedder's state, which later `hasEmbedder` calls report.
    bool attachEmbedder(const EmbedModelPaths& paths) override {
        std::lock_guard lock(mutex);
        attached.push_back(paths);
        embedder = !refuseEmbedder;
        return embedder;
    }
    // Reads `embedFails` without the mutex, so the flag is to be set before the core is bound. The
    // vector's bytes carry no meaning: `searchSemantic` below ignores them and answers from its
    // table.
    Result<std::vector<std::uint8_t>> embedText(std::string_view) const override {
        if (embedFails) {
            return std::unexpected(CoreStorageError::other("embed: load embedder"));
        }
        return std::vector<std::uint8_t>(8, 1);
    }
    Result<std::vector<SearchHit>> searchFts(std::string_view query,
                                             const std::vector<std::string>& types,
                                             std::uint32_t limit) const override {
        std::lock_guard lock(mutex);
        // Recorded before the failure is considered, so failed searches count as calls too.
        ftsCalls.push_back({std::string(query), types, limit});
        if (ftsFailure) {
            return std::unexpected(CoreStorageError::other(*ftsFailure));
        }
        return cut(ftsByType, types, limit);
    }
    Result<std::vector<SearchHit>> searchSemantic(const std::vector<std::uint8_t>&,
                                                  std::string_view,
                                                  const std::vector<std::string>& types,
                                                  std::uint32_t limit) const override {
        std::lock_guard lock(mutex);
        semanticCalls.push_back({{}, types, limit});
        return cut(semanticByType, types, limit);
    }
    bool openedAfterUncleanClose() const override { return uncleanClose; }
    // The recorded flag and the call count change under one lock, so once `healths()` reports 2,
    // `fullTextChecks` holds both entries.
    Result<SearchIndexHealth> cachedSearchIndexHealth(bool checkFullText) const override {
        std::lock_guard lock(mutex);
        fullTextChecks << checkFullText;
        const auto at = static_cast<std::size_t>(healthCalls++);
        return at < healthScript.size() ? healthScript[at] : SearchIndexHealth{3, 3};
    }
    // Does not touch the health script: an index counts as repaired in these tests because the
    // service takes the rebuild's success for it, not because a later reading says so.
    Result<std::int64_t> rebuildSearchIndex() const override {
        std::lock_guard lock(mutex);
        ++rebuildCalls;
        return rebuildWrote;
    }
    // Runs one scripted batch. The call is counted, waits at the gate while `holdLanes` is set,
    // then either waits for a stop request or records the lane and returns the next scripted
    // result. The number returned is the rows the batch did: one below the limit tells the service
    // that the lane has caught up, and an exhausted script answers 0.
    Result<std::int64_t> runLane(Lane lane, std::uint32_t limit, unsigned threads,
                                 std::stop_token stop) const override {
        ++lanesEntered;
        std::unique_lock lock(mutex);
        laneGate.wait(lock, [this] { return !holdLanes; });
        if (holdUntilStopped) {
            // The predicate is never true, so a notification cannot end this wait; it returns once
            // a stop is requested on `stop`. If the service failed to ask, the lane would hang
            // here and the test with it.
            stopGate.wait(lock, stop, [] { return false; });
            ++lanesStopped;
            return 0;
        }
        laneRuns.push_back(lane);
        if (lane == Lane::embeddings) {
            // The time is taken before the turn's simulated work, so the distance between two
            // entries is the length of the earlier turn plus the rest after it.
            embeddingTurns.push_back({limit, threads, std::chrono::steady_clock::now()});
            if (embeddingTurnTakes > std::chrono::milliseconds::zero()) {
                // The mutex is released for the sleep so that a test can poll `turns()` or run a
                // search meanwhile, and taken again before the script is read.
                lock.unlock();
                std::this_thread::sleep_for(embeddingTurnTakes);
                lock.lock();
            }
        }
        // The script is consumed inside a const method, hence the cast; it is allowed because the
        // tests create these cores as non-const objects. Indexing the map adds an empty script for
        // a lane that has none, which then answers 0.
        auto& script = const_cast<FakeSearchCore*>(this)->laneScript[lane];
        if (script.empty()) {
            return 0;
        }
        auto next = script.front();
        script.erase(script.begin());
        return next;
    }

    // Returns a copy taken under the lock, so that the test can walk through it while the embed
    // worker appends further runs.
    std::vector<Lane> runs() const {
        std::lock_guard lock(mutex);
        return laneRuns;
    }
    int healths() const {
        std::lock_guard lock(mutex);
        return healthCalls;
    }
    std::vector<EmbeddingTurn> turns() const {
        std::lock_guard lock(mutex);
        return embeddingTurns;
    }

  private:
    // Looks up the hits under the first requested type and cuts them to the limit. Further types
    // in the list are ignored, which is enough for a search that asks for one type per call; an
    // empty list of types is looked up under the empty string.
    static std::vector<SearchHit> cut(const std::map<std::string, std::vector<SearchHit>>& hits,
                                      const std::vector<std::string>& types, std::uint32_t limit) {
        auto it = hits.find(types.empty() ? std::string() : types.front());
        if (it == hits.end()) {
            return {};
        }
        auto out = it->second;
        if (out.size() > limit) {
            out.resize(limit);
        }
        return out;
    }
};

// One switch for the user's presence. Away means that the application is not in front and the last
// input was 600 seconds ago; present means that it is in front with input one second ago. Power
// saving and heat stay off in both. `asked` lets a test wait for a number of ticks that consulted
// the facts, even if none of them ran a lane.
class FakeIdleSource final : public SearchIdleSource {
  public:
    std::atomic<bool> away = true;
    std::atomic<int> asked = 0;
    SearchIdleFacts idleFacts() override {
        ++asked;
        return {!away, false, false, away ? 600.0 : 1.0};
    }
};

// The cores the fixture's away pace counts.
constexpr unsigned kSearchTestCores = 4;

// A model store that either has validated paths at hand or cannot get the model. `ensureModel`
// answers with a finished future that carries a failure, so preparing the model ends at once and
// `prepared` counts the attempts.
class FakeEmbedModels final : public EmbedModelSource {
  public:
    std::atomic<bool> cached = false;
    std::atomic<int> prepared = 0;
    std::optional<EmbedModelPaths> cachedValidatedPaths() override {
        if (!cached) {
            return std::nullopt;
        }
        return EmbedModelPaths{"/m/model.safetensors", "/m/tokenizer.json", "/m/config.json"};
    }
    QFuture<Prepared> ensureModel() override {
        ++prepared;
        return QtFuture::makeReadyFuture<Prepared>(
            std::unexpected(QStringLiteral("Embed model download failed: 404")));
    }
};

// Scores each passage by a table of their first lines; none at all while `ready` is false.
class FakeReranker final : public SearchReranker {
  public:
    // Keyed by a passage's first line, which is the hit's title: the entry "title answer" scores
    // the passage "title answer\ncontent answer".
    std::map<std::string, float> scores;
    bool ready = true;
    // Each call's query and passages, in order. It has no lock, since scoring happens on the
    // thread that runs the search, which is the test's own.
    std::vector<std::pair<std::string, std::vector<std::string>>> asked;
    std::optional<std::vector<float>> score(const std::string& query,
                                            const std::vector<std::string>& passages) override {
        asked.emplace_back(query, passages);
        if (!ready) {
            return std::nullopt;
        }
        std::vector<float> out;
        for (const std::string& p : passages) {
            const auto at = scores.find(p.substr(0, p.find('\n')));
            // A passage without an entry gets -11, below the floor of -9, and so counts as not
            // answering the query. A test therefore lists just the passages that should pass, or
            // that need a score of their own.
            out.push_back(at == scores.end() ? -11.0F : at->second);
        }
        return out;
    }
};

// The service together with all it is given. The callbacks set below capture `this`, so the
// fixture must stay where it was built.
struct SearchFixture {
    std::shared_ptr<FakeIdleSource> idle = std::make_shared<FakeIdleSource>();
    std::shared_ptr<FakeEmbedModels> models = std::make_shared<FakeEmbedModels>();
    std::shared_ptr<FakeReranker> reranker = std::make_shared<FakeReranker>();
    // Seconds, read by the service through `Options::now` on its workers, hence atomic. A test
    // moves the time by assigning a new value.
    std::atomic<double> clock = 1000.0;
    std::atomic<int> clockReads = 0;
    std::atomic<int> repairsTold = 0;
    std::atomic<int> dataDamageTold = 0;
    ChangeCenter changes;
    // Declared last so that it is destroyed first: its destructor stops the workers while the
    // counters, the clock and the change center they use still exist.
    std::unique_ptr<SearchService> service;

    // The defaults make background work quick: a timer turn every 2 ms, audit back-offs counted in
    // units of 1 ms and a 2 ms pause between embedding turns. Tests that count runs or audits
    // exactly pass an hour for `drain`, which leaves the first tick and the backlog's own turns.
    explicit SearchFixture(std::chrono::milliseconds drain = std::chrono::milliseconds(2),
                           std::chrono::milliseconds backoff = std::chrono::milliseconds(1),
                           std::chrono::milliseconds presentPause = std::chrono::milliseconds(2)) {
        SearchService::Options o;
        o.embedModels = models;
        o.reranker = reranker;
        o.idle = idle;
        o.now = [this] {
            // Counting the reads tells a test that a check of the model's spacing has taken place
            // even when the check decides to do nothing.
            ++clockReads;
            return clock.load();
        };
        o.changes = &changes;
        o.backoffUnit = backoff;
        o.drainInterval = drain;
        o.presentEmbedInterval = presentPause;
        // Fixed rather than taken from the machine, so that the expected threads and batch sizes
        // hold wherever the test runs: 4 cores give 3 threads and 48 chunks a turn while the user
        // is away.
        o.cores = kSearchTestCores;
        o.indexDamageRepaired = [this] { ++repairsTold; };
        o.databaseDamaged = [this](const QString&) { ++dataDamageTold; };
        service = std::make_unique<SearchService>(o);
    }
};

// A store with an embedder (so no model preparation runs) and its index in step.
std::shared_ptr<FakeSearchCore> searchTestCore(bool embedder = true) {
    // Passing false for `embedder` leaves the core without one, which sets the service's
    // attachment of an embedder and, without cached paths, the preparation of the model in motion.
    auto core = std::make_shared<FakeSearchCore>();
    core->embedder = embedder;
    return core;
}

}  // namespace

class SearchServiceTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and each data row, so the log starts empty
    // every time and line counts belong to one row.
    void init() {
        QMutexLocker lock(&searchTestLogMutex);
        searchTestLog.clear();
        qInstallMessageHandler(searchTestCapture);
    }
    void cleanup() {
        // Taken out first, so that the checks below read a finished log. The fixture is a local of
        // the test function and is already gone by now, so the log also covers the service's
        // shutdown. Qt's warnings about timers handled from the wrong thread start with the class
        // names looked for here.
        qInstallMessageHandler(nullptr);
        // Shutting the service down stops its timers on their own threads.
        QCOMPARE(searchTestLines(QStringLiteral("QObject")), QStringList{});
        QCOMPARE(searchTestLines(QStringLiteral("QTimer")), QStringList{});
    }

    void fusionTable_data() {
        QTest::addColumn<std::vector<QList<SearchResult>>>("lists");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("ids");
        const auto a = searchTestResult("contact", "a");
        const auto b = searchTestResult("contact", "b");
        const auto c = searchTestResult("contact", "c");
        const auto d = searchTestResult("contact", "d");
        const auto msgA = searchTestResult("message", "a");
        QTest::newRow("limit 0") << std::vector<QList<SearchResult>>{{a, b}} << 0 << QStringList{};
        QTest::newRow("one list cut to the limit")
            << std::vector<QList<SearchResult>>{{a, b, c}, {}} << 2 << QStringList{"a", "b"};
        // b is second in both lists while a and c are first in one. Reciprocal rank fusion adds
        // 1/(k + rank) per list, so b gets 2/(k + 2), which is more than 1/(k + 1) for any
        // positive k.
        QTest::newRow("found by both lists first")
            << std::vector<QList<SearchResult>>{{a, b}, {c, b}} << 10 << QStringList{"b", "a", "c"};
        // a and c share rank 1 and b and d share rank 2, so there are two ties. Each goes to the
        // result met first, reading the lists in order.
        QTest::newRow("equal scores keep first-seen order")
            << std::vector<QList<SearchResult>>{{a, b}, {c, d}} << 10
            << QStringList{"a", "c", "b", "d"};
        // The identity includes the type: "contact:a" and "message:a" stay two results, although
        // the ids read the same.
        QTest::newRow("same id of another type is another result")
            << std::vector<QList<SearchResult>>{{a}, {msgA}} << 10 << QStringList{"a", "a"};
    }
    void fusionTable() {
        QFETCH(std::vector<QList<SearchResult>>, lists);
        QFETCH(int, limit);
        QFETCH(QStringList, ids);
        QCOMPARE(searchTestIds(SearchService::fuse(lists, limit)), ids);
    }

    void fusionKeepsTheKeywordCopy() {
        // b is second in the keyword list and first in the semantic one, which puts it before a.
        auto keyword = searchTestResult("contact", "b", -2.5);
        auto semantic = keyword;
        semantic.title = QStringLiteral("semantic title");
        semantic.score = 0.9;
        const auto fused =
            SearchService::fuse({{searchTestResult("contact", "a"), keyword}, {semantic}}, 5);
        QCOMPARE(fused.size(), 2);
        // Compares the whole result, the score included: the copy from the first list is kept as
        // it was, and the fused rank decides the order without being written into `score`. The
        // order of the lists given to `fuse` therefore decides which title, text and score are
        // shown.
        QCOMPARE(fused[0], keyword);
    }

    void hybridSearchLimitsAndFallbacks_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("embedder");
        QTest::addColumn<bool>("embedFails");
        QTest::addColumn<int>("ftsCalls");
        QTest::addColumn<quint32>("perSource");
        QTest::addColumn<int>("semanticCalls");
        QTest::addColumn<int>("contacts");
        QTest::addColumn<int>("embedFailureLines");
        // Nothing remains of the query once its white space is trimmed, so neither the embedder
        // nor the store is asked.
        QTest::newRow("blank query")
            << QStringLiteral(" \n\t ") << 10 << true << false << 0 << 0U << 0 << 0 << 0;
        // The number asked of each source is twice the limit but at least 5, so a limit of 0 still
        // asks for 5 per type, and the fusion then cuts the rows to none.
        QTest::newRow("limit 0 still searches")
            << QStringLiteral("anna") << 0 << true << false << 3 << 5U << 3 << 0 << 0;
        // Twice the limit would be 4, so the minimum of 5 applies.
        QTest::newRow("limit 2 asks for 5")
            << QStringLiteral("anna") << 2 << true << false << 3 << 5U << 3 << 2 << 0;
        // The spaces around the query are there to be trimmed: the body expects the store to see
        // "anna".
        QTest::newRow("limit 10 asks for 20")
            << QStringLiteral(" anna ") << 10 << true << false << 3 << 20U << 3 << 10 << 0;
        QTest::newRow("no embedder: keyword only")
            << QStringLiteral("anna") << 4 << false << false << 3 << 8U << 0 << 4 << 0;
        // One line for a search over three types shows that the query is embedded once and the
        // vector shared between the types. Without a vector no semantic call is made, and the
        // keyword hits still answer.
        QTest::newRow("embedding fails: logged once")
            << QStringLiteral("anna") << 4 << true << true << 3 << 8U << 0 << 4 << 1;
    }
    void hybridSearchLimitsAndFallbacks() {
        QFETCH(QString, query);
        QFETCH(int, limit);
        QFETCH(bool, embedder);
        QFETCH(bool, embedFails);
        QFETCH(int, ftsCalls);
        QFETCH(quint32, perSource);
        QFETCH(int, semanticCalls);
        QFETCH(int, contacts);
        QFETCH(int, embedFailureLines);
        SearchFixture f;
        auto core = searchTestCore(embedder);
        core->embedFails = embedFails;
        // Thirty hits exceed the largest number asked for, 20, so the rows are bounded by the
        // limits and not by the data.
        for (int i = 0; i < 30; ++i) {
            core->ftsByType["contact"].push_back(searchTestHit("contact", "k" + std::to_string(i)));
        }
        f.service->attachCore(core);
        const auto results = f.service->search(query, limit);
        QCOMPARE(results.contacts.size(), contacts);
        QVERIFY(results.messages.isEmpty() && results.activities.isEmpty());
        std::lock_guard lock(core->mutex);
        QCOMPARE(static_cast<int>(core->ftsCalls.size()), ftsCalls);
        QCOMPARE(static_cast<int>(core->semanticCalls.size()), semanticCalls);
        // The store is asked for one type at a time in this order; `order[i]` depends on there
        // being at most three calls.
        const std::vector<std::string> order{"message", "activity", "contact"};
        for (std::size_t i = 0; i < core->ftsCalls.size(); ++i) {
            QCOMPARE(core->ftsCalls[i].query, std::string("anna"));
            QCOMPARE(core->ftsCalls[i].types, std::vector<std::string>{order[i]});
            QCOMPARE(core->ftsCalls[i].limit, perSource);
        }
        QCOMPARE(searchTestLines(QStringLiteral("[SearchService] embedText failed")).size(),
                 embedFailureLines);
    }

    void hybridSearchFusesKeywordAndSemanticPerType() {
        SearchFixture f;
        auto core = searchTestCore();
        core->ftsByType["contact"] = {searchTestHit("contact", "k1", -1),
                                      searchTestHit("contact", "both", -2)};
        auto semanticCopy = searchTestHit("contact", "both", 0.8);
        semanticCopy.title = "semantic";
        // "both" is second in each source and so beats k1 and s1, which are first in one. Those
        // two tie, and k1 comes first because the keyword list is fused first. s1 stays without an
        // entry in the reranker's table, since semantic contacts are not judged by it.
        core->semanticByType["contact"] = {searchTestHit("contact", "s1", 0.9), semanticCopy};
        core->ftsByType["message"] = {searchTestHit("message", "m1")};
        f.service->attachCore(core);
        const auto results = f.service->search(QStringLiteral("anna"), 5);
        QCOMPARE(searchTestIds(results.contacts), (QStringList{"both", "k1", "s1"}));
        QCOMPARE(results.contacts[0].title, QStringLiteral("title both"));
        QCOMPARE(results.contacts[0].score, -2.0);
        QCOMPARE(searchTestIds(results.messages), QStringList{"m1"});
    }

    void semanticHitsThatDoNotAnswerTheQueryAreLeftOut_data() {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QStringList>("messages");
        // The unrelated hit goes; the one the keyword search also found stays, whatever its
        // relevance.
        QTest::newRow("the reranker at hand") << true << QStringList{"both", "k1", "answer"};
        QTest::newRow("no reranker model yet: every hit")
            << false << QStringList{"both", "k1", "answer", "unrelated"};
    }
    void semanticHitsThatDoNotAnswerTheQueryAreLeftOut() {
        QFETCH(bool, ready);
        QFETCH(QStringList, messages);
        SearchFixture f;
        f.reranker->ready = ready;
        // 3.5 is above the floor of -9 and -10.5 below it, so "answer" stays and "unrelated" goes.
        // The activity has no entry and gets the default of -11, which drops it as well.
        f.reranker->scores = {{"title answer", 3.5F}, {"title unrelated", -10.5F}};
        auto core = searchTestCore();
        core->ftsByType["message"] = {searchTestHit("message", "both"),
                                      searchTestHit("message", "k1")};
        // "both" is first in each source and leads. "answer" is second here and "k1" second among
        // the keyword hits, so they tie and the keyword hit goes first.
        core->semanticByType["message"] = {searchTestHit("message", "both", 0.6),
                                           searchTestHit("message", "answer", 0.5),
                                           searchTestHit("message", "unrelated", 0.55)};
        core->semanticByType["activity"] = {searchTestHit("activity", "a-unrelated", 0.5)};
        core->semanticByType["contact"] = {searchTestHit("contact", "c1", 0.5)};
        f.service->attachCore(core);
        const auto results = f.service->search(QStringLiteral(" piano lessons "), 5);
        QCOMPARE(searchTestIds(results.messages), messages);
        QCOMPARE(searchTestIds(results.activities),
                 ready ? QStringList{} : QStringList{"a-unrelated"});
        // Contacts are names, not passages: their semantic hits are not reranked.
        QCOMPARE(searchTestIds(results.contacts), QStringList{"c1"});
        // One call for the messages and one for the activities. The number is the same when the
        // model is not ready: the first answer without scores settles that type, and its hits are
        // shown as they came.
        QCOMPARE(f.reranker->asked.size(), std::size_t{2});
        QCOMPARE(f.reranker->asked[0].first, std::string("piano lessons"));
        // The hit the keyword search found stays without a score.
        QCOMPARE(f.reranker->asked[0].second,
                 (std::vector<std::string>{"title answer\ncontent answer",
                                           "title unrelated\ncontent unrelated"}));
    }

    // A semantic hit is scored only where it can still reach the fused rows: past the first
    // `limit` kept, or once the keyword hits ranked as high and the hits kept before it fill the
    // rows, none can. A batch at a time; the rows are those of scoring every hit.
    void onlyTheSemanticHitsTheRowsCanTakeAreScored_data() {
        // A place a hit cannot reach is worked out from the ranks: the hit kept at rank r comes
        // after the r - 1 kept before it and after the keyword hits of rank r or better, which win
        // ties. It can show among 5 rows only while fewer than 5 distinct results stand ahead of
        // it.
        QTest::addColumn<QString>("relevant");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("keywordOnly");
        QTest::addColumn<std::vector<std::size_t>>("batches");
        // Ten semantic hits s0..s9; "relevant" and "keyword" mark each by its place (1: yes);
        // then `keywordOnly` hits that only the keyword search found.
        QTest::newRow("no keyword hits, all answer: the first five")
            << "1111111111"
            << "0000000000" << 0 << std::vector<std::size_t>{5};
        // Rejected hits take up no row, so after the first five fail all five rows are still open
        // and the other five are scored.
        QTest::newRow("no keyword hits, none answer: all ten")
            << "0000000000"
            << "0000000000" << 0 << std::vector<std::size_t>{5, 5};
        // The one keyword hit ties with the first semantic hit and goes before it, which leaves
        // four of the five rows.
        QTest::newRow("one keyword hit: four can show")
            << "1111111111"
            << "0000000000" << 1 << std::vector<std::size_t>{4};
        // With many keyword hits the rows alternate: keyword, semantic, keyword, semantic,
        // keyword. A third semantic hit would have three keyword hits and two semantic ones ahead
        // of it.
        QTest::newRow("keyword hits fill the rows: two can show")
            << "1111111111"
            << "0000000000" << 6 << std::vector<std::size_t>{2};
        QTest::newRow("none answer beside keyword hits: two at a time")
            << "0000000000"
            << "0000000000" << 6 << std::vector<std::size_t>{2, 2, 2, 2, 2};
        // The first batch takes s0 and s1, and s1 passes. One row is left, so hits go one at a
        // time: s2 fails, s3 passes, and the rows are full.
        QTest::newRow("every other answers")
            << "0101010101"
            << "0000000000" << 6 << std::vector<std::size_t>{2, 1, 1};
        // s0 to s2 are kept without a score and fill three rows. The next kept hit has rank 4,
        // behind those three and k0, so it can still be fifth, while rank 5 would be too late. One
        // place means one passage a time: s3 and s4 fail, s5 passes.
        QTest::newRow("keyword hits need no score")
            << "0000011111"
            << "1110000000" << 6 << std::vector<std::size_t>{1, 1, 1};
        QTest::newRow("all found by keyword: none scored")
            << "0000000000"
            << "1111111111" << 6 << std::vector<std::size_t>{};
    }
    // Builds the same hits twice, in the core for the search and in local lists for the
    // expectation, then checks the early rows, the batches asked of the reranker and the final
    // rows against a full scoring.
    void onlyTheSemanticHitsTheRowsCanTakeAreScored() {
        QFETCH(QString, relevant);
        QFETCH(QString, keyword);
        QFETCH(int, keywordOnly);
        QFETCH(std::vector<std::size_t>, batches);
        SearchFixture f;
        auto core = searchTestCore();
        QList<SearchResult> semantic;
        QList<SearchResult> keywordHits;
        for (int i = 0; i < 10; ++i) {
            const std::string id = "s" + std::to_string(i);
            core->semanticByType["message"].push_back(
                searchTestHit("message", id, 0.9 - i / 100.0));
            semantic << searchTestResult("message", id.c_str());
            // 2 is above the floor; a hit marked 0 gets no entry and so the default below it.
            if (relevant[i] == u'1') {
                f.reranker->scores["title " + id] = 2.0F;
            }
            if (keyword[i] == u'1') {
                core->ftsByType["message"].push_back(searchTestHit("message", id));
                keywordHits << searchTestResult("message", id.c_str());
            }
        }
        for (int i = 0; i < keywordOnly; ++i) {
            const std::string id = "k" + std::to_string(i);
            core->ftsByType["message"].push_back(searchTestHit("message", id));
            keywordHits << searchTestResult("message", id.c_str());
        }
        f.service->attachCore(core);
        const std::vector<std::string> types{"message"};
        // Before any score: the keyword hits fused with the semantic hits they share.
        std::optional<QList<SearchResult>> early;
        std::size_t askedBeforeEarly = 0;
        // The empty functions stand for the service's own keyword search and for a search that
        // does not go out of date.
        const QList<SearchResult> rows = f.service
                                             ->search(QStringLiteral("lunch"), 5, {}, {},
                                                      [&](const HybridSearchResults& hits) {
                                                          QVERIFY(!early);
                                                          early = hits.messages;
                                                          // Noted inside the callback, since by the time
                                                          // `search` returns the reranker may have been asked
                                                          // and the order could no longer be told.
                                                          askedBeforeEarly =
                                                              f.reranker->asked.size();
                                                      })
                                             .messages;
        QVERIFY(early);
        QCOMPARE(askedBeforeEarly, std::size_t{0});
        QList<SearchResult> shared;
        for (int i = 0; i < 10; ++i) {
            if (keyword[i] == u'1' && shared.size() < 5) {
                shared << searchTestResult("message", ("s" + std::to_string(i)).c_str());
            }
        }
        // The keyword list is cut to 10 because a limit of 5 asks each source for 10. It matters
        // where all ten semantic hits are keyword hits too: with the six others that makes 16.
        QCOMPARE(searchTestIds(*early),
                 searchTestIds(SearchService::fuse({keywordHits.mid(0, 10), shared}, 5)));
        // The answer differs from them only where a score let a hit in.
        QSet<QString> keywordIds;
        for (const SearchResult& hit : keywordHits) {
            keywordIds.insert(hit.identity());
        }
        bool letIn = false;
        for (const SearchResult& hit : rows) {
            letIn = letIn || !keywordIds.contains(hit.identity());
        }
        // If all rows come from the keyword search, no score changed anything and the early rows
        // must already have been the final ones.
        if (!letIn) {
            QCOMPARE(searchTestIds(rows), searchTestIds(*early));
        }
        // The batch sizes are collected before the unlimited call below, which asks the same
        // reranker again and would add to them.
        std::vector<std::size_t> asked;
        for (const auto& [query, passages] : f.reranker->asked) {
            asked.push_back(passages.size());
        }
        QCOMPARE(asked, batches);
        // Every hit scored, then fused: the same rows.
        const QList<SearchResult> all =
            f.service->relevantSemanticHits("lunch", semantic, keywordHits.mid(0, 10));
        // Passing no `wanted` above makes the service score every hit the keyword search missed,
        // so this comparison shows that the skipped passages could not have changed the rows.
        QCOMPARE(searchTestIds(rows),
                 searchTestIds(SearchService::fuse({keywordHits.mid(0, 10), all}, 5)));
    }

    // What the cross-encoder reads of a semantic hit: its title once, then at most 300
    // characters of its passage, cut at a word's end.
    void theCrossEncoderReadsTheTitleAndTheStartOfThePassage_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("read");
        // 500 characters in units of five. The 300th is the space after the 60th word, so cutting
        // at a word's end keeps 60 whole words, which are 299 characters.
        const QString words = QStringLiteral("word ").repeated(100);
        QTest::newRow("short") << "lunch at noon"
                               << "Lunch\nlunch at noon";
        // The content's first line is the title itself, which is already read once; that line and
        // the blank one after it are dropped.
        QTest::newRow("the title's line left out") << "Lunch\n\nat noon"
                                                   << "Lunch\nat noon";
        // The content begins with the letters of the title, but its first line is a longer one, so
        // nothing may be removed.
        QTest::newRow("a title that goes on is kept") << "Lunchtime at noon"
                                                      << "Lunch\nLunchtime at noon";
        QTest::newRow("cut at a word's end")
            << words << QStringLiteral("Lunch\n") + words.left(299).trimmed();
        // Without a space there is no word's end to go back to, so the text is cut at exactly 300
        // of its 400 characters.
        QTest::newRow("one long word: cut at the limit")
            << QString(400, u'x') << QStringLiteral("Lunch\n") + QString(300, u'x');
    }
    void theCrossEncoderReadsTheTitleAndTheStartOfThePassage() {
        QFETCH(QString, content);
        QFETCH(QString, read);
        // No core is bound: `relevantSemanticHits` works on the hits it is given. The keyword list
        // is left empty because a hit found there too would be kept without being scored, and
        // nothing would be recorded.
        SearchFixture f;
        SearchResult hit = searchTestResult("message", "m1");
        hit.title = QStringLiteral("Lunch");
        hit.content = content;
        (void)f.service->relevantSemanticHits("lunch", {hit}, {});
        QCOMPARE(f.reranker->asked.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(f.reranker->asked[0].second.at(0)), read);
    }

    // The palette's search takes the keyword hits it is given instead of running its own, and
    // a search out of date stops before its next step.
    void searchTakesGivenKeywordHitsAndStopsWhenStale() {
        SearchFixture f;
        f.reranker->scores = {{"title s1", 1.0F}};
        auto core = searchTestCore();
        // This hit would appear in the rows, and the call in `ftsCalls`, if the service ran its
        // own keyword search beside the given one.
        core->ftsByType["message"] = {searchTestHit("message", "fts")};
        core->semanticByType["message"] = {searchTestHit("message", "s1", 0.6),
                                           searchTestHit("message", "given", 0.5)};
        f.service->attachCore(core);
        int given = 0;
        const auto keywordHits = [&given] {
            ++given;
            HybridSearchResults r;
            r.messages << searchTestResult("message", "given");
            return r;
        };
        const auto rows =
            f.service->search(QStringLiteral("lunch"), 5, keywordHits, [] { return false; });
        QCOMPARE(given, 1);
        QVERIFY(core->ftsCalls.empty());
        // "given" leads because both sources have it, first in one and second in the other; s1 is
        // first in one.
        QCOMPARE(searchTestIds(rows.messages), (QStringList{"given", "s1"}));
        // Out of date once the semantic hits are in: no keyword hits asked, nothing scored.
        f.reranker->asked.clear();
        // The first question is answered no and the second yes, so the search gets through one
        // semantic call and then ends. That is the "+ 1" below, after the three calls of the
        // complete search.
        int asks = 0;
        const auto stale = f.service->search(QStringLiteral("lunch"), 5, keywordHits,
                                             [&asks] { return ++asks > 1; });
        QVERIFY(stale.messages.isEmpty());
        QCOMPARE(given, 1);
        QVERIFY(f.reranker->asked.empty());
        QCOMPARE(core->semanticCalls.size(), std::size_t{3 + 1});
        // Out of date after a first batch of scores: no second batch.
        QList<SearchResult> unrelated;
        for (int i = 0; i < 10; ++i) {
            unrelated << searchTestResult("message", ("u" + std::to_string(i)).c_str());
        }
        // None of the ten has a score in the table. With five wanted, the first batch is five
        // passages and all of them fail, so a second batch would follow; `stale` turns true as
        // soon as the first has been asked.
        const auto cut = f.service->relevantSemanticHits(
            "lunch", unrelated, {}, 5, [&f] { return !f.reranker->asked.empty(); });
        QVERIFY(cut.isEmpty());
        QCOMPARE(f.reranker->asked.size(), std::size_t{1});
    }

    void searchesWithoutABindingTouchNothing() {
        SearchFixture f;
        auto core = searchTestCore();
        core->ftsByType["contact"] = {searchTestHit("contact", "k1")};
        QVERIFY(f.service->search(QStringLiteral("anna"), 5).contacts.isEmpty());
        f.service->attachCore(core);
        QCOMPARE(f.service->search(QStringLiteral("anna"), 5).contacts.size(), 1);
        f.service->detach().waitForFinished();
        QVERIFY(f.service->search(QStringLiteral("anna"), 5).contacts.isEmpty());
        QVERIFY(f.service->searchFts(QStringLiteral("anna"), std::nullopt, 5).isEmpty());
        std::lock_guard lock(core->mutex);
        // Three calls, one per entity type, all from the single search made while the core was
        // bound.
        QCOMPARE(core->ftsCalls.size(), std::size_t{3});
    }

    void searchFailuresAnswerEmpty() {
        SearchFixture f;
        class FailingCore final : public SearchCore {
          public:
            bool hasEmbedder() const override { return true; }
            std::string embedderModelId() const override { return "m"; }
            bool attachEmbedder(const EmbedModelPaths&) override { return true; }
            // Gives a vector, so that the search gets as far as the semantic calls and both kinds
            // of failure are reached.
            Result<std::vector<std::uint8_t>> embedText(std::string_view) const override {
                return std::vector<std::uint8_t>(4, 0);
            }
            Result<std::vector<SearchHit>> searchFts(std::string_view,
                                                     const std::vector<std::string>&,
                                                     std::uint32_t) const override {
                return std::unexpected(CoreStorageError::other("fts: broken"));
            }
            Result<std::vector<SearchHit>> searchSemantic(const std::vector<std::uint8_t>&,
                                                          std::string_view,
                                                          const std::vector<std::string>&,
                                                          std::uint32_t) const override {
                return std::unexpected(CoreStorageError::other("vector: broken"));
            }
            Result<SearchIndexHealth> cachedSearchIndexHealth(bool) const override {
                return SearchIndexHealth{};
            }
            Result<std::int64_t> rebuildSearchIndex() const override { return 0; }
            Result<std::int64_t> runLane(Lane, std::uint32_t, unsigned,
                                         std::stop_token) const override {
                return 0;
            }
        };
        f.service->attachCore(std::make_shared<FailingCore>());
        const auto results = f.service->search(QStringLiteral("anna"), 5);
        QVERIFY(results.messages.isEmpty() && results.contacts.isEmpty());
        // Three lines of each kind, one per entity type: a failure does not stop the remaining
        // types, and a failed keyword search does not keep the semantic one from running. The text
        // is not one for a damaged file, so it brings no new audit.
        QCOMPARE(searchTestLines(QStringLiteral("[SearchService] searchFts failed:")).size(), 3);
        QCOMPARE(searchTestLines(QStringLiteral("[SearchService] searchSemantic failed:")).size(),
                 3);
    }

    void driftIsRebuiltOncePerGeneration() {
        SearchFixture f(std::chrono::hours(1));
        auto first = searchTestCore();
        // The first number is the rows expected, the second the rows indexed, as the log line
        // below spells out.
        first->healthScript = {SearchIndexHealth{15, 12}};
        first->rebuildWrote = 15;
        f.service->attachCore(first);
        QTRY_VERIFY(f.service->isIndexReady());
        QCOMPARE(searchTestLines(QStringLiteral("[SearchService] Reconciled")),
                 QStringList{"[SearchService] Reconciled index drift (was 12, expected 15, "
                             "wrote 15)"});
        f.service->markDirty({Lane::embeddings});
        // The next binding's audit runs on the same queue after anything the first one queued.
        auto second = searchTestCore();
        f.service->attachCore(second);
        QTRY_VERIFY(f.service->isIndexReady());
        QCOMPARE(second->healths(), 1);
        // Still 1 after `markDirty`: once the index is ready for a binding, a later change does
        // not audit it again. The rebuild is not followed by a second reading either.
        QCOMPARE(first->healths(), 1);
        std::lock_guard lock(first->mutex);
        QCOMPARE(first->rebuildCalls, 1);
        QCOMPARE(f.repairsTold.load(), 0);
    }

    // A damaged full-text table is made again, and the person is told (a drift is not news).
    void damageIsRebuiltAndTold() {
        SearchFixture f(std::chrono::hours(1));
        auto core = searchTestCore();
        // The last field marks the full-text index as damaged. That is what separates this case
        // from a drift: it is rebuilt in the same way, but `indexDamageRepaired` is told.
        core->healthScript = {SearchIndexHealth{0, -1, true}};
        core->rebuildWrote = 15;
        f.service->attachCore(core);
        QTRY_VERIFY(f.service->isIndexReady());
        QCOMPARE(f.repairsTold.load(), 1);
        QCOMPARE(searchTestLines(QStringLiteral("[SearchService] The full-text index was damaged")),
                 QStringList{"[SearchService] The full-text index was damaged; made again from "
                             "the data (wrote 15)"});
        std::lock_guard lock(core->mutex);
        QCOMPARE(core->rebuildCalls, 1);
    }

    // A keyword search that meets damage in the index has it checked again (and so rebuilt)
    // at once; another failure does not.
    void aSearchThatMeetsDamageHasTheIndexCheckedAgain() {
        SearchFixture f(std::chrono::hours(1));
        auto core = searchTestCore();
        // The first audit finds the index in step, the second damaged, so the rebuild can come
        // from nothing but the audit the failed search brings.
        core->healthScript = {SearchIndexHealth{3, 3}, SearchIndexHealth{0, -1, true}};
        f.service->attachCore(core);
        QTRY_VERIFY(f.service->isIndexReady());
        QCOMPARE(core->healths(), 1);
        {
            // The lock is confined to this block, because the search that follows takes the same
            // mutex inside the fake.
            std::lock_guard lock(core->mutex);
            core->ftsFailure = "storage error: disk I/O error";
        }
        QVERIFY(f.service->searchFts(QStringLiteral("anna"), std::nullopt, 5).isEmpty());
        // Checked without waiting: a failure that does not speak of a damaged file leaves the
        // index ready.
        QVERIFY(f.service->isIndexReady());
        {
            std::lock_guard lock(core->mutex);
            core->ftsFailure = "storage error: database disk image is malformed";
        }
        QVERIFY(f.service->searchFts(QStringLiteral("anna"), std::nullopt, 5).isEmpty());
        // The repair is awaited before the readiness, so that the checks after it look at the
        // state the second audit left behind.
        QTRY_COMPARE(f.repairsTold.load(), 1);
        QTRY_VERIFY(f.service->isIndexReady());
        QCOMPARE(core->healths(), 2);
        std::lock_guard lock(core->mutex);
        QCOMPARE(core->rebuildCalls, 1);
    }

    // The full-text tables are checked whole only where damage is likely: at the first audit
    // after a run that never closed the database, and at the audit a search's damage error
    // brings; not at the start after a clean close, nor again for the same open.
    void theFullTextTablesAreCheckedOnlyWhereDamageIsLikely_data() {
        QTest::addColumn<bool>("uncleanClose");
        QTest::addColumn<bool>("searchMeetsDamage");
        QTest::addColumn<QList<bool>>("checks");
        QTest::newRow("clean close") << false << false << QList<bool>{false};
        QTest::newRow("unclean close") << true << false << QList<bool>{true};
        // The first audit after a clean close skips the full check; the damage met by a search is
        // reason enough for the second to make it.
        QTest::newRow("clean close, damage met") << false << true << QList<bool>{false, true};
        QTest::newRow("unclean close, damage met") << true << true << QList<bool>{true, true};
    }
    void theFullTextTablesAreCheckedOnlyWhereDamageIsLikely() {
        QFETCH(bool, uncleanClose);
        QFETCH(bool, searchMeetsDamage);
        QFETCH(QList<bool>, checks);
        SearchFixture f(std::chrono::hours(1));
        auto core = searchTestCore();
        core->uncleanClose = uncleanClose;
        f.service->attachCore(core);
        QTRY_VERIFY(f.service->isIndexReady());
        if (searchMeetsDamage) {
            {
                std::lock_guard lock(core->mutex);
                core->ftsFailure = "storage error: database disk image is malformed";
            }
            // The core's health script is empty, so the second audit finds the index in step; the
            // readiness comes back without a rebuild.
            QVERIFY(f.service->searchFts(QStringLiteral("anna"), std::nullopt, 5).isEmpty());
            QTRY_COMPARE(core->healths(), 2);
            QTRY_VERIFY(f.service->isIndexReady());
        }
        std::lock_guard lock(core->mutex);
        QCOMPARE(core->fullTextChecks, checks);
    }

    // Damage that the audit finds outside the full-text index is the data's, told once: the
    // index is ready again, and later damage of the same binding is not audited again. Another
    // failure has nothing checked.
    void damageTheAuditFindsOutsideTheIndexIsTheData() {
        SearchFixture f(std::chrono::hours(1));
        auto core = searchTestCore();
        f.service->attachCore(core);
        QTRY_VERIFY(f.service->isIndexReady());
        const auto answer = [](QFuture<bool> future) {
            // The check sits in a lambda of its own because `QVERIFY` contains a bare return,
            // which does not compile in a function that returns bool. `qWaitFor` keeps the event
            // loop running while the audit is under way on its worker.
            [&] { QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 10000)); }();
            return future.result();
        };
        // Another kind of failure is answered with false and starts no audit, so the count stays
        // at the one from the binding.
        QVERIFY(!answer(f.service->noteSearchFailure("storage error: disk I/O error")));
        QCOMPARE(core->healths(), 1);
        const std::string damage = "storage error: database disk image is malformed";
        // With an empty health script the audit finds 3 of 3 and no damage. The index is therefore
        // whole and ready again, which is the true answer, and the damage is reported as the
        // data's.
        QVERIFY(answer(f.service->noteSearchFailure(damage)));
        QVERIFY(f.service->isIndexReady());
        QCOMPARE(core->healths(), 2);
        QCOMPARE(f.dataDamageTold.load(), 1);
        QCOMPARE(f.repairsTold.load(), 0);
        // The binding is now known to have damaged data: false without another audit and without
        // telling again, or each failing search would start the same check anew.
        QVERIFY(!answer(f.service->noteSearchFailure(damage)));
        QCOMPARE(core->healths(), 2);
        QCOMPARE(f.dataDamageTold.load(), 1);
        // A new binding is audited afresh.
        auto next = searchTestCore();
        next->healthScript = {SearchIndexHealth{3, 3}, SearchIndexHealth{0, -1, true}};
        f.service->attachCore(next);
        QTRY_VERIFY(f.service->isIndexReady());
        // The finding about the data belongs to the earlier binding. This one is audited, its
        // index turns out to be damaged and is rebuilt, and the count of data damage stays at 1.
        QVERIFY(answer(f.service->noteSearchFailure(damage)));
        QCOMPARE(f.repairsTold.load(), 1);
        QCOMPARE(f.dataDamageTold.load(), 1);
    }

    void failingAuditsBackOffFiveTimesPerSeries() {
        SearchFixture f(std::chrono::hours(1));
        auto core = searchTestCore();
        // Six failures: five use up the first series, and the sixth is left for the series that
        // the later change starts.
        core->healthScript.assign(6, std::unexpected(CoreStorageError::other("disk I/O error")));
        f.service->attachCore(core);
        QTRY_COMPARE(searchTestLines(QStringLiteral("[SearchService] Health check failed")).size(),
                     5);
        const auto lines = searchTestLines(QStringLiteral("[SearchService] Health check failed"));
        for (int i = 0; i < 5; ++i) {
            QVERIFY2(lines[i].startsWith(QStringLiteral("[SearchService] Health check failed "
                                                        "(attempt %1): ")
                                             .arg(i + 1)),
                     qPrintable(lines[i]));
        }
        // The series ends with its fifth attempt. The waits between them are 1, 2, 4 and 8 units,
        // 15 ms in all here.
        QCOMPARE(core->healths(), 5);
        QVERIFY(!f.service->isIndexReady());
        // A later change starts a new series from the first attempt; this one fails once more,
        // then the index is found in step.
        f.service->markDirty({Lane::embeddings});
        QTRY_VERIFY(f.service->isIndexReady());
        // Five readings of the first series, one more failure and then the reading that finds the
        // index in step.
        QCOMPARE(core->healths(), 7);
        QVERIFY(searchTestLines(QStringLiteral("[SearchService] Health check failed"))
                    .last()
                    .contains(QStringLiteral("(attempt 1)")));
    }

    void switchingAccountsDropsTheWaitingAudit() {
        // The back-off unit of an hour means that the first core's second attempt does not come
        // within the test. The second core must still become ready, so a waiting audit may not
        // block the queue for the next binding.
        SearchFixture f(std::chrono::hours(1), std::chrono::hours(1));
        auto first = searchTestCore();
        first->healthScript = {std::unexpected(CoreStorageError::other("locked"))};
        std::weak_ptr<FakeSearchCore> firstAlive = first;
        // Moved in, so that the service holds the one strong reference and the weak pointer shows
        // when it lets go.
        f.service->attachCore(std::move(first));
        QTRY_COMPARE(searchTestLines(QStringLiteral("[SearchService] Health check failed")).size(),
                     1);
        auto second = searchTestCore();
        f.service->attachCore(second);
        // The audit waiting in its back-off holds the old store only weakly.
        QTRY_VERIFY(firstAlive.expired());
        QTRY_VERIFY(f.service->isIndexReady());
        QCOMPARE(second->healths(), 1);
    }

    void detachWaitsForARunningBatchAndLetsGo() {
        SearchFixture f;
        auto core = searchTestCore();
        core->holdLanes = true;
        std::weak_ptr<FakeSearchCore> alive = core;
        // The test gives up its own reference on the next line. The raw pointer stays usable as
        // long as the held batch keeps the core alive.
        FakeSearchCore* raw = core.get();
        f.service->attachCore(std::move(core));
        QTRY_COMPARE(raw->lanesEntered.load(), 1);
        auto released = f.service->detach();
        // The lane is still at the gate and holds the core, so neither the future nor the core may
        // be done yet.
        QVERIFY(!released.isFinished());
        QVERIFY(!alive.expired());
        {
            std::lock_guard lock(raw->mutex);
            raw->holdLanes = false;
        }
        // The flag is changed under the mutex first and the waiting run woken after that; it then
        // finds the gate open, returns and drops its hold on the core.
        raw->laneGate.notify_all();
        QTRY_VERIFY(released.isFinished());
        QVERIFY(alive.expired());
    }

    // A batch under way is asked to end early when its binding ends: on a detach, and when the
    // service ends (quitting the application waits for it).
    void theBindingsEndAsksTheBatchUnderWayToStop() {
        for (const bool detaching : {true, false}) {
            SearchFixture f;
            auto core = searchTestCore();
            // Such a run returns on a stop request alone, so reaching the end of either branch
            // already shows that the request was made.
            core->holdUntilStopped = true;
            FakeSearchCore* raw = core.get();
            std::weak_ptr<FakeSearchCore> alive = core;
            f.service->attachCore(std::move(core));
            QTRY_COMPARE(raw->lanesEntered.load(), 1);
            if (detaching) {
                auto released = f.service->detach();
                QTRY_VERIFY(released.isFinished());
                QVERIFY(alive.expired());
            } else {
                // Keeps the core alive past the service, so that its counter can still be read.
                auto kept = alive.lock();
                f.service.reset();
                // Compared without waiting: the service's destructor returns after its worker has
                // finished the batch.
                QCOMPARE(kept->lanesStopped.load(), 1);
            }
        }
    }

    void detachWithoutABindingIsFinished() {
        SearchFixture f;
        // With nothing bound there is no holder to wait for. A future left unfinished here would
        // keep a sign-out without an open account waiting.
        QVERIFY(f.service->detach().isFinished());
    }

    void embedModelPreparationIsSpacedByFiveMinutes() {
        SearchFixture f(std::chrono::hours(1));
        // Without an embedder and without cached paths, so each check goes on to the question
        // whether the model may be fetched now.
        auto core = searchTestCore(false);
        f.service->attachCore(core);
        // The binding's own check and that of its first change.
        QTRY_COMPARE(f.clockReads.load(), 2);
        QTRY_COMPARE(f.models->prepared.load(), 1);
        QTRY_COMPARE(searchTestLines(QStringLiteral("[SearchService] Embed model unavailable "
                                                    "(will retry on next data change): Embed "
                                                    "model download failed: 404"))
                         .size(),
                     1);
        // Remembered so that the wait below can tell that the next check has really looked at the
        // clock; after that, an unchanged `prepared` means that the check declined.
        const int reads = f.clockReads.load();
        f.clock = 1010.0;
        f.service->markDirty({Lane::embeddings});
        QTRY_VERIFY(f.clockReads.load() > reads);
        QCOMPARE(f.models->prepared.load(), 1);
        // 301 seconds after the attempt at 1000, just over the five minutes. It is only 291 after
        // the declined check at 1010, so a declined check must not move the start of the interval.
        f.clock = 1301.0;
        f.service->markDirty({Lane::embeddings});
        QTRY_COMPARE(f.models->prepared.load(), 2);
    }

    void attachedEmbedderEnablesSemanticSearch() {
        SearchFixture f(std::chrono::hours(1));
        f.models->cached = true;
        auto core = searchTestCore(false);
        f.service->attachCore(core);
        // The embedder is attached in the background and not within `attachCore`; it arrives while
        // the next line waits and runs the event loop.
        QVERIFY(!f.service->hasEmbedder());
        QTRY_VERIFY(f.service->hasEmbedder());
        QCOMPARE(searchTestLines(QStringLiteral("[SearchService] Embedder attached; semantic "
                                                "search enabled"))
                     .size(),
                 1);
        std::lock_guard lock(core->mutex);
        QCOMPARE(core->attached.size(), std::size_t{1});
        QCOMPARE(core->attached[0].tokenizer, std::string("/m/tokenizer.json"));
        // Paths that were validated earlier are used directly, without asking the model store to
        // prepare anything.
        QCOMPARE(f.models->prepared.load(), 0);
    }

    void scheduleTakesPendingLanesInTurn() {
        SearchMaintenanceSchedule s;
        // The turn starts at the fifth lane, `legacyContentScrub`. The sixth is not pending and is
        // skipped, then the search wraps round to `messageBodies` and goes on to
        // `staleEmbeddings`, the fourth, which leaves the index at 4 again.
        s.nextLaneIndex = 4;
        s.pendingLanes = {Lane::messageBodies, Lane::staleEmbeddings, Lane::legacyContentScrub};
        QCOMPARE(s.nextLane(), Lane::legacyContentScrub);
        QCOMPARE(s.nextLane(), Lane::messageBodies);
        QCOMPARE(s.nextLane(), Lane::staleEmbeddings);
        QCOMPARE(s.nextLaneIndex, 4);
        s.pendingLanes.clear();
        QCOMPARE(s.nextLane(), std::nullopt);
    }

    // -1 in `sinceInput` stands for a platform that gives no input time; the body turns it into an
    // absent value. `idle` is what the other lanes need, `bodies` what the body index and the
    // embeddings need, and these two give way to power saving and heat but not to the user's
    // presence.
    void idlenessTable_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<bool>("thermal");
        QTest::addColumn<double>("sinceInput");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("shown");  // a window of the application on screen
        QTest::addColumn<bool>("idle");
        // Whether the body index and the embeddings may run.
        QTest::addColumn<bool>("bodies");
        QTest::newRow("away 30 s")
            << false << false << false << 30.0 << false << true << true << true;
        // One second short of the 30 that count as away, the boundary from the other side.
        QTest::newRow("input 29 s ago")
            << false << false << false << 29.0 << false << true << false << true;
        QTest::newRow("frontmost")
            << true << false << false << 3600.0 << false << true << false << true;
        QTest::newRow("low power")
            << false << true << false << 3600.0 << false << true << false << false;
        QTest::newRow("thermal serious")
            << false << false << true << 3600.0 << false << true << false << false;
        QTest::newRow("no input facts")
            << false << false << false << -1.0 << false << true << false << true;
        QTest::newRow("screen locked, in front, input just now")
            << true << false << false << 0.0 << true << true << true << true;
        // With no window on screen the user cannot be looking at the application, so neither being
        // in front nor the missing input time matters.
        QTest::newRow("every window hidden or minimised, no input facts")
            << true << false << false << -1.0 << false << false << true << true;
        // Saving power outweighs the lock and the hidden windows, and it stops the body index and
        // the embeddings too.
        QTest::newRow("locked while saving power")
            << false << true << false << 3600.0 << true << false << false << false;
    }
    void idlenessTable() {
        QFETCH(bool, active);
        QFETCH(bool, lowPower);
        QFETCH(bool, thermal);
        QFETCH(double, sinceInput);
        QFETCH(bool, locked);
        QFETCH(bool, shown);
        QFETCH(bool, idle);
        QFETCH(bool, bodies);
        SearchIdleFacts facts{active,  lowPower,
                              thermal, sinceInput < 0 ? std::nullopt : std::optional(sinceInput),
                              locked,  shown};
        QCOMPARE(isIdleForSearchMaintenance(facts), idle);
        QCOMPARE(searchLaneMayRun(Lane::messageBodies, facts), bodies);
        QCOMPARE(searchLaneMayRun(Lane::embeddings, facts), bodies);
        // The remaining lanes need the user away, so for them the answer is the idle one.
        for (const Lane lane : kAllSearchMaintenanceLanes) {
            if (lane != Lane::messageBodies && lane != Lane::embeddings) {
                QCOMPARE(searchLaneMayRun(lane, facts), idle);
            }
        }
    }

    void lanesRunInTurnUntilABatchComesBackShort_data() {
        using Script = SearchTestScript;
        QTest::addColumn<Script>("script");
        QTest::addColumn<std::vector<Lane>>("expected");
        QTest::addColumn<QStringList>("processed");
        // An empty script answers every batch with 0, which is short, so each lane leaves the
        // pending set after one run.
        QTest::newRow("each lane once") << Script{}
                                        << std::vector<Lane>(kAllSearchMaintenanceLanes.begin(),
                                                             kAllSearchMaintenanceLanes.end())
                                        << QStringList{};
        // Away on four cores: three threads, 48 chunks a turn.
        QTest::newRow("embedding backlog")
            << Script{{Lane::embeddings, {48, 48, 1}}}
            << std::vector<Lane>{Lane::messageBodies,      Lane::embeddings,
                                 Lane::embeddingSketches,  Lane::staleEmbeddings,
                                 Lane::legacyContentScrub, Lane::dataBackfills,
                                 Lane::embeddings,         Lane::embeddings}
            << QStringList{"[SearchService] Processed 48 embeddings",
                           "[SearchService] Processed 48 embeddings",
                           "[SearchService] Processed 1 embeddings"};
        // A backfill that changed rows leaves new text to index and embed, so those two lanes are
        // marked pending again and get one more run after the round.
        QTest::newRow("backfills bring back bodies and embeddings")
            << Script{{Lane::dataBackfills, {3}}}
            << std::vector<Lane>{Lane::messageBodies,      Lane::embeddings,
                                 Lane::embeddingSketches,  Lane::staleEmbeddings,
                                 Lane::legacyContentScrub, Lane::dataBackfills,
                                 Lane::messageBodies,      Lane::embeddings}
            << QStringList{"[SearchService] Processed 3 data backfills"};
        // A failure is not taken for a short batch. The lane keeps its place among the pending
        // ones and runs again after the five others, and no "Processed" line is written for it.
        QTest::newRow("a failing lane stays pending")
            << Script{{Lane::messageBodies, {std::unexpected(CoreStorageError::other("busy"))}}}
            << std::vector<Lane>{Lane::messageBodies,      Lane::embeddings,
                                 Lane::embeddingSketches,  Lane::staleEmbeddings,
                                 Lane::legacyContentScrub, Lane::dataBackfills,
                                 Lane::messageBodies}
            << QStringList{};
    }
    void lanesRunInTurnUntilABatchComesBackShort() {
        using Script = SearchTestScript;
        QFETCH(Script, script);
        QFETCH(std::vector<Lane>, expected);
        QFETCH(QStringList, processed);
        SearchFixture f;
        auto core = searchTestCore();
        core->laneScript = script;
        f.service->attachCore(core);
        // The number of runs is awaited first and the order compared afterwards, so a wrong order
        // fails at once with both lists instead of running into the timeout.
        QTRY_COMPARE(core->runs().size(), expected.size());
        QCOMPARE(core->runs(), expected);
        QCOMPARE(searchTestLines(QStringLiteral("[SearchService] Processed")), processed);
    }

    void onlyTheBodyIndexAndTheEmbeddingsRunWhileTheUserIsPresent() {
        SearchFixture f;
        f.idle->away = false;
        auto core = searchTestCore();
        f.service->attachCore(core);
        // Three questions mean that several ticks have passed, enough for a further lane to have
        // slipped through if the presence of the user did not hold it back.
        QTRY_VERIFY(f.idle->asked.load() >= 3);
        QCOMPARE(core->runs(), (std::vector<Lane>{Lane::messageBodies, Lane::embeddings}));
        f.idle->away = true;
        // The four lanes held back stayed pending and now run once each, after the two from
        // before.
        QTRY_COMPARE(core->runs().size(), std::size_t{6});
    }

    // A mailbox's embeddings: full turns follow each other without waiting for the timer (one
    // an hour here), on all cores but one while the user is away, on one thread with a pause
    // between turns while the user is there.
    // While the user is there a turn that takes long rests seven times as long, so that the
    // embedding keeps to an eighth of a core however slow a chunk is; away it does not rest.
    void anEmbeddingBacklogGoesOnAtThePaceOfPresence_data() {
        QTest::addColumn<bool>("away");
        QTest::addColumn<std::uint32_t>("limit");
        QTest::addColumn<unsigned>("threads");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("turnMs");
        // Least distance between the starts of two turns, so it contains the turn itself as well
        // as the rest. Away with a turn of 40 ms it is 40, all of it work.
        QTest::addColumn<int>("apartMs");
        QTest::addColumn<QString>("said");
        const QString away =
            QStringLiteral("[SearchService] The user is away: embedding on 3 threads");
        const QString present =
            QStringLiteral("[SearchService] The user is present: embedding on 1 thread");
        QTest::newRow("away") << true << 16U * (kSearchTestCores - 1) << kSearchTestCores - 1 << 0
                              << 0 << 0 << away;
        QTest::newRow("away, a long turn") << true << 16U * (kSearchTestCores - 1)
                                           << kSearchTestCores - 1 << 0 << 40 << 40 << away;
        // A turn that takes no time would call for no rest, so the least pause of 200 ms applies.
        QTest::newRow("present") << false << 8U << 1U << 200 << 0 << 200 << present;
        // Seven times 40 ms is 280, far more than the least pause of 2 ms, so turns start at least
        // 320 ms apart.
        QTest::newRow("present, a long turn: seven times its length of rest")
            << false << 8U << 1U << 2 << 40 << 40 + 7 * 40 << present;
    }
    void anEmbeddingBacklogGoesOnAtThePaceOfPresence() {
        QFETCH(bool, away);
        QFETCH(std::uint32_t, limit);
        QFETCH(unsigned, threads);
        QFETCH(int, pauseMs);
        QFETCH(int, turnMs);
        QFETCH(int, apartMs);
        QFETCH(QString, said);
        SearchFixture f(std::chrono::hours(1), std::chrono::milliseconds(1),
                        std::chrono::milliseconds(pauseMs));
        f.idle->away = away;
        auto core = searchTestCore();
        core->embeddingTurnTakes = std::chrono::milliseconds(turnMs);
        const auto full = static_cast<std::int64_t>(limit);
        // Three full batches keep the backlog going and the fourth, one short of the limit, ends
        // it: four turns exactly.
        core->laneScript = {{Lane::embeddings, {full, full, full, full - 1}}};
        f.service->attachCore(core);
        QTRY_COMPARE_WITH_TIMEOUT(core->turns().size(), std::size_t{4}, 10000);
        const auto turns = core->turns();
        for (std::size_t i = 0; i < turns.size(); ++i) {
            QCOMPARE(turns[i].limit, limit);
            QCOMPARE(turns[i].threads, threads);
            if (i > 0) {
                QVERIFY2(turns[i].at - turns[i - 1].at >= std::chrono::milliseconds(apartMs),
                         qPrintable(QStringLiteral("turns %1 ms apart")
                                        .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 turns[i].at - turns[i - 1].at)
                                                 .count())));
            }
        }
        QTRY_COMPARE(searchTestLines(QStringLiteral("[SearchService] embeddings caught up")).size(),
                     qsizetype{1});
        // One line for four turns: the pace is logged when the presence changes, not at each turn.
        QCOMPARE(searchTestLines(QStringLiteral("[SearchService] The user is")), QStringList{said});
    }

    // A turn taken while the user was there is followed by a rest (an hour here). Once the
    // user goes away that rest no longer holds the backlog back: the timer's next turn (every
    // five seconds here) hears that the user is away and embeds at the away pace, and the
    // turns after it follow each other without waiting for the timer again.
    void goingAwayEndsTheRestOfAPresentTurn() {
        SearchFixture f(std::chrono::seconds(5), std::chrono::milliseconds(1),
                        std::chrono::hours(1));
        f.idle->away = false;
        auto core = searchTestCore();
        const auto full = static_cast<std::int64_t>(16U * (kSearchTestCores - 1));
        // 8 is a full batch at the present pace, so the lane keeps its backlog and enters the
        // rest. Away a full batch is 48, and the closing 47 ends the work.
        core->laneScript = {{Lane::embeddings, {8, full, full, full, full - 1}}};
        f.service->attachCore(core);
        QTRY_COMPARE(core->turns().size(), std::size_t{1});
        QCOMPARE(core->turns()[0].limit, 8U);
        f.idle->away = true;
        // The wait covers up to five seconds until the timer's next turn, with room for a slow
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(core->turns().size(), std::size_t{5}, 20000);
        const auto turns = core->turns();
        for (std::size_t i = 1; i < turns.size(); ++i) {
            QCOMPARE(turns[i].limit, 16U * (kSearchTestCores - 1));
            QCOMPARE(turns[i].threads, kSearchTestCores - 1);
        }
        // Measured from the first away turn to the last. Had these turns waited for the timer, the
        // three gaps would come to about 15 seconds; 2.5 seconds is less than a single interval.
        const auto span =
            std::chrono::duration_cast<std::chrono::milliseconds>(turns[4].at - turns[1].at);
        QVERIFY2(span < std::chrono::milliseconds(2500),
                 qPrintable(QStringLiteral("the away turns took %1 ms").arg(span.count())));
        QTRY_COMPARE(searchTestLines(QStringLiteral("[SearchService] embeddings caught up")).size(),
                     qsizetype{1});
    }

    // A first sync's bodies: full batches follow each other without waiting for the timer's
    // next turn (one an hour here), for the user to go away or for a turn of the embeddings,
    // until one comes back short; the embeddings go on after that.
    void aBodyBacklogIsIndexedWhileTheUserIsPresent() {
        SearchFixture f(std::chrono::hours(1));
        f.idle->away = false;
        auto core = searchTestCore();
        // The size of a full body batch is taken from the service's own function, so the script
        // stays full if that size changes.
        const auto full =
            static_cast<std::int64_t>(searchMaintenanceBatchSize(Lane::messageBodies));
        // The last full batch took the last bodies: the next finds none.
        core->laneScript = {{Lane::messageBodies, {full, full, full}}};
        f.service->attachCore(core);
        // Four body batches, three full and the empty one that ends the backlog, then the
        // embeddings, which were pending all along and had to wait.
        QTRY_COMPARE(core->runs().size(), std::size_t{5});
        QTRY_COMPARE(
            searchTestLines(QStringLiteral("[SearchService] message bodies caught up")).size(),
            qsizetype{1});
        QCOMPARE(core->runs(),
                 (std::vector<Lane>{Lane::messageBodies, Lane::messageBodies, Lane::messageBodies,
                                    Lane::messageBodies, Lane::embeddings}));
    }

    void changeNotificationsMarkTheirLanes() {
        SearchFixture f;
        auto core = searchTestCore();
        f.service->attachCore(core);
        // The six lanes of the new binding are let through first, so that the runs after them can
        // be put down to the changes posted below.
        QTRY_COMPARE(core->runs().size(), std::size_t{6});
        f.changes.post({QStringLiteral("data.contacts.updated"), {}, {}});
        QTRY_COMPARE(core->runs().size(), std::size_t{8});
        const auto runs = core->runs();
        // New contact data needs embedding and may have outdated the embeddings there were, but it
        // has no message bodies to index.
        QCOMPARE(std::vector<Lane>(runs.begin() + 6, runs.end()),
                 (std::vector<Lane>{Lane::embeddings, Lane::staleEmbeddings}));
        // An empty set of lanes adds no run: the 11 expected below are the 8 so far and the three
        // lanes of the message change.
        f.service->markDirty({});
        f.changes.post({QStringLiteral("data.messages.updated"), {}, {}});
        QTRY_COMPARE(core->runs().size(), std::size_t{11});
        QCOMPARE(core->runs()[8], Lane::messageBodies);
    }

    void aNewBindingTicksAtOnce() {
        // One tick an hour: besides the lanes that run while the user is present (which go on
        // until they catch up), only the immediate first tick of each timer can run a lane.
        SearchFixture f(std::chrono::hours(1));
        auto core = searchTestCore();
        f.service->attachCore(core);
        QTRY_COMPARE(core->runs().size(), std::size_t{2});
        // Gives a wrongly started lane time to show up; there is no event to wait for when nothing
        // should happen.
        QTest::qWait(100);
        QCOMPARE(core->runs(), (std::vector<Lane>{Lane::messageBodies, Lane::embeddings}));
        f.service->detach().waitForFinished();
        f.service->attachCore(core);
        QTRY_VERIFY(core->runs().size() >= 3);
        // The position in the lanes' turn is carried over from the earlier binding. The body index
        // and the embeddings had theirs, so the new binding's first tick goes to the lane after
        // them.
        QCOMPARE(core->runs()[2], Lane::embeddingSketches);
    }
};

// Runs the tests under a `QCoreApplication`: the service needs an event loop for its timers and
// queued calls, but no window system.
QTEST_GUILESS_MAIN(SearchServiceTest)
#include "search_service_test.moc"
