// Reads arbitrary bytes as a capability configuration and as a channel sync state document.
// Whatever happens, nothing crashes and a refusal has a message; a state document that reads
// writes back to a text that reads to the same document again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "provider_config/capability_config.hpp"
#include "provider_config/channel_state.hpp"

namespace pc = corvanta_core::provider_config;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = pc::CapabilityConfig::deserialize(text);
    if (!config) {
        check(!config.error().message.empty());
        check(config.error().line >= 1);
    }
    auto state = pc::ChannelState::deserialize(text);
    if (state) {
        const std::string written = state->serialize();
        auto again = pc::ChannelState::deserialize(written);
        check(again.has_value());
        check(again->serialize() == written);
    } else {
        check(!state.error().message.empty());
    }
    return 0;
}
