// libFuzzer target: opening arbitrary bytes never crashes and never yields plaintext without a
// valid tag; sealing then opening returns the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/envelope.hpp"

namespace env = corvanta_core::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const env::Bytes key(env::kKeyLen, 0x5A);
    const env::ByteView input(data, size);
    const env::EnvelopeContext ctx{"fuzz", "id", size,
                                   env::Bytes(data, data + (size < 8 ? size : 8))};
    if (env::decrypt_envelope(key, input).has_value()) {
        std::abort();
    }
    if (env::decrypt_with_context(key, input, ctx).has_value()) {
        std::abort();
    }

    auto sealed = env::encrypt_with_context(key, input, ctx);
    if (!sealed) {
        std::abort();
    }
    auto opened = env::decrypt_with_context(key, *sealed, ctx);
    if (!opened || *opened != env::Bytes(data, data + size)) {
        std::abort();
    }
    return 0;
}
