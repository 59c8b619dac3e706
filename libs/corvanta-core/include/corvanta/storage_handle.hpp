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

#include "corvanta/action_queue_records.hpp"
#include "corvanta/activity_records.hpp"
#include "corvanta/contact_records.hpp"
#include "corvanta/message_records.hpp"
#include "corvanta/storage_error.hpp"
#include "corvanta/subscription.hpp"

#include <cstdint>
#include <memory>
#include <optional>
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

    // ---- messages (table message) ------------------------------------------------------------
    //
    // Every write re-derives the thread rows of the conversations it touched (drafts touch
    // none) after it has committed and released the writer, reading the clock once. That row is
    // derived data: a failed re-derivation is logged (warn) and never fails the write; the next
    // write of the conversation brings the row up to date.

    // Newest first, `limit` and `offset` applied; never with the body (`data` absent).
    [[nodiscard]] StorageResult<std::vector<Message>> list_messages(
        const MessageFilter& filter) const;
    // The rows `list_messages` would give without `limit` and `offset`, counted in SQL.
    [[nodiscard]] StorageResult<std::int64_t> count_messages(const MessageFilter& filter) const;
    // With the body; NotFound "not found: message <id>".
    [[nodiscard]] StorageResult<Message> get_message(std::string_view id) const;
    // The rows of the given ids that exist, without the body, in no defined order.
    [[nodiscard]] StorageResult<std::vector<Message>> get_messages_lightweight(
        const std::vector<std::string>& ids) const;
    // The messages linked to any of the addresses (canonicalised, at most the first 16 in
    // sorted order), newest link first, deleted ones never, without the body; at most
    // min(limit, 50).
    [[nodiscard]] StorageResult<std::vector<Message>> contact_message_cross_links(
        const std::vector<std::string>& canonical_emails, std::uint32_t limit) const;
    // One page of the commitment scan: among the e-mail sent from one of `self_addresses`
    // (bare addresses compared lower-cased; blank ones dropped) after the cursor (timestamp,
    // then id, strictly), the newest message of each conversation, oldest first, with the body;
    // at most `limit` clamped to 1..50. No usable address: an empty page without a read.
    [[nodiscard]] StorageResult<std::vector<Message>> commitment_scan_candidates(
        const std::vector<std::string>& self_addresses, double after_timestamp,
        std::string_view after_message_id, std::uint32_t limit) const;
    // The newest timestamp of a non-deleted message; absent when there is none.
    [[nodiscard]] StorageResult<std::optional<double>> latest_message_automation_watermark() const;
    [[nodiscard]] StorageResult<Subscription> observe_messages(
        MessageFilter filter, std::shared_ptr<MessageObserver> observer) const;
    // A non-empty `key` already stored lands on that row (its id kept); an absent `data` or
    // `attachments_json` keeps the stored one.
    [[nodiscard]] StorageResult<> upsert_message(const Message& message) const;
    // One transaction, then one refresh of the message observers; the threads are re-derived
    // once per conversation, their observers told once.
    [[nodiscard]] StorageResult<> upsert_messages(const std::vector<Message>& messages) const;
    // The messages and the queued provider actions that carry them out, in one transaction:
    // both are stored or neither is. An empty `messages` list writes nothing, the actions
    // included. After the commit: the threads, then the message observers, then (when there
    // were actions) the action-queue observers.
    [[nodiscard]] StorageResult<> upsert_messages_with_actions(
        const std::vector<Message>& messages, const std::vector<ActionQueueEntry>& actions) const;
    // A hard delete; a missing row is no error and touches no thread. The last message of a
    // conversation takes its thread row with it.
    [[nodiscard]] StorageResult<> delete_message(std::string_view id) const;

    // ---- threads (table thread) --------------------------------------------------------------

    // The first call on a database rebuilds every listed thread row from its messages once (a
    // row whose conversation has nothing left is removed) and records that in the database;
    // a failure there is the call's error and the next call runs the rebuild again.
    [[nodiscard]] StorageResult<std::vector<Thread>> list_threads(const ThreadFilter& filter) const;
    [[nodiscard]] StorageResult<Thread> get_thread(std::string_view id) const;
    // An empty `source_id` takes the channel's.
    [[nodiscard]] StorageResult<> upsert_thread(const Thread& thread) const;
    [[nodiscard]] StorageResult<> delete_thread(std::string_view id) const;
    // Deliveries are the thread list for the filter, without the one-time rebuild.
    [[nodiscard]] StorageResult<Subscription> observe_threads(
        ThreadFilter filter, std::shared_ptr<ThreadObserver> observer) const;

    // ---- labels (table label) ----------------------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<Label>> list_labels(const LabelFilter& filter) const;

    // ---- action queue (table action_queue) ---------------------------------------------------
    //
    // The conditional operations hold the writer from their read to their last write, so no
    // other writer of the process interleaves; they notify the observers only when durable
    // state changed.

    [[nodiscard]] StorageResult<std::vector<ActionQueueEntry>> list_action_queue(
        const ActionQueueFilter& filter) const;
    // NotFound "not found: action_queue <id>".
    [[nodiscard]] StorageResult<ActionQueueEntry> get_action_queue_entry(std::string_view id) const;
    // As get_action_queue_entry, a missing row absent.
    [[nodiscard]] StorageResult<std::optional<ActionQueueEntry>> find_action_queue_entry(
        std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_action_queue_entry(const ActionQueueEntry& entry) const;
    [[nodiscard]] StorageResult<> upsert_action_queue_entries(
        const std::vector<ActionQueueEntry>& entries) const;
    // Makes sure exactly the described background job is pending; true when durable state
    // changed. A queued entry takes a new payload with a fresh retry budget; a failed one is
    // revived by a new payload or a larger `max_retries`; a running one keeps its attempt and
    // takes a new payload as a rerun once that attempt ends; an unchanged request only raises
    // `max_retries`. Other "invalid data: ensure_background requires the background queue" for
    // another lane (before any read), Other "invalid data: action id <id> belongs to different
    // work" for an id stored for another job.
    [[nodiscard]] StorageResult<bool> ensure_background_action(const ActionQueueEntry& entry) const;
    // The channel's one live sync slot (id derived from the channel, the same on every device):
    // true when a slot was created (a finished or failed slot is overwritten) or a running slot
    // was asked to run again; false when a queued slot, or a running one already asked,
    // covers the request.
    [[nodiscard]] StorageResult<bool> request_sync_channel(
        std::string_view channel_id, std::optional<std::string_view> connection_id,
        std::string_view capability, std::optional<std::string_view> change_type,
        double now_epoch) const;
    [[nodiscard]] StorageResult<> delete_action_queue_entry(std::string_view id) const;
    // Removes the entry only while it is queued; the entry as it was, or absent.
    [[nodiscard]] StorageResult<std::optional<ActionQueueEntry>>
    cancel_action_queue_entry_if_pending(std::string_view id) const;
    // Removes the entry only while it is queued and was never attempted.
    [[nodiscard]] StorageResult<std::optional<ActionQueueEntry>>
    cancel_action_queue_entry_if_unattempted(std::string_view id) const;
    // Makes a scheduled send that was never attempted due now; false (nothing written) for any
    // other entry.
    [[nodiscard]] StorageResult<bool> release_scheduled_send_if_unattempted(std::string_view id,
                                                                            double now_epoch) const;
    [[nodiscard]] StorageResult<Subscription> observe_action_queue(
        ActionQueueFilter filter, std::shared_ptr<ActionQueueObserver> observer) const;

  private:
    friend struct api::HandleFactory;
    struct Impl;

    explicit StorageHandle(std::unique_ptr<Impl> impl) noexcept;

    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
