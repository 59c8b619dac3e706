#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.hpp"
#include "data/database_queue.hpp"
#include "net/url_session.hpp"

namespace corvanta::desktop {

class Scheduler;

enum class ConfigErrorKind { invalidURL, failedToLoadEndpoints, endpointNotFound, transport };
corvanta_base::error::Format error_format(ConfigErrorKind kind) noexcept;
// `message` holds the user-facing description ("Invalid API URL", ...); a transport or decoding
// failure carries its own text.
struct ConfigError : corvanta_base::error::Error<ConfigErrorKind> {};

// Where the cloud lives and where local data lives, and the three sync cursors, kept in
// "config.json" in the data folder. Changes are written once per burst, 0.75 s after the
// burst's first change, on the serial queue "app.corvanta.config.persist"; `flush()` writes a
// waiting change at once. Every write replaces the file atomically (a private temporary file,
// synced, renamed over it, mode 0600), so a crash leaves either the old or the new file.
class ConfigurationService {
  public:
    static constexpr auto kPersistQueueName = "app.corvanta.config.persist";
    static constexpr std::chrono::milliseconds kPersistDelay{750};
    static constexpr auto kFileName = "config.json";

    struct Environment {
        static constexpr auto production = "Production";
        static constexpr auto localhost = "Localhost";
    };

    struct RouteDefinition {
        QString path;
        QStringList methods;
        QString description;
        friend bool operator==(const RouteDefinition&, const RouteDefinition&) = default;
    };
    using Routes = QMap<QString, QMap<QString, RouteDefinition>>;

    struct ApiIndex {
        QString version;
        Routes routes;
    };

    // The persisted record; every key is required when read.
    struct Configuration {
        QString environment = QString::fromLatin1(Environment::production);
        QString apiURL;
        QString grpcURL;
        QString apiVersion;
        Routes routes;
        std::int64_t lastSyncTimestamp = 0;
        std::int64_t lastChangesetVersion = 0;
        std::int64_t lastExtractedDbVersion = 0;
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    using Fetch = std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)>;

    struct Addresses {
        QString apiURL;
        QString grpcURL;
    };

    struct Options {
        // The folder of "config.json"; CorvantaCoreBootstrap::dataDirectory() when empty.
        QString dataDirectory;
        // Runs the delayed write; the GUI thread's event loop when null. Not owned.
        Scheduler* scheduler = nullptr;
        // The "Localhost" environment is honoured only in development builds; elsewhere it keeps
        // its text but gets the production addresses. The build's own setting when empty.
        std::optional<bool> developmentBuild;
        // The route index request; the shared URL session when empty.
        Fetch fetch;
        // Tests: the development cloud at these addresses instead of the built-in ones, the
        // "Localhost" environment in force whatever the file says (development builds only).
        std::optional<Addresses> localAddresses;
    };

    static const bool kDevelopmentBuild;
    static const QString kProductionApiUrl;
    static const QString kProductionGrpcUrl;
    static const QString kLocalApiUrl;   // "http://localhost:8888"
    static const QString kLocalGrpcUrl;  // "localhost:50051"

    ConfigurationService();
    explicit ConfigurationService(Options options);
    ~ConfigurationService();
    ConfigurationService(const ConfigurationService&) = delete;
    ConfigurationService& operator=(const ConfigurationService&) = delete;

    // Read from any thread.
    [[nodiscard]] Configuration configuration() const;
    [[nodiscard]] QString environment() const;
    [[nodiscard]] QString apiURL() const;
    [[nodiscard]] QString grpcURL() const;
    [[nodiscard]] QString apiVersion() const;
    // Whether plain http to a loopback host may be used: a development build in the Localhost
    // environment, whose cloud is the development cloud on this machine. Read from any thread.
    [[nodiscard]] bool allowsLoopbackHttp() const;
    [[nodiscard]] Routes routes() const;
    [[nodiscard]] std::int64_t lastSyncTimestamp() const;
    [[nodiscard]] std::int64_t lastChangesetVersion() const;
    [[nodiscard]] std::int64_t lastExtractedDbVersion() const;

    // Each stores the value and schedules a write. Call from the thread the scheduler runs on.
    void setLastSyncTimestamp(std::int64_t v);
    void setLastChangesetVersion(std::int64_t v);
    void setLastExtractedDbVersion(std::int64_t v);

    [[nodiscard]] QString dataDirectory() const { return dataDirectory_; }
    [[nodiscard]] QString filePath() const;

    // Prepares the data folder (private, 0700) and starts the route refresh in the background,
    // whose outcome is only logged.
    void startup();
    // Fetches the API root's route index and adopts its version and routes.
    [[nodiscard]] std::expected<void, ConfigError> refreshEndpoints();
    // Writes a waiting change now, on the caller's thread; the queued write then finds nothing.
    void flush();
    // Waits until every write queued so far and the background refresh have ended.
    void waitForBackgroundWork();

    // The text of a configuration as written to the file.
    [[nodiscard]] static QByteArray encode(const Configuration& c);
    // Nothing when the text is not a complete configuration.
    [[nodiscard]] static std::optional<Configuration> decode(const QByteArray& bytes);
    [[nodiscard]] static std::optional<ApiIndex> decodeApiIndex(const QByteArray& bytes);

  private:
    void load();
    void deriveAddresses(Configuration& c) const;
    template <class F>
    void change(F&& assign);
    void schedulePersist();
    void flushPendingConfig();
    void writeConfiguration(const Configuration& c);

    Options options_;
    bool developmentBuild_ = false;
    QString dataDirectory_;

    mutable std::mutex configLock_;
    Configuration config_;

    // Guards the two fields below; never held while encoding or writing. Taken after
    // configLock_ is released, never inside it.
    std::mutex pendingLock_;
    std::optional<Configuration> pending_;
    bool flushScheduled_ = false;

    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Last: drained before the state above is destroyed.
    DatabaseQueue refreshQueue_{QStringLiteral("app.corvanta.config.refresh")};
    DatabaseQueue persistQueue_{QString::fromLatin1(kPersistQueueName)};
};

}  // namespace corvanta::desktop
