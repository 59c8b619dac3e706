/*
 * Reads, writes and observes contact rows, with kContactColumns and contact_fields as the two
 * parallel lists that tie columns to record fields by position. The upsert text is generated from
 * the column list, and the same lists drive reading. Direct listing and the observable table share
 * one query function, so a filter selects the same rows in both. The public writes hand refresh to
 * shared helpers as the follow-up step, while upsert_in leaves transaction and refresh to its
 * caller.
 */
#include "store/contacts/contact.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kTable = "contact";
// A contact without a last name sorts under its first name: (NULL, 'Ann') sorts as 'Ann'. COALESCE
// skips NULL only, so an empty last name sorts as ''. The id settles ties.
constexpr std::string_view kOrder = "COALESCE(last_name, first_name, ''), id ASC";

// "INSERT INTO contact (<columns>) VALUES (?1,...,?44) ON CONFLICT(id) DO UPDATE SET
// user_id=excluded.user_id, ..., status=excluded.status".
std::string build_upsert() {
    std::vector<std::string_view> columns;
    std::string_view rest = kContactColumns;
    while (!rest.empty()) {
        // The separator must be exactly comma and space. For the last name find gives npos, substr
        // then takes the whole remainder, and the empty rest ends the loop.
        const std::size_t comma = rest.find(", ");
        columns.push_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    }
    std::string sql = "INSERT INTO contact (";
    sql.append(kContactColumns).append(") VALUES (");
    // Numbers start at 1 as SQLite's parameters do: three columns would give "?1,?2,?3". Parameter
    // n therefore belongs to the nth column.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql.append(i == 0 ? "?" : ",?").append(std::to_string(i + 1));
    }
    sql.append(") ON CONFLICT(id) DO UPDATE SET ");
    // Starts at 1 because column 0 is id, the conflict key, which keeps its value.
    for (std::size_t i = 1; i < columns.size(); ++i) {
        sql.append(i == 1 ? "" : ", ").append(columns[i]).append("=excluded.").append(columns[i]);
    }
    return sql;
}

const std::string& upsert_sql() {
    // Built on the first call and kept for the rest of the program; initialisation of a local
    // static is thread-safe.
    static const std::string sql = build_upsert();
    return sql;
}

DatabaseResult<Contact> contact_from_row(const db::Row& row) {
    Contact c;
    // contact_fields yields references into c, so reading the row fills the record directly. A
    // field out of step with kContactColumns would receive another column's value.
    if (auto read = read_fields(row, contact_fields(c)); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return c;
}

DatabaseResult<std::vector<Contact>> list_on(const Database& database,
                                             const ContactFilter& filter) {
    Where where;
    if (filter.status) {
        where.add("status = ?", *filter.status);
    }
    if (filter.favorites_only.value_or(false)) {
        where.add("is_favorite = 1");
    }
    // An absent option hides archived contacts, whereas deleted ones stay listed until
    // exclude_deleted is set.
    if (!filter.include_archived.value_or(false)) {
        where.add("is_archived = 0");
    }
    if (filter.email_exact) {
        where.add("email = ?", *filter.email_exact);
    }
    if (filter.exclude_deleted.value_or(false)) {
        where.add("status != 'deleted'");
    }
    return list_rows(database, kTable, kContactColumns, where, kOrder, contact_from_row);
}

}  // namespace

ContactRepository::ContactRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The parameter has been moved from, so the copy comes from the member. The callback owns its
    // share of the database and does not depend on this repository's address.
    std::shared_ptr<Database> db = database_;
    table_ =
        std::make_shared<Table>([db](const ContactFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<Contact>> ContactRepository::list(const ContactFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<Contact> ContactRepository::get(std::string_view id) const {
    return get_by_id(*database_, kTable, kContactColumns, id, contact_from_row);
}

DatabaseResult<> ContactRepository::upsert_in(sqlite::Connection& conn, const Contact& contact) {
    // Unpacks the field tuple into one bound argument per column, in the order of the numbered
    // parameters.
    auto written =
        std::apply([&](const auto&... field) { return execute(conn, upsert_sql(), field...); },
                   contact_fields(contact));
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return {};
}

DatabaseResult<> ContactRepository::upsert(const Contact& contact) const {
    return upsert_one(*database_, contact, upsert_in, [this] { return refresh(); });
}

DatabaseResult<> ContactRepository::upsert_many(const std::vector<Contact>& contacts) const {
    return upsert_all(*database_, contacts, upsert_in, [this] { return refresh(); });
}

DatabaseResult<> ContactRepository::remove(std::string_view id) const {
    return remove_by_id(*database_, "DELETE FROM contact WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> ContactRepository::observe(
    ContactFilter filter, std::shared_ptr<ContactObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> ContactRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ContactRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
