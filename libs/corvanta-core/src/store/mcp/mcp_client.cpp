/*
 * Stores client records in one SQLite table and reads them back, with scopes held as JSON array
 * text. Lookups and the list share one row reader, so every client read passes through the same
 * scope parsing. Rules about state, such as approving only a pending client, sit in the SQL
 * conditions themselves, and the number of changed rows tells the caller whether the condition
 * held. A database error stays separate from a plain false or an empty result.
 */
#include "store/mcp/mcp_client.hpp"

#include "base/hash.hpp"
#include "base/json.hpp"
#include "store/common/records.hpp"

#include <cstdint>
#include <utility>

namespace corvanta_core::store {

namespace {

// One column list serves the selects and the full insert. Its order must match the types in
// `client_from_row` and the values bound in `insert`, since both work by position.
#define CORVANTA_MCP_CLIENT_COLUMNS                                                         \
    "id, display_name, identity, identity_confidence, identity_detail, transport, status, " \
    "token_hash, scopes, created_at, last_used_at"

// Clients with equal created_at have no defined order among themselves.
constexpr std::string_view kMcpClientListSql =
    "SELECT " CORVANTA_MCP_CLIENT_COLUMNS " FROM mcp_client ORDER BY created_at DESC";
// An equality test never matches NULL in SQL, so clients stored without an identity are not found
// here; the same holds for the token hash below.
constexpr std::string_view kByIdentitySql =
    "SELECT " CORVANTA_MCP_CLIENT_COLUMNS " FROM mcp_client WHERE identity = ?1";
constexpr std::string_view kByTokenHashSql =
    "SELECT " CORVANTA_MCP_CLIENT_COLUMNS " FROM mcp_client WHERE token_hash = ?1";
constexpr std::string_view kMcpClientInsertSql =
    "INSERT INTO mcp_client (" CORVANTA_MCP_CLIENT_COLUMNS
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

#undef CORVANTA_MCP_CLIENT_COLUMNS

// The conflict target covers only rows with an identity. A known identity changes no row, while a
// clash on another unique column still fails as an error.
constexpr std::string_view kRegisterPendingSql =
    "INSERT INTO mcp_client (id, display_name, identity, identity_confidence, identity_detail, "
    "transport, status, scopes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'socket', 'pending', "
    "'[]', ?6) ON CONFLICT(identity) WHERE identity IS NOT NULL DO NOTHING";
// Checking the status within the update makes test and change one step: a second approval matches
// nothing and cannot replace the scopes already granted.
constexpr std::string_view kApproveSql =
    "UPDATE mcp_client SET status = 'approved', scopes = ?2 WHERE id = ?1 AND status = "
    "'pending'";
constexpr std::string_view kSetScopesSql = "UPDATE mcp_client SET scopes = ?2 WHERE id = ?1";
constexpr std::string_view kTouchSql = "UPDATE mcp_client SET last_used_at = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteSql = "DELETE FROM mcp_client WHERE id = ?1";

// The scopes of a stored text; anything but a JSON array of strings grants nothing.
std::vector<std::string> scopes_from_text(std::string_view text) {
    auto parsed = corvanta_base::json::parse(text);
    if (!parsed) {
        return {};
    }
    const corvanta_base::json::Array* items = parsed->if_array();
    if (items == nullptr) {
        return {};
    }
    std::vector<std::string> scopes;
    scopes.reserve(items->size());
    for (const auto& item : *items) {
        const std::string* scope = item.if_string();
        if (scope == nullptr) {
            // One item that is not a string discards the whole list: ["mail.read",1] grants
            // nothing, not just "mail.read".
            return {};
        }
        scopes.push_back(*scope);
    }
    return scopes;
}

// The JSON array text of the scopes in the order given; "[]" when it cannot be written.
std::string scopes_to_text(const std::vector<std::string>& scopes) {
    corvanta_base::json::Array items;
    items.reserve(scopes.size());
    for (const auto& scope : scopes) {
        items.emplace_back(scope);
    }
    auto text = corvanta_base::json::write_ordered(corvanta_base::json::Value(std::move(items)));
    return text ? std::move(*text) : std::string("[]");
}

// Optional types stand for the columns that may be NULL: identity, token hash and last use. A
// column that cannot be read as its type fails the row, whereas unreadable scope text only empties
// the scopes.
DatabaseResult<McpClient> client_from_row(const db::Row& r) {
    using Opt = std::optional<std::string>;
    auto cols = r.columns<std::string, std::string, Opt, std::string, std::string, std::string,
                          std::string, Opt, std::string, double, std::optional<double>>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    // Names bind by position, and several neighbours are plain strings, so swapping two of them
    // would still compile.
    auto& [id, display_name, identity, confidence, detail, transport, status, token_hash, scopes,
           created_at, last_used_at] = *cols;
    return McpClient{std::move(id),
                     std::move(display_name),
                     std::move(identity),
                     std::move(confidence),
                     std::move(detail),
                     std::move(transport),
                     std::move(status),
                     std::move(token_hash),
                     scopes_from_text(scopes),
                     created_at,
                     last_used_at};
}

// Turns a changed-row count into yes or no: 0 gives false, 1 gives true, and a failed statement
// stays an error.
DatabaseResult<bool> one_row_changed(DatabaseResult<std::int64_t> changed) {
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return *changed == 1;
}

}  // namespace

McpTransport McpTransport::parse(std::string_view text) noexcept {
    return McpTransport{text == "socket" ? Kind::Socket : Kind::Http};
}

// Falling back to pending means that an unknown status text never counts as approval.
McpClientStatus McpClientStatus::parse(std::string_view text) noexcept {
    return McpClientStatus{text == "approved" ? Kind::Approved : Kind::Pending};
}

// Equal tokens give equal digests, which is what lets a client be looked up by hash.
std::string hash_token(std::string_view token) {
    return corvanta_base::hash::sha256_hex(token);
}

DatabaseResult<std::vector<McpClient>> McpClientRepository::list() const {
    return database_->with_read_conn([](sqlite::Connection& conn) {
        return db::query_list(conn, kMcpClientListSql, client_from_row);
    });
}

// Writes the status and scopes exactly as the record has them, without a pending stage.
DatabaseResult<> McpClientRepository::insert(const McpClient& c) const {
    return run(*database_, kMcpClientInsertSql, c.id, c.display_name, c.identity,
               c.identity_confidence, c.identity_detail, c.transport, c.status, c.token_hash,
               scopes_to_text(c.scopes), c.created_at, c.last_used_at);
}

DatabaseResult<std::optional<McpClient>> McpClientRepository::find_by_identity(
    std::string_view identity) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, kByIdentitySql, client_from_row, identity);
    });
}

