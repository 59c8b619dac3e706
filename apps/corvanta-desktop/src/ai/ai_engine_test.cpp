/*
 * Runs AIService against a scripted engine and model files in a temporary folder, so that no real
 * model is loaded. EngineFixture builds the service with its own clock, tokenizer lookup and
 * engine factory; install writes the files and hands over the catalogue, configure starts an
 * engine and waits for the file's hash. What the service asked for shows in the fixture's made
 * list and in the fields of ScriptedEngine, which also hold answers it gives. Service calls are
 * asynchronous, so the tests wait with QCoro::waitFor or the QTRY macros.
 */
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>

#include "ai/ai_service.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// Stands in for a configured model: records what reached it and answers from its fields.
class ScriptedEngine final : public LanguageEngine {
  public:
    explicit ScriptedEngine(QString path) : modelPath(std::move(path)) {}

    core::LlmResultOf<std::string> draftGreeting(std::string_view name,
                                                 std::string_view occasion) override {
        record(std::string(name) + "|" + std::string(occasion));
        return textAnswer;
    }
    // The second argument is not recorded, and the two steps are fixed whatever the title.
    core::LlmResultOf<std::vector<std::string>> breakDownTask(std::string_view title,
                                                              std::string_view) override {
        record(std::string(title));
        return std::vector<std::string>{"one", "two"};
    }
    core::LlmResultOf<std::string> weeklyReviewLede(std::string_view context) override {
        record(std::string(context));
        return textAnswer;
    }
    core::LlmResultOf<core::ExtractedActivityDetails> generateActivityFromThread(
        std::string_view content, std::string_view today) override {
        record(std::string(content));
        lastToday = std::string(today);
        return details;
    }
    core::LlmResultOf<core::ParsedActivity> parseNaturalLanguage(std::string_view input,
                                                                 std::string_view today) override {
        record(std::string(input));
        lastToday = std::string(today);
        return parsed;
    }
    core::LlmResultOf<std::string> streamResponse(
        std::string_view prompt, const std::shared_ptr<core::TokenSink>& sink,
        const std::shared_ptr<core::GenerationCancel>& cancel) override {
        record(std::string(prompt));
        return stream(sink, cancel);
    }
    core::LlmResultOf<std::string> streamDraftReply(
        std::string_view conversation, const std::shared_ptr<core::TokenSink>& sink,
        const std::shared_ptr<core::GenerationCancel>& cancel) override {
        record(std::string(conversation));
        return stream(sink, cancel);
    }
    core::LlmResultOf<std::vector<std::string>> extractCommitments(
        std::string_view content) override {
        record(std::string(content));
        return std::vector<std::string>{"send it"};
    }
    // The request is noted even when the answer is false, so a test can see that the supervisor
    // asked before it lets the engine be idle.
    bool unloadIfIdle(std::uint64_t idleSeconds) override {
        unloadAsked = idleSeconds;
        return idle;
    }
    std::shared_ptr<core::LlmEngine> core() const override { return nullptr; }

    // Copies under the lock, since the service may be inside record on another thread.
    std::string lastInput() {
        std::lock_guard lock(mutex);
        return received;
    }

    QString modelPath;
    // Blanks before and a line break after the text let a test see that the service trims the ends
    // and keeps the break inside.
    core::LlmResultOf<std::string> textAnswer = std::string("  Dear Ana,\nhappy day!\n");
    core::ExtractedActivityDetails details;
    core::ParsedActivity parsed;
    std::vector<std::string> pieces{"Hel", "lo"};
    std::string lastToday;
    // Atomic, so that a test can poll it while the supervisor's ticks write it. Zero means not
    // asked yet.
    std::atomic<std::uint64_t> unloadAsked{0};
    bool idle = false;

  private:
    void record(std::string text) {
        std::lock_guard lock(mutex);
        received = std::move(text);
    }
    // Looks at the cancel handle before each piece and returns what was sent until then. A handle
    // cancelled beforehand gives an empty text, not an error. The handle may be null, the sink may
    // not.
    core::LlmResultOf<std::string> stream(const std::shared_ptr<core::TokenSink>& sink,
                                          const std::shared_ptr<core::GenerationCancel>& cancel) {
        std::string all;
        for (const std::string& piece : pieces) {
            if (cancel && cancel->is_cancelled()) {
                break;
            }
            sink->on_token(piece);
            all += piece;
        }
        return all;
    }
    std::mutex mutex;
    std::string received;
};

