/*
 * Stores catalogue providers, reads them back in a fixed order and keeps observers current. Reads
 * use with_read_conn and map rows through source_from_row. Writes run one statement on the
 * connection from lock_conn, let it go, and then refresh the observed table, whose snapshots come
 * from the same list_in that serves list. An upsert first passes its OAuth configuration through
 * oauth_token_url, which leaves the judgement of the URL to is_acceptable_token_url.
 */
#include "storage/source.hpp"

#include "storage/row.hpp"
#include "util/json.hpp"

#include <utility>

namespace corvanta_core::storage::source {

namespace {

// The order here must match the placeholders ?1 to ?10, the arguments in upsert and the types in
// source_from_row. It is a macro because adjacent string literals join at compile time, which a
// string_view constant cannot do.
#define CORVANTA_SOURCE_COLUMNS                                                        \
    "id, name, slug, description, logo_format, logo_content, created_at, updated_at, " \
    "oauth_config, error_patterns"

constexpr std::string_view kListAllSql =
    "SELECT " CORVANTA_SOURCE_COLUMNS " FROM source ORDER BY name ASC, id ASC";
constexpr std::string_view kListSlugSql =
    "SELECT " CORVANTA_SOURCE_COLUMNS " FROM source WHERE slug = ? ORDER BY name ASC, id ASC";
// The conflict branch changes the existing row in place; a delete and re-insert could take
// dependent rows with it. Every column is overwritten, so an absent optional clears the stored
// value.
constexpr std::string_view kUpsertSql =
    "INSERT INTO source (" CORVANTA_SOURCE_COLUMNS
    ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT(id) DO UPDATE SET name = "
    "excluded.name, slug = excluded.slug, description = excluded.description, logo_format = "
    "excluded.logo_format, logo_content = excluded.logo_content, created_at = "
    "excluded.created_at, updated_at = excluded.updated_at, oauth_config = "
    "excluded.oauth_config, error_patterns = excluded.error_patterns";
constexpr std::string_view kColumns = CORVANTA_SOURCE_COLUMNS;
constexpr std::string_view kDeleteSql = "DELETE FROM source WHERE id = ?1";

#undef CORVANTA_SOURCE_COLUMNS

DatabaseResult<Source> source_from_row(const row::Row& r) {
    using Opt = std::optional<std::string>;
    // Types are matched to columns by position. Swapping two neighbours of the same type, such as
    // created_at and updated_at, would still compile and would exchange their values.
    auto cols =
        r.columns<std::string, std::string, std::string, Opt, Opt, Opt, double, double, Opt, Opt>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, name, slug, description, logo_format, logo_content, created_at, updated_at, oauth,
           patterns] = *cols;
    return Source{
        std::move(id),          std::move(name),         std::move(slug), std::move(description),
        std::move(logo_format), std::move(logo_content), created_at,      updated_at,
        std::move(oauth),       std::move(patterns)};
}

DatabaseResult<std::vector<Source>> list_in(const Database& database, const SourceFilter& filter) {
    return database.with_read_conn([&](sqlite::Connection& conn) {
        if (filter.slug) {
            return row::query_list(conn, kListSlugSql, source_from_row, *filter.slug);
        }
        return row::query_list(conn, kListAllSql, source_from_row);
    });
}

bool is_host_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Checks the form alone: one to five decimal digits, so an empty port and "123456" both fail.
bool is_port(std::string_view port) noexcept {
    if (port.empty() || port.size() > 5) {
        return false;
    }
    for (char c : port) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool is_ascii_prefix_ci(std::string_view text, std::string_view lower_prefix) noexcept {
    if (text.size() < lower_prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower_prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_acceptable_token_url(std::string_view url) noexcept {
    for (char c : url) {
        // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test;
        // the cast gives the same result on every platform.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '\\') {
            return false;
        }
    }
    static constexpr std::string_view kScheme = "https://";
    if (!is_ascii_prefix_ci(url, kScheme)) {
        return false;
    }
    const std::string_view rest = url.substr(kScheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return false;
    }
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        // The bracket's index must be at least 3, which leaves two characters inside: "[::]" is
        // the shortest literal that passes.
        if (close == std::string_view::npos || close < 3) {
            return false;
        }
        for (char c : authority.substr(1, close - 1)) {
            const bool hex =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex && c != ':' && c != '.') {
                return false;
            }
        }
        const std::string_view after = authority.substr(close + 1);
        return after.empty() || (after.front() == ':' && is_port(after.substr(1)));
    }
    std::string_view host = authority;
    // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves ":1" as
    // the port, which is not all digits.
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        if (!is_port(authority.substr(colon + 1))) {
            return false;
        }
        host = authority.substr(0, colon);
    }
    // Dots are valid host characters, so a host made of nothing else has to be refused separately.
    if (host.empty() || host.find_first_not_of('.') == std::string_view::npos) {
        return false;
    }
    for (char c : host) {
        if (!is_host_char(c)) {
            return false;
        }
    }
    return true;
}

