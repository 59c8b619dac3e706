#pragma once

// FTS5 auxiliary functions on a `Connection`. The system SQLite ships FTS5 but not its header,
// so the part of the FTS5 extension interface that ranking functions use is declared here, in
// the layout SQLite defines for it (version 2 and later of the interface; members past
// `xGetAuxdata` are not used and not declared).

#include "sqlite/sqlite.hpp"

#include <sqlite3.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::sqlite::fts5 {

// The per-row context FTS5 hands to an auxiliary function; opaque.
struct Context;

struct ExtensionApi {
    int iVersion;
    void* (*xUserData)(Context*);
    int (*xColumnCount)(Context*);
    int (*xRowCount)(Context*, sqlite3_int64* pnRow);
    int (*xColumnTotalSize)(Context*, int iCol, sqlite3_int64* pnToken);
    int (*xTokenize)(Context*, const char* pText, int nText, void* pCtx,
                     int (*xToken)(void*, int, const char*, int, int, int));
    int (*xPhraseCount)(Context*);
    int (*xPhraseSize)(Context*, int iPhrase);
    int (*xInstCount)(Context*, int* pnInst);
    int (*xInst)(Context*, int iIdx, int* piPhrase, int* piCol, int* piOff);
    sqlite3_int64 (*xRowid)(Context*);
    int (*xColumnText)(Context*, int iCol, const char** pz, int* pn);
    int (*xColumnSize)(Context*, int iCol, int* pnToken);
    int (*xQueryPhrase)(Context*, int iPhrase, void* pUserData,
                        int (*)(const ExtensionApi*, Context*, void*));
    int (*xSetAuxdata)(Context*, void* pAux, void (*xDelete)(void*));
    void* (*xGetAuxdata)(Context*, int bClear);
};

// An auxiliary function: called once per matching row with the row's context and the extra
// SQL arguments that follow the table name in the call.
using AuxFunction = void (*)(const ExtensionApi* api, Context* fts, sqlite3_context* ctx, int argc,
                             sqlite3_value** argv);

// Registers `fn` under `name` on `conn` (replacing a function of that name), with `user_data`
// as what `xUserData` gives it. `destroy`, when given, releases `user_data` once the connection
// closes; on failure it is not called (the caller still owns `user_data`). Fails when the
// connection has no FTS5 module.
[[nodiscard]] std::expected<void, SqliteError> create_function(Connection& conn,
                                                               std::string_view name,
                                                               AuxFunction fn,
                                                               void* user_data = nullptr,
                                                               void (*destroy)(void*) = nullptr);

// A tokenizer of the connection's FTS5 module, as a table's "tokenize = '<name> <args...>'"
// option makes it, giving the tokens FTS5's query parser takes from a query's text.
class QueryTokenizer {
  public:
    // `tokenize` is the text of the tokenize option: the tokenizer's name, then its arguments,
    // separated by blanks. Fails when there is no FTS5 module or no such tokenizer.
    [[nodiscard]] static std::expected<QueryTokenizer, SqliteError> open(Connection& conn,
                                                                         std::string_view tokenize);

    QueryTokenizer(QueryTokenizer&& other) noexcept;
    QueryTokenizer& operator=(QueryTokenizer&&) = delete;
    QueryTokenizer(const QueryTokenizer&) = delete;
    QueryTokenizer& operator=(const QueryTokenizer&) = delete;
    ~QueryTokenizer();

    // The tokens of `text` as a query's phrase, in order; `prefix` as for the phrase of a
    // prefix query ("text*"). A colocated token (a synonym) is one more token.
    [[nodiscard]] std::expected<std::vector<std::string>, SqliteError> tokens(std::string_view text,
                                                                              bool prefix) const;

  private:
    struct Methods {
        int (*xCreate)(void*, const char**, int, void**);
        void (*xDelete)(void*);
        int (*xTokenize)(void*, void*, int, const char*, int,
                         int (*)(void*, int, const char*, int, int, int));
    };
    QueryTokenizer(Methods methods, void* instance) : methods_(methods), instance_(instance) {}

    Methods methods_{};
    void* instance_ = nullptr;
};

}  // namespace corvanta_core::sqlite::fts5
