#include "device_sync/send_message.hpp"

#include "base/numeric.hpp"
#include "base/uuid.hpp"

#include <algorithm>
#include <utility>

namespace corvanta_core::device_sync {

std::expected<void, ConnectError> send_message(SyncSink& sink, SyncMessage message) {
    if (message.data.size() <= kMaxUnchunkedData) {
        return sink.send(std::move(message));
    }
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(ConnectError{
            {ConnectErrorKind::Stream, "no chunk message id: " + id.error().display(), {}}});
    }
    const crypto::Bytes data = std::move(message.data);
    const std::size_t chunks = (data.size() + kMaxUnchunkedData - 1) / kMaxUnchunkedData;
    message.message_id = std::move(*id);
    message.total_chunks = corvanta_base::numeric::saturating_cast<std::int32_t>(chunks);
    for (std::size_t index = 0; index < chunks; ++index) {
        SyncMessage chunk = message;
        chunk.chunk_index = corvanta_base::numeric::saturating_cast<std::int32_t>(index);
        const auto first = data.begin() + static_cast<std::ptrdiff_t>(index * kMaxUnchunkedData);
        const auto last = data.begin() + static_cast<std::ptrdiff_t>(std::min(
                                             data.size(), (index + 1) * kMaxUnchunkedData));
        chunk.data.assign(first, last);
        if (auto sent = sink.send(std::move(chunk)); !sent) {
            return sent;
        }
    }
    return {};
}

}  // namespace corvanta_core::device_sync
