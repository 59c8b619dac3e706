/*
 * Turns the two header values into one record of web and mail targets. The bracketed targets are
 * collected first, then visited in header order, and the first suitable one fills each role. Web
 * addresses are copied as written, while mail targets are split further into an address and
 * decoded parameters. The post header decides only whether an HTTPS target also counts as
 * one-click.
 */
#include "message_text/unsubscribe.hpp"

#include <vector>

#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace text = corvanta_base::text;

namespace {

// Must be lower-case, because only the received value is lower-cased before the comparison.
constexpr std::string_view kOneClick = "list-unsubscribe=one-click";

// The texts between "<" and ">", trimmed, non-empty. A "<" inside an open target restarts it;
// a target never closed is dropped.
std::vector<std::string_view> collect_targets(std::string_view header) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == '<') {
            start = i + 1;
        } else if (header[i] == '>' && start != std::string_view::npos) {
            const std::string_view t =
                text::trim_unicode_whitespace(header.substr(start, i - start));
            if (!t.empty()) {
                out.push_back(t);
            }
            start = std::string_view::npos;
        }
    }
    return out;
}

// "%XY" becomes the byte XY; any other "%" and "+" stay; the bytes are then read as UTF-8
// with ill-formed sequences replaced by U+FFFD.
std::string percent_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound is tested before the two digits are read, so a "%" with fewer than two
        // characters after it is copied as it stands. Decoded bytes are not scanned again: "%2541"
        // gives "%41".
        if (s[i] == '%' && i + 2 < s.size() && text::hex_digit_value(s[i + 1]) >= 0 &&
            text::hex_digit_value(s[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(text::hex_digit_value(s[i + 1]) * 16 +
                                              text::hex_digit_value(s[i + 2])));
            i += 2;
        } else {
            bytes.push_back(s[i]);
        }
    }
    // Repair has to wait for all the bytes, since one character can span several escapes: "%C3%A9"
    // is valid only as a pair.
    return text::repair_utf8(bytes);
}

bool unsubscribe_equals_ascii_ci(std::string_view s, std::string_view lower) {
    return text::ascii_lower(s) == lower;
}

// Fills the mail fields from a "mailto:" target; false when its address is empty.
bool take_mailto(std::string_view target, UnsubscribeTargets& out) {
    // The caller must have checked the "mailto:" prefix, as it is cut off by length alone. When
    // the address is empty, `out` is left untouched.
    const std::string_view rest = target.substr(std::string_view("mailto:").size());
    const std::size_t q = rest.find('?');
    const std::string_view address = rest.substr(0, q);
    if (address.empty()) {
        return false;
    }
    out.mailto_to = std::string(address);
    if (q == std::string_view::npos) {
        return true;
    }
    std::string_view query = rest.substr(q + 1);
    // Runs once more after the last "&", so the final parameter is read too. A repeated name
    // overwrites the earlier value, and one without "=" is skipped.
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view param = query.substr(0, amp);
        if (const std::size_t eq = param.find('='); eq != std::string_view::npos) {
            const std::string name = text::to_lower(param.substr(0, eq));
            if (name == "subject") {
                out.mailto_subject = percent_decode(param.substr(eq + 1));
            } else if (name == "body") {
                out.mailto_body = percent_decode(param.substr(eq + 1));
            }
        }
        if (amp == std::string_view::npos) {
            break;
        }
        query = query.substr(amp + 1);
    }
    return true;
}

}  // namespace

std::optional<UnsubscribeTargets> parse_list_unsubscribe(
    std::string_view list_unsubscribe, std::optional<std::string_view> list_unsubscribe_post) {
    const std::vector<std::string_view> targets = collect_targets(list_unsubscribe);
    if (targets.empty()) {
        return std::nullopt;
    }
    const bool one_click = list_unsubscribe_post &&
                           unsubscribe_equals_ascii_ci(
                               text::trim_unicode_whitespace(*list_unsubscribe_post), kOneClick);

    UnsubscribeTargets out;
    bool mail_taken = false;
    for (const std::string_view t : targets) {
        if (t.starts_with("https://")) {
            // The two web fields are filled independently: with an HTTP target before an HTTPS
            // one, browse_url takes the first and one_click_url the second.
            if (one_click && !out.one_click_url) {
                out.one_click_url = std::string(t);
            }
            if (!out.browse_url) {
                out.browse_url = std::string(t);
            }
        } else if (t.starts_with("http://")) {
            if (!out.browse_url) {
                out.browse_url = std::string(t);
            }
        } else if (t.starts_with("mailto:") && !mail_taken) {
            // Stays false after an empty address, so a later "mailto:" target still gets its turn.
            mail_taken = take_mailto(t, out);
        }
    }
    if (!out.one_click_url && !out.mailto_to && !out.mailto_subject && !out.mailto_body &&
        !out.browse_url) {
        return std::nullopt;
    }
    return out;
}

}  // namespace corvanta_core::message_text
