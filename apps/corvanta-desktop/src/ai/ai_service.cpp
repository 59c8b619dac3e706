/*
 * Keeps the model folder, the catalogue and the download states in step. The constructor settles
 * on a private folder; startup then migrates old models, applies the stored catalogue, loads the
 * current one and prepares the default engine. applyStoredModels and applyCatalog replace
 * `availableModels_`, derive `downloadStates_` from what is on disk and refresh the readiness.
 * Pruning deletes folders that nothing needs any more. An empty `modelsDirectory_` means there is
 * no usable folder, and the disk work then does nothing.
 */
#include "ai/ai_service.hpp"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ai/ai_log.hpp"
#include "ai/model_selection.hpp"
#include "data/deliver_when_done.hpp"
#include "store/core_bootstrap.hpp"

namespace corvanta::desktop {

namespace {

namespace fs = std::filesystem;

// Uses Qt's file name encoding, as nameOf does on the way back, so a name read from disk can be
// compared with a model identifier.
fs::path pathOf(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString nameOf(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.filename().native()));
}

// What the system says of the failure ("Permission denied").
QString describe(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message());
}

// The failure with its kind and number ("Permission denied (generic 13)").
QString fullText(const std::error_code& error) {
    return QStringLiteral("%1 (%2 %3)")
        .arg(describe(error), QString::fromLatin1(error.category().name()))
        .arg(error.value());
}

bool isHidden(const fs::path& entry) {
    return entry.filename().native().starts_with('.');
}

// Whether anything (a dangling link too) is at `path`.
std::expected<bool, std::error_code> anythingAt(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // A path that does not exist may set `error` too, but that is an answer and not a failure;
    // other errors leave the question open.
    if (error && status.type() != fs::file_type::not_found) {
        return std::unexpected(error);
    }
    return fs::exists(status);
}

// A rename; across file systems a copy then the source deleted, where a copy that fails
// leaves nothing at `to`.
std::error_code moveEntry(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    // Success leaves here as well, with an empty code. Only a rename between file systems goes on
    // to the copy.
    if (error != std::errc::cross_device_link) {
        return error;
    }
    error.clear();
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        // The clean-up has its own error variable so that the reason the copy failed is what the
        // caller gets. Without the clean-up, half a model at `to` would count as already migrated
        // next time.
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return error;
    }
    // The copy is complete by now, so a source that cannot be deleted does not make the move a
    // failure.
    std::error_code ignored;
    fs::remove_all(from, ignored);
    return {};
}

}  // namespace

