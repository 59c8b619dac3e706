#include "sqlite/search_rank.hpp"

#include "sqlite/fts5.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::sqlite {

namespace {

using sqlite::fts5::Context;
using sqlite::fts5::ExtensionApi;

// Rows the function reads the length of one at a time (FTS5 looks each up in the size table)
// before it considers reading the lengths of the rows ahead in bulk.
constexpr long kLookedUpRows = 256;
// Bulk reads pay off when at least one row in this many matches: a size record read in order
// costs a small part of one looked up by rowid.
constexpr std::int64_t kBulkDensity = 16;
// Size records read at a time.
constexpr std::int64_t kBulkRows = 4096;

// Row lengths read in bulk, kept on the connection for the queries after: reading them is a
// large part of ranking a prefix that matches most rows, and every keystroke of a search ranks
// the same rows again. They are kept per table while the database's data version (which moves
// with every change, whoever makes it) stays where it was, and only on a read-only
// connection, whose snapshot changes only with other connections' commits.
struct LengthChunk {
    sqlite3_int64 last = 0;  // the last rowid the chunk covers (rows without a record have none)
    std::vector<sqlite3_int64> rowids;
    std::vector<int> lengths;
};

struct TableLengths {
    unsigned version = 0;
    std::size_t rows = 0;
    std::map<sqlite3_int64, std::shared_ptr<const LengthChunk>> chunks;  // by first rowid
};

// Row lengths kept per connection and table: beyond this many rows all are dropped first. A
// short prefix matches every row, so a table whose rows do not all fit is read again on every
// keystroke; the cap holds a table of two million rows, at 12 bytes a row (24 MiB).
constexpr std::size_t kKeptRows = std::size_t{1} << 21;

// The function's user data: one per connection.
struct ConnectionData {
    sqlite3* db = nullptr;
    std::map<std::string, TableLengths, std::less<>> tables;
};

void delete_connection_data(void* data) {
    delete static_cast<ConnectionData*>(data);
}

// The lengths kept for `table`, emptied when the data version moved; absent when the connection
// may write (its own changes before a commit do not move the version).
TableLengths* kept_lengths(ConnectionData& connection, std::string_view table) {
    unsigned version = 0;
    if (sqlite3_db_readonly(connection.db, "main") != 1 ||
        sqlite3_file_control(connection.db, "main", SQLITE_FCNTL_DATA_VERSION, &version) !=
            SQLITE_OK) {
        return nullptr;
    }
    auto it = connection.tables.find(table);
    if (it == connection.tables.end()) {
        it = connection.tables.emplace(std::string(table), TableLengths{}).first;
        it->second.version = version;
    }
    if (it->second.version != version) {
        it->second = TableLengths{};
        it->second.version = version;
    }
    return &it->second;
}

// The lengths (tokens over all columns) of a run of rows, read in rowid order from the size
// table of the FTS5 table the function was told about, or kept from an earlier query.
class RowLengths {
  public:
    RowLengths(sqlite3* db, std::string table, TableLengths* kept)
        : db_(db), table_(std::move(table)), kept_(kept) {}
    RowLengths(const RowLengths&) = delete;
    RowLengths& operator=(const RowLengths&) = delete;
    ~RowLengths() { sqlite3_finalize(read_); }

    // The length of `rowid`, when the rows read (or kept) hold it; reads the next run from
    // `rowid` on when the matches so far are dense enough. Absent: ask FTS5.
    std::optional<int> find(sqlite3_int64 rowid, int columns) {
        ++calls_;
        if (calls_ == 1) {
            first_rowid_ = rowid;
        }
        if (auto held = held_length(rowid)) {
            return held;
        }
        if (auto kept = kept_chunk(rowid)) {
            chunk_ = std::move(kept);
            next_ = 0;
            return held_length(rowid);
        }
        if (failed_ || calls_ < kLookedUpRows ||
            (rowid - first_rowid_ + 1) / calls_ > kBulkDensity || !read_from(rowid, columns)) {
            return std::nullopt;
        }
        return held_length(rowid);
    }

  private:
    std::optional<int> held_length(sqlite3_int64 rowid) {
        if (!chunk_ || chunk_->rowids.empty() || rowid < chunk_->rowids.front() ||
            rowid > chunk_->rowids.back()) {
            return std::nullopt;
        }
        const std::vector<sqlite3_int64>& rowids = chunk_->rowids;
        // Rows come in rowid order: the next one is usually at the cursor.
        if (next_ >= rowids.size() || rowids[next_] > rowid) {
            next_ = 0;
        }
        if (rowids[next_] < rowid) {
            next_ = static_cast<std::size_t>(
                std::lower_bound(rowids.begin() + static_cast<std::ptrdiff_t>(next_), rowids.end(),
                                 rowid) -
                rowids.begin());
        }
        if (next_ < rowids.size() && rowids[next_] == rowid) {
            return chunk_->lengths[next_];
        }
        return std::nullopt;
    }

