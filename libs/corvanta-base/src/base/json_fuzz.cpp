// Reads arbitrary bytes as JSON; whatever is accepted must survive every writer: each output
// reads back to an equal value and writing that again gives the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"

namespace json = corvanta_base::json;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = json::parse(text);
    if (!value) {
        check(!value.error().message.empty());
        return 0;
    }
    for (auto* writer : {&json::write_sorted, &json::write_ordered, &json::write_pretty}) {
        auto written = (*writer)(*value);
        check(written.has_value());
        auto again = json::parse(*written);
        check(again.has_value());
        check(*again == *value);
        auto rewritten = (*writer)(*again);
        check(rewritten.has_value() && *rewritten == *written);
    }
    return 0;
}
