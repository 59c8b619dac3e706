/*
 * Writes temporary files, maps them with MappedFile::open and compares size and bytes, with each
 * test run once per backing. The files are deleted before their contents are checked, which works
 * because a mapping keeps a deleted file's data alive.
 */
#include "common/mapped_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_inference {
namespace {

// The process id keeps test processes that run at the same time from sharing a file.
std::filesystem::path temp_path(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("mapped_file_test_" + std::to_string(::getpid()) + "_" + name);
}

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) {
        // The product alone repeats every 256 bytes, which would make all 4 KiB pages alike.
        // Mixing in the page number tells neighbours apart: byte 0 is 0, byte 4096 is 1.
        b[i] = static_cast<uint8_t>((i * 131) ^ (i >> 12));
    }
    return b;
}

class MappedFileBacking : public ::testing::TestWithParam<MappedFile::Backing> {};

// Both backings hold the file's bytes exactly, whatever its size against a page: one byte, a
// page and one, one 2 MiB page exactly, and past it (the copy's mapping rounds up and must not
// show it).
TEST_P(MappedFileBacking, HoldsTheFileBytesExactly) {
    // The first two sizes are below 2 MiB, so they take the plain mapping under either backing;
    // the last two reach the aligned mapping when HugePages is asked for.
    for (const size_t n : {size_t{1}, size_t{4097}, size_t{2} << 20, (size_t{2} << 20) + 3}) {
        const auto path = temp_path("bytes_" + std::to_string(n));
        const auto want = pattern(n);
        {
            // The inner scope closes the stream, so the bytes are written out before the file is
            // opened for mapping.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(want.data()),
                      static_cast<std::streamsize>(want.size()));
        }
        auto file = MappedFile::open(path, GetParam());
        std::filesystem::remove(path);
        ASSERT_TRUE(file.has_value()) << file.error().display();
        // Must stop the test on a mismatch, since the comparison below reads n bytes from the
        // mapping.
        ASSERT_EQ(file->size(), n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), file->bytes().begin())) << n;

        // A moved file keeps the bytes; the one moved from holds none.
        MappedFile moved = std::move(*file);
        EXPECT_EQ(moved.size(), n);
        EXPECT_EQ(moved.bytes().back(), want.back());
        EXPECT_EQ(file->size(), 0U);
    }
}

TEST_P(MappedFileBacking, EmptyFileHoldsNothingAndOthersAreIoErrors) {
    const auto empty = temp_path("empty");
    { std::ofstream out(empty, std::ios::binary); }
    auto file = MappedFile::open(empty, GetParam());
    std::filesystem::remove(empty);
    ASSERT_TRUE(file.has_value()) << file.error().display();
    EXPECT_EQ(file->size(), 0U);

    const auto dir = temp_path("dir");
    std::filesystem::create_directory(dir);
    // A directory can be opened read-only, so the refusal comes from the regular-file check after
    // fstat.
    const auto folder = MappedFile::open(dir, GetParam());
    std::filesystem::remove(dir);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, ModelError::Kind::Io);

    const auto missing = MappedFile::open(temp_path("missing"), GetParam());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ModelError::Kind::Io);
}

INSTANTIATE_TEST_SUITE_P(Backings, MappedFileBacking,
                         ::testing::Values(MappedFile::Backing::FileMapping,
                                           MappedFile::Backing::HugePages));

}  // namespace
}  // namespace corvanta_inference
