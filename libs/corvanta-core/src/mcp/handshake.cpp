/*
 * Writes and reads the one-line JSON record with which a bridge introduces its client. to_line and
 * parse are the two directions and must agree on member names and confidence words. parse locates
 * the JSON values, then LineReader walks them from the outer record to the nested client, passing
 * the first fault up unchanged. Faults in the line become Malformed errors with a line and column;
 * a well-formed record with another version number becomes VersionMismatch.
 */
#include "mcp/handshake.hpp"

#include "base/json.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

namespace corvanta_core::mcp {

namespace ce = corvanta_base::error;
namespace json = corvanta_base::json;

ce::Format error_format(HandshakeErrorKind kind) noexcept {
    switch (kind) {
        case HandshakeErrorKind::Malformed:
            return ce::prefixed("malformed bridge handshake: ");
        case HandshakeErrorKind::VersionMismatch:
            // The message is "{bridge}, this build speaks v{ours}"; the cause stays empty.
            return ce::with_cause("bridge speaks handshake v",
                                  " — the bridge binary is from a different version of Corvanta");
    }
    // Reached only for a value outside the enumeration; with no default case, a compiler can warn
    // when a new kind is not handled.
    return ce::kPlain;
}

HandshakeError HandshakeError::malformed(std::string description) {
    HandshakeError e;
    e.kind = HandshakeErrorKind::Malformed;
    e.message = std::move(description);
    return e;
}

HandshakeError HandshakeError::version_mismatch(std::uint32_t bridge) {
    HandshakeError e;
    e.kind = HandshakeErrorKind::VersionMismatch;
    // Starts with the bare number because the prefix in error_format already ends in "v". If the
    // bridge sends 3 and this build has 2, the message is "3, this build speaks v2".
    e.message =
        std::to_string(bridge) + ", this build speaks v" + std::to_string(kHandshakeVersion);
    // Both numbers are also kept as fields, so a caller can compare them without reading the
    // message.
    e.bridge = bridge;
    e.ours = kHandshakeVersion;
    return e;
}

BridgeHandshake BridgeHandshake::create(PeerIdentity client) {
    // Stamps this build's own version, the one value that parse of the same build accepts.
    return BridgeHandshake{kHandshakeVersion, std::string(kBridgeVersion), std::move(client)};
}

std::string BridgeHandshake::to_line() const {
    json::Value client_object = json::Value::object();
    client_object.set("display_name", client.display_name);
    client_object.set("identifier", client.identifier);
    // Written as the word from confidence_word, which LineReader::confidence also compares
    // against, so the two sides cannot drift apart.
    client_object.set("confidence", confidence_word(client.confidence));
    client_object.set("detail", client.detail);
    json::Value record = json::Value::object();
    record.set("v", v);
    record.set("bridge_version", bridge_version);
    record.set("client", std::move(client_object));
    auto text = json::write_ordered(record);
    // If the record cannot be written, the line is a bare newline, which is not a JSON value.
    std::string line = text ? std::move(*text) : std::string();
    line += '\n';
    return line;
}

namespace {

// A value of the line and where it ends in it.
struct Node {
    // Both pointers are borrowed from the parse result, which must outlive the node. The readers
    // dereference them unchecked, so a node passed on needs both set.
    const json::Value* value = nullptr;
    const json::Locations* where = nullptr;
};

std::string_view found_kind(const json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::Null:
            return "null";
        case json::Value::Type::Bool:
            return "boolean";
        case json::Value::Type::Int:
        case json::Value::Type::UInt:
            return "integer";
        case json::Value::Type::Float:
            return "floating point number";
        case json::Value::Type::String:
            return "string";
        case json::Value::Type::Array:
            return "sequence";
        case json::Value::Type::Object:
            return "map";
    }
    return "value";
}

// An empty name stands for the outermost record, which is no field of anything, and adds nothing
// to the message.
std::string for_field(std::string_view field) {
    return field.empty() ? std::string() : " for field `" + std::string(field) + "`";
}

// Reads the records of one line; every fault names what was wrong and where, never a value.
class LineReader {
  public:
    // Keeps a view, not a copy. It must be the same text that was parsed, because fault offsets
    // are counted in it.
    explicit LineReader(std::string_view text) : text_(text) {}