AIService::AIService(Environment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      stopping_(std::make_shared<std::atomic<bool>>(false)) {
    transfers_.setMaxThreadCount(4);
    generations_.setMaxThreadCount(2);
    connect(this, &AIService::downloadsSettled, this, &AIService::prepareDefaultEngine);
    // The clock can be supplied by the environment; the default counts seconds since 1970 with
    // milliseconds as the fraction, so 1500 ms is 1.5.
    if (!env_.now) {
        env_.now = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    }
    // Model files must not come from a folder others can write to: without a private folder
    // there is no on-device AI.
    if (!env_.modelsRoot.isEmpty() &&
        CorvantaCoreBootstrap::ensurePrivateDirectory(env_.modelsRoot) &&
        CorvantaCoreBootstrap::ensurePrivateDirectory(env_.modelsRoot + QStringLiteral("/llm"))) {
        // Set only once both folders have passed, so a path that is not empty stands for a folder
        // that was private at the start.
        modelsDirectory_ = env_.modelsRoot + QStringLiteral("/llm");
        renameLegacyModelFolders(modelsDirectory_);
    } else {
        qCWarning(lcAi) << "[AIService] No private model folder; on-device AI is off";
    }
}

// The flag goes up before the waits so that work which looks at it can end early. Both pools are
// drained here, before the members are destroyed.
AIService::~AIService() {
    stopping_->store(true);
    transfers_.waitForDone();
    generations_.waitForDone();
}

double AIService::now() const {
    return env_.now();
}

// Gives <folder>/<id>/<filename>, and an empty text without a model folder. The names are not
// checked here; isOnDisk does that before it calls this.
QString AIService::modelPath(const AIModel& model) const {
    if (modelsDirectory_.isEmpty()) {
        return {};
    }
    return modelsDirectory_ + u'/' + model.id + u'/' + model.filename;
}

// The identifier and file name come from the catalogue and become parts of a path. Names such as
// ".." or "a/b" would lead out of the model's own folder, and a null character would end the path
// early for the system.
bool AIService::isPlainName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

// Answers whether a regular file is there, nothing about its content: neither size nor digest is
// looked at.
bool AIService::isOnDisk(const AIModel& model) const {
    if (modelsDirectory_.isEmpty() || !isPlainName(model.id) || !isPlainName(model.filename)) {
        return false;
    }
    return QFileInfo(modelPath(model)).isFile();
}

// Emits the signal on each call, even when the state is the same as before.
void AIService::setState(const QString& id, AIModelDownloadState state) {
    downloadStates_.insert(id, std::move(state));
    emit downloadStatesChanged();
}

// Read from the settings each time, so a new choice counts without a restart.
QString AIService::selectedModelId() const {
    return currentModelId(QSettings().value(QStringLiteral("ai_selected_model")).toString());
}

// The migration comes before the catalogue is applied, because the download states are derived
// from the files in the folder. The returned future finishes even if reading or fetching failed,
// since those failures are only logged.
QFuture<void> AIService::startup() {
    migrateLegacyModels();
    // Folders the migration brought in may still bear a model's earlier identifier.
    if (!modelsDirectory_.isEmpty()) {
        renameLegacyModelFolders(modelsDirectory_);
    }
    // The stored catalogue comes from the database queue; the cloud's is fetched once it is
    // applied. The start ends with the default engine prepared (cancelled if this goes first).
    auto started = std::make_shared<QPromise<void>>();
    started->start();
    QFuture<void> done = started->future();
    // Without a row store the start goes on with an empty list, along the same path.
    QFuture<QList<AIModel>> reading =
        env_.rows ? env_.rows->list() : QtFuture::makeReadyFuture(QList<AIModel>{});
    thenOn(this, std::move(reading), [this, started](const QFuture<QList<AIModel>>& read) {
        QList<AIModel> stored;
        // result() rethrows an exception from the reading; `stored` then stays empty and the start
        // continues with the fetch.
        try {
            stored = read.result();
        } catch (const std::exception& failure) {
            qCWarning(lcAi).noquote() << "[AIService] Could not read the cached models: " +
                                             QString::fromUtf8(failure.what());
        }
        applyStoredModels(stored);
        qCInfo(lcAi).noquote() << QStringLiteral(
                                      "[AIService] Loaded %1 cached models from database on "
                                      "startup")
                                      .arg(stored.size());
        // Downloads are started before the pruning, which spares the folders of models in the
        // downloading state.
        autoDownloadModels();
        pruneUnusedModelDirectories();
        thenOn(this, loadModelCatalog(), [this, started] {
            prepareDefaultEngine();
            startSupervisor();
            started->finish();
        });
    });
    return done;
}

// Sets the state of each listed model afresh from the disk. applyCatalog, in contrast, leaves
// states that are already known alone.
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
    // The old entries are collected before the list is replaced, to tell below whether a model's
    // file changed. With duplicate identifiers the first entry counts.
    QHash<QString, AIModel> previous;
    for (const AIModel& model : availableModels_) {
        if (!previous.contains(model.id)) {
            previous.insert(model.id, model);
        }
    }
    availableModels_ = models;
    emit availableModelsChanged();
    for (const AIModel& model : models) {
        // A known state stays, so a new catalogue does not reset a download in progress.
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
        // A failed model is given another chance only if its digest or address differs from the
        // previous catalogue's. If neither changed, it stays failed; with a new digest its state
        // is taken from the disk and its entry in `retries_` is dropped.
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
    const DeviceCapabilities device =
        env_.catalogue ? env_.catalogue->probeDevice() : DeviceCapabilities{};
    // A kept catalogue that cannot serve a model the application downloads (one from before
    // the catalogue had digests) is fetched again, however fresh.
    if (!availableModels_.isEmpty() && catalogServesDownloads() &&
        isCatalogCacheFresh(CatalogFetchRecord::read(QSettings()), device, now())) {
        qCInfo(lcAi) << "[AIService] Skipping catalog fetch; last fetch is within TTL and "
                        "hardware/app version are unchanged";
        return QtFuture::makeReadyFuture();
    }
    // A failure is logged and the future still finishes normally, so callers continue but cannot
    // tell from it whether the catalogue arrived.
    const auto fail = [](const QString& description) {
        qCWarning(lcAi).noquote() << "[AIService] Failed to load model catalog: " + description;
        qCWarning(lcAi) << "[AIService] Model selection will be unavailable until catalog loads";
    };
    if (!env_.catalogue) {
        fail(QStringLiteral("no catalogue source"));
        return QtFuture::makeReadyFuture();
    }
    QFuture<CatalogResult> fetched = env_.catalogue->fetchCatalog(device);
    return thenOn(
        this, fetched, [this, device, fail](const CatalogResult& result) {
            if (!result) {
                fail(result.error());
                return;
            }
            // Collects the models whose file is present or on its way, so that mergeCatalog can
            // take them into account along with the previous list.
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
                // Queued: nothing reads the rows back before the next start.
                for (const AIModel& model : usable) {
                    thenOn(this, env_.rows->upsert(model),
                           [](const std::expected<void, QString>& written) {
                               if (!written) {
                                   qCWarning(lcAi).noquote()
                                       << "[LocalDataService] upsertAiModel failed: " +
                                              written.error();
                               }
                           });
                }
            }
            applyCatalog(usable);
            // Written only after a successful fetch, so a failed one does not count as fresh and
            // the next load can try again.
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

// The files are checked on disk at each call rather than taken from `downloadStates_`, so a file
// deleted meanwhile is not chosen.
std::optional<AIModel> AIService::downloadedModel(AIModelMode mode) const {
    QList<AIModel> downloaded;
    for (const AIModel& model : availableModels_) {
        if (isOnDisk(model)) {
            downloaded.append(model);
        }
    }
    return chooseModel(mode, downloaded, selectedModelId());
}

// Ready means that a downloaded model can be chosen for the balanced mode. The signal is sent even
// if the value stays the same.
void AIService::refreshReadiness() {
    isReady_ = downloadedModel(AIModelMode::balanced).has_value();
    emit isReadyChanged();
}

void AIService::migrateLegacyModels() {
    if (env_.legacyModelsDirectory.isEmpty()) {
        return;
    }
    const fs::path legacy = pathOf(env_.legacyModelsDirectory);
    const auto legacyExists = anythingAt(legacy);
    // No legacy folder is the normal case and ends silently; a folder that cannot be examined is
    // logged below.
    if (legacyExists && !*legacyExists) {
        return;
    }
    const auto fail = [](const QString& description) {
        qCWarning(lcAi).noquote() << "[AIService] Legacy model migration failed (non-fatal): " +
                                         description;
    };
    if (!legacyExists) {
        fail(describe(legacyExists.error()));
        return;
    }
    // Models go only to a private folder (made again when it went since the service started).
    if (modelsDirectory_.isEmpty() ||
        !CorvantaCoreBootstrap::ensurePrivateDirectory(env_.modelsRoot) ||
        !CorvantaCoreBootstrap::ensurePrivateDirectory(modelsDirectory_)) {
        fail(QStringLiteral("the model folder cannot be made private"));
        return;
    }
    const fs::path models = pathOf(modelsDirectory_);
    std::error_code error;
    fs::directory_iterator entries(legacy, error);
    // increment reports through `error`, so a listing that breaks off ends the loop and is handled
    // after it.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& entry = entries->path();
        // A link would have the models read from wherever it points: it stays, and goes with
        // the legacy folder (the link only).
        if (isHidden(entry) || entries->is_symlink(error)) {
            continue;
        }
        // is_symlink returns false when it fails, so without this test an entry of unknown type
        // would be moved.
        if (error) {
            break;
        }
        const fs::path destination = models / entry.filename();
        const auto taken = anythingAt(destination);
        if (!taken) {
            error = taken.error();
            break;
        }
        // A model already in the current store wins; the legacy copy stays behind and goes with
        // its folder.
        if (*taken) {
            continue;
        }
        if (error = moveEntry(entry, destination); error) {
            break;
        }
        qCInfo(lcAi).noquote() << "[AIService] Migrated model " + nameOf(entry) +
                                      " to current model store";
    }
    // After an error the legacy folder is kept, so entries not yet moved can be tried at the next
    // start. Deleting it is right only after the loop has dealt with the whole listing.
    if (error) {
        fail(describe(error));
        return;
    }
    fs::remove_all(legacy, error);
}

void AIService::pruneUnusedModelDirectories() {
    if (modelsDirectory_.isEmpty() || !QFileInfo::exists(modelsDirectory_)) {
        return;
    }
    // With an empty catalogue nearly all folders would look unused, and downloaded models would be
    // lost.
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
    // The user's choice is kept even if the catalogue does not list it.
    if (const QString selected = selectedModelId(); !selected.isEmpty()) {
        keep.insert(selected);
    }
    if (activeModel_) {
        keep.insert(activeModel_->id);
    }
    // Deleting the folder of a running download would take the file away from under it.
    for (auto it = downloadStates_.cbegin(); it != downloadStates_.cend(); ++it) {
        if (it->kind == AIModelDownloadState::Kind::downloading) {
            keep.insert(it.key());
        }
    }
    // The whole listing first: entries are deleted only once it was read without failure.
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator listing(pathOf(modelsDirectory_), error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        if (!isHidden(listing->path())) {
            entries.push_back(listing->path());
        }
    }
    if (error) {
        qCWarning(lcAi).noquote() << "[AIService] Failed to scan models directory for pruning: " +
                                         fullText(error);
        return;
    }
    for (const fs::path& entry : entries) {
        // modelPath names a model's folder after its identifier, which is why names can be
        // compared with `keep`. Anything else in the folder that is not hidden is deleted as well.
        const QString name = nameOf(entry);
        if (keep.contains(name)) {
            continue;
        }
        qCInfo(lcAi).noquote() << "[AIService] Pruning unused model directory: " + name;
        // A link goes itself, never what it points at.
        fs::remove_all(entry, error);
        if (error) {
            qCWarning(lcAi).noquote()
                << QStringLiteral("[AIService] Failed to delete pruned directory %1: %2")
                       .arg(name, fullText(error));
            error.clear();
            continue;
        }
        // Only models still in the catalogue have their state reset; deleting a folder that
        // belongs to none of them changes no state.
        for (const AIModel& model : availableModels_) {
            if (model.id == name) {
                setState(name, AIModelDownloadState::notDownloaded());
                break;
            }
        }
    }
}

}  // namespace corvanta::desktop

#include "moc_ai_service.cpp"