    // The kept run covering `rowid`, if any.
    std::shared_ptr<const LengthChunk> kept_chunk(sqlite3_int64 rowid) const {
        if (kept_ == nullptr) {
            return nullptr;
        }
        auto it = kept_->chunks.upper_bound(rowid);
        if (it == kept_->chunks.begin()) {
            return nullptr;
        }
        --it;
        return it->second->last >= rowid ? it->second : nullptr;
    }

    // Reads up to kBulkRows size records from `rowid` on. False, and no more tries, when the
    // table cannot be read or a record is not one length per column.
    bool read_from(sqlite3_int64 rowid, int columns) {
        if (read_ == nullptr) {
            const std::string sql =
                "SELECT id, sz FROM \"" + table_ + "_docsize\" WHERE id >= ?1 ORDER BY id LIMIT ?2";
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &read_, nullptr) != SQLITE_OK) {
                failed_ = true;
                return false;
            }
        }
        auto chunk = std::make_shared<LengthChunk>();
        chunk->rowids.reserve(kBulkRows);
        chunk->lengths.reserve(kBulkRows);
        sqlite3_bind_int64(read_, 1, rowid);
        sqlite3_bind_int64(read_, 2, kBulkRows);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(read_)) == SQLITE_ROW) {
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(read_, 1));
            const int size = sqlite3_column_bytes(read_, 1);
            const auto length = record_length(blob, size, columns);
            if (!length) {
                rc = SQLITE_CORRUPT;
                break;
            }
            chunk->rowids.push_back(sqlite3_column_int64(read_, 0));
            chunk->lengths.push_back(*length);
        }
        sqlite3_reset(read_);
        if (rc != SQLITE_DONE) {
            chunk_.reset();
            failed_ = true;
            return false;
        }
        // A short run reached the table's end.
        chunk->last = static_cast<std::int64_t>(chunk->rowids.size()) < kBulkRows
                          ? std::numeric_limits<sqlite3_int64>::max()
                          : chunk->rowids.back();
        next_ = 0;
        chunk_ = std::move(chunk);
        keep(rowid);
        return true;
    }

    // Keeps the run just read for later queries on this connection.
    void keep(sqlite3_int64 first) {
        if (kept_ == nullptr) {
            return;
        }
        if (kept_->rows + chunk_->rowids.size() > kKeptRows) {
            kept_->chunks.clear();
            kept_->rows = 0;
        }
        auto [it, inserted] = kept_->chunks.try_emplace(first, chunk_);
        if (!inserted) {
            kept_->rows -= it->second->rowids.size();
            it->second = chunk_;
        }
        kept_->rows += chunk_->rowids.size();
    }

    // The sum of a size record's varints (SQLite's encoding), one per column.
    static std::optional<int> record_length(const unsigned char* blob, int size, int columns) {
        int offset = 0;
        std::int64_t total = 0;
        for (int column = 0; column < columns; ++column) {
            std::uint64_t value = 0;
            int used = 0;
            while (true) {
                if (offset >= size) {
                    return std::nullopt;
                }
                const unsigned char byte = blob[offset++];
                if (++used == 9) {
                    value = (value << 8) | byte;
                    break;
                }
                value = (value << 7) | (byte & 0x7fu);
                if ((byte & 0x80u) == 0) {
                    break;
                }
            }
            // FTS5 reads each length as a 32-bit count.
            total += static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        }
        if (offset != size || total < 0 || total > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(total);
    }

    sqlite3* db_;
    std::string table_;
    TableLengths* kept_;  // the connection's, alive while the connection is
    sqlite3_stmt* read_ = nullptr;
    std::shared_ptr<const LengthChunk> chunk_;
    std::size_t next_ = 0;
    long calls_ = 0;
    sqlite3_int64 first_rowid_ = 0;
    bool failed_ = false;
};

// What one query computes once: the inverse document frequency of each phrase and the mean
// row length in tokens, plus a scratch array of per-phrase frequencies reused for every row,
// and the row lengths read in bulk when the call names its table.
struct QueryData {
    sqlite3_int64 rows = 0;
    double mean_length = 0.0;
    std::vector<double> idf;
    std::vector<double> frequency;
    std::vector<double> parts;  // scratch of corvanta_bm25_parts
    std::optional<RowLengths> lengths;
};

