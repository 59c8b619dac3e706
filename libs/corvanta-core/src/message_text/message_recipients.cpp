#include "message_text/message_recipients.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace text = corvanta_base::text;

namespace {

bool contains(std::span<const std::string> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Calls `fn` with each piece of an address-list header, in order. Only the separating commas
// (outside double quotes and angle brackets) are dropped, so every piece is a contiguous part
// of the header; the last piece is always passed, even when empty.
template <typename Fn>
void for_each_address_piece(std::string_view header, Fn fn) {
    bool quoted = false;
    bool angle = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '<') {
            angle = true;
        } else if (!quoted && c == '>') {
            angle = false;
        } else if (!quoted && !angle && c == ',') {
            fn(header.substr(start, i - start));
            start = i + 1;
        }
    }
    fn(header.substr(start));
}

}  // namespace

std::string extract_name(std::string_view raw) {
    const std::size_t lt = raw.find('<');
    if (lt == std::string_view::npos) {
        return std::string(raw);
    }
    const std::string_view name = text::trim_unicode_whitespace(raw.substr(0, lt));
    if (name.empty()) {
        return std::string(raw);
    }
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c != '"') {
            out.push_back(c);
        }
    }
    return out;
}

std::string extract_email(std::string_view raw) {
    std::string_view kept = raw;
    if (const std::size_t lt = raw.find('<'); lt != std::string_view::npos) {
        if (const std::size_t gt = raw.find('>', lt + 1); gt != std::string_view::npos) {
            kept = raw.substr(lt + 1, gt - lt - 1);
        }
    }
    return text::to_lower(text::trim_spaces_tabs(kept));
}

std::vector<std::string> parse_email_addresses(std::string_view header) {
    std::vector<std::string> out;
    for_each_address_piece(header, [&](std::string_view piece) { out.emplace_back(piece); });
    return out;
}

std::vector<std::string> split_address_header(std::string_view header) {
    std::vector<std::string> out;
    for_each_address_piece(header, [&](std::string_view piece) {
        const std::string_view trimmed = text::trim_unicode_whitespace(piece);
        if (!trimmed.empty()) {
            out.emplace_back(trimmed);
        }
    });
    return out;
}

std::optional<std::string> recover_external_id(std::optional<std::string_view> from_key) {
    if (!from_key) {
        return std::nullopt;
    }
    const std::size_t colon = from_key->find(':');
    if (colon == std::string_view::npos || colon + 1 == from_key->size()) {
        return std::nullopt;
    }
    return std::string(from_key->substr(colon + 1));
}

std::vector<std::string> reply_recipients(std::optional<std::string_view> from,
                                          std::span<const std::string> to,
                                          std::span<const std::string> self_addresses) {
    if (!from) {
        return {};
    }
    if (!contains(self_addresses, extract_email(*from))) {
        return {std::string(*from)};
    }
    std::vector<std::string> out;
    for (const std::string& entry : to) {
        if (!contains(self_addresses, extract_email(entry))) {
            out.push_back(entry);
        }
    }
    if (out.empty()) {
        out.emplace_back(*from);
    }
    return out;
}

std::vector<std::string> reply_all_recipients(std::optional<std::string_view> from,
                                              std::span<const std::string> to,
                                              std::span<const std::string> cc,
                                              std::span<const std::string> self_addresses) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    auto consider = [&](std::string_view entry) {
        std::string address = extract_email(entry);
        if (address.empty() || contains(self_addresses, address)) {
            return;
        }
        if (!seen.insert(std::move(address)).second) {
            return;
        }
        out.emplace_back(entry);
    };
    if (from) {
        consider(*from);
    }
    for (const std::string& entry : to) {
        consider(entry);
    }
    for (const std::string& entry : cc) {
        consider(entry);
    }
    return out;
}

std::optional<std::string> email_domain(std::optional<std::string_view> email) {
    if (!email) {
        return std::nullopt;
    }
    const std::string_view trimmed = text::trim_unicode_whitespace(*email);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const std::size_t at = trimmed.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == trimmed.size()) {
        return std::nullopt;
    }
    if (trimmed.find('@', at + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    return text::to_lower(trimmed.substr(at + 1));
}

}  // namespace corvanta_core::message_text
