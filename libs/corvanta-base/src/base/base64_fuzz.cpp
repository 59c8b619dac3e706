// libFuzzer target: both base64 decoders accept only canonical encodings (whatever decodes
// encodes back to the same text) and encoding round-trips any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/base64.hpp"

namespace b64 = corvanta_base::base64;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    const std::span<const std::uint8_t> bytes(data, size);

    if (auto d = b64::decode(s); d && b64::encode(*d) != s) {
        std::abort();
    }
    if (auto d = b64::decode_url(s); d && b64::encode_url(*d) != s) {
        std::abort();
    }
    auto round = b64::decode(b64::encode(bytes));
    if (!round || !std::equal(round->begin(), round->end(), bytes.begin(), bytes.end())) {
        std::abort();
    }
    auto round_url = b64::decode_url(b64::encode_url(bytes));
    if (!round_url ||
        !std::equal(round_url->begin(), round_url->end(), bytes.begin(), bytes.end())) {
        std::abort();
    }
    return 0;
}
