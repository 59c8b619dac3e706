#pragma once

// Whether a status change of an activity has to be carried to the provider item it mirrors,
// and the queue entry that carries it. Only GitHub issues mirrored as tasks follow their task:
// completing the task closes the issue, reopening it reopens the issue.
//
// The issue is named by the task's link ("https://github.com/<owner>/<repo>/issues/<number>"),
// which arrives from the provider and is outside input: the owner and the repository become
// path segments of a provider request, so they are carried percent-encoded (escapes already in
// the link are kept, everything outside the unreserved characters, the sub-delimiters, ":" and
// "@" is escaped) and a segment that is empty, "." or ".." (also when written with escapes) is
// refused, as is a number that is not plain decimal.

#include "corvanta/action_queue_records.hpp"
#include "corvanta/activity_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::planning {

inline constexpr std::string_view kUpdateIssueStatus = "update_issue_status";
// The web host the issue links point at, compared ignoring ASCII letter case.
inline constexpr std::string_view kGitHubWebHost = "github.com";
inline constexpr std::int64_t kWritebackMaxRetries = 3;

struct ProviderWriteback {
    std::string action_type;
    // "open" or "closed".
    std::string provider_state;
    // ("owner", ...), ("repo", ...), ("issueNumber", ...), in this order; owner and repository
    // percent-encoded, the number as written in the link.
    std::vector<std::pair<std::string, std::string>> path_params;

    friend bool operator==(const ProviderWriteback&, const ProviderWriteback&) = default;
};

// "open" for "ready" and "working", "closed" for "completed", none for every other status.
[[nodiscard]] std::optional<std::string_view> provider_state_of(std::string_view status) noexcept;

// The provider action the transition from `stored` to `written` calls for, given the slug of
// the activity's source and its channel's capability; none when it calls for nothing. Reads no
// storage.
[[nodiscard]] std::optional<ProviderWriteback> resolve_provider_writeback(
    const Activity& stored, const Activity& written, std::string_view source_slug,
    std::string_view channel_capability);

// The compact JSON payload, keys sorted:
// {"pathParams":{"issueNumber":"7","owner":"o","repo":"r"},"providerState":"closed"}.
[[nodiscard]] std::string writeback_payload(const ProviderWriteback& writeback);

// The queued entry of `writeback` for `activity_id`: provider lane, ready at once, three
// retries, stamped `now` (seconds).
[[nodiscard]] ActionQueueEntry writeback_entry(const ProviderWriteback& writeback, std::string id,
                                               std::string activity_id, std::string channel_id,
                                               std::string connection_id, double now);

}  // namespace corvanta_core::planning
