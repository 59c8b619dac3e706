#pragma once

// Shared by the store's tests: plain SQL on an open account database beside the storage handle,
// for the rows the core refuses to write (malformed JSON, dangling links), for columns the
// core's strict reader refuses and for tables that are gone, so that a core call fails.

#include <sqlite3.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "corvanta/extension_location.hpp"

namespace corvanta::desktop::testing {

class RawDatabase {
  public:
    // With the replicated-table extension loaded the tables' triggers run; a plain connection
    // cannot write replicated tables while their triggers are in place.
    enum class Extension { load, none };

    explicit RawDatabase(const QString& path, Extension extension = Extension::load) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            return;
        }
        sqlite3_busy_timeout(db_, 5000);
        if (extension == Extension::none) {
            open_ = true;
            return;
        }
        const auto library = corvanta_core::installed_crsqlite_extension();
        if (!library) {
            return;
        }
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        char* error = nullptr;
        loaded_ = sqlite3_load_extension(db_, library->c_str(), nullptr, &error) == SQLITE_OK;
        open_ = loaded_;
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

    [[nodiscard]] bool isOpen() const { return open_; }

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

    // Every `statement` ("INSERT", "UPDATE" or "DELETE") on `table` fails from now on, through
    // any connection, until `allow` takes the refusal back.
    [[nodiscard]] bool refuse(const QString& statement, const QString& table) {
        return exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %1 ON %2 BEGIN "
                                   "SELECT RAISE(ABORT, 'refused by the test'); END")
                        .arg(statement, table));
    }
    bool allow(const QString& statement, const QString& table) {
        return exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_%1_%2").arg(statement, table));
    }

    // The first column of every row the query gives; empty on failure.
    [[nodiscard]] QStringList texts(const QString& sql) {
        QStringList out;
        const auto collect = [](void* list, int, char** values, char**) {
            static_cast<QStringList*>(list)->push_back(QString::fromUtf8(values[0]));
            return 0;
        };
        (void)sqlite3_exec(db_, sql.toUtf8().constData(), collect, &out, nullptr);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
    bool open_ = false;
    bool loaded_ = false;
    QString lastError_;
};

// Gives every row of `table` a blob in `column`, which the core's strict reader refuses, so
// listing the table fails. The table's triggers go first (they need the replicated-table
// extension, which this plain connection does not load). False, with `error` set, on failure.
inline bool spoilColumn(const QString& databasePath, const QString& table, const QString& column,
                        QString* error) {
    RawDatabase db(databasePath, RawDatabase::Extension::none);
    if (!db.isOpen()) {
        *error = QStringLiteral("cannot open %1").arg(databasePath);
        return false;
    }
    const QStringList triggers = db.texts(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '%1'")
            .arg(table));
    for (const QString& trigger : triggers) {
        if (!db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger))) {
            *error = db.lastError();
            return false;
        }
    }
    if (!db.exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = x'00'").arg(table, column))) {
        *error = db.lastError();
        return false;
    }
    return true;
}

}  // namespace corvanta::desktop::testing