    [[nodiscard]] HandshakeError fault_at(std::size_t offset, const std::string& what) const {
        const json::LineColumn at = json::line_column(text_, offset);
        return HandshakeError::malformed(what + " at line " + std::to_string(at.line) + " column " +
                                         std::to_string(at.column));
    }

    [[nodiscard]] HandshakeError type_fault(Node node, std::string_view expected,
                                            std::string_view field) const {
        // Points at the end of the offending value and names only its kind. A string in place of
        // the version reads "invalid type: string, expected u32 for field `v`".
        return fault_at(node.where->end, "invalid type: " + std::string(found_kind(*node.value)) +
                                             ", expected " + std::string(expected) +
                                             for_field(field));
    }

    // The members `names` of the record at `node`, in the order of `names`.
    template <std::size_t N>
    [[nodiscard]] std::expected<std::array<Node, N>, HandshakeError> members(
        Node node, const std::array<std::string_view, N>& names, std::string_view record,
        std::string_view field) const {
        // A record may come as an object with named members or as an array with its values in the
        // order of names. The optionals keep a member not found apart from one that is present.
        std::array<std::optional<Node>, N> found{};
        if (const json::Array* items = node.value->if_array()) {
            // Positions are all an array has to identify its members, so the length must match
            // exactly: a handshake array holds v, bridge_version and client, and two or four
            // elements are refused.
            if (items->size() != N) {
                return std::unexpected(
                    fault_at(node.where->end, "invalid length " + std::to_string(items->size()) +
                                                  ", expected " + std::string(record) + " with " +
                                                  std::to_string(N) + " elements"));
            }
            for (std::size_t i = 0; i < N; ++i) {
                found[i] = Node{&(*items)[i], &node.where->items[i]};
            }
        } else if (const json::Object* object = node.value->if_object()) {
            // The reader keeps one value per name and lists the names given again.
            for (const auto& [name, end] : node.where->repeated) {
                // Only a repeated name from names is a fault. Unknown members are ignored,
                // repeated or not, so a bridge may send additional ones.
                for (std::string_view known : names) {
                    if (name == known) {
                        return std::unexpected(
                            fault_at(end, "duplicate field `" + std::string(known) + "`"));
                    }
                }
            }
            // Locations are matched by position, so i must advance for unknown members too. If an
            // unknown member comes first in the iteration and `v` second, `v` takes items[1];
            // counting only known names would give it the wrong place.
            std::size_t i = 0;
            for (const auto& [name, value] : *object) {
                for (std::size_t k = 0; k < N; ++k) {
                    if (name == names[k]) {
                        found[k] = Node{&value, &node.where->items[i]};
                    }
                }
                ++i;
            }
        } else {
            return std::unexpected(type_fault(node, record, field));
        }
        std::array<Node, N> out{};
        for (std::size_t k = 0; k < N; ++k) {
            // Reports the first missing name in the order of names, so an empty client object
            // complains about `display_name`. A member set to null counts as present and fails
            // later with a type fault.
            if (!found[k]) {
                return std::unexpected(
                    fault_at(node.where->end, "missing field `" + std::string(names[k]) + "`"));
            }
            out[k] = *found[k];
        }
        return out;
    }

    [[nodiscard]] std::expected<std::string, HandshakeError> string(Node node,
                                                                    std::string_view field) const {
        if (const std::string* s = node.value->if_string()) {
            return *s;
        }
        return std::unexpected(type_fault(node, "a string", field));
    }

    [[nodiscard]] std::expected<std::uint32_t, HandshakeError> version(Node node) const {
        // Separates a wrong type from a wrong range: "1" in quotes is a type fault, while -1 is an
        // integer and gets the range message below.
        if (!node.value->is_integer()) {
            return std::unexpected(type_fault(node, "u32", "v"));
        }
        const std::int64_t* n = node.value->if_int();
        // The comparison is made in 64 bits, so nothing wraps before the cast: 4294967295 passes
        // and 4294967296 is refused. A null pointer here means an integer that is not available as
        // a signed 64-bit value.
        if (n == nullptr || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(
                fault_at(node.where->end,
                         "invalid value: integer out of range, expected u32" + for_field("v")));
        }
        return static_cast<std::uint32_t>(*n);
    }

