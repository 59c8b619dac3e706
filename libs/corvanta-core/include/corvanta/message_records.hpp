#pragma once

// The mail family's records: messages, the derived conversation rows (threads) and the provider
// label catalogue of a channel, with their list filters and observer interfaces. Plain values.
// Times are seconds since the Unix epoch.
//
// The conversation of a message is identified by its channel and its effective conversation id:
// the provider `thread_id` when not empty, else the part of `key` after its first ":" when that
// is not empty, else the message `id`. A thread row carries that id as `external_id`.
//
// Filters: every present field adds one constraint, all joined by AND; an absent field (a false
// flag, an empty id list) constrains nothing. Observers: as in activity_records.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// ---- messages ----------------------------------------------------------------------------------

struct Message {
    std::string id;
    std::optional<std::string> channel_id;
    // The provider's stable identity: a write whose non-empty key is stored lands on that row.
    std::optional<std::string> key;
    std::string title;
    std::string preview;
    // The provider body; absent in every list read. A write without it keeps the stored one.
    std::optional<std::string> data;
    std::string metadata = "{}";
    // Column `attachments`; a write without it keeps the stored one.
    std::optional<std::string> attachments_json;
    std::string type = "notification";
    std::string priority = "normal";
    double timestamp = 0;
    // "pending" is the inbox, "deleted" a soft-deleted row.
    std::string status = "pending";
    double created_at = 0;
    double updated_at = 0;
    bool is_read = false;
    bool is_favorited = false;
    std::string source_id;
    std::optional<std::string> thread_id;
    std::optional<std::string> sender;
    std::optional<double> snoozed_until;
    std::optional<std::string> universal_reference;
    std::optional<std::string> list_unsubscribe;
    std::optional<std::string> list_unsubscribe_post;

    friend bool operator==(const Message&, const Message&) = default;
};

// A place in the message list: the timestamp and id of a message.
struct MessageListPosition {
    double timestamp = 0;
    std::string id;
};

// Listed newest first (timestamp, then id, both descending); `limit` and `offset` page the list
// and do not apply to counts.
struct MessageFilter {
    std::optional<std::string> channel_id;
    std::optional<std::string> thread_id;
    std::optional<std::string> status;
    std::optional<bool> unread_only;
    std::optional<bool> exclude_deleted;
    // Status "draft" (any case), or metadata marking a draft (`is_draft`, a "DRAFT" label).
    std::optional<bool> exclude_drafts;
    std::optional<std::vector<std::string>> thread_ids;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
    std::optional<double> since_timestamp;
    // Case-insensitive substring of the stored sender; a blank value constrains nothing.
    std::optional<std::string> sender_contains;
    // The bare sender address, compared trimmed and lower-cased.
    std::optional<std::string> sender_exact;
    std::optional<std::string> sender_domain;
    std::optional<std::string> title_contains;
    std::optional<double> until_timestamp;
    std::optional<std::vector<std::string>> channel_ids;
    std::optional<std::string> priority;
    // The non-deleted thread row of the message's conversation has this obligation / priority.
    std::optional<std::string> thread_obligation;
    std::optional<std::string> thread_priority;
    // Not snoozed past this time.
    std::optional<double> visible_asof;
    std::optional<bool> exclude_favorited;
    // The metadata's `label_ids` lists this provider label.
    std::optional<std::string> label_external_id;
    // The effective conversation id is one of these; `channel_id` then also matches a message
    // without a channel when it is "".
    std::optional<std::vector<std::string>> effective_thread_ids;
    // The lower-cased sender contains the value trimmed, with only its ASCII letters lower-cased
    // (SQLite's lower() folds ASCII only, so no other letter may be folded on either side).
    std::optional<std::string> sender_contains_ascii;
    // The lower-cased title contains the value trimmed and lower-cased, or the title holds a
    // character outside ASCII (SQLite cannot fold those as Unicode does, so they are kept for a
    // caller that folds in full).
    std::optional<std::string> title_contains_loose;
    // Only messages listed after this one: an older timestamp, or the same timestamp and a
    // smaller id. Reads a long list page by page: each page starts after the last one read.
    std::optional<MessageListPosition> after;
};

class MessageObserver {
  public:
    virtual ~MessageObserver() = default;
    // The complete list that currently matches the subscriber's filter.
    virtual void on_change(std::vector<Message> snapshot) = 0;
};

// ---- threads -----------------------------------------------------------------------------------

struct Thread {
    std::string id;
    std::optional<std::string> channel_id;
    std::string source_id;
    // The effective conversation id of the thread's messages.
    std::optional<std::string> external_id;
    std::optional<std::string> key;
    std::string subject;
    std::optional<std::string> preview;
    // Column `participants`: JSON array of sender texts.
    std::optional<std::string> participants_json;
    std::int64_t message_count = 1;
    bool is_all_read = false;
    bool has_favorited = false;
    double latest_message_at = 0;
    double first_message_at = 0;
    double created_at = 0;
    double updated_at = 0;
    std::string status = "active";
    std::string obligation_status = "none";
    std::string priority = "normal";

    friend bool operator==(const Thread&, const Thread&) = default;
};

// Listed newest `latest_message_at` first, then id. Without `label_external_id` only threads
// whose conversation has a message in the inbox (status "pending") of the same channel; with it
// (and `channel_id`) threads whose conversation has a non-deleted message carrying the label; a
// label without a channel lists nothing. Blank `obligation` / `priority` constrain nothing.
struct ThreadFilter {
    std::optional<std::vector<std::string>> ids;
    std::optional<std::string> channel_id;
    std::optional<bool> unread_only;
    std::optional<bool> favorited_only;
    std::optional<bool> exclude_deleted;
    std::optional<std::vector<std::string>> external_ids;
    std::optional<std::string> label_external_id;
    std::optional<std::string> obligation;
    std::optional<std::string> priority;
    // Applied after the ordering; 0 lists nothing.
    std::optional<std::uint32_t> limit;
};

class ThreadObserver {
  public:
    virtual ~ThreadObserver() = default;
    // The complete list that currently matches the subscriber's filter.
    virtual void on_change(std::vector<Thread> snapshot) = 0;
};

// ---- labels ------------------------------------------------------------------------------------

// One entry of a channel's provider label or folder catalogue, with the provider's counters.
struct Label {
    std::string id;
    std::optional<std::string> channel_id;
    // The provider's label id.
    std::string external_id;
    std::string name;
    // "system" for the provider's built-in labels, otherwise "user".
    std::string label_type;
    std::optional<std::string> color;
    std::optional<std::int64_t> messages_total;
    std::optional<std::int64_t> messages_unread;
    std::optional<std::int64_t> threads_total;
    std::optional<std::int64_t> threads_unread;
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const Label&, const Label&) = default;
};

// Listed system labels first, then by name ignoring case.
struct LabelFilter {
    std::optional<std::string> channel_id;
};

}  // namespace corvanta_core
