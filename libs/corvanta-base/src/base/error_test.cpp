/*
 * Tests how Error builds its display text and compares, using sample kinds that cover plain,
 * prefixed and cause-carrying formats. A table of cases runs through display(), which picks the
 * format from the kind. A second test covers default kinds and equality over kind, message and
 * cause.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvanta_base::error {
namespace {

enum class SampleKind { Plain, Prefixed, Cause, Wrapped, Last };

// Must stay in the namespace of SampleKind: Error::display() calls it unqualified and finds it
// through its argument.
Format error_format(SampleKind kind) noexcept {
    switch (kind) {
        case SampleKind::Plain:
            return kPlain;
        case SampleKind::Prefixed:
            return prefixed("bad input: ");
        case SampleKind::Cause:
            return with_cause("failed to open ", ": ");
        case SampleKind::Wrapped:
            return with_cause("crsql_as_crr('", "') failed: ");
        case SampleKind::Last:
            break;
    }
    // Last has an empty prefix and separator, so its text is the message directly followed by the
    // cause.
    return with_cause({});
}

struct SampleError : Error<SampleKind> {};
struct DefaultedError : Error<SampleKind, SampleKind::Last> {};

TEST(Error, DisplayPutsPrefixMessageSeparatorAndCauseTogether) {
    struct Case {
        SampleKind kind;
        std::string message;
        std::string cause;
        std::string expected;
    };
    const Case cases[] = {
        {SampleKind::Plain, "whole text", "", "whole text"},
        // A kind without a cause never shows one, even when it is set.
        {SampleKind::Plain, "whole text", "ignored", "whole text"},
        {SampleKind::Prefixed, "x", "", "bad input: x"},
        {SampleKind::Prefixed, "", "", "bad input: "},
        {SampleKind::Cause, "/tmp/db", "disk I/O error", "failed to open /tmp/db: disk I/O error"},
        // The separator stays when message or cause is empty.
        {SampleKind::Cause, "", "", "failed to open : "},
        {SampleKind::Wrapped, "note", "no such table",
         "crsql_as_crr('note') failed: no such table"},
        {SampleKind::Last, "", "cause only", "cause only"},
    };
    for (const Case& c : cases) {
        // The outer braces initialise SampleError, the inner ones its Error base.
        const SampleError e{{c.kind, c.message, c.cause}};
        EXPECT_EQ(e.display(), c.expected);
    }
}

TEST(Error, DefaultKindAndEquality) {
    EXPECT_EQ(SampleError{}.kind, SampleKind::Plain);
    EXPECT_EQ(DefaultedError{}.kind, SampleKind::Last);
    const SampleError a{{SampleKind::Prefixed, "m", "c"}};
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(a, (SampleError{{SampleKind::Prefixed, "m", "c"}}));
    EXPECT_NE(a, (SampleError{{SampleKind::Prefixed, "m", "other"}}));
}

}  // namespace
}  // namespace corvanta_base::error
