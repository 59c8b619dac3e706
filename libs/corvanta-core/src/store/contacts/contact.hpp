// The contact table: the user's people, created in the application or synced from providers'
// address books. A replicated table: no unique index besides the primary key, and the
// repository writes whole rows (update in place, so the table's update triggers run).
//
// Email addresses are stored and compared exactly as given; nothing here canonicalises them.
#pragma once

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
using corvanta_core::Contact;
using corvanta_core::ContactFilter;
using corvanta_core::ContactObserver;

// The fields in column order, as references (const for a const record).
template <class C>
auto contact_fields(C& c) {
    return std::tie(c.id, c.user_id, c.first_name, c.last_name, c.middle_name, c.nickname, c.title,
                    c.company, c.department, c.job_title, c.email, c.email_secondary, c.phone,
                    c.phone_mobile, c.phone_work, c.phone_home, c.fax, c.address_street,
                    c.address_city, c.address_state, c.address_zip, c.address_country, c.website,
                    c.linked_in, c.twitter, c.facebook, c.instagram, c.birthday, c.anniversary,
                    c.relationship, c.tags_json, c.groups_json, c.is_favorite, c.is_archived,
                    c.last_contacted_at, c.contact_frequency, c.next_follow_up, c.source,
                    c.referred_by, c.notes, c.avatar_url, c.created_at, c.updated_at, c.status);
}

inline constexpr std::string_view kContactColumns =
    "id, user_id, first_name, last_name, middle_name, nickname, title, company, department, "
    "job_title, email, email_secondary, phone, phone_mobile, phone_work, phone_home, fax, "
    "address_street, address_city, address_state, address_zip, address_country, website, "
    "linked_in, twitter, facebook, instagram, birthday, anniversary, relationship, tags, groups, "
    "is_favorite, is_archived, last_contacted_at, contact_frequency, next_follow_up, source, "
    "referred_by, notes, avatar_url, created_at, updated_at, status";

class ContactRepository {
  public:
    using Table = db::ObservableTable<Contact, ContactFilter, ContactObserver>;

    explicit ContactRepository(std::shared_ptr<Database> database);

    // Ordered by COALESCE(last_name, first_name, ''), then id.
    [[nodiscard]] DatabaseResult<std::vector<Contact>> list(const ContactFilter& filter) const;
    // Not found: "contact " + id.
    [[nodiscard]] DatabaseResult<Contact> get(std::string_view id) const;
    // Replaces every column of an existing row (in place), then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const Contact& contact) const;
    // All in one transaction, one notification; an empty list does nothing.
    [[nodiscard]] DatabaseResult<> upsert_many(const std::vector<Contact>& contacts) const;
    // The single-row write inside the caller's transaction: no lock, no notification.
    [[nodiscard]] static DatabaseResult<> upsert_in(sqlite::Connection& conn,
                                                    const Contact& contact);
    // `delete`: the contact's links and notes are not touched. Unknown id: no notification.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ContactFilter filter, std::shared_ptr<ContactObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