// A catalogue entry that can run if `id` has an engine profile. The score decides which mode picks
// it: enrichment takes 20 and up.
AIModel runnableModel(const char* id, int score) {
    AIModel model;
    model.id = QString::fromLatin1(id);
    model.name = QStringLiteral("Model ") + model.id;
    model.filename = QStringLiteral("model.gguf");
    // The .invalid domain is reserved and never resolves, so a download started by the service
    // cannot fetch a file.
    model.downloadUrl = QStringLiteral("https://elsewhere.invalid/") + model.id;
    // The digest of the empty files the fixture writes.
    model.sha256Checksum =
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    model.qualityScore = score;
    return model;
}

// One service with its folder, clock and factories. The lambdas in the environment capture `this`,
// so the service must not outlive the fixture.
struct EngineFixture {
    EngineFixture() {
        // QSettings outlives a test; a model selection stored by an earlier one would otherwise
        // change which model is chosen.
        QSettings().clear();
        start();
    }
    // A service over the fixture's folder, as a start of the application makes it.
    void start() {
        // The old service goes before the new one is built, so two never work on the same folder.
        // The files stay, as they would between two runs.
        service.reset();
        AIService::Environment env;
        env.modelsRoot = scratch.path() + QStringLiteral("/Models");
        env.now = [this] { return clock; };
        env.hosts = ModelHubHosts{{QStringLiteral("localhost")}, {}};
        env.tokenizerPath = [this](const QString& folder) -> std::optional<QString> {
            if (missingTokenizers.contains(folder)) {
                return std::nullopt;
            }
            return QStringLiteral("/tokenizers/") + folder;
        };
        env.makeEngine =
            [this](const QString& model, const QString& tokenizer,
                   const QString& format) -> core::LlmResultOf<std::shared_ptr<LanguageEngine>> {
            // Noted before the failure switch, so refused attempts count too. An entry reads model
            // folder, tokenizer path and format, as in llama-3.2-3b-q4 /tokenizers/llama-3.2-3b-q4
            // llama3.
            made.append(QFileInfo(model).dir().dirName() + u' ' + tokenizer + u' ' + format);
            if (failConfigure) {
                return std::unexpected(
                    core::CoreLlmError{{core::CoreLlmErrorKind::Unavailable, "corrupt", {}}});
            }
            auto engine = std::make_shared<ScriptedEngine>(model);
            engines.append(engine);
            return engine;
        };
        env.supervisorTick = std::chrono::milliseconds(20);
        service = std::make_unique<AIService>(std::move(env));
    }
    // Configures `mode`, and waits for the hash of the model's file it may start.
    void configure(AIModelMode mode) {
        // The first call for a file may only start its hash; the engine is then made when the hash
        // is in, so a test that skipped the wait would find none.
        service->configureEngine(mode);
        QTRY_VERIFY(!service->isCheckingModelFile());
    }
    // Writes an empty file for the models named in `onDisk`, which matches the digest in
    // runnableModel, and then applies the whole list. A file already there is truncated, because
    // WriteOnly starts it afresh.
    void install(const QList<AIModel>& models, const QStringList& onDisk) {
        for (const AIModel& model : models) {
            if (onDisk.contains(model.id)) {
                QVERIFY(QDir().mkpath(QFileInfo(service->modelPath(model)).path()));
                QFile file(service->modelPath(model));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        service->applyStoredModels(models);
    }
    // Call it only while an engine is set. The cast holds because the fixture's factory makes no
    // other type.
    ScriptedEngine& engine() const {
        return *std::static_pointer_cast<ScriptedEngine>(service->llmEngine());
    }

    QTemporaryDir scratch;
    double clock = 1'781'560'800;  // 2026-06-15T22:00:00Z
    QStringList made;
    QStringList missingTokenizers;
    bool failConfigure = false;
    QList<std::shared_ptr<ScriptedEngine>> engines;
    // Declared last and so destroyed first, while the members its lambdas read still exist.
    std::unique_ptr<AIService> service;
};

// The pair lies on both sides of the enrichment score of 20. With both on disk fast picks the
// first, and the other modes pick the second.
const QList<AIModel> kTwoModels = {runnableModel("smollm2-360m-q8", 10),
                                   runnableModel("llama-3.2-3b-q4", 30)};

}  // namespace

// Qt Test calls the private slots in the order of declaration. Each builds a service of its own,
// so no engine carries over from one to the next.
class AIEngineTest : public QObject {
    Q_OBJECT

