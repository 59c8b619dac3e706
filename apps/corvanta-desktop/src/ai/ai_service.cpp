#include "ai/ai_service.hpp"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "ai/ai_log.hpp"
#include "ai/model_selection.hpp"
#include "data/deliver_when_done.hpp"
#include "store/core_bootstrap.hpp"

namespace corvanta::desktop {

AIService::AIService(Environment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      stopping_(std::make_shared<std::atomic<bool>>(false)) {
    transfers_.setMaxThreadCount(4);
    generations_.setMaxThreadCount(2);
    connect(this, &AIService::downloadsSettled, this, &AIService::prepareDefaultEngine);
    if (!env_.now) {
        env_.now = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    }
    // Model files must not come from a folder others can write to: without a private folder
    // there is no on-device AI.
    if (!env_.modelsRoot.isEmpty() &&
        CorvantaCoreBootstrap::ensurePrivateDirectory(env_.modelsRoot) &&
        CorvantaCoreBootstrap::ensurePrivateDirectory(env_.modelsRoot + QStringLiteral("/llm"))) {
        modelsDirectory_ = env_.modelsRoot + QStringLiteral("/llm");
        renameLegacyModelFolders(modelsDirectory_);
    } else {
        qCWarning(lcAi) << "[AIService] No private model folder; on-device AI is off";
    }
}

AIService::~AIService() {
    stopping_->store(true);
    transfers_.waitForDone();
    generations_.waitForDone();
}

double AIService::now() const {
    return env_.now();
}

QString AIService::modelPath(const AIModel& model) const {
    if (modelsDirectory_.isEmpty()) {
        return {};
    }
    return modelsDirectory_ + u'/' + model.id + u'/' + model.filename;
}

bool AIService::isPlainName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

bool AIService::isOnDisk(const AIModel& model) const {
    if (modelsDirectory_.isEmpty() || !isPlainName(model.id) || !isPlainName(model.filename)) {
        return false;
    }
    return QFileInfo(modelPath(model)).isFile();
}

void AIService::setState(const QString& id, AIModelDownloadState state) {
    downloadStates_.insert(id, std::move(state));
    emit downloadStatesChanged();
}

QString AIService::selectedModelId() const {
    return currentModelId(QSettings().value(QStringLiteral("ai_selected_model")).toString());
}

QFuture<void> AIService::startup() {
    const QList<AIModel> stored = env_.rows ? env_.rows->list() : QList<AIModel>{};
    applyStoredModels(stored);
    qCInfo(lcAi).noquote() << QStringLiteral(
                                  "[AIService] Loaded %1 cached models from database on startup")
                                  .arg(stored.size());
    autoDownloadModels();
    pruneUnusedModelDirectories();
    return thenOn(this, loadModelCatalog(), [this] {
        prepareDefaultEngine();
        startSupervisor();
    });
}

void AIService::applyStoredModels(const QList<AIModel>& models) {
    availableModels_ = models;
    emit availableModelsChanged();
    for (const AIModel& model : models) {
        downloadStates_.insert(model.id, isOnDisk(model) ? AIModelDownloadState::downloaded()
                                                         : AIModelDownloadState::notDownloaded());
    }
    emit downloadStatesChanged();
    refreshReadiness();
}

void AIService::applyCatalog(const QList<AIModel>& models) {
    QHash<QString, AIModel> previous;
    for (const AIModel& model : availableModels_) {
        if (!previous.contains(model.id)) {
            previous.insert(model.id, model);
        }
    }
    availableModels_ = models;
    emit availableModelsChanged();
    for (const AIModel& model : models) {
        if (!downloadStates_.contains(model.id)) {
            downloadStates_.insert(model.id, isOnDisk(model)
                                                 ? AIModelDownloadState::downloaded()
                                                 : AIModelDownloadState::notDownloaded());
        }
    }
    for (const AIModel& model : models) {
        const auto state = downloadStates_.constFind(model.id);
        if (state == downloadStates_.cend() || state->kind != AIModelDownloadState::Kind::failed) {
            continue;
        }
        const auto before = previous.constFind(model.id);
        if (before == previous.cend() || (before->sha256Checksum == model.sha256Checksum &&
                                          before->downloadUrl == model.downloadUrl)) {
            // The same file would fail again.
            continue;
        }
        downloadStates_.insert(model.id, isOnDisk(model) ? AIModelDownloadState::downloaded()
                                                         : AIModelDownloadState::notDownloaded());
        retries_.erase(model.id);
    }
    emit downloadStatesChanged();
    refreshReadiness();
    autoDownloadModels();
    pruneUnusedModelDirectories();
}

QFuture<void> AIService::loadModelCatalog() {
    const DeviceCapabilities device = env_.probeDevice ? env_.probeDevice() : DeviceCapabilities{};
    // A kept catalogue that cannot serve a model the application downloads (one from before
    // the catalogue had digests) is fetched again, however fresh.
    if (!availableModels_.isEmpty() && catalogServesDownloads() &&
        isCatalogCacheFresh(CatalogFetchRecord::read(QSettings()), device, now())) {
        qCInfo(lcAi) << "[AIService] Skipping catalog fetch; last fetch is within TTL and "
                        "hardware/app version are unchanged";
        return QtFuture::makeReadyFuture();
    }
    const auto fail = [](const QString& description) {
        qCWarning(lcAi).noquote() << "[AIService] Failed to load model catalog: " + description;
        qCWarning(lcAi) << "[AIService] Model selection will be unavailable until catalog loads";
    };
    if (!env_.fetchCatalog) {
        fail(QStringLiteral("no catalogue source"));
        return QtFuture::makeReadyFuture();
    }
    QFuture<CatalogResult> fetched = env_.fetchCatalog(device);
    return thenOn(
        this, fetched, [this, device, fail](const CatalogResult& result) {
            if (!result) {
                fail(result.error());
                return;
            }
            QSet<QString> local;
            for (const AIModel& model : availableModels_) {
                const auto state = downloadStates_.constFind(model.id);
                if (isOnDisk(model) || (state != downloadStates_.cend() &&
                                        state->kind == AIModelDownloadState::Kind::downloading)) {
                    local.insert(model.id);
                }
            }
            const QList<AIModel> usable = mergeCatalog(*result, availableModels_, local);
            if (env_.rows) {
                for (const AIModel& model : usable) {
                    if (auto written = env_.rows->upsert(model); !written) {
                        qCWarning(lcAi).noquote()
                            << "[LocalDataService] upsertAiModel failed: " + written.error();
                    }
                }
            }
            applyCatalog(usable);
            QSettings settings;
            CatalogFetchRecord::write(settings, device, now());
            qCInfo(lcAi).noquote()
                << QStringLiteral(
                       "[AIService] Loaded %1 fetched model(s), %2 usable model(s) after "
                       "local reconciliation")
                       .arg(result->size())
                       .arg(usable.size());
        });
}

std::optional<AIModel> AIService::downloadedModel(AIModelMode mode) const {
    QList<AIModel> downloaded;
    for (const AIModel& model : availableModels_) {
        if (isOnDisk(model)) {
            downloaded.append(model);
        }
    }
    return chooseModel(mode, downloaded, selectedModelId());
}

void AIService::refreshReadiness() {
    isReady_ = downloadedModel(AIModelMode::balanced).has_value();
    emit isReadyChanged();
}

void AIService::pruneUnusedModelDirectories() {
    if (modelsDirectory_.isEmpty() || !QFileInfo::exists(modelsDirectory_)) {
        return;
    }
    if (availableModels_.isEmpty()) {
        qCInfo(lcAi) << "[AIService] Skipping model prune: catalog is empty";
        return;
    }
    QSet<QString> keep = defaultModelIds(availableModels_);
    for (const AIModel& model : availableModels_) {
        if (model.isRecommended) {
            keep.insert(model.id);
        }
    }
    if (const QString selected = selectedModelId(); !selected.isEmpty()) {
        keep.insert(selected);
    }
    if (activeModel_) {
        keep.insert(activeModel_->id);
    }
    for (auto it = downloadStates_.cbegin(); it != downloadStates_.cend(); ++it) {
        if (it->kind == AIModelDownloadState::Kind::downloading) {
            keep.insert(it.key());
        }
    }
    const QDir folder(modelsDirectory_);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (keep.contains(name)) {
            continue;
        }
        qCInfo(lcAi).noquote() << "[AIService] Pruning unused model directory: " + name;
        const bool removed = entry.isDir() && !entry.isSymLink()
                                 ? QDir(entry.absoluteFilePath()).removeRecursively()
                                 : QFile::remove(entry.absoluteFilePath());
        if (!removed) {
            qCWarning(lcAi).noquote()
                << QStringLiteral("[AIService] Failed to delete pruned directory %1: not removed")
                       .arg(name);
            continue;
        }
        for (const AIModel& model : availableModels_) {
            if (model.id == name) {
                setState(name, AIModelDownloadState::notDownloaded());
                break;
            }
        }
    }
}

}  // namespace corvanta::desktop
