/*
 * Sorts rules and messages in place, answers small membership questions, and classifies IP
 * addresses as public or not. Addresses enter as text through parse or as resolver results through
 * from_sockaddr, and both produce the same IpAddress form. is_public_address judges that form,
 * sending plain and IPv4-mapped addresses through one IPv4 check, and first_non_public_address
 * applies it to a list. The functions share no state, so they can be called in any order.
 */
#include "api/orderings.hpp"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corvanta_core::api {

namespace {

bool in_range(std::uint8_t value, std::uint8_t low, std::uint8_t high) {
    return value >= low && value <= high;
}

bool is_public_v4(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    if (a == 0 || a == 10 || a == 127 || a >= 224) {
        return false;
    }
    if ((a == 100 && in_range(b, 64, 127)) || (a == 169 && b == 254) ||
        (a == 172 && in_range(b, 16, 31))) {
        return false;
    }
    if (a == 192 && ((b == 0 && (c == 0 || c == 2)) || b == 168 || (b == 88 && c == 99))) {
        return false;
    }
    if (a == 198 && (b == 18 || b == 19 || (b == 51 && c == 100))) {
        return false;
    }
    if (a == 203 && b == 0 && c == 113) {
        return false;
    }
    return true;
}

}  // namespace

void order_rules_for_pass(std::vector<store::AutomationRule>& rules) {
    std::ranges::stable_sort(rules, [](const auto& a, const auto& b) {
        // Plain < on doubles would break the sort's ordering requirement as soon as a NaN
        // appeared; strong_order gives NaN a fixed place. The id decides only when the times
        // compare equal.
        if (auto by_time = std::strong_order(a.created_at, b.created_at); by_time != 0) {
            return by_time < 0;
        }
        return a.id < b.id;
    });
}

void order_messages_for_pass(std::vector<store::Message>& messages) {
    std::ranges::stable_sort(messages, [](const auto& a, const auto& b) {
        // The operands are swapped to get descending time, which also puts a positive NaN
        // timestamp first. The id comparison below isn't swapped.
        if (auto by_time = std::strong_order(b.timestamp, a.timestamp); by_time != 0) {
            return by_time < 0;
        }
        return a.id < b.id;
    });
}

// Compares byte for byte, so host and patterns must already agree in letter case. An empty list
// matches nothing, unlike a list holding an empty pattern.
bool host_matches_any(std::string_view host, const std::vector<std::string>& patterns) {
    for (const std::string_view pattern : patterns) {
        if (pattern.empty()) {
            return true;
        }
        if (pattern.find('.') == std::string_view::npos) {
            if (host.find(pattern) != std::string_view::npos) {
                return true;
            }
            continue;
        }
        if (host == pattern) {
            return true;
        }
        // The strict size test keeps the index below from wrapping. For host "a.x.y" and pattern
        // "x.y" the index is 5 - 3 - 1 = 1, a dot; for "ax.y" it is 0, the letter a, so there is
        // no match.
        if (host.size() > pattern.size() && host.ends_with(pattern) &&
            host[host.size() - pattern.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

bool rules_need_message_age(const std::vector<store::AutomationRule>& rules) {
    return std::ranges::any_of(rules, [](const auto& rule) {
        // A text search, not a JSON parse: the quoted word counts wherever it stands in the
        // conditions.
        return rule.conditions.find("\"age_days\"") != std::string::npos;
    });
}

bool includes_message_entities(const std::vector<std::string>& entity_types) {
    return std::ranges::any_of(entity_types, [](const auto& t) { return t == "message"; });
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view doesn't promise.
    const std::string owned(text);
    IpAddress address;
    // IPv4 fills the first four bytes and leaves the other twelve zero, so the defaulted equality
    // can compare whole arrays.
    if (inet_pton(AF_INET, owned.c_str(), address.bytes.data()) == 1) {
        return address;
    }
    address.v6 = true;
    if (inet_pton(AF_INET6, owned.c_str(), address.bytes.data()) == 1) {
        return address;
    }
    return std::nullopt;
}

std::optional<IpAddress> IpAddress::from_sockaddr(const sockaddr* address) {
    if (address == nullptr) {
        return std::nullopt;
    }
    IpAddress out;
    if (address->sa_family == AF_INET) {
        sockaddr_in v4{};
        // Copying into a typed local avoids alignment and aliasing trouble. The caller's storage
        // must be as large as the structure its family names.
        std::memcpy(&v4, address, sizeof v4);
        std::memcpy(out.bytes.data(), &v4.sin_addr, 4);
        return out;
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, address, sizeof v6);
        out.v6 = true;
        std::memcpy(out.bytes.data(), &v6.sin6_addr, 16);
        return out;
    }
    return std::nullopt;
}

std::string IpAddress::to_string() const {
    // The buffer fits the longest IPv6 text with its terminator, and so IPv4 too. A failed
    // conversion gives an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

bool is_public_address(const IpAddress& address) {
    const auto& b = address.bytes;
    if (!address.v6) {
        return is_public_v4(b[0], b[1], b[2]);
    }
    // ::ffff:a.b.c.d: eighty zero bits, sixteen one bits, then the IPv4 address.
    const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](auto x) { return x == 0; }) &&
                        b[10] == 0xff && b[11] == 0xff;
    // Has to come before the 2000::/3 test, which would refuse every mapped address because its
    // leading bits are zero.
    if (mapped) {
        return is_public_v4(b[12], b[13], b[14]);
    }
    // Keeps the top three bits, which must be 001: 0x2a and 0x3f both reduce to 0x20 and pass,
    // while 0xfe reduces to 0xe0 and is refused.
    if ((b[0] & 0xe0) != 0x20) {
        return false;  // outside 2000::/3
    }
    if (b[0] == 0x20 && b[1] == 0x02) {
        return false;  // 2002::/16
    }
    if (b[0] == 0x20 && b[1] == 0x01) {
        if (b[2] == 0x0d && b[3] == 0xb8) {
            return false;  // 2001:db8::/32
        }
        if (b[2] == 0x00 && b[3] == 0x00) {
            return false;  // 2001::/32
        }
        if (b[2] == 0x00 && b[3] == 0x02 && b[4] == 0x00 && b[5] == 0x00) {
            return false;  // 2001:2::/48
        }
        // A /28 ends in the middle of b[3], so only its high half is compared: 2001:1f:: has 0x1f,
        // which reduces to 0x10 and is refused.
        if (b[2] == 0x00 && (b[3] & 0xf0) == 0x10) {
            return false;  // 2001:10::/28
        }
        if (b[2] == 0x00 && (b[3] & 0xf0) == 0x20) {
            return false;  // 2001:20::/28
        }
    }
    return true;
}

std::optional<IpAddress> first_non_public_address(const std::vector<IpAddress>& addresses) {
    for (const auto& address : addresses) {
        if (!is_public_address(address)) {
            return address;
        }
    }
    return std::nullopt;
}

}  // namespace corvanta_core::api
