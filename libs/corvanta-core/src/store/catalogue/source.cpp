#include "store/catalogue/source.hpp"

#include "base/json.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

#define CORVANTA_SOURCE_COLUMNS                                                        \
    "id, name, slug, description, logo_format, logo_content, created_at, updated_at, " \
    "oauth_config, error_patterns"

constexpr std::string_view kListAllSql =
    "SELECT " CORVANTA_SOURCE_COLUMNS " FROM source ORDER BY name ASC, id ASC";
constexpr std::string_view kListSlugSql =
    "SELECT " CORVANTA_SOURCE_COLUMNS " FROM source WHERE slug = ? ORDER BY name ASC, id ASC";
constexpr std::string_view kSourceUpsertSql =
    "INSERT INTO source (" CORVANTA_SOURCE_COLUMNS
    ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT(id) DO UPDATE SET name = "
    "excluded.name, slug = excluded.slug, description = excluded.description, logo_format = "
    "excluded.logo_format, logo_content = excluded.logo_content, created_at = "
    "excluded.created_at, updated_at = excluded.updated_at, oauth_config = "
    "excluded.oauth_config, error_patterns = excluded.error_patterns";

static_assert(SourceTable::kColumns == CORVANTA_SOURCE_COLUMNS);

#undef CORVANTA_SOURCE_COLUMNS

bool is_host_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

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
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        if (!is_port(authority.substr(colon + 1))) {
            return false;
        }
        host = authority.substr(0, colon);
    }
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
    auto parsed = corvanta_base::json::parse(oauth_config);
    if (!parsed) {
        return std::optional<std::string>{};
    }
    const corvanta_base::json::Object* obj = parsed->if_object();
    if (obj == nullptr) {
        return std::optional<std::string>{};
    }
    const corvanta_base::json::Value* url = obj->find("token_url");
    if (url == nullptr || url->is_null()) {
        return std::optional<std::string>{};
    }
    const std::string* text = url->if_string();
    if (text == nullptr || !is_acceptable_token_url(*text)) {
        return std::unexpected(DatabaseError::invalid_data(std::string(kTokenUrlRefused)));
    }
    return std::optional<std::string>{*text};
}

DatabaseResult<std::vector<Source>> SourceTable::list(sqlite::Connection& conn,
                                                      const SourceFilter& filter) {
    return list_by_key(conn, filter.slug, kListAllSql, kListSlugSql, from_row);
}

namespace {

// A configuration worth storing: one JSON object (strictly read) with an acceptable token_url.
DatabaseResult<> check_oauth_config(std::string_view oauth_config) {
    auto parsed = corvanta_base::json::parse(oauth_config);
    if (!parsed || !parsed->is_object()) {
        return std::unexpected(DatabaseError::invalid_data(std::string(kOAuthConfigRefused)));
    }
    // Without a token URL provider sync refreshes through the platform instead; a URL that is
    // given must be one acceptable https URL.
    const corvanta_base::json::Value* url = parsed->if_object()->find("token_url");
    if (url == nullptr || url->is_null()) {
        return {};
    }
    const std::string* text = url->if_string();
    if (text == nullptr || !is_acceptable_token_url(*text)) {
        return std::unexpected(DatabaseError::invalid_data(std::string(kTokenUrlRefused)));
    }
    return {};
}

}  // namespace

DatabaseResult<> SourceTable::upsert(const Database& database, const Source& s) {
    if (s.oauth_config) {
        if (auto checked = check_oauth_config(*s.oauth_config); !checked) {
            return checked;
        }
    }
    return run(database, kSourceUpsertSql, s.id, s.name, s.slug, s.description, s.logo_format,
               s.logo_content, s.created_at, s.updated_at, s.oauth_config, s.error_patterns);
}

}  // namespace corvanta_core::store
