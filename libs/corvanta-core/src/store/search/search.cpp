#include "store/search/search.hpp"

#include "base/clock.hpp"
#include "base/hash.hpp"
#include "base/text.hpp"
#include "message_text/message_body.hpp"
#include "message_text/search_content.hpp"
#include "runtime/executor.hpp"
#include "schema/ddl.hpp"
#include "sqlite/fts5.hpp"
#include "sqlite/search_rank.hpp"
#include "store/common/query.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvanta_core::store {

namespace {

using sqlite::Connection;
using sqlite::SqliteError;

DatabaseError sql_error(SqliteError error) {
    return DatabaseError::from_sqlite(std::move(error));
}

// Higher scores first; NaN sorts after every number.
bool better_score(double a, double b) {
    if (std::isnan(a)) {
        return false;
    }
    if (std::isnan(b)) {
        return true;
    }
    return a > b;
}

bool is_operator_word(std::string_view word) {
    return word == "AND" || word == "OR" || word == "NOT";
}

// The phrases of a MATCH expression built by sanitize_fts_query, in the order FTS5 numbers them:
// each blank-separated item is one phrase.
std::vector<std::string> match_phrases(std::string_view expression) {
    std::vector<std::string> phrases;
    std::size_t start = 0;
    while (start < expression.size()) {
        std::size_t end = expression.find(' ', start);
        if (end == std::string_view::npos) {
            end = expression.size();
        }
        if (end > start) {
            phrases.emplace_back(expression.substr(start, end - start));
        }
        start = end + 1;
    }
    return phrases;
}

// The words of a MATCH expression built by sanitize_fts_query, without quotes and trailing
// '*', ASCII-lower-cased, empty ones dropped.
std::vector<std::string> match_terms(std::string_view expression) {
    std::vector<std::string> terms;
    for (const std::string& phrase : match_phrases(expression)) {
        std::string_view word = phrase;
        while (word.ends_with('*')) {
            word.remove_suffix(1);
        }
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
            word = word.substr(1, word.size() - 2);
        }
        if (!word.empty()) {
            terms.push_back(corvanta_base::text::ascii_lower(word));
        }
    }
    return terms;
}

// The chunk of the message's cleaned body that shows the query best: the first one holding a
// query term, else the first one. Absent when the body yields no chunk.
std::optional<std::string> body_snippet(std::string_view data,
                                        const std::vector<std::string>& terms) {
    auto body = message_text::message_body_text(data);
    if (!body) {
        return std::nullopt;
    }
    std::vector<std::string> chunks =
        message_text::chunk_text(message_text::normalize_for_search(*body));
    if (chunks.empty()) {
        return std::nullopt;
    }
    for (auto& chunk : chunks) {
        const std::string lower = corvanta_base::text::ascii_lower(chunk);
        for (const auto& term : terms) {
            if (lower.find(term) != std::string::npos) {
                return std::move(chunk);
            }
        }
    }
    return std::move(chunks.front());
}

// "<expression> IN (?, ?, ...)" with one "?" per value, bound in order: for the short lists of a
// search (entity types, a user's channels), so that any text matches as it is.
void add_in_values(Where& where, std::string_view expression,
                   const std::vector<std::string>& values) {
    std::string condition(expression);
    condition.append(" IN (");
    std::vector<sqlite::Value> bound;
    bound.reserve(values.size());
    for (const std::string& value : values) {
        condition.append(bound.empty() ? "?" : ", ?");
        bound.emplace_back(value);
    }
    condition.append(")");
    where.add_all(condition, std::move(bound));
}

// Runs a ranked query whose rows are (entity_type, entity_id, title, content, rank) and appends
// a hit per row with score -rank.
std::expected<void, SqliteError> collect_hits(sqlite::Statement& statement,
                                              std::vector<SearchHit>& hits) {
    return statement.for_each<std::string, std::string, std::optional<std::string>,
                              std::optional<std::string>, double>(
        [&](std::string type, std::string id, std::optional<std::string> title,
            std::optional<std::string> content, double rank) {
            hits.push_back(SearchHit{std::move(type), std::move(id), std::move(title).value_or(""),
                                     std::move(content).value_or(""), -rank});
        });
}

// A body ready to be written: the text derived before the write transaction, with the body
// generation it was derived from.
struct PreparedBody {
    std::string entity_id;
    std::int64_t generation = 0;
    std::string text;
    corvanta_base::hash::Sha256Digest hash{};
};

std::string derive_body_text(const std::optional<std::string>& data) {
    if (!data) {
        return {};
    }
    auto body = message_text::message_body_text(*data);
    if (!body) {
        return {};
    }
    return message_text::normalize_for_search(*body);
}

}  // namespace

// ---- query sanitising and scope ----

namespace {

// The runs of letters and digits of user text: white space and every other character end a
// word alike.
std::vector<std::string> query_words(std::string_view query) {
    std::vector<std::string> words;
    std::string current;
    for (const char32_t cp : corvanta_base::text::CodePoints(query)) {
        bool keep = false;
        if (cp < 0x80) {
            keep =
                corvanta_base::text::is_ascii_alpha(cp) || corvanta_base::text::is_ascii_digit(cp);
        } else {
            keep = corvanta_base::text::is_alphanumeric(cp);
        }
        if (keep) {
            corvanta_base::text::append_utf8(current, cp);
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    return words;
}

}  // namespace

std::string sanitize_fts_query(std::string_view query) {
    std::string expression;
    for (const auto& word : query_words(query)) {
        if (!expression.empty()) {
            expression.push_back(' ');
        }
        if (is_operator_word(word)) {
            expression.append("\"").append(word).append("\"");
        } else {
            expression.append(word);
        }
        expression.push_back('*');
    }
    return expression;
}

std::vector<std::string> any_word_fts_phrases(const std::vector<std::string>& words) {
    std::vector<std::string> phrases;
    std::unordered_set<std::string> seen;
    for (const std::string& text : words) {
        for (std::string& word : query_words(text)) {
            if (!seen.insert(corvanta_base::text::to_lower(word)).second) {
                continue;
            }
            std::string phrase = "\"";
            for (const char c : word) {
                phrase.append(c == '"' ? 2 : 1, c);
            }
            phrase.append("\"*");
            phrases.push_back(std::move(phrase));
        }
    }
    return phrases;
}

void add_message_scope(Where& where, const MessageSearchScope& scope, std::string_view column) {
    std::optional<std::string> sender;
    if (scope.sender) {
        std::string folded = corvanta_base::text::to_lower(
            corvanta_base::text::trim_unicode_whitespace(*scope.sender));
        if (!folded.empty()) {
            sender = std::move(folded);
        }
    }
    if (!scope.channel_ids && !scope.status && !scope.message_type && !sender) {
        return;
    }
    if (scope.channel_ids && scope.channel_ids->empty()) {
        where.add("0");
        return;
    }
    Where message;
    message.add("m.id = " + std::string(column));
    if (scope.channel_ids) {
        add_in_values(message, "m.channel_id", *scope.channel_ids);
    }
    message.add_if("m.status = ?", scope.status);
    message.add_if("m.\"type\" = ?", scope.message_type);
    message.add_if("instr(lower(m.sender), ?) > 0", sender);
    where.add_all("EXISTS (" + message.select("1", "message m", "") + ")", message.params());
}

// ---- the steps of a keyword search ----
//
// A search is planned (expression, page, SQL), then either runs on one connection in turn or is
// spread over pooled connections: the title index searched beside the phrase counting, the
// bodies ranked in ranges of rowids, and both hit lists merged into the page.

namespace {

constexpr std::int64_t kAllFirst = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kAllLast = std::numeric_limits<std::int64_t>::max();

// Body matches (bounded by the rarest phrase's row count) from which the ranking is split over
// several connections.
constexpr std::int64_t kRangedRankingRows = 2000;

// Shares of pooled searches running beside the searching threads at once, over all searches.
constexpr std::size_t kSearchThreads = 8;

// The CPUs this process may run on (its affinity mask), at least 1. Shares of a search beyond
// that many only take turns on the same CPUs, each repeating the setup of its statements.
std::size_t usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&set));
    }
    return 1;
}

