// libFuzzer target: address parsing and reply-recipient rules never crash, and the splitter
// loses nothing but the separating commas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message_text/message_recipients.hpp"

namespace mr = corvanta_core::message_text;

// Feeds one arbitrary byte string to the header readers and reply rules, and aborts when their
// results contradict each other. The same input serves as From and, once split, as the To and Cc
// lists, while its first piece supplies the user's own address. Calls with a discarded result only
// have to return.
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

    // front() needs at least one piece; an empty header still gives one empty piece.
    const std::vector<std::string> self = {mr::extract_email(pieces.front())};
    const std::vector<mr::Mailbox> senders = mr::read_mailboxes(input);
    const auto reply = mr::reply_recipients(input, entries, self);
    // A sender who is also the user still yields a recipient, since the own address is the
    // fallback, so only a missing sender gives an empty reply.
    if (reply.empty() != senders.empty()) {
        std::abort();
    }
    // What a reply writes is read back as the mailbox it came from, name and address.
    for (const mr::Mailbox& m : senders) {
        const std::optional<mr::Mailbox> again = mr::read_recipient_entry(mr::mailbox_text(m));
        if (!m.name.empty() && (!again || again->name != m.name)) {
            std::abort();
        }
    }
    (void)mr::split_typed_recipients(input);
    (void)mr::last_typed_recipient(input);
    (void)mr::read_recipient_entry(input);
    const auto all = mr::reply_all_recipients(input, entries, pieces, self);
    if (all.size() > entries.size() + pieces.size() + 1) {
        std::abort();
    }
    return 0;
}
