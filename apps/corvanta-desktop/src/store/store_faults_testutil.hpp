#pragma once

// Shared by the store's tests that need the core to fail a read: spoils one column of a table in
// an account database behind the storage handle's back.

#include <sqlite3.h>
#include <QString>
#include <QStringList>

namespace corvanta::desktop::testing {

// Gives every row of `table` a blob in `column`, which the core's strict reader refuses, so
// listing the table fails. The table's triggers go first (they need the replicated-table
// extension, which this side connection does not load). False, with `error` set, on failure.
inline bool spoilColumn(const QString& databasePath, const QString& table, const QString& column,
                        QString* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    const auto exec = [&](const QString& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            *error = QString::fromUtf8(message != nullptr ? message : "?");
            sqlite3_free(message);
            return false;
        }
        return true;
    };
    QStringList triggers;
    const auto collect = [](void* out, int, char** values, char**) {
        static_cast<QStringList*>(out)->push_back(QString::fromUtf8(values[0]));
        return 0;
    };
    const QString list =
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '%1'")
            .arg(table);
    bool ok = sqlite3_exec(db, list.toUtf8().constData(), collect, &triggers, nullptr) == SQLITE_OK;
    for (const QString& trigger : triggers) {
        ok = ok && exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger));
    }
    ok = ok && exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = x'00'").arg(table, column));
    sqlite3_close(db);
    return ok;
}

}  // namespace corvanta::desktop::testing
