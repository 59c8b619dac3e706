#include "store/chat/chat.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "store/common/records.hpp"

#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kInsertSessionSql =
    "INSERT INTO chat_session (id, title, created_at, updated_at, status) VALUES (?1, ?2, ?3, "
    "?4, ?5)";
constexpr std::string_view kListSessionsSql =
    "SELECT id, title, created_at, updated_at, status FROM chat_session ORDER BY updated_at "
    "DESC, id ASC";
constexpr std::string_view kRenameSql =
    "UPDATE chat_session SET title = ?2, updated_at = MAX(updated_at, ?3) WHERE id = ?1";
constexpr std::string_view kDeleteMessagesSql = "DELETE FROM chat_message WHERE session_id = ?1";
constexpr std::string_view kDeleteSessionSql = "DELETE FROM chat_session WHERE id = ?1";
constexpr std::string_view kSessionStatusSql = "SELECT status FROM chat_session WHERE id = ?1";
constexpr std::string_view kLastTurnSql =
    "SELECT role, sequence FROM chat_message WHERE session_id = ?1 ORDER BY sequence DESC LIMIT 1";
constexpr std::string_view kInsertMessageSql =
    "INSERT INTO chat_message (id, session_id, role, content, created_at, sequence, model_slug, "
    "citations_json, actions_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kTouchSessionSql =
    "UPDATE chat_session SET updated_at = MAX(updated_at, ?2) WHERE id = ?1";
constexpr std::string_view kListMessagesSql =
    "SELECT id, session_id, role, content, created_at, model_slug, citations_json, actions_json "
    "FROM chat_message WHERE session_id = ?1 ORDER BY sequence ASC";

constexpr std::string_view kTimeSuffix = " must be finite and nonnegative";

bool is_blank(std::string_view text) noexcept {
    return corvanta_base::text::trim_unicode_whitespace(text).empty();
}

// Zero and negative zero pass.
bool is_valid_time(double t) noexcept {
    return std::isfinite(t) && !(t < 0);
}

DatabaseError invalid(std::string text) {
    return DatabaseError::invalid_data(std::move(text));
}

DatabaseResult<> check_time(std::string_view what, double t) {
    if (!is_valid_time(t)) {
        return std::unexpected(invalid(std::string(what) + std::string(kTimeSuffix)));
    }
    return {};
}

DatabaseResult<> check_json_array(std::string_view text) {
    auto parsed = corvanta_base::json::parse(text);
    if (!parsed) {
        return std::unexpected(DatabaseError::from_json(parsed.error()));
    }
    if (auto items = corvanta_base::json::as_array(*parsed); !items) {
        return std::unexpected(DatabaseError::from_json(items.error()));
    }
    return {};
}

DatabaseResult<> validate_session(const ChatSession& s) {
    if (is_blank(s.id)) {
        return std::unexpected(invalid("chat session id cannot be empty"));
    }
    if (is_blank(s.title)) {
        return std::unexpected(invalid("chat session title cannot be blank"));
    }
    if (auto ok = check_time("chat session created_at", s.created_at); !ok) {
        return ok;
    }
    if (auto ok = check_time("chat session updated_at", s.updated_at); !ok) {
        return ok;
    }
    if (s.created_at > s.updated_at) {
        return std::unexpected(invalid("chat session updated_at cannot precede created_at"));
    }
    if (s.status != "active" && s.status != "archived") {
        return std::unexpected(invalid("unsupported chat session status: " + s.status));
    }
    return {};
}

DatabaseResult<> validate_message(const ChatMessage& m) {
    if (is_blank(m.id) || is_blank(m.session_id)) {
        return std::unexpected(invalid("chat message and session ids cannot be empty"));
    }
    if (is_blank(m.content)) {
        return std::unexpected(invalid("chat message content cannot be empty"));
    }
    if (m.role != "user" && m.role != "assistant") {
        return std::unexpected(invalid("unsupported chat role: " + m.role));
    }
    if (auto ok = check_time("chat message created_at", m.created_at); !ok) {
        return ok;
    }
    if (auto ok = check_json_array(m.citations_json); !ok) {
        return ok;
    }
    return check_json_array(m.actions_json);
}

