/*
 * Gives tests short helpers to fill an account database, read results back as plain strings or
 * numbers, and build vectors and text rules. The SQL helpers here that talk to the connection
 * themselves take it with lock_conn for the length of one call, and report SQL errors as failures
 * of the running test. The readers then still return a value, so the calling test goes on.
 */
#include "store/search/embedding_testutil.hpp"

#include "base/clock.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <optional>

namespace corvanta_core::testutil {

std::shared_ptr<db::Database> open_db() {
    return testutil::open_memory();
}

std::int64_t count_of(const db::Database& db, std::string_view sql) {
    return testutil::count(db, sql);
}

std::string text_of(const db::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    // The error is read only on failure, since gtest evaluates the streamed operands only when the
    // check fails.
    auto value = held->query_one<std::string>(sql);
    EXPECT_TRUE(value.has_value()) << value.error().display() << "\n" << sql;
    return value.value_or("<error>");
}

std::vector<std::string> rows_of(const db::Database& db, std::string_view sql) {
    auto held = db.lock_conn();
    // Declared after the connection, so the statement is destroyed before the connection is given
    // up.
    auto stmt = held->prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << stmt.error().display() << "\n" << sql;
    std::vector<std::string> out;
    if (!stmt) {
        return out;
    }
    while (true) {
        auto step = stmt->step();
        EXPECT_TRUE(step.has_value()) << step.error().display();
        // A failing step also ends the loop, so the rows read so far are returned beside the
        // reported failure.
        if (!step || *step == sqlite::Step::Done) {
            return out;
        }
        std::string line;
        for (int i = 0; i < stmt->column_count(); ++i) {
            if (i > 0) {
                line += "|";
            }
            // The type is asked before the text is read, because sqlite3_column_text may convert
            // the value and leave its type undefined.
            if (stmt->column_type(i) == SQLITE_NULL) {
                line += "~";
            } else {
                const auto* text = sqlite3_column_text(stmt->handle(), i);
                line += text != nullptr ? reinterpret_cast<const char*>(text) : "?";
            }
        }
        out.push_back(std::move(line));
    }
}

void put_message(const db::Database& db, std::string_view id, std::string_view title,
                 std::string_view preview, double timestamp, std::string_view status) {
    auto held = db.lock_conn();
    // REPLACE deletes a conflicting row and inserts a new one, so columns not listed here fall
    // back to their defaults.
    auto done = held->execute(
        "INSERT OR REPLACE INTO message (id, title, preview, timestamp, status) VALUES (?1, ?2, "
        "?3, ?4, ?5)",
        id, title, preview, timestamp, status);
    // ASSERT leaves only this function; the calling test continues after a failed write.
    ASSERT_TRUE(done.has_value()) << done.error().display();
}

double now_seconds() {
    return corvanta_base::clock::now_seconds();
}

std::vector<std::uint8_t> to_bytes(const std::vector<float>& floats) {
    std::vector<std::uint8_t> out;
    out.reserve(floats.size() * 4);
    for (float f : floats) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        for (int b = 0; b < 4; ++b) {
            // Shifting puts the low byte first whatever the host's byte order: 1.0F has bits
            // 0x3F800000 and gives 00 00 80 3F.
            out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
        }
    }
    return out;
}

std::vector<float> random_vector(std::mt19937& rng, std::size_t n) {
    std::normal_distribution<float> normal(0.0F, 1.0F);
    std::vector<float> v(n);
    for (float& c : v) {
        c = normal(rng);
    }
    return v;
}

store::EmbeddingTextRules pipe_rules() {
    store::EmbeddingTextRules rules;
    rules.message_embedding_text = [](std::string_view content,
                                      std::optional<std::string_view> data) {
        std::string text(content);
        if (data && !data->empty()) {
            text.append("\n").append(*data);
        }
        return text;
    };
    rules.chunk_text = [](std::string_view text) {
        std::vector<std::string> chunks;
        std::size_t start = 0;
        // For "a||b", bar is 1, 2, then 4 (find gives npos, capped to the size): "a" is kept, the
        // empty piece at 2 dropped, "b" kept, and start becomes 5, which ends the loop.
        while (start <= text.size()) {
            const std::size_t bar = std::min(text.find('|', start), text.size());
            if (bar > start) {
                chunks.emplace_back(text.substr(start, bar - start));
            }
            start = bar + 1;
        }
        return chunks;
    };
    return rules;
}

}  // namespace corvanta_core::testutil
