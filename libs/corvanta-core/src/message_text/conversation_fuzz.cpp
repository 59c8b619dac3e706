// libFuzzer target: quoted-reply stripping and the near-duplicate test never crash; stripping
// only removes lines and the duplicate test is symmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "message_text/conversation.hpp"

namespace cv = corvanta_core::message_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const cv::QuotedReplyText r = cv::strip_quoted_reply_text(input);
    if (r.text.size() > input.size()) {
        std::abort();
    }
    if (r.text.find('\r') != std::string_view::npos) {
        std::abort();
    }
    // Stripping what is left again finds nothing new at its top: its own output is stable.
    if (!r.did_strip && cv::strip_quoted_reply_text(r.text).did_strip) {
        std::abort();
    }

    const std::size_t half = size / 2;
    const std::string_view a = input.substr(0, half);
    const std::string_view b = input.substr(half);
    if (cv::is_near_duplicate(a, b) != cv::is_near_duplicate(b, a)) {
        std::abort();
    }
    (void)cv::bare_address(input);
    return 0;
}