constexpr RecordMapper<ChatSession, std::string, std::string, double, double, std::string>
    session_from_row{};

constexpr RecordMapper<ChatMessage, std::string, std::string, std::string, std::string, double,
                       std::optional<std::string>, std::string, std::string>
    message_from_row{};

DatabaseResult<> append_in(sqlite::Connection& conn, const ChatMessage& m) {
    auto status = db::query_row_optional(conn, kSessionStatusSql, db::ColumnMapper<std::string>{},
                                         m.session_id);
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    if (!*status) {
        return std::unexpected(DatabaseError::not_found("chat session " + m.session_id));
    }
    if (**status != "active") {
        return std::unexpected(invalid("cannot append to " + **status + " chat session"));
    }

    auto last = db::query_row_optional(conn, kLastTurnSql,
                                       db::TupleMapper<std::string, std::int64_t>{}, m.session_id);
    if (!last) {
        return std::unexpected(std::move(last.error()));
    }
    std::string_view expected_role = "user";
    std::int64_t sequence = 1;
    if (*last) {
        const auto& [last_role, last_sequence] = **last;
        if (last_role == "user") {
            expected_role = "assistant";
        } else if (last_role == "assistant") {
            expected_role = "user";
        } else {
            return std::unexpected(invalid("chat history contains unsupported role: " + last_role));
        }
        sequence = last_sequence + 1;
    }
    if (m.role != expected_role) {
        return std::unexpected(invalid("invalid chat turn: expected " + std::string(expected_role) +
                                       ", got " + m.role));
    }

    if (auto inserted =
            execute(conn, kInsertMessageSql, m.id, m.session_id, m.role, m.content, m.created_at,
                    sequence, m.model_slug, m.citations_json, m.actions_json);
        !inserted) {
        return std::unexpected(std::move(inserted.error()));
    }
    if (auto touched = execute(conn, kTouchSessionSql, m.session_id, m.created_at); !touched) {
        return std::unexpected(std::move(touched.error()));
    }
    return {};
}

}  // namespace

DatabaseResult<> ChatRepository::create_session(const ChatSession& s) const {
    if (auto valid = validate_session(s); !valid) {
        return valid;
    }
    return run(*database_, kInsertSessionSql, s.id, s.title, s.created_at, s.updated_at, s.status);
}

DatabaseResult<std::vector<ChatSession>> ChatRepository::list_sessions() const {
    return database_->with_read_conn([](sqlite::Connection& conn) {
        return db::query_list(conn, kListSessionsSql, session_from_row);
    });
}

DatabaseResult<> ChatRepository::rename_session(std::string_view id, std::string_view title,
                                                double updated_at) const {
    if (is_blank(title)) {
        return std::unexpected(invalid("chat session title cannot be blank"));
    }
    if (auto ok = check_time("chat session updated_at", updated_at); !ok) {
        return ok;
    }
    auto changed = write_count(*database_, kRenameSql, id, title, updated_at);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    if (*changed == 0) {
        return std::unexpected(DatabaseError::not_found("chat session " + std::string(id)));
    }
    return {};
}

DatabaseResult<> ChatRepository::delete_session(std::string_view id) const {
    return database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        if (auto done = execute(conn, kDeleteMessagesSql, id); !done) {
            return std::unexpected(std::move(done.error()));
        }
        if (auto done = execute(conn, kDeleteSessionSql, id); !done) {
            return std::unexpected(std::move(done.error()));
        }
        return {};
    });
}

DatabaseResult<> ChatRepository::append_message(const ChatMessage& message) const {
    if (auto valid = validate_message(message); !valid) {
        return valid;
    }
    return database_->scoped_transaction(
        [&](sqlite::Connection& conn) { return append_in(conn, message); });
}

DatabaseResult<std::vector<ChatMessage>> ChatRepository::list_messages(
    std::string_view session_id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kListMessagesSql, message_from_row, session_id);
    });
}

}  // namespace corvanta_core::store
