#pragma once

// Finds the core's resources and opens an account database. Stateless.
//
// The account databases live in the application's data folder (AppDataLocation + "/Data"),
// which is kept private to the user (0700); each database file is created private (0600), and
// SQLite gives its "-wal" and "-shm" companions the same mode. The replicated-table extension is
// taken only from where the build or the install put it, never from a folder the user or the
// environment names.

#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "corvanta/storage_error.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop::CorvantaCoreBootstrap {

struct EmbeddingModelFiles {
    QString weights;
    QString tokenizer;
    QString config;

    friend bool operator==(const EmbeddingModelFiles&, const EmbeddingModelFiles&) = default;
};

struct Options {
    // The folder of the account databases; dataDirectory() when empty.
    QString dataDirectory;
    // The folders searched for the core's resources (the embedding model's "embed-model"
    // folder); the folder of the installed extension when empty.
    QStringList resourceDirectories;
    // The downloaded embedding model, when the model store has one; asked first.
    std::function<std::optional<EmbeddingModelFiles>()> installedModelFiles;
};

// AppDataLocation + "/Data".
QString dataDirectory();
// The account's database: the folder, then the user's UUID in lower-case text and ".sqlite".
QString databasePath(const QString& folder, const QUuid& userId);
// Creates the folder when missing and keeps it private (0700). False when it cannot.
bool ensurePrivateDirectory(const QString& folder);

// The installed replicated-table extension; nothing when the build or install has none.
std::optional<QString> crsqliteExtensionPath();
// `<dir>/[subfolder/]name.type` in the first resource folder holding it as a file.
std::optional<QString> resourcePath(const QString& name, const QString& type,
                                    const std::optional<QString>& subfolder,
                                    const Options& options = {});
// The model store's files, else "model.safetensors", "tokenizer.json" and "config.json" of the
// resource folder "embed-model" when all three exist.
std::optional<EmbeddingModelFiles> embeddingModelFiles(const Options& options = {});

// Opens (creating when missing) the account's database with the extension, with the embedding
// model when its files are found (falling back to keyword-only search when that open fails).
// A missing extension is a packaging fault and stops the process.
corvanta_core::StorageResult<std::shared_ptr<corvanta_core::StorageHandle>> open(
    const QUuid& userId, const Options& options = {});

}  // namespace corvanta::desktop::CorvantaCoreBootstrap
