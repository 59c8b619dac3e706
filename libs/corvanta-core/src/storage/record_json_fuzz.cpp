// Reads arbitrary bytes as a snapshot of each record: whatever decodes must encode, and the
// encoding must decode to the same record. A decode failure always carries a message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/record_json.hpp"

namespace record_json = corvanta_core::storage::record_json;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

template <class R>
void round_trip(const record_json::RecordForm<R>& form, std::string_view text) {
    auto decoded = record_json::decode(form, text);
    if (!decoded) {
        check(!decoded.error().message.empty());
        return;
    }
    auto encoded = record_json::encode(form, *decoded);
    check(encoded.has_value());
    auto again = record_json::decode(form, *encoded);
    check(again.has_value() && *again == *decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip(record_json::channel_form(), text);
    round_trip(record_json::connection_form(), text);
    round_trip(record_json::message_form(), text);
    return 0;
}