  private slots:
    void configuresOnceAndAnnouncesRecovery() {
        EngineFixture f;
        f.install(kTwoModels, {"smollm2-360m-q8", "llama-3.2-3b-q4"});
        QSignalSpy recovered(f.service.get(), &AIService::readinessRecovered);
        f.configure(AIModelMode::balanced);
        // Balanced takes the model with score 30, and its profile supplies the tokenizer folder
        // and the llama3 format.
        QCOMPARE(f.made, QStringList{"llama-3.2-3b-q4 /tokenizers/llama-3.2-3b-q4 llama3"});
        QVERIFY(f.service->isModelResident());
        QCOMPARE(recovered.size(), 1);
        // The same model again: nothing new.
        f.configure(AIModelMode::best);
        QCOMPARE(f.made.size(), 1);
        // Another model replaces the engine without a second announcement.
        f.configure(AIModelMode::fast);
        QCOMPARE(f.made.size(), 2);
        QCOMPARE(f.service->activeModel()->id, QStringLiteral("smollm2-360m-q8"));
        QCOMPARE(recovered.size(), 1);
        // A failed configuration drops the engine; the next success announces again.
        f.failConfigure = true;
        f.configure(AIModelMode::balanced);
        QVERIFY(!f.service->isModelResident());
        QVERIFY(!f.service->activeModel());
        f.failConfigure = false;
        f.configure(AIModelMode::balanced);
        // The failure left no engine, so this success counts as a recovery again: one from the
        // first configure, one from here.
        QCOMPARE(recovered.size(), 2);
    }

    // A file changed on disk after its download is not loaded: it goes, and the model reads as
    // not downloaded. The intact file is hashed once, then known by its size and time.
    void aModelFileChangedOnDiskIsNotLoaded() {
        EngineFixture f;
        f.install(kTwoModels, {"smollm2-360m-q8", "llama-3.2-3b-q4"});
        f.configure(AIModelMode::fast);
        QCOMPARE(f.service->activeModel()->id, QStringLiteral("smollm2-360m-q8"));
        const QString path = f.service->modelPath(kTwoModels[1]);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not the published weights");
        }
        f.configure(AIModelMode::balanced);
        // Still the one engine from the fast model: the digest fails before the factory is asked.
        // The running engine is dropped all the same.
        QCOMPARE(f.made.size(), 1);
        QVERIFY(!f.service->isModelResident());
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(f.service->downloadStates().value("llama-3.2-3b-q4").kind,
                 AIModelDownloadState::Kind::notDownloaded);
        // The intact one still loads.
        f.configure(AIModelMode::fast);
        QCOMPARE(f.made.size(), 2);
        QVERIFY(f.service->isModelResident());
    }

    // After a start a model file is hashed again before it is loaded, off the GUI thread, even
    // when its size and modification time are those it had when it was found intact.
    void aFileChangedWithItsSizeAndTimePutBackIsHashedAfterAStart() {
        EngineFixture f;
        AIModel model = runnableModel("smollm2-360m-q8", 10);
        const QString path = f.service->modelPath(model);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("published weights");
        }
        const auto published = sha256Hex(path);
        QVERIFY(published.has_value());
        model.sha256Checksum = *published;
        f.service->applyStoredModels({model});
        f.configure(AIModelMode::fast);
        QCOMPARE(f.made.size(), 1);
        QVERIFY(f.service->isModelResident());

