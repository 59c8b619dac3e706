#pragma once

// The contact_note table: free-text notes the user keeps on a contact. Replicated; written as
// whole rows. Status "deleted" marks a tombstoned note.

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

struct ContactNote {
    std::string id;
    std::string contact_id;
    std::string user_id;
    std::optional<std::string> title;
    std::string content;
    std::optional<std::string> note_type;
    // JSON lists, kept as written.
    std::string tags_json = "[]";
    std::string attachments_json = "[]";
    bool is_pinned = false;
    std::optional<double> reminder_date;
    double created_at = 0.0;
    double updated_at = 0.0;
    std::string status = "active";

    friend bool operator==(const ContactNote&, const ContactNote&) = default;
};

template <class C>
auto contact_note_fields(C& c) {
    return std::tie(c.id, c.contact_id, c.user_id, c.title, c.content, c.note_type, c.tags_json,
                    c.attachments_json, c.is_pinned, c.reminder_date, c.created_at, c.updated_at,
                    c.status);
}

inline constexpr std::string_view kContactNoteColumns =
    "id, contact_id, user_id, title, content, note_type, tags, attachments, is_pinned, "
    "reminder_date, created_at, updated_at, status";

struct ContactNoteFilter {
    std::optional<std::string> contact_id;
    std::optional<std::string> status;
    // True adds "is_pinned = 1"; false adds nothing.
    std::optional<bool> pinned_only;
    std::optional<bool> exclude_deleted;
};

class ContactNoteObserver {
  public:
    virtual ~ContactNoteObserver() = default;
    virtual void on_change(std::vector<ContactNote> snapshot) = 0;
};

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
