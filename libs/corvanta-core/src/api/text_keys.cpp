/*
 * Offers the message_text helpers for addresses, phone numbers, names and recipient lists under
 * corvanta_core, with only standard types in the signatures. Most functions pass their arguments
 * straight on; two also turn message_text::Mailbox values into strings. No state is kept between
 * calls.
 */
#include "corvanta/text_keys.hpp"

#include "message_text/channel_normalization.hpp"
#include "message_text/message_recipients.hpp"

namespace corvanta_core {

std::optional<std::string> canonical_email(std::optional<std::string_view> raw) {
    // The qualifier is needed here and in the functions below: the bare name would find the
    // enclosing function and call it without end.
    return message_text::canonical_email(raw);
}

std::string extract_name(std::string_view raw) {
    return message_text::extract_name(raw);
}

std::optional<std::string> canonical_phone(std::optional<std::string_view> raw) {
    return message_text::canonical_phone(raw);
}

bool is_valid_email(std::optional<std::string_view> raw) {
    return message_text::is_valid_email(raw);
}

bool is_valid_phone(std::optional<std::string_view> raw) {
    return message_text::is_valid_phone(raw);
}

bool is_completed_report(std::string_view title) {
    return message_text::is_completed_report(title);
}

std::string extract_email(std::string_view raw) {
    return message_text::extract_email(raw);
}

std::vector<std::string> split_address_header(std::string_view header) {
    return message_text::split_address_header(header);
}

std::vector<std::string> split_typed_recipients(std::string_view text) {
    return message_text::split_typed_recipients(text);
}

std::string last_typed_recipient(std::string_view text) {
    return message_text::last_typed_recipient(text);
}

std::string recipient_address(std::string_view entry) {
    const std::optional<message_text::Mailbox> mailbox = message_text::read_recipient_entry(entry);
    // An entry that cannot be read gives an empty string, so callers test for empty and not for a
    // missing value as with canonical_email.
    return mailbox ? mailbox->address : std::string();
}

std::vector<std::string> readable_mailboxes(std::string_view header) {
    std::vector<std::string> out;
    // Keeps the order and any duplicates of read_mailboxes; if that finds none, the result is an
    // empty list.
    for (const message_text::Mailbox& mailbox : message_text::read_mailboxes(header)) {
        out.push_back(message_text::mailbox_text(mailbox));
    }
    return out;
}

std::vector<std::string> reply_recipients(std::optional<std::string_view> from,
                                          const std::vector<std::string>& to,
                                          const std::vector<std::string>& self_addresses) {
    return message_text::reply_recipients(from, to, self_addresses);
}

std::vector<std::string> reply_all_recipients(std::optional<std::string_view> from,
                                              const std::vector<std::string>& to,
                                              const std::vector<std::string>& cc,
                                              const std::vector<std::string>& self_addresses) {
    // The three lists have the same type, so the compiler does not notice if two of them are
    // swapped.
    return message_text::reply_all_recipients(from, to, cc, self_addresses);
}

std::optional<std::string> email_domain(std::optional<std::string_view> email) {
    return message_text::email_domain(email);
}

}  // namespace corvanta_core
