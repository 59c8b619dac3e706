#pragma once

// Shared by the store's tests: plain SQL on an open account database beside the storage handle,
// for the rows the core refuses to write (malformed JSON, dangling links) and for tables that
// are gone, so that a core call fails.

#include <sqlite3.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "corvanta/extension_location.hpp"

namespace corvanta::desktop::testing {

class RawDatabase {
  public:
    // Opens the file with the replicated-table extension loaded, so the tables' triggers run.
    explicit RawDatabase(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            return;
        }
        sqlite3_busy_timeout(db_, 5000);
        const auto extension = corvanta_core::installed_crsqlite_extension();
        if (!extension) {
            return;
        }
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        char* error = nullptr;
        loaded_ = sqlite3_load_extension(db_, extension->c_str(), nullptr, &error) == SQLITE_OK;
        sqlite3_free(error);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    }
    ~RawDatabase() {
        if (loaded_) {
            (void)exec(QStringLiteral("SELECT crsql_finalize()"));
        }
        sqlite3_close(db_);
    }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    [[nodiscard]] bool isOpen() const { return loaded_; }

    // Runs the statements; false (with the error in `lastError()`) when one fails.
    [[nodiscard]] bool exec(const QString& sql) {
        char* error = nullptr;
        const QByteArray text = sql.toUtf8();
        const bool ok = sqlite3_exec(db_, text.constData(), nullptr, nullptr, &error) == SQLITE_OK;
        lastError_ = error != nullptr ? QString::fromUtf8(error) : QString();
        sqlite3_free(error);
        return ok;
    }
    [[nodiscard]] const QString& lastError() const { return lastError_; }

  private:
    sqlite3* db_ = nullptr;
    bool loaded_ = false;
    QString lastError_;
};

}  // namespace corvanta::desktop::testing
