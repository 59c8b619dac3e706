#pragma once

// The contact family's records: contacts, the notes kept on them and their links to provider
// address books (contact channels), with their list filters and observer interfaces. Plain
// values, stored as the caller built them. Times are seconds since the Unix epoch. A row whose
// `status` is "deleted" is a tombstone; "live" means any other status.
//
// Filters: every present field adds one constraint, all joined by AND; an absent field (and a
// false `*_only` flag) constrains nothing. Observers: as in activity_records.hpp.

#include <optional>
#include <string>
#include <vector>

#include "corvanta/action_queue_records.hpp"

namespace corvanta_core {

// ---- contacts ----------------------------------------------------------------------------------

struct Contact {
    std::string id;
    std::optional<std::string> user_id;
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<std::string> middle_name;
    std::optional<std::string> nickname;
    std::optional<std::string> title;
    std::optional<std::string> company;
    std::optional<std::string> department;
    std::optional<std::string> job_title;
    // Stored and compared exactly as given.
    std::optional<std::string> email;
    std::optional<std::string> email_secondary;
    std::optional<std::string> phone;
    std::optional<std::string> phone_mobile;
    std::optional<std::string> phone_work;
    std::optional<std::string> phone_home;
    std::optional<std::string> fax;
    std::optional<std::string> address_street;
    std::optional<std::string> address_city;
    std::optional<std::string> address_state;
    std::optional<std::string> address_zip;
    std::optional<std::string> address_country;
    std::optional<std::string> website;
    std::optional<std::string> linked_in;
    std::optional<std::string> twitter;
    std::optional<std::string> facebook;
    std::optional<std::string> instagram;
    std::optional<double> birthday;
    std::optional<double> anniversary;
    std::optional<std::string> relationship;
    // Column `tags`: JSON array of strings, kept as written.
    std::string tags_json = "[]";
    // Column `groups`: JSON array of strings, kept as written.
    std::string groups_json = "[]";
    bool is_favorite = false;
    bool is_archived = false;
    std::optional<double> last_contacted_at;
    std::optional<std::string> contact_frequency;
    std::optional<double> next_follow_up;
    std::optional<std::string> source;
    std::optional<std::string> referred_by;
    std::optional<std::string> notes;
    std::optional<std::string> avatar_url;
    double created_at = 0;
    double updated_at = 0;
    std::string status = "active";

    bool operator==(const Contact&) const = default;
};

// Listed by COALESCE(last_name, first_name, ''), then id.
struct ContactFilter {
    std::optional<std::string> status;
    std::optional<bool> favorites_only;
    // Absent or false leaves archived contacts out (the one default constraint).
    std::optional<bool> include_archived;
    // Exact, case-sensitive match of the primary `email`.
    std::optional<std::string> email_exact;
    std::optional<bool> exclude_deleted;
};

class ContactObserver {
  public:
    virtual ~ContactObserver() = default;
    virtual void on_change(std::vector<Contact> snapshot) = 0;
};

// ---- contact notes -----------------------------------------------------------------------------

struct ContactNote {
    std::string id;
    std::string contact_id;
    std::string user_id;
    std::optional<std::string> title;
    std::string content;
    std::optional<std::string> note_type;
    // Columns `tags` and `attachments`: JSON lists, kept as written.
    std::string tags_json = "[]";
    std::string attachments_json = "[]";
    bool is_pinned = false;
    std::optional<double> reminder_date;
    double created_at = 0.0;
    double updated_at = 0.0;
    std::string status = "active";

    friend bool operator==(const ContactNote&, const ContactNote&) = default;
};

// Listed pinned first, then newest created_at, then id.
struct ContactNoteFilter {
    std::optional<std::string> contact_id;
    std::optional<std::string> status;
    std::optional<bool> pinned_only;
    std::optional<bool> exclude_deleted;
};

class ContactNoteObserver {
  public:
    virtual ~ContactNoteObserver() = default;
    virtual void on_change(std::vector<ContactNote> snapshot) = 0;
};

// ---- contact channels --------------------------------------------------------------------------

// A contact's link to its copy in one provider address book. (`channel_id`, `external_id`)
// recognises the provider contact when it arrives again: a write lands on the live row of that
// pair, keeping its id.
struct ContactChannel {
    std::string id;
    std::string contact_id;
    std::string channel_id;
    std::string external_id;
    std::optional<std::string> external_etag;
    // Writing a live primary link clears the mark on the contact's other live links.
    bool is_primary = false;
    std::optional<double> last_synced_at;
    // JSON text, kept as written.
    std::string metadata = "{}";
    double created_at = 0.0;
    double updated_at = 0.0;
    std::string status = "active";

    friend bool operator==(const ContactChannel&, const ContactChannel&) = default;
};

// Listed primary first, then id.
struct ContactChannelFilter {
    std::optional<std::string> contact_id;
    std::optional<std::string> channel_id;
    std::optional<std::string> status;
    std::optional<bool> exclude_deleted;
};

class ContactChannelObserver {
  public:
    virtual ~ContactChannelObserver() = default;
    virtual void on_change(std::vector<ContactChannel> snapshot) = 0;
};

// ---- merging two contacts ----------------------------------------------------------------------

// One merge as StorageHandle::merge_contacts_into writes it.
struct ContactMergeWrite {
    // The merged contact, written over the row of its id (the survivor).
    Contact survivor;
    // The contact folded into the survivor and deleted.
    std::string secondary_id;
    // The secondary's live links move to the survivor instead of being deleted at the provider.
    bool move_links = false;
    // Provider actions queued with the merge (the survivor's update write-backs).
    std::vector<ActionQueueEntry> survivor_actions;
    double now = 0.0;
};

struct ContactMergeOutcome {
    // The notes and links now pointing at the survivor, by id.
    std::vector<std::string> moved_note_ids;
    std::vector<std::string> moved_link_ids;
    // The provider deletions queued for the secondary.
    std::vector<std::string> delete_action_ids;

    friend bool operator==(const ContactMergeOutcome&, const ContactMergeOutcome&) = default;
};

}  // namespace corvanta_core
