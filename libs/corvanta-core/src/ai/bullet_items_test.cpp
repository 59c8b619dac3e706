/*
 * Runs the bullet reader over a table of short texts and compares the items it yields, in order,
 * with those expected. A helper drains one reader per row, so each row also checks that the reader
 * stays exhausted.
 */
#include "ai/bullet_items.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> items(std::string_view text) {
    corvanta_core::ai::BulletItems reader = corvanta_core::ai::bullet_items(text);
    // The reader returns owned strings, so the list may outlive the text.
    std::vector<std::string> out;
    while (std::optional<std::string> item = reader.next()) {
        out.push_back(std::move(*item));
    }
    // One more call after the end must still give none; the text is printed if it does not.
    EXPECT_FALSE(reader.next()) << text;
    return out;
}

TEST(BulletItems, Table) {
    const struct {
        std::string_view name;
        std::string_view text;
        std::vector<std::string> items;
    } rows[] = {
        {"hyphen none, asterisk None", "- none\n* None\n-NONE", {}},
        {"none with a full stop is an item", "- none.", {"none."}},
        {"only the first hyphen is the bullet", "-- x", {"- x"}},
        {"numbered and other bullets skipped",
         "1. Send the deck\n\xE2\x80\xA2 Call Ana\n+ Book\nx",
         {}},
        {"first item on the marker's own line, CR LF line ends",
         " - Send the contract\r\n- Call the bank \r\n\r\n* Book the room",
         {"Send the contract", "Call the bank", "Book the room"}},
        {"bullet with nothing after it", "-\n*   \n- \xC2\xA0", {}},
        {"Unicode white space trimmed around line and item",
         "\xE2\x80\x83*\tReview the draft\xC2\xA0",
         {"Review the draft"}},
        {"empty text", "", {}},
        {"last line without a line feed", "intro\n- a\n- b", {"a", "b"}},
    };
    for (const auto& r : rows) {
        // The row's name is shown on failure, and the remaining rows still run.
        EXPECT_EQ(items(r.text), r.items) << r.name;
    }
}

}  // namespace
