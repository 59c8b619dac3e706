#include "store/accounts/connection.hpp"

#include "base/clock.hpp"
#include "db/row.hpp"
#include "store/common/query.hpp"

#include <ostream>
#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kConnectionTable = "connection";
constexpr std::string_view kConnectionOrder = "name ASC, id ASC";

constexpr std::string_view kConnectionUpsert =
    "INSERT INTO connection (id, user_id, source_id, name, status, last_sync_at, created_at, "
    "updated_at, source_data, tokens) SELECT ?1,?2,?3,?4, CASE WHEN EXISTS (SELECT 1 FROM "
    "provider_connection_lifecycle_intent WHERE connection_id = ?1) THEN 'disconnected' ELSE ?5 "
    "END, ?6,?7,?8,?9, CASE WHEN EXISTS (SELECT 1 FROM provider_connection_lifecycle_intent WHERE "
    "connection_id = ?1) THEN NULL ELSE ?10 END WHERE NOT EXISTS (SELECT 1 FROM "
    "provider_destroyed_connection WHERE connection_id = ?1) ON CONFLICT(id) DO UPDATE SET user_id "
    "= excluded.user_id, source_id = excluded.source_id, name = excluded.name, status = CASE WHEN "
    "EXISTS (SELECT 1 FROM provider_connection_lifecycle_intent WHERE connection_id = "
    "excluded.id) THEN 'disconnected' ELSE excluded.status END, last_sync_at = "
    "excluded.last_sync_at, created_at = excluded.created_at, updated_at = excluded.updated_at, "
    "source_data = excluded.source_data, tokens = CASE WHEN EXISTS (SELECT 1 FROM "
    "provider_connection_lifecycle_intent WHERE connection_id = excluded.id) THEN NULL WHEN "
    "excluded.status IN ('disconnected', 'deleted') THEN NULL ELSE COALESCE(excluded.tokens, "
    "connection.tokens) END";

DatabaseResult<Connection> connection_from_row(const db::Row& row) {
    auto cols = row.columns<std::string, std::string, std::string, std::string,
                            std::optional<std::string>, std::optional<double>, double, double,
                            std::string, std::optional<std::string>>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, user_id, source_id, name, status, last_sync_at, created_at, updated_at, source_data,
           tokens] = *cols;
    Connection c;
    c.id = std::move(id);
    c.user_id = std::move(user_id);
    c.source_id = std::move(source_id);
    c.name = std::move(name);
    c.status = std::move(status);
    c.last_sync_at = last_sync_at;
    c.created_at = created_at;
    c.updated_at = updated_at;
    c.source_data = std::move(source_data);
    c.tokens = std::move(tokens);
    return c;
}

DatabaseResult<std::vector<Connection>> list_on(const Database& database,
                                                const ConnectionFilter& filter) {
    Where where;
    if (filter.user_id) {
        where.add("user_id = ?", *filter.user_id);
    }
    if (filter.source_id) {
        where.add("source_id = ?", *filter.source_id);
    }
    if (filter.status) {
        where.add("status = ?", *filter.status);
    }
    return list_rows(database, kConnectionTable, kConnectionColumns, where, kConnectionOrder,
                     connection_from_row);
}

std::string optional_text(const std::optional<std::string>& value) {
    return value ? fmt::format("{:?}", *value) : std::string("null");
}

std::string optional_number(const std::optional<double>& value) {
    return value ? fmt::format("{}", *value) : std::string("null");
}

}  // namespace

std::string debug_string(const Connection& c) {
    return fmt::format(
        "Connection {{ id: {:?}, user_id: {:?}, source_id: {:?}, name: {:?}, status: {}, "
        "last_sync_at: {}, created_at: {}, updated_at: {}, source_data: {:?}, tokens: {} }}",
        c.id, c.user_id, c.source_id, c.name, optional_text(c.status),
        optional_number(c.last_sync_at), c.created_at, c.updated_at, c.source_data,
        c.tokens ? "<redacted>" : "null");
}

