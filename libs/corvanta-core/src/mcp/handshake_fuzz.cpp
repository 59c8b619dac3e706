// Feeds arbitrary bytes to the reader of the bridge's handshake line. A line it accepts must be
// written back by the writer and read again as the same record; nothing may crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mcp/handshake.hpp"

namespace mcp = corvanta_core::mcp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    auto parsed = mcp::BridgeHandshake::parse(line);
    if (!parsed) {
        if (parsed.error().display().empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string written = parsed->to_line();
    auto again = mcp::BridgeHandshake::parse(written);
    if (!again || *again != *parsed || written.back() != '\n' ||
        written.find('\n') != written.size() - 1) {
        std::abort();
    }
    return 0;
}
