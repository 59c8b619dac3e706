/*
 * Pins the byte format of sync frames and the contexts that bind sealed payloads to them.
 * Hand-written byte sequences are compared with what `encode` writes and are also given to
 * `decode`, so a mistake shared by both directions cannot hide behind a round trip. Other cases
 * feed `decode` valid but unusual input, broken input and every proper prefix of a full frame. The
 * sealing tests change one part of a context at a time and expect the payload not to open.
 */
#include "device_sync/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using crypto::Bytes;

// Takes `int` so that hex values and character literals can share one list; the cast keeps only
// the low eight bits, so values belong in 0 to 255.
Bytes wire_bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

Bytes text_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Gives each field a value other than its default, because a default is not written and would go
// untested. A field added to `SyncMessage` needs a value here too, or the round-trip and prefix
// tests will pass without covering it.
SyncMessage every_field() {
    SyncMessage m;
    m.type = SyncMessageType::Ready;
    m.entity_type = "message";
    m.entity_id = "m-1";
    m.timestamp = 1'700'000'000'123;
    m.data = wire_bytes({0, 1, 2, 0xFF});
    // A negative value takes the full ten-byte varint.
    m.last_sync_timestamp = -5;
    m.error = "relay says no";
    m.ack_count = 3;
    m.last_changeset_version = 42;
    m.site_id = Bytes(16, 0xAB);
    m.chunk_index = 2;
    m.total_chunks = 7;
    m.message_id = "chunks-1";
    // Wider than 32 bits, so a codec that narrowed this field would fail the round trip.
    m.relay_sequence = 1LL << 40;
    m.checkpoint_required = true;
    m.checkpoint_coverage_sequence = 99;
    m.sync_protocol_version = kSyncProtocolVersion;
    m.checkpoint_candidate = true;
    return m;
}

TEST(SyncWireEncode, KnownBytes) {
    struct Case {
        const char* name;
        SyncMessage message;
        Bytes expected;
    };
    SyncMessage upsert;
    upsert.type = SyncMessageType::Upsert;
    upsert.entity_type = "a";
    SyncMessage negative_index;
    negative_index.chunk_index = -1;
    SyncMessage coverage;
    coverage.checkpoint_coverage_sequence = 1;
    SyncMessage candidate;
    candidate.checkpoint_candidate = true;
    SyncMessage required;
    required.checkpoint_required = true;
    SyncMessage version;
    version.sync_protocol_version = 2;
    // A key is the field number shifted left by three, plus the wire type. Field 2 as bytes gives
    // 2 * 8 + 2 = 0x12, and field 15 as a varint gives 120 = 0x78, which still fits one byte.
    // Field 16 gives 128, which needs a second varint byte: 0x80 0x01.
    const std::vector<Case> cases = {
        {"every field at its default writes nothing", SyncMessage{}, {}},
        {"fields in ascending order", upsert, wire_bytes({0x08, 0x05, 0x12, 0x01, 'a'})},
        {"a negative int32 is sign-extended to ten bytes", negative_index,
         wire_bytes({0x58, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"field 16 takes a two-byte key", coverage, wire_bytes({0x80, 0x01, 0x01})},
        {"field 18 is a boolean written as 1", candidate, wire_bytes({0x90, 0x01, 0x01})},
        {"field 15 keeps a one-byte key", required, wire_bytes({0x78, 0x01})},
        {"field 17", version, wire_bytes({0x88, 0x01, 0x02})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.message), c.expected) << c.name;
        // Decodes the written-out bytes, not the encoder's output, so each direction is held to
        // the table on its own.
        auto back = decode(c.expected);
        ASSERT_TRUE(back) << c.name << ": " << back.error().display();
        EXPECT_EQ(*back, c.message) << c.name;
    }
}

TEST(SyncWireEncode, EveryFieldRoundTrips) {
    const SyncMessage m = every_field();
    auto back = decode(encode(m));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, m);
}

