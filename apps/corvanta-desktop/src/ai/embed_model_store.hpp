#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <array>
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.hpp"
#include "store/core_bootstrap.hpp"

namespace corvanta::desktop {

class UrlSession;
class DownloadActivityCenter;
using EmbeddingModelFiles = CorvantaCoreBootstrap::EmbeddingModelFiles;

enum class EmbedModelErrorKind { downloadFailed, checksumMismatch, system };
corvanta_base::error::Format error_format(EmbedModelErrorKind kind) noexcept;

// `checksumMismatch`: the message is the file and the expected digest, the cause the computed
// one. `system`: a file-system or transport failure, as its text.
struct EmbedModelError : corvanta_base::error::Error<EmbedModelErrorKind> {
    [[nodiscard]] QString description() const { return QString::fromStdString(display()); }
};

// The sentence-embedding model's three files, fetched at one pinned revision and checked
// against digests built into the application.
class EmbedModelStore {
  public:
    using Result = std::expected<EmbeddingModelFiles, EmbedModelError>;

    static constexpr const char* kModelId = "all-MiniLM-L6-v2-v1";
    static constexpr const char* kRerankerModelId = "ms-marco-MiniLM-L6-v2-v1";
    // Weights, tokenizer, configuration: the order of preparation.
    static constexpr std::array<const char*, 3> kFileNames{"model.safetensors", "tokenizer.json",
                                                           "config.json"};

    struct Config {
        // "<Models>/embed/all-MiniLM-L6-v2-v1"; made private (0700) before files go in.
        QString folder;
        // The location of the files up to and including the revision; a file is this, "/" and
        // its name.
        QString locationPrefix;
        // Exact host names (compared in lower case); no subdomains.
        QStringList trustedHosts;
        // The expected SHA-256 of each file, in the order of kFileNames.
        std::array<QString, 3> digests;
        // UrlSession::shared() when unset.
        const UrlSession* session = nullptr;
        std::shared_ptr<DownloadActivityCenter> activities;

        // The name the download's activity carries.
        QString modelId = QLatin1String(kModelId);

        // The build's settings below the given "Models" folder.
        static Config configured(const QString& modelsRoot);
        // The same for the search's cross-encoder ("<Models>/rerank/<its id>"), whose files
        // have the same names.
        static Config configuredReranker(const QString& modelsRoot);
    };

    explicit EmbedModelStore(Config config);
    // Stops and waits for a running preparation.
    ~EmbedModelStore();
    EmbedModelStore(const EmbedModelStore&) = delete;
    EmbedModelStore& operator=(const EmbedModelStore&) = delete;

    // The three paths when all three files exist (their content unchecked).
    [[nodiscard]] std::optional<EmbeddingModelFiles> localPathsIfPresent() const;
    // The paths of this process's last successful preparation while all its files exist.
    [[nodiscard]] std::optional<EmbeddingModelFiles> cachedValidatedPaths();
    // The running preparation, or a new one; callers during one preparation share it.
    [[nodiscard]] QFuture<Result> ensureModelTask();
    // For quitting: a running download ends at its next piece (its preparation fails, nothing
    // unverified is left) and every later preparation fails at once.
    void stop();

    [[nodiscard]] static bool isTrustedDownloadURL(const QUrl& url, const QStringList& hosts);

  private:
    [[nodiscard]] Result prepareModel();
    [[nodiscard]] std::expected<void, EmbedModelError> download(
        int index, const std::function<void(double)>& progress);
    [[nodiscard]] QString filePath(int index) const;

    Config config_;
    std::mutex mutex_;
    std::optional<QFuture<Result>> inflight_;
    std::optional<EmbeddingModelFiles> validated_;
    std::atomic<bool> stopping_{false};
    QThreadPool pool_;
};

}  // namespace corvanta::desktop
