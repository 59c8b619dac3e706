// The activity family of the storage handle: activities and their children, focus sessions
// and work logs. Plain record access goes through api::access; the cascade and the checklist
// replacement are the repositories' transactions.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

#include <utility>

namespace corvanta_core {

namespace access = api::access;

// ---- activities -------------------------------------------------------------------------------

StorageResult<std::vector<Activity>> StorageHandle::list_activities(
    const ActivityFilter& filter) const {
    // Methods here are const even when they write, because the change happens in the repository
    // behind impl_ and not in the handle's own members.
    return access::list(impl_->activities, filter);
}

StorageResult<Activity> StorageHandle::get_activity(std::string_view id) const {
    // An id without a row comes back as a NotFound error, not as an empty success, so callers have
    // to tell it apart from other failures.
    return access::get(impl_->activities, id);
}

StorageResult<> StorageHandle::upsert_activity(const Activity& activity) const {
    return access::upsert(impl_->activities, activity);
}

StorageResult<> StorageHandle::upsert_activities(const std::vector<Activity>& activities) const {
    // Passed on as one batch, not looped over upsert_activity: a loop would commit and refresh the
    // observers once per record, and a failure midway would leave the earlier records written.
    return access::upsert_many(impl_->activities, activities);
}

StorageResult<> StorageHandle::delete_activity(std::string_view id) const {
    // One transaction over the six tables; the repository refreshes the activity observers
    // after the commit when the row existed, the dependants' observers follow in order.
    auto deleted = api::lift(impl_->activities.delete_with_dependants(id));
    // Three outcomes meet here. An error is passed on; false means there was no such activity,
    // which counts as success and refreshes nothing; only true goes on to the dependants. Deleting
    // the same id twice therefore succeeds both times.
    if (!deleted || !*deleted) {
        return deleted ? StorageResult<>{} : std::unexpected(std::move(deleted.error()));
    }
    // The rows are already deleted at this point, so an error from here reports a failed refresh
    // and not a failed delete. If the refresh of activity_histories fails, for example, items and
    // resources have been refreshed while work logs and focus sessions are skipped.
    return access::refresh_in_order(impl_->activity_items, impl_->activity_resources,
                                    impl_->activity_histories, impl_->work_logs,
                                    impl_->focus_sessions);
}

StorageResult<Subscription> StorageHandle::observe_activities(
    ActivityFilter filter, std::shared_ptr<ActivityObserver> observer) const {
    // Filter and observer are taken by value and moved down to the repository; the caller gets a
    // public subscription that owns the internal one.
    return access::observe(impl_->activities, std::move(filter), std::move(observer));
}

StorageResult<std::vector<Activity>> StorageHandle::contact_activity_cross_links(
    const std::vector<std::string>& canonical_emails, std::uint32_t limit) const {
    // A query of this repository alone, so it has no access helper and its result is lifted
    // directly. The addresses and the limit go down as given; nothing here brings the addresses
    // into canonical form.
    return api::lift(impl_->activities.contact_cross_links(canonical_emails, limit));
}

// ---- activity resources -----------------------------------------------------------------------

StorageResult<std::vector<ActivityResource>> StorageHandle::list_activity_resources(
    const ActivityResourceFilter& filter) const {
    // Uses the same repository object that delete_activity refreshes, which is how a cascade
    // becomes visible to resource observers.
    return access::list(impl_->activity_resources, filter);
}

StorageResult<ActivityResource> StorageHandle::get_activity_resource(std::string_view id) const {
    return access::get(impl_->activity_resources, id);
}

StorageResult<> StorageHandle::upsert_activity_resource(const ActivityResource& resource) const {
    return access::upsert(impl_->activity_resources, resource);
}

StorageResult<> StorageHandle::delete_activity_resource(std::string_view id) const {
    // Removes a single resource through its own repository; unlike delete_activity there is no
    // further table to refresh from here.
    return access::remove(impl_->activity_resources, id);
}

StorageResult<Subscription> StorageHandle::observe_activity_resources(
    ActivityResourceFilter filter, std::shared_ptr<ActivityResourceObserver> observer) const {
    return access::observe(impl_->activity_resources, std::move(filter), std::move(observer));
}

// ---- activity checklist items -----------------------------------------------------------------

StorageResult<std::vector<ActivityItem>> StorageHandle::list_activity_items(
    const ActivityItemFilter& filter) const {
    // The filter type must match the repository's own, since access::list hands it on unchanged
    // and deduces the record type from the result.
    return access::list(impl_->activity_items, filter);
}

StorageResult<ActivityItem> StorageHandle::get_activity_item(std::string_view id) const {
    return access::get(impl_->activity_items, id);
}

StorageResult<> StorageHandle::upsert_activity_item(const ActivityItem& item) const {
    return access::upsert(impl_->activity_items, item);
}

StorageResult<> StorageHandle::upsert_activity_items(const std::vector<ActivityItem>& items) const {
    // One transaction for the whole list, whichever activities the items belong to; existing items
    // not in the list are not removed by this call's contract, which is what sets it apart from
    // replace_activity_items.
    return access::upsert_many(impl_->activity_items, items);
}

StorageResult<> StorageHandle::replace_activity_items(
    std::string_view activity_id, const std::vector<ActivityItem>& items) const {
    // The swap has to stay one repository call: built here from separate deletes and upserts, it
    // would commit in steps and could leave a half-replaced checklist after a failure. Whether the
    // items carry this activity_id is not checked at this level.
    return api::lift(impl_->activity_items.replace_for_activity(activity_id, items));
}

StorageResult<> StorageHandle::delete_activity_item(std::string_view id) const {
    return access::remove(impl_->activity_items, id);
}

StorageResult<Subscription> StorageHandle::observe_activity_items(
    ActivityItemFilter filter, std::shared_ptr<ActivityItemObserver> observer) const {
    // These observers are also reached by delete_activity, where checklist items come first in the
    // refresh order.
    return access::observe(impl_->activity_items, std::move(filter), std::move(observer));
}

// ---- activity history -------------------------------------------------------------------------

StorageResult<std::vector<ActivityHistory>> StorageHandle::list_activity_histories(
    const ActivityHistoryFilter& filter) const {
    return access::list(impl_->activity_histories, filter);
}

StorageResult<ActivityHistory> StorageHandle::get_activity_history(std::string_view id) const {
    return access::get(impl_->activity_histories, id);
}

StorageResult<> StorageHandle::upsert_activity_history(const ActivityHistory& history) const {
    // History is written one record at a time; each call is a transaction and a refresh of its
    // own.
    return access::upsert(impl_->activity_histories, history);
}

StorageResult<> StorageHandle::delete_activity_history(std::string_view id) const {
    return access::remove(impl_->activity_histories, id);
}

StorageResult<Subscription> StorageHandle::observe_activity_histories(
    ActivityHistoryFilter filter, std::shared_ptr<ActivityHistoryObserver> observer) const {
    // A failed subscription returns the mapped error and no subscription object, so the result has
    // to be checked before it is kept.
    return access::observe(impl_->activity_histories, std::move(filter), std::move(observer));
}

// ---- activity groups --------------------------------------------------------------------------

StorageResult<std::vector<ActivityGroup>> StorageHandle::list_activity_groups(
    const ActivityGroupFilter& filter) const {
    // Groups stand outside the activity cascade: delete_activity does not refresh this repository.
    return access::list(impl_->activity_groups, filter);
}

StorageResult<ActivityGroup> StorageHandle::get_activity_group(std::string_view id) const {
    return access::get(impl_->activity_groups, id);
}

StorageResult<> StorageHandle::upsert_activity_group(const ActivityGroup& group) const {
    return access::upsert(impl_->activity_groups, group);
}

StorageResult<> StorageHandle::upsert_activity_groups(
    const std::vector<ActivityGroup>& groups) const {
    // An empty list is accepted and does nothing.
    return access::upsert_many(impl_->activity_groups, groups);
}

// ---- focus sessions ---------------------------------------------------------------------------

StorageResult<std::vector<FocusSession>> StorageHandle::list_focus_sessions(
    const FocusSessionFilter& filter) const {
    return access::list(impl_->focus_sessions, filter);
}

StorageResult<FocusSession> StorageHandle::get_focus_session(std::string_view id) const {
    return access::get(impl_->focus_sessions, id);
}

StorageResult<> StorageHandle::upsert_focus_session(const FocusSession& session) const {
    return access::upsert(impl_->focus_sessions, session);
}

StorageResult<> StorageHandle::delete_focus_session(std::string_view id) const {
    // Deletes the session alone; the activity's repository is not touched.
    return access::remove(impl_->focus_sessions, id);
}

StorageResult<Subscription> StorageHandle::observe_focus_sessions(
    FocusSessionFilter filter, std::shared_ptr<FocusSessionObserver> observer) const {
    // Focus-session observers come last in delete_activity's refresh order, so a failure in any
    // earlier dependant leaves them without that refresh.
    return access::observe(impl_->focus_sessions, std::move(filter), std::move(observer));
}

// ---- work logs --------------------------------------------------------------------------------

StorageResult<std::vector<WorkLog>> StorageHandle::list_work_logs(
    const WorkLogFilter& filter) const {
    return access::list(impl_->work_logs, filter);
}

StorageResult<WorkLog> StorageHandle::get_work_log(std::string_view id) const {
    return access::get(impl_->work_logs, id);
}

StorageResult<> StorageHandle::upsert_work_log(const WorkLog& log) const {
    // Writes the log only; no total or other record is updated at this level.
    return access::upsert(impl_->work_logs, log);
}

StorageResult<> StorageHandle::delete_work_log(std::string_view id) const {
    return access::remove(impl_->work_logs, id);
}

StorageResult<Subscription> StorageHandle::observe_work_logs(
    WorkLogFilter filter, std::shared_ptr<WorkLogObserver> observer) const {
    // Besides changes made through this repository, these observers are refreshed when
    // delete_activity removes an existing activity.
    return access::observe(impl_->work_logs, std::move(filter), std::move(observer));
}

}  // namespace corvanta_core
