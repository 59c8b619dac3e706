#pragma once

// The writing half of a channel sync pass: the items a strategy run saved are mapped to records
// and written (messages in transactions of at most 200 rows, each failing chunk written again
// row by row so that one bad item costs only itself; activities, contacts with their channel
// link and labels one by one), the provider's deletions are applied as soft deletes by key,
// labels the provider no longer lists are pruned, and thread rows are derived after the
// message writes. Nothing here fails its caller: every problem is an entry of the report's
// `errors` or a log event, and whatever was committed stays committed.
//
// The report names what changed so that the caller can tell the application which rows to read
// again: `touched_types` and, for "message" and "thread", the ids in `touched_ids` (a type
// without ids means every row of the type).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "provider_sync/channel/run_records.hpp"
#include "store/activity/activity.hpp"
#include "store/contacts/contact.hpp"
#include "store/contacts/contact_channel.hpp"
#include "store/mail/label.hpp"
#include "store/mail/message.hpp"
#include "store/mail/thread.hpp"

namespace corvanta_core::provider_sync::channel {

// Messages per transaction of the chunked route.
inline constexpr std::size_t kMessageChunkSize = 200;

// What persistence writes through: one set per account database. The repositories are the
// caller's (their observers are the application's).
struct SyncRepositories {
    std::shared_ptr<db::Database> database;
    const store::MessageRepository& messages;
    const store::ActivityRepository& activities;
    const store::ContactRepository& contacts;
    const store::ContactChannelRepository& contact_channels;
    const store::ThreadRepository& threads;
    const store::LabelRepository& labels;
    // Messages in chunked transactions (true) or one by one.
    bool coalescing = true;
};

// The result of one pass.
struct ChannelSyncReport {
    std::vector<std::string> errors;
    std::string strategy;
    std::uint64_t listed = 0;
    std::uint64_t settled_skipped = 0;
    bool has_more = false;
    // Messages whose write changed something, plus every other record written.
    std::uint64_t records_written = 0;
    std::uint64_t messages_deleted = 0;
    // Items dropped: a transformation could not convert them (a date out of range, ...), or
    // their fields were not a JSON object.
    std::uint64_t malformed_dropped = 0;
    std::set<std::string> touched_types;
    std::map<std::string, std::set<std::string>> touched_ids;
    // The channel was no longer live when the items were to be written: nothing was written.
    bool discarded = false;
};

// A report that starts from a run's outcome: its errors, counters and flag, and the strategy's
// name; nothing written or touched yet.
[[nodiscard]] ChannelSyncReport report_from_outcome(std::string strategy,
                                                    const StrategyOutcome& outcome);

// Maps and writes every saved item at `now` (epoch seconds, one value per pass).
void persist_entities(std::span<const SavedEntity> saved, const SyncRepositories& repos,
                      ChannelSyncReport& report, double now);

// Soft-deletes the provider messages named, by key, and refreshes their threads. Other entity
// types are reported as unsupported.
void apply_deletions(std::span<const EntityDeletion> deletions, const SyncRepositories& repos,
                     ChannelSyncReport& report);

// Deletes the channel's labels that the saved items no longer list. Only after a listing that
// produced at least one label and a pass without any error so far: a partial listing never
// deletes live labels.
void prune_labels(std::string_view channel_id, std::span<const SavedEntity> saved,
                  const SyncRepositories& repos, ChannelSyncReport& report);

// The persistence of one pass after its strategy ran, in the fixed order: items, deletions,
// label pruning. Holds the database's lifecycle gate (shared) and notification batches of the
// message, activity, contact, contact-channel and thread stores for the whole call, so that
// connection and channel maintenance never interleaves with it and observers hear once.
// `still_live`, when given, is asked once the gate is held: false discards the pass (nothing is
// written, `report.discarded` is set).
void persist_pass(std::string_view channel_id, const StrategyOutcome& outcome,
                  const SyncRepositories& repos, ChannelSyncReport& report, double now,
                  const std::function<bool()>& still_live = {});

// The keys of `keys` whose messages are settled (a tombstone, or a stored body). When the
// lookup fails it is logged and nothing counts as settled, so that every item is fetched.
[[nodiscard]] std::set<std::string> settled_message_keys(const store::MessageRepository& messages,
                                                         const std::vector<std::string>& keys);

// `SettledLookup` over a message store.
class MessageStoreSettledLookup final : public SettledLookup {
  public:
    explicit MessageStoreSettledLookup(const store::MessageRepository& messages)
        : messages_(messages) {}
    [[nodiscard]] std::set<std::string> stored_keys(const std::vector<std::string>& keys) override {
        return settled_message_keys(messages_, keys);
    }

  private:
    const store::MessageRepository& messages_;
};

}  // namespace corvanta_core::provider_sync::channel
