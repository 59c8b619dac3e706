#include "common/huge_page_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvanta_inference {
namespace {

// Buffers either side of one huge page: the large ones start on a 2 MiB boundary, every element
// can be written and read back, and growing a buffer keeps its contents (the mapping's trimmed
// ends and the release of the old block would fault or corrupt otherwise).
TEST(HugePageAllocator, BuffersEitherSideOfAHugePageHoldTheirContents) {
    constexpr size_t kPage = size_t{2} << 20;
    for (const size_t bytes : {size_t{2}, kPage - 2, kPage, kPage + 2, 3 * kPage + 6}) {
        SCOPED_TRACE(bytes);
        std::vector<uint16_t, HugePageAllocator<uint16_t>> v(bytes / 2);
        if (bytes >= kPage) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % kPage, 0u);
        }
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = static_cast<uint16_t>(i * 40503u);
        }
        v.resize(v.size() + kPage / 2 + 1);
        for (size_t i = 0; i < bytes / 2; ++i) {
            ASSERT_EQ(v[i], static_cast<uint16_t>(i * 40503u)) << i;
        }
        EXPECT_EQ(v.back(), 0u);
    }
}

}  // namespace
}  // namespace corvanta_inference