// Process-wide.
runtime::Executor& search_executor() {
    static runtime::Executor executor("corvanta-search", kSearchThreads);
    return executor;
}

// A piece of a search handed to a thread of the search executor. It reads the search's locals,
// so it is waited for on every way out of the search, an exception included.
template <class R>
class Helper {
  public:
    // Not started when the executor runs as many as its bound: the searching thread then does
    // the work itself.
    template <class F>
    explicit Helper(F work) {
        std::packaged_task<R()> task(std::move(work));
        std::future<R> result = task.get_future();
        if (search_executor().try_run(std::move(task))) {
            result_ = std::move(result);
        }
    }
    Helper(Helper&&) noexcept = default;
    Helper& operator=(Helper&&) = delete;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() {
        if (result_.valid()) {
            result_.wait();
        }
    }

    [[nodiscard]] bool started() const noexcept { return result_.valid(); }
    // Waits for the result; an exception of the work is rethrown here. Once, when started().
    R get() { return result_.get(); }

  private:
    std::future<R> result_;
};

// A search worked out from its arguments before any SQL runs.
struct SearchPlan {
    std::string expression;                     // the MATCH expression
    std::vector<std::string> phrases;           // its phrases, in the order FTS5 numbers them
    std::vector<std::string> terms;             // its words, for choosing a body snippet
    std::span<const std::string> entity_types;  // empty: every type
    std::uint64_t page_size = 1;
    std::uint32_t offset = 0;
    std::uint64_t fetch = 2;  // hits taken from each query: twice the hits up to the page's end
    bool with_body = false;   // messages are searched, so their bodies too
    // A row matching any phrase matches (the phrases joined by OR), ranked by BM25 over all of
    // them; otherwise a row must match every phrase.
    bool any_word = false;

    const MessageSearchScope* scope = nullptr;  // the caller's, alive for the whole search

    // The title index's MATCH expression: with asked types, "entity_type : ("message" OR
    // "activity") AND (<expression>)", so that the index meets only rows that may be of those
    // types; `filter_phrases` phrases come first then, which only filter.
    std::string title_expression;
    std::size_t filter_phrases = 0;
    std::string type_filter;  // "entity_type : (...)", or empty without filtering phrases
    // The phrases may be fitted to each index's vocabulary: not on the write connection, whose
    // temporary schema the search leaves alone.
    bool fit_phrases = true;
};

// Whether a type's text makes at least one token, so that a phrase of it in the title index's
// type column matches every row of that type.
bool tokenizable(std::string_view type) {
    return std::ranges::any_of(type, [](char c) {
        return corvanta_base::text::is_ascii_alpha(static_cast<unsigned char>(c)) ||
               corvanta_base::text::is_ascii_digit(static_cast<unsigned char>(c));
    });
}

// The plan of a search for `expression` (not empty), whose phrases and words are in `plan`.
SearchPlan finish_plan(SearchPlan plan, const std::vector<std::string>& entity_types,
                       const MessageSearchScope& scope, std::uint32_t limit, std::uint32_t offset) {
    plan.entity_types = entity_types;
    plan.page_size = std::max<std::uint32_t>(limit, 1);
    plan.offset = offset;
    plan.fetch = (plan.page_size + offset) * 2;
    plan.with_body = entity_types.empty() || std::find(entity_types.begin(), entity_types.end(),
                                                       "message") != entity_types.end();

    plan.scope = &scope;

    plan.title_expression = plan.expression;
    if (!entity_types.empty() && std::ranges::all_of(entity_types, tokenizable)) {
        std::string filter;
        for (const std::string& type : entity_types) {
            if (!filter.empty()) {
                filter.append(" OR ");
            }
            filter.push_back('"');
            for (const char c : type) {
                filter.append(c == '"' ? 2 : 1, c);
            }
            filter.push_back('"');
        }
        plan.filter_phrases = entity_types.size();
        plan.type_filter = "entity_type : (" + filter + ")";
        plan.title_expression = plan.type_filter + " AND (" + plan.expression + ")";
    }
    return plan;
}

// Absent when the query holds nothing to search.
std::optional<SearchPlan> plan_search(std::string_view query,
                                      const std::vector<std::string>& entity_types,
                                      const MessageSearchScope& scope, std::uint32_t limit,
                                      std::uint32_t offset) {
    SearchPlan plan;
    plan.expression = sanitize_fts_query(query);
    if (plan.expression.empty()) {
        return std::nullopt;
    }
    plan.phrases = match_phrases(plan.expression);
    plan.terms = match_terms(plan.expression);
    return finish_plan(std::move(plan), entity_types, scope, limit, offset);
}

// A search for rows holding any of the words; absent when they hold nothing to search. Its
// phrases are not fitted to the vocabularies (a phrase that matches nothing leaves the others
// to match).
std::optional<SearchPlan> plan_any_word_search(const std::vector<std::string>& words,
                                               const std::vector<std::string>& entity_types,
                                               const MessageSearchScope& scope,
                                               std::uint32_t limit) {
    SearchPlan plan;
    plan.phrases = any_word_fts_phrases(words);
    if (plan.phrases.empty()) {
        return std::nullopt;
    }
    for (const std::string& phrase : plan.phrases) {
        if (!plan.expression.empty()) {
            plan.expression.append(" OR ");
        }
        plan.expression.append(phrase);
        std::ranges::move(match_terms(phrase), std::back_inserter(plan.terms));
    }
    plan.any_word = true;
    plan.fit_phrases = false;
    return finish_plan(std::move(plan), entity_types, scope, limit, 0);
}

// ---- a query fitted to one index's vocabulary ----
//
// FTS5 answers a prefix phrase longer than its prefix indices by merging the match lists of
// every term the prefix begins, whole, before the first row is read, even when another phrase
// of the query matches few rows or none. The index's vocabulary tells what that costs for
// nothing: a prefix that begins no term matches no row, and one that begins a single term
// matches exactly the rows of that term, which FTS5 reads lazily and skips through. The rows,
// positions and phrase numbering stay the same, so the ranks do too.

// The vocabulary of a full-text table ("instance" rows: read lazily from the first term asked
// for) in the connection's temporary schema.
std::string vocabulary_table(std::string_view table) {
    return std::string(table) + "_terms";
}

// Whether the connection can read `table`'s vocabulary; false where it cannot make its
// temporary table (a connection held query-only).
bool open_vocabulary(Connection& conn, std::string_view table) {
    const std::string sql = "CREATE VIRTUAL TABLE IF NOT EXISTS temp." + vocabulary_table(table) +
                            " USING fts5vocab(main, " + std::string(table) + ", instance)";
    return conn.exec(sql).has_value();
}

// The first term of `table`'s vocabulary at or after `from` in byte order.
DatabaseResult<std::optional<std::string>> first_term_from(Connection& conn, std::string_view table,
                                                           const std::string& from) {
    auto term = conn.query_optional<std::string>(
        "SELECT term FROM temp." + vocabulary_table(table) + " WHERE term >= ?1 LIMIT 1", from);
    if (!term) {
        return std::unexpected(sql_error(std::move(term.error())));
    }
    return std::move(*term);
}

// Whether `term` is in `table`'s vocabulary.
DatabaseResult<bool> has_term(Connection& conn, std::string_view table, const std::string& term) {
    auto first = first_term_from(conn, table, term);
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    return *first == term;
}

