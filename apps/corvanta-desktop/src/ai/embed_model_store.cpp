/*
 * Prepares a model's three files in a local folder, fetching over HTTPS whatever is absent or does
 * not match its configured SHA-256 digest. A request for the files starts one task on the store's
 * own single-thread pool, or joins the one in flight. The task makes the folders, hashes each file
 * on disk, removes a bad one and downloads it again, then records the paths under the mutex. The
 * stop flag is shared with the transfer, so quitting reaches a running download. Progress goes to
 * the activity list through calls queued to the application's thread.
 */
#include "ai/embed_model_store.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "ai/ai_log.hpp"
#include "ai/ai_service.hpp"
#include "ai/verified_transfer.hpp"
#include "net/url_session.hpp"

#ifndef CORVANTA_MODEL_HUB_HOSTS
// A fallback for a build that does not define it: a comma-separated list whose first host serves
// the downloads, while the others are only accepted in addresses.
#define CORVANTA_MODEL_HUB_HOSTS ""
#endif
#ifndef CORVANTA_EMBED_MODEL_REVISION
#define CORVANTA_EMBED_MODEL_REVISION ""
#endif
#ifndef CORVANTA_EMBED_MODEL_SHA256
// Comma-separated, one digest per file in the order of kFileNames.
#define CORVANTA_EMBED_MODEL_SHA256 ""
#endif
#ifndef CORVANTA_RERANK_MODEL_REVISION
#define CORVANTA_RERANK_MODEL_REVISION ""
#endif
#ifndef CORVANTA_RERANK_MODEL_SHA256
#define CORVANTA_RERANK_MODEL_SHA256 ""
#endif

namespace corvanta::desktop {

corvanta_base::error::Format error_format(EmbedModelErrorKind kind) noexcept {
    switch (kind) {
        case EmbedModelErrorKind::downloadFailed:
            return corvanta_base::error::prefixed("Embed model download failed: ");
        case EmbedModelErrorKind::checksumMismatch:
            // The message already holds the file name and the expected digest, so only the
            // computed digest comes in as the cause: "tokenizer.json: expected SHA256 <expected>",
            // then ", got " and the computed one.
            return corvanta_base::error::with_cause("Embed model integrity check failed for ",
                                                    ", got ");
        case EmbedModelErrorKind::system:
            return corvanta_base::error::kPlain;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return corvanta_base::error::kPlain;
}

namespace {

EmbedModelError embedError(EmbedModelErrorKind kind, const QString& message,
                           const QString& cause = {}) {
    EmbedModelError error;
    error.kind = kind;
    error.message = message.toStdString();
    error.cause = cause.toStdString();
    return error;
}

// Runs on the GUI thread, where the activity list lives; the caller does not wait.
void postToActivities(std::function<void()> work) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Queued even when the caller is already on that thread. Calls posted from one thread run
        // in the order posted, so an activity is added before it is updated or removed. With no
        // application object the work is dropped.
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
}

}  // namespace

EmbedModelStore::Config EmbedModelStore::Config::configured(const QString& modelsRoot) {
    Config config;
    config.folder = modelsRoot + QStringLiteral("/embed/") + QLatin1String(kModelId);
    config.trustedHosts =
        QString::fromUtf8(CORVANTA_MODEL_HUB_HOSTS).split(u',', Qt::SkipEmptyParts);
    const QString revision = QString::fromUtf8(CORVANTA_EMBED_MODEL_REVISION);
    // With no host or no revision the prefix stays empty. The address then becomes
    // "/model.safetensors", which is relative, and download() refuses it before any request.
    if (!config.trustedHosts.isEmpty() && !revision.isEmpty()) {
        config.locationPrefix =
            QStringLiteral("https://%1/sentence-transformers/all-MiniLM-L6-v2/resolve/%2")
                .arg(config.trustedHosts.first(), revision);
    }
    // Empty parts are kept so that a missing digest does not shift the others: "a,,c" leaves the
    // tokenizer without one and still gives "c" to config.json. Parts after the third are ignored.
    const QStringList digests =
        QString::fromUtf8(CORVANTA_EMBED_MODEL_SHA256).split(u',', Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < digests.size() && i < 3; ++i) {
        config.digests.at(static_cast<size_t>(i)) = digests.at(i).trimmed();
    }
    return config;
}

EmbedModelStore::Config EmbedModelStore::Config::configuredReranker(const QString& modelsRoot) {
    Config config;
    // Set before the folder, which is built from it; the activity carries this name too.
    config.modelId = QLatin1String(kRerankerModelId);
    config.folder = modelsRoot + QStringLiteral("/rerank/") + config.modelId;
    config.trustedHosts =
        QString::fromUtf8(CORVANTA_MODEL_HUB_HOSTS).split(u',', Qt::SkipEmptyParts);
    const QString revision = QString::fromUtf8(CORVANTA_RERANK_MODEL_REVISION);
    if (!config.trustedHosts.isEmpty() && !revision.isEmpty()) {
        config.locationPrefix =
            QStringLiteral("https://%1/cross-encoder/ms-marco-MiniLM-L6-v2/resolve/%2")
                .arg(config.trustedHosts.first(), revision);
    }
    const QStringList digests =
        QString::fromUtf8(CORVANTA_RERANK_MODEL_SHA256).split(u',', Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < digests.size() && i < 3; ++i) {
        config.digests.at(static_cast<size_t>(i)) = digests.at(i).trimmed();
    }
    return config;
}

EmbedModelStore::EmbedModelStore(Config config) : config_(std::move(config)) {
    // One thread, so preparations run one after another and two never write the same folder at
    // once.
    pool_.setMaxThreadCount(1);
}

// The task uses this object's members, so the destructor has to wait for it; setting the flag
// first keeps that wait from lasting a whole download.
EmbedModelStore::~EmbedModelStore() {
    stop();
    pool_.waitForDone();
}

void EmbedModelStore::stop() {
    stopping_.store(true);
}

// Applied to the first address and to the hops the transfer asks about. The whole host must match:
// "cdn.hub.example" fails against "hub.example", and so does plain http.
bool EmbedModelStore::isTrustedDownloadURL(const QUrl& url, const QStringList& hosts) {
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty()) {
        return false;
    }
    const QString host = url.host().toLower();
    return std::any_of(hosts.cbegin(), hosts.cend(),
                       [&](const QString& name) { return name.toLower() == host; });
}

