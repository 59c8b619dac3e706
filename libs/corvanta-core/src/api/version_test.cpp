/*
 * Checks that the core version string contains exactly two dots, nothing more.
 */
#include "corvanta/version.hpp"

#include <gtest/gtest.h>

#include <algorithm>

TEST(CoreVersion, IsSemanticVersion) {
    EXPECT_EQ(
        std::count(corvanta_core::kCoreVersion.begin(), corvanta_core::kCoreVersion.end(), '.'), 2);
}
