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
#include "corvanta/ai_model_records.hpp"
#include "corvanta/ai_prompt_records.hpp"
#include "corvanta/assist_records.hpp"
#include "corvanta/automation_records.hpp"
#include "corvanta/catalogue_records.hpp"
#include "corvanta/changeset_records.hpp"
#include "corvanta/chat_records.hpp"
#include "corvanta/connection_records.hpp"
#include "corvanta/contact_records.hpp"
#include "corvanta/conversation_records.hpp"
#include "corvanta/message_group_records.hpp"
#include "corvanta/message_records.hpp"
#include "corvanta/saved_view_records.hpp"
#include "corvanta/search_records.hpp"
#include "corvanta/sender_rule_records.hpp"
#include "corvanta/storage_error.hpp"
#include "corvanta/subscription.hpp"
#include "corvanta/sweep_records.hpp"
#include "corvanta/synced_pref_records.hpp"
#include "corvanta/triage_records.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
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

    // Runs `reads` on this thread with every read it makes through this handle in one read
    // transaction on one read-only connection: they all see the file as it was when the first
    // of them started, and a commit elsewhere meanwhile neither shows through nor makes each
    // read fill the connection's page cache again. Writes, and reads inside them, go as they
    // would; later reads of `reads` do not see such a write. Without read-only connections (in
    // memory) the reads run one by one.
    void read_in_one_snapshot(const std::function<void()>& reads) const;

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

    // The one way contacts are deleted. In one transaction, for each id (empty and repeated ids
    // dropped, ids without a row skipped): when `enqueue_provider_delete`, one queued provider
    // "delete_contact" action per live link on a live channel; the contact's links and notes
    // tombstoned (status "deleted", `updated_at` = `now`); the contact row deleted. A live link
    // whose channel row is missing, or a link without channel, external or connection id, fails
    // the whole call (Other "storage error: invalid data: contact <id> has ...") and nothing of
    // it stays. Returns the ids of the actions created, in order. Observer refreshes after the
    // commit are logged on failure, never returned.
    [[nodiscard]] StorageResult<std::vector<std::string>> delete_contacts_with_provider_actions(
        const std::vector<std::string>& contact_ids, bool enqueue_provider_delete,
        double now) const;
    // delete_contacts_with_provider_actions of one id at the current time, with no provider
    // actions. A missing id is no error.
    [[nodiscard]] StorageResult<> delete_contact(std::string_view id) const;
    // The merge of two contacts, in one transaction: the secondary's live notes (and, with
    // `move_links`, its live links, losing their primary mark when the survivor has a live
    // primary link) point at the survivor, stamped `now`; the survivor row is replaced by
    // `survivor`; `survivor_actions` are queued; without `move_links` the secondary's provider
    // deletions are queued as delete_contacts_with_provider_actions queues them; the secondary
    // is deleted like there. NotFound "not found: contact <id>" when either row is missing,
    // Other "invalid data: ..." when both ids are one; any failure leaves every row and the
    // queue as they were. Observer refreshes after the commit are logged, never returned.
    [[nodiscard]] StorageResult<ContactMergeOutcome> merge_contacts_into(
        const ContactMergeWrite& merge) const;

    // ---- contact notes (table contact_note) --------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<ContactNote>> list_contact_notes(
        const ContactNoteFilter& filter) const;
    [[nodiscard]] StorageResult<ContactNote> get_contact_note(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_contact_note(const ContactNote& note) const;
    [[nodiscard]] StorageResult<> delete_contact_note(std::string_view id) const;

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

    // ---- provider connections (table connection) ---------------------------------------------
    //
    // The lifecycle writes (the connection and channel upserts, disconnects and destroys) take
    // the database's provider write gate exclusively before the writer, so no sync batch or
    // token write-back is half way through while a connection or channel changes state; every
    // observer runs after both are released. Tombstones are permanent: a destroyed connection or
    // channel is never written again, and such writes succeed without effect.

    [[nodiscard]] StorageResult<std::vector<Connection>> list_connections(
        const ConnectionFilter& filter) const;
    // NotFound "not found: connection <id>".
    [[nodiscard]] StorageResult<Connection> get_connection(std::string_view id) const;
    // Status "oauth_completed" is stored "active" and lifts a disconnect. While a disconnect
    // stands the row is stored "disconnected" without tokens; an update without tokens keeps
    // the stored ones, "disconnected" and "deleted" clear them. A destroyed id writes nothing.
    [[nodiscard]] StorageResult<> upsert_connection(const Connection& connection) const;
    // Guarded single-statement writes of the application's token service; each is true when
    // the row was written and false, with nothing written, otherwise (no row included).
    // The status and `updated_at`, only while the row is neither "deleted" nor "disconnected"
    // and no disconnect stands: a late status never revives a frozen or removed connection.
    [[nodiscard]] StorageResult<bool> set_connection_status(std::string_view id,
                                                            std::string_view status,
                                                            double updated_at) const;
    // The token blob and `updated_at`, only while the status is NULL, "active" or
    // "needs_reconnection" and no disconnect stands (the guard of the sync engine's write-back).
    [[nodiscard]] StorageResult<bool> set_connection_tokens(std::string_view id,
                                                            std::string_view tokens,
                                                            double updated_at) const;
    // A new authorisation: the blob, "active" and `updated_at` on a row that is not "deleted",
    // lifting a disconnect in the same transaction.
    [[nodiscard]] StorageResult<bool> complete_connection_oauth(std::string_view id,
                                                                std::string_view tokens,
                                                                double updated_at) const;
    // Freezes the connection: drops its tokens, marks it "disconnected", switches its channels
    // off (their sync cursors stay) and removes its queued provider work; every imported row
    // stays. Without a row only the disconnect is recorded, and a row stored later is frozen.
    // Refreshes the connection, channel and action-queue observers when a row was frozen.
    [[nodiscard]] StorageResult<> disconnect_connection(std::string_view id) const;
    // Destroys the connection, its channels and what was imported through them (contacts still
    // linked to another connection survive; focus sessions lose their activity), with every
    // queue entry of the connection whatever its status, in one transaction, and tombstones the
    // connection and its channels. Without a row only the tombstone is written.
    [[nodiscard]] StorageResult<> delete_connection(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_connections(
        ConnectionFilter filter, std::shared_ptr<ConnectionObserver> observer) const;
    // For device sync and the cloud client: applies a disconnect decided elsewhere and records
    // it as final. Does nothing when it is final and nothing drifted since; otherwise runs
    // disconnect_connection (with its refreshes), then marks the disconnect final.
    [[nodiscard]] StorageResult<> complete_pending_disconnect(std::string_view id) const;

    // ---- channels (table channel) ------------------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<Channel>> list_channels(
        const ChannelFilter& filter) const;
    // NotFound "not found: channel <id>".
    [[nodiscard]] StorageResult<Channel> get_channel(std::string_view id) const;
    // Replaces the whole row; an empty `source_id` takes the connection's. A channel of a
    // disconnected connection is stored disabled and without `next_sync_at`.
    [[nodiscard]] StorageResult<> upsert_channel(const Channel& channel) const;
    // The write of provider discovery: as upsert_channel, but a stored row keeps its sync
    // progress (`state`, `last_sync_at`, `next_sync_at`) and `created_at`, and its metadata is
    // merged with the incoming one as a JSON merge patch (keys of other writers survive).
    [[nodiscard]] StorageResult<> upsert_discovered_channel(const Channel& channel) const;
    // Merges `patch` (a JSON object text; null members remove keys) into the stored metadata and
    // sets `updated_at`; every other column keeps its current value. Stored metadata that is not
    // JSON is replaced. False when no row was written (unknown or tombstoned channel).
    [[nodiscard]] StorageResult<bool> patch_channel_metadata(std::string_view id,
                                                             std::string_view patch,
                                                             double updated_at) const;
    // Destroys the channel and what was imported through it (mail data only for "email" and
    // "messages" channels; contacts left without any link), with every queue entry of the
    // channel, in one transaction, and tombstones it. A missing id does nothing.
    [[nodiscard]] StorageResult<> delete_channel(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_channels(
        ChannelFilter filter, std::shared_ptr<ChannelObserver> observer) const;

    // ---- synced preferences (table synced_pref) ----------------------------------------------
    //
    // No get and no batch. Invalid records are Other "invalid data: <message>" and nothing is
    // written: "synced preference namespace and key must not be blank", "synced preference status
    // must be active or deleted", "synced preference value must be JSON: <parser's message>".

    [[nodiscard]] StorageResult<std::vector<SyncedPref>> list_synced_prefs(
        const SyncedPrefFilter& filter) const;
    // Writes the record as given (untrimmed, the value text unchanged) whatever the stored
    // `updated_at`.
    [[nodiscard]] StorageResult<> upsert_synced_pref(const SyncedPref& pref) const;
    // Upserts the tombstone (value "null", status "deleted"), with the upsert's checks; the row
    // stays.
    [[nodiscard]] StorageResult<> delete_synced_pref(std::string_view namespace_,
                                                     std::string_view key, double updated_at) const;
    [[nodiscard]] StorageResult<Subscription> observe_synced_prefs(
        SyncedPrefFilter filter, std::shared_ptr<SyncedPrefObserver> observer) const;

    // ---- chat sessions and messages (tables chat_session, chat_message) ----------------------
    //
    // No observers. Invalid records are Other "invalid data: <message>" (JSON that is not an
    // array: Other "serialisation error: <parser's message>"), checked before anything is
    // written; a missing session is NotFound "not found: chat session <id>".

    // Refuses, in this order: a blank id ("chat session id cannot be empty"), a blank title
    // ("chat session title cannot be blank"), a negative or non-finite time ("chat session
    // created_at must be finite and nonnegative", then the same for updated_at), created_at after
    // updated_at ("chat session updated_at cannot precede created_at"), a status other than
    // "active" or "archived" ("unsupported chat session status: <status>"). An id already stored
    // fails (sqlite error) and leaves the stored session as it was.
    [[nodiscard]] StorageResult<> create_chat_session(const ChatSession& session) const;
    // Every session, archived ones included: latest updated_at first, then id.
    [[nodiscard]] StorageResult<std::vector<ChatSession>> list_chat_sessions() const;
    // Checks the record ("chat message and session ids cannot be empty", "chat message content
    // cannot be empty", "unsupported chat role: <role>", "chat message created_at must be
    // finite and nonnegative", then both JSON texts), then in one transaction: the session must
    // exist and be active ("cannot append to <status> chat session"), the role must be the one
    // the history expects ("invalid chat turn: expected <role>, got <role>"), the turn is stored
    // with the next number and the session's updated_at moves forward to the turn's created_at
    // (never back). Any failure stores nothing.
    [[nodiscard]] StorageResult<> append_chat_message(const ChatMessage& message) const;
    // The session's turns in the order they were appended; an unknown session lists nothing.
    [[nodiscard]] StorageResult<std::vector<ChatMessage>> list_chat_messages(
        std::string_view session_id) const;
    // Stores the title untrimmed; updated_at only moves forward. Refuses a blank title and a
    // negative or non-finite time as create_chat_session does.
    [[nodiscard]] StorageResult<> rename_chat_session(std::string_view id, std::string_view title,
                                                      double updated_at) const;
    // The session and its turns, in one transaction; an unknown id is no error.
    [[nodiscard]] StorageResult<> delete_chat_session(std::string_view id) const;

    // ---- sender rules (table sender_rule) ----------------------------------------------------
    //
    // No observers. Addresses are lower-cased with full Unicode case mapping; a blank address
    // (empty after trimming Unicode white space) given to an insert or a receipt is Other
    // "invalid data: sender rule address cannot be blank" and nothing is written.

    // Newest created_at first (equal times in no defined order).
    [[nodiscard]] StorageResult<std::vector<SenderRule>> list_sender_rules() const;
    // Stores the rule under the lower-cased address, not trimmed. When that address already has
    // a rule, the stored rule stays exactly as it is and the call succeeds. An id that belongs
    // to another address's rule fails (sqlite error).
    [[nodiscard]] StorageResult<> insert_sender_rule(const SenderRule& rule) const;
    // The receipt of a successful unsubscribe and the archive rule it implies, in one statement
    // on the trimmed, lower-cased address: a new rule ("unsubscribe_archive", created_at and
    // unsubscribed_at both `at`, a fresh id), or on the existing rule "archive" becomes
    // "unsubscribe_archive" (any other action stays) and unsubscribed_at is set only when unset,
    // so the first receipt's time is kept.
    [[nodiscard]] StorageResult<> record_sender_unsubscribed(std::string_view sender_email,
                                                             double at) const;
    // Deletes the rule of the lower-cased (untrimmed) address, its receipt with it; none is no
    // error.
    [[nodiscard]] StorageResult<> delete_sender_rule(std::string_view sender_email) const;

    // ---- AI models (table ai_model) ----------------------------------------------------------
    //
    // No filter, get, batch or observers.

    // Lowest quality_score first, then slug.
    [[nodiscard]] StorageResult<std::vector<AiModel>> list_ai_models() const;
    // Keyed by slug: every field of a stored model replaced, updated_at included.
    [[nodiscard]] StorageResult<> upsert_ai_model(const AiModel& model) const;
    // A slug with no row is no error.
    [[nodiscard]] StorageResult<> delete_ai_model(std::string_view slug) const;

    // ---- saved views (table saved_view) ------------------------------------------------------
    //
    // No filter, get, batch or observers.

    // Pinned first, then ascending sort_order, then oldest created_at, then id.
    [[nodiscard]] StorageResult<std::vector<SavedView>> list_saved_views() const;
    // Keyed by id: a stored view keeps its created_at, every other field is replaced.
    [[nodiscard]] StorageResult<> upsert_saved_view(const SavedView& view) const;
    // An id with no row is no error.
    [[nodiscard]] StorageResult<> delete_saved_view(std::string_view id) const;

    // ---- automation rules (table automation_rule) --------------------------------------------
    //
    // No observers. Gets return nothing (not NotFound) for a missing row.

    // Newest first; rules created at the same time in no fixed order.
    [[nodiscard]] StorageResult<std::vector<AutomationRule>> list_automation_rules() const;
    // Oldest first, then id: the rules the automation engine applies.
    [[nodiscard]] StorageResult<std::vector<AutomationRule>> list_enabled_automation_rules() const;
    [[nodiscard]] StorageResult<std::optional<AutomationRule>> get_automation_rule(
        std::string_view rule_id) const;
    // False, changing nothing, when a rule with the same fingerprint exists. An id already stored
    // under another fingerprint fails (Other).
    [[nodiscard]] StorageResult<bool> insert_automation_rule(const AutomationRule& rule) const;
    // Every field but `created_at` from the record, `updated_at` included. A missing id changes
    // nothing; a fingerprint another rule holds fails (Other).
    [[nodiscard]] StorageResult<> update_automation_rule(const AutomationRule& rule) const;
    // The rule's runs stay in the ledger.
    [[nodiscard]] StorageResult<> delete_automation_rule(std::string_view rule_id) const;

    // ---- automation runs (table automation_run) ----------------------------------------------

    // Newest first, at most `limit`; a negative limit lists every run.
    [[nodiscard]] StorageResult<std::vector<AutomationRun>> list_automation_runs(
        std::int64_t limit) const;
    [[nodiscard]] StorageResult<std::optional<AutomationRun>> get_automation_run(
        std::string_view run_id) const;
    // Stores the run as given; an id already stored fails (Other).
    [[nodiscard]] StorageResult<> insert_scheduler_automation_run(const AutomationRun& run) const;
    // In one transaction: stores the run and adds its `affected_count` to the rule's hit count,
    // sets the rule's `last_run_at` to `ran_at` and moves its `updated_at` forward (never back).
    // Without `rule_id`: Other "rule automation run requires rule_id", nothing written. A rule
    // that is gone: NotFound "automation rule <id>", nothing written.
    [[nodiscard]] StorageResult<> record_rule_automation_run(const AutomationRun& run) const;
    // Stamps a standing run reversed with the new detail; a missing or already reversed run is
    // Other "automation run is missing or already reversed" and changes nothing. No message is
    // touched.
    [[nodiscard]] StorageResult<> mark_automation_run_reversed(std::string_view run_id,
                                                               double reversed_at,
                                                               std::string_view detail) const;
    // (rule id, message id) for every id of every rule run since `since` (inclusive), reversed
    // runs included, not de-duplicated; a run whose ids are not a JSON array of strings gives
    // none.
    [[nodiscard]] StorageResult<std::vector<AutomationAffectedPair>>
    recent_automation_affected_pairs_for_bridge(double since) const;
    // The same pairs of the reversed rule runs since `since` (inclusive) only.
    [[nodiscard]] StorageResult<std::vector<AutomationAffectedPair>>
    reverted_automation_affected_pairs(double since) const;
    // Deletes the runs that ran before `before`.
    [[nodiscard]] StorageResult<> prune_automation_runs_for_bridge(double before) const;
    // Messages handled by standing rule and scheduler runs since `since` (inclusive).
    [[nodiscard]] StorageResult<std::int64_t> automation_handled_count_since(double since) const;

    // ---- automation state (table automation_state) -------------------------------------------

    [[nodiscard]] StorageResult<std::optional<std::string>> get_automation_state(
        std::string_view key) const;
    // Creates or replaces the entry.
    [[nodiscard]] StorageResult<> set_automation_state(std::string_view key,
                                                       std::string_view value) const;

    // ---- automation dispatch and revert ------------------------------------------------------
    //
    // Both act only while the engine state "active_session_token" holds `session_token` byte
    // for byte; otherwise they write nothing and give an empty receipt (a revert echoes its run
    // id). Each holds the writer from its BEGIN to its COMMIT or ROLLBACK, so a failure leaves
    // nothing of the pass; then, with every lock released, it runs
    // repair_pending_automation_dispatch, whose failure is returned although the pass is stored.

    // Commits the planned run: every planned message whose current row the stored rule (same
    // action and parameters, byte for byte) still matches is changed (archive, trash, mark read,
    // or snooze until `snoozed_until` when that is later than `now`), with one triage event per
    // message that has a sender domain, one queued provider action per changed message (none for
    // a snooze), the run in the ledger with the rule's counters, and the changed ids appended to
    // "pending_dispatch_thread_repair" (and "pending_snooze_wake_repair" for a snooze). Messages
    // without a usable e-mail channel, an active connection or (but for a snooze) a
    // "<channel id>:<external id>" key are skipped. No run is written when nothing changed.
    [[nodiscard]] StorageResult<AutomationDispatchReceipt> dispatch_automation_run(
        const PlannedRun& planned, std::optional<double> snoozed_until, double now,
        std::string_view session_token) const;
    // Re-derives the threads of the messages listed under "pending_dispatch_thread_repair",
    // then removes exactly those ids from the list (ids appended meanwhile stay) and notifies
    // the message observers. A list that is not a JSON array of strings fails (Other, the JSON
    // reader's text) and stays.
    [[nodiscard]] StorageResult<> repair_pending_automation_dispatch() const;
    // Removes the ids from "pending_snooze_wake_repair" or "pending_snooze_cancel_repair" in one
    // transaction (an absent or unreadable list becomes "[]"). Any other key is Other
    // "unsupported automation repair state".
    [[nodiscard]] StorageResult<> acknowledge_automation_state_ids(
        std::string_view key, const std::vector<std::string>& acknowledged_ids) const;
    // Takes back a rule run at most 30 days old: the messages still as the run left them get the
    // inverse (status "pending", unread, or no snooze), with the provider's compensating actions
    // ("untrash", then "unarchive" on "google" connections; "unarchive"; "mark_unread"; none for
    // a snooze); the run is stamped reversed with "Reverted (R of N — C had changed since)".
    // NotFound "automation run <id>"; Other "automation run cannot be reverted" for another kind,
    // a reversed or an older run.
    [[nodiscard]] StorageResult<AutomationDispatchReceipt> revert_automation_run(
        std::string_view run_id, double now, std::string_view session_token) const;

    // ---- triage events (table triage_event) --------------------------------------------------
    //
    // No observers.

    // Puts each event in step with its stored message (the message's conversation key, and its
    // channel when it has one; for a message that is not stored, a key that starts with the
    // event's own channel id and ':' loses that prefix), then stores all of them in one
    // transaction, or none (a failed read or insert is the error). An empty list does nothing.
    [[nodiscard]] StorageResult<> insert_triage_events(
        const std::vector<TriageEvent>& events) const;
    // Deletes the events more than 180 days before `now`; one exactly that old stays.
    [[nodiscard]] StorageResult<> prune_triage_events(double now) const;
    // Events at or after `since`, oldest first.
    [[nodiscard]] StorageResult<std::vector<TriageEvent>> recent_triage_events_for_bridge(
        double since) const;

    // ---- AI prompt overrides (table ai_prompt) -----------------------------------------------
    //
    // Keyed by slug (NotFound "ai_prompt <slug>"). No observers.

    // By slug.
    [[nodiscard]] StorageResult<std::vector<AiPrompt>> list_ai_prompts() const;
    [[nodiscard]] StorageResult<AiPrompt> get_ai_prompt(std::string_view slug) const;
    // Replaces the slug's override entirely.
    [[nodiscard]] StorageResult<> upsert_ai_prompt(const AiPrompt& prompt) const;
    [[nodiscard]] StorageResult<> delete_ai_prompt(std::string_view slug) const;

    // ---- sources (table source) --------------------------------------------------------------
    //
    // The catalogue tables (sources, capabilities, categories) are updated in place, every
    // column from the record (`created_at` included), so the links that reference a row stay.
    // Deleting one removes its links too, and refreshes the observers of each link table that
    // lost a row after its own.

    [[nodiscard]] StorageResult<std::vector<Source>> list_sources(const SourceFilter& filter) const;
    [[nodiscard]] StorageResult<Source> get_source(std::string_view id) const;
    // An `oauth_config` that is not one JSON object with an acceptable "token_url" is refused
    // (Other "invalid data: ...") before anything is written.
    [[nodiscard]] StorageResult<> upsert_source(const Source& source) const;
    [[nodiscard]] StorageResult<> delete_source(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_sources(
        SourceFilter filter, std::shared_ptr<SourceObserver> observer) const;

    // ---- capabilities (table capability) -----------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<Capability>> list_capabilities(
        const CapabilityFilter& filter) const;
    [[nodiscard]] StorageResult<Capability> get_capability(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_capability(const Capability& capability) const;
    [[nodiscard]] StorageResult<> delete_capability(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_capabilities(
        CapabilityFilter filter, std::shared_ptr<CapabilityObserver> observer) const;

    // ---- categories (table category) ---------------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<Category>> list_categories(
        const CategoryFilter& filter) const;
    [[nodiscard]] StorageResult<Category> get_category(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_category(const Category& category) const;
    [[nodiscard]] StorageResult<> delete_category(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_categories(
        CategoryFilter filter, std::shared_ptr<CategoryObserver> observer) const;

    // ---- source capabilities (table source_capability) ---------------------------------------
    //
    // Link rows are replaced whole; ids that name no source or capability fail (Other).

    [[nodiscard]] StorageResult<std::vector<SourceCapability>> list_source_capabilities(
        const SourceCapabilityFilter& filter) const;
    [[nodiscard]] StorageResult<SourceCapability> get_source_capability(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_source_capability(const SourceCapability& record) const;
    [[nodiscard]] StorageResult<> delete_source_capability(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_source_capabilities(
        SourceCapabilityFilter filter, std::shared_ptr<SourceCapabilityObserver> observer) const;

    // ---- source categories (table source_category) -------------------------------------------
    //
    // As source capabilities.

    [[nodiscard]] StorageResult<std::vector<SourceCategory>> list_source_categories(
        const SourceCategoryFilter& filter) const;
    [[nodiscard]] StorageResult<SourceCategory> get_source_category(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_source_category(const SourceCategory& record) const;
    [[nodiscard]] StorageResult<> delete_source_category(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_source_categories(
        SourceCategoryFilter filter, std::shared_ptr<SourceCategoryObserver> observer) const;

    // ---- message groups (table message_group) ------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<MessageGroup>> list_message_groups(
        const MessageGroupFilter& filter) const;
    [[nodiscard]] StorageResult<MessageGroup> get_message_group(std::string_view id) const;
    [[nodiscard]] StorageResult<> upsert_message_group(const MessageGroup& group) const;
    // Removes the row and its memberships.
    [[nodiscard]] StorageResult<> delete_message_group(std::string_view id) const;
    [[nodiscard]] StorageResult<Subscription> observe_message_groups(
        MessageGroupFilter filter, std::shared_ptr<MessageGroupObserver> observer) const;

    // ---- message group members (table message_group_message) ---------------------------------
    //
    // No observers: membership changes do not refresh the group observers. The group and the
    // message must be stored, else Other.

    // Puts the message in the group at `position`, or moves it there when already a member. The
    // position is not checked against the other members'.
    [[nodiscard]] StorageResult<> add_message_to_group(const MessageGroupMember& member) const;
    // In one transaction appends the ids that are not members yet, in list order (repeats
    // once), after the highest position; existing members keep theirs. Returns the whole
    // membership. All or nothing.
    [[nodiscard]] StorageResult<std::vector<MessageGroupMember>> add_messages_to_group(
        std::string_view group_id, const std::vector<std::string>& message_ids) const;
    // The group row (as upsert_message_group writes it) and its whole membership in one
    // transaction: each of `message_ids` at its index in the list (a repeat keeps its first
    // index), members not listed removed. Returns the membership, after notifying the group
    // observers. All or nothing: on a failure (a message that is not stored included) the
    // row and the membership stay as they were.
    [[nodiscard]] StorageResult<std::vector<MessageGroupMember>> upsert_message_group_with_members(
        const MessageGroup& group, const std::vector<std::string>& message_ids) const;
    // A pair that is no member is no error.
    [[nodiscard]] StorageResult<> remove_message_from_group(std::string_view group_id,
                                                            std::string_view message_id) const;
    // By position, then message id.
    [[nodiscard]] StorageResult<std::vector<MessageGroupMember>> list_message_group_members(
        std::string_view group_id) const;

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
    // As `get_messages_lightweight`, with only what a rewrite of a whole row from a model that
    // does not carry them keeps of it: the id, the metadata and the unsubscribe headers; every
    // other field keeps its default.
    [[nodiscard]] StorageResult<std::vector<Message>> get_messages_overwrite_kept(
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
    // Deliveries are the thread list for the filter, without the one-time rebuild.
    [[nodiscard]] StorageResult<Subscription> observe_threads(
        ThreadFilter filter, std::shared_ptr<ThreadObserver> observer) const;

    // ---- labels (table label) ----------------------------------------------------------------

    [[nodiscard]] StorageResult<std::vector<Label>> list_labels(const LabelFilter& filter) const;
    // How the channel's labels behave, as the configuration of its source's capability
    // declares it ("labels": overlapping, "folders": exclusive; passed on unchanged). Absent
    // when the channel, that configuration or its labeling entry cannot be found or read.
    [[nodiscard]] std::optional<std::string> labeling_mode(std::string_view channel_id) const;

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
    // Stores the outcome of an attempt (payload, status, retries, schedule, error, `updated_at`)
    // only while the stored entry is still "processing"; false, with nothing written, when the
    // entry was removed meanwhile (a destroyed connection or channel) or taken back.
    [[nodiscard]] StorageResult<bool> settle_action_queue_entry(
        const ActionQueueEntry& entry) const;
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
    // Gives a scheduled send that was never attempted ("send", "queued", `retries` 0, a
    // scheduled time) a new channel, connection, payload, `scheduled_for` and `updated_at` =
    // `now_epoch`, in one statement and only while its stored time is later than
    // `stored_due_after`; false, with nothing written, for any other entry, so an edit never
    // brings back a send that was cancelled, released or claimed meanwhile.
    [[nodiscard]] StorageResult<bool> update_scheduled_send_if_unattempted(
        std::string_view id, std::string_view channel_id, std::string_view connection_id,
        std::string_view payload, double scheduled_for, double stored_due_after,
        double now_epoch) const;
    // A failed user action (status "failed", provider lane, not "sync_channel") back to
    // "queued" with `retries` 0, no schedule and `updated_at` = `now_epoch`; false, with nothing
    // written, for any other entry.
    [[nodiscard]] StorageResult<bool> requeue_failed_user_action(std::string_view id,
                                                                 double now_epoch) const;
    // Deletes the entry only while it is a failed user action; false for any other entry.
    [[nodiscard]] StorageResult<bool> discard_failed_user_action(std::string_view id) const;
    // Puts back to "queued" the entries left in "processing" whose claim has expired, counting
    // the interrupted attempt (`retries` + 1, `updated_at` = `now_epoch`): a provider-lane
    // entry claimed 300 s ago or more or claimed by another process (which has ended: one
    // process at a time holds an account's data), a background entry whose lease is 900 s old
    // or missing.
    // An entry whose claim is still live is left alone. The number requeued.
    [[nodiscard]] StorageResult<std::int64_t> requeue_expired_processing_actions(
        double now_epoch) const;
    [[nodiscard]] StorageResult<Subscription> observe_action_queue(
        ActionQueueFilter filter, std::shared_ptr<ActionQueueObserver> observer) const;

    // ---- the sentence embedder ---------------------------------------------------------------
    //
    // Vectors cross as their 384 floats, each 4 little-endian bytes (1,536 bytes). The model is
    // loaded on the first embed, never at open. A failed load latches: every later embed fails
    // at once, without reading a file, until `attach_embedder` puts in new files.

    // Other "embedder not configured"; "embed: load embedder" (the first, failing load);
    // "embed: embedder unavailable: a prior model load failed"; "embed: cannot embed empty
    // text"; "embed: tokenize: <reason>".
    [[nodiscard]] StorageResult<std::vector<std::uint8_t>> embed_text(std::string_view text) const;
    // "all-MiniLM-L6-v2-v1", the label of every stored vector, embedder or not.
    [[nodiscard]] std::string embedder_model_id() const;
    // 384, embedder or not.
    [[nodiscard]] std::int64_t embedder_dimensions() const;
    // An embedder is attached and its load has not failed (an unloaded one counts).
    [[nodiscard]] bool has_embedder() const;
    // Puts in an unloaded embedder of these files unless a working one is attached (that one is
    // kept, loaded model and all, and the paths are dropped); reads no file. Waits for running
    // embeds and batches. Returns `has_embedder()`, which is then true.
    bool attach_embedder(std::string_view model_weights_path, std::string_view model_tokenizer_path,
                         std::string_view model_config_path) const;

    // ---- embedding maintenance ---------------------------------------------------------------
    //
    // Bounded work: call until it returns 0; a limit of 0 counts as 1.

    // Embeds up to `limit` pending chunks (newest queued entities first) with the handle's
    // embedder and stores each with its own writes; returns the chunks stored. A chunk that
    // fails to embed is logged (warn "embed_pending: skipping row: <reason>") and its entity is
    // passed over for the rest of the call while other entities fill the batch; an entity that
    // keeps failing is deferred by the queue. A failing model load ends the batch with one
    // warning. 0 without reading the database when there is no usable embedder.
    // With `threads` above 0 a round's first text is embedded on the caller's thread (so that
    // the model loads at the caller's priority) and the others on up to that many new threads
    // of the lowest scheduling priority (SCHED_IDLE: they run only on cores nothing else
    // wants), each running the encoder on itself alone (not on the inference layer's shared
    // pool), the writes staying on the caller's thread; with 0, all on the caller's thread.
    // Once `stop` is requested no further text is begun and the threads still embedding go
    // back to the normal priority where the system allows it: the batch stores what it
    // embedded before and returns (the texts under way end first), the rest staying pending.
    [[nodiscard]] StorageResult<std::int64_t> embed_pending_batch(std::uint32_t limit,
                                                                  unsigned threads = 0,
                                                                  std::stop_token stop = {}) const;
    // Pending entities; 0 when there is no usable embedder.
    [[nodiscard]] StorageResult<std::int64_t> pending_embedding_count() const;
    // Stores (or replaces) one chunk's vector as given. A vector that is not 4 x `dimensions`
    // bytes is Other "invalid data: ...".
    [[nodiscard]] StorageResult<> store_embedding(
        std::string_view entity_type, std::string_view entity_id, std::int64_t chunk_index,
        std::string_view content, const std::vector<std::uint8_t>& vector,
        std::string_view model_id, std::int64_t dimensions) const;
    // Resumable clean-ups of the stored vectors; each returns the rows visited, 0 when done.
    [[nodiscard]] StorageResult<std::uint32_t> backfill_embedding_sketches(
        std::uint32_t limit) const;
    [[nodiscard]] StorageResult<std::uint32_t> scrub_legacy_embedding_content(
        std::uint32_t limit) const;
    // Vectors of other models than `embedder_model_id()` go (their entities queued again).
    [[nodiscard]] StorageResult<std::uint32_t> prune_stale_embeddings(std::uint32_t limit) const;

    // ---- search ------------------------------------------------------------------------------

    // Keyword search over messages, activities and contacts, best first; an empty
    // `entity_types` means every type; a limit of 0 counts as 1.
    [[nodiscard]] StorageResult<std::vector<SearchHit>> search_fts(
        std::string_view query, const std::vector<std::string>& entity_types,
        std::uint32_t limit) const;
    // Keyword search for hits holding any of the words, ranked by the BM25 of all of them
    // together (as an OR of the words ranks them); each word is searched as words, whatever
    // characters it holds. No word to search gives an empty list.
    [[nodiscard]] StorageResult<std::vector<SearchHit>> search_fts_any_word(
        const std::vector<std::string>& words, const std::vector<std::string>& entity_types,
        std::uint32_t limit) const;
    [[nodiscard]] StorageResult<std::vector<SearchHit>> search_fts_page(
        std::string_view query, const std::vector<std::string>& entity_types, std::uint32_t limit,
        std::uint32_t offset) const;
    // Inbox thread ids by best rank, then newest match; see MessageThreadSearchScope. A query
    // with nothing to search, or no channel, gives an empty list.
    [[nodiscard]] StorageResult<std::vector<std::string>> search_message_thread_ids_scoped(
        std::string_view query, const MessageThreadSearchScope& scope) const;
    // Entities whose stored vectors of `model_id` lie closest to the query (cosine, best chunk
    // per entity). The query must be 1,536 bytes (384 floats), else Other "invalid data: ...".
    [[nodiscard]] StorageResult<std::vector<SearchHit>> search_semantic(
        const std::vector<std::uint8_t>& query_vector, std::string_view model_id,
        const std::vector<std::string>& entity_types, std::uint32_t limit) const;
    // Indexes a bounded batch of queued message bodies; returns how many.
    [[nodiscard]] StorageResult<std::uint32_t> index_pending_message_bodies(
        std::uint32_t limit) const;
    // One step of the registered data backfills in one transaction; returns the rows advanced.
    [[nodiscard]] StorageResult<std::uint32_t> run_pending_data_backfills(
        std::uint32_t limit) const;
    // Rows of the full-text index. An SQLite failure is Other with SQLite's own text.
    [[nodiscard]] StorageResult<std::int64_t> search_index_size() const;
    // Refills the full-text index from the source rows in one transaction (blocking writers);
    // returns the rows written. A full-text table FTS5 finds damaged is made again first, from
    // the data it is derived from (which stays as it is).
    [[nodiscard]] StorageResult<std::int64_t> rebuild_search_index() const;
    // FTS5's integrity check of the full-text tables (`damaged`, with 0 and -1, when it fails),
    // then the index counted against its sources; unequal values call for a rebuild.
    [[nodiscard]] StorageResult<SearchIndexHealth> search_index_health() const;
    // As search_index_health (the integrity check included unless `check_full_text` is false),
    // but 0 and 0 without counting once an audit found the index in step (recorded then), and
    // while the index's lookup is still being backfilled.
    [[nodiscard]] StorageResult<SearchIndexHealth> cached_search_index_health(
        bool check_full_text = true) const;
    // Whether the open of this file before this handle's was never closed: its process ended
    // without destroying its handle, and damage may have been left behind.
    [[nodiscard]] bool opened_after_unclean_close() const;

    // ---- change sets for device sync (the replicated tables) ---------------------------------
    //
    // Only on a handle opened with the replicated-table extension; without it each fails with
    // Other and SQLite's "no such function" or "no such table" text (an empty change set
    // excepted: it touches nothing and gives false). Each holds the writer for its whole work.
    // Failures are Other with the failure's own text: SQLite's, the JSON reader's, or
    // "malformed changeset row: ..." naming the first bad member. An applied change set does
    // not refresh the observers of the replicated tables: its caller notifies them (device sync
    // batches those notifications).

    // This database's 16-byte site id.
    [[nodiscard]] StorageResult<std::vector<std::uint8_t>> crsql_site_id() const;
    // The database version, which grows with every committed change to a replicated table.
    [[nodiscard]] StorageResult<std::int64_t> crsql_db_version() const;
    // This device's own changes with a database version above `since_version` (never those
    // received from other devices), oldest first; nothing when there is none.
    [[nodiscard]] StorageResult<std::optional<ChangesetExtraction>> extract_changes_since(
        std::int64_t since_version) const;
    // Merges another device's change set, all or nothing, in one transaction. A set that names
    // any table other than the replicated tables is refused before anything is merged. False for
    // an empty array, which writes nothing.
    [[nodiscard]] StorageResult<bool> apply_changeset(std::string_view data_json) const;

    // ---- assist suggestions (table assist_suggestion) ----------------------------------------
    //
    // No observers. Suggestions are stored as the caller built them (ids, times, status).

    // Every suggestion of the status, newest first.
    [[nodiscard]] StorageResult<std::vector<AssistSuggestion>> list_assist_suggestions(
        std::string_view status) const;
    // Does nothing when a suggestion with the same `source_key` is stored, whatever its status.
    // An id stored under another source key fails (Other).
    [[nodiscard]] StorageResult<> insert_assist_suggestion(
        const AssistSuggestion& suggestion) const;
    // Any status is stored as given; "done" and "dismissed" stamp the resolution time from the
    // database clock, any other status clears it. A missing id changes nothing.
    [[nodiscard]] StorageResult<> set_assist_suggestion_status(std::string_view id,
                                                               std::string_view status) const;
    // One page of the commitment scan with its cursor, in one transaction: each suggestion
    // inserted as insert_assist_suggestion does, then the cursor stored as the engine-state
    // entry `cursor_key`. All or nothing; an empty page still stores the cursor. A key other
    // than "assist.commitmentScan.cursor.v2" is Other "unsupported commitment scan cursor key"
    // and writes nothing.
    [[nodiscard]] StorageResult<> commit_commitment_scan_result(
        const std::vector<AssistSuggestion>& suggestions, std::string_view cursor_key,
        std::string_view cursor_value) const;
    // The open commitments, newest first (ties by id), at most min(limit, 500); 0 gives none.
    [[nodiscard]] StorageResult<std::vector<AssistSuggestion>> list_commitment_suggestions(
        std::uint32_t limit) const;
    // Among the commitments list_commitment_suggestions(limit) gives, the ids of those whose
    // title nearly repeats a newer kept one (the newest of each group is kept), in that order.
    // Writes nothing.
    [[nodiscard]] StorageResult<std::vector<std::string>> commitment_duplicate_suggestion_ids(
        std::uint32_t limit) const;
    // In one transaction dismisses each id that is still an open commitment (others are left
    // alone) and sets the engine-state entry `state_key` to "done". An empty list still marks
    // the sweep done. A key other than "assist.commitmentScan.dedupSweep.v2" is Other
    // "unsupported commitment dedup sweep state key" and writes nothing.
    [[nodiscard]] StorageResult<> finish_commitment_duplicate_sweep(
        const std::vector<std::string>& duplicate_ids, std::string_view state_key) const;
    // Behaviour suggestions from the triage log, built afresh (new ids) and not stored: senders
    // whose single-message gestures were all on unread mail, at least three over at least a day
    // ("behavior_rule", detail "archive"), in no order to rely on.
    [[nodiscard]] StorageResult<std::vector<AssistSuggestion>> mine_archive_habits(
        double now) const;
    // Senders snoozed three or more times for about the same time ("behavior_snooze", detail
    // {"snooze_hours": H}), in no defined order. Not stored.
    [[nodiscard]] StorageResult<std::vector<AssistSuggestion>> mine_snooze_habits(double now) const;

    // ---- conversation lookups (tables message and thread) ------------------------------------
    //
    // Read-only, one statement each.

    // The thread row ids of the conversations of the given messages, each once, in no defined
    // order. Ids of unknown or deleted messages, and of messages whose conversation has no
    // thread row, add nothing. An empty list gives an empty list.
    [[nodiscard]] StorageResult<std::vector<std::string>> message_thread_ids(
        const std::vector<std::string>& message_ids) const;
    // The same as message_thread_ids (its older name).
    [[nodiscard]] StorageResult<std::vector<std::string>> message_conversation_ids(
        const std::vector<std::string>& message_ids) const;
    // The inbox conversations whose newest inbox message is snoozed past `now`, and the earliest
    // wake among them.
    [[nodiscard]] StorageResult<SnoozedThreadSummary> snoozed_thread_summary(double now) const;
    // The inbox's conversations and those of them with an unread message. Every inbox message
    // (status "pending", an id that is a UUID's text) belongs to one conversation: its mail
    // conversation when its metadata's headers name one, else its channel's provider
    // conversation (idx_message_inbox_conversation's first key says exactly how). A
    // conversation is unread when any of its inbox messages is, and left out of both counts
    // when its newest inbox message (the greater id among equal times) is snoozed past `now`.
    // Read from one index, never from the message rows.
    [[nodiscard]] StorageResult<InboxConversationCounts> inbox_conversation_counts(
        double now) const;

    // ---- bulk sweeps (tables message, triage_event, action_queue, sweep_journal) -------------
    //
    // A sweep changes every message that matches the filter and is still in the operation's
    // source state (`limit` and `offset` play no part), in one transaction that also logs one
    // triage event per swept message of a channel with a sender address, queues the provider
    // write-backs due 30 s later (per message, or in batches of at most 1000 ids where the
    // channel's source declares "batch_<action>") and journals the sweep for its undo. After the
    // commit: the message observers, the swept conversations' thread rows (a failure is logged
    // and left to repair_pending_sweep_threads), the action-queue observers. Nothing swept: a
    // receipt with a fresh id, nothing written, nobody notified.

    // The general form. Without `confirmed_count` the filter must name a sender, label or
    // thread (Other "refusing an unscoped sweep: set a sender, label, or thread predicate").
    // With it, a differing number of matching rows is Other "sweep scope changed after
    // confirmation (expected E, found N)" and nothing is written; `confirmed_wide` further
    // requires the visible pending inbox (status "pending", exclude_deleted, visible_asof), else
    // Other "refusing a confirmed-wide sweep outside the visible pending inbox".
    [[nodiscard]] StorageResult<SweepReceipt> sweep_messages_impl(
        const MessageFilter& filter, SweepOp op, std::optional<std::uint32_t> confirmed_count,
        bool confirmed_wide) const;
    // An interactive sweep that names its scope.
    [[nodiscard]] StorageResult<SweepReceipt> sweep_messages(const MessageFilter& filter,
                                                             SweepOp op) const;
    // Executes a result set the user confirmed (`expected_count` rows).
    [[nodiscard]] StorageResult<SweepReceipt> sweep_messages_confirmed(
        const MessageFilter& filter, SweepOp op, std::uint32_t expected_count) const;
    // A confirmed sweep of the whole visible pending inbox.
    [[nodiscard]] StorageResult<SweepReceipt> sweep_messages_confirmed_wide(
        const MessageFilter& filter, SweepOp op, std::uint32_t expected_count) const;
    // Reverses a sweep of the last 30 s in one transaction: its provider actions still queued
    // or failed are deleted; the messages still in the swept-into state get back the column the
    // sweep changed (a later change of the other column stays); when an action may already
    // have reached the provider (gone from the queue, failed or retried) the inverse actions are
    // queued, due at once. False for an unknown, empty, expired or already undone sweep. An
    // action being processed is Other "sweep provider action is processing; retry undo after
    // it settles" and changes nothing.
    [[nodiscard]] StorageResult<UndoReceipt> undo_sweep(std::string_view sweep_id) const;
    // Re-derives the thread row of every conversation the rows touch, each once, reading the
    // messages back (a missing one is NotFound "not found: message <id>"; rows before it stay
    // refreshed); one thread notification. Per channel: its row count, `coalesced` false, in no
    // defined order.
    [[nodiscard]] StorageResult<std::vector<ChannelSweepSummary>> refresh_threads_for_swept(
        const std::vector<SweptRow>& rows, double now) const;
    // Finishes the thread work that sweeps and undos left pending, oldest first; also run by
    // every open (logged there, never failing it).
    [[nodiscard]] StorageResult<> repair_pending_sweep_threads() const;

  private:
    friend struct api::HandleFactory;
    struct Impl;

    explicit StorageHandle(std::unique_ptr<Impl> impl) noexcept;

    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
