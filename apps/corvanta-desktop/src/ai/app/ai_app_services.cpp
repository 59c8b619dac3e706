/*
 * Builds the application's AI services and connects them to the database, the cloud client, the
 * notification delivery and the background runner. The constructor makes the model service first,
 * because the digest and the enrichment are both built over it, and then forwards its state
 * signals to the enrichment pipeline. Small adapters translate between the interfaces those
 * services expect and the objects the application has. The adapters that reach QObjects hold them
 * through QPointer, so a call after the target is gone gets a fallback answer. Coroutine results
 * reach future-based interfaces through futureOf.
 */
#include "ai/app/ai_app_services.hpp"

#include <qcoro/qcorofuture.h>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include "ai/app/enrichment_data_hosts.hpp"
#include "ai/device_capabilities.hpp"
#include "cloud/api_client.hpp"
#include "cloud/cloud_json.hpp"
#include "corvanta/storage_handle.hpp"
#include "data/data_manager.hpp"
#include "notifications/quiet_hours.hpp"
#include "sync/background_activity.hpp"
#include "sync/transfer/background_action_runner.hpp"

namespace corvanta::desktop {

namespace {

// The open the manager was told of, read on its thread: the service's own handle changes on
// the database queue and is read only there.
std::shared_ptr<corvanta_core::StorageHandle> openStorage(const QPointer<DataManager>& data) {
    // Debug builds stop here when the caller is on another thread than the manager. The result is
    // null when the manager is gone or the handle has expired, so callers must check it.
    Q_ASSERT(!data || data->thread() == QThread::currentThread());
    return data ? data->accountFence().handle().lock() : nullptr;
}

// The catalogue rows of the open account database.
class DataManagerModelRows final : public AiModelRows {
  public:
    explicit DataManagerModelRows(DataManager* data) : data_(data) {}
    QFuture<QList<AIModel>> list() override {
        // A missing manager reads as an empty catalogue, whereas upsert reports it as an error, so
        // a lost write is not mistaken for a stored one.
        return data_ ? data_->queryCachedAIModels() : QtFuture::makeReadyFuture(QList<AIModel>{});
    }
    QFuture<std::expected<void, QString>> upsert(const AIModel& model) override {
        if (!data_) {
            return QtFuture::makeReadyFuture(
                std::expected<void, QString>(std::unexpected(QStringLiteral("no data manager"))));
        }
        corvanta_core::AiModel row;
        row.slug = model.id.toStdString();
        row.name = model.name.toStdString();
        row.description = model.description.toStdString();
        row.size = model.size.toStdString();
        row.filename = model.filename.toStdString();
        row.download_url = model.downloadUrl.toStdString();
        row.sha256_checksum = model.sha256Checksum.toStdString();
        row.quality_score = static_cast<std::int32_t>(model.qualityScore);
        row.is_recommended = model.isRecommended;
        // Seconds since the epoch with the milliseconds kept as a fraction: 1500 ms is stored as
        // 1.5.
        row.updated_at = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        return data_->storeAIModel(row);
    }

  private:
    QPointer<DataManager> data_;
};

// Model downloads in the background-activity list.
class CenterDownloadActivities final : public DownloadActivityCenter {
  public:
    void add(const QUuid& id, const QString& modelId, const QString& label) override {
        BackgroundActivity activity;
        activity.id = id;
        activity.kind.kind = BackgroundActivityKind::Case::aiModelDownload;
        activity.kind.modelId = modelId;
        activity.label = label;
        // The entry starts as a determinate bar at zero, and updateProgress later replaces that
        // value under the same id.
        activity.progress = ActivityProgress::determinate(0);
        activity.startedAt =
            Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
        BackgroundActivityCenter::shared().add(activity);
    }
    void updateProgress(const QUuid& id, double fraction) override {
        BackgroundActivityCenter::shared().updateProgress(ActivityProgress::determinate(fraction),
                                                          id);
    }
    void remove(const QUuid& id) override { BackgroundActivityCenter::shared().remove(id); }
};

// The catalogue request: "POST /ai/models" with the device's facts.
QCoro::Task<AIService::CatalogResult> fetchCatalogFrom(std::shared_ptr<cloud::APIClient> api,
                                                       DeviceCapabilities device) {
    // Each failure, whether a missing client, a request that could not be made or a failed call,
    // ends as an unexpected string, so the caller has one error form to handle.
    if (!api) {
        co_return std::unexpected(QStringLiteral("no cloud client"));
    }
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making =
        api->makeRequest(QStringLiteral("/ai/models"), QByteArrayLiteral("POST"),
                         cloud::jsonBody(writeDeviceCapabilities(device)));
    auto request = co_await std::move(making);
    if (!request) {
        co_return std::unexpected(request.error().description());
    }
    cloud::ResponseType<QList<AIModel>> type;
    // The decoder takes JSON text, so the parsed value is serialized again before decoding. A
    // value that is not an object becomes an empty object in toObject(), and the decoder then
    // judges that.
    type.read = [](const QJsonValue& json) -> JsonResult<QList<AIModel>> {
        auto models = decodeModelCatalog(QJsonDocument(json.toObject()).toJson());
        if (!models) {
            return std::unexpected(JsonError{models.error()});
        }
        return *models;
    };
    QCoro::Task<std::expected<QList<AIModel>, cloud::APIError>> sending =
        api->request<QList<AIModel>>(std::move(*request), std::move(type));
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return std::unexpected(answer.error().description());
    }
    co_return *answer;
}

// Turns a coroutine task into a QFuture. The inner coroutine shares ownership of the promise,
// which therefore lives until the value is added and the future is finished, even though this
// function returned long before.
template <typename T>
QFuture<T> futureOf(QCoro::Task<T> task) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    // The task and the promise are passed as parameters, not captured: parameters are moved into
    // the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](QCoro::Task<T> running, std::shared_ptr<QPromise<T>> done) -> QCoro::Task<> {
        T value = co_await std::move(running);
        done->addResult(std::move(value));
        done->finish();
    }(std::move(task), promise);
    return future;
}

