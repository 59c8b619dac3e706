#pragma once

// The records of bulk sweeps: the operation, one swept message as the sweep found it, and the
// receipts of a sweep and of its undo. Plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// Archive: pending -> archived; Trash: anything but deleted -> deleted; MarkRead: unread ->
// read; MarkUnread: read -> unread.
enum class SweepOp { Archive, Trash, MarkRead, MarkUnread };

// One swept message as it was before the sweep.
struct SweptRow {
    std::string id;
    // The provider key: the channel id, ":" and the provider's external id.
    std::optional<std::string> key;
    std::optional<std::string> channel_id;
    std::optional<std::string> thread_id;
    std::string previous_status;
    bool previous_is_read = false;

    friend bool operator==(const SweptRow&, const SweptRow&) = default;
};

struct ChannelSweepSummary {
    std::string channel_id;
    // Swept messages of the channel, also those that got no provider action.
    std::uint32_t count = 0;
    // True when the channel's write-back was queued as batch actions.
    bool coalesced = false;

    friend bool operator==(const ChannelSweepSummary&, const ChannelSweepSummary&) = default;
};

struct SweepReceipt {
    // The journal row's id; also given when nothing was swept (no row exists then).
    std::string sweep_id;
    std::uint32_t affected = 0;
    // One per channel with swept messages, ascending byte order of the channel id; messages
    // without a channel count in `affected` only.
    std::vector<ChannelSweepSummary> per_channel;

    friend bool operator==(const SweepReceipt&, const SweepReceipt&) = default;
};

struct UndoReceipt {
    // True only when an undo was committed; false when there was nothing to undo (unknown id,
    // past the window, already undone).
    bool success = false;

    friend bool operator==(const UndoReceipt&, const UndoReceipt&) = default;
};

}  // namespace corvanta_core
