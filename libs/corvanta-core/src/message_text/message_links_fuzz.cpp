// libFuzzer target: URL splitting, fallback labels and link extraction never crash; extracted
// links are at most twelve distinct http(s) URLs without tracking parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "message_text/message_links.hpp"

namespace ml = corvanta_core::message_text;
namespace text = corvanta_base::text;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto url = ml::parse_link_url(input)) {
        check(!url->authority.empty());
        check(url->path.empty() || url->path.front() == '/');
        check(text::is_valid_utf8(url->host));
    }
    const std::string label = ml::message_link_fallback_label(input);
    check(!label.empty() && text::is_valid_utf8(label));

    (void)ml::normalize_link_context(input);
    (void)ml::anchor_label(input);

    // The candidate readers end, and give only what they promise.
    ml::AnchorCandidates anchors(input);
    while (const auto anchor = anchors.next()) {
        check(anchor->url.scheme == "http" || anchor->url.scheme == "https");
    }
    check(!anchors.next());
    ml::BareUrlCandidates urls(input);
    while (const auto url = urls.next()) {
        check(url->scheme == "http" || url->scheme == "https");
    }
    check(!urls.next());
    ml::KeptQueryParams params(input);
    while (const auto param = params.next()) {
        check(param->find('&') == std::string_view::npos);
    }
    check(!params.next());

    // The same bytes as every source in turn.
    const std::size_t third = size / 3;
    const std::string_view a = input.substr(0, third);
    const std::string_view b = input.substr(third, third);
    const std::string_view c = input.substr(2 * third);
    for (const auto& links : {ml::extract_message_links(input, std::nullopt, "", ""),
                              ml::extract_message_links(std::nullopt, input, "", ""),
                              ml::extract_message_links(std::nullopt, std::nullopt, a, b),
                              ml::extract_message_links(a, b, c, c)}) {
        check(links.size() <= 12);
        std::set<std::string> seen;
        for (const auto& link : links) {
            check(seen.insert(link.url).second);
            check(link.url.starts_with("http://") || link.url.starts_with("https://"));
            check(text::is_valid_utf8(link.url));
            if (link.title) {
                check(text::length_chars(*link.title) <= 123);
            }
        }
    }
    return 0;
}
