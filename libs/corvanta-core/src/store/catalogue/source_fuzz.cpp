// libFuzzer target: the token URL check never accepts a URL that is not https, that carries
// user information or white space; reading an OAuth configuration never fails with the URL in
// its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/catalogue/source.hpp"

using namespace corvanta_core::store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);

    if (is_acceptable_token_url(s)) {
        if (s.size() < 9) {
            std::abort();
        }
        for (std::size_t i = 0; i < 8; ++i) {
            const char c = s[i];
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != "https://"[i]) {
                std::abort();
            }
        }
        const std::string_view rest = s.substr(8);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        if (authority.empty() || authority.find('@') != std::string_view::npos) {
            std::abort();
        }
        for (char c : s) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u == 0x7f || c == '\\') {
                std::abort();
            }
        }
    }

    auto url = oauth_token_url(s);
    if (!url && url.error().display() != "invalid data: " + std::string(kTokenUrlRefused)) {
        std::abort();
    }
    return 0;
}