std::size_t utf8_chars(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// What one phrase of the plan becomes for a table.
struct FittedPhrase {
    bool matches_nothing = false;
    std::optional<std::string> phrase;  // the phrase to search instead
};

DatabaseResult<FittedPhrase> fit_phrase(Connection& conn, std::string_view table,
                                        const sqlite::fts5::QueryTokenizer& tokenizer,
                                        std::string_view phrase) {
    if (!phrase.ends_with('*')) {
        return FittedPhrase{};
    }
    std::string_view word = phrase.substr(0, phrase.size() - 1);
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
        word = word.substr(1, word.size() - 2);
    }
    auto tokens = tokenizer.tokens(word, true);
    if (!tokens) {
        return std::unexpected(sql_error(std::move(tokens.error())));
    }
    // FTS5 reads a prefix of a length its prefix indices keep lazily already.
    if (tokens->size() != 1 ||
        utf8_chars(tokens->front()) <= schema::ddl::kSearchLongestIndexedPrefix) {
        return FittedPhrase{};
    }
    const std::string& prefix = tokens->front();
    auto first = first_term_from(conn, table, prefix);
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    if (!*first || !(*first)->starts_with(prefix)) {
        return FittedPhrase{.matches_nothing = true};
    }
    const std::string term = std::move(**first);
    // The least text after the term's own (a term holds no NUL or other control character,
    // which the tokenizer takes for separators).
    auto next = first_term_from(conn, table, term + '\x01');
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    if (*next && (*next)->starts_with(prefix)) {
        return FittedPhrase{};
    }
    // The term as a phrase of its own is tokenized again: it stands for itself only when the
    // tokenizer leaves it as it is (a stemmer need not).
    auto again = tokenizer.tokens(term, false);
    if (!again) {
        return std::unexpected(sql_error(std::move(again.error())));
    }
    if (again->size() != 1 || again->front() != term) {
        return FittedPhrase{};
    }
    std::string quoted = "\"";
    for (const char c : term) {
        quoted.append(c == '"' ? 2 : 1, c);
    }
    quoted.push_back('"');
    return FittedPhrase{.phrase = std::move(quoted)};
}

// Whether no asked type is in the title index's vocabulary, so that the filtering phrases
// match no row.
DatabaseResult<bool> no_type_indexed(Connection& conn,
                                     const sqlite::fts5::QueryTokenizer& tokenizer,
                                     std::span<const std::string> types) {
    for (const std::string& type : types) {
        auto tokens = tokenizer.tokens(type, false);
        if (!tokens) {
            return std::unexpected(sql_error(std::move(tokens.error())));
        }
        bool absent = false;
        for (const std::string& token : *tokens) {
            auto present = has_term(conn, "search_index", token);
            if (!present) {
                return std::unexpected(std::move(present.error()));
            }
            if (!*present) {
                absent = true;
                break;
            }
        }
        if (!absent) {
            return false;
        }
    }
    return true;
}

// The plan with its phrases fitted to `table`'s vocabulary (the title index's filtering
// phrases included); absent when the table has no row for it. The plan as it is where the
// vocabulary cannot be read.
DatabaseResult<std::optional<SearchPlan>> fit_plan(Connection& conn, const SearchPlan& plan,
                                                   std::string_view table) {
    std::optional<SearchPlan> fitted(plan);
    if (!plan.fit_phrases || !open_vocabulary(conn, table)) {
        return fitted;
    }
    auto tokenizer = sqlite::fts5::QueryTokenizer::open(conn, schema::ddl::kSearchTokenizer);
    if (!tokenizer) {
        return fitted;
    }
    if (table == "search_index" && plan.filter_phrases > 0) {
        auto none = no_type_indexed(conn, *tokenizer, plan.entity_types);
        if (!none) {
            return std::unexpected(std::move(none.error()));
        }
        if (*none) {
            return std::optional<SearchPlan>{};
        }
    }
    bool changed = false;
    for (std::string& phrase : fitted->phrases) {
        auto fit = fit_phrase(conn, table, *tokenizer, phrase);
        if (!fit) {
            return std::unexpected(std::move(fit.error()));
        }
        if (fit->matches_nothing) {
            return std::optional<SearchPlan>{};
        }
        if (fit->phrase) {
            phrase = std::move(*fit->phrase);
            changed = true;
        }
    }
    if (changed) {
        fitted->expression.clear();
        for (const std::string& phrase : fitted->phrases) {
            if (!fitted->expression.empty()) {
                fitted->expression.push_back(' ');
            }
            fitted->expression += phrase;
        }
        fitted->title_expression = fitted->filter_phrases > 0
                                       ? fitted->type_filter + " AND (" + fitted->expression + ")"
                                       : fitted->expression;
    }
    return fitted;
}

// A row matching an index's expression and its rank (lower is better).
using RankedRow = RankedMatch;

// Every row of `table` matching `expression` with a rowid from `first` to `last`, except those
// in `left_out` (sorted), ranked by the tree's BM25 with the given phrase row counts (see
// search_rank.hpp). The rows are ranked here rather than by "ORDER BY rank", which sorts every
// match before the first row comes back; the ranking function reads the row lengths of a long
// run of matches in bulk.
DatabaseResult<std::vector<RankedRow>> scan_ranks(Connection& conn, std::string_view table,
                                                  const std::string& expression, std::int64_t first,
                                                  std::int64_t last,
                                                  std::span<const std::int64_t> phrase_rows,
                                                  std::span<const std::int64_t> left_out = {}) {
    // The ranking function's arguments are bound, so that the statement's text depends only on
    // the number of phrases: the table whose row lengths it may read, then per phrase NULL
    // (filtering), -1 (counted by the function) or the row count.
    const std::string name(table);
    std::string call = std::string(sqlite::kRankFunction) + "(" + name + ", ?4";
    std::vector<sqlite::Value> params{expression, first, last, name};
    for (const std::int64_t rows : phrase_rows) {
        call += ", ?" + std::to_string(params.size() + 1);
        if (rows == sqlite::kFilterPhrase) {
            params.emplace_back(sqlite::Null{});
        } else {
            params.emplace_back(rows < 0 ? std::int64_t{-1} : rows);
        }
    }
    const std::string sql = "SELECT rowid, " + call + ") FROM " + name + " WHERE " + name +
                            " MATCH ?1 AND rowid BETWEEN ?2 AND ?3";
    auto statement = prepare_values(conn, sql, params);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    sqlite3_stmt* stmt = statement->handle();
    std::vector<RankedRow> rows;
    // FTS5 gives the rows in rowid order, so the rows left out are met in order too; a row
    // left in by mistake is only ranked (the hits are read by type and scope anyway).
    auto next_left_out = left_out.begin();
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const std::int64_t rowid = sqlite3_column_int64(stmt, 0);
        while (next_left_out != left_out.end() && *next_left_out < rowid) {
            ++next_left_out;
        }
        if (next_left_out != left_out.end() && *next_left_out == rowid) {
            continue;
        }
        // SQL orders a NULL rank (what SQLite makes of a NaN score) before every number.
        const double rank = sqlite3_column_type(stmt, 1) == SQLITE_NULL
                                ? -std::numeric_limits<double>::infinity()
                                : sqlite3_column_double(stmt, 1);
        rows.push_back(RankedRow{rank, rowid});
    }
    if (rc != SQLITE_DONE) {
        return std::unexpected(sql_error(SqliteError::from_db(conn.handle(), rc)));
    }
    return rows;
}

// Hands the rows to `take` best first (as "ORDER BY rank" orders them) until it has taken
// `wanted` of them; `take` answers whether the row is one of the results (it may not be of an
// asked type or scope), as DatabaseResult<bool>.
template <class Take>
DatabaseResult<> take_best(std::vector<RankedRow>& rows, std::uint64_t wanted, Take&& take) {
    const auto worse = [](const RankedRow& a, const RankedRow& b) { return ranks_before(b, a); };
    std::make_heap(rows.begin(), rows.end(), worse);
    auto end = rows.end();
    for (std::uint64_t taken = 0; taken < wanted && end != rows.begin();) {
        std::pop_heap(rows.begin(), end, worse);
        --end;
        auto took = take(*end);
        if (!took) {
            return std::unexpected(std::move(took.error()));
        }
        taken += *took ? 1 : 0;
    }
    return {};
}

// Reads the hit of one ranked row with `sql`, whose first parameter is the row's rowid and the
// others `params` from the second on, into `hits` when the row is one.
DatabaseResult<bool> read_hit(Connection& conn, const std::string& sql,
                              std::vector<sqlite::Value>& params, const RankedRow& row,
                              std::vector<SearchHit>& hits) {
    params.front() = sqlite::Value(row.rowid);
    auto statement = prepare_values(conn, sql, params);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    const std::size_t before = hits.size();
    if (auto read = collect_hits(*statement, hits); !read) {
        return std::unexpected(sql_error(std::move(read.error())));
    }
    for (std::size_t i = before; i < hits.size(); ++i) {
        hits[i].score = -row.rank;
    }
    return hits.size() > before;
}

