#pragma once

// The integration catalogue's records: sources (the providers a user can connect), capabilities
// (the kinds of data a source can sync), categories (the groups the catalogue sorts sources
// into), and the two link tables that say which capabilities, with which sync configuration,
// and which categories a source has. Plain values, stored as the caller built them. Times are
// seconds since the Unix epoch.
//
// Filters: every present field adds one constraint, joined by AND; an empty filter lists the
// whole table. Observers receive the complete current list for their filter (never a delta),
// once when they subscribe and after every write to their table, on the writer's thread with no
// lock of the core held.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// ---- sources -----------------------------------------------------------------------------------

struct Source {
    std::string id;
    std::string name;
    std::string slug;
    std::optional<std::string> description;
    std::optional<std::string> logo_format;
    std::optional<std::string> logo_content;
    double created_at = 0;
    double updated_at = 0;
    // The provider's OAuth configuration as the account service delivers it: absent, or one
    // JSON object whose "token_url" is an https URL with a host and no credentials.
    std::optional<std::string> oauth_config;
    // JSON array of the provider's error patterns, kept as written.
    std::optional<std::string> error_patterns;

    friend bool operator==(const Source&, const Source&) = default;
};

// Listed by name, then id.
struct SourceFilter {
    std::optional<std::string> slug;
};

class SourceObserver {
  public:
    virtual ~SourceObserver() = default;
    virtual void on_change(std::vector<Source> snapshot) = 0;
};

// ---- capabilities ------------------------------------------------------------------------------

struct Capability {
    std::string id;
    std::string name;
    // A channel's `capability` names this.
    std::string slug;
    std::optional<std::string> description;
    double created_at = 0;

    friend bool operator==(const Capability&, const Capability&) = default;
};

// Listed by name, then id.
struct CapabilityFilter {
    std::optional<std::string> slug;
};

class CapabilityObserver {
  public:
    virtual ~CapabilityObserver() = default;
    virtual void on_change(std::vector<Capability> snapshot) = 0;
};

// ---- categories --------------------------------------------------------------------------------

struct Category {
    std::string id;
    std::string name;
    std::string slug;
    std::optional<std::string> description;
    double created_at = 0;

    friend bool operator==(const Category&, const Category&) = default;
};

// Listed by name, then id.
struct CategoryFilter {
    std::optional<std::string> slug;
};

class CategoryObserver {
  public:
    virtual ~CategoryObserver() = default;
    virtual void on_change(std::vector<Category> snapshot) = 0;
};

// ---- source capabilities -----------------------------------------------------------------------

// One per (source, capability): a row that collides on id or on that pair replaces the old one.
// Both ids must name stored rows; deleting either removes the link.
struct SourceCapability {
    std::string id;
    std::string source_id;
    std::string capability_id;
    std::optional<std::string> sync_method;
    std::optional<std::int64_t> refresh_interval_seconds;
    // The capability's configuration for this source (column `configuration`): opaque JSON
    // text, returned byte for byte.
    std::optional<std::string> configuration_json;
    double created_at = 0;

    friend bool operator==(const SourceCapability&, const SourceCapability&) = default;
};

// Listed by source id, then capability id.
struct SourceCapabilityFilter {
    std::optional<std::string> source_id;
    std::optional<std::string> capability_id;
};

class SourceCapabilityObserver {
  public:
    virtual ~SourceCapabilityObserver() = default;
    virtual void on_change(std::vector<SourceCapability> snapshot) = 0;
};

// ---- source categories -------------------------------------------------------------------------

// One per (source, category), as source capabilities are.
struct SourceCategory {
    std::string id;
    std::string source_id;
    std::string category_id;
    double created_at = 0;

    friend bool operator==(const SourceCategory&, const SourceCategory&) = default;
};

// Listed by source id, then category id.
struct SourceCategoryFilter {
    std::optional<std::string> source_id;
    std::optional<std::string> category_id;
};

class SourceCategoryObserver {
  public:
    virtual ~SourceCategoryObserver() = default;
    virtual void on_change(std::vector<SourceCategory> snapshot) = 0;
};

}  // namespace corvanta_core
