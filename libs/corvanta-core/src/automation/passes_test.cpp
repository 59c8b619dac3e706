/*
 * Checks the run summary line against a table of actions, names and counts, building a fresh rule
 * for each row.
 */
#include "automation/passes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::automation {
namespace {

TEST(AutomationRunDetail, VerbCountAndTrimmedName) {
    struct Case {
        std::string action;
        std::string name;
        std::uint64_t count;
        std::string expected;
    };
    // The plural is used for 0 as well as for 2 and 3, only 1 is singular. A blank name drops the
    // " with" part, and "label", which has no verb of its own, falls back to "Handled".
    const std::vector<Case> cases = {
        {"archive", "Newsletters", 3, "Archived 3 messages with Newsletters"},
        {"trash", "", 1, "Moved to Trash 1 message"},
        {"trash", " Promotions\t", 2, "Moved to Trash 2 messages with Promotions"},
        {"snooze", "   ", 1, "Snoozed 1 message"},
        {"mark_read", "Digest", 0, "Marked read 0 messages with Digest"},
        {"label", "x", 1, "Handled 1 message with x"},
    };
    for (const auto& c : cases) {
        AutomationRule rule;
        rule.action = c.action;
        rule.name = c.name;
        EXPECT_EQ(automation_run_detail(rule, c.count), c.expected) << c.action << "/" << c.name;
    }
}

}  // namespace
}  // namespace corvanta_core::automation
