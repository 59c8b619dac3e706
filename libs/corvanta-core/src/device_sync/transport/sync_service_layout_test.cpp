// The device's own frame encoder and the code generated from the service definition agree:
// byte for byte in both directions, on the field table and on the method path.

#include "device_sync/transport/grpc_transport.hpp"
#include "device_sync/transport/sync_service.grpc.pb.h"
#include "device_sync/transport/sync_service.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace corvanta_core::device_sync::transport {
namespace {

// `name` goes to `SCOPED_TRACE`, so a failure inside the shared loop says which frame it came
// from.
struct LayoutCase {
    const char* name;
    SyncMessage frame;
};

// A case starts from a default `SyncMessage` and sets just the fields its point needs, so the rest
// of the frame also tests how defaults are written.
std::vector<LayoutCase> frames() {
    std::vector<LayoutCase> cases;
    cases.push_back({"every field at its default", SyncMessage{}});

    // Values here differ from zero, false and empty: a number or text dropped on one side would
    // read back as its default and go unnoticed if the expected value were that default too.
    SyncMessage all;
    all.type = SyncMessageType::Ready;
    all.entity_type = "message";
    all.entity_id = "d0c4a1e2-0000-4000-8000-000000000001";
    all.timestamp = 1'700'000'000'123;
    all.data = crypto::Bytes{0, 1, 0x80, 0xFF};
    all.last_sync_timestamp = 1'699'999'999'000;
    all.error = "relay error";
    all.ack_count = 3;
    all.last_changeset_version = 77;
    all.site_id = crypto::Bytes(16, 0x11);
    all.chunk_index = 1;
    all.total_chunks = 2;
    all.message_id = "9a8b7c6d-0000-4000-8000-000000000002";
    all.relay_sequence = 123'456;
    all.checkpoint_required = true;
    all.checkpoint_coverage_sequence = 1;
    all.sync_protocol_version = 2;
    all.checkpoint_candidate = true;
    cases.push_back({"every field set", all});

    // Protobuf writes a negative enum value sign-extended to 64 bits, which takes ten bytes as a
    // varint: -3 becomes FD, eight times FF, then 01. An encoder that stopped at 32 bits would
    // give a shorter, different form.
    SyncMessage negative;
    negative.type = static_cast<SyncMessageType>(-3);
    negative.ack_count = std::numeric_limits<std::int32_t>::min();
    negative.chunk_index = -1;
    negative.total_chunks = -2;
    negative.sync_protocol_version = -4;
    negative.timestamp = std::numeric_limits<std::int64_t>::min();
    negative.relay_sequence = -1;
    cases.push_back({"negative numbers", negative});

    SyncMessage extremes;
    // A value outside the eight named types must come through both decoders unchanged instead of
    // being dropped or replaced by a default.
    extremes.type = static_cast<SyncMessageType>(99);
    extremes.last_changeset_version = std::numeric_limits<std::int64_t>::max();
    extremes.checkpoint_coverage_sequence = std::numeric_limits<std::int64_t>::max();
    extremes.ack_count = std::numeric_limits<std::int32_t>::max();
    // The text holds UTF-8 sequences of two, three and four bytes and stays valid UTF-8; arbitrary
    // bytes go into `data` and `site_id` below.
    extremes.entity_type = "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80";
    crypto::Bytes every_byte;
    // The counter is an `int` because a `std::uint8_t` would wrap from 255 to 0 and never reach
    // 256.
    for (int b = 0; b < 256; ++b) {
        every_byte.push_back(static_cast<std::uint8_t>(b));
    }
    extremes.data = every_byte;
    extremes.site_id = every_byte;
    cases.push_back({"unknown type, extremes, every byte value", extremes});

    SyncMessage large;
    large.type = SyncMessageType::Upsert;
    // A varint carries seven bits per byte, so the length 300,000 needs three bytes, and the 200
    // of `message_id` needs two (C8 01).
    large.data.assign(300'000, 0x42);
    large.message_id = std::string(200, 'm');
    cases.push_back({"multi-byte lengths", large});
    return cases;
}

// Built from a range rather than a C string, so zero bytes inside the data are kept. The generated
// accessors hand out byte fields as `std::string`, hence the conversion for comparing.
std::string as_string(const crypto::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Takes each frame through a full circle: our encoder, the generated parser, the generated
// serializer, our decoder. The comparison by field in the middle names the field that disagrees,
// which a plain difference in bytes would not.
TEST(SyncServiceLayout, OurBytesAndTheGeneratedCodesAreTheSame) {
    for (const LayoutCase& c : frames()) {
        SCOPED_TRACE(c.name);
        const crypto::Bytes ours = encode(c.frame);

        corvanta::SyncMessage generated;
        ASSERT_TRUE(generated.ParseFromString(as_string(ours)));
        // The two enums are separate types, so both are compared as `int`; that also covers -3 and
        // 99, which have no name. `EXPECT` lets one run report all the fields that differ.
        EXPECT_EQ(static_cast<int>(generated.type()), static_cast<int>(c.frame.type));
        EXPECT_EQ(generated.entity_type(), c.frame.entity_type);
        EXPECT_EQ(generated.entity_id(), c.frame.entity_id);
        EXPECT_EQ(generated.timestamp(), c.frame.timestamp);
        EXPECT_EQ(generated.data(), as_string(c.frame.data));
        EXPECT_EQ(generated.last_sync_timestamp(), c.frame.last_sync_timestamp);
        EXPECT_EQ(generated.error(), c.frame.error);
        EXPECT_EQ(generated.ack_count(), c.frame.ack_count);
        EXPECT_EQ(generated.last_changeset_version(), c.frame.last_changeset_version);
        EXPECT_EQ(generated.site_id(), as_string(c.frame.site_id));
        EXPECT_EQ(generated.chunk_index(), c.frame.chunk_index);
        EXPECT_EQ(generated.total_chunks(), c.frame.total_chunks);
        EXPECT_EQ(generated.message_id(), c.frame.message_id);
        EXPECT_EQ(generated.relay_sequence(), c.frame.relay_sequence);
        EXPECT_EQ(generated.checkpoint_required(), c.frame.checkpoint_required);
        EXPECT_EQ(generated.checkpoint_coverage_sequence(), c.frame.checkpoint_coverage_sequence);
        EXPECT_EQ(generated.sync_protocol_version(), c.frame.sync_protocol_version);
        EXPECT_EQ(generated.checkpoint_candidate(), c.frame.checkpoint_candidate);

        // The generated encoder writes the very same bytes, and ours reads them back.
        std::string theirs;
        ASSERT_TRUE(generated.SerializeToString(&theirs));
        // Equal bytes ask for more than a successful parse: a protobuf parser also accepts fields
        // in another order and defaults written out explicitly.
        EXPECT_EQ(theirs, as_string(ours));
        const auto decoded =
            decode({reinterpret_cast<const std::uint8_t*>(theirs.data()), theirs.size()});
        ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
        EXPECT_EQ(*decoded, c.frame);
    }
}

// Reads the generated descriptors instead of encoded bytes, so a renamed or renumbered field, a
// new message type or a moved method shows up here by name.
TEST(SyncServiceLayout, FieldsTypesAndMethodPathMatchTheDefinition) {
    const auto* message = corvanta::SyncMessage::descriptor();
    // Together with the loop over 1 to 18 this proves that the numbers are exactly those, without
    // gaps or extras. A new field has to be added to `names` and to both limits.
    ASSERT_EQ(message->field_count(), 18);
    // Ordered by field number, starting at 1: `relay_sequence` is field 14 and so stands at index
    // 13.
    const std::vector<std::string> names = {"type",
                                            "entity_type",
                                            "entity_id",
                                            "timestamp",
                                            "data",
                                            "last_sync_timestamp",
                                            "error",
                                            "ack_count",
                                            "last_changeset_version",
                                            "site_id",
                                            "chunk_index",
                                            "total_chunks",
                                            "message_id",
                                            "relay_sequence",
                                            "checkpoint_required",
                                            "checkpoint_coverage_sequence",
                                            "sync_protocol_version",
                                            "checkpoint_candidate"};
    for (int number = 1; number <= 18; ++number) {
        const auto* field = message->FindFieldByNumber(number);
        ASSERT_NE(field, nullptr) << number;
        EXPECT_EQ(field->name(), names[static_cast<std::size_t>(number - 1)]);
    }

    const auto* types = corvanta::SyncMessageType_descriptor();
    // Eight entries with each of 0 to 7 found leave no room for an unlisted type; `type_name` must
    // give the same spelling as the definition.
    ASSERT_EQ(types->value_count(), 8);
    for (int value = 0; value < 8; ++value) {
        const auto* entry = types->FindValueByNumber(value);
        ASSERT_NE(entry, nullptr) << value;
        EXPECT_EQ(entry->name(), type_name(static_cast<SyncMessageType>(value)));
    }

    const auto* service = message->file()->FindServiceByName("SyncService");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->method_count(), 1);
    EXPECT_TRUE(service->method(0)->client_streaming());
    EXPECT_TRUE(service->method(0)->server_streaming());
    // gRPC sends a call's method as the path "/<full service name>/<method>". A device using
    // another path would not reach this method on the server.
    EXPECT_EQ("/" + std::string(corvanta::SyncService::service_full_name()) + "/" +
                  service->method(0)->name(),
              kSyncMethodPath);
}

}  // namespace
}  // namespace corvanta_core::device_sync::transport