// The number of rows of `table` matching `phrase`.
DatabaseResult<std::int64_t> count_phrase_rows(Connection& conn, std::string_view table,
                                               const std::string& phrase) {
    const std::string name(table);
    auto n = conn.query_one<std::int64_t>(
        "SELECT count(*) FROM " + name + " WHERE " + name + " MATCH ?1", phrase);
    if (!n) {
        return std::unexpected(sql_error(std::move(n.error())));
    }
    return *n;
}

// The hits `sql` reads (its first parameter the row id) for the best `fetch` of `ranked`, best
// first. The statement is prepared before any row is read, so that a broken one fails the search
// also when nothing matched.
DatabaseResult<std::vector<SearchHit>> ranked_hits(Connection& conn, const std::string& sql,
                                                   std::vector<sqlite::Value> params,
                                                   std::vector<RankedRow>& ranked,
                                                   std::uint64_t fetch) {
    if (auto prepared = prepare_values(conn, sql, params); !prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    std::vector<SearchHit> hits;
    auto taken = take_best(ranked, fetch, [&](const RankedRow& row) {
        return read_hit(conn, sql, params, row, hits);
    });
    if (!taken) {
        return std::unexpected(std::move(taken.error()));
    }
    return hits;
}

// The title index hits among `ranked`, best first: the rows "... WHERE search_index MATCH
// <expression> AND entity_type IN (<types>) <scope> ORDER BY rank LIMIT <fetch>" gives, ranked
// as BM25 ranks them (the filtering phrases weigh nothing, so the scores are those of the words
// alone).
DatabaseResult<std::vector<SearchHit>> title_hits(Connection& conn, const SearchPlan& plan,
                                                  std::vector<RankedRow>& ranked) {
    Where where;
    where.add("search_index.rowid = ?", std::int64_t{0});
    if (!plan.entity_types.empty()) {
        add_in_values(where, "entity_type",
                      std::vector<std::string>(plan.entity_types.begin(), plan.entity_types.end()));
    }
    add_message_scope(where, *plan.scope, "search_index.entity_id");
    const std::string sql =
        where.select("entity_type, entity_id, title, content, 0.0", "search_index", "");
    return ranked_hits(conn, sql, where.params(), ranked, plan.fetch);
}

// The body hits among `ranked`, best first: the rows of "... WHERE message_body_index MATCH
// <expression> <scope> ORDER BY rank LIMIT <fetch>" joined to their lookup rows.
DatabaseResult<std::vector<SearchHit>> body_hits(Connection& conn, const SearchPlan& plan,
                                                 std::vector<RankedRow>& ranked) {
    Where where;
    where.add("body.fts_rowid = ?", std::int64_t{0});
    add_message_scope(where, *plan.scope, "body.entity_id");
    const std::string sql = where.select(
        "'message', body.entity_id, COALESCE(source.title, ''), COALESCE(source.content, ''), 0.0",
        "message_body_index_lookup body LEFT JOIN search_index_lookup source_lookup ON "
        "source_lookup.entity_type = 'message' AND source_lookup.entity_id = body.entity_id LEFT "
        "JOIN search_index source ON source.rowid = source_lookup.fts_rowid",
        "");
    return ranked_hits(conn, sql, where.params(), ranked, plan.fetch);
}

// The rank arguments of the title index: each filtering phrase, then each query phrase's row
// count (`query_phrase`: to be filled in, or counted by the ranking function).
std::vector<std::int64_t> title_phrase_rows(const SearchPlan& plan, std::int64_t query_phrase) {
    std::vector<std::int64_t> rows(plan.filter_phrases, sqlite::kFilterPhrase);
    rows.resize(plan.filter_phrases + plan.phrases.size(), query_phrase);
    return rows;
}

// The rows of other types the title index may hold beside the asked ones, for the query's
// phrases alone to be ranked without the filtering phrases: at most this share of the index's
// span of rowids, and at most this many.
constexpr std::uint64_t kOtherTypeShare = 8;
constexpr std::uint64_t kOtherTypeRows = 32768;
// Rows spread over the span whose types are looked at first, so that a search for a type
// holding few rows does not read the many rows of the others.
constexpr std::uint64_t kTypeProbes = 16;

// The rowids of the title index's rows of other types than the asked ones, sorted, when the
// asked types hold nearly all of its rows; absent when every type is asked or the filtering
// phrases are better kept. Matching a filtering phrase beside the query's costs FTS5 more for
// each matching row than ranking the few rows of other types and leaving them out, and the
// filtering phrases weigh nothing, so the scores are the same either way.
DatabaseResult<std::optional<std::vector<std::int64_t>>> other_type_rows(Connection& conn,
                                                                         const SearchPlan& plan) {
    using Rows = std::optional<std::vector<std::int64_t>>;
    if (plan.filter_phrases == 0) {
        return Rows{};
    }
    auto span = conn.query_one<std::optional<std::int64_t>, std::optional<std::int64_t>>(
        "SELECT (SELECT min(fts_rowid) FROM search_index_lookup), (SELECT max(fts_rowid) FROM "
        "search_index_lookup)");
    if (!span) {
        return std::unexpected(sql_error(std::move(span.error())));
    }
    const auto& [lowest, highest] = *span;
    if (!lowest || !highest) {
        return Rows{};
    }
    const std::uint64_t width =
        static_cast<std::uint64_t>(*highest) - static_cast<std::uint64_t>(*lowest);
    const std::uint64_t allowed = std::min(width / kOtherTypeShare, kOtherTypeRows);
    if (allowed == 0) {
        return Rows{};
    }
    std::uint64_t probed_others = 0;
    for (std::uint64_t k = 0; k < kTypeProbes; ++k) {
        const auto at =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(*lowest) +
                                      width / kTypeProbes * k + width / (2 * kTypeProbes));
        auto type = conn.query_optional<std::string>(
            "SELECT entity_type FROM search_index_lookup WHERE fts_rowid >= ?1 ORDER BY "
            "fts_rowid LIMIT 1",
            at);
        if (!type) {
            return std::unexpected(sql_error(std::move(type.error())));
        }
        if (*type && std::ranges::find(plan.entity_types, **type) == plan.entity_types.end()) {
            ++probed_others;
        }
    }
    if (probed_others * kOtherTypeShare > kTypeProbes) {
        return Rows{};
    }

    // Every key of the lookup outside the asked types: the ranges below, between and above
    // them.
    std::vector<std::string> types(plan.entity_types.begin(), plan.entity_types.end());
    std::ranges::sort(types);
    types.erase(std::unique(types.begin(), types.end()), types.end());
    std::string sql;
    std::vector<sqlite::Value> params;
    for (std::size_t i = 0; i <= types.size(); ++i) {
        if (!sql.empty()) {
            sql += " UNION ALL ";
        }
        sql += "SELECT fts_rowid FROM search_index_lookup WHERE ";
        if (i > 0) {
            sql += "entity_type > ?" + std::to_string(params.size() + 1);
            params.emplace_back(types[i - 1]);
        }
        if (i < types.size()) {
            sql += i > 0 ? " AND " : "";
            sql += "entity_type < ?" + std::to_string(params.size() + 1);
            params.emplace_back(types[i]);
        }
    }
    sql += " LIMIT ?" + std::to_string(params.size() + 1);
    params.emplace_back(static_cast<std::int64_t>(allowed + 1));
    auto statement = prepare_values(conn, sql, params);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    std::vector<std::int64_t> rows;
    auto read =
        statement->for_each<std::int64_t>([&](std::int64_t rowid) { rows.push_back(rowid); });
    if (!read) {
        return std::unexpected(sql_error(std::move(read.error())));
    }
    if (rows.size() > allowed) {
        return Rows{};
    }
    std::ranges::sort(rows);
    return Rows{std::move(rows)};
}

