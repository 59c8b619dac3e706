// Reads arbitrary bytes as a sync frame: whatever decodes must encode to bytes that decode to the
// same frame, and a failure always carries a message. Decoded frames then go through a chunk
// buffer, which must never fault whatever their chunk fields say.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device_sync/chunking.hpp"
#include "device_sync/wire.hpp"

using namespace corvanta_core::device_sync;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ChunkBuffer buffer;
    auto decoded = decode(std::span(data, size));
    if (!decoded) {
        check(!decoded.error().message.empty());
        return 0;
    }
    auto again = decode(encode(*decoded));
    check(again.has_value() && *again == *decoded);
    if (auto whole = buffer.accept_chunk(std::move(*decoded))) {
        check(whole->total_chunks < 2);
    }
    return 0;
}
