#pragma once

// The contact_channel table: links of a contact to its copy in one synced address book. The
// pair (`channel_id`, `external_id`) recognises a provider contact when it arrives again. The
// table is replicated and has no unique index, so "at most one live row per pair" is kept by
// the write, which lands on the existing live row of the pair. Status "deleted" marks a
// tombstoned link; "live" means any other status.

#include "corvanta/contact_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"
#include "sqlite/sqlite.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::ContactChannel;
using corvanta_core::ContactChannelFilter;
using corvanta_core::ContactChannelObserver;

template <class C>
auto contact_channel_fields(C& c) {
    return std::tie(c.id, c.contact_id, c.channel_id, c.external_id, c.external_etag, c.is_primary,
                    c.last_synced_at, c.metadata, c.created_at, c.updated_at, c.status);
}

inline constexpr std::string_view kContactChannelColumns =
    "id, contact_id, channel_id, external_id, external_etag, is_primary, last_synced_at, "
    "metadata, created_at, updated_at, status";

class ContactChannelRepository {
  public:
    using Table = db::ObservableTable<ContactChannel, ContactChannelFilter, ContactChannelObserver>;

    explicit ContactChannelRepository(std::shared_ptr<Database> database);

    // Primary links first, then by id.
    [[nodiscard]] DatabaseResult<std::vector<ContactChannel>> list(
        const ContactChannelFilter& filter) const;
    // Not found: "contact_channel " + id.
    [[nodiscard]] DatabaseResult<ContactChannel> get(std::string_view id) const;
    // The live row of the pair (newest `updated_at`, then smallest id), on the read path.
    // Absent when either part is empty.
    [[nodiscard]] DatabaseResult<std::optional<ContactChannel>> find_by_external(
        std::string_view channel_id, std::string_view external_id) const;
    // The same lookup on a connection the caller holds.
    [[nodiscard]] static DatabaseResult<std::optional<ContactChannel>> find_active_in(
        sqlite::Connection& conn, std::string_view channel_id, std::string_view external_id);
    // `upsert_in` in one transaction under the write lock, then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const ContactChannel& link) const;
    // Writes over the live row of the pair (keeping that row's id; every other column from the
    // record), then clears the primary mark of the contact's other live links when the record
    // is a live primary link. Runs inside the caller's transaction: no lock, no notification.
    [[nodiscard]] static DatabaseResult<> upsert_in(sqlite::Connection& conn,
                                                    const ContactChannel& link);
    // `delete`: unknown id is no error and notifies nobody.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ContactChannelFilter filter, std::shared_ptr<ContactChannelObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
