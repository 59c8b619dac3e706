/*
 * Collects the pieces of split frames and returns the joined frame once the last slot is filled. A
 * piece is checked, expired messages are dropped, room is made in the byte budget, and then the
 * piece is stored; later steps rely on the bounds the earlier ones set. The first piece to arrive
 * fixes the header, slot count and age of its message.
 */
#include "device_sync/chunking.hpp"

#include "base/logging.hpp"

#include <utility>

namespace corvanta_core::device_sync {

namespace {

constexpr std::string_view kChunkingLogTarget = "corvanta_core::sync::internal::chunking";

// Leaves out data, which is counted per piece, and message_id, which is emptied before this is
// called.
std::uint64_t header_size(const SyncMessage& m) {
    return m.entity_type.size() + m.entity_id.size() + m.error.size() + m.site_id.size();
}

}  // namespace

// The pointer lasts until the entry completes, expires, is evicted or is cleared.
const PartialMessage* ChunkBuffer::find(const std::string& message_id) const {
    auto it = partial_.find(message_id);
    return it == partial_.end() ? nullptr : &it->second;
}

std::optional<SyncMessage> ChunkBuffer::accept_chunk(SyncMessage message,
                                                     std::chrono::steady_clock::time_point now) {
    if (message.total_chunks < 2) {
        return message;
    }
    const auto total = static_cast<std::uint32_t>(message.total_chunks);
    // A negative index turns into a huge unsigned one, so -1 fails the index >= total check below.
    const auto index = static_cast<std::uint32_t>(message.chunk_index);
    auto malformed = [&] {
        corvanta_base::log::warn(
            kChunkingLogTarget, "InternalSync: dropping malformed chunk (id=" + message.message_id +
                                    ", index=" + std::to_string(message.chunk_index) +
                                    ", total=" + std::to_string(message.total_chunks) + ")");
        return std::nullopt;
    };
    if (total > static_cast<std::uint32_t>(kMaxChunks) || index >= total ||
        message.message_id.empty()) {
        return malformed();
    }

    // Runs before the lookup, so a piece arriving at exactly 120 seconds starts a new message.
    std::erase_if(partial_,
                  [&](const auto& entry) { return now - entry.second.created_at >= kPartialTtl; });

    // A later piece must also fit the slots the first piece fixed (its total may differ).
    if (auto existing = partial_.find(message.message_id);
        existing != partial_.end() && index >= existing->second.pieces.size()) {
        return malformed();
    }

    // Data only: a new message's header enters the sum on the next call.
    const std::uint64_t incoming = message.data.size();
    std::uint64_t held = 0;
    for (const auto& [id, partial] : partial_) {
        held += partial.buffered_bytes + partial.header_bytes;
    }
    while (held + incoming > kMaxBufferedBytes) {
        auto oldest = partial_.end();
        for (auto it = partial_.begin(); it != partial_.end(); ++it) {
            if (it->first != message.message_id &&
                (oldest == partial_.end() || it->second.created_at < oldest->second.created_at)) {
                oldest = it;
            }
        }
        if (oldest == partial_.end()) {
            // Only this piece's own message is left, and it is let through over budget.
            break;
        }
        corvanta_base::log::warn(kChunkingLogTarget,
                                 "InternalSync: evicting partial chunk buffer " + oldest->first +
                                     " (" + std::to_string(oldest->second.buffered_bytes) +
                                     "b) under memory pressure");
        held -= oldest->second.buffered_bytes + oldest->second.header_bytes;
        partial_.erase(oldest);
    }

    auto [it, created] = partial_.try_emplace(message.message_id);
    PartialMessage& partial = it->second;
    // Taken out before the rest of the message moves into the header.
    crypto::Bytes piece = std::move(message.data);
    if (created) {
        partial.templ = std::move(message);
        partial.templ.data.clear();
        partial.templ.message_id.clear();
        partial.templ.chunk_index = 0;
        partial.templ.total_chunks = 1;
        partial.pieces.resize(total);
        partial.created_at = now;
        partial.header_bytes = header_size(partial.templ);
    }
    std::optional<crypto::Bytes>& slot = partial.pieces[index];
    if (slot) {
        // A repeat replaces its piece: 10 bytes, then 4, leaves 4 counted.
        partial.buffered_bytes -= slot->size();
    }
    partial.buffered_bytes += piece.size();
    slot = std::move(piece);

    for (const auto& p : partial.pieces) {
        if (!p) {
            return std::nullopt;
        }
    }
    // Moved out before the erase below, which destroys what partial refers to.
    SyncMessage whole = std::move(partial.templ);
    whole.data.reserve(partial.buffered_bytes);
    for (const auto& p : partial.pieces) {
        whole.data.insert(whole.data.end(), p->begin(), p->end());
    }
    partial_.erase(it);
    return whole;
}

}  // namespace corvanta_core::device_sync
