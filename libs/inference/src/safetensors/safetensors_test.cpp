/*
 * Checks SafeTensors::parse from both sides. Well-formed files, built by SafeTensorsWriter or by
 * hand with with_header, must parse and read back with exact values; a table of malformed files
 * must each fail with a Format error. Handwritten headers serve for the layouts the writer does
 * not produce, such as overlapping ranges, gaps or wrong field types.
 */
#include "safetensors/safetensors.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "safetensors/safetensors_writer.hpp"
#include "tensor/half.hpp"

namespace corvanta_inference {
namespace {

// The length prefix counts the JSON text alone, without padding, and is copied in host byte order,
// which is the format's order on a little-endian machine. The data section is all zeros. For
// example, "{}" with 0 data bytes gives 10 bytes in total.
std::vector<uint8_t> with_header(const std::string& json, size_t data_bytes) {
    std::vector<uint8_t> out(8);
    const uint64_t n = json.size();
    std::memcpy(out.data(), &n, 8);
    out.insert(out.end(), json.begin(), json.end());
    out.resize(out.size() + data_bytes, 0);
    return out;
}

TEST(SafeTensors, DecodesF32F16AndBf16) {
    SafeTensorsWriter w;
    w.add_f32("a", {2, 2}, {1.0f, -2.0f, 0.5f, 3.0f});
    std::vector<uint8_t> f16(4), bf16(4);
    // Each of these values is exactly representable in its 16-bit format, so the comparisons below
    // can ask for equality instead of a tolerance.
    const uint16_t h[2] = {f32_to_f16(1.5f), f32_to_f16(-0.25f)};
    const uint16_t b[2] = {f32_to_bf16(2.0f), f32_to_bf16(-3.0f)};
    std::memcpy(f16.data(), h, 4);
    std::memcpy(bf16.data(), b, 4);
    w.add_raw("h", SafeDtype::F16, {2}, f16);
    w.add_raw("b", SafeDtype::BF16, {2}, bf16);
    // One I64 element takes 8 bytes, so this tensor is valid and the file parses; only the
    // conversion to floats may refuse it.
    w.add_raw("ids", SafeDtype::I64, {1}, std::vector<uint8_t>(8, 0));
    auto st = SafeTensors::parse(w.to_bytes());
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(*st->to_f32(*st->find("a")), (std::vector<float>{1.0f, -2.0f, 0.5f, 3.0f}));
    EXPECT_EQ(*st->to_f32(*st->find("h")), (std::vector<float>{1.5f, -0.25f}));
    EXPECT_EQ(*st->to_f32(*st->find("b")), (std::vector<float>{2.0f, -3.0f}));
    auto ids = st->to_f32(*st->find("ids"));
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().message,
              "safetensors: tensor \"ids\" has dtype I64, expected F32, F16 or BF16");
    EXPECT_EQ(st->find("missing"), nullptr);
}

// Tensors may be listed in any order and may be empty, as long as together they cover the data
// section exactly.
TEST(SafeTensors, AcceptsTensorsThatTileTheDataInAnyOrder) {
    // "z" owns bytes 0 to 4 and "a" bytes 4 to 8, which covers all 8. The other two own nothing:
    // "e" sits on the boundary at 4, and "end" has shape [0,3], so 0 elements, at the very end of
    // the section.
    auto st = SafeTensors::parse(
        with_header(R"({"z":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},)"
                    R"("e":{"dtype":"F32","shape":[0],"data_offsets":[4,4]},)"
                    R"("a":{"dtype":"F16","shape":[2],"data_offsets":[4,8]},)"
                    R"("end":{"dtype":"U8","shape":[0,3],"data_offsets":[8,8]}})",
                    8));
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(st->tensors().size(), 4U);
    EXPECT_EQ(st->find("e")->element_count(), 0U);
    EXPECT_EQ(st->data(*st->find("a")).size(), 4U);
}

TEST(SafeTensors, HostileFilesFailCleanly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Null where the rest of the message is the JSON parser's own wording; the loop then
        // compares only the prefix.
        const char* error;
    };
    // Eight 0xFF bytes read as the largest 64-bit number, the 18446744073709551615 in the expected
    // message.
    std::vector<uint8_t> huge(8, 0xFF);
    std::vector<uint8_t> past = with_header("{}", 0);
    // Overwrites the lowest byte of the length, so a 10-byte file claims a header of 200 bytes.
    past[0] = 200;
    // A well-formed file with 64 bytes after its last tensor that no tensor claims.
    SafeTensorsWriter one;
    one.add_f32("a", {2}, {1.0f, 2.0f});
    std::vector<uint8_t> trailing = one.to_bytes();
    // The prefix and header stay as written, so the data section grows from 8 to 72 bytes while
    // "a" still claims only the first 8.
    trailing.resize(trailing.size() + 64, 0);
    // Each case is meant to break one rule, with the data size chosen so that the expected check
    // is the one that fires. In "size mismatch" the section holds 8 bytes, so the range 0 to 4
    // lies inside the file and only disagrees with the 8 bytes that two F32 values need. In
    // "dimension overflow" the product is 2^32 · 2^32 = 2^64, one more than 64 bits hold; in "byte
    // size overflow" the 2^62 elements still fit, but at 8 bytes each they come to 2^65.
    const std::vector<Case> cases = {
        {"empty", {}, "safetensors: file shorter than the header length"},
        {"huge header length", huge,
         "safetensors: header length 18446744073709551615 exceeds the limit"},
        {"header past the end", past, "safetensors: header runs past the end of the file"},
        {"not JSON", with_header("{nope", 0), nullptr},
        {"trailing text", with_header("{} x", 0), nullptr},
        {"not an object", with_header("[]", 0), "safetensors: header is not a JSON object"},
        {"duplicate tensor",
         with_header(
             R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})",
             4),
         "safetensors: invalid header JSON: duplicate member \"a\""},
        {"unknown dtype",
         with_header(R"({"a":{"dtype":"Q4","shape":[1],"data_offsets":[0,4]}})", 4),
         "safetensors: unknown dtype \"Q4\" of \"a\""},
        {"extra field",
         with_header(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4],"x":1}})", 4),
         "safetensors: tensor \"a\" must have exactly dtype, shape and data_offsets"},
        {"negative dimension",
         with_header(R"({"a":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", 4),
         "safetensors: shape of \"a\" holds a non-integer or negative"},
        {"dimension overflow",
         with_header(
             R"({"a":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,4]}})", 4),
         "safetensors: shape of \"a\" overflows"},
        {"byte size overflow",
         with_header(R"({"a":{"dtype":"F64","shape":[4611686018427387904],"data_offsets":[0,4]}})",
                     4),
         "safetensors: byte range of \"a\" does not match its shape and dtype"},
        {"offsets past the end",
         with_header(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})", 4),
         "safetensors: data of \"a\" lies outside the file"},
        {"reversed offsets",
         with_header(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[4,0]}})", 4),
         "safetensors: data of \"a\" lies outside the file"},
        {"size mismatch",
         with_header(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,4]}})", 8),
         "safetensors: byte range of \"a\" does not match its shape and dtype"},
        {"overlap",
         with_header(
             R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},"b":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})",
             8),
         "safetensors: data of \"b\" overlaps another tensor"},
        {"metadata not strings", with_header(R"({"__metadata__":{"k":1}})", 0),
         "safetensors: metadata value of \"k\" is not a string"},
        {"unused trailing data", trailing,
         "safetensors: the last 64 bytes of the data section belong to no tensor"},
        {"data and no tensor", with_header(R"({"__metadata__":{}})", 8),
         "safetensors: the last 8 bytes of the data section belong to no tensor"},
        {"gap between tensors",
         with_header(
             R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},"b":{"dtype":"F32","shape":[1],"data_offsets":[8,12]}})",
             12),
         "safetensors: 4 bytes of the data section before \"b\" belong to no tensor"},
        {"gap at the start",
         with_header(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})", 8),
         "safetensors: 4 bytes of the data section before \"a\" belong to no tensor"},
    };
    for (const Case& c : cases) {
        auto st = SafeTensors::parse(c.bytes);
        // The case name is streamed into each check because all cases share this loop and a
        // failure would not otherwise say which one it was.
        ASSERT_FALSE(st) << c.name;
        EXPECT_EQ(st.error().kind, ModelError::Kind::Format) << c.name;
        if (c.error != nullptr) {
            EXPECT_EQ(st.error().message, c.error) << c.name;
        } else {
            EXPECT_TRUE(st.error().message.starts_with("safetensors: invalid header JSON: "))
                << c.name << ": " << st.error().message;
        }
    }
}

}  // namespace
}  // namespace corvanta_inference
