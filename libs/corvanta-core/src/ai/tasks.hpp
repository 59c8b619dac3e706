#pragma once

// The text side of the structured AI tasks: long mail or thread content prepared for a prompt
// (identifiers listed verbatim, the middle cut out), the two dated built-in instructions, and
// one parser per task for the model's line-format answers. Parsers never fail: an answer that
// does not follow the format gives empty or default fields.

#include "corvanta/llm_records.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::ai {

// The built-in instructions with their "{{today}}" placeholder.
extern const std::string_view kNaturalLanguageTemplate;
extern const std::string_view kActivityDetailsTemplate;

// The instructions with every "{{today}}" replaced by `today`.
[[nodiscard]] std::string natural_language_template(std::string_view today);
[[nodiscard]] std::string activity_details_template(std::string_view today);

// `content` for a prompt under a budget of `budget` characters (code points). Identifiers
// (labelled ticket/order/... numbers, project keys such as ABC-123, "#1234") are collected from
// the whole content first, trimmed of surrounding punctuation, without repeats, at most 16.
// Content over budget keeps its first 2/5 and its end around the marker
// " … [middle omitted] … " so that the whole is `budget` characters (just the marker under
// 22). The identifiers follow under "VERBATIM IDENTIFIERS DETECTED:", one "- " line each.
[[nodiscard]] std::string prepare_source_text(std::string_view content, std::size_t budget);

// "SUMMARY: ..." and the "- " lines after "ITEMS:"; "ITEMS: none" ends the answer. A summary or
// item that is the prompt's own example line ("A one-sentence summary of the message", "First
// action item", ...) is dropped: the summary is then empty.
[[nodiscard]] ExtractedActionItems parse_action_items_output(std::string_view answer);

// "TITLE:", "TYPE:", "DESCRIPTION:", "START:" and "END:" lines (the last of each wins). The kind
// is "event" or "reminder" when TYPE says so in any case, else "task".
[[nodiscard]] ParsedActivity parse_activity_output(std::string_view answer);

// The "-" or "*" items after the first "ITEMS:"; none when what follows begins with "none". The
// prompt's example lines ("First commitment", "Second commitment") are dropped.
[[nodiscard]] std::vector<std::string> parse_commitments_output(std::string_view answer);

// The first six "- " items after the first "ITEMS:".
[[nodiscard]] std::vector<std::string> parse_task_steps_output(std::string_view answer);

// The value of a line that is the field `key` ("TITLE: x", "**Title:** x", "## title: x"; key
// compared ignoring ASCII case; "*", "_" and "`" around label and value dropped), or none.
[[nodiscard]] std::optional<std::string> labeled_value(std::string_view line, std::string_view key);

// The minutes of an estimate such as "45", "90 minutes", "1.5 hours", "2h 30m", "1-2 hours"
// (the upper end) or "2 days" (of 24 hours): the number with the unit after it, minutes when
// there is none. None when the text holds no ASCII digit or the minutes do not fit.
[[nodiscard]] std::optional<std::int64_t> parse_estimate_minutes(std::string_view value);

// TITLE, DESCRIPTION, ESTIMATE (minutes, default 60) and DUE_DATE fields, and the checklist
// items after ITEMS ("- ", "* ", "• ", "1. " or "1) " lines) with duration tags removed.
[[nodiscard]] ExtractedActivityDetails parse_activity_details_output(std::string_view answer);

}  // namespace corvanta_core::ai
