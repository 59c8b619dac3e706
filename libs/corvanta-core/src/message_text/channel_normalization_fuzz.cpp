// libFuzzer target: channel keys and checks never crash; keys are deterministic and stable
// under re-keying.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "message_text/channel_normalization.hpp"

namespace cn = corvanta_core::message_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto key = cn::canonical_email(input)) {
        if (key->empty() || key->find('@') == std::string_view::npos) {
            std::abort();
        }
        if (cn::canonical_email(input) != key) {
            std::abort();
        }
        // Removing dots or a tag can leave white space at an end of the key, which re-keying
        // would trim; any other key is its own key.
        if (corvanta_base::text::trim_unicode_whitespace(*key) == *key &&
            cn::canonical_email(*key) != key) {
            std::abort();
        }
    }
    if (const auto phone = cn::canonical_phone(input)) {
        if (phone->size() < 2 || (*phone)[0] != '+') {
            std::abort();
        }
        if (phone->find_first_not_of("0123456789", 1) != std::string_view::npos) {
            std::abort();
        }
        if (cn::canonical_phone(*phone) != phone) {
            std::abort();
        }
    }
    (void)cn::is_valid_email(input);
    (void)cn::is_valid_phone(input);
    (void)cn::is_completed_report(input);
    return 0;
}
