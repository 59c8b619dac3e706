#pragma once

// The contact_note table: free-text notes the user keeps on a contact. Replicated; written as
// whole rows. Status "deleted" marks a tombstoned note.

#include "corvanta/contact_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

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
using corvanta_core::ContactNote;
using corvanta_core::ContactNoteFilter;
using corvanta_core::ContactNoteObserver;

template <class C>
auto contact_note_fields(C& c) {
    return std::tie(c.id, c.contact_id, c.user_id, c.title, c.content, c.note_type, c.tags_json,
                    c.attachments_json, c.is_pinned, c.reminder_date, c.created_at, c.updated_at,
                    c.status);
}

inline constexpr std::string_view kContactNoteColumns =
    "id, contact_id, user_id, title, content, note_type, tags, attachments, is_pinned, "
    "reminder_date, created_at, updated_at, status";

class ContactNoteRepository {
  public:
    using Table = db::ObservableTable<ContactNote, ContactNoteFilter, ContactNoteObserver>;

    explicit ContactNoteRepository(std::shared_ptr<Database> database);

    // Pinned first, then newest `created_at`, then id.
    [[nodiscard]] DatabaseResult<std::vector<ContactNote>> list(
        const ContactNoteFilter& filter) const;
    // Not found: "contact_note " + id.
    [[nodiscard]] DatabaseResult<ContactNote> get(std::string_view id) const;
    // Replaces the whole row, `created_at` included, then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const ContactNote& note) const;
    // `delete`: unknown id is no error and notifies nobody.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ContactNoteFilter filter, std::shared_ptr<ContactNoteObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
