#pragma once

// The storage handle: the one entry point into an account's database for the application, the
// MCP server, the engines and the bridge. One handle per signed-in account, shared
// (std::shared_ptr) by everyone who uses it; it closes the database when the last reference
// goes. It has no lock of its own and may be called from any thread at once: writes serialise
// on the database's single writer, reads run beside them on read-only connections.
//
// Record access follows one pattern for every table (the record types are in the
// *_records.hpp headers next to this one):
//   list_<table>s(filter)      every matching row in the table's fixed order (ending with id),
//                              no limit
//   get_<table>(id)            the row, or NotFound "not found: <table> <id>"
//   upsert_<table>(record)     stores the record as given (no id drawn, no time stamped), then
//                              refreshes the table's observers
//   upsert_<table>s(records)   one transaction, all or nothing, then one refresh; an empty list
//                              does nothing
//   delete_<table>(id)         a missing row is no error; observers refreshed only when a row
//                              went
//   observe_<table>s(filter, observer)
//                              registers, then delivers the current list at once (before
//                              returning), and again after every write to the table
//
// Observers:
//   - `on_change` runs on the writer's thread after the write has committed and every lock of
//     the core is released, so it may call the handle, write through it included. A batch
//     notifies once; a failed write or batch notifies nobody. Two writers may call one observer
//     concurrently, and a later snapshot may arrive first.
//   - When the first snapshot fails, nothing stays registered and the error is returned.
//   - A refresh that fails after a committed write is the method's error, although the data
//     is stored.
//   - The handle keeps the observer until the subscription ends. An observer that holds the
//     handle strongly (a shared_ptr<StorageHandle>) makes a cycle that keeps both alive for
//     as long as the subscription lives: hold a std::weak_ptr<StorageHandle> in observers.
//
// Errors cross as CoreStorageError (storage_error.hpp); nothing here throws.

#include "corvanta/activity_records.hpp"
#include "corvanta/contact_records.hpp"
#include "corvanta/storage_error.hpp"
#include "corvanta/subscription.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

namespace api {
struct HandleFactory;
}  // namespace api

class StorageHandle {
  public:
    // ---- opening -----------------------------------------------------------------------------
    //
    // Each opens (creating when missing) and migrates the database, then retries thread work
    // that an earlier sweep left pending; a failure of that retry is logged, never returned.
    // A file that cannot be opened is OpenFailed; every other failure of the open is Other.

    // Single-device use: no replicated-table extension.
    [[nodiscard]] static StorageResult<std::shared_ptr<StorageHandle>> open(std::string_view path);
    // With the replicated-table extension, which is loaded only from the folder the build or the
    // install puts it in (an absolute path there, not writable by group or others); any other
    // path is refused as Other "cr-sqlite: failed to load cr-sqlite extension at <path>: ...".
    [[nodiscard]] static StorageResult<std::shared_ptr<StorageHandle>> open_with_crsqlite(
        std::string_view path, std::string_view crsqlite_path);
    // As open_with_crsqlite, and records the sentence-embedder model files (weights, tokenizer,
    // configuration) without reading them: a missing model never fails the open.
    [[nodiscard]] static StorageResult<std::shared_ptr<StorageHandle>> open_with_embedder(
        std::string_view path, std::string_view crsqlite_path, std::string_view model_weights_path,
        std::string_view model_tokenizer_path, std::string_view model_config_path);
    // A fresh private in-memory database, without the extension.
    [[nodiscard]] static StorageResult<std::shared_ptr<StorageHandle>> open_in_memory();

    StorageHandle(const StorageHandle&) = delete;
    StorageHandle& operator=(const StorageHandle&) = delete;
    ~StorageHandle();

    // The path as opened (":memory:" in memory); invalid UTF-8 replaced by U+FFFD.
    [[nodiscard]] std::string path() const;

