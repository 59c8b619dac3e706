#pragma once

// The frame of the device-sync stream: `SyncMessage`, its protocol-buffers encoding (written and
// read here field by field, with the standard wire rules), and the encryption contexts that bind
// a frame's sealed `data` to the frame's own fields.
//
// Decoding never allocates more than the input holds: a declared length is checked against the
// bytes left before anything is copied.

#include "base/error.hpp"
#include "crypto/envelope.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvanta_core::device_sync {

// The frame types (field 1). Values outside the enumeration survive decoding as their number.
enum class SyncMessageType : std::int32_t {
    Handshake = 0,
    Ack = 1,
    Error = 2,
    Ping = 3,
    Pong = 4,
    Upsert = 5,
    Delete = 6,
    Ready = 7,
};

// "Handshake" ... "Ready"; the decimal number for a value outside the enumeration.
[[nodiscard]] std::string type_name(SyncMessageType type);

// One frame, in both directions. Every field is optional on the wire: a zero, false or empty
// value is not written.
struct SyncMessage {
    SyncMessageType type = SyncMessageType::Handshake;  // 1
    std::string entity_type;                            // 2
    std::string entity_id;                              // 3
    std::int64_t timestamp = 0;                         // 4
    crypto::Bytes data;                                 // 5
    std::int64_t last_sync_timestamp = 0;               // 6
    std::string error;                                  // 7
    std::int32_t ack_count = 0;                         // 8
    std::int64_t last_changeset_version = 0;            // 9
    crypto::Bytes site_id;                              // 10
    std::int32_t chunk_index = 0;                       // 11
    std::int32_t total_chunks = 0;                      // 12
    std::string message_id;                             // 13
    std::int64_t relay_sequence = 0;                    // 14
    bool checkpoint_required = false;                   // 15
    std::int64_t checkpoint_coverage_sequence = 0;      // 16
    std::int32_t sync_protocol_version = 0;             // 17
    bool checkpoint_candidate = false;                  // 18

    friend bool operator==(const SyncMessage&, const SyncMessage&) = default;
};

// The largest encoded frame either side sends or accepts.
inline constexpr std::size_t kMaxFrameBytes = 4'194'304;
// A frame whose `data` is longer travels as chunks.
inline constexpr std::size_t kMaxUnchunkedData = 1'048'576;
// The protocol version this device speaks.
inline constexpr std::int32_t kSyncProtocolVersion = 2;

enum class WireErrorKind {
    // The bytes end inside a key or a value.
    Truncated,
    // A key with field number 0, a varint longer than 10 bytes, or a wire type that is not one
    // of 0, 1, 2 and 5.
    MalformedKey,
    // A known field with another wire type than its own.
    WrongWireType,
    // A string field (2, 3, 7, 13) that is not UTF-8.
    InvalidUtf8,
};

// "decode sync message: " followed by the message.
[[nodiscard]] corvanta_base::error::Format error_format(WireErrorKind kind) noexcept;

struct WireError : corvanta_base::error::Error<WireErrorKind> {};

// The standard encoding: fields in ascending number, each only when not at its default.
[[nodiscard]] crypto::Bytes encode(const SyncMessage& message);
// The standard decoding: fields in any order, unknown ones skipped by their wire type, the last
// of a repeated field kept.
[[nodiscard]] std::expected<SyncMessage, WireError> decode(std::span<const std::uint8_t> bytes);

// Encryption contexts of the sealed payloads.
// Entity snapshots: kind = entity type, id = entity id, sequence 0, no extra bytes.
[[nodiscard]] crypto::EnvelopeContext entity_context(std::string_view entity_type,
                                                     std::string_view entity_id);
// Deletes: as the snapshot of the entity, with the extra bytes "delete", so that neither seal
// opens as the other, and sequence = the frame's `timestamp`: the version of the row the delete
// removed (its `updated_at` in Unix milliseconds, as a snapshot carries it; devices before
// versioned deletes sent the moment of the delete there), so that the seal opens only as the
// delete of that version and a relay can neither move it nor drop it. The sealed text is empty.
// Devices before this binding sealed every delete with sequence 0 and sent no timestamp:
// `version` 0 is their context.
[[nodiscard]] crypto::EnvelopeContext delete_context(std::string_view entity_type,
                                                     std::string_view entity_id,
                                                     std::int64_t version);
// Change sets: kind "changeset", sequence = the frame's `last_changeset_version`, extra = the
// frame's `site_id`.
[[nodiscard]] crypto::EnvelopeContext changeset_context(std::int64_t last_changeset_version,
                                                        std::span<const std::uint8_t> site_id);
// Checkpoints: kind "changeset_checkpoint", sequence = the frame's
// `checkpoint_coverage_sequence`, extra = the frame's `site_id`.
[[nodiscard]] crypto::EnvelopeContext checkpoint_context(std::int64_t coverage_sequence,
                                                         std::span<const std::uint8_t> site_id);

inline constexpr std::string_view kChangesetEntity = "changeset";
inline constexpr std::string_view kCheckpointEntity = "changeset_checkpoint";

}  // namespace corvanta_core::device_sync
