#pragma once

// Records of search through the storage handle: a hit, the scope of the inbox thread search and
// the health of the full-text index.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// One hit of a keyword or semantic search. `score` is higher for better hits: the negated
// full-text rank for keyword hits, the cosine similarity (-1 to 1) for semantic ones.
struct SearchHit {
    std::string entity_type;  // "message", "activity" or "contact"
    std::string entity_id;
    std::string title;
    std::string content;  // the first 500 characters of the indexed content
    double score = 0.0;

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// The filter of the ranked inbox thread search. Without a label only inbox (pending) messages
// match; with one, every message that is not deleted and carries the label.
struct MessageThreadSearchScope {
    // The channels whose messages may match (the account fence); empty matches nothing.
    std::vector<std::string> channel_ids;
    std::optional<std::string> label_external_id;
    // Filter only when true (false and absent are the same).
    std::optional<bool> unread_only;
    std::optional<bool> favorited_only;
    std::optional<std::string> obligation;
    std::optional<std::string> priority;
    // True: only threads snoozed past `now`; false: only threads not snoozed at `now`, judged by
    // the snooze of the thread's latest qualifying message.
    bool snoozed_only = false;
    double now = 0.0;  // seconds since the Unix epoch
    // The most thread ids returned; 0 counts as 1.
    std::uint32_t limit = 0;
};

// `expected`: rows the full-text index should hold (every visible message, activity and
// contact). `actual`: correctly paired index and lookup rows, or -1 when the index rows, the
// lookup rows and the paired rows are not all equal in number. Equal values mean in step.
struct SearchIndexHealth {
    std::int64_t expected = 0;
    std::int64_t actual = 0;
    // FTS5 found a full-text table damaged (then 0 and -1): the rebuild makes it again from the
    // data it is derived from, which the damage does not touch.
    bool damaged = false;

    friend bool operator==(const SearchIndexHealth&, const SearchIndexHealth&) = default;
};

}  // namespace corvanta_core
