// Reads arbitrary bytes as a snapshot of each record: whatever decodes must encode, and the
// encoding must decode to the same record. A decode failure always carries a message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "device_sync/record_json.hpp"

using namespace corvanta_core::device_sync;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

template <class R>
void round_trip(const RecordForm<R>& form, std::string_view text) {
    auto decoded = decode(form, text);
    if (!decoded) {
        check(!decoded.error().message.empty());
        return;
    }
    auto encoded = encode(form, *decoded);
    check(encoded.has_value());
    auto again = decode(form, *encoded);
    check(again.has_value() && *again == *decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip(channel_form(), text);
    round_trip(connection_form(), text);
    round_trip(message_form(), text);
    return 0;
}