// Field 19 is one past the last known field. Its key is 19 * 8 = 152 plus the wire type, hence
// 0x98, 0x99, 0x9A and 0x9D, each followed by 0x01. A skip of the wrong length would misread the
// keys after it, so the final `entity_id` and `type` also prove the skips.
TEST(SyncWireDecode, StandardRules) {
    // Fields out of order, a repeated field keeps its last value, unknown fields of every wire
    // type skipped.
    const Bytes input = wire_bytes({
        0x1A, 0x01, 'x',                              // entity_id "x"
        0x08, 0x06,                                   // type Delete
        0x98, 0x01, 0x05,                             // field 19, varint
        0x99, 0x01, 1,    2,    3,    4, 5, 6, 7, 8,  // field 19, fixed64
        0x9D, 0x01, 1,    2,    3,    4,              // field 19, fixed32
        0x9A, 0x01, 0x02, 0xC3, 0x28,                 // field 19, bytes (not UTF-8: not checked)
        0x1A, 0x02, 'y',  'z',                        // entity_id again: "yz" wins
        0x08, 0x09,                                   // type 9: kept as its number
    });
    auto m = decode(input);
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(m->entity_id, "yz");
    EXPECT_EQ(static_cast<int>(m->type), 9);
    EXPECT_EQ(type_name(m->type), "9");
    EXPECT_EQ(type_name(SyncMessageType::Pong), "Pong");
}

// The last byte, 0x10, adds 16 shifted left by 28, which is 2^32. Narrowing drops it and leaves
// the 2 from the first byte, with no error reported.
TEST(SyncWireDecode, Int32FieldsTakeTheLowBits) {
    // total_chunks written as a 64-bit varint 2^32 + 2.
    auto m = decode(wire_bytes({0x60, 0x82, 0x80, 0x80, 0x80, 0x10}));
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(m->total_chunks, 2);
}

// 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte. The largest field number
// used, 13, gives the key 13 * 8 + 2 = 106, so each key here fits one byte.
TEST(SyncWireDecode, Utf8IsCheckedOnlyInStringFields) {
    for (int field : {2, 3, 7, 13}) {
        auto m = decode(wire_bytes({field << 3 | 2, 0x02, 0xC3, 0x28}));
        ASSERT_FALSE(m) << "field " << field;
        EXPECT_EQ(m.error().kind, WireErrorKind::InvalidUtf8);
        EXPECT_EQ(m.error().display(),
                  "decode sync message: field " + std::to_string(field) + " is not valid UTF-8");
    }
    for (int field : {5, 10}) {
        auto m = decode(wire_bytes({field << 3 | 2, 0x02, 0xC3, 0x28}));
        ASSERT_TRUE(m) << "field " << field;
    }
}

TEST(SyncWireDecode, HostileInputFails) {
    struct Case {
        const char* name;
        Bytes input;
        WireErrorKind kind;
    };
    // The first huge length is 2^64 - 1, where adding the length to the read position would wrap;
    // comparing it with the bytes left does not. An overlong varint counts as `MalformedKey` even
    // in the place of a value, as the eleven-byte case shows. In the wrong-type cases the key
    // itself is well formed: 0x7D is field 15 with wire type 5.
    const std::vector<Case> cases = {
        {"key cut short", wire_bytes({0x80}), WireErrorKind::Truncated},
        {"varint value cut short", wire_bytes({0x20, 0xFF}), WireErrorKind::Truncated},
        {"length cut short", wire_bytes({0x2A}), WireErrorKind::Truncated},
        {"bytes shorter than declared", wire_bytes({0x2A, 0x05, 1, 2}), WireErrorKind::Truncated},
        {"huge declared length",
         wire_bytes({0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 1}),
         WireErrorKind::Truncated},
        {"huge declared length of an unknown field",
         wire_bytes({0x9A, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), WireErrorKind::Truncated},
        {"fixed64 of an unknown field cut short", wire_bytes({0x99, 0x01, 1, 2}),
         WireErrorKind::Truncated},
        {"varint of eleven bytes",
         wire_bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
         WireErrorKind::MalformedKey},
        {"field number 0", wire_bytes({0x00, 0x01}), WireErrorKind::MalformedKey},
        {"group wire type", wire_bytes({0x9B, 0x01}), WireErrorKind::MalformedKey},
        {"wire type 7", wire_bytes({0x0F}), WireErrorKind::MalformedKey},
        {"string field as varint", wire_bytes({0x10, 0x01}), WireErrorKind::WrongWireType},
        {"varint field as bytes", wire_bytes({0x0A, 0x01, 0x05}), WireErrorKind::WrongWireType},
        {"boolean as fixed32", wire_bytes({0x7D, 1, 0, 0, 0}), WireErrorKind::WrongWireType},
    };
    for (const Case& c : cases) {
        auto m = decode(c.input);
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error().kind, c.kind) << c.name << ": " << m.error().display();
    }
}

