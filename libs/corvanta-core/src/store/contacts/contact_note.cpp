/*
 * Reads and writes contact_note rows through one column order shared by the select list, the field
 * tie and the upsert. list() and the observer table both run list_on, so a direct read and an
 * observer's view use the same filter and sort order. An upsert refreshes the table itself once
 * the row is written, while remove hands its refresh to the delete helper.
 */
#include "store/contacts/contact_note.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kContactNoteTable = "contact_note";
constexpr std::string_view kContactNoteOrder = "is_pinned DESC, created_at DESC, id ASC";

// ?1 to ?13 are bound in the order of contact_note_fields, so this column list,
// kContactNoteColumns and the tie must change together. OR REPLACE drops the row with the same id
// before inserting, so no old value survives.
constexpr std::string_view kUpsert =
    "INSERT OR REPLACE INTO contact_note (id, contact_id, user_id, title, content, note_type, "
    "tags, attachments, is_pinned, reminder_date, created_at, updated_at, status) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)";

DatabaseResult<ContactNote> note_from_row(const db::Row& row) {
    ContactNote n;
    // The tie holds references into n, so the read fills n in place.
    if (auto read = read_fields(row, contact_note_fields(n)); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return n;
}

DatabaseResult<std::vector<ContactNote>> list_on(const Database& database,
                                                 const ContactNoteFilter& filter) {
    Where where;
    if (filter.contact_id) {
        where.add("contact_id = ?", *filter.contact_id);
    }
    if (filter.status) {
        where.add("status = ?", *filter.status);
    }
    // Unset and false both add no clause; false does not select the unpinned notes.
    if (filter.pinned_only.value_or(false)) {
        where.add("is_pinned = 1");
    }
    if (filter.exclude_deleted.value_or(false)) {
        where.add("status != 'deleted'");
    }
    return list_rows(database, kContactNoteTable, kContactNoteColumns, where, kContactNoteOrder,
                     note_from_row);
}

}  // namespace

ContactNoteRepository::ContactNoteRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // Capturing a copy of the shared_ptr instead of this keeps the database alive for as long as
    // the table holds the query.
    std::shared_ptr<Database> db = database_;
    table_ = std::make_shared<Table>(
        [db](const ContactNoteFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<ContactNote>> ContactNoteRepository::list(
    const ContactNoteFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<ContactNote> ContactNoteRepository::get(std::string_view id) const {
    return get_by_id(*database_, kContactNoteTable, kContactNoteColumns, id, note_from_row);
}

DatabaseResult<> ContactNoteRepository::upsert(const ContactNote& note) const {
    {
        // The lock lives only in this block, so it is released before refresh() reruns queries on
        // the same database. A failed write returns from here without a refresh.
        auto held = database_->lock_conn();
        auto written = std::apply(
            [&](const auto&... field) { return execute(held.conn(), kUpsert, field...); },
            contact_note_fields(note));
        if (!written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    return refresh();
}

DatabaseResult<> ContactNoteRepository::remove(std::string_view id) const {
    return remove_by_id(*database_, "DELETE FROM contact_note WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> ContactNoteRepository::observe(
    ContactNoteFilter filter, std::shared_ptr<ContactNoteObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> ContactNoteRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ContactNoteRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
