/*
 * Decides which model files to fetch, fetches them in the background and checks that files on disk
 * still match the catalogue's digests. A download passes the checks in startDownload, runs on the
 * transfer pool and returns through the object's event queue to finishDownload, which updates
 * state, retry records and the caller's future. Serial numbers tie queued progress reports to
 * their own run. Failed models stay failed until retryFailedDownloads releases them, while entries
 * refused up front are remembered by content and skipped. An intact file is remembered by digest,
 * size and time, so hashing is repeated only after a change.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "ai/ai_log.hpp"
#include "ai/ai_service.hpp"
#include "ai/model_selection.hpp"
#include "ai/verified_transfer.hpp"
#include "base/hash.hpp"
#include "data/deliver_when_done.hpp"
#include "net/cloud_address.hpp"
#include "net/url_session.hpp"

#ifndef CORVANTA_MODEL_HUB_HOSTS
// A comma-separated list of exact host names that a build can define; empty parts are skipped, so
// "one,,two" gives two hosts.
#define CORVANTA_MODEL_HUB_HOSTS ""
#endif
#ifndef CORVANTA_MODEL_DELIVERY_DOMAIN
// A single domain and not a list; isAllowedDownloadURL accepts it together with its subdomains.
#define CORVANTA_MODEL_DELIVERY_DOMAIN ""
#endif

namespace corvanta::desktop {

ModelHubHosts ModelHubHosts::configured() {
    return ModelHubHosts{
        QString::fromUtf8(CORVANTA_MODEL_HUB_HOSTS).split(u',', Qt::SkipEmptyParts),
        QString::fromUtf8(CORVANTA_MODEL_DELIVERY_DOMAIN)};
}

// Adds the local cloud address only in a development build and only if it is a loopback HTTP
// address. Otherwise loopbackCloud stays as configured() left it.
ModelHubHosts ModelHubHosts::configured(const QString& cloudApiUrl) {
    ModelHubHosts hosts = configured();
    const QUrl cloud(cloudApiUrl, QUrl::StrictMode);
    if (isDevelopmentBuild() && isLoopbackHttpAddress(cloud)) {
        hosts.loopbackCloud = cloud;
    }
    return hosts;
}

// Addresses with user information are refused outright. The rest must either match the loopback
// cloud or use https with a listed host, the delivery domain or one of its subdomains.
bool isAllowedDownloadURL(const QUrl& url, const ModelHubHosts& allowed) {
    if (!url.isValid() || !url.userInfo().isEmpty()) {
        return false;
    }
    // The loopback names all reach this machine, so any of them reaches the cloud's port.
    if (!allowed.loopbackCloud.isEmpty() && isLoopbackHttpAddress(allowed.loopbackCloud) &&
        isLoopbackHttpAddress(url)) {
        // Here the port alone decides, ahead of the https test, so plain HTTP works against a
        // local cloud. The default of 80 makes an address without a port equal to one that names
        // port 80.
        return url.port(80) == allowed.loopbackCloud.port(80);
    }
    if (url.scheme().toLower() != u"https") {
        return false;
    }
    const QString host = url.host().toLower();
    if (host.isEmpty()) {
        return false;
    }
    for (const QString& name : allowed.hosts) {
        if (host == name.toLower()) {
            return true;
        }
    }
    const QString domain = allowed.deliveryDomain.toLower();
    // The added dot limits the match to real subdomains: for a domain "hub", "cdn.hub" passes and
    // "myhub" does not.
    return !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
}

// Tests only the form, 64 hexadecimal digits in either case, so later comparisons of digests have
// to ignore case.
bool isSha256Hex(const QString& text) {
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

// Reads the file in pieces of up to 1 MiB, so a model of gigabytes is never held in memory whole.
// It blocks until the end of the file, and a failure to open or read returns the file's error text
// in place of a digest.
std::expected<QString, QString> sha256Hex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(file.errorString());
    }
    corvanta_base::hash::Sha256Hasher hash;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) {
            return std::unexpected(file.errorString());
        }
        if (n == 0) {
            break;
        }
        // Only the first n bytes are hashed; the rest of the buffer is uninitialised or left over
        // from the previous read.
        hash.update(std::string_view(chunk.constData(), static_cast<size_t>(n)));
    }
    return QString::fromStdString(hash.finish_hex());
}

// The wait doubles with each failure up to one day: 300 seconds for zero or one failure, 600 for
// two, 1200 for three, 76800 for nine and 86400 from ten on. Clamping the exponent keeps it in
// range for any count.
double AIService::retryDelaySeconds(int failures) {
    constexpr double first = 300;
    constexpr double longest = 86400;
    return std::min(longest, first * std::exp2(std::clamp(failures - 1, 0, 20)));
}

// What went wrong in a transfer. `general`: not one of the service's own failures (transport,
// file system); it is logged as such and passed on as `downloadFailed`.
struct AIService::TransferFailure {
    AIServiceError error;
    bool general = false;
};

namespace {

constexpr auto kDownloadAttemptPrefix = "ai_last_download_attempt_";

// What of a catalogue entry decides whether its download is refused before any fetch.
QString refusalKey(const AIModel& model) {
    // A new address or digest gives a new key, so a corrected catalogue entry is tried again
    // although its predecessor was refused. A change of name alone does not.
    return model.id + u'\n' + model.downloadUrl + u'\n' + model.sha256Checksum;
}

}  // namespace

// Lists the default models in catalogue order, then the selected model unless it is already among
// them. A selected id that the catalogue does not contain adds nothing.
QList<AIModel> AIService::downloadCandidates() const {
    const QSet<QString> defaults = defaultModelIds(availableModels_);
    QList<AIModel> candidates;
    QSet<QString> ids;
    for (const AIModel& model : availableModels_) {
        if (defaults.contains(model.id)) {
            candidates.append(model);
            ids.insert(model.id);
        }
    }
    const QString selected = selectedModelId();
    if (!selected.isEmpty() && !ids.contains(selected)) {
        for (const AIModel& model : availableModels_) {
            if (model.id == selected) {
                candidates.append(model);
                break;
            }
        }
    }
    return candidates;
}

// True when each candidate is on disk or has a well-formed digest and some address. Whether the
// address is allowed is left to startDownload. With no candidates at all the answer is true.
bool AIService::catalogServesDownloads() const {
    const QList<AIModel> candidates = downloadCandidates();
    return std::all_of(candidates.cbegin(), candidates.cend(), [this](const AIModel& model) {
        return isOnDisk(model) ||
               (isSha256Hex(model.sha256Checksum) && !model.downloadUrl.isEmpty());
    });
}

namespace {

// The digest, size and modification time of a file, as recorded when it was found intact.
QString intactStamp(const QString& checksum, const QFileInfo& file) {
    // The digest is part of the stamp, so a catalogue that names a new digest makes the old record
    // useless even if the file is untouched. Lower case keeps a mere change of spelling from
    // causing another hash.
    return QStringLiteral("%1 %2 %3")
        .arg(checksum.toLower())
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch());
}

}  // namespace

void AIService::recordIntactModelFile(const AIModel& model) {
    intactFiles_.insert(model.id, intactStamp(model.sha256Checksum, QFileInfo(modelPath(model))));
}

// Answers at once from the recorded stamp where it can, and otherwise starts a hash in the
// background and reports `checking`; modelFileHashed then continues. An entry without a valid
// digest has nothing to be compared with, so its file is dropped and reported as `changed`.
AIService::ModelFileCheck AIService::checkModelFile(const AIModel& model, AIModelMode mode) {
    const QString path = modelPath(model);
    const QString stamp = intactStamp(model.sha256Checksum, QFileInfo(path));
    if (!isSha256Hex(model.sha256Checksum)) {
        dropChangedModelFile(model, QStringLiteral("no valid SHA256 checksum"));
        return ModelFileCheck::changed;
    }
    if (intactFiles_.value(model.id) == stamp) {
        return ModelFileCheck::intact;
    }
    // One hash per model at a time. The mode is stored even when a hash is already running, so the
    // engine is configured with the mode asked for last.
    const bool running = checkingFiles_.contains(model.id);
    checkingFiles_.insert(model.id, mode);
    if (running) {
        return ModelFileCheck::checking;
    }
    // Hashing a model of gigabytes takes seconds: never on the GUI thread.
    QFuture<std::expected<QString, QString>> digest =
        QtConcurrent::run(&fileChecks_, [path] { return sha256Hex(path); });
    thenOn(this, digest, [this, model, stamp](const std::expected<QString, QString>& found) {
        modelFileHashed(model, stamp, found);
    });
    return ModelFileCheck::checking;
}

void AIService::modelFileHashed(const AIModel& model, const QString& stamp,
                                const std::expected<QString, QString>& digest) {
    // Taking the entry out both fetches the latest mode and marks the check as over, so the next
    // checkModelFile may start a new hash.
    const AIModelMode mode = checkingFiles_.take(model.id);
    if (digest && digest->compare(model.sha256Checksum, Qt::CaseInsensitive) == 0) {
        // The size and time it had when the hash began: a file changed since is hashed again.
        intactFiles_.insert(model.id, stamp);
        configureEngine(mode);
        return;
    }
    dropChangedModelFile(model, digest ? *digest : digest.error());
    // Noted before the resets, so engineChanged is emitted only if there was an engine or active
    // model to lose, and its listeners already find both gone.
    const bool changed = llmEngine_ || activeModel_;
    llmEngine_.reset();
    activeModel_.reset();
    if (changed) {
        emit engineChanged();
    }
    autoDownloadModels();
}

// Forgets the intact record along with the file, so no stamp outlives the file it describes, and
// sets the state to not downloaded before readiness is worked out again.
void AIService::dropChangedModelFile(const AIModel& model, const QString& digest) {
    qCWarning(lcAi).noquote()
        << QStringLiteral(
               "[AIService] The file of %1 no longer matches its SHA256 checksum "
               "(%2); removing it to download it again")
               .arg(model.name, digest);
    intactFiles_.remove(model.id);
    QFile::remove(modelPath(model));
    setState(model.id, AIModelDownloadState::notDownloaded());
    refreshReadiness();
}

// Starts each candidate that is neither on disk, refused for its entry, running nor failed. Failed
// ones are left to retryFailedDownloads, because starting them here would bypass the growing wait.
void AIService::autoDownloadModels() {
    for (const AIModel& model : downloadCandidates()) {
        if (isOnDisk(model) || refusedEntries_.contains(refusalKey(model))) {
            continue;
        }
        const auto state = downloadStates_.constFind(model.id);
        if (state != downloadStates_.cend() &&
            (state->kind == AIModelDownloadState::Kind::downloading ||
             state->kind == AIModelDownloadState::Kind::failed)) {
            continue;
        }
        qCInfo(lcAi).noquote() << "[AIService] Triggering auto-download of model: " + model.name;
        // The time is written before the download starts, so the wait between attempts counts from
        // the start of an attempt. Being in QSettings, it outlasts the process.
        QSettings().setValue(QLatin1String(kDownloadAttemptPrefix) + model.id, now());
        QFuture<DownloadResult> download = downloadModel(model);
        thenOn(this, download, [name = model.name](const DownloadResult& result) {
            if (!result) {
                qCWarning(lcAi).noquote()
                    << QStringLiteral("[AIService] Failed to auto-download model %1: %2")
                           .arg(name, result.error().description());
            }
        });
    }
}

// Resets failed candidates whose wait is over to not downloaded, then lets autoDownloadModels
// start them in one pass. Without that reset autoDownloadModels would skip them as failed.
void AIService::retryFailedDownloads() {
    const double current = now();
    const QSettings settings;
    bool cleared = false;
    for (const AIModel& model : downloadCandidates()) {
        const auto state = downloadStates_.constFind(model.id);
        if (state == downloadStates_.cend() || state->kind != AIModelDownloadState::Kind::failed ||
            isOnDisk(model)) {
            continue;
        }
        const RetryRecord record =
            retries_.contains(model.id) ? retries_.at(model.id) : RetryRecord{};
        // A file that did not match its digest would not match again; only a catalogue with
        // another address or digest for the model tries again.
        if (!record.mismatchChecksum.isEmpty() && record.mismatchUrl == model.downloadUrl &&
            record.mismatchChecksum == model.sha256Checksum) {
            continue;
        }
        const double last =
            settings.value(QLatin1String(kDownloadAttemptPrefix) + model.id, 0.0).toDouble();
        // After three failures the wait is 1200 seconds: an attempt begun 900 seconds ago is left
        // alone, one begun 1200 seconds ago is tried again.
        if (current - last < retryDelaySeconds(record.failures)) {
            continue;
        }
        qCInfo(lcAi).noquote() << "[AIService] Retrying previously-failed model download: " +
                                      model.name;
        setState(model.id, AIModelDownloadState::notDownloaded());
        cleared = true;
    }
    if (cleared) {
        autoDownloadModels();
    }
}

// At most one download per model: a second call while one is running gets the same future. The
// returned future may already be finished, since startDownload can refuse at once.
QFuture<AIService::DownloadResult> AIService::downloadModel(const AIModel& model) {
    if (const auto running = modelDownloadTasks_.find(model.id);
        running != modelDownloadTasks_.end()) {
        return running->second;
    }
    auto promise = std::make_shared<QPromise<DownloadResult>>();
    QFuture<DownloadResult> future = promise->future();
    promise->start();
    // Must come before startDownload, which removes this entry when it refuses. Stored afterwards,
    // a finished failure would be handed to every later caller for this model.
    modelDownloadTasks_.insert_or_assign(model.id, future);
    startDownload(model, promise);
    return future;
}

void AIService::startDownload(const AIModel& model,
                              const std::shared_ptr<QPromise<DownloadResult>>& promise) {
    // `ofTheEntry`: the refusal follows from the catalogue entry alone, so it would come again.
    const auto refuse = [&](AIServiceError error, bool ofTheEntry = true) {
        // A refusal happens before the state is set to downloading, so it leaves state, retry
        // count and activity list untouched. Remembering the entry is what stops
        // autoDownloadModels from asking again.
        if (ofTheEntry) {
            refusedEntries_.insert(refusalKey(model));
        }
        modelDownloadTasks_.erase(model.id);
        promise->addResult(DownloadResult(std::unexpected(std::move(error))));
        promise->finish();
    };
    // The checks run from the address to the digest to the local folder, and the first to fail
    // names the error.
    const QUrl url(model.downloadUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        refuse(AIServiceError::make(AIServiceErrorKind::downloadFailed,
                                    QStringLiteral("Invalid URL")));
        return;
    }
    if (!isAllowedDownloadURL(url, env_.hosts)) {
        refuse(AIServiceError::make(AIServiceErrorKind::untrustedDownloadDomain,
                                    transferUrlText(url)));
        return;
    }
    // Without a digest to check against, any file would be accepted.
    if (!isSha256Hex(model.sha256Checksum)) {
        refuse(AIServiceError::make(AIServiceErrorKind::downloadFailed,
                                    QStringLiteral("No valid SHA256 checksum for the model")));
        return;
    }
    // The id becomes a folder name under modelsDirectory_, so it has to be a plain name before any
    // path is built from it.
    if (modelsDirectory_.isEmpty() || !isPlainName(model.id) || !isPlainName(model.filename)) {
        // The folder may be there next time.
        refuse(AIServiceError::make(AIServiceErrorKind::downloadFailed,
                                    QStringLiteral("No model folder for the model")),
               false);
        return;
    }

    const QUuid activity = QUuid::createUuid();
    if (env_.activities) {
        env_.activities->add(activity, model.id, QStringLiteral("Downloading ") + model.name);
    }
    // Each run gets its own number, which lets applyProgress tell its reports from those of an
    // earlier run of the same model.
    const quint64 serial = nextSerial_++;
    runningSerials_.insert_or_assign(model.id, serial);
    setState(model.id, AIModelDownloadState::downloading(0));

    const QString folder = modelsDirectory_ + u'/' + model.id;
    if (!QDir().mkpath(folder)) {
        // The activity and the downloading state already exist here, so the failure must go
        // through finishDownload to undo them; refuse would leave both behind.
        finishDownload(model, activity, serial,
                       std::unexpected(TransferFailure{
                           AIServiceError::make(AIServiceErrorKind::downloadFailed,
                                                QStringLiteral("cannot create the model folder")),
                           true}),
                       promise);
        return;
    }

    // What the transfer needs is copied into locals, so the work on the pool thread reads no
    // members of this object.
    const UrlSession* session = env_.session ? env_.session : &UrlSession::shared();
    const ModelHubHosts hosts = env_.hosts;
    const QString destination = modelPath(model);
    const QString checksum = model.sha256Checksum;
    const QString name = model.name;
    // The request gets only a raw pointer to this flag; the shared pointer captured by the
    // transfer keeps the flag alive until the transfer ends.
    const std::shared_ptr<std::atomic<bool>> stopping = stopping_;
    const QPointer<AIService> self(this);
    const QString id = model.id;
    // Progress reaches the GUI thread at most once per hundredth.
    const auto report = [self, id, activity, serial](double fraction) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, activity, serial, fraction] {
                if (self) {
                    self->applyProgress(id, activity, serial, fraction);
                }
            },
            Qt::QueuedConnection);
    };
    const auto transfer = [session, hosts, url, destination, checksum, name, stopping,
                           report]() -> std::expected<void, TransferFailure> {
        VerifiedTransferRequest request;
        request.url = url;
        request.destination = destination;
        request.expectedSha256 = checksum;
        // Addresses met during the transfer face the same rule as the catalogue's own, so an
        // allowed first address does not vouch for a different one that follows.
        request.allowUrl = [hosts](const QUrl& hop) { return isAllowedDownloadURL(hop, hosts); };
        request.stallTimeout = std::chrono::seconds(60);
        request.timeout = std::chrono::hours(6);
        request.progress = report;
        request.stopping = stopping.get();
        const auto done = transferVerified(*session, request);
        using Kind = VerifiedTransferFailure::Kind;
        // A refused address is not logged as a response, and a status of 0 means there is none to
        // report.
        if (done || done.error().kind != Kind::refusedAddress) {
            const int status = done ? done->status : done.error().status;
            if (status != 0) {
                qCInfo(lcAi).noquote()
                    << QStringLiteral(
                           "[AIService] Download response for %1: status code %2, URL: %3")
                           .arg(name)
                           .arg(status)
                           .arg(transferUrlText(done ? done->finalUrl : done.error().url));
            }
        }
        if (done) {
            qCInfo(lcAi).noquote() << "[AIService] SHA256 verified for " + name;
            return {};
        }
        const VerifiedTransferFailure& failure = done.error();
        // Each kind becomes the service's own error. Only transport and file failures leave the
        // switch, and they are marked `general` below with their message kept for the log.
        switch (failure.kind) {
            case Kind::refusedAddress:
                return std::unexpected(TransferFailure{AIServiceError::make(
                    AIServiceErrorKind::untrustedDownloadDomain, transferUrlText(failure.url))});
            case Kind::status:
                return std::unexpected(TransferFailure{AIServiceError::make(
                    AIServiceErrorKind::downloadFailed,
                    QStringLiteral("Server returned status code %1").arg(failure.status))});
            case Kind::mismatch:
                return std::unexpected(TransferFailure{AIServiceError::make(
                    AIServiceErrorKind::checksumMismatch, checksum, failure.digest)});
            case Kind::transport:
            case Kind::file:
                break;
        }
        return std::unexpected(TransferFailure{
            AIServiceError::make(AIServiceErrorKind::downloadFailed, failure.message), true});
    };
    // The outcome always comes back through the GUI thread's queue, also when the transfer
    // ends before this call returns, so no caller sees a download end inside its own call.
    (void)QtConcurrent::run(&transfers_, [self, transfer, model, activity, serial, promise] {
        std::expected<void, TransferFailure> outcome = transfer();
        QMetaObject::invokeMethod(
            self.data(),
            [self, model, activity, serial, promise, outcome = std::move(outcome)] {
                if (self) {
                    self->finishDownload(model, activity, serial, outcome, promise);
                }
            },
            Qt::QueuedConnection);
    });
}

void AIService::applyProgress(const QString& id, const QUuid& activity, quint64 serial,
                              double fraction) {
    // A report that arrives after its download ended must not bring the state back.
    const auto running = runningSerials_.find(id);
    // For example, run 7 ends and run 8 of the same model starts: a late report from run 7 finds 8
    // and is dropped. If no new run has started, it finds no entry and is dropped too.
    if (running == runningSerials_.end() || running->second != serial) {
        return;
    }
    setState(id, AIModelDownloadState::downloading(fraction));
    if (env_.activities) {
        env_.activities->updateProgress(activity, fraction);
    }
}

// Ends a run in a fixed order: the bookkeeping is cleared, the new state is set, and only then is
// the promise completed. Whoever waits on the future therefore sees the final state and can start
// the model again without being handed the old task.
void AIService::finishDownload(const AIModel& model, const QUuid& activity, quint64 serial,
                               const std::expected<void, TransferFailure>& outcome,
                               const std::shared_ptr<QPromise<DownloadResult>>& promise) {
    if (const auto running = runningSerials_.find(model.id);
        running != runningSerials_.end() && running->second == serial) {
        runningSerials_.erase(running);
    }
    modelDownloadTasks_.erase(model.id);
    const auto removeActivity = [this, activity] {
        if (env_.activities) {
            // Removal is queued, so it takes place after this function has returned to the event
            // loop; the activities handle is captured by itself for that later call.
            QMetaObject::invokeMethod(
                this, [activities = env_.activities, activity] { activities->remove(activity); },
                Qt::QueuedConnection);
        }
    };
    if (outcome) {
        // Success wipes the failure history, so a later failure starts again at the shortest wait.
        retries_.erase(model.id);
        // The transfer checked the digest of what it wrote.
        recordIntactModelFile(model);
        setState(model.id, AIModelDownloadState::downloaded());
        refreshReadiness();
        qCInfo(lcAi).noquote() << QStringLiteral("[AIService] Downloaded model: %1 to %2")
                                      .arg(model.name, modelPath(model));
        removeActivity();
        promise->addResult(DownloadResult{});
        promise->finish();
        // This model is already marked downloaded, so the scan finds only others still running;
        // the signal waits until there are none.
        const bool anyRunning = std::any_of(
            downloadStates_.cbegin(), downloadStates_.cend(), [](const AIModelDownloadState& s) {
                return s.kind == AIModelDownloadState::Kind::downloading;
            });
        if (!anyRunning) {
            emit downloadsSettled();
        }
        return;
    }
    const TransferFailure& failure = outcome.error();
    // The first failure creates the record; its count sets the wait in retryFailedDownloads.
    RetryRecord& record = retries_[model.id];
    ++record.failures;
    if (failure.error.kind == AIServiceErrorKind::checksumMismatch) {
        // Both values are kept because retryFailedDownloads holds the model back only while
        // address and digest are the same. A catalogue that changes either one allows another try.
        record.mismatchUrl = model.downloadUrl;
        record.mismatchChecksum = model.sha256Checksum;
    }
    if (failure.general) {
        qCWarning(lcAi).noquote()
            << QStringLiteral(
                   "[AIService] General download error for %1: %2. Invalidating "
                   "catalog cache and refreshing.")
                   .arg(model.name, failure.error.description());
        invalidateCatalogAndRefresh();
    } else if (failure.error.kind == AIServiceErrorKind::downloadFailed ||
               failure.error.kind == AIServiceErrorKind::checksumMismatch) {
        qCWarning(lcAi).noquote()
            << QStringLiteral(
                   "[AIService] Download failed/mismatch for %1. Invalidating catalog "
                   "cache and refreshing.")
                   .arg(model.name);
        invalidateCatalogAndRefresh();
    }
    // This state keeps autoDownloadModels away from the model until retryFailedDownloads clears
    // it.
    setState(model.id, AIModelDownloadState::failed(failure.error.description()));
    removeActivity();
    promise->addResult(DownloadResult(std::unexpected(failure.error)));
    promise->finish();
}

// The fetch record is invalidated at once but the load is queued, so it starts only after
// finishDownload has set the failed state and completed the promise.
void AIService::invalidateCatalogAndRefresh() {
    QSettings settings;
    CatalogFetchRecord::invalidate(settings);
    QMetaObject::invokeMethod(
        this, [this] { (void)loadModelCatalog(); }, Qt::QueuedConnection);
}

}  // namespace corvanta::desktop
