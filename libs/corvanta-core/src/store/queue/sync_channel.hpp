#pragma once

// Channel sync slots: a provider channel is synced by one "sync_channel" entry of the action
// queue's provider lane. The slot operations are members of `ActionQueueRepository`
// (`request_sync_channel`, `sync_channel_action_id`, `pending_sync_channel_ids`,
// `finish_sync_channel`), defined in sync_channel.cpp; this header holds what their callers
// share.
//
// A slot is live while "queued" or "processing"; the unique partial index
// idx_action_queue_active_sync_channel allows one live slot per channel. A request while the
// slot waits is absorbed, a request while it runs sets `rerun_requested`, a request with no live
// slot creates (or overwrites the channel's dead row of the same id) a fresh queued slot.

#include "store/queue/action_queue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::store {

inline constexpr std::string_view kActionType = "sync_channel";
// Prefix of the name hashed into the slot id.
inline constexpr std::string_view kIdNamePrefix = "corvanta:sync_channel:";
inline constexpr std::int64_t kSlotMaxRetries = 3;

// The payload of an application request: {"capability": ...} plus "changeType" only when a
// change type is given, compact.
[[nodiscard]] db::DatabaseResult<std::string> request_payload(
    std::string_view capability, std::optional<std::string_view> change_type);

}  // namespace corvanta_core::store
