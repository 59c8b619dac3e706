#pragma once

// Activity resources: what an activity points at (a message, a conversation, a link, another
// item), one row of the replicated table `activity_resource` per pointer. The list also works
// in reverse, from a resource to the activities that reference it (`resource_id`, or
// `resource_ids` for many at once). Nothing is de-duplicated: callers that must not add a
// second pointer look for an existing row first.

#include "db/database.hpp"
#include "db/observable.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

struct ActivityResource {
    std::string id;
    std::string activity_id;
    // Free text; the core uses "message", "thread" and "link".
    std::string resource_type = "link";
    // The referenced message or conversation id.
    std::optional<std::string> resource_id;
    std::string title;
    std::optional<std::string> url;
    // Opaque text (JSON by the writers' convention).
    std::optional<std::string> metadata;
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const ActivityResource&, const ActivityResource&) = default;
};

// Every present field restricts; all conditions apply together.
struct ActivityResourceFilter {
    std::optional<std::string> activity_id;
    std::optional<std::string> resource_type;
    std::optional<std::string> resource_id;
    // Rows whose `resource_id` is any of these; an empty list does not restrict.
    std::optional<std::vector<std::string>> resource_ids;
};

// Implemented by the caller: receives the complete current result of its filter.
class ActivityResourceObserver {
  public:
    virtual ~ActivityResourceObserver() = default;
    virtual void on_change(std::vector<ActivityResource> snapshot) = 0;
};

// Deletes every resource of `activity_id` on a connection the caller holds (the activity
// delete cascade); the number of rows deleted. No notification.
[[nodiscard]] DatabaseResult<std::int64_t> delete_activity_resources_for_activity(
    sqlite::Connection& conn, std::string_view activity_id);

class ActivityResourceRepository {
  public:
    using Table =
        db::ObservableTable<ActivityResource, ActivityResourceFilter, ActivityResourceObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit ActivityResourceRepository(std::shared_ptr<Database> database);

    // Oldest first (`created_at` ascending), ties by ascending id. Ids compare byte for byte.
    [[nodiscard]] DatabaseResult<std::vector<ActivityResource>> list(
        const ActivityResourceFilter& filter) const;
    // Not found: "activity_resource " + id.
    [[nodiscard]] DatabaseResult<ActivityResource> get(std::string_view id) const;
    // Replaces a row with the same id whole, then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const ActivityResource& resource) const;
    // `delete`: notifies only when a row went; an unknown id is no error.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ActivityResourceFilter filter, std::shared_ptr<ActivityResourceObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
