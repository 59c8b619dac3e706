#pragma once

// Reassembly of frames the relay split into chunks: pieces sharing a `message_id`, each with its
// `chunk_index` and the common `total_chunks`, are held until all are there and then handed on
// as one frame. Memory is bounded by a piece count per message, an age limit and a byte budget
// over all partial messages.
//
// One buffer belongs to one session and is used from its task only (no locking).

#include "device_sync/wire.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanta_core::device_sync {

inline constexpr std::int32_t kMaxChunks = 64;
inline constexpr std::chrono::seconds kPartialTtl{120};
inline constexpr std::uint64_t kMaxBufferedBytes = 33'554'432;

struct PartialMessage {
    // The first piece that arrived, with `data` and `message_id` emptied, `chunk_index` 0 and
    // `total_chunks` 1: the header of the reassembled frame.
    SyncMessage templ;
    // One slot per piece, as many as the first piece's `total_chunks`.
    std::vector<std::optional<crypto::Bytes>> pieces;
    std::chrono::steady_clock::time_point created_at;
    // Sum of the lengths of the pieces held.
    std::uint64_t buffered_bytes = 0;
    // Length of the texts and bytes the header holds; counted in the budget with the pieces, so
    // that headers of messages that never complete cannot grow without bound either.
    std::uint64_t header_bytes = 0;
};

class ChunkBuffer {
  public:
    // The whole frame to dispatch, or nothing when the frame was held or dropped. A frame with
    // `total_chunks` below 2 was never split and comes back unchanged.
    [[nodiscard]] std::optional<SyncMessage> accept_chunk(
        SyncMessage message,
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    // Discards every partial message.
    void clear() noexcept { partial_.clear(); }

    [[nodiscard]] std::size_t partial_count() const noexcept { return partial_.size(); }
    // The bytes the partial messages hold, as counted against kMaxBufferedBytes.
    [[nodiscard]] std::uint64_t held_bytes() const noexcept {
        std::uint64_t held = 0;
        for (const auto& [id, partial] : partial_) {
            held += partial.buffered_bytes + partial.header_bytes;
        }
        return held;
    }
    [[nodiscard]] const PartialMessage* find(const std::string& message_id) const;

  private:
    std::unordered_map<std::string, PartialMessage> partial_;
};

}  // namespace corvanta_core::device_sync