// Every prefix of a valid frame either fails or is itself the encoding of what it decodes to
// (it was cut between two fields).
TEST(SyncWireDecode, EveryPrefixOfAFrameIsHandled) {
    const Bytes full = encode(every_field());
    // Starts at the empty prefix, which decodes to a default message and encodes back to nothing,
    // and stops before the full frame.
    for (std::size_t n = 0; n < full.size(); ++n) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        auto m = decode(prefix);
        if (m) {
            // Holds because the encoder writes fields in ascending order without defaults: a cut
            // between two fields leaves exactly the encoding of the fields before it.
            EXPECT_EQ(encode(*m), prefix) << "prefix of " << n << " bytes";
        } else {
            // Cutting a valid frame must not surface as another kind. A string cut inside its
            // bytes is shorter than its declared length, and that has to be noticed before its
            // UTF-8 is judged.
            EXPECT_EQ(m.error().kind, WireErrorKind::Truncated) << "prefix of " << n << " bytes";
        }
    }
}

TEST(SyncWireSealing, ContextsBindTheFrame) {
    const Bytes key(32, 7);
    auto sealed = crypto::encrypt_with_context(key, {}, entity_context("message", "m1"));
    ASSERT_TRUE(sealed);
    // The plaintext is empty, so 29 bytes is what sealing itself adds. The change set below
    // confirms the same overhead on two bytes of text: 2 + 29 = 31.
    EXPECT_EQ(sealed->size(), 29u);
    EXPECT_TRUE(crypto::decrypt_with_context(key, *sealed, entity_context("message", "m1")));
    // Only the id differs here, and only the entity type in the next check, so each is shown to be
    // bound separately.
    EXPECT_FALSE(crypto::decrypt_with_context(key, *sealed, entity_context("message", "m2")));
    EXPECT_FALSE(crypto::decrypt_with_context(key, *sealed, entity_context("thread", "m1")));

    const Bytes site(16, 1);
    auto plain = text_bytes("[]");
    auto change = crypto::encrypt_with_context(key, plain, changeset_context(40, site));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->size(), plain.size() + 29);
    EXPECT_TRUE(crypto::decrypt_with_context(key, *change, changeset_context(40, site)));
    EXPECT_FALSE(crypto::decrypt_with_context(key, *change, changeset_context(41, site)));
    // Sequence and site match the sealed change set; the kind alone keeps a change set from
    // opening as a checkpoint.
    EXPECT_FALSE(crypto::decrypt_with_context(key, *change, checkpoint_context(40, site)));
}

// Fixes the associated data byte by byte, since both sides must build the same bytes for a payload
// to open. Lengths and the sequence take eight bytes, lowest first, so 0x0102 appears as 0x02,
// 0x01. The empty id still writes its length of zero. The length prefixes keep neighbouring parts
// apart: "ab" with "c" cannot encode like "a" with "bc".
TEST(SyncWireSealing, AssociatedDataLayout) {
    const auto aad = changeset_context(0x0102, wire_bytes({0xAA})).encode();
    const Bytes expected = wire_bytes({1,                                       // version
                                       9,    0,    0,   0,   0,   0,   0,   0,  // len("changeset")
                                       'c',  'h',  'a', 'n', 'g', 'e', 's', 'e', 't',  //
                                       0,    0,    0,   0,   0,   0,   0,   0,         // len("")
                                       0x02, 0x01, 0,   0,   0,   0,   0,   0,         // sequence
                                       1,    0,    0,   0,   0,   0,   0,   0,   0xAA});  // extra
    EXPECT_EQ(aad, expected);
}

}  // namespace
}  // namespace corvanta_core::device_sync
