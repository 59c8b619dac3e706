#pragma once

// A floor's bare read of found conversations: their stored thread rows and every column of
// their messages, on a read-only connection of its own to the account file or on a given one.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QDirIterator>
#include <QString>
#include <string>
#include <vector>

namespace corvanta_desktop_bench {

class BareConversationLoad {
  public:
    explicit BareConversationLoad(const QString& dataDirectory) {
        QDirIterator files(dataDirectory, {QStringLiteral("*.sqlite")}, QDir::Files,
                           QDirIterator::Subdirectories);
        if (!files.hasNext() || sqlite3_open_v2(files.next().toUtf8().constData(), &raw_,
                                                SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(raw_);
            raw_ = nullptr;
        }
    }
    ~BareConversationLoad() { sqlite3_close(raw_); }
    BareConversationLoad(const BareConversationLoad&) = delete;
    BareConversationLoad& operator=(const BareConversationLoad&) = delete;

    [[nodiscard]] bool opened() const { return raw_ != nullptr; }
    [[nodiscard]] sqlite3* connection() const { return raw_; }

    // The stored rows of the conversations of `threadIds` and every column of their messages,
    // read through the thread table's key and the messages' effective-thread index (the thread's
    // id is compared without its column's text affinity, which an expression index cannot
    // take); the number of conversations that had rows, 0 when the query could not be prepared.
    std::size_t load(const std::vector<std::string>& threadIds) { return loadOn(raw_, threadIds); }
    // The same read on another open connection.
    static std::size_t loadOn(sqlite3* raw, const std::vector<std::string>& threadIds) {
        std::string list = "[";
        for (const std::string& id : threadIds) {
            list += (list.size() == 1 ? "\"" : ",\"") + id + "\"";
        }
        list += "]";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw, kLoadSql, -1, &statement, nullptr) != SQLITE_OK) {
            return 0;
        }
        sqlite3_bind_text(statement, 1, list.c_str(), static_cast<int>(list.size()),
                          SQLITE_TRANSIENT);
        std::size_t conversations = 0;
        std::string lastThread;
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Each column in its stored type: no number is turned into text.
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_INTEGER:
                        benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                        break;
                    case SQLITE_FLOAT:
                        benchmark::DoNotOptimize(sqlite3_column_double(statement, c));
                        break;
                    case SQLITE_NULL:
                        break;
                    default:
                        benchmark::DoNotOptimize(sqlite3_column_blob(statement, c));
                        benchmark::DoNotOptimize(sqlite3_column_bytes(statement, c));
                        break;
                }
            }
            const auto* thread = sqlite3_column_text(statement, 0);
            if (thread != nullptr && lastThread != reinterpret_cast<const char*>(thread)) {
                lastThread = reinterpret_cast<const char*>(thread);
                ++conversations;
            }
        }
        sqlite3_finalize(statement);
        return conversations;
    }

  private:
    static constexpr const char* kLoadSql =
        "SELECT t.*, m.* FROM json_each(?1) j CROSS JOIN thread t CROSS JOIN message m WHERE "
        "t.id = j.value AND COALESCE(m.channel_id, '') = COALESCE(t.channel_id, '') AND "
        "COALESCE(NULLIF(m.thread_id, ''), CASE WHEN INSTR(m.key, ':') > 0 THEN "
        "NULLIF(SUBSTR(m.key, INSTR(m.key, ':') + 1), '') END, m.id) = COALESCE(t.external_id, '') "
        "ORDER BY "
        "j.key, m.timestamp DESC, m.id DESC";

    sqlite3* raw_ = nullptr;
};

}  // namespace corvanta_desktop_bench
