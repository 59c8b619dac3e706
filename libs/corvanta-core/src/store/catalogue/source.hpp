#pragma once

// The providers of the integration catalogue (`source`): display data, the OAuth configuration
// and the error patterns, as the cloud's source listing gives them. Per device; observable.
//
// The OAuth configuration's "token_url" is where provider sync sends refresh tokens. A source is
// stored only when its configuration is absent, or is one JSON object as the strict reader
// reads it (no member given twice, so no other reader can see a different token_url) whose
// token_url is an https URL with a host and without credentials; `oauth_token_url` checks rows
// written by other means again on read.

#include "corvanta/catalogue_records.hpp"
#include "db/database.hpp"
#include "store/common/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::Source;
using corvanta_core::SourceFilter;
using corvanta_core::SourceObserver;

inline constexpr std::string_view kOAuthConfigRefused =
    "oauth_config must be one JSON object with no member given twice";
inline constexpr std::string_view kTokenUrlRefused =
    "oauth_config token_url must be an https URL with a host and no credentials";

// True for "https://host[:port][/path][?query][#fragment]": scheme https (any letter case), a
// non-empty host of ASCII letters, digits, '-', '.', '_' (or a bracketed IPv6 literal), an
// optional decimal port, no user information, and no white space, control characters or
// backslashes anywhere.
[[nodiscard]] bool is_acceptable_token_url(std::string_view url) noexcept;

// The token_url of an OAuth configuration: absent when the text is not a JSON object or has no
// (or a null) token_url; invalid data (`kTokenUrlRefused`, never the URL itself) when it is
// present but not acceptable.
[[nodiscard]] DatabaseResult<std::optional<std::string>> oauth_token_url(
    std::string_view oauth_config);

struct SourceTable {
    using Record = Source;
    using Filter = SourceFilter;
    using Observer = SourceObserver;
    static constexpr std::string_view kName = "source";
    static constexpr std::string_view kColumns =
        "id, name, slug, description, logo_format, logo_content, created_at, updated_at, "
        "oauth_config, error_patterns";
    static constexpr RecordMapper<Source, std::string, std::string, std::string,
                                  std::optional<std::string>, std::optional<std::string>,
                                  std::optional<std::string>, double, double,
                                  std::optional<std::string>, std::optional<std::string>>
        from_row{};

    // By name, then id (byte order).
    [[nodiscard]] static DatabaseResult<std::vector<Source>> list(sqlite::Connection& conn,
                                                                  const SourceFilter& filter);
    // Insert or update in place (every column). An OAuth configuration that is not a JSON
    // object (`kOAuthConfigRefused`) or whose token_url is missing or unacceptable
    // (`kTokenUrlRefused`) is refused before anything is written.
    [[nodiscard]] static DatabaseResult<> upsert(const Database& database, const Source& source);
};

// Not found: "source <id>". Removing a source removes its junction rows.
using SourceRepository = IdTableRepository<SourceTable>;

}  // namespace corvanta_core::store
