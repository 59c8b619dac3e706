/*
 * Works from one snapshot of the extension's objects, walked twice: its trigger entries before the
 * row deletions, its table entries after them. Every step returns the first SQLite error at once
 * and undoes nothing itself, so only the caller's transaction makes the whole all or nothing.
 */
#include "replication/start_over.hpp"

#include "replication/crsqlite.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace corvanta_core::replication {

namespace {

// `name` as an SQL identifier.
std::string quoted(std::string_view name) {
    // Identifiers can't be bound as parameters, so they are spliced in; doubling an inner quote
    // keeps it part of the name: a"b becomes "a""b".
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

std::expected<bool, sqlite::SqliteError> table_exists(sqlite::Connection& conn,
                                                      std::string_view table) {
    // A missing table is an empty result, hence false; an error means the lookup itself failed.
    auto found = conn.query_optional<std::int64_t>(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", table);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return found->has_value();
}

}  // namespace

std::expected<void, sqlite::SqliteError> forget_replicated_state(sqlite::Connection& conn) {
    // Every object of the extension carries "__crsql_" in its name: the capture triggers
    // ("<table>__crsql_<kind>trig"), the clock tables ("<table>__crsql_clock") and its own
    // tables ("__crsql_<name>").
    auto objects = conn.query_all<std::string, std::string>(
        "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'table') AND name GLOB "
        "'*__crsql_*' ORDER BY name");
    if (!objects) {
        return std::unexpected(std::move(objects.error()));
    }
    // IF EXISTS lets a listed object be gone already, for example when an earlier drop took it
    // along. With an empty list both passes do nothing and succeed.
    const auto drop = [&](std::string_view kind,
                          std::string_view keyword) -> std::expected<void, sqlite::SqliteError> {
        for (const auto& [type, name] : *objects) {
            if (type == kind) {
                if (auto ok =
                        conn.exec("DROP " + std::string(keyword) + " IF EXISTS " + quoted(name));
                    !ok) {
                    return ok;
                }
            }
        }
        return {};
    };
    if (auto ok = drop("trigger", "TRIGGER"); !ok) {
        return ok;
    }
    // A DELETE on a table that doesn't exist is an error in SQLite, so a table this schema lacks
    // is skipped.
    for (std::string_view table : kReplicatedTables) {
        auto present = table_exists(conn, table);
        if (!present) {
            return std::unexpected(std::move(present.error()));
        }
        if (*present) {
            if (auto ok = conn.exec("DELETE FROM " + quoted(table)); !ok) {
                return ok;
            }
        }
    }
    if (auto ok = drop("table", "TABLE"); !ok) {
        return ok;
    }
    auto positions = table_exists(conn, "sync_state");
    if (!positions) {
        return std::unexpected(std::move(positions.error()));
    }
    if (*positions) {
        return conn.exec("DELETE FROM sync_state");
    }
    return {};
}

}  // namespace corvanta_core::replication
