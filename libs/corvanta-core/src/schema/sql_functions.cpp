#include "schema/sql_functions.hpp"

#include "base/json.hpp"
#include "base/json_escape.hpp"
#include "base/text.hpp"
#include "message_text/channel_normalization.hpp"
#include "message_text/message_recipients.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace corvanta_core::schema {

namespace {

// Argument `index` as optional text: NULL is absent, TEXT must be valid UTF-8, every other
// storage class fails.
std::expected<std::optional<std::string>, sqlite::SqliteError> text_argument(
    const sqlite::FunctionArgs& args, int index) {
    auto value = args.get<std::optional<std::string>>(index);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (*value && !corvanta_base::text::is_valid_utf8(**value)) {
        return std::unexpected(sqlite::SqliteError::column(
            "argument " + std::to_string(index) + ": TEXT is not valid UTF-8 (byte " +
            std::to_string(corvanta_base::text::first_invalid_utf8_offset(**value)) + ")"));
    }
    return value;
}

std::optional<std::string> canonical(std::string_view raw) {
    return message_text::canonical_email(message_text::extract_email(raw));
}

// Appends the raw addresses of one recipient member ("to" or "cc").
void append_member(const corvanta_base::json::Object& object, std::string_view key,
                   std::vector<std::string>& raw) {
    const corvanta_base::json::Value* member = object.find(key);
    if (member == nullptr) {
        return;
    }
    if (const std::string* header = member->if_string()) {
        for (std::string& part : message_text::split_address_header(*header)) {
            raw.push_back(std::move(part));
        }
    } else if (const corvanta_base::json::Array* items = member->if_array()) {
        for (const corvanta_base::json::Value& item : *items) {
            if (const std::string* text = item.if_string()) {
                raw.push_back(*text);
            }
        }
    }
}

// Whether the text of a JSON object could hold a "to" or "cc" member: a member named so is
// written "to" or "cc" unless an escape spells its name, so a text with neither and no
// backslash has none (and is not parsed).
bool may_name_recipients(std::string_view metadata) {
    return metadata.find('\\') != std::string_view::npos ||
           metadata.find("\"to\"") != std::string_view::npos ||
           metadata.find("\"cc\"") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> contact_email(std::optional<std::string_view> address) {
    if (!address) {
        return std::nullopt;
    }
    return canonical(*address);
}

std::optional<std::string> sender_address(std::optional<std::string_view> sender) {
    if (!sender) {
        return std::nullopt;
    }
    std::string address =
        corvanta_base::text::is_valid_utf8(*sender)
            ? message_text::extract_email(*sender)
            : message_text::extract_email(corvanta_base::text::repair_utf8(*sender));
    if (address.empty()) {
        return std::nullopt;
    }
    return address;
}

std::string message_contact_emails(std::optional<std::string_view> sender,
                                   std::optional<std::string_view> metadata) {
    std::vector<std::string> raw;
    if (sender) {
        raw.emplace_back(*sender);
    }
    if (metadata && may_name_recipients(*metadata)) {
        // Metadata that is not JSON, or not an object, only shortens the list.
        if (auto parsed = corvanta_base::json::parse(*metadata); parsed) {
            if (const corvanta_base::json::Object* object = parsed->if_object()) {
                append_member(*object, "to", raw);
                append_member(*object, "cc", raw);
            }
        }
    }
    std::vector<std::string> emails;
    emails.reserve(raw.size());
    for (const std::string& address : raw) {
        if (auto email = canonical(address)) {
            emails.push_back(std::move(*email));
        }
    }
    std::sort(emails.begin(), emails.end());
    emails.erase(std::unique(emails.begin(), emails.end()), emails.end());

    // The array written directly, escaped as the JSON writer escapes: called by a trigger for
    // every message written, where building a JSON value to write it out cost more than the
    // addresses. An address that is not valid UTF-8 makes the writer refuse the whole array.
    std::size_t length = 2;
    for (const std::string& email : emails) {
        if (!corvanta_base::text::is_valid_utf8(email)) {
            return "[]";
        }
        length += email.size() + 3;
    }
    std::string text;
    text.reserve(length);
    text.push_back('[');
    for (std::size_t i = 0; i < emails.size(); ++i) {
        if (i > 0) {
            text.push_back(',');
        }
        corvanta_base::json::append_quoted(text, emails[i]);
    }
    text.push_back(']');
    return text;
}

std::expected<void, sqlite::SqliteError> write_deferred_search_rows(sqlite::Connection& conn) {
    auto queued = conn.query_optional<std::int64_t>("SELECT 1 FROM search_index_deferred LIMIT 1");
    if (!queued) {
        return std::unexpected(std::move(queued.error()));
    }
    if (!*queued) {
        return {};
    }
    const auto& steps = kDeferredSearchStatements;
    for (std::string_view sql : {steps[0], steps[1]}) {
        if (auto done = conn.execute(sql); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    auto last = conn.query_optional<std::int64_t>(steps[2]);
    if (!last) {
        return std::unexpected(std::move(last.error()));
    }
    if (auto done = conn.execute(steps[3]); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = conn.execute(steps[4], last->value_or(0)); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = conn.execute("DELETE FROM search_index_deferred"); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

std::expected<void, sqlite::SqliteError> register_deferred_search(sqlite::Connection& conn) {
    // Set when a trigger asked inside the open transaction, so that only a transaction that
    // wrote messages looks at the queue (the schema's own first transactions run before the
    // queue's table exists).
    auto asked = std::make_shared<bool>(false);
    // Not deterministic, so read on every call: whether the calling statement runs inside an
    // explicit transaction.
    auto in_transaction = conn.create_scalar_function(
        kInTransaction, 0, SQLITE_INNOCUOUS,
        [db = conn.handle(),
         asked](const sqlite::FunctionArgs&) -> std::expected<sqlite::Value, sqlite::SqliteError> {
            const bool inside = sqlite3_get_autocommit(db) == 0;
            *asked = *asked || inside;
            return sqlite::Value(std::int64_t{inside ? 1 : 0});
        });
    if (!in_transaction) {
        return in_transaction;
    }
    conn.set_before_commit(
        [asked](sqlite::Connection& c) -> std::expected<void, sqlite::SqliteError> {
            if (!*asked) {
                return {};
            }
            // All or nothing, so that a failure leaves the queue whole for the next attempt.
            auto savepoint = sqlite::Savepoint::begin(c);
            if (!savepoint) {
                return std::unexpected(std::move(savepoint.error()));
            }
            if (auto written = write_deferred_search_rows(c); !written) {
                return written;
            }
            if (auto released = savepoint->release(); !released) {
                return released;
            }
            *asked = false;
            return {};
        });
    return {};
}

std::expected<void, sqlite::SqliteError> register_sender_address(sqlite::Connection& conn) {
    return conn.create_scalar_function(
        kSenderAddress, 1, SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
        [](const sqlite::FunctionArgs& args) -> std::expected<sqlite::Value, sqlite::SqliteError> {
            // Any other storage class reads as no sender: a filter never fails on one odd row.
            std::expected<sqlite::Value, sqlite::SqliteError> result{std::in_place};
            if (args.type(0) != SQLITE_TEXT) {
                return result;
            }
            auto sender = args.get<std::optional<std::string>>(0);
            if (sender) {
                if (auto address = sender_address(*sender)) {
                    result->emplace<std::string>(std::move(*address));
                }
            }
            return result;
        });
}

std::expected<void, sqlite::SqliteError> register_sql_functions(sqlite::Connection& conn) {
    if (auto deferred = register_deferred_search(conn); !deferred) {
        return deferred;
    }
    if (auto sender = register_sender_address(conn); !sender) {
        return sender;
    }
    constexpr int kFlags = SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    auto registered = conn.create_scalar_function(
        kContactEmail, 1, kFlags,
        [](const sqlite::FunctionArgs& args) -> std::expected<sqlite::Value, sqlite::SqliteError> {
            auto address = text_argument(args, 0);
            if (!address) {
                return std::unexpected(std::move(address.error()));
            }
            std::expected<sqlite::Value, sqlite::SqliteError> result{std::in_place};
            if (auto email = contact_email(*address)) {
                result->emplace<std::string>(std::move(*email));
            }
            return result;
        });
    if (!registered) {
        return registered;
    }
    return conn.create_scalar_function(
        kMessageContactEmails, 2, kFlags,
        [](const sqlite::FunctionArgs& args) -> std::expected<sqlite::Value, sqlite::SqliteError> {
            auto sender = text_argument(args, 0);
            if (!sender) {
                return std::unexpected(std::move(sender.error()));
            }
            auto metadata = text_argument(args, 1);
            if (!metadata) {
                return std::unexpected(std::move(metadata.error()));
            }
            std::expected<sqlite::Value, sqlite::SqliteError> result{std::in_place};
            result->emplace<std::string>(message_contact_emails(*sender, *metadata));
            return result;
        });
}

}  // namespace corvanta_core::schema
