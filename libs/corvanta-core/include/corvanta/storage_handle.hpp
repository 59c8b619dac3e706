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
#include "corvanta/ai_prompt_records.hpp"
#include "corvanta/assist_records.hpp"
#include "corvanta/automation_records.hpp"
#include "corvanta/catalogue_records.hpp"
#include "corvanta/changeset_records.hpp"
#include "corvanta/contact_records.hpp"
#include "corvanta/conversation_records.hpp"
#include "corvanta/message_group_records.hpp"
#include "corvanta/storage_error.hpp"
#include "corvanta/subscription.hpp"
#include "corvanta/triage_records.hpp"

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
    // A pair that is no member is no error.
    [[nodiscard]] StorageResult<> remove_message_from_group(std::string_view group_id,
                                                            std::string_view message_id) const;
    // By position, then message id.
    [[nodiscard]] StorageResult<std::vector<MessageGroupMember>> list_message_group_members(
        std::string_view group_id) const;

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

  private:
    friend struct api::HandleFactory;
    struct Impl;

    explicit StorageHandle(std::unique_ptr<Impl> impl) noexcept;

    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