// The title index's rows from `first` to `last` ranked for the plan, `query_rows` holding the
// rank argument of each query phrase: matched with the filtering phrases, or without them and
// the rows of other types left out (see other_type_rows). Both steps read the same snapshot
// when the caller holds one.
DatabaseResult<std::vector<RankedRow>> scan_titles(Connection& conn, const SearchPlan& plan,
                                                   std::int64_t first, std::int64_t last,
                                                   std::span<const std::int64_t> query_rows) {
    auto left_out = other_type_rows(conn, plan);
    if (!left_out) {
        return std::unexpected(std::move(left_out.error()));
    }
    if (*left_out) {
        return scan_ranks(conn, "search_index", plan.expression, first, last, query_rows,
                          **left_out);
    }
    std::vector<std::int64_t> phrase_rows(plan.filter_phrases, sqlite::kFilterPhrase);
    phrase_rows.insert(phrase_rows.end(), query_rows.begin(), query_rows.end());
    return scan_ranks(conn, "search_index", plan.title_expression, first, last, phrase_rows);
}

// Every row of the title index ranked for the plan on one snapshot (as scan_titles ranks them),
// the query phrases' row counts learnt from the rows met where those tell them: each phrase is
// in at least as many rows as the whole query, so once the query matches half of the table
// every phrase has the least weight, and a query of one phrase matched alone matches exactly
// that phrase's rows. Other phrases are counted, only once some row matched.
DatabaseResult<std::vector<RankedRow>> scan_titles_counting(Connection& conn,
                                                            const SearchPlan& plan) {
    auto left_out = other_type_rows(conn, plan);
    if (!left_out) {
        return std::unexpected(std::move(left_out.error()));
    }
    const bool alone = left_out->has_value() || plan.filter_phrases == 0;
    const std::size_t filters = alone ? 0 : plan.filter_phrases;
    const std::size_t phrases = plan.phrases.size();
    std::string call = std::string(sqlite::kRankPartsFunction) + "(search_index, 'search_index'";
    for (std::size_t i = 0; i < filters + phrases; ++i) {
        call += i < filters ? ", NULL" : ", 0";
    }
    call += ", ?2)";
    const std::string sql =
        "SELECT rowid, " + call + " FROM search_index WHERE search_index MATCH ?1";
    // ?2 is bound to the totals below.
    auto statement =
        prepare_values(conn, sql,
                       std::vector<sqlite::Value>{alone ? plan.expression : plan.title_expression,
                                                  sqlite::Null{}});
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    sqlite3_stmt* stmt = statement->handle();
    sqlite::RankTotals totals;
    if (const int bound =
            sqlite3_bind_pointer(stmt, 2, &totals, sqlite::kRankTotalsType.data(), nullptr);
        bound != SQLITE_OK) {
        return std::unexpected(sql_error(SqliteError::from_db(conn.handle(), bound)));
    }
    std::vector<std::int64_t> rowids;
    std::vector<double> parts;  // `phrases` per row
    std::int64_t matched = 0;
    const std::span<const std::int64_t> skipped =
        *left_out ? std::span<const std::int64_t>(**left_out) : std::span<const std::int64_t>();
    auto next_skipped = skipped.begin();
    const auto blob_size = static_cast<int>(phrases * sizeof(double));
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++matched;
        const std::int64_t rowid = sqlite3_column_int64(stmt, 0);
        while (next_skipped != skipped.end() && *next_skipped < rowid) {
            ++next_skipped;
        }
        if (next_skipped != skipped.end() && *next_skipped == rowid) {
            continue;
        }
        rowids.push_back(rowid);
        if (phrases == 1) {
            // A NaN part comes back as NULL.
            parts.push_back(sqlite3_column_type(stmt, 1) == SQLITE_NULL
                                ? std::numeric_limits<double>::quiet_NaN()
                                : sqlite3_column_double(stmt, 1));
            continue;
        }
        if (sqlite3_column_type(stmt, 1) != SQLITE_BLOB ||
            sqlite3_column_bytes(stmt, 1) != blob_size) {
            rc = SQLITE_MISMATCH;
            break;
        }
        // The blob need not be aligned for doubles.
        parts.resize(parts.size() + phrases);
        std::memcpy(parts.data() + parts.size() - phrases, sqlite3_column_blob(stmt, 1),
                    phrases * sizeof(double));
    }
    sqlite3_reset(stmt);
    sqlite3_bind_null(stmt, 2);
    if (rc == SQLITE_MISMATCH) {
        return std::unexpected(
            sql_error(SqliteError::sqlite(SQLITE_MISMATCH, "unexpected rank parts")));
    }
    if (rc != SQLITE_DONE) {
        return std::unexpected(sql_error(SqliteError::from_db(conn.handle(), rc)));
    }
    std::vector<RankedRow> rows;
    if (matched == 0) {
        return rows;
    }
    const std::int64_t total = totals.rows;
    std::vector<double> weights(phrases);
    for (std::size_t i = 0; i < phrases; ++i) {
        std::int64_t hits = matched;
        // Under OR a phrase may be in fewer rows than the query: each is counted.
        if (!(alone && phrases == 1) && (plan.any_word || 2 * matched < total)) {
            auto counted = count_phrase_rows(conn, "search_index", plan.phrases[i]);
            if (!counted) {
                return std::unexpected(std::move(counted.error()));
            }
            hits = *counted;
        }
        weights[i] = sqlite::phrase_weight(total, hits);
    }
    rows.reserve(rowids.size());
    for (std::size_t r = 0; r < rowids.size(); ++r) {
        double score = 0.0;
        for (std::size_t i = 0; i < phrases; ++i) {
            score = sqlite::add_weighted(score, weights[i], parts[r * phrases + i]);
        }
        // SQL orders a NULL rank (what SQLite makes of a NaN score) before every number.
        const double rank = -1.0 * score;
        rows.push_back(RankedRow{std::isnan(rank) ? -std::numeric_limits<double>::infinity() : rank,
                                 rowids[r]});
    }
    return rows;
}

}  // namespace

DatabaseResult<std::vector<RankedMatch>> rank_title_matches(Connection& conn,
                                                            std::string_view query,
                                                            bool fit_phrases) {
    const MessageSearchScope everything;
    std::optional<SearchPlan> plan = plan_search(query, {}, everything, 1, 0);
    if (!plan) {
        return std::vector<RankedMatch>{};
    }
    plan->fit_phrases = fit_phrases;
    auto fitted = fit_plan(conn, *plan, "search_index");
    if (!fitted) {
        return std::unexpected(std::move(fitted.error()));
    }
    if (!*fitted) {
        return std::vector<RankedMatch>{};
    }
    return scan_titles_counting(conn, **fitted);
}

