/*
 * Checks the result matchers against one complete and one truncated JSON text, covering
 * acceptance, rejection, and an error whose kind differs from the one asked for.
 */
#include "base/matchers_testutil.hpp"
#include "base/json.hpp"

#include <gtest/gtest.h>

namespace {

using corvanta_base::json::JsonError;
using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using ::testing::Not;

TEST(ResultMatchers, TellValuesFromErrorsAndCompareTheKind) {
    const auto good = corvanta_base::json::parse("[1]");
    const auto bad = corvanta_base::json::parse("[1");
    EXPECT_THAT(good, IsOk());
    EXPECT_THAT(bad, Not(IsOk()));
    EXPECT_THAT(bad, HasErrorKind(JsonError::Kind::Syntax));
    EXPECT_THAT(good, Not(HasErrorKind(JsonError::Kind::Syntax)));
    EXPECT_THAT(bad, Not(HasErrorKind(JsonError::Kind::DuplicateMember)));
}

}  // namespace
