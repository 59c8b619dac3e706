/*
 * Keeps the links between contacts and provider entries, matching an incoming link by its channel
 * and external id before writing it. An upsert looks up the live row of the pair, writes under
 * that row's id or else the record's own, and then demotes the contact's other primary links.
 * Those steps share one connection and need one transaction around them, which upsert opens and
 * upsert_in expects from its caller. Observers are refreshed only after the transaction has
 * succeeded. Listing and observing go through the same filter-to-query function.
 */
#include "store/contacts/contact_channel.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kContactChannelTable = "contact_channel";
constexpr std::string_view kContactChannelOrder = "is_primary DESC, id ASC";

// The columns are read by position, so they must stay in the order of contact_channel_fields.
// Replicated duplicates can make several rows match; the ordering makes the choice among them
// repeatable.
constexpr std::string_view kFindLive =
    "SELECT id, contact_id, channel_id, external_id, external_etag, is_primary, last_synced_at, "
    "metadata, created_at, updated_at, status FROM contact_channel WHERE channel_id = ?1 AND "
    "external_id = ?2 AND status <> 'deleted' ORDER BY updated_at DESC, id ASC LIMIT 1";

// REPLACE acts on the primary key: a row with the same id is removed and inserted anew, so all
// eleven columns come from the bound values. Their order is that of the column list here.
constexpr std::string_view kWrite =
    "INSERT OR REPLACE INTO contact_channel (id, contact_id, channel_id, external_id, "
    "external_etag, is_primary, last_synced_at, metadata, created_at, updated_at, status) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)";

// ?2 is the id of the row just written, which must keep its mark. Only is_primary is set, so
// updated_at stays as it was, and tombstones keep their old mark.
constexpr std::string_view kDemote =
    "UPDATE contact_channel SET is_primary = 0 WHERE contact_id = ?1 AND id <> ?2 AND is_primary "
    "= 1 AND status <> 'deleted'";

DatabaseResult<ContactChannel> link_from_row(const db::Row& row) {
    ContactChannel c;
    if (auto read = read_fields(row, contact_channel_fields(c)); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return c;
}

DatabaseResult<std::vector<ContactChannel>> list_on(const Database& database,
                                                    const ContactChannelFilter& filter) {
    // Each filter that is present adds a condition and they narrow together; asking for status
    // 'deleted' along with exclude_deleted yields no rows. Without any filter, tombstones are
    // listed too.
    Where where;
    if (filter.contact_id) {
        where.add("contact_id = ?", *filter.contact_id);
    }
    if (filter.channel_id) {
        where.add("channel_id = ?", *filter.channel_id);
    }
    if (filter.status) {
        where.add("status = ?", *filter.status);
    }
    if (filter.exclude_deleted.value_or(false)) {
        where.add("status != 'deleted'");
    }
    return list_rows(database, kContactChannelTable, kContactChannelColumns, where,
                     kContactChannelOrder, link_from_row);
}

}  // namespace

ContactChannelRepository::ContactChannelRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // Copied from the member because the parameter is already moved from. The callback holds
    // shared ownership, so the database lives as long as the table can query it.
    std::shared_ptr<Database> db = database_;
    table_ = std::make_shared<Table>(
        [db](const ContactChannelFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<ContactChannel>> ContactChannelRepository::list(
    const ContactChannelFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<ContactChannel> ContactChannelRepository::get(std::string_view id) const {
    return get_by_id(*database_, kContactChannelTable, kContactChannelColumns, id, link_from_row);
}

DatabaseResult<std::optional<ContactChannel>> ContactChannelRepository::find_active_in(
    sqlite::Connection& conn, std::string_view channel_id, std::string_view external_id) {
    // An empty part identifies no provider entry. Without this check, two unrelated links with
    // channel "ch" and an empty external id would count as the same link, and the second would
    // overwrite the first.
    if (channel_id.empty() || external_id.empty()) {
        return std::optional<ContactChannel>();
    }
    return db::query_row_optional(conn, kFindLive, link_from_row, channel_id, external_id);
}

DatabaseResult<std::optional<ContactChannel>> ContactChannelRepository::find_by_external(
    std::string_view channel_id, std::string_view external_id) const {
    return database_->with_read_conn(
        [&](sqlite::Connection& conn) { return find_active_in(conn, channel_id, external_id); });
}

DatabaseResult<> ContactChannelRepository::upsert_in(sqlite::Connection& conn,
                                                     const ContactChannel& link) {
    auto live = find_active_in(conn, link.channel_id, link.external_id);
    if (!live) {
        return std::unexpected(std::move(live.error()));
    }
    // With a live row "old" for the pair, a record "new" is written as "old" and no row "new" is
    // added. The reference points into live or link, both of which outlast its use below.
    const std::string& id = *live ? (*live)->id : link.id;
    auto written = execute(conn, kWrite, id, link.contact_id, link.channel_id, link.external_id,
                           link.external_etag, link.is_primary, link.last_synced_at, link.metadata,
                           link.created_at, link.updated_at, link.status);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    // An empty contact_id names no contact, so links without one must not demote each other.
    if (link.is_primary && link.status != "deleted" && !link.contact_id.empty()) {
        // Passes the id actually written, not link.id: after landing on "old", excluding "new"
        // would let the update clear the mark of "old" itself.
        if (auto demoted = execute(conn, kDemote, link.contact_id, id); !demoted) {
            return std::unexpected(std::move(demoted.error()));
        }
    }
    return {};
}

DatabaseResult<> ContactChannelRepository::upsert(const ContactChannel& link) const {
    // Lookup, write and demotion land together or not at all.
    auto written = database_->scoped_transaction(
        [&](sqlite::Connection& conn) { return upsert_in(conn, link); });
    if (!written) {
        return written;
    }
    // Runs once the transaction is over, so the observable table's query sees the finished state.
    // An error here is reported although the row is already written.
    return refresh();
}

DatabaseResult<> ContactChannelRepository::remove(std::string_view id) const {
    return remove_by_id(*database_, "DELETE FROM contact_channel WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> ContactChannelRepository::observe(
    ContactChannelFilter filter, std::shared_ptr<ContactChannelObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> ContactChannelRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ContactChannelRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