// The runner's view of the model service. Once the service is destroyed, preparing reports false
// and no model counts as resident.
class RunnerAI final : public BackgroundAIService {
  public:
    explicit RunnerAI(AIService& ai) : ai_(&ai) {}
    QFuture<bool> prepareEnrichmentModel() override {
        if (!ai_) {
            return QtFuture::makeReadyFuture(false);
        }
        // The engine is prepared during this call, so the returned future is already finished.
        return QtFuture::makeReadyFuture(ai_->prepareEnrichmentEngine());
    }
    bool isModelResident() const override { return ai_ && ai_->isModelResident(); }

  private:
    QPointer<AIService> ai_;
};

// With the digest service gone the run reports true, unlike the model and enrichment adapters,
// which report false.
class RunnerDigest final : public BackgroundDigestService {
  public:
    explicit RunnerDigest(DailyDigestService& digest) : digest_(&digest) {}
    QFuture<bool> runBackgroundDigest(Instant now) override {
        if (!digest_) {
            return QtFuture::makeReadyFuture(true);
        }
        return futureOf<bool>(digest_->generate(now));
    }

  private:
    QPointer<DailyDigestService> digest_;
};

// Runs one activity's enrichment for the runner, and reports false once the pipeline is gone.
class RunnerEnrichment final : public BackgroundDataModel {
  public:
    explicit RunnerEnrichment(EnrichmentPipeline& pipeline) : pipeline_(&pipeline) {}
    QFuture<bool> enrichActivity(const QUuid& id) override {
        if (!pipeline_) {
            return QtFuture::makeReadyFuture(false);
        }
        return futureOf<bool>(pipeline_->runEnrichment(id));
    }

  private:
    QPointer<EnrichmentPipeline> pipeline_;
};

// The assist deck's cards when the application hands them, and the notification quiet hours
// of the user defaults; until the travel advice is part of the application it offers none.
class QuietBriefingSources final : public MorningBriefingSources {
  public:
    explicit QuietBriefingSources(
        std::function<void(std::function<void(QList<BriefingCard>)>)> deck)
        : deck_(std::move(deck)) {}
    void refreshDeck(std::function<void(QList<BriefingCard>)> done) override {
        if (deck_) {
            deck_(std::move(done));
        } else {
            // The callback is still called, with an empty list, so a caller waiting for the deck
            // can go on.
            done({});
        }
    }
    std::optional<BriefingAdvisory> advisory() const override { return std::nullopt; }
    bool isWithinQuietHours(Instant at) const override {
        // The settings are opened on each call, so a change of the quiet hours counts from the
        // next question without rebuilding this object.
        QSettings settings;
        return NotificationQuietHours(settings, nullptr).isActive(at, Calendar::current());
    }

  private:
    std::function<void(std::function<void(QList<BriefingCard>)>)> deck_;
};

// This machine, and the catalogue through the account's cloud client.
class CloudAiCatalogue final : public AiCatalogueSource {
  public:
    explicit CloudAiCatalogue(std::shared_ptr<cloud::APIClient> api) : api_(std::move(api)) {}
    DeviceCapabilities probeDevice() override { return probeDeviceCapabilities(); }
    QFuture<AIService::CatalogResult> fetchCatalog(const DeviceCapabilities& device) override {
        // The client and the device facts are passed by value into the coroutine, so the request
        // stays valid even if this object or the caller's device value goes away while it is
        // running.
        return futureOf<AIService::CatalogResult>(fetchCatalogFrom(api_, device));
    }

  private:
    const std::shared_ptr<cloud::APIClient> api_;
};

}  // namespace

QString appModelsRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/Models");
}

QString legacyModelsDirectory() {
    const QStringList documents =
        QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    const QString base = documents.isEmpty() ? QDir::tempPath() : documents.first();
    return base + QStringLiteral("/CorvantaInference/Models/LlamaCpp");
}

