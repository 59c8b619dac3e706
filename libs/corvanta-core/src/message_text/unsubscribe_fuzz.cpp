// libFuzzer target: list-unsubscribe parsing never crashes and returns only non-empty records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "message_text/unsubscribe.hpp"

namespace us = corvanta_core::message_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line (when there is one) is the post header, the rest the list header.
    const std::size_t nl = input.find('\n');
    const std::optional<std::string_view> post =
        nl == std::string_view::npos ? std::nullopt
                                     : std::optional<std::string_view>(input.substr(0, nl));
    const std::string_view header = nl == std::string_view::npos ? input : input.substr(nl + 1);

    if (const auto t = us::parse_list_unsubscribe(header, post)) {
        if (!t->one_click_url && !t->mailto_to && !t->mailto_subject && !t->mailto_body &&
            !t->browse_url) {
            std::abort();
        }
        if (t->one_click_url && !t->one_click_url->starts_with("https://")) {
            std::abort();
        }
        if (t->mailto_subject && !corvanta_base::text::is_valid_utf8(*t->mailto_subject)) {
            std::abort();
        }
        if (t->mailto_body && !corvanta_base::text::is_valid_utf8(*t->mailto_body)) {
            std::abort();
        }
    }
    return 0;
}
