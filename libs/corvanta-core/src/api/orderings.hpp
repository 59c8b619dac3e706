#pragma once

// Orderings and membership tests that core services share. Pure: each reads its input and
// changes nothing else. Every ordering is stable (equal elements keep their input order) and
// compares times in the IEEE total order (negative before positive, NaN after every number).

#include "store/automation/automation.hpp"
#include "store/mail/message.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sockaddr;

namespace corvanta_core::api {

// Oldest rule first, ties by id: the order of an automation pass.
void order_rules_for_pass(std::vector<store::AutomationRule>& rules);

// Newest message first, ties by id ascending.
void order_messages_for_pass(std::vector<store::Message>& messages);

// By start time (the first member) ascending; the second member is carried along.
template <class T>
void order_busy_intervals(std::vector<std::pair<double, T>>& intervals) {
    std::ranges::stable_sort(intervals, [](const auto& a, const auto& b) {
        return std::strong_order(a.first, b.first) < 0;
    });
}

// True when some pattern matches the host, in list order: an empty pattern matches; a pattern
// with a dot matches itself and its subdomains ("x.y" matches "x.y" and "a.x.y", not "ax.y"); a
// pattern without a dot matches any host containing it.
[[nodiscard]] bool host_matches_any(std::string_view host,
                                    const std::vector<std::string>& patterns);

// True when the conditions text of some rule contains the quoted key "age_days" (with its double
// quotes).
[[nodiscard]] bool rules_need_message_age(const std::vector<store::AutomationRule>& rules);

// True when one of the entity types is exactly "message".
[[nodiscard]] bool includes_message_entities(const std::vector<std::string>& entity_types);

// ---- public addresses (the guard of outgoing requests to hosts a message names) -------------

// One resolved IP address: four bytes for IPv4, sixteen for IPv6, in network order.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};

    [[nodiscard]] static std::optional<IpAddress> parse(std::string_view text);
    // From a resolver result (AF_INET or AF_INET6); none for another family.
    [[nodiscard]] static std::optional<IpAddress> from_sockaddr(const sockaddr* address);
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// False for "this network", private, loopback, CGNAT, link-local, multicast and reserved,
// benchmarking, documentation and 6to4-relay IPv4 ranges; IPv6 outside 2000::/3 (loopback,
// unspecified, unique-local, link-local, multicast, IPv4-compatible), documentation 2001:db8::/32,
// 6to4 2002::/16, Teredo 2001::/32, benchmarking 2001:2::/48, ORCHID 2001:10::/28 and
// 2001:20::/28; an IPv4-mapped IPv6 address (::ffff:a.b.c.d) is judged as its IPv4 address.
[[nodiscard]] bool is_public_address(const IpAddress& address);

// The first address that is not public, or none.
[[nodiscard]] std::optional<IpAddress> first_non_public_address(
    const std::vector<IpAddress>& addresses);

}  // namespace corvanta_core::api