    [[nodiscard]] std::expected<IdentityConfidence, HandshakeError> confidence(Node node) const {
        const std::string* word = node.value->if_string();
        if (word == nullptr) {
            return std::unexpected(type_fault(node, "enum IdentityConfidence", "confidence"));
        }
        // The word must match exactly, including case. A new confidence level has to be added to
        // this list and to the message below, or lines that carry it are refused.
        for (IdentityConfidence c : {IdentityConfidence::Unknown, IdentityConfidence::Unsigned,
                                     IdentityConfidence::Verified}) {
            if (*word == confidence_word(c)) {
                return c;
            }
        }
        return std::unexpected(fault_at(node.where->end,
                                        "unknown variant, expected one of `unknown`, `unsigned`, "
                                        "`verified`" +
                                            for_field("confidence")));
    }

    [[nodiscard]] std::expected<PeerIdentity, HandshakeError> identity(Node node) const {
        // The order is part of the format: it fixes the array form and the indexes used below. It
        // also decides which fault is reported when several fields are wrong, whatever their order
        // in the line.
        static constexpr std::array<std::string_view, 4> kNames = {"display_name", "identifier",
                                                                   "confidence", "detail"};
        auto m = members(node, kNames, "struct PeerIdentity", "client");
        if (!m) {
            return std::unexpected(std::move(m.error()));
        }
        PeerIdentity peer;
        auto display_name = string((*m)[0], kNames[0]);
        if (!display_name) {
            return std::unexpected(std::move(display_name.error()));
        }
        auto identifier = string((*m)[1], kNames[1]);
        if (!identifier) {
            return std::unexpected(std::move(identifier.error()));
        }
        auto confidence_value = confidence((*m)[2]);
        if (!confidence_value) {
            return std::unexpected(std::move(confidence_value.error()));
        }
        auto detail = string((*m)[3], kNames[3]);
        if (!detail) {
            return std::unexpected(std::move(detail.error()));
        }
        // Positional initialization, so the values must follow the member order of PeerIdentity;
        // the three strings could be swapped without a compile error.
        return PeerIdentity{std::move(*display_name), std::move(*identifier), *confidence_value,
                            std::move(*detail)};
    }

    [[nodiscard]] std::expected<BridgeHandshake, HandshakeError> handshake(Node node) const {
        static constexpr std::array<std::string_view, 3> kNames = {"v", "bridge_version", "client"};
        auto m = members(node, kNames, "struct BridgeHandshake", "");
        if (!m) {
            return std::unexpected(std::move(m.error()));
        }
        // Only the type and range are checked here. Whether the number is the supported one is
        // left to parse, after the whole record has been read.
        auto v = version((*m)[0]);
        if (!v) {
            return std::unexpected(std::move(v.error()));
        }
        auto bridge_version = string((*m)[1], kNames[1]);
        if (!bridge_version) {
            return std::unexpected(std::move(bridge_version.error()));
        }
        auto client = identity((*m)[2]);
        if (!client) {
            return std::unexpected(std::move(client.error()));
        }
        return BridgeHandshake{*v, std::move(*bridge_version), std::move(*client)};
    }

  private:
    std::string_view text_;
};

}  // namespace

std::expected<BridgeHandshake, HandshakeError> BridgeHandshake::parse(std::string_view line) {
    // Created before parsing because it also turns the JSON parser's own error offset into a line
    // and column.
    const LineReader reader(line);
    auto parsed = json::parse_located(line);
    if (!parsed) {
        return std::unexpected(reader.fault_at(parsed.error().offset, parsed.error().message));
    }
    // The nodes point into parsed, which lives until the function returns; the record owns copies
    // of its strings and does not depend on it.
    auto record = reader.handshake(Node{&parsed->value, &parsed->where});
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    // Compared last, so a version mismatch is reported only for a record of the expected shape. A
    // line with another version and no `client` is Malformed instead.
    if (record->v != kHandshakeVersion) {
        return std::unexpected(HandshakeError::version_mismatch(record->v));
    }
    return record;
}

}  // namespace corvanta_core::mcp
