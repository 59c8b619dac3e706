/*
 * Keeps the server addresses, API routes and last-sync values in memory under one lock and mirrors
 * them to a JSON file. Construction reads that file and derives the addresses from the
 * environment, so the addresses stored in it do not decide which server is used. A change takes
 * effect in memory at once and leaves a snapshot to be written after a delay; changes made during
 * the delay share one write. startup() prepares the folder and fetches the API index on a
 * background queue, and a readable answer replaces the version and routes and is persisted the
 * same way.
 */
#include "shell/configuration_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "live/scheduler.hpp"
#include "log/app_log.hpp"
#include "store/core_bootstrap.hpp"

namespace corvanta::desktop {

corvanta_base::error::Format error_format(ConfigErrorKind kind) noexcept {
    // The switch has no default, so a compiler that checks enum switches can point out a new kind
    // that was not considered here.
    switch (kind) {
        case ConfigErrorKind::invalidURL:
        case ConfigErrorKind::failedToLoadEndpoints:
        case ConfigErrorKind::endpointNotFound:
        case ConfigErrorKind::transport:
            break;
    }
    return corvanta_base::error::kPlain;
}

#ifdef CORVANTA_DESKTOP_DEVELOPMENT
const bool ConfigurationService::kDevelopmentBuild = true;
#else
const bool ConfigurationService::kDevelopmentBuild = false;
#endif
const QString ConfigurationService::kProductionApiUrl = QStringLiteral(CORVANTA_PRODUCTION_API_URL);
const QString ConfigurationService::kProductionGrpcUrl =
    QStringLiteral(CORVANTA_PRODUCTION_GRPC_ENDPOINT);
const QString ConfigurationService::kLocalApiUrl = QStringLiteral("http://localhost:8888");
const QString ConfigurationService::kLocalGrpcUrl = QStringLiteral("localhost:50051");

namespace {

ConfigError configError(ConfigErrorKind kind, const char* message) {
    ConfigError e;
    e.kind = kind;
    e.message = message;
    return e;
}

// Takes whole numbers only. Integers that Qt holds as 64-bit are returned exactly, even above
// 2^53; other numbers must have no fraction and lie within ±2^53, the range in which a double
// represents every integer. 1.5 is refused because trunc gives 1. A missing key arrives as an
// undefined value and fails the first test.
std::optional<std::int64_t> configWholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong) {
        return var.toLongLong();
    }
    const double d = v.toDouble();
    if (std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// All or nothing: one malformed group, route or method name rejects the whole table, so callers
// never get a partial one. An empty object is valid and gives an empty table, whereas a missing
// "routes" key is refused.
std::optional<ConfigurationService::Routes> configRoutes(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::nullopt;
    }
    ConfigurationService::Routes routes;
    const QJsonObject outer = v.toObject();
    for (auto group = outer.begin(); group != outer.end(); ++group) {
        if (!group->isObject()) {
            return std::nullopt;
        }
        const QJsonObject inner = group->toObject();
        QMap<QString, ConfigurationService::RouteDefinition> defs;
        for (auto it = inner.begin(); it != inner.end(); ++it) {
            const QJsonObject o = it->toObject();
            if (!it->isObject() || !o.value(u"path").isString() || !o.value(u"methods").isArray() ||
                !o.value(u"description").isString()) {
                return std::nullopt;
            }
            ConfigurationService::RouteDefinition def;
            def.path = o.value(u"path").toString();
            def.description = o.value(u"description").toString();
            for (const QJsonValue& m : o.value(u"methods").toArray()) {
                if (!m.isString()) {
                    return std::nullopt;
                }
                def.methods.append(m.toString());
            }
            defs.insert(it.key(), def);
        }
        routes.insert(group.key(), defs);
    }
    return routes;
}

QJsonObject configRoutesJson(const ConfigurationService::Routes& routes) {
    QJsonObject outer;
    for (auto group = routes.begin(); group != routes.end(); ++group) {
        QJsonObject inner;
        for (auto it = group->begin(); it != group->end(); ++it) {
            inner.insert(it.key(), QJsonObject{{QStringLiteral("path"), it->path},
                                               {QStringLiteral("methods"),
                                                QJsonArray::fromStringList(it->methods)},
                                               {QStringLiteral("description"), it->description}});
        }
        outer.insert(group.key(), inner);
    }
    return outer;
}

// write() may accept fewer bytes than asked: if 60 of 100 are taken, the next round sends the
// remaining 40 from data + 60. An interrupted call is repeated; on another error errno is left for
// the caller to report.
bool configWriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

ConfigurationService::ConfigurationService() : ConfigurationService(Options{}) {}

ConfigurationService::ConfigurationService(Options options)
    : options_(std::move(options)),
      developmentBuild_(options_.developmentBuild.value_or(kDevelopmentBuild)),
      dataDirectory_(options_.dataDirectory.isEmpty() ? CorvantaCoreBootstrap::dataDirectory()
                                                      : options_.dataDirectory) {
    // The scheduler has to be in place before load(), which schedules a write through it. One
    // passed in the options is borrowed; otherwise the service owns its own.
    scheduler_ = options_.scheduler;
    if (scheduler_ == nullptr) {
        ownScheduler_ = std::make_unique<EventLoopScheduler>();
        scheduler_ = ownScheduler_.get();
    }
    if (!options_.fetch) {
        options_.fetch = [](const HttpRequest& r) { return UrlSession::shared().send(r); };
    }
    if (options_.localAddresses && !developmentBuild_) {
        appLog(
            "[ConfigurationService] Local cloud addresses are for development builds; using "
            "the configured endpoints");
    }
    // load() returns early when there is no readable file, so the defaults need their addresses
    // before it runs.
    deriveAddresses(config_);
    load();
}

// Delayed and queued callbacks check this flag before they touch the service. A snapshot still
// waiting for its delay is not written here, so flush() has to come first when it must be kept.
ConfigurationService::~ConfigurationService() {
    *alive_ = false;
}

QString ConfigurationService::filePath() const {
    return QDir(dataDirectory_).filePath(QString::fromLatin1(kFileName));
}

bool ConfigurationService::allowsLoopbackHttp() const {
    return developmentBuild_ && environment() == QLatin1String(Environment::localhost);
}

// Local address options win over the stored environment and also set it to localhost, which then
// reaches the file with the next write. Without them, only a development build with the localhost
// environment gets the local pair. Any other combination gets the production pair, including a
// release build that reads localhost from its file; there the environment name itself stays
// unchanged.
void ConfigurationService::deriveAddresses(Configuration& c) const {
    if (developmentBuild_ && options_.localAddresses) {
        c.environment = QString::fromLatin1(Environment::localhost);
        c.apiURL = options_.localAddresses->apiURL;
        c.grpcURL = options_.localAddresses->grpcURL;
        return;
    }
    const bool local = developmentBuild_ && c.environment == QLatin1String(Environment::localhost);
    c.apiURL = local ? kLocalApiUrl : kProductionApiUrl;
    c.grpcURL = local ? kLocalGrpcUrl : kProductionGrpcUrl;
}

void ConfigurationService::load() {
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    std::optional<Configuration> decoded = decode(bytes);
    if (!decoded) {
        // A file that does not decode is deleted and the defaults stay in use; nothing is
        // scheduled, so a new file appears only after a later change.
        QFile::remove(filePath());
        return;
    }
    if (decoded->environment == QLatin1String(Environment::localhost) && !developmentBuild_) {
        appLog(
            "[ConfigurationService] The Localhost environment is for development builds; "
            "using the production endpoints");
    }
    deriveAddresses(*decoded);
    {
        std::lock_guard lock(configLock_);
        config_ = *decoded;
    }
    // Brings the file in line with the addresses just derived, which may differ from the ones it
    // held.
    schedulePersist();
}

#define CORVANTA_CONFIG_GETTER(type, name)    \
    type ConfigurationService::name() const { \
        std::lock_guard lock(configLock_);    \
        return config_.name;                  \
    }
// Each getter returns a copy taken under the lock. Two getter calls can fall on either side of a
// change, so use configuration() when several fields must belong together.
CORVANTA_CONFIG_GETTER(QString, environment)
CORVANTA_CONFIG_GETTER(QString, apiURL)
CORVANTA_CONFIG_GETTER(QString, grpcURL)
CORVANTA_CONFIG_GETTER(QString, apiVersion)
CORVANTA_CONFIG_GETTER(ConfigurationService::Routes, routes)
CORVANTA_CONFIG_GETTER(std::int64_t, lastSyncTimestamp)
CORVANTA_CONFIG_GETTER(std::int64_t, lastChangesetVersion)
CORVANTA_CONFIG_GETTER(std::int64_t, lastExtractedDbVersion)
#undef CORVANTA_CONFIG_GETTER

ConfigurationService::Configuration ConfigurationService::configuration() const {
    std::lock_guard lock(configLock_);
    return config_;
}

template <class F>
void ConfigurationService::change(F&& assign) {
    {
        std::lock_guard lock(configLock_);
        std::forward<F>(assign)(config_);
    }
    // Called after the lock is released, because schedulePersist() takes configLock_ again through
    // configuration().
    schedulePersist();
}

void ConfigurationService::setLastSyncTimestamp(std::int64_t v) {
    change([v](Configuration& c) { c.lastSyncTimestamp = v; });
}
void ConfigurationService::setLastChangesetVersion(std::int64_t v) {
    change([v](Configuration& c) { c.lastChangesetVersion = v; });
}
void ConfigurationService::setLastExtractedDbVersion(std::int64_t v) {
    change([v](Configuration& c) { c.lastExtractedDbVersion = v; });
}

// The delay runs from the first change and is not restarted by later ones. If three changes arrive
// within it, the second and third only replace pending_, and the single timer writes the third
// state. The snapshot is taken before pendingLock_, so the two locks are not held together.
void ConfigurationService::schedulePersist() {
    Configuration snapshot = configuration();
    {
        std::lock_guard lock(pendingLock_);
        pending_ = std::move(snapshot);
        if (flushScheduled_) {
            return;
        }
        flushScheduled_ = true;
    }
    std::weak_ptr<bool> alive = alive_;
    scheduler_->after(kPersistDelay, [this, alive] {
        if (auto a = alive.lock(); a && *a) {
            // The timer only hands the work over; encoding and disk syncing happen on the persist
            // queue, not in the scheduler's callback.
            persistQueue_.run([this] { flushPendingConfig(); });
        }
    });
}

void ConfigurationService::flushPendingConfig() {
    std::optional<Configuration> snapshot;
    {
        std::lock_guard lock(pendingLock_);
        // Taking the snapshot and clearing the flag under one lock means a change that arrives
        // during the write below schedules a flush of its own. The write stays outside the lock so
        // that setters do not wait for the disk.
        snapshot.swap(pending_);
        flushScheduled_ = false;
    }
    if (snapshot) {
        writeConfiguration(*snapshot);
    }
}

// Runs on the caller's thread and returns after the write attempt. The timer already set still
// fires later and does nothing if it finds no snapshot.
void ConfigurationService::flush() {
    flushPendingConfig();
}

// Relies on each queue running its jobs in order, so that an empty job finishes after those queued
// earlier. It does not cover a persist timer that has yet to fire, nor the call a refresh posts to
// the application's thread.
void ConfigurationService::waitForBackgroundWork() {
    refreshQueue_.run([] {}).waitForFinished();
    persistQueue_.run([] {}).waitForFinished();
}

// The keys must match decode(), which requires all of them. The qint64 casts select the integer
// form of QJsonValue, so large values are not rounded through a double.
QByteArray ConfigurationService::encode(const Configuration& c) {
    const QJsonObject o{
        {QStringLiteral("environment"), c.environment},
        {QStringLiteral("apiURL"), c.apiURL},
        {QStringLiteral("grpcURL"), c.grpcURL},
        {QStringLiteral("apiVersion"), c.apiVersion},
        {QStringLiteral("routes"), configRoutesJson(c.routes)},
        {QStringLiteral("lastSyncTimestamp"), qint64(c.lastSyncTimestamp)},
        {QStringLiteral("lastChangesetVersion"), qint64(c.lastChangesetVersion)},
        {QStringLiteral("lastExtractedDbVersion"), qint64(c.lastExtractedDbVersion)},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Every key is required with the right type, even the two addresses that load() derives again. A
// newly required key would therefore make load() discard files written before it existed, along
// with their last-sync values.
std::optional<ConfigurationService::Configuration> ConfigurationService::decode(
    const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    Configuration c;
    for (auto [key, field] :
         {std::pair{u"environment", &c.environment}, std::pair{u"apiURL", &c.apiURL},
          std::pair{u"grpcURL", &c.grpcURL}, std::pair{u"apiVersion", &c.apiVersion}}) {
        const QJsonValue v = o.value(QStringView(key));
        if (!v.isString()) {
            return std::nullopt;
        }
        *field = v.toString();
    }
    for (auto [key, field] : {std::pair{u"lastSyncTimestamp", &c.lastSyncTimestamp},
                              std::pair{u"lastChangesetVersion", &c.lastChangesetVersion},
                              std::pair{u"lastExtractedDbVersion", &c.lastExtractedDbVersion}}) {
        const std::optional<std::int64_t> n = configWholeNumber(o.value(QStringView(key)));
        if (!n) {
            return std::nullopt;
        }
        *field = *n;
    }
    std::optional<Routes> routes = configRoutes(o.value(u"routes"));
    if (!routes) {
        return std::nullopt;
    }
    c.routes = std::move(*routes);
    return c;
}

// Uses the same route rules as the stored file, but needs only a string version beside the table;
// other keys are ignored.
std::optional<ConfigurationService::ApiIndex> ConfigurationService::decodeApiIndex(
    const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !doc.object().value(u"version").isString()) {
        return std::nullopt;
    }
    std::optional<Routes> routes = configRoutes(doc.object().value(u"routes"));
    if (!routes) {
        return std::nullopt;
    }
    return ApiIndex{doc.object().value(u"version").toString(), std::move(*routes)};
}

// Temporary file beside the target (same file system), written, synced and renamed over it;
// then the folder is synced so the rename itself survives a power loss.
void ConfigurationService::writeConfiguration(const Configuration& c) {
    const QByteArray bytes = encode(c);
    const QByteArray target = QFile::encodeName(filePath());
    const QByteArray temp = target + ".tmp";
    // The mode given to open() applies only when the file is created, so the fchmod below also
    // restricts a temporary file left from an earlier run.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Only logs. The caller is not told, and the snapshot has already left pending_, so the next
    // write comes with the next change.
    auto fail = [&](int err) {
        appLog("[ConfigurationService] Failed to write configuration to " + filePath() + ": " +
               QString::fromLocal8Bit(std::strerror(err)));
    };
    if (fd < 0) {
        fail(errno);
        return;
    }
    ::fchmod(fd, 0600);
    bool ok = configWriteAll(fd, bytes.constData(), bytes.size());
    // A failed write skips the sync, which keeps errno at the write's own error.
    ok = ok && ::fsync(fd) == 0;
    // Saved before close(), which may overwrite errno.
    const int err = errno;
    ::close(fd);
    // If ok is still true here, rename() is what failed and errno is current; otherwise the saved
    // value applies. Either way the previous configuration file stays as it was.
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        fail(ok ? errno : err);
        ::unlink(temp.constData());
        return;
    }
    const int dir =
        ::open(QFile::encodeName(dataDirectory_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place by now, so a folder that cannot be opened is not treated as
    // a failed write.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void ConfigurationService::startup() {
    if (CorvantaCoreBootstrap::ensurePrivateDirectory(dataDirectory_)) {
        appLog("[ConfigurationService] Data directory ready at " + dataDirectory_);
    } else {
        appLog(QStringLiteral("[ConfigurationService] Failed to create Data directory: ") +
               dataDirectory_);
    }
    std::weak_ptr<bool> alive = alive_;
    // The fetch blocks until it has an answer or fails, so it runs on the queue. It is started
    // even when the folder could not be prepared, and its failure is only logged, leaving the
    // loaded configuration in use.
    refreshQueue_.run([this, alive] {
        if (auto a = alive.lock(); !a || !*a) {
            return;
        }
        const auto refreshed = refreshEndpoints();
        if (refreshed) {
            appLog("[ConfigurationService] Refreshed endpoints from API");
        } else {
            appLog("[ConfigurationService] Endpoint refresh failed (non-blocking): " +
                   QString::fromStdString(refreshed.error().display()));
        }
    });
}

std::expected<void, ConfigError> ConfigurationService::refreshEndpoints() {
    const QUrl url(apiURL(), QUrl::StrictMode);
    // A valid QUrl can still lack a scheme or host: "localhost:8888" parses with "localhost" as
    // its scheme and no host, and is refused here before any request.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::unexpected(configError(ConfigErrorKind::invalidURL, "Invalid API URL"));
    }
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    auto response = options_.fetch(request);
    if (!response) {
        return std::unexpected(
            configError(ConfigErrorKind::transport, response.error().message.toUtf8().constData()));
    }
    // Only 2xx counts as success; a 304, for example, is an error even though nothing went wrong
    // on the server.
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(
            configError(ConfigErrorKind::failedToLoadEndpoints, "Failed to load API endpoints"));
    }
    std::optional<ApiIndex> index = decodeApiIndex(response->body);
    if (!index) {
        return std::unexpected(
            configError(ConfigErrorKind::failedToLoadEndpoints, "The API index could not be read"));
    }
    // The refresh runs off the scheduler's thread: the assignments are made under the lock and
    // one persist is scheduled from the scheduler's thread.
    {
        // Reached only with a fully decoded index, so each failure above leaves the previous
        // version and routes untouched.
        std::lock_guard lock(configLock_);
        config_.apiVersion = index->version;
        config_.routes = index->routes;
    }
    std::weak_ptr<bool> alive = alive_;
    // Success is returned before this queued call runs. The write is scheduled only once the
    // application's event loop handles it, and not at all if the service has gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive] {
            if (auto a = alive.lock(); a && *a) {
                schedulePersist();
            }
        },
        Qt::QueuedConnection);
    return {};
}

}  // namespace corvanta::desktop
