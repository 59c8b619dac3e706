// Test support: SQLite connections with the built extension loaded, and small query helpers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace crsqlite_test {

// A dynamically typed cell read back from SQLite.
struct Cell {
    int type = SQLITE_NULL;
    std::int64_t i = 0;
    double d = 0;
    std::string bytes;
    friend bool operator==(const Cell&, const Cell&) = default;
};
using Rows = std::vector<std::vector<Cell>>;
void PrintTo(const Cell& c, std::ostream* out);

std::string describe(const Rows& rows);

class Db {
  public:
    // Opens the path (":memory:" for a private database) and loads the extension.
    explicit Db(const std::string& path = ":memory:", bool load = true);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    [[nodiscard]] sqlite3* get() const { return db_; }
    // Runs SQL; fails the test on error.
    void exec(const std::string& sql);
    // Runs SQL and returns the SQLite error message ("" when it succeeded).
    [[nodiscard]] std::string try_exec(const std::string& sql);
    [[nodiscard]] Rows query(const std::string& sql);
    [[nodiscard]] std::int64_t scalar_int(const std::string& sql);
    [[nodiscard]] std::string scalar_blob(const std::string& sql);
    // Closes the connection; returns sqlite3_close's code.
    int close();

  private:
    sqlite3* db_ = nullptr;
};

// Every row of crsql_changes, ordered so that two databases compare equal exactly when their
// clock states are equal.
[[nodiscard]] Rows full_state(Db& db);
// The local changes after a watermark, as the sync layer extracts them.
[[nodiscard]] Rows local_changes(Db& db, std::int64_t since);
// Inserts change rows (nine columns each) into crsql_changes in one transaction; returns the
// error message or "".
[[nodiscard]] std::string merge_changes(Db& db, const Rows& changes);
// Inserts one change row, inside whatever transaction is open; returns the error or "".
[[nodiscard]] std::string insert_change(Db& db, const std::vector<Cell>& change);

// A fresh temporary directory removed on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] std::string file(const std::string& name) const {
        return (path_ / name).string();
    }

  private:
    std::filesystem::path path_;
};

}  // namespace crsqlite_test
