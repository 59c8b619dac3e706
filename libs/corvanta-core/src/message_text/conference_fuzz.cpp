// libFuzzer target: conference link detection and join actions never crash; a join action
// opens only web links or a provider's native scheme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message_text/conference.hpp"

namespace cf = corvanta_core::message_text;

// Both functions get the same raw bytes, which need not be valid UTF-8. A broken promise ends in
// abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto p = cf::detect_conference_provider(input)) {
        if (p->deep_link.empty() || input.find("://") == std::string_view::npos) {
            std::abort();
        }
    }
    if (const auto a = cf::conference_join_action(input)) {
        const std::string_view url = a->url;
        if (url.empty() || url.find("://") == std::string_view::npos) {
            std::abort();
        }
        std::string lower(url.substr(0, 10));
        for (char& c : lower) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        // Web links keep the case of the input, so they are compared in lower case; the native
        // schemes are written by the code itself and must match exactly.
        const bool web = lower.starts_with("http://") || lower.starts_with("https://") ||
                         url.starts_with("zoommtg://") || url.starts_with("msteams://");
        if (!web) {
            std::abort();
        }
    }
    return 0;
}
