#include "device_sync/wire.hpp"

#include "base/text.hpp"

#include <array>
#include <utility>

namespace corvanta_core::device_sync {

namespace {

constexpr std::uint32_t kVarint = 0;
constexpr std::uint32_t kFixed64 = 1;
constexpr std::uint32_t kLengthDelimited = 2;
constexpr std::uint32_t kFixed32 = 5;
constexpr std::size_t kMaxVarintBytes = 10;
constexpr std::uint64_t kMaxFieldNumber = (1U << 29U) - 1U;

void put_varint(crypto::Bytes& out, std::uint64_t value) {
    while (value >= 0x80U) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80U));
        value >>= 7U;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_key(crypto::Bytes& out, std::uint32_t field, std::uint32_t wire_type) {
    put_varint(out, (static_cast<std::uint64_t>(field) << 3U) | wire_type);
}

// int32 and int64 alike: the two's complement of the value sign-extended to 64 bits.
void put_int(crypto::Bytes& out, std::uint32_t field, std::int64_t value) {
    if (value != 0) {
        put_key(out, field, kVarint);
        put_varint(out, static_cast<std::uint64_t>(value));
    }
}

void put_bool(crypto::Bytes& out, std::uint32_t field, bool value) {
    if (value) {
        put_key(out, field, kVarint);
        out.push_back(1);
    }
}

void put_bytes(crypto::Bytes& out, std::uint32_t field, std::span<const std::uint8_t> value) {
    if (!value.empty()) {
        put_key(out, field, kLengthDelimited);
        put_varint(out, value.size());
        out.insert(out.end(), value.begin(), value.end());
    }
}

void put_text(crypto::Bytes& out, std::uint32_t field, std::string_view value) {
    put_bytes(out, field,
              std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

WireError fail(WireErrorKind kind, std::string message) {
    WireError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] bool done() const { return pos_ == bytes_.size(); }

    std::expected<std::uint64_t, WireError> varint(std::string_view what) {
        std::uint64_t value = 0;
        for (std::size_t n = 0; n < kMaxVarintBytes; ++n) {
            if (pos_ == bytes_.size()) {
                return std::unexpected(
                    fail(WireErrorKind::Truncated, "truncated " + std::string(what)));
            }
            const std::uint8_t b = bytes_[pos_++];
            value |= static_cast<std::uint64_t>(b & 0x7FU) << (7U * n);
            if ((b & 0x80U) == 0) {
                return value;
            }
        }
        return std::unexpected(fail(WireErrorKind::MalformedKey,
                                    "varint longer than 10 bytes in " + std::string(what)));
    }

    // The payload of a length-delimited value; the declared length is checked against what is
    // left, so a huge length allocates nothing.
    std::expected<std::span<const std::uint8_t>, WireError> delimited(std::uint32_t field) {
        auto length = varint("length");
        if (!length) {
            return std::unexpected(std::move(length.error()));
        }
        if (*length > bytes_.size() - pos_) {
            return std::unexpected(
                fail(WireErrorKind::Truncated, "field " + std::to_string(field) + " declares " +
                                                   std::to_string(*length) + " bytes, " +
                                                   std::to_string(bytes_.size() - pos_) + " left"));
        }
        auto out = bytes_.subspan(pos_, static_cast<std::size_t>(*length));
        pos_ += out.size();
        return out;
    }

    std::expected<void, WireError> skip_fixed(std::size_t width, std::uint32_t field) {
        if (width > bytes_.size() - pos_) {
            return std::unexpected(
                fail(WireErrorKind::Truncated, "truncated field " + std::to_string(field)));
        }
        pos_ += width;
        return {};
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

enum class FieldKind { Int32, Int64, Bool, Text, Blob };

constexpr std::array<FieldKind, 19> kFieldKinds = {
    FieldKind::Int32,  // 0: unused
    FieldKind::Int32,  // 1 type
    FieldKind::Text,   // 2 entity_type
    FieldKind::Text,   // 3 entity_id
    FieldKind::Int64,  // 4 timestamp
    FieldKind::Blob,   // 5 data
    FieldKind::Int64,  // 6 last_sync_timestamp
    FieldKind::Text,   // 7 error
    FieldKind::Int32,  // 8 ack_count
    FieldKind::Int64,  // 9 last_changeset_version
    FieldKind::Blob,   // 10 site_id
    FieldKind::Int32,  // 11 chunk_index
    FieldKind::Int32,  // 12 total_chunks
    FieldKind::Text,   // 13 message_id
    FieldKind::Int64,  // 14 relay_sequence
    FieldKind::Bool,   // 15 checkpoint_required
    FieldKind::Int64,  // 16 checkpoint_coverage_sequence
    FieldKind::Int32,  // 17 sync_protocol_version
    FieldKind::Bool,   // 18 checkpoint_candidate
};

std::int64_t* int64_field(SyncMessage& m, std::uint32_t field) {
    switch (field) {
        case 4:
            return &m.timestamp;
        case 6:
            return &m.last_sync_timestamp;
        case 9:
            return &m.last_changeset_version;
        case 14:
            return &m.relay_sequence;
        case 16:
            return &m.checkpoint_coverage_sequence;
        default:
            return nullptr;
    }
}

std::int32_t* int32_field(SyncMessage& m, std::uint32_t field) {
    switch (field) {
        case 8:
            return &m.ack_count;
        case 11:
            return &m.chunk_index;
        case 12:
            return &m.total_chunks;
        case 17:
            return &m.sync_protocol_version;
        default:
            return nullptr;
    }
}

std::string* text_field(SyncMessage& m, std::uint32_t field) {
    switch (field) {
        case 2:
            return &m.entity_type;
        case 3:
            return &m.entity_id;
        case 7:
            return &m.error;
        case 13:
            return &m.message_id;
        default:
            return nullptr;
    }
}

}  // namespace

std::string type_name(SyncMessageType type) {
    switch (type) {
        case SyncMessageType::Handshake:
            return "Handshake";
        case SyncMessageType::Ack:
            return "Ack";
        case SyncMessageType::Error:
            return "Error";
        case SyncMessageType::Ping:
            return "Ping";
        case SyncMessageType::Pong:
            return "Pong";
        case SyncMessageType::Upsert:
            return "Upsert";
        case SyncMessageType::Delete:
            return "Delete";
        case SyncMessageType::Ready:
            return "Ready";
    }
    return std::to_string(std::to_underlying(type));
}

corvanta_base::error::Format error_format(WireErrorKind) noexcept {
    return corvanta_base::error::prefixed("decode sync message: ");
}

crypto::Bytes encode(const SyncMessage& m) {
    crypto::Bytes out;
    out.reserve(64 + m.data.size() + m.site_id.size() + m.entity_type.size() + m.entity_id.size() +
                m.error.size() + m.message_id.size());
    put_int(out, 1, std::to_underlying(m.type));
    put_text(out, 2, m.entity_type);
    put_text(out, 3, m.entity_id);
    put_int(out, 4, m.timestamp);
    put_bytes(out, 5, m.data);
    put_int(out, 6, m.last_sync_timestamp);
    put_text(out, 7, m.error);
    put_int(out, 8, m.ack_count);
    put_int(out, 9, m.last_changeset_version);
    put_bytes(out, 10, m.site_id);
    put_int(out, 11, m.chunk_index);
    put_int(out, 12, m.total_chunks);
    put_text(out, 13, m.message_id);
    put_int(out, 14, m.relay_sequence);
    put_bool(out, 15, m.checkpoint_required);
    put_int(out, 16, m.checkpoint_coverage_sequence);
    put_int(out, 17, m.sync_protocol_version);
    put_bool(out, 18, m.checkpoint_candidate);
    return out;
}

std::expected<SyncMessage, WireError> decode(std::span<const std::uint8_t> bytes) {
    SyncMessage m;
    Reader in(bytes);
    while (!in.done()) {
        auto key = in.varint("key");
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        const std::uint64_t number = *key >> 3U;
        const auto wire_type = static_cast<std::uint32_t>(*key & 7U);
        if (number == 0 || number > kMaxFieldNumber) {
            return std::unexpected(
                fail(WireErrorKind::MalformedKey, "field number " + std::to_string(number)));
        }
        if (wire_type != kVarint && wire_type != kFixed64 && wire_type != kLengthDelimited &&
            wire_type != kFixed32) {
            // Groups (3, 4) have no place in this message; 6 and 7 do not exist.
            return std::unexpected(fail(
                WireErrorKind::MalformedKey,
                "wire type " + std::to_string(wire_type) + " of field " + std::to_string(number)));
        }
        const auto field = static_cast<std::uint32_t>(number);
        if (field >= kFieldKinds.size()) {
            // An unknown field: skipped by its wire type.
            std::expected<void, WireError> skipped;
            switch (wire_type) {
                case kVarint: {
                    auto v = in.varint("value");
                    if (!v) {
                        skipped = std::unexpected(std::move(v.error()));
                    }
                    break;
                }
                case kFixed64:
                    skipped = in.skip_fixed(8, field);
                    break;
                case kFixed32:
                    skipped = in.skip_fixed(4, field);
                    break;
                default: {
                    auto v = in.delimited(field);
                    if (!v) {
                        skipped = std::unexpected(std::move(v.error()));
                    }
                    break;
                }
            }
            if (!skipped) {
                return std::unexpected(std::move(skipped.error()));
            }
            continue;
        }
        const FieldKind kind = kFieldKinds[field];
        const bool delimited = kind == FieldKind::Text || kind == FieldKind::Blob;
        if (wire_type != (delimited ? kLengthDelimited : kVarint)) {
            return std::unexpected(fail(
                WireErrorKind::WrongWireType,
                "wire type " + std::to_string(wire_type) + " of field " + std::to_string(field)));
        }
        if (delimited) {
            auto value = in.delimited(field);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            if (kind == FieldKind::Blob) {
                crypto::Bytes& target = field == 5 ? m.data : m.site_id;
                target.assign(value->begin(), value->end());
            } else {
                std::string_view text(reinterpret_cast<const char*>(value->data()), value->size());
                if (!corvanta_base::text::is_valid_utf8(text)) {
                    return std::unexpected(
                        fail(WireErrorKind::InvalidUtf8,
                             "field " + std::to_string(field) + " is not valid UTF-8"));
                }
                text_field(m, field)->assign(text);
            }
            continue;
        }
        auto value = in.varint("value");
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        switch (kind) {
            case FieldKind::Int64:
                *int64_field(m, field) = static_cast<std::int64_t>(*value);
                break;
            case FieldKind::Bool:
                (field == 15 ? m.checkpoint_required : m.checkpoint_candidate) = *value != 0;
                break;
            default: {
                // int32: the low 32 bits, as the standard decoders take them.
                const auto narrow = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
                if (field == 1) {
                    m.type = static_cast<SyncMessageType>(narrow);
                } else {
                    *int32_field(m, field) = narrow;
                }
                break;
            }
        }
    }
    return m;
}

crypto::EnvelopeContext entity_context(std::string_view entity_type, std::string_view entity_id) {
    return crypto::EnvelopeContext{std::string(entity_type), std::string(entity_id), 0, {}};
}

crypto::EnvelopeContext delete_context(std::string_view entity_type, std::string_view entity_id,
                                       std::int64_t version) {
    constexpr std::string_view kExtra = "delete";
    return crypto::EnvelopeContext{std::string(entity_type), std::string(entity_id),
                                   static_cast<std::uint64_t>(version),
                                   crypto::Bytes(kExtra.begin(), kExtra.end())};
}

crypto::EnvelopeContext changeset_context(std::int64_t last_changeset_version,
                                          std::span<const std::uint8_t> site_id) {
    return crypto::EnvelopeContext{std::string(kChangesetEntity), std::string(),
                                   static_cast<std::uint64_t>(last_changeset_version),
                                   crypto::Bytes(site_id.begin(), site_id.end())};
}

crypto::EnvelopeContext checkpoint_context(std::int64_t coverage_sequence,
                                           std::span<const std::uint8_t> site_id) {
    return crypto::EnvelopeContext{std::string(kCheckpointEntity), std::string(),
                                   static_cast<std::uint64_t>(coverage_sequence),
                                   crypto::Bytes(site_id.begin(), site_id.end())};
}

}  // namespace corvanta_core::device_sync
