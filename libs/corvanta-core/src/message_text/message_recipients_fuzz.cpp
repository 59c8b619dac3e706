// libFuzzer target: address parsing and reply-recipient rules never crash, and the splitter
// loses nothing but the separating commas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "message_text/message_recipients.hpp"

namespace mr = corvanta_core::message_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> pieces = mr::parse_email_addresses(input);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            joined.push_back(',');
        }
        joined += pieces[i];
    }
    if (joined != input) {
        std::abort();
    }

    const std::vector<std::string> entries = mr::split_address_header(input);
    for (const std::string& e : entries) {
        if (e.empty()) {
            std::abort();
        }
    }
    (void)mr::extract_name(input);
    (void)mr::extract_email(input);
    (void)mr::recover_external_id(input);
    (void)mr::email_domain(input);

    const std::vector<std::string> self = {mr::extract_email(pieces.front())};
    const auto reply = mr::reply_recipients(input, entries, self);
    if (reply.empty()) {
        std::abort();
    }
    const auto all = mr::reply_all_recipients(input, entries, pieces, self);
    if (all.size() > entries.size() + pieces.size() + 1) {
        std::abort();
    }
    return 0;
}
