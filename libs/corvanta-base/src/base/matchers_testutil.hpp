#pragma once

// gMock matchers for results (std::expected whose error has `display()` and a `kind`):
//
//   EXPECT_THAT(repo.upsert(x), IsOk());
//   EXPECT_THAT(parse("{"), HasErrorKind(JsonError::Kind::Syntax));
//
// A failure prints the error's display text, so a test need not stream it by hand.

#include <gmock/gmock.h>

#include <ostream>

namespace corvanta_base::testutil {

MATCHER(IsOk, negation ? "is an error" : "is a value") {
    if (arg.has_value()) {
        return true;
    }
    *result_listener << "failed: " << arg.error().display();
    return false;
}

MATCHER_P(HasErrorKind, kind, "is an error of the given kind") {
    if (arg.has_value()) {
        *result_listener << "is a value";
        return false;
    }
    *result_listener << "failed: " << arg.error().display();
    return arg.error().kind == kind;
}

}  // namespace corvanta_base::testutil