    // ---- activities (table activity) ---------------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<Activity>> list_activities(
        const ActivityFilter& filter) const;
    [[nodiscard]] StorageResult<Activity> get_activity(std::string_view id) const;
    // A non-empty `key` already stored lands on that row (its id kept); a stored non-zero
    // `created_at` is kept; a reminder is stored without a group.
    [[nodiscard]] StorageResult<> upsert_activity(const Activity& activity) const;
    [[nodiscard]] StorageResult<> upsert_activities(const std::vector<Activity>& activities) const;
    // In one transaction: detaches the activity's focus sessions, deletes its checklist items,
    // resources, history and work logs, then the activity. When the activity existed, refreshes
    // the observers of activities, items, resources, history, work logs and focus sessions.
    [[nodiscard]] StorageResult<> delete_activity(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_activities(
        ActivityFilter filter, std::shared_ptr<ActivityObserver> observer) const;
    // The newest activities linked to any of the addresses (canonicalised, each activity once at
    // its latest link; deleted and cancelled ones never); at most min(limit, 50).
    [[nodiscard]] StorageResult<std::vector<Activity>> contact_activity_cross_links(
        const std::vector<std::string>& canonical_emails, std::uint32_t limit) const;

    // ---- activity resources (table activity_resource) ----------------------------------------

    [[nodiscard]] StorageResult<std::vector<ActivityResource>> list_activity_resources(
        const ActivityResourceFilter& filter) const;
    [[nodiscard]] StorageResult<ActivityResource> get_activity_resource(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_activity_resource(const ActivityResource& resource) const;
    [[nodiscard]] StorageResult<> delete_activity_resource(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_activity_resources(
        ActivityResourceFilter filter, std::shared_ptr<ActivityResourceObserver> observer) const;

    // ---- activity checklist items (table activity_item) --------------------------------------

    [[nodiscard]] StorageResult<std::vector<ActivityItem>> list_activity_items(
        const ActivityItemFilter& filter) const;
    [[nodiscard]] StorageResult<ActivityItem> get_activity_item(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_activity_item(const ActivityItem& item) const;
    [[nodiscard]] StorageResult<> upsert_activity_items(
        const std::vector<ActivityItem>& items) const;
    // Swaps the activity's whole checklist for `items` in one transaction, then one refresh
    // (also for an empty list). Every item must name `activity_id`, else Other
    // "invalid data: replacement checklist contains an item for another activity" and nothing
    // is written.
    [[nodiscard]] StorageResult<> replace_activity_items(
        std::string_view activity_id, const std::vector<ActivityItem>& items) const;
    [[nodiscard]] StorageResult<> delete_activity_item(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_activity_items(
        ActivityItemFilter filter, std::shared_ptr<ActivityItemObserver> observer) const;

    // ---- activity history (table activity_history) -------------------------------------------

    [[nodiscard]] StorageResult<std::vector<ActivityHistory>> list_activity_histories(
        const ActivityHistoryFilter& filter) const;
    [[nodiscard]] StorageResult<ActivityHistory> get_activity_history(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_activity_history(const ActivityHistory& history) const;
    [[nodiscard]] StorageResult<> delete_activity_history(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_activity_histories(
        ActivityHistoryFilter filter, std::shared_ptr<ActivityHistoryObserver> observer) const;

    // ---- activity groups (table activity_group) ----------------------------------------------

    [[nodiscard]] StorageResult<std::vector<ActivityGroup>> list_activity_groups(
        const ActivityGroupFilter& filter) const;
    [[nodiscard]] StorageResult<ActivityGroup> get_activity_group(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_activity_group(const ActivityGroup& group) const;
    [[nodiscard]] StorageResult<> upsert_activity_groups(
        const std::vector<ActivityGroup>& groups) const;
    // The group's activities keep their `group_id`.
    [[nodiscard]] StorageResult<> delete_activity_group(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_activity_groups(
        ActivityGroupFilter filter, std::shared_ptr<ActivityGroupObserver> observer) const;

    // ---- focus sessions (table focus_session) ------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<FocusSession>> list_focus_sessions(
        const FocusSessionFilter& filter) const;
    [[nodiscard]] StorageResult<FocusSession> get_focus_session(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_focus_session(const FocusSession& session) const;
    // Work logs that name the session keep its id.
    [[nodiscard]] StorageResult<> delete_focus_session(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_focus_sessions(
        FocusSessionFilter filter, std::shared_ptr<FocusSessionObserver> observer) const;

    // ---- work logs (table work_log) ----------------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<WorkLog>> list_work_logs(
        const WorkLogFilter& filter) const;
    [[nodiscard]] StorageResult<WorkLog> get_work_log(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_work_log(const WorkLog& log) const;
    [[nodiscard]] StorageResult<> delete_work_log(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_work_logs(
        WorkLogFilter filter, std::shared_ptr<WorkLogObserver> observer) const;

    // ---- contacts (table contact) ------------------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<Contact>> list_contacts(
        const ContactFilter& filter) const;
    [[nodiscard]] StorageResult<Contact> get_contact(std::string_view id) const;
    // Overwrites every column of an existing row, `created_at` included.
    [[nodiscard]] StorageResult<> upsert_contact(const Contact& contact) const;
    [[nodiscard]] StorageResult<> upsert_contacts(const std::vector<Contact>& contacts) const;
    [[nodiscard]] StorageResult<Subscription> observe_contacts(
        ContactFilter filter, std::shared_ptr<ContactObserver> observer) const;
    // A provider contact with its link, in one transaction: when a live link of the same
    // (channel_id, external_id) exists, the contact is written under that link's contact id and
    // the link under its id, so a re-sync never duplicates; otherwise both under their own ids.
    // Then the contact observers, then the contact-channel observers.
    [[nodiscard]] StorageResult<> upsert_contact_with_channel(Contact contact,
                                                              ContactChannel channel) const;

    // ---- contact notes (table contact_note) --------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<ContactNote>> list_contact_notes(
        const ContactNoteFilter& filter) const;
    [[nodiscard]] StorageResult<ContactNote> get_contact_note(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_contact_note(const ContactNote& note) const;
    [[nodiscard]] StorageResult<> delete_contact_note(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_contact_notes(
        ContactNoteFilter filter, std::shared_ptr<ContactNoteObserver> observer) const;

    // ---- contact channels (table contact_channel) --------------------------------------------

    [[nodiscard]] StorageResult<std::vector<ContactChannel>> list_contact_channels(
        const ContactChannelFilter& filter) const;
    [[nodiscard]] StorageResult<ContactChannel> get_contact_channel(std::string_view id) const;
    // Lands on the live link of the same (channel_id, external_id), keeping its id; a live
    // primary link clears the mark on the contact's other live links. One transaction.
    [[nodiscard]] StorageResult<> upsert_contact_channel(const ContactChannel& channel) const;
    [[nodiscard]] StorageResult<> delete_contact_channel(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_contact_channels(
        ContactChannelFilter filter, std::shared_ptr<ContactChannelObserver> observer) const;

  private:
    friend struct api::HandleFactory;
    struct Impl;

    explicit StorageHandle(std::unique_ptr<Impl> impl) noexcept;

    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
