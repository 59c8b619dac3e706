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
#include "corvanta/search_records.hpp"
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
    [[nodiscard]] StorageResult<std::int64_t> embed_pending_batch(std::uint32_t limit) const;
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
    // returns the rows written.
    [[nodiscard]] StorageResult<std::int64_t> rebuild_search_index() const;
    // Counts the index against its sources; unequal values call for a rebuild.
    [[nodiscard]] StorageResult<SearchIndexHealth> search_index_health() const;
    // As search_index_health, but 0 and 0 without counting once an audit found the index in
    // step (recorded then), and while the index's lookup is still being backfilled.
    [[nodiscard]] StorageResult<SearchIndexHealth> cached_search_index_health() const;

  private:
    friend struct api::HandleFactory;
    struct Impl;

    explicit StorageHandle(std::unique_ptr<Impl> impl) noexcept;

    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
