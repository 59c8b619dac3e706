/*
 * Brings e-mail addresses and phone numbers into one comparable form, judges whether they look
 * valid, and recognises titles that open with a word for finished work. The canonical functions
 * and the validity checks do not call each other and differ in strictness: `canonical_phone` skips
 * characters that `is_valid_phone` refuses. A canonical result therefore does not show that the
 * input was valid.
 */
#include "message_text/channel_normalization.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace text = corvanta_base::text;

namespace {

// The consumer mail provider whose addresses ignore dots in the local part, and its alias.
constexpr std::string_view kMainDomain = "gmail.com";
constexpr std::string_view kAliasDomain = "googlemail.com";

// A C0 control byte, DEL, or a C1 control (U+0080 to U+009F, UTF-8 "\xC2\x80" to "\xC2\x9F").
bool holds_control_character(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) {
            return true;
        }
        // The bound on `i + 1` keeps a text that ends in a lone 0xC2 from being read past its end.
        if (b == 0xC2 && i + 1 < s.size()) {
            const auto next = static_cast<unsigned char>(s[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

// Entries must be in lower case, since they are compared with a lower-cased word; the array size
// has to change along with the list.
constexpr std::array<std::string_view, 27> kCompletedWords = {
    "added",      "attached",  "charged",   "completed",  "confirmed", "created",  "detailed",
    "documented", "enclosed",  "included",  "issued",     "listed",    "noted",    "outlined",
    "paid",       "posted",    "processed", "provided",   "received",  "recorded", "sent",
    "shared",     "specified", "submitted", "summarized", "updated",   "uploaded",
};

// The apostrophe keeps a form such as "sent's" together as one word, which then does not match
// "sent".
bool is_word_char(char32_t cp) {
    return text::is_ascii_alpha(cp) || text::is_ascii_digit(cp) || cp == U'\'' ||
           text::is_alphanumeric(cp);
}

}  // namespace

std::optional<std::string> canonical_email(std::optional<std::string_view> raw) {
    if (!raw) {
        return std::nullopt;
    }
    const std::string lower = text::to_lower(text::trim_unicode_whitespace(*raw));
    if (lower.empty()) {
        return std::nullopt;
    }
    const std::size_t at = lower.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == lower.size()) {
        return std::nullopt;
    }
    std::string local = lower.substr(0, at);
    std::string domain = lower.substr(at + 1);
    if (const std::size_t plus = local.find('+'); plus != std::string::npos) {
        local.resize(plus);
    }
    // Must come before the dot rule, which tests for the main domain only; the other way round,
    // alias addresses would keep their dots.
    if (domain == kAliasDomain) {
        domain = kMainDomain;
    }
    if (domain == kMainDomain) {
        std::erase(local, '.');
    }
    if (local.empty()) {
        return std::nullopt;
    }
    return local + "@" + domain;
}

// Ten digits without a plus are taken as a number lacking its country code 1: "(555) 010-0199"
// gives "+15550100199". With a plus anywhere in the text the digits are kept as they are, so
// "+5550100199" stays unchanged. Other lengths just get the plus; none is refused for being short.
std::optional<std::string> canonical_phone(std::optional<std::string_view> raw) {
    if (!raw || raw->empty()) {
        return std::nullopt;
    }
    const bool has_plus = raw->find('+') != std::string_view::npos;
    std::string digits;
    for (char c : *raw) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    if (digits.size() == 10 && !has_plus) {
        return "+1" + digits;
    }
    return "+" + digits;
}

bool is_valid_email(std::optional<std::string_view> raw) {
    // Looks at the raw text before trimming, so an address followed by a line break is refused and
    // not quietly repaired.
    if (!raw || holds_control_character(*raw)) {
        return false;
    }
    const std::string_view s = text::trim_unicode_whitespace(*raw);
    if (s.empty()) {
        return false;
    }
    const std::size_t at = s.rfind('@');
    if (at == std::string_view::npos) {
        return false;
    }
    const std::string_view local = s.substr(0, at);
    const std::string_view host = s.substr(at + 1);
    if (local.empty() || local.find(' ') != std::string_view::npos) {
        return false;
    }
    if (host.empty() || host.find(' ') != std::string_view::npos) {
        return false;
    }
    const std::size_t dot = host.rfind('.');
    // A dot in first place leaves no name before the ending, as in "a@.com".
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::size_t tld_chars = 0;
    const text::CodePoints tld(host.substr(dot + 1));
    for (auto it = tld.begin(); it != tld.end(); ++it) {
        if (!it.valid() || !text::is_alphabetic(*it)) {
            return false;
        }
        ++tld_chars;
    }
    return tld_chars >= 2;
}

bool is_valid_phone(std::optional<std::string_view> raw) {
    if (!raw) {
        return false;
    }
    const std::string_view s = text::trim_unicode_whitespace(*raw);
    if (s.empty()) {
        return false;
    }
    std::size_t digits = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    // "555-0100" has exactly 7 digits and passes; there is no upper limit.
    return digits >= 7;
}

// Cuts out the first word and looks it up whole. For "  Sent: invoice" `start` is 2 and `end` is
// 6, giving "sent" and true, while "Unpaid bill" gives "unpaid" and false. `end` begins as the
// title's size for a word that runs to the end.
bool is_completed_report(std::string_view title) {
    std::size_t start = std::string_view::npos;
    std::size_t end = title.size();
    const text::CodePoints cps(title);
    for (auto it = cps.begin(); it != cps.end(); ++it) {
        // Invalid UTF-8 counts as a separator: it is skipped before the first word and ends the
        // word once begun.
        const bool word = it.valid() && is_word_char(*it);
        if (start == std::string_view::npos) {
            if (word) {
                start = it.offset();
            }
        } else if (!word) {
            end = it.offset();
            break;
        }
    }
    if (start == std::string_view::npos) {
        return false;
    }
    const std::string first = text::to_lower(title.substr(start, end - start));
    return std::find(kCompletedWords.begin(), kCompletedWords.end(), first) !=
           kCompletedWords.end();
}

}  // namespace corvanta_core::message_text