namespace {

// The title index hits, best first, on one connection.
DatabaseResult<std::vector<SearchHit>> search_titles(Connection& conn, const SearchPlan& plan) {
    auto ranked = scan_titles_counting(conn, plan);
    if (!ranked) {
        return std::unexpected(std::move(ranked.error()));
    }
    return title_hits(conn, plan, *ranked);
}

// The body hits, best first, on one connection (the ranking function counts the phrases).
DatabaseResult<std::vector<SearchHit>> search_bodies(Connection& conn, const SearchPlan& plan) {
    const std::vector<std::int64_t> phrase_rows(plan.phrases.size(), sqlite::kCountedPhrase);
    auto ranked =
        scan_ranks(conn, "message_body_index", plan.expression, kAllFirst, kAllLast, phrase_rows);
    if (!ranked) {
        return std::unexpected(std::move(ranked.error()));
    }
    return body_hits(conn, plan, *ranked);
}

// Both hit lists merged by (type, id), the first hit keeping its texts and later ones adding
// their score, sorted best first and cut to the requested page. The ids of the messages whose
// body matched go into `body_matched`.
std::vector<SearchHit> merge_page(const SearchPlan& plan, std::vector<SearchHit> title_hits,
                                  std::vector<SearchHit> body_hits,
                                  std::unordered_set<std::string>& body_matched) {
    std::vector<SearchHit> merged;
    merged.reserve(title_hits.size() + body_hits.size());
    std::unordered_map<std::string, std::size_t> position;
    auto add = [&](SearchHit&& hit) {
        std::string key = hit.entity_type;
        key.push_back('\0');
        key += hit.entity_id;
        auto [it, inserted] = position.try_emplace(std::move(key), merged.size());
        if (inserted) {
            merged.push_back(std::move(hit));
        } else {
            merged[it->second].score += hit.score;
        }
    };
    for (auto& hit : title_hits) {
        add(std::move(hit));
    }
    for (auto& hit : body_hits) {
        body_matched.insert(hit.entity_id);
        add(std::move(hit));
    }
    std::stable_sort(merged.begin(), merged.end(), [](const SearchHit& a, const SearchHit& b) {
        return better_score(a.score, b.score);
    });

    std::vector<SearchHit> page;
    if (plan.offset < merged.size()) {
        const std::size_t end = std::min<std::size_t>(
            merged.size(), plan.offset + static_cast<std::size_t>(plan.page_size));
        page.assign(std::make_move_iterator(merged.begin() + plan.offset),
                    std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return page;
}

// Gives each message hit of the page whose body matched the chunk of its body that shows the
// query best.
DatabaseResult<> add_body_snippets(Connection& conn, const SearchPlan& plan,
                                   std::vector<SearchHit>& page,
                                   const std::unordered_set<std::string>& body_matched) {
    for (auto& hit : page) {
        if (hit.entity_type != "message" || !body_matched.contains(hit.entity_id)) {
            continue;
        }
        auto data = conn.query_optional<std::optional<std::string>>(
            "SELECT data FROM message WHERE id = ?1 AND status != 'deleted'", hit.entity_id);
        if (!data) {
            return std::unexpected(sql_error(std::move(data.error())));
        }
        if (!*data || !**data) {
            continue;
        }
        if (auto snippet = body_snippet(***data, plan.terms)) {
            hit.content = std::move(*snippet);
        }
    }
    return {};
}

// The page of both hit lists, message body hits with their snippet.
DatabaseResult<std::vector<SearchHit>> finish_page(Connection& conn, const SearchPlan& plan,
                                                   std::vector<SearchHit> title_hits,
                                                   std::vector<SearchHit> body_hits) {
    std::unordered_set<std::string> body_matched;
    std::vector<SearchHit> page =
        merge_page(plan, std::move(title_hits), std::move(body_hits), body_matched);
    if (auto snippets = add_body_snippets(conn, plan, page, body_matched); !snippets) {
        return std::unexpected(std::move(snippets.error()));
    }
    return page;
}

// Runs `read` on a read connection in a transaction of its own (one snapshot per share; SQLite
// also skips a process-wide lock it takes after every statement outside a transaction).
template <class F>
auto read_in_snapshot(const Database& db, F&& read) {
    return db.with_read_conn([&](Connection& conn) -> decltype(read(conn)) {
        auto snapshot = sqlite::Savepoint::begin(conn);
        if (!snapshot) {
            return std::unexpected(sql_error(std::move(snapshot.error())));
        }
        auto result = read(conn);
        if (auto released = snapshot->release(); !released && result) {
            return std::unexpected(sql_error(std::move(released.error())));
        }
        return result;
    });
}

// Every step on one connection in turn, on one snapshot.
DatabaseResult<std::vector<SearchHit>> search_on_one_connection(const Database& db,
                                                                const SearchPlan& plan) {
    return read_in_snapshot(db, [&](Connection& conn) -> DatabaseResult<std::vector<SearchHit>> {
        auto titles = fit_plan(conn, plan, "search_index");
        if (!titles) {
            return std::unexpected(std::move(titles.error()));
        }
        std::vector<RankedRow> none;
        auto found = *titles ? search_titles(conn, **titles) : title_hits(conn, plan, none);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        std::vector<SearchHit> bodies;
        if (plan.with_body) {
            auto fitted = fit_plan(conn, plan, "message_body_index");
            if (!fitted) {
                return std::unexpected(std::move(fitted.error()));
            }
            auto hits = *fitted ? search_bodies(conn, **fitted) : body_hits(conn, plan, none);
            if (!hits) {
                return std::unexpected(std::move(hits.error()));
            }
            bodies = std::move(*hits);
        }
        return finish_page(conn, plan, std::move(*found), std::move(bodies));
    });
}

// Runs share(0 .. shares-1), each returning DatabaseResult<>: share 0 on this thread, the others
// on threads of the search executor, or here too when it takes no more. The first error.
template <class Share>
DatabaseResult<> run_shares(std::size_t shares, Share&& share) {
    if (shares == 0) {
        return {};
    }
    std::vector<Helper<DatabaseResult<>>> helpers;
    helpers.reserve(shares);
    for (std::size_t k = 1; k < shares; ++k) {
        helpers.emplace_back([&share, k] { return share(k); });
    }
    DatabaseResult<> result = share(0);
    for (std::size_t k = 1; result && k < shares; ++k) {
        if (!helpers[k - 1].started()) {
            result = share(k);
        }
    }
    for (auto& helper : helpers) {
        if (helper.started()) {
            if (auto r = helper.get(); !r && result) {
                result = std::move(r);
            }
        }
    }
    return result;
}

// One index's part of a pooled search: its MATCH expression, the rank arguments (row counts of
// its query phrases, counted in shares), the span of its rowids, and its ranked rows.
struct PooledIndex {
    const SearchPlan* plan = nullptr;  // fitted to the index; null when it has no row for it
    std::string_view table;
    std::string_view lookup;  // the lookup table holding its rowids as fts_rowid
    const std::string* expression = nullptr;
    std::vector<std::int64_t> phrase_rows;
    std::size_t first_phrase = 0;  // where the query phrases' counts begin in phrase_rows
    std::optional<std::int64_t> lowest;
    std::optional<std::int64_t> highest;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::vector<std::vector<RankedRow>> range_rows;
};

// Counts every query phrase over each index in up to `helpers` shares on pooled connections,
// and reads each index's span of rowids.
DatabaseResult<> count_phrases_pooled(const Database& db, const SearchPlan& plan,
                                      std::vector<PooledIndex>& indices, std::size_t helpers) {
    std::vector<std::pair<std::size_t, std::size_t>> counts;  // (index, phrase)
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (indices[k].plan == nullptr) {
            continue;
        }
        for (std::size_t i = 0; i < plan.phrases.size(); ++i) {
            counts.emplace_back(k, i);
        }
    }
    const std::size_t shares = std::max<std::size_t>(1, std::min(counts.size(), helpers));
    return run_shares(shares, [&](std::size_t share) {
        return read_in_snapshot(db, [&](Connection& conn) -> DatabaseResult<> {
            if (share == 0) {
                for (PooledIndex& index : indices) {
                    const std::string lookup(index.lookup);
                    auto span =
                        conn.query_one<std::optional<std::int64_t>, std::optional<std::int64_t>>(
                            "SELECT (SELECT min(fts_rowid) FROM " + lookup +
                            "), (SELECT max(fts_rowid) FROM " + lookup + ")");
                    if (!span) {
                        return std::unexpected(sql_error(std::move(span.error())));
                    }
                    std::tie(index.lowest, index.highest) = *span;
                }
            }
            for (std::size_t c = share; c < counts.size(); c += shares) {
                PooledIndex& index = indices[counts[c].first];
                const std::size_t phrase = counts[c].second;
                auto counted = count_phrase_rows(conn, index.table, index.plan->phrases[phrase]);
                if (!counted) {
                    return std::unexpected(std::move(counted.error()));
                }
                index.phrase_rows[index.first_phrase + phrase] = *counted;
            }
            return {};
        });
    });
}

// The ranges of rowids an index is ranked in: `helpers` of them when its rarest query phrase
// still matches many rows, else one.
void split_ranges(PooledIndex& index, std::size_t helpers) {
    if (index.plan == nullptr) {
        index.ranges.clear();
        index.range_rows.clear();
        return;
    }
    const auto first = index.phrase_rows.begin() + static_cast<std::ptrdiff_t>(index.first_phrase);
    // The rows matched are at most the rarest phrase's, or under OR all phrases' together.
    std::int64_t most_rows = 0;
    if (first != index.phrase_rows.end()) {
        most_rows = index.plan->any_word
                        ? std::reduce(first, index.phrase_rows.end(), std::int64_t{0})
                        : *std::min_element(first, index.phrase_rows.end());
    }
    std::size_t ranges = 1;
    if (most_rows >= kRangedRankingRows && index.lowest && index.highest &&
        *index.highest > *index.lowest) {
        ranges = helpers;
    }
    index.ranges.assign(ranges, {kAllFirst, kAllLast});
    if (ranges > 1) {
        const std::uint64_t width =
            static_cast<std::uint64_t>(*index.highest) - static_cast<std::uint64_t>(*index.lowest);
        const std::uint64_t step = width / ranges + 1;
        for (std::size_t k = 1; k < ranges; ++k) {
            const auto start = static_cast<std::int64_t>(static_cast<std::uint64_t>(*index.lowest) +
                                                         step * static_cast<std::uint64_t>(k));
            index.ranges[k].first = start;
            index.ranges[k - 1].second = start - 1;
        }
    }
    index.range_rows.assign(ranges, {});
}

// The steps spread over pooled connections: the query phrases are counted over both indices in
// shares, then both indices are ranked at once, each in ranges of rowids when it matches many
// rows (every row's rank depends only on the row and on counts over the whole table, so the
// ranges' rows together are those of the whole), and the best rows become the page. This
// thread never waits for another while holding a connection, so searches running at once
// cannot starve each other of connections.
DatabaseResult<std::vector<SearchHit>> search_pooled(const Database& db, const SearchPlan& plan,
                                                     std::size_t helpers) {
    // Each index's query fitted to its vocabulary, on a snapshot of its own as every share.
    std::optional<SearchPlan> title_plan;
    std::optional<SearchPlan> body_plan;
    auto fitted = read_in_snapshot(db, [&](Connection& conn) -> DatabaseResult<> {
        auto t = fit_plan(conn, plan, "search_index");
        if (!t) {
            return std::unexpected(std::move(t.error()));
        }
        auto b = fit_plan(conn, plan, "message_body_index");
        if (!b) {
            return std::unexpected(std::move(b.error()));
        }
        title_plan = std::move(*t);
        body_plan = std::move(*b);
        return {};
    });
    if (!fitted) {
        return std::unexpected(std::move(fitted.error()));
    }
    std::vector<PooledIndex> indices(2);
    indices[0].plan = title_plan ? &*title_plan : nullptr;
    indices[0].table = "search_index";
    indices[0].lookup = "search_index_lookup";
    indices[0].expression = title_plan ? &title_plan->title_expression : nullptr;
    indices[0].phrase_rows = title_phrase_rows(plan, 0);
    indices[0].first_phrase = plan.filter_phrases;
    indices[1].plan = body_plan ? &*body_plan : nullptr;
    indices[1].table = "message_body_index";
    indices[1].lookup = "message_body_index_lookup";
    indices[1].expression = body_plan ? &body_plan->expression : nullptr;
    indices[1].phrase_rows.assign(plan.phrases.size(), 0);
    if (auto counted = count_phrases_pooled(db, plan, indices, helpers); !counted) {
        return std::unexpected(std::move(counted.error()));
    }
    std::vector<std::pair<std::size_t, std::size_t>> scans;  // (index, range)
    for (std::size_t k = 0; k < indices.size(); ++k) {
        split_ranges(indices[k], helpers);
        for (std::size_t r = 0; r < indices[k].ranges.size(); ++r) {
            scans.emplace_back(k, r);
        }
    }
    auto scanned = run_shares(scans.size(), [&](std::size_t share) {
        return read_in_snapshot(db, [&](Connection& conn) -> DatabaseResult<> {
            PooledIndex& index = indices[scans[share].first];
            const auto [first, last] = index.ranges[scans[share].second];
            auto rows = scans[share].first == 0
                            ? scan_titles(conn, *index.plan, first, last,
                                          std::span<const std::int64_t>(index.phrase_rows)
                                              .subspan(index.first_phrase))
                            : scan_ranks(conn, index.table, *index.expression, first, last,
                                         index.phrase_rows);
            if (!rows) {
                return std::unexpected(std::move(rows.error()));
            }
            index.range_rows[scans[share].second] = std::move(*rows);
            return {};
        });
    });
    if (!scanned) {
        return std::unexpected(std::move(scanned.error()));
    }
    std::vector<std::vector<RankedRow>> ranked(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
        for (auto& rows : indices[k].range_rows) {
            ranked[k].insert(ranked[k].end(), rows.begin(), rows.end());
        }
    }
    return read_in_snapshot(db, [&](Connection& conn) -> DatabaseResult<std::vector<SearchHit>> {
        auto titles = title_hits(conn, plan, ranked[0]);
        if (!titles) {
            return std::unexpected(std::move(titles.error()));
        }
        auto bodies = body_hits(conn, plan, ranked[1]);
        if (!bodies) {
            return std::unexpected(std::move(bodies.error()));
        }
        return finish_page(conn, plan, std::move(*titles), std::move(*bodies));
    });
}

// Runs a search on one connection or spread over pooled ones.
DatabaseResult<std::vector<SearchHit>> run_plan(const Database& db, SearchPlan& plan) {
    plan.fit_phrases = plan.fit_phrases && !db.held_by_this_thread();
    // Without a read pool, on the thread that holds the write connection (whose reads run on it
    // and see its own uncommitted writes), or with one CPU to run on, everything runs on one
    // connection in turn.
    if (!plan.with_body || db.read_pool_size() < 2 || db.held_by_this_thread()) {
        return search_on_one_connection(db, plan);
    }
    const std::size_t helpers = std::min(db.read_pool_size(), usable_cpus()) - 1;
    if (helpers == 0) {
        return search_on_one_connection(db, plan);
    }
    return search_pooled(db, plan, helpers);
}

}  // namespace

// ---- repository ----

SearchRepository::SearchRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

DatabaseResult<std::vector<SearchHit>> SearchRepository::search(
    std::string_view query, const std::vector<std::string>& entity_types,
    std::uint32_t limit) const {
    return run_search(query, entity_types, {}, limit, 0);
}

DatabaseResult<std::vector<SearchHit>> SearchRepository::search_page(
    std::string_view query, const std::vector<std::string>& entity_types, std::uint32_t limit,
    std::uint32_t offset) const {
    return run_search(query, entity_types, {}, limit, offset);
}

DatabaseResult<std::vector<SearchHit>> SearchRepository::search_messages(
    std::string_view query, const MessageSearchScope& scope, std::uint32_t limit) const {
    return run_search(query, {"message"}, scope, limit, 0);
}

DatabaseResult<std::vector<SearchHit>> SearchRepository::search_any_word(
    const std::vector<std::string>& words, const std::vector<std::string>& entity_types,
    std::uint32_t limit) const {
    const MessageSearchScope everything;
    std::optional<SearchPlan> plan = plan_any_word_search(words, entity_types, everything, limit);
    if (!plan) {
        return std::vector<SearchHit>{};
    }
    return run_plan(*db_, *plan);
}

DatabaseResult<std::vector<SearchHit>> SearchRepository::run_search(
    std::string_view query, const std::vector<std::string>& entity_types,
    const MessageSearchScope& scope, std::uint32_t limit, std::uint32_t offset) const {
    std::optional<SearchPlan> plan = plan_search(query, entity_types, scope, limit, offset);
    if (!plan) {
        return std::vector<SearchHit>{};
    }
    return run_plan(*db_, *plan);
}

DatabaseResult<> SearchRepository::index_entity(std::string_view entity_type,
                                                std::string_view entity_id, std::string_view title,
                                                std::string_view content,
                                                std::string_view metadata) const {
    const std::string_view cut = corvanta_base::text::truncate_chars(content, kIndexedContentChars);
    return db_->scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
        auto run = [&]() -> std::expected<void, SqliteError> {
            if (auto r =
                    conn.execute("DELETE FROM search_index WHERE rowid = (SELECT fts_rowid FROM "
                                 "search_index_lookup WHERE entity_type = ?1 AND entity_id = ?2)",
                                 entity_type, entity_id);
                !r) {
                return std::unexpected(std::move(r.error()));
            }
            if (auto r = conn.execute(
                    "DELETE FROM search_index_lookup WHERE entity_type = ?1 AND entity_id = ?2",
                    entity_type, entity_id);
                !r) {
                return std::unexpected(std::move(r.error()));
            }
            if (auto r = conn.execute(
                    "INSERT INTO search_index (entity_type, entity_id, title, content, metadata) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                    entity_type, entity_id, title, cut, metadata);
                !r) {
                return std::unexpected(std::move(r.error()));
            }
            const std::int64_t rowid = conn.last_insert_rowid();
            if (auto r = conn.execute(
                    "INSERT INTO search_index_lookup (entity_type, entity_id, fts_rowid) VALUES "
                    "(?1, ?2, ?3)",
                    entity_type, entity_id, rowid);
                !r) {
                return std::unexpected(std::move(r.error()));
            }
            return {};
        };
        if (auto ok = run(); !ok) {
            return std::unexpected(sql_error(std::move(ok.error())));
        }
        return {};
    });
}

