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
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ai/ai_model.hpp"

namespace corvanta::desktop {

class UrlSession;

// The stored catalogue (the account database's model table), reached through the data layer.
class AiModelRows {
  public:
    virtual ~AiModelRows() = default;
    [[nodiscard]] virtual QList<AIModel> list() = 0;
    [[nodiscard]] virtual std::expected<void, QString> upsert(const AIModel& model) = 0;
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
// subdomains.
struct ModelHubHosts {
    QStringList hosts;
    QString deliveryDomain;

    // The ones this build was configured with.
    static ModelHubHosts configured();
};

// https only, to an allowed host (both compared in lower case).
[[nodiscard]] bool isAllowedDownloadURL(const QUrl& url, const ModelHubHosts& allowed);
// Exactly 64 hexadecimal digits, in either case.
[[nodiscard]] bool isSha256Hex(const QString& text);
// The file's SHA-256 in lower-case hexadecimal, read in 1 MiB pieces.
[[nodiscard]] std::expected<QString, QString> sha256Hex(const QString& path);

// The application's on-device language models: the catalogue, the files on disk and their
// downloads. Lives on the GUI thread; every state change happens there.
class AIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)

  public:
    using DownloadResult = std::expected<void, AIServiceError>;
    using CatalogResult = std::expected<QList<AIModel>, QString>;

    struct Environment {
        // The private "Models" folder under the application's data location; language models
        // go to its "llm" folder. Empty, or a folder that cannot be made private: AI is off.
        QString modelsRoot;
        // Seconds since 1970.
        std::function<double()> now;
        std::shared_ptr<AiModelRows> rows;
        std::shared_ptr<DownloadActivityCenter> activities;
        // The session downloads go through; UrlSession::shared() when unset.
        const UrlSession* session = nullptr;
        ModelHubHosts hosts = ModelHubHosts::configured();
        std::function<DeviceCapabilities()> probeDevice;
        // Asks the cloud for the catalogue of this device.
        std::function<QFuture<CatalogResult>(const DeviceCapabilities&)> fetchCatalog;
    };

    explicit AIService(Environment environment, QObject* parent = nullptr);
    ~AIService() override;

    [[nodiscard]] bool isReady() const { return isReady_; }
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

    // Installs the stored catalogue, starts the due downloads, prunes, then asks for the
    // cloud's catalogue; the future ends when that is done.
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

    void pruneUnusedModelDirectories();

  signals:
    void isReadyChanged();
    void availableModelsChanged();
    void downloadStatesChanged();
    // The last running download succeeded; the engine may be set up.
    void downloadsSettled();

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
    [[nodiscard]] QString selectedModelId() const;
    [[nodiscard]] double now() const;
    void startDownload(const AIModel& model,
                       const std::shared_ptr<QPromise<DownloadResult>>& promise);
    void finishDownload(const AIModel& model, const QUuid& activity, quint64 serial,
                        const std::expected<void, TransferFailure>& outcome,
                        const std::shared_ptr<QPromise<DownloadResult>>& promise);
    void applyProgress(const QString& id, const QUuid& activity, quint64 serial, double fraction);
    void invalidateCatalogAndRefresh();

    Environment env_;
    QString modelsDirectory_;
    bool isReady_ = false;
    std::optional<AIModel> activeModel_;
    QList<AIModel> availableModels_;
    QHash<QString, AIModelDownloadState> downloadStates_;
    std::map<QString, QFuture<DownloadResult>> modelDownloadTasks_;
    std::map<QString, quint64> runningSerials_;
    std::map<QString, RetryRecord> retries_;
    quint64 nextSerial_ = 1;
    std::shared_ptr<std::atomic<bool>> stopping_;
    QThreadPool transfers_;
};

}  // namespace corvanta::desktop
