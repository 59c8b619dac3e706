#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QTimer>

#include "ai/ai_model.hpp"
#include "ai/ai_operations.hpp"
#include "ai/language_engine.hpp"

namespace corvanta_core {
class StorageHandle;
}

namespace corvanta::desktop {

class UrlSession;

// A model the application can run: its bundled tokenizer's folder and its chat format.
struct EngineProfile {
    QString tokenizerFolder;
    QString chatFormat;
};

// The models the application can run, by identifier; a catalogue model missing here can be
// listed and downloaded but never run.
[[nodiscard]] const QHash<QString, EngineProfile>& engineProfiles();

// The AI line of the sync status views.
struct AIStatusSummary {
    enum class Tone { normal, accent, warning };
    QString icon;
    QString text;
    Tone tone = Tone::normal;

    friend bool operator==(const AIStatusSummary&, const AIStatusSummary&) = default;
};

// The stored catalogue (the account database's model table), reached through the data layer.
class AiModelRows {
  public:
    virtual ~AiModelRows() = default;
    // Both answer from the database queue; the writes are kept in the order asked.
    [[nodiscard]] virtual QFuture<QList<AIModel>> list() = 0;
    virtual QFuture<std::expected<void, QString>> upsert(const AIModel& model) = 0;
};

// Where running downloads are shown with their progress (the background-activity list).
class DownloadActivityCenter {
  public:
    virtual ~DownloadActivityCenter() = default;
    virtual void add(const QUuid& id, const QString& modelId, const QString& label) = 0;
    virtual void updateProgress(const QUuid& id, double fraction) = 0;
    virtual void remove(const QUuid& id) = 0;
};

// The hosts model files may come from: these exact names, or the delivery domain and any of its
// subdomains; and in a development build the development cloud's own loopback origin.
struct ModelHubHosts {
    QStringList hosts;
    QString deliveryDomain;
    // The cloud's address when it is plain http on loopback (the development cloud, which serves
    // model files itself); empty: none.
    QUrl loopbackCloud;