// The index must be 0 to 2; at() throws for anything else.
QString EmbedModelStore::filePath(int index) const {
    return config_.folder + u'/' + QLatin1String(kFileNames.at(static_cast<size_t>(index)));
}

std::optional<EmbeddingModelFiles> EmbedModelStore::localPathsIfPresent() const {
    for (int i = 0; i < 3; ++i) {
        if (!QFileInfo(filePath(i)).isFile()) {
            return std::nullopt;
        }
    }
    return EmbeddingModelFiles{filePath(0), filePath(1), filePath(2)};
}

std::optional<EmbeddingModelFiles> EmbedModelStore::cachedValidatedPaths() {
    const std::lock_guard lock(mutex_);
    if (!validated_) {
        return std::nullopt;
    }
    // Looks only for the files' presence and does not hash them again. One missing file forgets
    // all three paths, so the next successful preparation has to set them anew.
    for (const QString& path : {validated_->weights, validated_->tokenizer, validated_->config}) {
        if (!QFileInfo(path).isFile()) {
            validated_.reset();
            return std::nullopt;
        }
    }
    return validated_;
}

QFuture<EmbedModelStore::Result> EmbedModelStore::ensureModelTask() {
    const std::lock_guard lock(mutex_);
    if (inflight_) {
        // Copies of a QFuture share one state, so each caller sees the same result.
        return *inflight_;
    }
    // The task's last step takes the lock, so it sees `inflight_` set before it clears it.
    QFuture<Result> task = QtConcurrent::run(&pool_, [this] {
        Result result = prepareModel();
        const std::lock_guard done(mutex_);
        // A failure leaves earlier paths in place; cachedValidatedPaths() drops them if a file has
        // gone.
        if (result) {
            validated_ = *result;
        }
        inflight_.reset();
        return result;
    });
    inflight_ = task;
    return task;
}