        const QDateTime modified = QFileInfo(path).lastModified();
        {
            QFile file(path);
            // ReadWrite does not truncate: the nine new bytes replace the first nine of 17, and
            // the length stays.
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write("PUBLISHED");
        }
        {
            QFile file(path);
            // A second opening sets the time after the write is closed, since a later flush would
            // move it again.
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        // With size and time equal to before, the content alone tells the two files apart.
        QCOMPARE(QFileInfo(path).size(), qint64(17));
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        f.start();
        f.service->applyStoredModels({model});
        // Called directly and not through f.configure, which would wait until the hash is done and
        // hide the state in between.
        f.service->configureEngine(AIModelMode::fast);
        // The call returns before the digest is in: nothing is loaded or removed yet.
        QCOMPARE(f.made.size(), 1);
        QVERIFY(QFileInfo::exists(path));
        QTRY_VERIFY(!QFileInfo::exists(path));
        QCOMPARE(f.made.size(), 1);
        QVERIFY(!f.service->isModelResident());
        QCOMPARE(f.service->downloadStates().value(model.id).kind,
                 AIModelDownloadState::Kind::notDownloaded);
    }

    // A choice made under the 360M model's earlier identifier still holds, and its folder is
    // found under the current one.
    void theEarlierIdentifierOfAModelIsStillRead() {
        // There is no fixture to clear the settings here, because the old folder has to exist
        // before the service is constructed.
        QSettings().clear();
        QTemporaryDir scratch;
        const QString old = scratch.path() + QStringLiteral("/Models/llm/smollm2-360m-q4");
        QVERIFY(QDir().mkpath(old));
        {
            QFile file(old + QStringLiteral("/model.gguf"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        AIService::Environment env;
        env.modelsRoot = scratch.path() + QStringLiteral("/Models");
        QStringList made;
        env.tokenizerPath = [](const QString& folder) -> std::optional<QString> {
            return QStringLiteral("/tokenizers/") + folder;
        };
        env.makeEngine = [&made](
                             const QString& model, const QString&,
                             const QString&) -> core::LlmResultOf<std::shared_ptr<LanguageEngine>> {
            made.append(QFileInfo(model).dir().dirName());
            return std::make_shared<ScriptedEngine>(model);
        };
        AIService service(std::move(env));
        // The constructor has already moved the folder, before a catalogue is applied.
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(service.isOnDisk(kTwoModels[0]));
        // The better model is on disk as well. Without the stored choice balanced would take it,
        // as it scores 30 against 10.
        QFile llama(service.modelPath(kTwoModels[1]));
        QVERIFY(QDir().mkpath(QFileInfo(llama).path()));
        QVERIFY(llama.open(QIODevice::WriteOnly));
        llama.close();
        // The setting holds the old identifier, ending in q4; the engine made below is for the
        // current one, ending in q8.
        QSettings().setValue("ai_selected_model", "smollm2-360m-q4");
        service.applyStoredModels(kTwoModels);
        service.configureEngine(AIModelMode::balanced);
        QTRY_COMPARE(made, QStringList{"smollm2-360m-q8"});
    }

    void unrunnableModelsLeaveTheEngineAlone() {
        struct Case {
            const char* name;
            AIModel model;
            QStringList missingTokenizers;
        };
        // Both extra models score 40, so enrichment prefers them to the running one with 30 and
        // then stops at the missing profile or tokenizer.
        for (const Case& c :
             {Case{"no profile", runnableModel("mystery-9b", 40), {}},
              Case{"no tokenizer", runnableModel("mistral-7b-q4", 40), {"mistral-7b-q4"}}}) {
            EngineFixture f;
            f.install({kTwoModels[1]}, {"llama-3.2-3b-q4"});
            f.configure(AIModelMode::balanced);
            f.missingTokenizers = c.missingTokenizers;
            f.install({kTwoModels[1], c.model}, {"llama-3.2-3b-q4", c.model.id});
            f.configure(AIModelMode::enrichment);
            QVERIFY2(f.service->isModelResident(), c.name);
            QCOMPARE(f.service->activeModel()->id, QStringLiteral("llama-3.2-3b-q4"));
            QCOMPARE(f.made.size(), 1);
        }
        // Nothing on disk for the mode: a running engine of another mode is dropped.
        EngineFixture f;
        // The one file here is for the model scoring 10, too low for enrichment, so that mode
        // finds no model and clears the engine.
        f.install(kTwoModels, {"smollm2-360m-q8"});
        f.configure(AIModelMode::fast);
        QVERIFY(f.service->isModelResident());
        f.configure(AIModelMode::enrichment);
        QVERIFY(!f.service->isModelResident());
    }

    void enrichmentEngineNeedsAScoreOfTwenty() {
        EngineFixture f;
        f.install({kTwoModels[0]}, {"smollm2-360m-q8"});
        QVERIFY(!f.service->prepareEnrichmentEngine());
        QVERIFY(f.made.isEmpty());
        f.install(kTwoModels, {"smollm2-360m-q8", "llama-3.2-3b-q4"});
        // The first call starts the hash of the file, the next one finds the engine.
        QVERIFY(!f.service->prepareEnrichmentEngine());
        QTRY_VERIFY(!f.service->isCheckingModelFile());
        QVERIFY(f.service->prepareEnrichmentEngine());
        QCOMPARE(f.service->activeModel()->id, QStringLiteral("llama-3.2-3b-q4"));
        // The failed fast configuration drops the engine, so the next call cannot return true on
        // the strength of the old one.
        f.failConfigure = true;
        f.configure(AIModelMode::fast);
        QVERIFY(!f.service->prepareEnrichmentEngine());
    }

    void statusLineFollowsTheState() {
        using Tone = AIStatusSummary::Tone;
        EngineFixture f;
        QCOMPARE(f.service->statusSummary().text, QStringLiteral("AI model catalog unavailable"));
        f.install(kTwoModels, {});
        QCOMPARE(f.service->statusSummary(),
                 (AIStatusSummary{"arrow.down.circle", "AI model not downloaded", Tone::warning}));
        f.install(kTwoModels, {"llama-3.2-3b-q4"});
        QCOMPARE(f.service->statusSummary(),
                 (AIStatusSummary{"hourglass", "Loading AI model…", Tone::accent}));
        // Rounding to whole percents: 0.125 is 12.5 and becomes 13, 0.999 is 99.9 and becomes 100.
        struct Case {
            double progress;
            const char* text;
        };
        for (const Case& c : {Case{0.125, "Downloading AI model… 13%"},
                              Case{0.999, "Downloading AI model… 100%"}}) {
            // Writes the state straight into the service's table, so a chosen progress is shown
            // without a running download.
            QHash<QString, AIModelDownloadState>& states =
                const_cast<QHash<QString, AIModelDownloadState>&>(f.service->downloadStates());
            states.insert("smollm2-360m-q8", AIModelDownloadState::downloading(c.progress));
            QCOMPARE(f.service->statusSummary().text, QString::fromUtf8(c.text));
            QCOMPARE(f.service->statusSummary().tone, Tone::accent);
        }
        auto& states =
            const_cast<QHash<QString, AIModelDownloadState>&>(f.service->downloadStates());
        // Replaces the downloading entry under the same identifier; left in place it would outrank
        // the failure. The balanced model on disk ranks lower still.
        states.insert("smollm2-360m-q8", AIModelDownloadState::failed("boom"));
        QCOMPARE(f.service->statusSummary().text, QStringLiteral("AI model download failed"));
        // The failed entry stays in the table, but a resident engine comes first.
        f.configure(AIModelMode::balanced);
        QCOMPARE(f.service->statusSummary(),
                 (AIStatusSummary{"brain.head.profile",
                                  "On-device AI ready — Model llama-3.2-3b-q4", Tone::normal}));
    }

    void operationsWithoutAModelRefuse() {
        EngineFixture f;
        f.install({kTwoModels[0]}, {"smollm2-360m-q8"});
        const auto refused = [](const auto& result) {
            return !result && result.error().isModelNotLoaded() &&
                   result.error().description() == QStringLiteral("AI model is not loaded");
        };
        // Only a model scoring below 20: enrichment work is refused, the rest runs.
        QVERIFY(refused(QCoro::waitFor(f.service->generateActivityDetails("thread"))));
        QVERIFY(refused(QCoro::waitFor(f.service->breakDownTask("t", "d"))));
        QVERIFY(!f.service->isModelResident());
        // Its file is hashed before its first load in a run.
        f.configure(AIModelMode::fast);
        QVERIFY(QCoro::waitFor(f.service->parseNaturalLanguage("lunch")).has_value());
        const auto greeting = QCoro::waitFor(f.service->draftGreeting("Ana", "birthday"));
        // The engine's answer begins with two spaces and ends in a line break; both are gone, the
        // break after the comma stays.
        QCOMPARE(greeting.value(), QStringLiteral("Dear Ana,\nhappy day!"));
        EngineFixture none;
        none.install(kTwoModels, {});
        QVERIFY(refused(QCoro::waitFor(none.service->weeklyReviewLede("week"))));
        QVERIFY(refused(QCoro::waitFor(none.service->extractCommitments("mail"))));
        QVERIFY(none.made.isEmpty());
    }

    void answersAreConverted() {
        EngineFixture f;
        f.install(kTwoModels, {"smollm2-360m-q8", "llama-3.2-3b-q4"});
        f.configure(AIModelMode::fast);
        struct KindCase {
            const char* kind;
            Activity::ActivityType type;
        };
        // The kind is matched without regard to case, and a word that is not known becomes a task.
        for (const KindCase& c : {KindCase{"Event", Activity::ActivityType::event},
                                  KindCase{"REMINDER", Activity::ActivityType::reminder},
                                  KindCase{"meeting", Activity::ActivityType::task}}) {
            f.engine().parsed.kind = c.kind;
            QCOMPARE(QCoro::waitFor(f.service->parseNaturalLanguage("x"))->type, c.type);
        }
        struct DateCase {
            const char* text;
            std::optional<double> start;
            std::optional<double> due;
        };
        // In these cases the start time is read with fractions of a second and the due date
        // without. An offset is applied: 18:00:00.25 at +02:00 is 16:00:00.25 UTC, 7200 seconds
        // before the same reading in UTC. A bare date or a word gives no value.
        for (const DateCase& c :
             {DateCase{"2026-06-15T18:00:00.000Z", 1781546400, std::nullopt},
              DateCase{"2026-06-15T18:00:00.250+02:00", 1781539200.25, std::nullopt},
              DateCase{"2026-06-15T18:00:00Z", std::nullopt, 1781546400},
              DateCase{"2026-06-15", std::nullopt, std::nullopt},
              DateCase{"tomorrow", std::nullopt, std::nullopt}}) {
            const auto fast = f.service->activeModel();
            // Each switch of model makes a new ScriptedEngine, so the field has to be set after
            // it.
            f.configure(AIModelMode::fast);
            f.engine().parsed.start_time = c.text;
            const auto parsed = QCoro::waitFor(f.service->parseNaturalLanguage("x"));
            QCOMPARE(parsed->startTime.has_value(), c.start.has_value());
            if (c.start) {
                QCOMPARE(parsed->startTime->secondsSince1970, *c.start);
            }
            f.configure(AIModelMode::enrichment);
            f.engine().details.due_date = c.text;
            const auto details = QCoro::waitFor(f.service->generateActivityDetails("thread"));
            // A date that cannot be read leaves the field empty; the answer as a whole still
            // succeeds.
            QVERIFY(details.has_value());
            QCOMPARE(details->dueDate.has_value(), c.due.has_value());
            if (c.due) {
                QCOMPARE(details->dueDate->secondsSince1970, *c.due);
            }
        }
    }

    // Inputs are condensed to one line, but for the reply draft, which keeps its lines (each
    // message, its greeting and its sign-off apart) and its end, where the message being answered
    // is; "today" is local time with its offset.
    void inputsAreCondensed() {
        // The zone holds for the whole process, so it is removed at the end. June is winter in
        // Auckland, twelve hours ahead of UTC.
        qputenv("TZ", "Pacific/Auckland");
        EngineFixture f;
        f.install(kTwoModels, {"llama-3.2-3b-q4"});
        f.configure(AIModelMode::balanced);
        QString thread;
        // At least 5000 characters, well past the 1200 the draft may have, so the start has to be
        // cut.
        for (int i = 0; thread.size() < 5000; ++i) {
            thread += QStringLiteral("<p>Earlier message %1 with some words.</p>\n").arg(i);
        }
        thread +=
            QStringLiteral("\nAnn Lee: <p>Hi Dev,</p>\n\nCan you send the contract?\n\nBest,\nAnn");
        auto cancel = std::make_shared<AIStreamCancellation>();
        QVERIFY(QCoro::waitFor(f.service->streamDraftReply(thread, cancel, [](QString) {})));
        const QString sent = QString::fromStdString(f.engine().lastInput());
        QVERIFY(sent.size() <= 1200);
        // The dots and a blank line stand where the earlier messages were cut.
        QVERIFY(sent.startsWith(QStringLiteral("...\n\n")));
        QVERIFY2(sent.endsWith(QStringLiteral(
                     "Ann Lee: Hi Dev,\n\nCan you send the contract?\n\nBest,\nAnn")),
                 qPrintable(sent.right(80)));
        QVERIFY(!sent.contains(u'<'));

        QVERIFY(QCoro::waitFor(f.service->generateActivityDetails(QString(50000, u'x'))));
        const QString head = QString::fromStdString(f.engine().lastInput());
        // The three dots count towards the limit: 19997 letters and the dots make 20000. Here the
        // beginning is kept, unlike in the reply draft.
        QCOMPARE(head.size(), 20000);
        QVERIFY(head.startsWith(u'x') && head.endsWith(QStringLiteral("...")));
        // 22:00 UTC on 15 June is 10:00 on 16 June in Auckland.
        QCOMPARE(QString::fromStdString(f.engine().lastToday),
                 QStringLiteral("2026-06-16T10:00:00+12:00"));
        QVERIFY(QCoro::waitFor(f.service->extractCommitments(QString(3000, u'y'))));
        QCOMPARE(QString::fromStdString(f.engine().lastInput()).size(), 1200);
        qunsetenv("TZ");
    }

    void streamedPiecesArriveInOrderOnTheGuiThread() {
        EngineFixture f;
        f.install(kTwoModels, {"llama-3.2-3b-q4"});
        f.configure(AIModelMode::balanced);
        QStringList received;
        QThread* const gui = QThread::currentThread();
        bool onGui = true;
        auto cancel = std::make_shared<AIStreamCancellation>();
        const auto text = QCoro::waitFor(
            f.service->streamResponse(QStringLiteral("digest"), cancel, [&](const QString& piece) {
                onGui = onGui && QThread::currentThread() == gui;
                received.append(piece);
            }));
        QCOMPARE(text.value(), QStringLiteral("Hello"));
        // The full text may arrive before the last pieces are delivered, hence the wait.
        QTRY_COMPARE(received, (QStringList{"Hel", "lo"}));
        QVERIFY(onGui);
        // A handle cancelled before the call: the stand-in stops at once.
        cancel->cancel();
        QCOMPARE(QCoro::waitFor(f.service->streamResponse("digest", cancel, {})).value(),
                 QString());
    }

    void supervisorKeepsTheBalancedModelAndFreesIdleOnes() {
        EngineFixture f;
        f.install(kTwoModels, {"smollm2-360m-q8", "llama-3.2-3b-q4"});
        f.service->startSupervisor();
        // A second start must not add a second timer; the count below is still one.
        f.service->startSupervisor();
        QCOMPARE(f.service->findChildren<QTimer*>().size(), 1);
        // A wake after quick capture used the fast model brings back the balanced one.
        f.configure(AIModelMode::fast);
        f.service->systemDidWake();
        QTRY_COMPARE(f.service->activeModel()->id, QStringLiteral("llama-3.2-3b-q4"));
        f.configure(AIModelMode::fast);
        f.service->applicationDidBecomeActive();
        QTRY_COMPARE(f.service->activeModel()->id, QStringLiteral("llama-3.2-3b-q4"));
        // Ticks ask the engine to free itself after 300 idle seconds; the engine stays set.
        QSignalSpy freed(f.service.get(), &AIService::idleModelFreed);
        QTRY_COMPARE(f.engine().unloadAsked.load(), std::uint64_t{300});
        // The engine answered that it is not idle, so no model is reported freed.
        QCOMPARE(freed.size(), 0);
        f.engine().idle = true;
        // At least one, not exactly one: ticks come every 20 milliseconds and a later one may
        // report again.
        QTRY_VERIFY(freed.size() >= 1);
        QVERIFY(f.service->isModelResident());

        // A wake with nothing on disk leaves the engine absent.
        EngineFixture empty;
        empty.install(kTwoModels, {});
        empty.service->systemDidWake();
        // Gives a late configuration time to show itself before its absence is checked.
        QTest::qWait(30);
        QVERIFY(!empty.service->isModelResident());
        QVERIFY(empty.made.isEmpty());
    }
};

// Supplies a main with a QCoreApplication, whose event loop the futures and timers need, and no
// display. The class is defined in a source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(AIEngineTest)
#include "ai_engine_test.moc"
