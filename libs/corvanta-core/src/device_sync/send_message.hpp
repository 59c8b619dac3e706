#pragma once

// Sending one frame on the device-sync stream: a frame whose `data` is longer than
// kMaxUnchunkedData goes as chunks of that size sharing a fresh `message_id`, so that no single
// frame carries more; the receiver puts them together again (chunking.hpp).

#include "device_sync/sync_transport.hpp"
#include "device_sync/wire.hpp"

#include <expected>

namespace corvanta_core::device_sync {

// Sends `message` unchanged when its `data` is at most kMaxUnchunkedData bytes. Otherwise sends
// ceil(length / kMaxUnchunkedData) copies of it, each with `message_id` a new random UUID
// (hyphenated, lower case), `total_chunks` their number, `chunk_index` 0, 1, ... and `data` the
// chunk's slice; every other field is repeated. Each send completes before the next starts; the
// first failure ends it with that error (the chunks after it are not sent).
[[nodiscard]] std::expected<void, ConnectError> send_message(SyncSink& sink, SyncMessage message);

}  // namespace corvanta_core::device_sync
