/*
 * Resolves the paths an account database needs and opens it through the core, with the data folder
 * and file made private first. open() drives the rest: it finds the extension, prepares the folder
 * and then the file, looks for the embedding model and picks the matching core call. No state is
 * kept between calls; what varies comes in through Options.
 */
#include "store/core_bootstrap.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "corvanta/extension_location.hpp"
#include "models/uuid_text.hpp"
#include "store/store_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace corvanta::desktop::CorvantaCoreBootstrap {

namespace {

using corvanta_core::CoreStorageError;
using corvanta_core::StorageHandle;

// Owner only. The folder also needs the execute bit, without which the owner could not reach the
// files inside.
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

// Reads the global errno, so call it right after the failing call, before another one can
// overwrite the value.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Creates the database file private when it is missing and takes group and other access off
// an existing one; SQLite creates the journal files with the database file's mode.
bool ensurePrivateFile(const QString& path, QString& why) {
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link, so the mode change
    // below cannot land on a link's target. There is no O_TRUNC, so an existing database keeps its
    // content.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
    if (fd < 0) {
        why = errnoText();
        return false;
    }
    // The mode given to open() counts only when the file is created, so an existing 0644 file
    // becomes 0600 here. Working on the descriptor guarantees that it is the file just opened.
    const int changed = ::fchmod(fd, kPrivateFile);
    ::close(fd);
    if (changed != 0) {
        why = errnoText();
        return false;
    }
    // Companions left from an earlier run keep the mode they had, so they are tightened too. For
    // "a.sqlite" these are "a.sqlite-wal" and "a.sqlite-shm"; a missing one is normal, and lstat
    // with S_ISREG passes over links.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray companion = native + suffix;
        struct stat st {};
        if (::lstat(companion.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            ::chmod(companion.constData(), kPrivateFile);
        }
    }
    return true;
}

// Folders given in the options replace the extension's folder and are not added to it. With
// neither, the list is empty and resourcePath finds nothing.
QStringList resourceFolders(const Options& options) {
    if (!options.resourceDirectories.isEmpty()) {
        return options.resourceDirectories;
    }
    if (const auto extension = crsqliteExtensionPath()) {
        return {QFileInfo(*extension).absolutePath()};
    }
    return {};
}

QString dataFolder(const Options& options) {
    return options.dataDirectory.isEmpty() ? dataDirectory() : options.dataDirectory;
}

}  // namespace

QString dataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/Data");
}

// One fixed letter case matters because the name identifies the account: on a case-sensitive file
// system another spelling of the same UUID would open a different file.
QString databasePath(const QString& folder, const QUuid& userId) {
    return folder + QLatin1Char('/') + uuidLower(userId) + QStringLiteral(".sqlite");
}

bool ensurePrivateDirectory(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    // mkpath also succeeds for a folder that was already there, so this refuses a symbolic link,
    // something that is not a directory, or a folder owned by another user.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return false;
    }
    // Only the permission bits are compared, and chmod runs only when they differ: 0755 is
    // changed, 0700 is left alone. Parent folders made by mkpath are not touched.
    return (st.st_mode & 0777) == kPrivateFolder ||
           ::chmod(native.constData(), kPrivateFolder) == 0;
}

std::optional<QString> crsqliteExtensionPath() {
    if (auto found = corvanta_core::installed_crsqlite_extension()) {
        return QString::fromStdString(*found);
    }
    return std::nullopt;
}

// Folder order decides, the first hit wins. With folder "/r", subfolder "embed-model", name
// "model" and type "safetensors" the path tried is "/r/embed-model/model.safetensors".
std::optional<QString> resourcePath(const QString& name, const QString& type,
                                    const std::optional<QString>& subfolder,
                                    const Options& options) {
    const QString file = name + QLatin1Char('.') + type;
    for (const QString& folder : resourceFolders(options)) {
        QString path = folder;
        if (subfolder) {
            path += QLatin1Char('/') + *subfolder;
        }
        path += QLatin1Char('/') + file;
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<EmbeddingModelFiles> embeddingModelFiles(const Options& options) {
    // Tested first because calling an empty std::function throws. Paths it returns are used as
    // given, without a lookup here.
    if (options.installedModelFiles) {
        if (auto installed = options.installedModelFiles()) {
            return installed;
        }
    }
    const QString folder = QStringLiteral("embed-model");
    auto weights =
        resourcePath(QStringLiteral("model"), QStringLiteral("safetensors"), folder, options);
    auto tokenizer =
        resourcePath(QStringLiteral("tokenizer"), QStringLiteral("json"), folder, options);
    auto config = resourcePath(QStringLiteral("config"), QStringLiteral("json"), folder, options);
    // All three files or none: a partial set counts as no model, and open() then goes straight to
    // keyword-only search.
    if (!weights || !tokenizer || !config) {
        return std::nullopt;
    }
    return EmbeddingModelFiles{*weights, *tokenizer, *config};
}

corvanta_core::StorageResult<std::shared_ptr<StorageHandle>> open(const QUuid& userId,
                                                                  const Options& options) {
    const QString folder = dataFolder(options);
    const QString path = databasePath(folder, userId);
    const auto extension = crsqliteExtensionPath();
    // Checked before anything is created on disk. qFatal does not return, so the later dereference
    // of extension always has a value.
    if (!extension) {
        qFatal(
            "[CorvantaCoreBootstrap] crsqlite.dylib not found in CorvantaCore: neither the "
            "core's build folder nor its install folder holds libcrsqlite.so. Build the "
            "crsqlite target (make run builds it) and install it beside the core, then "
            "rebuild.");
    }
    // The folder must exist before the file can be created in it, and the file must exist with its
    // private mode before the core opens it.
    if (!ensurePrivateDirectory(folder)) {
        return std::unexpected(CoreStorageError::open_failed(
            "cannot create a private data folder at " + folder.toStdString()));
    }
    QString why;
    if (!ensurePrivateFile(path, why)) {
        return std::unexpected(CoreStorageError::open_failed("cannot create " + path.toStdString() +
                                                             ": " + why.toStdString()));
    }
    const std::string dbPath = path.toStdString();
    const std::string extensionPath = extension->toStdString();
    if (const auto model = embeddingModelFiles(options)) {
        auto handle = StorageHandle::open_with_embedder(
            dbPath, extensionPath, model->weights.toStdString(), model->tokenizer.toStdString(),
            model->config.toStdString());
        if (handle) {
            return handle;
        }
        storeWarning(
            QStringLiteral(
                "[CorvantaCoreBootstrap] openWithEmbedder failed; falling back to keyword-only: ") +
            QString::fromStdString(handle.error().display()));
    }
    // Reached when no model was found or when opening with it failed. An error from this call goes
    // to the caller, as there is no further fallback.
    return StorageHandle::open_with_crsqlite(dbPath, extensionPath);
}

}  // namespace corvanta::desktop::CorvantaCoreBootstrap
