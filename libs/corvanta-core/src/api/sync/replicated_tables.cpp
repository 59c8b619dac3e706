#include "api/sync/replicated_tables.hpp"

#include "api/handle_impl.hpp"

namespace corvanta_core::api {

namespace {

// Calls `f` with the repository of `table`; false for a table the handle does not observe.
template <class Impl, class F>
bool with_repository(const Impl& impl, std::string_view table, F&& f) {
    if (table == "activity") {
        f(impl.activities);
    } else if (table == "activity_group") {
        f(impl.activity_groups);
    } else if (table == "activity_history") {
        f(impl.activity_histories);
    } else if (table == "activity_item") {
        f(impl.activity_items);
    } else if (table == "activity_resource") {
        f(impl.activity_resources);
    } else if (table == "contact") {
        f(impl.contacts);
    } else if (table == "contact_note") {
        f(impl.contact_notes);
    } else if (table == "contact_channel") {
        f(impl.contact_channels);
    } else if (table == "focus_session") {
        f(impl.focus_sessions);
    } else if (table == "synced_pref") {
        f(impl.synced_prefs);
    } else if (table == "work_log") {
        f(impl.work_logs);
    } else {
        return false;
    }
    return true;
}

}  // namespace

db::BatchGuard HandleReplicatedTables::defer(std::string_view table) {
    db::BatchGuard guard;
    with_repository(HandleFactory::impl(*storage_), table,
                    [&](const auto& repository) { guard = repository.begin_batch(); });
    return guard;
}

void HandleReplicatedTables::notify(std::string_view table) {
    with_repository(HandleFactory::impl(*storage_), table,
                    [](const auto& repository) { (void)repository.refresh(); });
}

}  // namespace corvanta_core::api
