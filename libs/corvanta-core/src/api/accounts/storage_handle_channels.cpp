// Channels of the storage handle: record access, the two lifecycle-aware writes and the
// destroy. Lock order, always: the provider write gate (exclusive), then the writer; observers
// run after both are released.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

#include <mutex>
#include <type_traits>
#include <utility>

namespace corvanta_core {

namespace access = api::access;

namespace {

// Runs one repository write of a channel under the gate inside a notification batch of the
// channel observers; the batch closes after the gate is released, so its notification runs
// with no lock held (its failure is dropped with the batch).
template <class W>
auto gated_channel_write(const store::ChannelRepository& channels, const db::Database& database,
                         W&& write) {
    auto batch = channels.begin_batch();
    std::invoke_result_t<W> written;
    {
        std::unique_lock gate(database.lifecycle_gate());
        written = std::forward<W>(write)();
    }
    return api::lift(std::move(written));
}

}  // namespace

StorageResult<std::vector<Channel>> StorageHandle::list_channels(
    const ChannelFilter& filter) const {
    return access::list(impl_->channels, filter);
}

StorageResult<Channel> StorageHandle::get_channel(std::string_view id) const {
    return access::get(impl_->channels, id);
}

StorageResult<Subscription> StorageHandle::observe_channels(
    ChannelFilter filter, std::shared_ptr<ChannelObserver> observer) const {
    return access::observe(impl_->channels, std::move(filter), std::move(observer));
}

StorageResult<> StorageHandle::upsert_channel(const Channel& channel) const {
    return gated_channel_write(impl_->channels, *impl_->database,
                               [&] { return impl_->channels.upsert(channel); });
}

StorageResult<> StorageHandle::upsert_discovered_channel(const Channel& channel) const {
    return gated_channel_write(impl_->channels, *impl_->database,
                               [&] { return impl_->channels.upsert_discovered(channel); });
}

StorageResult<bool> StorageHandle::patch_channel_metadata(std::string_view id,
                                                          std::string_view patch,
                                                          double updated_at) const {
    return gated_channel_write(impl_->channels, *impl_->database, [&] {
        return impl_->channels.patch_metadata(id, patch, updated_at);
    });
}

StorageResult<> StorageHandle::delete_channel(std::string_view id) const {
    // The destroy takes the gate itself, then the writer, for its one transaction.
    auto destroyed = store::ChannelRepository::destroy(*impl_->database, id, std::nullopt,
                                                       std::nullopt, std::nullopt);
    if (!destroyed) {
        return std::unexpected(api::to_core_error(destroyed.error()));
    }
    if (!*destroyed) {
        return {};
    }
    // The order of store::kDestroyRefreshOrder.
    return access::refresh_in_order(impl_->channels, impl_->activities, impl_->activity_items,
                                    impl_->activity_resources, impl_->activity_histories,
                                    impl_->work_logs, impl_->focus_sessions, impl_->contacts,
                                    impl_->contact_channels, impl_->contact_notes, impl_->messages,
                                    impl_->threads, impl_->action_queue);
}

}  // namespace corvanta_core
