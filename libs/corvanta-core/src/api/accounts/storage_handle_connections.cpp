// Provider connections of the storage handle: record access, and how a connection ends (the
// freeze of a disconnect, the destroy, and a disconnect decided elsewhere made final).
//
// Lock order, always: the provider write gate (exclusive), then the writer. Both are released
// before any observer runs.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "base/clock.hpp"
#include "corvanta/storage_handle.hpp"
#include "store/accounts/connection_lifecycle.hpp"

#include <mutex>
#include <utility>

namespace corvanta_core {

namespace access = api::access;

namespace {

// Runs `body(sqlite::Connection&)` in one transaction on the writer while holding the provider
// write gate exclusively; the writer is released first, then the gate.
template <class F>
auto under_gate(db::Database& database, F&& body) {
    std::unique_lock gate(database.lifecycle_gate());
    return database.scoped_transaction(std::forward<F>(body));
}

}  // namespace

StorageResult<std::vector<Connection>> StorageHandle::list_connections(
    const ConnectionFilter& filter) const {
    return access::list(impl_->connections, filter);
}

StorageResult<Connection> StorageHandle::get_connection(std::string_view id) const {
    return access::get(impl_->connections, id);
}

StorageResult<Subscription> StorageHandle::observe_connections(
    ConnectionFilter filter, std::shared_ptr<ConnectionObserver> observer) const {
    return access::observe(impl_->connections, std::move(filter), std::move(observer));
}

StorageResult<> StorageHandle::upsert_connection(const Connection& connection) const {
    // The batch closes after the gate is released, so its one notification runs with no lock.
    auto batch = impl_->connections.begin_batch();
    db::DatabaseResult<> written;
    {
        std::unique_lock gate(impl_->database->lifecycle_gate());
        written = impl_->connections.upsert(connection);
    }
    return api::lift(std::move(written));
}

StorageResult<bool> StorageHandle::set_connection_status(std::string_view id,
                                                         std::string_view status,
                                                         double updated_at) const {
    return api::lift(impl_->connections.set_status(id, status, updated_at));
}

StorageResult<bool> StorageHandle::set_connection_tokens(std::string_view id,
                                                         std::string_view tokens,
                                                         double updated_at) const {
    return api::lift(impl_->connections.set_tokens(id, tokens, updated_at));
}

StorageResult<bool> StorageHandle::complete_connection_oauth(std::string_view id,
                                                             std::string_view tokens,
                                                             double updated_at) const {
    // A lifecycle write (it lifts a disconnect): under the gate, notifying after its release.
    auto batch = impl_->connections.begin_batch();
    db::DatabaseResult<bool> written;
    {
        std::unique_lock gate(impl_->database->lifecycle_gate());
        written = impl_->connections.complete_oauth(id, tokens, updated_at);
    }
    return api::lift(std::move(written));
}

StorageResult<> StorageHandle::disconnect_connection(std::string_view id) const {
    const double now = corvanta_base::clock::now_seconds();
    auto frozen = under_gate(*impl_->database, [&](sqlite::Connection& conn) {
        return store::freeze_connection_in(conn, id, now);
    });
    if (!frozen) {
        return std::unexpected(api::to_core_error(frozen.error()));
    }
    if (!*frozen) {
        return {};
    }
    return access::refresh_in_order(impl_->connections, impl_->channels, impl_->action_queue);
}

StorageResult<> StorageHandle::delete_connection(std::string_view id) const {
    const double now = corvanta_base::clock::now_seconds();
    auto removed = under_gate(*impl_->database, [&](sqlite::Connection& conn) {
        return store::destroy_connection_in(conn, id, now);
    });
    if (!removed) {
        return std::unexpected(api::to_core_error(removed.error()));
    }
    if (!*removed) {
        return {};
    }
    // The order of store::kConnectionDestroyRefreshOrder.
    return access::refresh_in_order(
        impl_->connections, impl_->channels, impl_->activities, impl_->activity_items,
        impl_->activity_resources, impl_->activity_histories, impl_->work_logs,
        impl_->focus_sessions, impl_->contacts, impl_->contact_channels, impl_->contact_notes,
        impl_->messages, impl_->threads, impl_->action_queue);
}

StorageResult<> StorageHandle::complete_pending_disconnect(std::string_view id) const {
    // The question runs without the gate; a drift that lands after it is frozen by the
    // disconnect below, which takes the gate.
    auto settled = impl_->database->with_read_conn(
        [&](sqlite::Connection& conn) { return store::disconnect_settled(conn, id); });
    if (!settled) {
        return std::unexpected(api::to_core_error(settled.error()));
    }
    if (*settled) {
        return {};
    }
    if (auto frozen = disconnect_connection(id); !frozen) {
        return frozen;
    }
    // Under the writer alone, outside a transaction: a failure leaves the intent pending and a
    // later call completes it.
    db::DatabaseResult<> marked;
    {
        auto held = impl_->database->lock_conn();
        marked = store::mark_disconnect_final_in(held.conn(), id);
    }
    return api::lift(std::move(marked));
}

}  // namespace corvanta_core