void delete_query_data(void* data) {
    delete static_cast<QueryData*>(data);
}

// A table name the function may put into SQL: letters, digits and underscores.
bool plain_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Rows of a phrase counted up to `enough`: from half the table's rows on, every count gives the
// phrase the same weight, so the count stops there.
struct PhraseRows {
    sqlite3_int64 counted = 0;
    sqlite3_int64 enough = 0;
};

int count_row(const ExtensionApi* /*api*/, Context* /*fts*/, void* data) {
    auto* rows = static_cast<PhraseRows*>(data);
    return ++rows->counted < rows->enough ? SQLITE_OK : SQLITE_DONE;
}

// What the function is told of one phrase.
struct GivenPhrase {
    bool filters = false;                // it only filters the rows: it weighs nothing
    std::optional<std::uint64_t> count;  // its row count; absent: counted from the index
};

// The phrase arguments passed to the function, one per phrase: a non-negative INTEGER (the
// phrase's row count), a negative INTEGER (count it) or NULL (a phrase that only filters); else
// nothing (every phrase is then counted from the index).
std::optional<std::vector<GivenPhrase>> given_phrases(int argc, sqlite3_value** argv, int phrases) {
    if (argc != phrases) {
        return std::nullopt;
    }
    std::vector<GivenPhrase> given(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        GivenPhrase& phrase = given[static_cast<std::size_t>(i)];
        switch (sqlite3_value_type(argv[i])) {
            case SQLITE_NULL:
                phrase.filters = true;
                break;
            case SQLITE_INTEGER:
                if (const sqlite3_int64 count = sqlite3_value_int64(argv[i]); count >= 0) {
                    phrase.count = static_cast<std::uint64_t>(count);
                }
                break;
            default:
                return std::nullopt;
        }
    }
    return given;
}

// `weigh`: the phrases' weights are worked out (their rows counted where not given); else each
// query phrase gets the weight 1 and a filtering one 0.
int query_data(const ExtensionApi* api, Context* fts, int argc, sqlite3_value** argv, bool weigh,
               QueryData** out) {
    if (auto* cached = static_cast<QueryData*>(api->xGetAuxdata(fts, 0)); cached != nullptr) {
        *out = cached;
        return SQLITE_OK;
    }
    auto data = std::make_unique<QueryData>();
    const int phrases = api->xPhraseCount(fts);
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) {
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    data->rows = rows;
    data->mean_length = static_cast<double>(tokens) / static_cast<double>(rows);
    data->idf.resize(static_cast<std::size_t>(phrases));
    data->frequency.resize(static_cast<std::size_t>(phrases));
    // A first argument of text names the table whose row lengths may be read in bulk.
    if (argc > 0 && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const std::string_view table(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                     static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
        auto* connection = static_cast<ConnectionData*>(api->xUserData(fts));
        if (connection != nullptr && plain_name(table)) {
            data->lengths.emplace(connection->db, std::string(table),
                                  kept_lengths(*connection, table));
        }
        --argc;
        ++argv;
    }
    const auto given = given_phrases(argc, argv, phrases);
    for (int i = 0; i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        const GivenPhrase told = given ? (*given)[static_cast<std::size_t>(i)] : GivenPhrase{};
        if (told.filters) {
            // A filtering phrase adds nothing to the score.
            data->idf[static_cast<std::size_t>(i)] = 0.0;
            continue;
        }
        if (!weigh) {
            data->idf[static_cast<std::size_t>(i)] = 1.0;
            continue;
        }
        if (told.count) {
            // Counts taken on another read snapshot may exceed this one's rows; more hits than
            // rows would make the weight the logarithm of a negative number.
            hits =
                static_cast<sqlite3_int64>(std::min(*told.count, static_cast<std::uint64_t>(rows)));
        } else {
            PhraseRows counted{0, rows - rows / 2};
            if (rc = api->xQueryPhrase(fts, i, &counted, count_row); rc != SQLITE_OK) {
                return rc;
            }
            hits = counted.counted;
        }
        data->idf[static_cast<std::size_t>(i)] = phrase_weight(rows, hits);
    }
    QueryData* raw = data.release();
    // On failure FTS5 has already released `raw` through the deleter.
    rc = api->xSetAuxdata(fts, raw, delete_query_data);
    if (rc != SQLITE_OK) {
        return rc;
    }
    *out = raw;
    return SQLITE_OK;
}

// The row's share of each phrase's score before its weight, into data->frequency (which holds
// the row's phrase frequencies on the way).
int row_parts(const ExtensionApi* api, Context* fts, QueryData& data) {
    std::fill(data.frequency.begin(), data.frequency.end(), 0.0);
    int instances = 0;
    int rc = api->xInstCount(fts, &instances);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK) {
            data.frequency[static_cast<std::size_t>(phrase)] += 1.0;
        }
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    std::optional<int> row_tokens;
    if (data.lengths) {
        row_tokens = data.lengths->find(api->xRowid(fts), api->xColumnCount(fts));
    }
    if (!row_tokens) {
        int looked_up = 0;
        rc = api->xColumnSize(fts, -1, &looked_up);
        row_tokens = looked_up;
    }
    const auto length = static_cast<double>(*row_tokens);
    for (double& f : data.frequency) {
        f = phrase_part(f, length, data.mean_length);
    }
    return rc;
}

