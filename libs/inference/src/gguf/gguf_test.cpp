/*
 * Checks the GGUF reader from both sides. One test writes a file with GgufWriter and reads every
 * value and tensor back; the other feeds damaged files to GgufFile::open() and compares the exact
 * error text. Damaged input is either assembled byte by byte with Bytes or made by patching and
 * cutting the output of valid_file(). The patches go to computed offsets, so those offsets must
 * follow any change to what valid_file() writes.
 */
#include "gguf/gguf.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "gguf/gguf_writer.hpp"

namespace corvanta_inference {
namespace {

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::filesystem::path temp_file(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("gguf_test_" + std::to_string(::getpid()) + "_" + name);
}

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    // Opening for output truncates an existing file, so a shorter input fully replaces a longer
    // one left at the same path.
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Little-endian byte builder for hand-made (and hostile) files.
struct Bytes {
    std::vector<uint8_t> b;
    // The width written is that of T, so callers name the type whenever a literal would deduce
    // another one.
    template <typename T>
    Bytes& put(T v) {
        uint8_t tmp[sizeof(T)];
        std::memcpy(tmp, &v, sizeof(T));
        b.insert(b.end(), tmp, tmp + sizeof(T));
        return *this;
    }
    // Writes the 64-bit length and then the characters without a terminator, the layout that
    // Cursor::read_string() expects.
    Bytes& str(const std::string& s) {
        put<uint64_t>(s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Writes the 24 fixed bytes. The two counts are only claims, and a test may state counts that
    // the rest of the bytes do not back up.
    Bytes& header(uint32_t version, uint64_t tensors, uint64_t kvs) {
        b.insert(b.end(), {'G', 'G', 'U', 'F'});
        return put(version).put(tensors).put(kvs);
    }
};

TEST(Gguf, ReadsMetadataOfEveryKindAndTensorData) {
    // An alignment other than the default of 32, so the check further down shows that the value
    // was taken from the file.
    GgufWriter w(64);
    w.set_string("general.architecture", "llama");
    w.set_u32("a.u32", 7);
    w.set_u64("a.u64", 1ULL << 40);
    w.set_i32("a.i32", -3);
    w.set_f32("a.f32", 0.5f);
    w.set_bool("a.bool", true);
    w.set_string_array("tokenizer.ggml.tokens", {"<s>", "a", ""});
    w.set_f32_array("tokenizer.ggml.scores", {0.0f, -1.5f, 2.0f});
    w.set_i32_array("tokenizer.ggml.token_type", {3, 1, 1});
    // Three by two F32 elements of 4 bytes. Each byte differs, so data read from a shifted
    // position would not compare equal.
    std::vector<uint8_t> data(3 * 2 * 4);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    w.add_tensor("t0", TensorType::F32, {3, 2}, data);
    w.add_tensor("t1", TensorType::F16, {5}, std::vector<uint8_t>(10, 0xAB));
    const auto path = temp_file("ok.gguf");
    ASSERT_TRUE(w.write(path));
    auto f = GgufFile::open(path);
    // The path is gone before anything is read back, so the checks below rely only on what the
    // open file holds.
    std::filesystem::remove(path);
    ASSERT_TRUE(f) << f.error().message;
    const GgufFile& g = **f;
    EXPECT_EQ(g.version(), 3U);
    EXPECT_EQ(g.alignment(), 64U);
    EXPECT_EQ(*g.get_string("general.architecture"), "llama");
    EXPECT_EQ(*g.get_uint("a.u32"), 7U);
    EXPECT_EQ(*g.get_uint("a.u64"), 1ULL << 40);
    EXPECT_EQ(*g.get_int("a.i32"), -3);
    // A negative signed value must be refused, not wrapped into a large unsigned one.
    EXPECT_FALSE(g.get_uint("a.i32"));
    // 0.5 is exact in binary, so widening from float to double does not disturb the comparison.
    EXPECT_EQ(*g.get_float("a.f32"), 0.5);
    EXPECT_TRUE(*g.get_bool("a.bool"));
    EXPECT_EQ(*g.get_string_array("tokenizer.ggml.tokens"),
              (std::vector<std::string>{"<s>", "a", ""}));
    EXPECT_EQ(*g.get_float_array("tokenizer.ggml.scores"), (std::vector<float>{0.0f, -1.5f, 2.0f}));
    EXPECT_EQ(*g.get_int_array("tokenizer.ggml.token_type"), (std::vector<int64_t>{3, 1, 1}));
    EXPECT_EQ(g.get_string("a.u32").error().message,
              "gguf: metadata key \"a.u32\" is not a string");
    EXPECT_EQ(g.get_uint("nope").error().message, "gguf: metadata key \"nope\" is missing");

    const GgufTensorInfo* t0 = g.find_tensor("t0");
    ASSERT_NE(t0, nullptr);
    EXPECT_EQ(t0->ne[0], 3U);
    EXPECT_EQ(t0->ne[1], 2U);
    EXPECT_EQ(t0->nbytes, 24U);
    const auto d0 = g.tensor_data(*t0);
    EXPECT_TRUE(std::equal(d0.begin(), d0.end(), data.begin(), data.end()));
    const GgufTensorInfo* t1 = g.find_tensor("t1");
    ASSERT_NE(t1, nullptr);
    // t0 fills 24 bytes, so a tensor packed directly behind it would sit at 24, which is not a
    // multiple of 64.
    EXPECT_EQ(t1->offset % 64, 0U);
    // Index 9 is the last of the tensor's 10 bytes, so the span has to reach its full length.
    EXPECT_EQ(g.tensor_data(*t1)[9], 0xAB);
}

// Pairs a way to build one bad input with the complete message it must cause. The name serves only
// to label a failed check.
struct HostileCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    const char* error;
};

// The smallest input with both a metadata pair and a tensor. Its 4 by 2 F32 tensor takes 32 bytes.
std::vector<uint8_t> valid_file() {
    GgufWriter w;
    w.set_string("general.architecture", "llama");
    w.add_tensor("t", TensorType::F32, {4, 2}, std::vector<uint8_t>(32, 1));
    return w.to_bytes();
}

// Offset of the tensor directory entry's fields in valid_file().
size_t tensor_entry_offset() {
    // Comes to 24 + 45 = 69. The pair is made of a key length, the 20 characters of the key, a
    // value type, a string length and the 5 characters of "llama".
    return 4 + 4 + 8 + 8 + (8 + 20 + 4 + 8 + 5);  // header, then the one key-value pair
}

TEST(Gguf, HostileFilesFailCleanly) {
    const size_t te = tensor_entry_offset();
    const size_t dims_at = te + 8 + 1;        // after the name "t": the dimension count
    const size_t type_at = dims_at + 4 + 16;  // after two u64 dimensions
    // The fields sit at 78 for the dimension count, 98 for the type and 102 for the offset.
    // Patched offsets need care, as the alignment test runs before the range test: 8 fails it,
    // while 2^40 and ~31, which is 2^64 - 32, are multiples of 32 and get through to the range and
    // overflow checks.
    const size_t offset_at = type_at + 4;
    // Overwrites the low width bytes of v in place, which needs a little-endian host. The file
    // keeps its length, so only the patched field can be the cause of the error.
    auto patched = [](size_t at, uint64_t v, size_t width) {
        auto b = valid_file();
        std::memcpy(b.data() + at, &v, width);
        return b;
    };
    const std::vector<HostileCase> cases = {
        {"empty", [] { return std::vector<uint8_t>{}; },
         "gguf: truncated file while reading magic"},
        {"bad magic", [] { return std::vector<uint8_t>{'G', 'G', 'U', 'X', 3, 0, 0, 0}; },
         "gguf: not a GGUF file (bad magic)"},
        {"version 1", [] { return Bytes().header(1, 0, 0).b; }, "gguf: unsupported version 1"},
        {"truncated header",
         [] {
             // 14 bytes leave the magic, the version and 6 of the 8 bytes of the tensor count.
             auto b = Bytes().header(3, 0, 0).b;
             b.resize(14);
             return b;
         },
         "gguf: truncated file while reading tensor count"},
        {"truncated metadata",
         [] {
             // The string value begins at 24 + 8 + 20 + 4 = 56, so a cut at 60 falls inside its
             // length prefix.
             auto b = valid_file();
             b.resize(60);
             return b;
         },
         "gguf: truncated file while reading string value"},
        {"huge metadata count", [] { return Bytes().header(3, 0, 1ULL << 60).b; },
         "gguf: metadata count exceeds the file"},
        {"huge tensor count", [] { return Bytes().header(3, 1ULL << 60, 0).b; },
         "gguf: tensor count exceeds the file"},
        {"huge string length",
         [] {
             // The two extra zeros bring the remainder to 24 bytes. With the length alone, 8 / 12
             // is 0 and the metadata count check would reject the file first.
             return Bytes()
                 .header(3, 0, 1)
                 .put<uint64_t>(1ULL << 62)
                 .put<uint64_t>(0)
                 .put<uint64_t>(0)
                 .b;
         },
         "gguf: length of metadata key runs past the end of the file"},
        {"huge array count",
         [] {
             // Type 9 is an array and 8 a string. 2^61 strings of at least 8 bytes make exactly
             // 2^64, so this exercises the overflow branch and not just the comparison with the
             // file size.
             return Bytes()
                 .header(3, 0, 1)
                 .str("k")
                 .put<uint32_t>(9)
                 .put<uint32_t>(8)
                 .put<uint64_t>(1ULL << 61)
                 .put<uint64_t>(0)
                 .b;
         },
         "gguf: array of 2305843009213693952 elements runs past the end of the file"},
        {"unknown value type",
         [] { return Bytes().header(3, 0, 1).str("k").put<uint32_t>(13).put<uint64_t>(0).b; },
         "gguf: unknown value type 13 of metadata key \"k\""},
        {"nested arrays too deep",
         [] {
             Bytes b;
             b.header(3, 0, 1).str("k");
             b.put<uint32_t>(9);
             // The first three headers are read at depths 0, 1 and 2. The call at depth 3 fails
             // before it touches the fourth.
             for (int i = 0; i < 4; ++i) {
                 b.put<uint32_t>(9).put<uint64_t>(1);
             }
             b.put<uint64_t>(0).put<uint64_t>(0);
             return b.b;
         },
         "gguf: arrays nested too deeply"},
        {"bad boolean",
         [] {
             return Bytes()
                 .header(3, 0, 1)
                 .str("k")
                 .put<uint32_t>(7)
                 .put<uint8_t>(2)
                 .put<uint64_t>(0)
                 .b;
         },
         "gguf: boolean value is neither 0 nor 1"},
        {"duplicate key",
         [] {
             // The two values differ, which shows that the key alone decides.
             return Bytes()
                 .header(3, 0, 2)
                 .str("k")
                 .put<uint32_t>(4)
                 .put<uint32_t>(1)
                 .str("k")
                 .put<uint32_t>(4)
                 .put<uint32_t>(2)
                 .b;
         },
         "gguf: duplicate metadata key \"k\""},
        {"bad alignment",
         [] {
             // 24 lies within the allowed range and fails only the power of two test.
             return Bytes()
                 .header(3, 0, 1)
                 .str("general.alignment")
                 .put<uint32_t>(4)
                 .put<uint32_t>(24)
                 .b;
         },
         "gguf: general.alignment is not a power of two from 8 to 65536"},
        {"alignment below 8",
         [] {
             // 4 is a power of two and fails only the lower limit.
             return Bytes()
                 .header(3, 0, 1)
                 .str("general.alignment")
                 .put<uint32_t>(4)
                 .put<uint32_t>(4)
                 .b;
         },
         "gguf: general.alignment is not a power of two from 8 to 65536"},
        {"zero dimensions", [&] { return patched(dims_at, 0, 4); },
         "gguf: tensor \"t\" has 0 dimensions"},
        {"five dimensions", [&] { return patched(dims_at, 5, 4); },
         "gguf: tensor \"t\" has 5 dimensions"},
        {"dimension overflow", [&] { return patched(dims_at + 4, 1ULL << 62, 8); },
         "gguf: tensor \"t\" has invalid dimensions"},
        {"zero dimension", [&] { return patched(dims_at + 4, 0, 8); },
         "gguf: tensor \"t\" has invalid dimensions"},
        {"unknown tensor type", [&] { return patched(type_at, 99, 4); },
         "gguf: tensor \"t\" has unknown type 99"},
        {"partial block row", [&] { return patched(type_at, 2, 4); },
         "gguf: tensor \"t\" has a row length that is not a whole number of blocks"},
        {"unaligned offset", [&] { return patched(offset_at, 8, 8); },
         "gguf: tensor \"t\" offset is not aligned"},
        {"offset beyond the file", [&] { return patched(offset_at, 1ULL << 40, 8); },
         "gguf: data of tensor \"t\" lies beyond the end of the file"},
        {"offset overflow", [&] { return patched(offset_at, ~uint64_t{31}, 8); },
         "gguf: data of tensor \"t\" lies beyond the end of the file"},
        {"truncated data",
         [] {
             // The tensor's data reaches the very end of the file, so losing a single byte must be
             // noticed.
             auto b = valid_file();
             b.pop_back();
             return b;
         },
         "gguf: data of tensor \"t\" lies beyond the end of the file"},
    };
    const auto path = temp_file("hostile.gguf");
    for (const HostileCase& c : cases) {
        write_bytes(path, c.make());
        auto f = GgufFile::open(path);
        // Stops the test on an unexpected success, because error() may not be called on a result
        // that holds a value.
        ASSERT_FALSE(f) << c.name;
        EXPECT_EQ(f.error().message, c.error) << c.name;
    }
    // Every prefix of a valid file fails cleanly too.
    const auto good = valid_file();
    // Covers cuts at every position, from the empty file to one byte short. This includes cuts
    // after a complete directory, where only the check of the tensor data can fail.
    for (size_t n = 0; n < good.size(); ++n) {
        write_bytes(path, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
        EXPECT_FALSE(GgufFile::open(path)) << "prefix " << n;
    }
    std::filesystem::remove(path);
    // With the file removed, the error from mapping must arrive with its own kind and not as a
    // format error.
    EXPECT_EQ(GgufFile::open(path).error().kind, ModelError::Kind::Io);
}

}  // namespace
}  // namespace corvanta_inference