DatabaseResult<std::optional<std::string>> oauth_token_url(std::string_view oauth_config) {
    auto parsed = util::json::parse(oauth_config);
    // Text that does not parse counts as having no token_url, so upsert stores it as given instead
    // of refusing it.
    if (!parsed) {
        return std::optional<std::string>{};
    }
    const util::json::Object* obj = parsed->if_object();
    if (obj == nullptr) {
        return std::optional<std::string>{};
    }
    const util::json::Value* url = obj->find("token_url");
    if (url == nullptr || url->is_null()) {
        return std::optional<std::string>{};
    }
    const std::string* text = url->if_string();
    // A token_url of another JSON type, such as a number, is refused and not treated as absent.
    if (text == nullptr || !is_acceptable_token_url(*text)) {
        return std::unexpected(DatabaseError::invalid_data(std::string(kTokenUrlRefused)));
    }
    return std::optional<std::string>{*text};
}

// The loader captures its own shared_ptr and not this, so it keeps the database alive by itself.
// The parameter is copied into database_, not moved, because the lambda still needs it afterwards.
SourceRepository::SourceRepository(std::shared_ptr<Database> database)
    : database_(database),
      table_([database](const SourceFilter& filter) { return list_in(*database, filter); }) {}

DatabaseResult<std::vector<Source>> SourceRepository::list(const SourceFilter& filter) const {
    return list_in(*database_, filter);
}

DatabaseResult<Source> SourceRepository::get(std::string_view id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return row::get_by_id(conn, "source", kColumns, id, source_from_row);
    });
}

DatabaseResult<> SourceRepository::upsert(const Source& s) const {
    if (s.oauth_config) {
        if (auto url = oauth_token_url(*s.oauth_config); !url) {
            return std::unexpected(std::move(url.error()));
        }
    }
    {
        // The inner block ends the hold on the connection before the refresh, which reads the
        // table again.
        auto held = database_->lock_conn();
        auto done = held->execute(kUpsertSql, s.id, s.name, s.slug, s.description, s.logo_format,
                                  s.logo_content, s.created_at, s.updated_at, s.oauth_config,
                                  s.error_patterns);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
    }
    // The statement has already run here, so an error from the refresh does not mean that the row
    // was not written.
    return table_.refresh();
}

DatabaseResult<> SourceRepository::remove(std::string_view id) const {
    std::int64_t removed = 0;
    {
        auto held = database_->lock_conn();
        auto done = held->execute(kDeleteSql, id);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
        removed = *done;
    }
    // Removing an unknown id is a success, and with nothing changed the refresh is skipped.
    if (removed == 0) {
        return {};
    }
    return table_.refresh();
}

DatabaseResult<observable::Subscription> SourceRepository::observe(
    SourceFilter filter, std::shared_ptr<SourceObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

DatabaseResult<> SourceRepository::refresh() const {
    return table_.refresh();
}

observable::BatchGuard SourceRepository::begin_batch() const {
    return table_.begin_batch();
}

}  // namespace corvanta_core::storage::source