DatabaseResult<> SearchRepository::remove_entity(std::string_view entity_type,
                                                 std::string_view entity_id) const {
    return db_->scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
        for (const std::string_view sql : {
                 std::string_view("DELETE FROM search_index WHERE rowid = (SELECT fts_rowid FROM "
                                  "search_index_lookup WHERE entity_type = ?1 AND entity_id = ?2)"),
                 std::string_view(
                     "DELETE FROM search_index_lookup WHERE entity_type = ?1 AND entity_id = ?2"),
                 std::string_view(
                     "DELETE FROM embedding WHERE entity_type = ?1 AND entity_id = ?2"),
             }) {
            if (auto r = conn.execute(sql, entity_type, entity_id); !r) {
                return std::unexpected(sql_error(std::move(r.error())));
            }
        }
        return {};
    });
}

DatabaseResult<std::uint32_t> SearchRepository::index_pending_message_bodies(
    std::uint32_t limit) const {
    const std::int64_t batch = std::max<std::uint32_t>(limit, 1);

    // Read phase: the texts are derived here, outside any write transaction.
    auto prepared =
        db_->with_read_conn([&](Connection& conn) -> DatabaseResult<std::vector<PreparedBody>> {
            auto statement = conn.query(
                "SELECT i.entity_id, i.body_generation, m.data FROM indexing i INDEXED BY "
                "idx_indexing_body_pending_queue JOIN message m ON m.id = i.entity_id WHERE "
                "i.entity_type = 'message' AND i.body_status = 'pending' AND m.status != "
                "'deleted' ORDER BY i.queued_at DESC, i.entity_id LIMIT ?1",
                batch);
            if (!statement) {
                return std::unexpected(sql_error(std::move(statement.error())));
            }
            std::vector<PreparedBody> items;
            auto read = statement->for_each<std::string, std::int64_t, std::optional<std::string>>(
                [&](std::string id, std::int64_t generation, std::optional<std::string> data) {
                    PreparedBody item;
                    item.entity_id = std::move(id);
                    item.generation = generation;
                    item.text = derive_body_text(data);
                    item.hash = corvanta_base::hash::sha256(item.text);
                    items.push_back(std::move(item));
                });
            if (!read) {
                return std::unexpected(sql_error(std::move(read.error())));
            }
            return items;
        });
    if (!prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    if (prepared->empty()) {
        return 0u;
    }

    // Write phase: one transaction; an item whose generation moved on, or whose message was
    // trashed since the read, is skipped (it stays pending, as the read phase leaves trashed
    // messages, until a restore indexes it).
    return db_->scoped_transaction([&](Connection& conn) -> DatabaseResult<std::uint32_t> {
        std::uint32_t written = 0;
        for (const PreparedBody& item : *prepared) {
            auto current = conn.query_optional<std::int64_t>(
                "SELECT i.body_generation FROM indexing i JOIN message m ON m.id = i.entity_id "
                "WHERE i.entity_type = 'message' AND i.entity_id = ?1 AND i.body_status = "
                "'pending' AND m.status != 'deleted'",
                item.entity_id);
            if (!current) {
                return std::unexpected(sql_error(std::move(current.error())));
            }
            if (!*current || **current != item.generation) {
                continue;
            }
            // The old row goes with FTS5's 'delete' command and the text it was indexed with.
            if (auto r = conn.execute(
                    "INSERT INTO message_body_index(message_body_index, rowid, content) SELECT "
                    "'delete', fts_rowid, content FROM message_body_index_lookup WHERE entity_id "
                    "= ?1",
                    item.entity_id);
                !r) {
                return std::unexpected(sql_error(std::move(r.error())));
            }
            if (auto r = conn.execute("DELETE FROM message_body_index_lookup WHERE entity_id = ?1",
                                      item.entity_id);
                !r) {
                return std::unexpected(sql_error(std::move(r.error())));
            }
            const double now = std::max(corvanta_base::clock::now_seconds(), 0.0);
            const sqlite::BlobView hash(item.hash);
            if (!item.text.empty()) {
                if (auto r = conn.execute("INSERT INTO message_body_index(content) VALUES (?1)",
                                          item.text);
                    !r) {
                    return std::unexpected(sql_error(std::move(r.error())));
                }
                const std::int64_t rowid = conn.last_insert_rowid();
                if (auto r = conn.execute(
                        "INSERT INTO message_body_index_lookup(entity_id, fts_rowid, "
                        "content_hash, indexed_at, content) VALUES (?1, ?2, ?3, ?4, ?5)",
                        item.entity_id, rowid, hash, now, item.text);
                    !r) {
                    return std::unexpected(sql_error(std::move(r.error())));
                }
            }
            if (auto r = conn.execute(
                    "UPDATE indexing SET body_status = 'indexed', body_hash = ?3, "
                    "body_indexed_at = ?4 WHERE entity_type = 'message' AND entity_id = ?1 AND "
                    "body_generation = ?2",
                    item.entity_id, item.generation, hash, now);
                !r) {
                return std::unexpected(sql_error(std::move(r.error())));
            }
            ++written;
        }
        return written;
    });
}

// ---- maintenance counters ----

std::string stale_embedding_prune_rowid_key(std::string_view model_id) {
    return "stale_embedding_prune_rowid:" + std::string(model_id);
}

std::string stale_embedding_prune_completed_at_key(std::string_view model_id) {
    return "stale_embedding_prune_completed_at:" + std::string(model_id);
}

DatabaseResult<std::int64_t> embedding_content_scrub_rowid(sqlite::Connection& conn) {
    auto value = conn.query_one<std::int64_t>(
        "SELECT int_value FROM search_maintenance WHERE key = 'embedding_content_scrub_rowid'");
    if (!value) {
        return std::unexpected(sql_error(std::move(value.error())));
    }
    return *value;
}

DatabaseResult<> set_embedding_content_scrub_rowid(sqlite::Connection& conn, std::int64_t value) {
    auto r = conn.execute(
        "UPDATE search_maintenance SET int_value = ?1 WHERE key = "
        "'embedding_content_scrub_rowid'",
        value);
    if (!r) {
        return std::unexpected(sql_error(std::move(r.error())));
    }
    return {};
}

DatabaseResult<> ensure_maintenance_key(sqlite::Connection& conn, std::string_view key) {
    auto r = conn.execute("INSERT OR IGNORE INTO search_maintenance(key, int_value) VALUES (?1, 0)",
                          key);
    if (!r) {
        return std::unexpected(sql_error(std::move(r.error())));
    }
    return {};
}

DatabaseResult<std::int64_t> maintenance_value(sqlite::Connection& conn, std::string_view key) {
    auto value = conn.query_optional<std::int64_t>(
        "SELECT int_value FROM search_maintenance WHERE key = ?1", key);
    if (!value) {
        return std::unexpected(sql_error(std::move(value.error())));
    }
    return value->value_or(0);
}

DatabaseResult<> set_maintenance_value(sqlite::Connection& conn, std::string_view key,
                                       std::int64_t value) {
    auto r =
        conn.execute("UPDATE search_maintenance SET int_value = ?1 WHERE key = ?2", value, key);
    if (!r) {
        return std::unexpected(sql_error(std::move(r.error())));
    }
    return {};
}

DatabaseResult<> reset_maintenance_values(sqlite::Connection& conn, std::string_view first_key,
                                          std::string_view second_key) {
    auto r = conn.execute("UPDATE search_maintenance SET int_value = 0 WHERE key IN (?1, ?2)",
                          first_key, second_key);
    if (!r) {
        return std::unexpected(sql_error(std::move(r.error())));
    }
    return {};
}

}  // namespace corvanta_core::store
