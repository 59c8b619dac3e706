#include "store/search/search.hpp"

#include "base/clock.hpp"
#include "base/hash.hpp"
#include "base/text.hpp"
#include "message_text/message_body.hpp"
#include "message_text/search_content.hpp"
#include "runtime/executor.hpp"
#include "sqlite/search_rank.hpp"
#include "store/common/query.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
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

std::string sanitize_fts_query(std::string_view query) {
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
            // White space and every other character end the word alike.
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    std::string expression;
    for (const auto& word : words) {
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

    const MessageSearchScope* scope = nullptr;  // the caller's, alive for the whole search

    // The title index query.
    BoundSql title;

    // As-you-type searches rank only the newest `window` matching rows of each index (0: every
    // match). Their title index expression also filters the entity types, as its first phrases.
    std::uint32_t window = 0;
    std::string window_expression;
    std::size_t filter_phrases = 0;
};

// Absent when the query holds nothing to search.
std::optional<SearchPlan> plan_search(std::string_view query,
                                      const std::vector<std::string>& entity_types,
                                      const MessageSearchScope& scope, std::uint32_t limit,
                                      std::uint32_t offset, std::uint32_t window) {
    SearchPlan plan;
    plan.expression = sanitize_fts_query(query);
    if (plan.expression.empty()) {
        return std::nullopt;
    }
    plan.phrases = match_phrases(plan.expression);
    plan.terms = match_terms(plan.expression);
    plan.entity_types = entity_types;
    plan.page_size = std::max<std::uint32_t>(limit, 1);
    plan.offset = offset;
    plan.fetch = (plan.page_size + offset) * 2;
    plan.with_body = entity_types.empty() || std::find(entity_types.begin(), entity_types.end(),
                                                       "message") != entity_types.end();

    plan.scope = &scope;

    Where where;
    where.add("search_index MATCH ?", plan.expression);
    if (!entity_types.empty()) {
        add_in_values(where, "entity_type", entity_types);
    }
    add_message_scope(where, scope, "search_index.entity_id");
    plan.title.sql = where.select("entity_type, entity_id, title, content, rank", "search_index",
                                  " ORDER BY rank LIMIT ?");
    plan.title.params = where.params();
    plan.title.params.emplace_back(static_cast<std::int64_t>(plan.fetch));

    plan.window = window;
    if (window > 0) {
        // "entity_type : ("message" OR "activity") AND (<expression>)": the index then meets only
        // rows of the asked types while it walks the newest matches.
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
        plan.window_expression =
            filter.empty() ? plan.expression
                           : "entity_type : (" + filter + ") AND (" + plan.expression + ")";
    }
    return plan;
}

// The rowid of the `window`-th newest row matching `expression` in `table`: the lowest rowid an
// as-you-type search ranks. The first rowid of all when fewer rows match.
DatabaseResult<std::int64_t> window_start(Connection& conn, std::string_view table,
                                          const std::string& expression, std::uint32_t window) {
    const std::string sql = "SELECT rowid FROM " + std::string(table) + " WHERE " +
                            std::string(table) + " MATCH ?1 ORDER BY rowid DESC LIMIT 1 OFFSET ?2";
    auto row =
        conn.query_optional<std::int64_t>(sql, expression, static_cast<std::int64_t>(window) - 1);
    if (!row) {
        return std::unexpected(sql_error(std::move(row.error())));
    }
    return row->value_or(kAllFirst);
}

// The title index hits of an as-you-type search, best first: the newest matches of the asked
// types, ranked by BM25 with every query phrase weighing alike (within the window each row
// holds every phrase) and the type filter weighing nothing.
DatabaseResult<std::vector<SearchHit>> search_recent_titles(Connection& conn,
                                                            const SearchPlan& plan) {
    auto first = window_start(conn, "search_index", plan.window_expression, plan.window);
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    std::vector<std::int64_t> phrase_rows(plan.filter_phrases, -1);
    phrase_rows.resize(plan.filter_phrases + plan.phrases.size(), 0);
    Where where;
    where.add("search_index MATCH ?", plan.window_expression);
    where.add("search_index.rowid >= ?", *first);
    if (!plan.entity_types.empty()) {
        add_in_values(where, "entity_type",
                      std::vector<std::string>(plan.entity_types.begin(), plan.entity_types.end()));
    }
    add_message_scope(where, *plan.scope, "search_index.entity_id");
    where.add("rank MATCH ?", sqlite::rank_expression(phrase_rows));
    const std::string sql = where.select("entity_type, entity_id, title, content, rank",
                                         "search_index", " ORDER BY rank LIMIT ?");
    std::vector<sqlite::Value> params = where.params();
    params.emplace_back(static_cast<std::int64_t>(plan.fetch));
    std::vector<SearchHit> hits;
    auto statement = prepare_values(conn, sql, params);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    if (auto read = collect_hits(*statement, hits); !read) {
        return std::unexpected(sql_error(std::move(read.error())));
    }
    return hits;
}

// The title index hits, best first.
DatabaseResult<std::vector<SearchHit>> search_titles(Connection& conn, const SearchPlan& plan) {
    if (plan.window > 0) {
        return search_recent_titles(conn, plan);
    }
    std::vector<SearchHit> hits;
    auto statement = prepare_values(conn, plan.title.sql, plan.title.params);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    if (auto read = collect_hits(*statement, hits); !read) {
        return std::unexpected(sql_error(std::move(read.error())));
    }
    return hits;
}

// Counts the body rows matching each phrase whose index is `share` modulo `shares`, into `rows`.
DatabaseResult<> count_phrase_rows(Connection& conn, const std::vector<std::string>& phrases,
                                   std::size_t share, std::size_t shares,
                                   std::vector<std::int64_t>& rows) {
    for (std::size_t i = share; i < phrases.size(); i += shares) {
        auto n = conn.query_one<std::int64_t>(
            "SELECT count(*) FROM message_body_index WHERE message_body_index MATCH ?1",
            phrases[i]);
        if (!n) {
            return std::unexpected(sql_error(std::move(n.error())));
        }
        rows[i] = *n;
    }
    return {};
}

// The body hits with rowids from `first` to `last`, best first, ranked with the phrase row
// counts of the whole table (see search_rank.hpp).
DatabaseResult<std::vector<SearchHit>> rank_bodies(Connection& conn, const SearchPlan& plan,
                                                   std::int64_t first, std::int64_t last,
                                                   const std::vector<std::int64_t>& phrase_rows) {
    Where where;
    where.add("message_body_index MATCH ?", plan.expression);
    where.add_all("body_fts.rowid BETWEEN ? AND ?", {first, last});
    add_message_scope(where, *plan.scope, "body.entity_id");
    where.add("body_fts.rank MATCH ?", sqlite::rank_expression(phrase_rows));
    const std::string sql = where.select(
        "'message', body.entity_id, COALESCE(source.title, ''), COALESCE(source.content, ''), "
        "body_fts.rank",
        "message_body_index body_fts JOIN message_body_index_lookup body ON body.fts_rowid = "
        "body_fts.rowid LEFT JOIN search_index_lookup source_lookup ON source_lookup.entity_type "
        "= 'message' AND source_lookup.entity_id = body.entity_id LEFT JOIN search_index source "
        "ON source.rowid = source_lookup.fts_rowid",
        " ORDER BY body_fts.rank LIMIT ?");
    std::vector<sqlite::Value> params = where.params();
    params.emplace_back(static_cast<std::int64_t>(plan.fetch));
    std::vector<SearchHit> hits;
    auto statement = prepare_values(conn, sql, params);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    if (auto read = collect_hits(*statement, hits); !read) {
        return std::unexpected(sql_error(std::move(read.error())));
    }
    return hits;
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

// Every step on one connection in turn.
DatabaseResult<std::vector<SearchHit>> search_on_one_connection(const Database& db,
                                                                const SearchPlan& plan) {
    return db.with_read_conn([&](Connection& conn) -> DatabaseResult<std::vector<SearchHit>> {
        auto title_hits = search_titles(conn, plan);
        if (!title_hits) {
            return std::unexpected(std::move(title_hits.error()));
        }
        std::vector<SearchHit> body_hits;
        if (plan.with_body) {
            std::vector<std::int64_t> phrase_rows(plan.phrases.size(), 0);
            std::int64_t first = kAllFirst;
            if (plan.window > 0) {
                // The newest matching bodies, every phrase weighing alike, as for the titles.
                auto start = window_start(conn, "message_body_index", plan.expression, plan.window);
                if (!start) {
                    return std::unexpected(std::move(start.error()));
                }
                first = *start;
            } else if (auto counted = count_phrase_rows(conn, plan.phrases, 0, 1, phrase_rows);
                       !counted) {
                return std::unexpected(std::move(counted.error()));
            }
            auto hits = rank_bodies(conn, plan, first, kAllLast, phrase_rows);
            if (!hits) {
                return std::unexpected(std::move(hits.error()));
            }
            body_hits = std::move(*hits);
        }
        return finish_page(conn, plan, std::move(*title_hits), std::move(body_hits));
    });
}

// Runs `read` on a pooled connection in a transaction of its own (one snapshot per share; SQLite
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

// Runs share(0 .. shares-1), each returning DatabaseResult<>: share 0 on this thread, the others
// on threads of the search executor, or here too when it takes no more. The first error.
template <class Share>
DatabaseResult<> run_shares(std::size_t shares, Share&& share) {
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

// The body rows matching each phrase, and the span of body rowids.
struct PhraseCounts {
    std::vector<std::int64_t> rows;
    std::optional<std::int64_t> lowest;
    std::optional<std::int64_t> highest;
};

// The phrases counted in up to `helpers` shares on pooled connections.
DatabaseResult<PhraseCounts> count_phrases_pooled(const Database& db, const SearchPlan& plan,
                                                  std::size_t helpers) {
    PhraseCounts counts;
    counts.rows.assign(plan.phrases.size(), 0);
    const std::size_t shares = std::max<std::size_t>(1, std::min(plan.phrases.size(), helpers));
    auto counted = run_shares(shares, [&](std::size_t share) {
        return read_in_snapshot(db, [&](Connection& conn) -> DatabaseResult<> {
            if (share == 0) {
                auto span =
                    conn.query_one<std::optional<std::int64_t>, std::optional<std::int64_t>>(
                        "SELECT (SELECT min(fts_rowid) FROM message_body_index_lookup), (SELECT "
                        "max(fts_rowid) FROM message_body_index_lookup)");
                if (!span) {
                    return std::unexpected(sql_error(std::move(span.error())));
                }
                std::tie(counts.lowest, counts.highest) = *span;
            }
            return count_phrase_rows(conn, plan.phrases, share, shares, counts.rows);
        });
    });
    if (!counted) {
        return std::unexpected(std::move(counted.error()));
    }
    return counts;
}

// The body hits, best first. A query matching many rows is ranked in ranges of rowids at once
// on pooled connections. The per-range top lists merge into the top list of the whole: every
// row's rank depends only on the row and on counts over the whole table.
DatabaseResult<std::vector<SearchHit>> rank_bodies_pooled(const Database& db,
                                                          const SearchPlan& plan,
                                                          const PhraseCounts& counts,
                                                          std::size_t helpers) {
    std::size_t ranges = 1;
    const std::int64_t most_rows =
        counts.rows.empty() ? 0 : *std::min_element(counts.rows.begin(), counts.rows.end());
    if (most_rows >= kRangedRankingRows && counts.lowest && counts.highest &&
        *counts.highest > *counts.lowest) {
        ranges = helpers;
    }
    std::vector<std::vector<SearchHit>> range_hits(ranges);
    std::vector<std::pair<std::int64_t, std::int64_t>> bounds(ranges, {kAllFirst, kAllLast});
    if (ranges > 1) {
        const std::uint64_t width = static_cast<std::uint64_t>(*counts.highest) -
                                    static_cast<std::uint64_t>(*counts.lowest);
        const std::uint64_t step = width / ranges + 1;
        for (std::size_t k = 1; k < ranges; ++k) {
            const auto start = static_cast<std::int64_t>(
                static_cast<std::uint64_t>(*counts.lowest) + step * static_cast<std::uint64_t>(k));
            bounds[k].first = start;
            bounds[k - 1].second = start - 1;
        }
    }
    auto ranked = run_shares(ranges, [&](std::size_t k) {
        return read_in_snapshot(db, [&](Connection& conn) -> DatabaseResult<> {
            auto hits = rank_bodies(conn, plan, bounds[k].first, bounds[k].second, counts.rows);
            if (!hits) {
                return std::unexpected(std::move(hits.error()));
            }
            range_hits[k] = std::move(*hits);
            return {};
        });
    });
    if (!ranked) {
        return std::unexpected(std::move(ranked.error()));
    }
    std::vector<SearchHit> body_hits = std::move(range_hits[0]);
    for (std::size_t k = 1; k < ranges; ++k) {
        body_hits.insert(body_hits.end(), std::make_move_iterator(range_hits[k].begin()),
                         std::make_move_iterator(range_hits[k].end()));
    }
    if (ranges > 1) {
        std::stable_sort(
            body_hits.begin(), body_hits.end(),
            [](const SearchHit& a, const SearchHit& b) { return better_score(a.score, b.score); });
        if (body_hits.size() > plan.fetch) {
            body_hits.resize(static_cast<std::size_t>(plan.fetch));
        }
    }
    return body_hits;
}

// The steps spread over pooled connections: the title index is searched on one while the
// phrases are counted in shares, then the bodies are ranked in ranges of rowids. This thread
// never waits for another while holding a connection, so searches running at once cannot starve
// each other of connections.
DatabaseResult<std::vector<SearchHit>> search_pooled(const Database& db, const SearchPlan& plan) {
    auto titles_here = [&] {
        return read_in_snapshot(db, [&](Connection& conn) { return search_titles(conn, plan); });
    };
    Helper<DatabaseResult<std::vector<SearchHit>>> titles_beside(titles_here);
    const std::size_t helpers = db.read_pool_size() - 1;

    auto counts = count_phrases_pooled(db, plan, helpers);
    if (!counts) {
        return std::unexpected(std::move(counts.error()));
    }
    auto body_hits = rank_bodies_pooled(db, plan, *counts, helpers);
    // No thread to spare for the title index: it is searched here at the end.
    auto title_hits = titles_beside.started() ? titles_beside.get() : titles_here();
    if (!body_hits) {
        return std::unexpected(std::move(body_hits.error()));
    }
    if (!title_hits) {
        return std::unexpected(std::move(title_hits.error()));
    }
    return read_in_snapshot(db, [&](Connection& conn) {
        return finish_page(conn, plan, std::move(*title_hits), std::move(*body_hits));
    });
}

}  // namespace

// ---- repository ----

SearchRepository::SearchRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

DatabaseResult<std::vector<SearchHit>> SearchRepository::search(
    std::string_view query, const std::vector<std::string>& entity_types,
    std::uint32_t limit) const {
    return run_search(query, entity_types, {}, limit, 0, 0);
}

DatabaseResult<std::vector<SearchHit>> SearchRepository::search_as_you_type(
    std::string_view query, const std::vector<std::string>& entity_types,
    std::uint32_t limit) const {
    return run_search(query, entity_types, {}, limit, 0, kAsYouTypeRankedRows);
}

DatabaseResult<std::vector<SearchHit>> SearchRepository::search_page(
    std::string_view query, const std::vector<std::string>& entity_types, std::uint32_t limit,
    std::uint32_t offset) const {
    return run_search(query, entity_types, {}, limit, offset, 0);
}

DatabaseResult<std::vector<SearchHit>> SearchRepository::search_messages(
    std::string_view query, const MessageSearchScope& scope, std::uint32_t limit) const {
    return run_search(query, {"message"}, scope, limit, 0, 0);
}

DatabaseResult<std::vector<SearchHit>> SearchRepository::run_search(
    std::string_view query, const std::vector<std::string>& entity_types,
    const MessageSearchScope& scope, std::uint32_t limit, std::uint32_t offset,
    std::uint32_t window) const {
    const std::optional<SearchPlan> plan =
        plan_search(query, entity_types, scope, limit, offset, window);
    if (!plan) {
        return std::vector<SearchHit>{};
    }
    // Without a read pool, or on the thread that holds the write connection (whose reads run on
    // it and see its own uncommitted writes), everything runs on one connection in turn; so does
    // an as-you-type search, whose ranking is bounded.
    if (!plan->with_body || window > 0 || db_->read_pool_size() < 2 || db_->held_by_this_thread()) {
        return search_on_one_connection(*db_, *plan);
    }
    return search_pooled(*db_, *plan);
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
