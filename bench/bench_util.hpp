#pragma once

// Shared set-up for the storage benchmarks: an account database file in a scratch directory of
// its own, and opening or checking results where a failure can only end the run.

#include "base/temp_dir_testutil.hpp"
#include "db/database.hpp"
#include "schema/account_database.hpp"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanta_bench {

// The path of an account database file inside a fresh scratch directory (unique per process and
// per instance), removed with the directory when the object goes.
class AccountFile {
  public:
    explicit AccountFile(std::string_view prefix = "corvanta-bench") : dir_(prefix) {}
    [[nodiscard]] std::string path() const { return dir_.file("account.db"); }

  private:
    corvanta_base::testutil::TempDir dir_;
};

// Throws the error's display text when `result` holds an error.
template <class Result>
void check(const Result& result) {
    if (!result) {
        throw std::runtime_error(result.error().display());
    }
}

// The number of messages a benchmark's account holds: CORVANTA_BENCH_MESSAGES when it is set to
// a positive count (for a scaling run), else `standard`.
inline int account_messages(int standard) {
    const char* set = std::getenv("CORVANTA_BENCH_MESSAGES");
    if (set == nullptr) {
        return standard;
    }
    char* end = nullptr;
    const long n = std::strtol(set, &end, 10);
    if (end == set || *end != '\0' || n <= 0 || n > 100'000'000) {
        throw std::runtime_error("CORVANTA_BENCH_MESSAGES is not a positive count");
    }
    return static_cast<int>(n);
}

// Opens the account database at `path` (schema included); throws on error.
inline std::shared_ptr<corvanta_core::db::Database> open_or_throw(const std::string& path) {
    auto db = corvanta_core::schema::open_account_database(path);
    check(db);
    return *db;
}

}  // namespace corvanta_bench
