#include "mcp/peer_identity.hpp"

namespace corvanta_core::mcp {

std::string_view confidence_word(IdentityConfidence confidence) noexcept {
    switch (confidence) {
        case IdentityConfidence::Verified:
            return "verified";
        case IdentityConfidence::Unsigned:
            return "unsigned";
        case IdentityConfidence::Unknown:
            break;
    }
    return "unknown";
}

IdentityConfidence parse_confidence(std::string_view text) noexcept {
    if (text == "verified") {
        return IdentityConfidence::Verified;
    }
    if (text == "unsigned") {
        return IdentityConfidence::Unsigned;
    }
    return IdentityConfidence::Unknown;
}

}  // namespace corvanta_core::mcp