std::shared_ptr<DownloadActivityCenter> backgroundDownloadActivities() {
    return std::make_shared<CenterDownloadActivities>();
}

// Order matters: ai_ must exist before the digest and enrichment models are built over it. Members
// are destroyed in reverse order of declaration, so the pipeline, the briefing and the digest go
// before the model service they may refer to.
AiAppServices::AiAppServices(AiAppDependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    QPointer<DataManager> data = deps_.data;
    AIService::Environment env;
    env.modelsRoot = appModelsRoot();
    env.legacyModelsDirectory = legacyModelsDirectory();
    env.rows = std::make_shared<DataManagerModelRows>(deps_.data);
    env.activities = backgroundDownloadActivities();
    env.catalogue = std::make_shared<CloudAiCatalogue>(deps_.api);
    // The handle is looked up at each call instead of being kept, so a prompt uses the storage
    // open at that moment. The call has to come on the data manager's thread, as openStorage
    // asserts.
    env.promptStorage = [data] { return openStorage(data); };
    env.hosts = ModelHubHosts::configured(deps_.cloudApiUrl ? deps_.cloudApiUrl() : QString());
    ai_ = std::make_unique<AIService>(std::move(env));

    DailyDigestService::Environment digest;
    // Without a data manager the loader keeps its default value, and the service is still built,
    // so digest() stays valid to call.
    if (deps_.data != nullptr) {
        digest.loader = digestSnapshotLoaderOver(*deps_.data, deps_.messages);
    }
    digest.model = digestModelOver(*ai_);
    digest.cache = std::make_shared<DailyDigestCache>(DailyDigestCache::defaultPath());
    // Asks for the user at each call, so signing in or out needs no rebuild. The id is written in
    // lower case without braces, and the string is empty when nobody is signed in or no userId
    // function was given.
    digest.currentUserId = [userId = deps_.userId] {
        const auto id = userId ? userId() : std::nullopt;
        return id ? id->toString(QUuid::WithoutBraces).toLower() : QString();
    };
    digest_ = std::make_unique<DailyDigestService>(std::move(digest));

    MorningBriefingService::Environment briefing;
    briefing.sources = std::make_shared<QuietBriefingSources>(deps_.refreshDeck);
    briefing.delivery = deps_.delivery;
    briefing_ = std::make_unique<MorningBriefingService>(std::move(briefing));

    EnrichmentPipeline::Environment enrichment;
    if (deps_.data != nullptr) {
        enrichment.host =
            enrichmentHostOver(*deps_.data, deps_.messages, {deps_.ensureBackgroundAction, {}});
    }
    enrichment.model = enrichmentModelOver(*ai_);
    // Which activities this device set to `enriching`: the device's, not the account's.
    enrichment.claims = std::make_shared<EnrichmentClaims>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
        QStringLiteral("/enrichment-claims.json"));
    enrichment_ = std::make_unique<EnrichmentPipeline>(std::move(enrichment));
    // The three signals share one member-pointer type, which is what lets them stand in a single
    // list. Each one makes the pipeline look at the model state again, and Qt drops the
    // connections when either side is destroyed.
    for (const auto signal : {&AIService::engineChanged, &AIService::availableModelsChanged,
                              &AIService::downloadStatesChanged}) {
        connect(ai_.get(), signal, enrichment_.get(), &EnrichmentPipeline::modelStateChanged);
    }
}

AiAppServices::~AiAppServices() = default;

// Starts the model service first and queues the pending enrichment only after that has finished.
QCoro::Task<> AiAppServices::startup() {
    QPointer<AiAppServices> self(this);
    QFuture<void> started = ai_->startup();
    co_await started;
    // This object may have been destroyed during the wait, so self is tested before any member is
    // read; swapping the two conditions would read deps_ from a dead object.
    if (self && deps_.data != nullptr) {
        enrichment_->enqueuePendingEnrichment();
    }
}

// Passes the wake-up to the model service, which queues its readiness check, and then to the
// briefing.
void AiAppServices::systemDidWake() {
    ai_->systemDidWake();
    briefing_->systemDidWake();
}

// Hands the shared runner adapters, not the services themselves, so a job that starts after this
// object is gone meets an empty QPointer instead of a dangling reference. The enrichment adapter
// is given only when there is a data manager.
void AiAppServices::attachToBackgroundRunner(std::shared_ptr<BackgroundReviewService> review) {
    BackgroundActionRunner::Services services;
    services.review = std::move(review);
    services.ai = std::make_shared<RunnerAI>(*ai_);
    services.digest = std::make_shared<RunnerDigest>(*digest_);
    BackgroundActionRunner::shared()->setServices(std::move(services));
    if (deps_.data != nullptr) {
        // The member keeps a share of the adapter, so it lives at least as long as this object
        // unless a later call replaces it.
        runnerDataModel_ = std::make_shared<RunnerEnrichment>(*enrichment_);
        BackgroundActionRunner::shared()->setDataModel(runnerDataModel_);
    }
}

}  // namespace corvanta::desktop

#include "moc_ai_app_services.cpp"