ConnectionRepository::ConnectionRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    std::shared_ptr<Database> db = database_;
    table_ = std::make_shared<Table>(
        [db](const ConnectionFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<Connection>> ConnectionRepository::list(
    const ConnectionFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<Connection> ConnectionRepository::get(std::string_view id) const {
    return get_by_id(*database_, kConnectionTable, kConnectionColumns, id, connection_from_row);
}

DatabaseResult<> ConnectionRepository::upsert(const Connection& connection) const {
    Connection record = connection;
    const bool completes_oauth = record.status == std::optional<std::string>("oauth_completed");
    if (completes_oauth) {
        record.status = "active";
    }
    auto changed = database_->scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::int64_t> {
            if (completes_oauth) {
                auto lifted = execute(
                    conn,
                    "DELETE FROM provider_connection_lifecycle_intent WHERE connection_id = ?1",
                    record.id);
                if (!lifted) {
                    return std::unexpected(std::move(lifted.error()));
                }
            }
            return execute(conn, kConnectionUpsert, record.id, record.user_id, record.source_id,
                           record.name, record.status, record.last_sync_at, record.created_at,
                           record.updated_at, record.source_data, record.tokens);
        });
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    if (*changed == 0) {
        return {};
    }
    return refresh();
}

DatabaseResult<> ConnectionRepository::update_and_notify(std::string_view sql,
                                                         std::string_view id) const {
    auto changed = write_count(*database_, sql, id);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    if (*changed == 0) {
        return {};
    }
    return refresh();
}

DatabaseResult<> ConnectionRepository::soft_delete(std::string_view id) const {
    DatabaseResult<std::int64_t> changed;
    {
        auto held = database_->lock_conn();
        changed = execute(held.conn(),
                          "UPDATE connection SET status = 'deleted', updated_at = ?2 WHERE id = "
                          "?1 AND (status IS NULL OR status <> 'deleted')",
                          id, corvanta_base::clock::now_seconds());
    }
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    if (*changed == 0) {
        return {};
    }
    return refresh();
}

DatabaseResult<> ConnectionRepository::remove(std::string_view id) const {
    return update_and_notify("DELETE FROM connection WHERE id = ?1", id);
}

DatabaseResult<> ConnectionRepository::mark_needs_reconnection(std::string_view id) const {
    return update_and_notify(
        "UPDATE connection SET status = 'needs_reconnection' WHERE id = ?1 AND (status IS NULL OR "
        "status = 'active')",
        id);
}

DatabaseResult<> ConnectionRepository::clear_needs_reconnection(std::string_view id) const {
    return update_and_notify(
        "UPDATE connection SET status = 'active' WHERE id = ?1 AND status = 'needs_reconnection'",
        id);
}

DatabaseResult<bool> ConnectionRepository::written_and_notified(
    DatabaseResult<std::int64_t> changed) const {
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    if (*changed == 0) {
        return false;
    }
    if (auto notified = refresh(); !notified) {
        return std::unexpected(std::move(notified.error()));
    }
    return true;
}

DatabaseResult<bool> ConnectionRepository::set_status(std::string_view id, std::string_view status,
                                                      double updated_at) const {
    return written_and_notified(write_count(
        *database_,
        "UPDATE connection SET status = ?2, updated_at = ?3 WHERE id = ?1 AND (status IS NULL OR "
        "status NOT IN ('deleted', 'disconnected')) AND NOT EXISTS (SELECT 1 FROM "
        "provider_connection_lifecycle_intent WHERE connection_id = ?1)",
        id, status, updated_at));
}

DatabaseResult<bool> ConnectionRepository::set_tokens(std::string_view id, std::string_view tokens,
                                                      double updated_at) const {
    return written_and_notified(write_count(
        *database_,
        "UPDATE connection SET tokens = ?2, updated_at = ?3 WHERE id = ?1 AND (status IS NULL OR "
        "status IN ('active', 'needs_reconnection')) AND NOT EXISTS (SELECT 1 FROM "
        "provider_connection_lifecycle_intent WHERE connection_id = ?1)",
        id, tokens, updated_at));
}

DatabaseResult<bool> ConnectionRepository::complete_oauth(std::string_view id,
                                                          std::string_view tokens,
                                                          double updated_at) const {
    return written_and_notified(database_->scoped_transaction(
        [&](sqlite::Connection& conn) -> DatabaseResult<std::int64_t> {
            auto written = execute(conn,
                                   "UPDATE connection SET status = 'active', tokens = ?2, "
                                   "updated_at = ?3 WHERE id = ?1 AND (status IS NULL OR status "
                                   "<> 'deleted')",
                                   id, tokens, updated_at);
            if (!written || *written == 0) {
                return written;
            }
            auto lifted = execute(
                conn, "DELETE FROM provider_connection_lifecycle_intent WHERE connection_id = ?1",
                id);
            if (!lifted) {
                return std::unexpected(std::move(lifted.error()));
            }
            return written;
        }));
}

DatabaseResult<bool> ConnectionRepository::requires_proxy_refresh(
    std::string_view connection_id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) -> DatabaseResult<bool> {
        auto via_proxy = conn.query_optional<bool>(
            "SELECT via_proxy FROM connection_refresh_policy WHERE connection_id = ?1",
            connection_id);
        if (!via_proxy) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(via_proxy.error())));
        }
        return via_proxy->value_or(false);
    });
}

DatabaseResult<> ConnectionRepository::mark_proxy_refresh(std::string_view connection_id,
                                                          double updated_at) const {
    auto held = database_->lock_conn();
    auto done = execute(held.conn(),
                        "INSERT INTO connection_refresh_policy (connection_id, via_proxy, "
                        "updated_at) VALUES (?1, 1, ?2) ON CONFLICT(connection_id) DO UPDATE SET "
                        "via_proxy = 1, updated_at = excluded.updated_at",
                        connection_id, updated_at);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

DatabaseResult<db::Subscription> ConnectionRepository::observe(
    ConnectionFilter filter, std::shared_ptr<ConnectionObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> ConnectionRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ConnectionRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store

namespace corvanta_core {

std::ostream& operator<<(std::ostream& out, const Connection& connection) {
    return out << store::debug_string(connection);
}

}  // namespace corvanta_core