// Expects the digest from `hash_token`, not the token itself.
DatabaseResult<std::optional<McpClient>> McpClientRepository::find_by_token_hash(
    std::string_view token_hash) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, kByTokenHashSql, client_from_row, token_hash);
    });
}

// On false the given id was not stored; the existing client keeps its own id, name and scopes, and
// can be read with `find_by_identity`.
DatabaseResult<bool> McpClientRepository::register_pending(std::string_view id,
                                                           std::string_view display_name,
                                                           std::string_view identity,
                                                           std::string_view identity_confidence,
                                                           std::string_view identity_detail,
                                                           double created_at) const {
    return one_row_changed(write_count(*database_, kRegisterPendingSql, id, display_name, identity,
                                       identity_confidence, identity_detail, created_at));
}

DatabaseResult<bool> McpClientRepository::approve(std::string_view id,
                                                  const std::vector<std::string>& scopes) const {
    return one_row_changed(write_count(*database_, kApproveSql, id, scopes_to_text(scopes)));
}

// Replaces the whole scope list; nothing is merged with the earlier one.
DatabaseResult<bool> McpClientRepository::set_scopes(std::string_view id,
                                                     const std::vector<std::string>& scopes) const {
    return one_row_changed(write_count(*database_, kSetScopesSql, id, scopes_to_text(scopes)));
}

// An id without a row is not reported: the update changes nothing and still succeeds.
DatabaseResult<> McpClientRepository::touch_last_used(std::string_view id, double at) const {
    return run(*database_, kTouchSql, id, at);
}

// Deletes the row itself, so a later `approve` with the same id finds nothing and returns false.
DatabaseResult<bool> McpClientRepository::remove(std::string_view id) const {
    return one_row_changed(write_count(*database_, kDeleteSql, id));
}

}  // namespace corvanta_core::store
