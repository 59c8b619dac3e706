/*
 * Reaches FTS5's C interface through a bound pointer, then uses it to register ranking functions
 * or to create a tokenizer outside any table. Both entry points, create_function and
 * QueryTokenizer::open, check their text first and then ask fts5_api for the interface anew, so
 * nothing is cached between calls. An open QueryTokenizer owns one tokenizer instance, and
 * tokens() runs text through it while a callback collects the results.
 */
#include "sqlite/fts5.hpp"

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::sqlite::fts5 {

namespace {

// A tokenizer's methods, in the layout of version 1 of FTS5's tokenizer interface.
struct Tokenizer {
    // FTS5 fills this struct by position in xFindTokenizer, so the order and signatures of the
    // members must not change.
    int (*xCreate)(void*, const char**, int, void**);
    void (*xDelete)(void*);
    int (*xTokenize)(void*, void*, int, const char*, int,
                     int (*)(void*, int, const char*, int, int, int));
};

// The registration interface that "SELECT fts5(?1)" hands out through a bound pointer.
struct Api {
    int iVersion;
    int (*xCreateTokenizer)(Api*, const char*, void*, Tokenizer*, void (*)(void*));
    int (*xFindTokenizer)(Api*, const char*, void**, Tokenizer*);
    int (*xCreateFunction)(Api*, const char*, void*, AuxFunction, void (*)(void*));
};

// The flags FTS5's query parser tokenizes a phrase with.
constexpr int kTokenizeQuery = 0x0001;
constexpr int kTokenizePrefix = 0x0002;

// The result points at a structure FTS5 owns: callers never free it, and it must not be used once
// the connection is closed. It outlives the statement, which only serves to fetch it.
std::expected<Api*, SqliteError> fts5_api(Connection& conn) {
    auto statement = conn.prepare("SELECT fts5(?1)");
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    Api* api = nullptr;
    sqlite3_stmt* stmt = statement->handle();
    // The type string must match the one FTS5 asks for exactly; with another, fts5() sees NULL and
    // api stays null. No destructor is passed because the bound address is that of a local.
    const int bound =
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    if (bound != SQLITE_OK) {
        return std::unexpected(SqliteError::from_db(conn.handle(), bound));
    }
    // Stepping is what makes FTS5 write through the bound address; the row's own value is never
    // read.
    const int stepped = sqlite3_step(stmt);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
        return std::unexpected(SqliteError::from_db(conn.handle(), stepped));
    }
    if (api == nullptr || api->iVersion < 2) {
        return std::unexpected(SqliteError::sqlite(SQLITE_ERROR, "FTS5 is not available"));
    }
    return api;
}

// Runs of blanks give no empty words: "  unicode61  " yields just "unicode61". Only the space
// character separates, so a tab stays inside its word.
std::vector<std::string> split_blanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further blank, find gives npos, which min turns into the text's end; start
        // then passes the end and the loop stops.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

}  // namespace

std::expected<void, SqliteError> create_function(Connection& conn, std::string_view name,
                                                 AuxFunction fn, void* user_data,
                                                 void (*destroy)(void*)) {
    // The name is handed on as a C string, which an embedded NUL would cut short.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::unexpected(
            SqliteError::usage("FTS5 function name is empty or contains a NUL byte"));
    }
    auto api = fts5_api(conn);
    if (!api) {
        return std::unexpected(std::move(api.error()));
    }
    const std::string owned(name);
    const int rc = (*api)->xCreateFunction(*api, owned.c_str(), user_data, fn, destroy);
    if (rc != SQLITE_OK) {
        return std::unexpected(SqliteError::from_db(conn.handle(), rc));
    }
    return {};
}

std::expected<QueryTokenizer, SqliteError> QueryTokenizer::open(Connection& conn,
                                                                std::string_view tokenize) {
    const std::vector<std::string> words = split_blanks(tokenize);
    if (words.empty()) {
        return std::unexpected(SqliteError::usage("FTS5 tokenizer is not named"));
    }
    auto api = fts5_api(conn);
    if (!api) {
        return std::unexpected(std::move(api.error()));
    }
    void* user_data = nullptr;
    Tokenizer found{};
    if (const int rc = (*api)->xFindTokenizer(*api, words.front().c_str(), &user_data, &found);
        rc != SQLITE_OK) {
        return std::unexpected(SqliteError::sqlite(rc, "no FTS5 tokenizer " + words.front()));
    }
    // These pointers borrow from words, which must stay unchanged until xCreate returns. For
    // "unicode61 remove_diacritics 0" the name is words[0] and the two arguments follow.
    std::vector<const char*> args;
    for (std::size_t i = 1; i < words.size(); ++i) {
        args.push_back(words[i].c_str());
    }
    void* instance = nullptr;
    if (const int rc =
            found.xCreate(user_data, args.data(), static_cast<int>(args.size()), &instance);
        rc != SQLITE_OK) {
        return std::unexpected(
            SqliteError::sqlite(rc, "FTS5 tokenizer " + std::string(tokenize) + " did not open"));
    }
    return QueryTokenizer(Methods{found.xCreate, found.xDelete, found.xTokenize}, instance);
}

// Clearing the source's instance leaves a single owner, so xDelete runs once.
QueryTokenizer::QueryTokenizer(QueryTokenizer&& other) noexcept
    : methods_(other.methods_), instance_(std::exchange(other.instance_, nullptr)) {}

QueryTokenizer::~QueryTokenizer() {
    if (instance_ != nullptr) {
        methods_.xDelete(instance_);
    }
}

std::expected<std::vector<std::string>, SqliteError> QueryTokenizer::tokens(std::string_view text,
                                                                            bool prefix) const {
    // FTS5 takes the length as an int, so a longer text is refused before the cast below could
    // change its size.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(SqliteError::from_code(SQLITE_TOOBIG));
    }
    std::vector<std::string> out;
    // Without captures the lambda converts to a plain function pointer, so the output vector
    // travels as ctx. The token's length comes from size, not from a terminator.
    const auto add = [](void* ctx, int, const char* token, int size, int, int) {
        static_cast<std::vector<std::string>*>(ctx)->emplace_back(token,
                                                                  static_cast<std::size_t>(size));
        return SQLITE_OK;
    };
    // The flags are 1 for a whole phrase and 1 | 2 = 3 for a prefix one.
    const int rc =
        methods_.xTokenize(instance_, &out, kTokenizeQuery | (prefix ? kTokenizePrefix : 0),
                           text.data(), static_cast<int>(text.size()), add);
    if (rc != SQLITE_OK) {
        return std::unexpected(SqliteError::from_code(rc));
    }
    return out;
}

}  // namespace corvanta_core::sqlite::fts5