    // The ones this build was configured with.
    static ModelHubHosts configured();
    // The same; a development build also takes files from the cloud at `cloudApiUrl` when that is
    // plain http to a loopback host.
    static ModelHubHosts configured(const QString& cloudApiUrl);
};

// https only, to an allowed host (both compared in lower case); or plain http to the loopback
// cloud's port on a loopback host, when there is a loopback cloud. Never with user information.
[[nodiscard]] bool isAllowedDownloadURL(const QUrl& url, const ModelHubHosts& allowed);
// Exactly 64 hexadecimal digits, in either case.
[[nodiscard]] bool isSha256Hex(const QString& text);
// The file's SHA-256 in lower-case hexadecimal, read in 1 MiB pieces.
[[nodiscard]] std::expected<QString, QString> sha256Hex(const QString& path);

// This device's capabilities and the cloud's catalogue of models for it.
class AiCatalogueSource {
  public:
    virtual ~AiCatalogueSource() = default;
    [[nodiscard]] virtual DeviceCapabilities probeDevice() = 0;
    // The catalogue of the device, or the failure's description.
    virtual QFuture<std::expected<QList<AIModel>, QString>> fetchCatalog(
        const DeviceCapabilities& device) = 0;
};

// The application's on-device language models: the catalogue, the files on disk and their
// downloads. Lives on the GUI thread; every state change happens there.
class AIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)

  public:
    using DownloadResult = std::expected<void, AIServiceError>;
    using CatalogResult = std::expected<QList<AIModel>, QString>;
    using EngineFactory = std::function<corvanta_core::LlmResultOf<std::shared_ptr<LanguageEngine>>(
        const QString& modelPath, const QString& tokenizerPath, const QString& chatFormat)>;

    struct Environment {
        // The private "Models" folder under the application's data location; language models
        // go to its "llm" folder. Empty, or a folder that cannot be made private: AI is off.
        QString modelsRoot;
        // The folder an earlier on-device inference kit kept its models in
        // (`legacyModelsDirectory()` in the application); its entries move to the model folder
        // at start-up. Empty: none.
        QString legacyModelsDirectory;
        // Seconds since 1970.
        std::function<double()> now;
        std::shared_ptr<AiModelRows> rows;
        std::shared_ptr<DownloadActivityCenter> activities;
        // The session downloads go through; UrlSession::shared() when unset.
        const UrlSession* session = nullptr;
        ModelHubHosts hosts = ModelHubHosts::configured();
        // The device and its catalogue; none: no catalogue loads (an unknown device).
        std::shared_ptr<AiCatalogueSource> catalogue;
        // The open account's storage, handed to the engine as its prompt source; may be unset.
        std::function<std::shared_ptr<corvanta_core::StorageHandle>()> promptStorage;
        // The bundled tokenizer file of a profile's folder; the application's resources when
        // unset.
        std::function<std::optional<QString>(const QString& tokenizerFolder)> tokenizerPath;
        // Makes an engine; the core's `LlmEngine::configure` when unset.
        EngineFactory makeEngine;
        // The idle check's period, 60 seconds unless a test shortens it.
        std::chrono::milliseconds supervisorTick{60000};
    };

    explicit AIService(Environment environment, QObject* parent = nullptr);
    ~AIService() override;

    [[nodiscard]] bool isReady() const { return isReady_; }

    // ---- the engine and the status line ------------------------------------------------------
    // Makes the engine serve the model chosen for `mode` among the downloaded ones; keeps a
    // running engine of that model. Without a model for the mode the engine is dropped; a model
    // without a profile or bundled tokenizer leaves everything as it was. Never fails.
    void configureEngine(AIModelMode mode);
    // `configureEngine(balanced)` when a model for it is on disk.
    void prepareDefaultEngine();
    // Whether the engine now runs a model good enough for background enrichment; without one
    // on disk the downloads are started and the answer is false at once.
    bool prepareEnrichmentEngine();
    [[nodiscard]] bool isModelResident() const { return llmEngine_ && activeModel_; }
    // Whether a model file is being hashed before it is loaded.
    [[nodiscard]] bool isCheckingModelFile() const { return !checkingFiles_.isEmpty(); }
    [[nodiscard]] const std::shared_ptr<LanguageEngine>& llmEngine() const { return llmEngine_; }
    // The pool the generations run on (two threads, on any number of processors).
    [[nodiscard]] QThreadPool& generationPool() { return generations_; }
    [[nodiscard]] AIStatusSummary statusSummary() const;

    // ---- generations -------------------------------------------------------------------------
    // Each configures the engine for its mode on the GUI thread, runs one core call on the
    // service's pool and resumes on the GUI thread. No engine: `modelNotLoaded`, and nothing
    // runs. A core failure comes back unchanged.
    QCoro::Task<AIResult<QString>> draftGreeting(QString contactName, QString occasion);
    QCoro::Task<AIResult<QStringList>> breakDownTask(QString title, QString description);
    QCoro::Task<AIResult<QString>> weeklyReviewLede(QString context);
    QCoro::Task<AIResult<ExtractedActivityDetails>> generateActivityDetails(QString content);
    QCoro::Task<AIResult<ParsedActivity>> parseNaturalLanguage(QString input);
    // `receive` gets each streamed piece on the GUI thread; cancel through `cancellation`.
    QCoro::Task<AIResult<QString>> streamResponse(
        QString prompt, std::shared_ptr<AIStreamCancellation> cancellation,
        std::function<void(QString)> receive);
    // The conversation keeps its lines (`draftInputTail`), and its end (its latest message) when
    // it is cut to fit.
    QCoro::Task<AIResult<QString>> streamDraftReply(
        QString conversation, std::shared_ptr<AIStreamCancellation> cancellation,
        std::function<void(QString)> receive);
    QCoro::Task<AIResult<QStringList>> extractCommitments(QString content);

    // ---- supervisor --------------------------------------------------------------------------
    // Starts the idle check (download retries, freeing an idle model after 300 s); a second
    // call does nothing.
    void startSupervisor();
    // The machine resumed from sleep / the application came to the front: a readiness check on
    // the GUI thread's queue (the balanced model set up again, failed downloads retried).
    void systemDidWake();
    void applicationDidBecomeActive();
    void recheckReadiness();
    // One tick of the idle check.
    void idleTick();
    [[nodiscard]] const std::optional<AIModel>& activeModel() const { return activeModel_; }
    [[nodiscard]] const QList<AIModel>& availableModels() const { return availableModels_; }
    [[nodiscard]] const QHash<QString, AIModelDownloadState>& downloadStates() const {
        return downloadStates_;
    }

    // "<modelsRoot>/llm"; empty while AI is off.
    [[nodiscard]] QString modelsDirectory() const { return modelsDirectory_; }
    [[nodiscard]] QString modelPath(const AIModel& model) const;
    [[nodiscard]] bool isOnDisk(const AIModel& model) const;
    // A catalogue identifier or file name usable as one path component (not ".", "..", nor
    // holding "/"): others name no model of ours.
    [[nodiscard]] static bool isPlainName(const QString& name);

    // Moves the legacy folder's models in, installs the stored catalogue, starts the due
    // downloads, prunes, then asks for the cloud's catalogue; the future ends when that is done.
    QFuture<void> startup();
    void applyStoredModels(const QList<AIModel>& models);
    // Installs a reconciled catalogue.
    void applyCatalog(const QList<AIModel>& models);
    // Fetches the catalogue unless the cached one is fresh; never fails (failures are logged).
    QFuture<void> loadModelCatalog();

    [[nodiscard]] std::optional<AIModel> downloadedModel(AIModelMode mode) const;
    void refreshReadiness();

    void autoDownloadModels();
    void retryFailedDownloads();
    // A second call while the model downloads joins the running download.
    QFuture<DownloadResult> downloadModel(const AIModel& model);
    // The wait before a failed model is tried again after `failures` failures in a row.
    [[nodiscard]] static double retryDelaySeconds(int failures);

    // Moves each entry of the legacy folder whose name the model folder does not hold yet into
    // it, then deletes the legacy folder. A failure stops the moves and keeps the legacy folder
    // with what is left in it for the next start-up. Never fails (failures are logged).
    void migrateLegacyModels();
    // Deletes every entry of the model folder no current need keeps (nothing while the
    // catalogue is empty). Never fails (failures are logged).
    void pruneUnusedModelDirectories();

  signals:
    void isReadyChanged();
    void availableModelsChanged();
    void downloadStatesChanged();
    // The last running download succeeded; the engine may be set up.
    void downloadsSettled();
    // An engine was configured where none was.
    void readinessRecovered();
    void engineChanged();
    // The idle check freed the model's memory (emitted on the GUI thread).
    void idleModelFreed();

  private:
    struct TransferFailure;
    struct RetryRecord {
        int failures = 0;
        // After a digest mismatch: the address and digest that gave it, not tried again.
        QString mismatchUrl;
        QString mismatchChecksum;
    };

    void setState(const QString& id, AIModelDownloadState state);
    [[nodiscard]] QList<AIModel> downloadCandidates() const;
    // Whether every model the application downloads on its own is on disk or has an address
    // and a digest to download it with.
    [[nodiscard]] bool catalogServesDownloads() const;
    // What the check of a model's file found.
    enum class ModelFileCheck { intact, checking, changed };
    // Whether the model's file still has its catalogue digest. Each file is hashed once per run,
    // off the GUI thread (a file whose size and time were put back is hashed too), and then
    // known by its size and time; while it is hashed the answer is `checking`, and `mode` is
    // configured once the digest is in. A file that does not match is removed (and downloaded
    // again).
    [[nodiscard]] ModelFileCheck checkModelFile(const AIModel& model, AIModelMode mode);
    void modelFileHashed(const AIModel& model, const QString& stamp,
                         const std::expected<QString, QString>& digest);
    // Drops the model's file, which no longer has its digest.
    void dropChangedModelFile(const AIModel& model, const QString& digest);
    void recordIntactModelFile(const AIModel& model);
    [[nodiscard]] QString selectedModelId() const;
    [[nodiscard]] double now() const;
    void startDownload(const AIModel& model,
                       const std::shared_ptr<QPromise<DownloadResult>>& promise);
    void finishDownload(const AIModel& model, const QUuid& activity, quint64 serial,
                        const std::expected<void, TransferFailure>& outcome,
                        const std::shared_ptr<QPromise<DownloadResult>>& promise);
    void applyProgress(const QString& id, const QUuid& activity, quint64 serial, double fraction);
    void invalidateCatalogAndRefresh();

    [[nodiscard]] std::expected<std::shared_ptr<LanguageEngine>, AIOperationError> engineFor(
        AIModelMode mode, bool needsEnrichmentScore);
    using StreamCall = corvanta_core::LlmResultOf<std::string> (LanguageEngine::*)(
        std::string_view, const std::shared_ptr<corvanta_core::TokenSink>&,
        const std::shared_ptr<corvanta_core::GenerationCancel>&);
    QCoro::Task<AIResult<QString>> streamText(AIModelMode mode, std::string input,
                                              std::shared_ptr<AIStreamCancellation> cancellation,
                                              std::function<void(QString)> receive,
                                              StreamCall call);
    [[nodiscard]] std::optional<QString> tokenizerFor(const QString& folder) const;
    [[nodiscard]] corvanta_core::LlmResultOf<std::shared_ptr<LanguageEngine>> makeEngine(
        const QString& modelPath, const QString& tokenizerPath, const QString& chatFormat) const;

    Environment env_;
    std::shared_ptr<LanguageEngine> llmEngine_;
    QTimer* idleUnloadTimer_ = nullptr;
    // The generations' pool: each core call blocks one of its threads.
    QThreadPool generations_;
    QString modelsDirectory_;
    bool isReady_ = false;
    std::optional<AIModel> activeModel_;
    QList<AIModel> availableModels_;
    QHash<QString, AIModelDownloadState> downloadStates_;
    std::map<QString, QFuture<DownloadResult>> modelDownloadTasks_;
    std::map<QString, quint64> runningSerials_;
    std::map<QString, RetryRecord> retries_;
    // The catalogue entries (id, address and digest) refused before any fetch: an automatic
    // download does not ask for them again, so their refusal is logged once.
    QSet<QString> refusedEntries_;
    quint64 nextSerial_ = 1;
    std::shared_ptr<std::atomic<bool>> stopping_;
    QThreadPool transfers_;
    // The digest, size and time of each model file hashed or downloaded in this run.
    QHash<QString, QString> intactFiles_;
    // The models whose files are being hashed, each with the mode to configure once it is.
    QHash<QString, AIModelMode> checkingFiles_;
    // Where model files are hashed, one at a time.
    QThreadPool fileChecks_;
};

}  // namespace corvanta::desktop
