/*
 * Builds the one-line summary of a rule's run from a verb for its action, the message count and
 * the rule's trimmed name.
 */
#include "automation/passes.hpp"

#include "base/text.hpp"

#include <string_view>

namespace corvanta_core::automation {

namespace {

std::string_view verb_of(std::string_view action) {
    if (action == "archive") {
        return "Archived";
    }
    if (action == "trash") {
        return "Moved to Trash";
    }
    if (action == "snooze") {
        return "Snoozed";
    }
    if (action == "mark_read") {
        return "Marked read";
    }
    // Any other action still gets a readable line, such as "Handled 1 message".
    return "Handled";
}

}  // namespace

std::string automation_run_detail(const AutomationRule& rule, std::uint64_t count) {
    std::string detail(verb_of(rule.action));
    detail.append(" ").append(std::to_string(count)).append(count == 1 ? " message" : " messages");
    // Trimmed before the empty test, so a name of spaces adds no dangling " with ".
    const std::string_view name = corvanta_base::text::trim_unicode_whitespace(rule.name);
    if (!name.empty()) {
        detail.append(" with ").append(name);
    }
    return detail;
}

}  // namespace corvanta_core::automation
