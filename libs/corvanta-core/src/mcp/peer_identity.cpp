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

PeerIdentity PeerIdentity::unknown() {
    return PeerIdentity{"Unidentified program", "unknown", IdentityConfidence::Unknown,
                        "Corvanta could not determine what program this is."};
}

PeerIdentity PeerIdentity::unsigned_program(std::string_view path) {
    std::string_view name = path;
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
        name = path.substr(slash + 1);
    }
    if (name.empty()) {
        name = path;
    }
    return PeerIdentity{std::string(name), "path:" + std::string(path),
                        IdentityConfidence::Unsigned, "Unsigned program at " + std::string(path)};
}

bool PeerIdentity::approvable() const noexcept {
    return confidence != IdentityConfidence::Unknown && identifier != "unknown";
}

}  // namespace corvanta_core::mcp
