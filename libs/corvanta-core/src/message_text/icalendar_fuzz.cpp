// libFuzzer target: UID extraction from iCalendar text, Gmail payloads and Graph attachments
// never crashes; a found UID is never blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "message_text/icalendar.hpp"

namespace ic = corvanta_core::message_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const auto& uid :
         {ic::extract_icalendar_uid(input), ic::extract_uid_from_gmail_payload(input),
          ic::extract_uid_from_outlook_attachments(input)}) {
        if (uid && uid->empty()) {
            std::abort();
        }
    }
    return 0;
}
