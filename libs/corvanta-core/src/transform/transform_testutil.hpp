#pragma once

// Table-driven checks of named transforms: each row names a transform, its input and argument
// list as JSON text, and the expected result as JSON text or "error: <display text>".

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "transform/transform.hpp"

namespace corvanta_base::json {

// gtest prints values as their JSON text.
inline void PrintTo(const Value& v, std::ostream* os) {
    *os << corvanta_core::transform::value_to_text(v);
}

}  // namespace corvanta_base::json

namespace corvanta_core::transform::testutil {

// Parses JSON text that a test wrote; a mistake in it fails the test.
inline Value json_value(std::string_view text) {
    auto v = corvanta_base::json::parse(text);
    if (!v) {
        ADD_FAILURE() << "bad JSON in test: " << text << ": " << v.error().display();
        return Value();
    }
    return std::move(*v);
}

struct Row {
    std::string_view name;
    std::string_view input;        // JSON text
    std::string_view expected;     // JSON text, or "error: " followed by the display text
    std::string_view args = "[]";  // JSON array text: the step's argument list
};

// Applies the transform of every row, checks the result and that the input was left as it was.
inline void check_rows(std::span<const Row> rows) {
    for (const Row& row : rows) {
        const Value input = json_value(row.input);
        const Value before = input;
        const Value args = json_value(row.args);
        const std::span<const Value> arg_list = args.if_array() != nullptr
                                                    ? std::span<const Value>(*args.if_array())
                                                    : std::span<const Value>();
        const auto got = apply(row.name, arg_list, input);
        const std::string where =
            std::string(row.name) + " " + std::string(row.input) + " args " + std::string(row.args);
        EXPECT_EQ(input, before) << where << ": input changed";
        if (row.expected.starts_with("error: ")) {
            ASSERT_FALSE(got.has_value()) << where << ": gave " << value_to_text(*got);
            EXPECT_EQ(got.error().display(), row.expected.substr(7)) << where;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << where << ": " << got.error().display();
        const Value expected = json_value(row.expected);
        EXPECT_EQ(*got, expected) << where << ": gave " << value_to_text(*got);
    }
}

}  // namespace corvanta_core::transform::testutil