EmbedModelStore::Result EmbedModelStore::prepareModel() {
    if (stopping_.load()) {
        return std::unexpected(
            embedError(EmbedModelErrorKind::system, QStringLiteral("the model store stopped")));
    }
    // The parent folder, then its parent below, give the three levels from the top down:
    // "/m/Models", "/m/Models/embed", then the model's own folder. Each must be private before the
    // next is made in it.
    const QString modelsEmbed = QFileInfo(config_.folder).path();
    if (config_.folder.isEmpty() ||
        !CorvantaCoreBootstrap::ensurePrivateDirectory(QFileInfo(modelsEmbed).path()) ||
        !CorvantaCoreBootstrap::ensurePrivateDirectory(modelsEmbed) ||
        !CorvantaCoreBootstrap::ensurePrivateDirectory(config_.folder)) {
        return std::unexpected(embedError(EmbedModelErrorKind::system,
                                          QStringLiteral("cannot create the model folder")));
    }
    const QUuid activity = QUuid::createUuid();
    // A copy of the shared pointer goes into each queued call, so the list stays alive even if the
    // call runs after the store is gone.
    const std::shared_ptr<DownloadActivityCenter> activities = config_.activities;
    if (activities) {
        postToActivities([activities, activity, id = config_.modelId] {
            activities->add(activity, id, QStringLiteral("Downloading search model"));
        });
    }
    // Each return after the activity was added must go through here, or the entry would stay open
    // in the list.
    const auto finish = [&](Result result) {
        if (activities) {
            postToActivities([activities, activity] { activities->remove(activity); });
        }
        return result;
    };
    for (int i = 0; i < 3; ++i) {
        const QString name = QLatin1String(kFileNames.at(static_cast<size_t>(i)));
        const QString expected = config_.digests.at(static_cast<size_t>(i));
        // Without a digest built in, no file of this name can be trusted.
        if (!isSha256Hex(expected)) {
            return finish(std::unexpected(embedError(EmbedModelErrorKind::downloadFailed,
                                                     "no digest configured for " + name)));
        }
        const QString path = filePath(i);
        // A file on disk is hashed in every preparation, so one changed since the last run is
        // noticed. A matching file skips the download.
        if (QFileInfo::exists(path)) {
            const auto digest = sha256Hex(path);
            if (!digest) {
                return finish(
                    std::unexpected(embedError(EmbedModelErrorKind::system, digest.error())));
            }
            // The comparison is exact, so a digest configured in capitals is lowered first.
            if (*digest != expected.toLower()) {
                qCInfo(lcAi).noquote()
                    << "[EmbedModelStore] Removing corrupt cached artifact: " + name;
                // The removal must succeed: the existence check below would otherwise find the bad
                // file, skip the download and let it count as ready.
                if (QFile file(path); !file.remove()) {
                    return finish(std::unexpected(
                        embedError(EmbedModelErrorKind::system, file.errorString())));
                }
            }
        }
        if (!QFileInfo::exists(path)) {
            std::function<void(double)> progress;
            // Only the weights report progress, so the activity's fraction does not start over for
            // the two later files.
            if (i == 0 && activities) {
                progress = [activities, activity](double fraction) {
                    postToActivities([activities, activity, fraction] {
                        activities->updateProgress(activity, fraction);
                    });
                };
            }
            if (auto fetched = download(i, progress); !fetched) {
                return finish(std::unexpected(fetched.error()));
            }
        }
    }
    // The last look at the disk: a file that vanished during the loop turns the result into a
    // failure instead of paths that lead nowhere.
    const std::optional<EmbeddingModelFiles> paths = localPathsIfPresent();
    if (!paths) {
        return finish(
            std::unexpected(embedError(EmbedModelErrorKind::downloadFailed,
                                       QStringLiteral("artifacts missing after download pass"))));
    }
    qCInfo(lcAi).noquote() << "[EmbedModelStore] Embed model ready at " + config_.folder;
    return finish(*paths);
}

std::expected<void, EmbedModelError> EmbedModelStore::download(
    int index, const std::function<void(double)>& progress) {
    const QString name = QLatin1String(kFileNames.at(static_cast<size_t>(index)));
    const QUrl url(config_.locationPrefix + u'/' + name, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return std::unexpected(
            embedError(EmbedModelErrorKind::downloadFailed, "invalid URL for " + name));
    }
    // Checked before the request is built, so a wrongly configured location fails without any
    // network traffic.
    if (!isTrustedDownloadURL(url, config_.trustedHosts)) {
        return std::unexpected(embedError(EmbedModelErrorKind::downloadFailed,
                                          "untrusted download domain: " + transferUrlText(url)));
    }
    VerifiedTransferRequest request;
    request.url = url;
    request.destination = filePath(index);
    request.expectedSha256 = config_.digests.at(static_cast<size_t>(index));
    const QStringList hosts = config_.trustedHosts;
    // The same host rule decides on redirects; the list is captured by value, so the callback does
    // not depend on this object.
    request.allowUrl = [hosts](const QUrl& hop) { return isTrustedDownloadURL(hop, hosts); };
    request.stallTimeout = std::chrono::seconds(60);
    request.timeout = std::chrono::hours(1);
    request.progress = progress;
    // Points at the store's own flag, which outlives the transfer because the destructor waits for
    // the pool.
    request.stopping = &stopping_;
    // A session given in the configuration is not owned and must outlive the store.
    const UrlSession& session = config_.session ? *config_.session : UrlSession::shared();
    const auto done = transferVerified(session, request);
    if (!done) {
        const VerifiedTransferFailure& failure = done.error();
        using Kind = VerifiedTransferFailure::Kind;
        switch (failure.kind) {
            case Kind::refusedAddress:
                return std::unexpected(embedError(EmbedModelErrorKind::downloadFailed,
                                                  QStringLiteral("untrusted redirect for %1: %2")
                                                      .arg(name, transferUrlText(failure.url))));
            case Kind::status:
                return std::unexpected(
                    embedError(EmbedModelErrorKind::downloadFailed,
                               QStringLiteral("HTTP %1 for %2").arg(failure.status).arg(name)));
            case Kind::mismatch:
                return std::unexpected(
                    embedError(EmbedModelErrorKind::checksumMismatch,
                               name + ": expected SHA256 " + request.expectedSha256.toLower(),
                               failure.digest));
            // Neither is about the file's content or the server's answer, so both become a system
            // error with the failure's own text.
            case Kind::transport:
            case Kind::file:
                break;
        }
        return std::unexpected(embedError(EmbedModelErrorKind::system, failure.message));
    }
    qCInfo(lcAi).noquote() << "[EmbedModelStore] Downloaded + verified " + name;
    return {};
}

}  // namespace corvanta::desktop
