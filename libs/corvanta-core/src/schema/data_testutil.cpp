#include "schema/data_testutil.hpp"

#include "schema/sql_functions.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace corvanta_core::testutil {

namespace {

// NOMUTEX drops SQLite's per-connection lock, so a store must not be used by two threads at once.
// URI allows "file:" names as paths.
constexpr int kFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// NULL becomes "~" so that it differs from an empty string.
std::string cell_text(const sqlite::Value& value) {
    if (std::holds_alternative<sqlite::Null>(value)) {
        return "~";
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        char buffer[64];
        // 17 significant digits tell any two doubles apart, while whole values stay short: 10.0
        // prints as "10", just like the integer.
        std::snprintf(buffer, sizeof buffer, "%.17g", *d);
        return buffer;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    return "<blob>";
}

}  // namespace

schema::MigrationResult<> run_schema(sqlite::Connection& conn) {
    schema::RunAllHooks hooks;
    hooks.register_functions = [](sqlite::Connection& c) -> schema::MigrationResult<> {
        if (auto ok = schema::register_sql_functions(c); !ok) {
            return std::unexpected(schema::MigrationError::from_sqlite(std::move(ok.error())));
        }
        return {};
    };
    return schema::run_all(conn, hooks);
}

std::expected<sqlite::Connection, std::string> open_store(const std::string& path) {
    auto conn = sqlite::Connection::open(path, kFlags);
    if (!conn) {
        return std::unexpected(conn.error().display());
    }
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // set at each open, before the schema runs.
    if (auto fk = conn->pragma_update("foreign_keys", "ON"); !fk) {
        return std::unexpected(fk.error().display());
    }
    // Test stores need no durability; without this every autocommit statement waits for a sync.
    if (auto sync = conn->pragma_update("synchronous", "OFF"); !sync) {
        return std::unexpected(sync.error().display());
    }
    if (auto ran = run_schema(*conn); !ran) {
        return std::unexpected(ran.error().display());
    }
    return std::move(*conn);
}

std::vector<std::string> rows_of(sqlite::Connection& conn, const std::string& sql) {
    std::vector<std::string> rows;
    auto statement = conn.prepare(sql);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // result that holds a value. EXPECT does not leave the function, hence the separate test
    // below.
    EXPECT_TRUE(statement) << sql << ": " << statement.error().display();
    if (!statement) {
        return rows;
    }
    for (;;) {
        auto step = statement->step();
        EXPECT_TRUE(step) << sql << ": " << step.error().display();
        if (!step || *step == sqlite::Step::Done) {
            break;
        }
        std::string row;
        for (int i = 0; i < statement->column_count(); ++i) {
            auto value = statement->column<sqlite::Value>(i);
            if (i > 0) {
                row += '|';
            }
            row += value ? cell_text(*value) : "<error>";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void exec_or_fail(sqlite::Connection& conn, const std::string& sql) {
    auto done = conn.exec(sql);
    // ASSERT returns from this helper alone; the calling test carries on after the recorded
    // failure.
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

std::int64_t count_of(sqlite::Connection& conn, const std::string& sql) {
    auto value = conn.query_one<std::int64_t>(sql);
    EXPECT_TRUE(value) << sql << ": " << value.error().display();
    // No COUNT can be -1, so a failed query is not mistaken for an empty table.
    return value.value_or(-1);
}

}  // namespace corvanta_core::testutil
