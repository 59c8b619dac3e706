#pragma once

// The providers of the integration catalogue (`source`): display data, the OAuth configuration
// and the error patterns, as the cloud's source listing gives them. Per device; observable.
//
// The OAuth configuration's "token_url" is where provider sync sends refresh tokens, so a
// configuration whose token_url is not an https URL with a host and without credentials is
// refused on write, and `oauth_token_url` checks it again on read.

#include "storage/database.hpp"
#include "storage/observable.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::storage::source {

using database::Database;
using database::DatabaseError;
using database::DatabaseResult;

struct Source {
    std::string id;
    std::string name;
    std::string slug;
    std::optional<std::string> description;
    std::optional<std::string> logo_format;
    std::optional<std::string> logo_content;
    double created_at = 0;
    double updated_at = 0;
    // Raw JSON text with snake_case keys (token_url, client_id, ...).
    std::optional<std::string> oauth_config;
    // Raw JSON array text.
    std::optional<std::string> error_patterns;

    friend bool operator==(const Source&, const Source&) = default;
};

struct SourceFilter {
    std::optional<std::string> slug;
};

class SourceObserver {
  public:
    virtual ~SourceObserver() = default;
    virtual void on_change(std::vector<Source> snapshot) = 0;
};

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

class SourceRepository {
  public:
    explicit SourceRepository(std::shared_ptr<Database> database);

    // By name, then id (byte order).
    [[nodiscard]] DatabaseResult<std::vector<Source>> list(const SourceFilter& filter) const;
    // Not found: "source <id>".
    [[nodiscard]] DatabaseResult<Source> get(std::string_view id) const;
    // Insert or update in place (every column); then refresh. An unacceptable token_url is
    // refused before anything is written.
    [[nodiscard]] DatabaseResult<> upsert(const Source& source) const;
    // Deletes the source (its junction rows go with it); refresh when a row went.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    [[nodiscard]] DatabaseResult<observable::Subscription> observe(
        SourceFilter filter, std::shared_ptr<SourceObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] observable::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    observable::ObservableTable<Source, SourceFilter, SourceObserver> table_;
};

}  // namespace corvanta_core::storage::source