void rank(const ExtensionApi* api, Context* fts, sqlite3_context* ctx, int argc,
          sqlite3_value** argv) {
    try {
        QueryData* data = nullptr;
        int rc = query_data(api, fts, argc, argv, true, &data);
        if (rc == SQLITE_OK) {
            rc = row_parts(api, fts, *data);
        }
        double score = 0.0;
        for (std::size_t i = 0; rc == SQLITE_OK && i < data->idf.size(); ++i) {
            score = add_weighted(score, data->idf[i], data->frequency[i]);
        }
        if (rc == SQLITE_OK) {
            sqlite3_result_double(ctx, -1.0 * score);
        } else {
            sqlite3_result_error_code(ctx, rc);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (...) {
        sqlite3_result_error(ctx, "corvanta_bm25 failed", -1);
    }
}

void rank_parts(const ExtensionApi* api, Context* fts, sqlite3_context* ctx, int argc,
                sqlite3_value** argv) {
    try {
        auto* totals = argc > 0 ? static_cast<RankTotals*>(
                                      sqlite3_value_pointer(argv[argc - 1], kRankTotalsType.data()))
                                : nullptr;
        if (totals == nullptr) {
            sqlite3_result_error(ctx, "corvanta_bm25_parts takes the totals last", -1);
            return;
        }
        QueryData* data = nullptr;
        int rc = query_data(api, fts, argc - 1, argv, false, &data);
        if (rc == SQLITE_OK) {
            rc = row_parts(api, fts, *data);
        }
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
        totals->rows = data->rows;
        std::vector<double>& parts = data->parts;
        parts.clear();
        for (std::size_t i = 0; i < data->idf.size(); ++i) {
            if (data->idf[i] != 0.0) {
                parts.push_back(data->frequency[i]);
            }
        }
        if (parts.size() == 1) {
            sqlite3_result_double(ctx, parts.front());
        } else {
            sqlite3_result_blob(ctx, parts.data(), static_cast<int>(parts.size() * sizeof(double)),
                                SQLITE_TRANSIENT);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (...) {
        sqlite3_result_error(ctx, "corvanta_bm25_parts failed", -1);
    }
}

}  // namespace

std::expected<void, sqlite::SqliteError> register_rank_function(sqlite::Connection& conn) {
    auto data = std::make_unique<ConnectionData>();
    data->db = conn.handle();
    auto created = sqlite::fts5::create_function(conn, kRankFunction, rank, data.get(),
                                                 delete_connection_data);
    if (!created) {
        return created;
    }
    ConnectionData* shared = data.release();
    // The connection's data is released with the first function.
    return sqlite::fts5::create_function(conn, kRankPartsFunction, rank_parts, shared);
}

namespace {

std::string call_text(std::string_view first, std::span<const std::int64_t> phrase_rows) {
    std::string expression(kRankFunction);
    expression.push_back('(');
    expression.append(first);
    for (std::size_t i = 0; i < phrase_rows.size(); ++i) {
        if (i > 0 || !first.empty()) {
            expression += ", ";
        }
        if (phrase_rows[i] == kFilterPhrase) {
            expression += "NULL";
        } else if (phrase_rows[i] < 0) {
            expression += "-1";
        } else {
            expression += std::to_string(phrase_rows[i]);
        }
    }
    expression.push_back(')');
    return expression;
}

}  // namespace

std::string rank_expression(std::span<const std::int64_t> phrase_rows,
                            std::string_view sized_table) {
    std::string table;
    if (!sized_table.empty()) {
        table.reserve(sized_table.size() + 2);
        table.push_back('\'');
        table.append(sized_table);
        table.push_back('\'');
    }
    return call_text(table, phrase_rows);
}

}  // namespace corvanta_core::sqlite
