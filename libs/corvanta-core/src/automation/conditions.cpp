/*
 * Turns a rule's conditions text into checked conditions and answers questions about rules on top
 * of that. Reading has two stages: the read_ helpers settle the shape of the JSON, then
 * parse_conditions checks version, fields, values and operators against one table. The kind of the
 * first error matters beyond its message, because rule_support turns it into "unsupported" or
 * "invalid". The functions that take rules parse the text anew on each call and keep no state
 * between calls.
 */
#include "automation/conditions.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>

namespace corvanta_core::automation {

namespace {

namespace json = corvanta_base::json;
using corvanta_base::text::trim_unicode_whitespace;

// Returning std::unexpected rather than a full result lets callers with different value types
// return it directly.
std::unexpected<ConditionError> invalid(std::string message) {
    return std::unexpected(ConditionError{ConditionError::Kind::Invalid, std::move(message)});
}

std::unexpected<ConditionError> unsupported(std::string message) {
    return std::unexpected(ConditionError{ConditionError::Kind::Unsupported, std::move(message)});
}

// An integer may be held as signed or unsigned, so both are tried, and a negative one ends in the
// error. Versions other than 1 pass here; parse_conditions turns them down as unsupported, not
// invalid.
std::expected<std::uint64_t, ConditionError> read_version(const json::Value& value) {
    if (const std::int64_t* i = value.if_int(); i != nullptr && *i >= 0) {
        return static_cast<std::uint64_t>(*i);
    }
    if (const std::uint64_t* u = value.if_uint()) {
        return *u;
    }
    return invalid("conditions: \"v\" must be an unsigned integer");
}

// `index` counts from 0 but messages count from 1, so index 0 is reported as "condition 1".
std::expected<std::string, ConditionError> read_text(const json::Value& value,
                                                     std::string_view member, std::size_t index) {
    if (const std::string* s = value.if_string()) {
        return *s;
    }
    return invalid("condition " + std::to_string(index + 1) + ": \"" + std::string(member) +
                   "\" must be a text");
}

// One condition, as an object with "field", "op" and "value" (other members skipped) or as an
// array of exactly those three.
std::expected<RuleCondition, ConditionError> read_condition(const json::Value& value,
                                                            std::size_t index) {
    const std::string where = "condition " + std::to_string(index + 1);
    const json::Value* field = nullptr;
    const json::Value* op = nullptr;
    const json::Value* operand = nullptr;
    if (const json::Object* object = value.if_object()) {
        field = object->find("field");
        op = object->find("op");
        operand = object->find("value");
        // The order of this list decides which member is named when several are missing: field,
        // then op, then value.
        for (const auto& [name, found] :
             {std::pair{"field", field}, std::pair{"op", op}, std::pair{"value", operand}}) {
            if (found == nullptr) {
                return invalid(where + ": \"" + name + "\" is missing");
            }
        }
    } else if (const json::Array* array = value.if_array()) {
        if (array->size() != 3) {
            return invalid(where + ": an array condition holds exactly field, op and value");
        }
        field = &(*array)[0];
        op = &(*array)[1];
        operand = &(*array)[2];
    } else {
        return invalid(where + ": must be an object or an array");
    }
    auto field_text = read_text(*field, "field", index);
    if (!field_text) {
        return std::unexpected(std::move(field_text.error()));
    }
    auto op_text = read_text(*op, "op", index);
    if (!op_text) {
        return std::unexpected(std::move(op_text.error()));
    }
    // The operand is copied with whatever JSON type it has; whether it suits the field is judged
    // later through the field table.
    return RuleCondition{std::move(*field_text), std::move(*op_text), *operand};
}

std::expected<RuleConditions, ConditionError> read_conditions(std::string_view text) {
    static constexpr std::array<std::string_view, 2> kMembers = {"v", "all"};
    auto root = json::parse_record(text, kMembers);
    if (!root) {
        return invalid("conditions are not readable: " + root.error().display());
    }
    // Both pointers refer into `root`, which must stay alive until the version and the list have
    // been read.
    const json::Value* version = nullptr;
    const json::Value* all = nullptr;
    if (const json::Object* object = root->if_object()) {
        version = object->find("v");
        all = object->find("all");
        if (version == nullptr) {
            return invalid("conditions: \"v\" is missing");
        }
        if (all == nullptr) {
            return invalid("conditions: \"all\" is missing");
        }
    } else if (const json::Array* array = root->if_array()) {
        if (array->size() != 2) {
            return invalid("conditions: an array holds exactly the version and the conditions");
        }
        version = &(*array)[0];
        all = &(*array)[1];
    } else {
        return invalid("conditions must be an object or an array");
    }
    RuleConditions out;
    auto v = read_version(*version);
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    out.version = *v;
    const json::Array* list = all->if_array();
    if (list == nullptr) {
        return invalid("conditions: \"all\" must be an array");
    }
    out.all.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto condition = read_condition((*list)[i], i);
        if (!condition) {
            return std::unexpected(std::move(condition.error()));
        }
        out.all.push_back(std::move(*condition));
    }
    return out;
}

// Trimming serves only this test. The stored value keeps its outer white space, so code that
// compares it has to trim it again.
bool is_filled_text(const json::Value& value) {
    const std::string* s = value.if_string();
    return s != nullptr && !trim_unicode_whitespace(*s).empty();
}

// One row of the vocabulary: a field, the single operator it takes and the test its value must
// pass.
struct FieldRule {
    std::string_view field;
    std::string_view op;
    bool (*value_ok)(const json::Value&);
};

// The flag and days rows test with the same functions that read those values, so a value accepted
// here can also be read later. The size must match the rows: a spare entry would have an empty
// name and a null function pointer, which a condition with an empty field name would reach.
constexpr std::array<FieldRule, 7> kFields = {{
    {kFieldSenderEmail, "equals", is_filled_text},
    {kFieldSenderDomain, "equals", is_filled_text},
    {kFieldSubject, "contains", is_filled_text},
    {kFieldAccount, "equals", is_filled_text},
    {kFieldLabel, "equals", is_filled_text},
    {kFieldUnread, "equals", [](const json::Value& v) { return condition_flag(v).has_value(); }},
    {kFieldAgeDays, "equals", [](const json::Value& v) { return condition_days(v).has_value(); }},
}};

// A decimal floating-point number and nothing else: an optional sign, digits with an optional
// fraction and exponent, or "inf", "infinity" and "nan" in any case.
std::optional<double> read_decimal(std::string_view text) {
    // std::from_chars accepts a leading minus but no plus, so one plus is removed: "+5" reads as
    // 5. It stays when another sign follows, otherwise "+-5" would read as -5. The size test comes
    // first because text[1] is looked at.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be used up: "3 days" stops at the space and gives none. A number out of
    // range for a double, such as "1e999", gives none too.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Numbers and other spellings, such as 1 or "True", give none.
std::optional<bool> condition_flag(const json::Value& value) {
    if (const bool* b = value.if_bool()) {
        return *b;
    }
    if (const std::string* s = value.if_string()) {
        if (*s == "true") {
            return true;
        }
        if (*s == "false") {
            return false;
        }
    }
    return std::nullopt;
}

// Whole numbers become doubles, so fractions are allowed as well: the text "1.5" gives 1.5, while
// -1 gives none.
std::optional<double> condition_days(const json::Value& value) {
    std::optional<double> days;
    if (const std::int64_t* i = value.if_int()) {
        days = static_cast<double>(*i);
    } else if (const std::uint64_t* u = value.if_uint()) {
        days = static_cast<double>(*u);
    } else if (const double* d = value.if_float()) {
        days = *d;
    } else if (const std::string* s = value.if_string()) {
        days = read_decimal(*s);
    }
    // NaN fails this test as well.
    if (days && *days >= 0) {
        return days;
    }
    return std::nullopt;
}

std::expected<RuleConditions, ConditionError> parse_conditions(std::string_view text) {
    auto parsed = read_conditions(text);
    if (!parsed) {
        return parsed;
    }
    // The shape has already been read in full, so {"v":2,"all":[]} is unsupported while
    // {"v":2,"all":7} is invalid.
    if (parsed->version != 1) {
        return unsupported("conditions format version " + std::to_string(parsed->version) +
                           " is not supported");
    }
    // Every condition must hold, and an empty list would hold for any message, so it is refused.
    if (parsed->all.empty()) {
        return invalid("conditions list is empty");
    }
    for (std::size_t i = 0; i < parsed->all.size(); ++i) {
        const RuleCondition& c = parsed->all[i];
        const std::string where = "condition " + std::to_string(i + 1);
        const FieldRule* rule = nullptr;
        for (const FieldRule& candidate : kFields) {
            if (candidate.field == c.field) {
                rule = &candidate;
                break;
            }
        }
        if (rule == nullptr) {
            return unsupported(where + ": the field is not supported");
        }
        // The value goes before the operator because the two give different kinds. A "subject"
        // condition with "equals" and a blank text is invalid; with the text "invoice" it is
        // unsupported.
        if (!rule->value_ok(c.value)) {
            return invalid(where + ": the value does not suit the field " +
                           std::string(rule->field));
        }
        if (c.op != rule->op) {
            return unsupported(where + ": the field " + std::string(rule->field) +
                               " takes only the operator " + std::string(rule->op));
        }
    }
    return parsed;
}

std::string_view rule_support_name(RuleSupport support) {
    switch (support) {
        case RuleSupport::Supported:
            return "supported";
        case RuleSupport::Unsupported:
            return "unsupported";
        case RuleSupport::Invalid:
            break;
    }
    return "invalid";
}

// An action added here also gets through rule_support, and so reaches the callers of
// applicable_message_rules.
bool is_runnable_action(std::string_view action) {
    return action == "archive" || action == "trash" || action == "snooze" || action == "mark_read";
}

RuleSupport rule_support(const AutomationRule& rule) {
    // This test comes before parsing, so a rule with an unknown action is unsupported even when
    // its conditions are unreadable.
    if (rule.entity_type != "message" || !is_runnable_action(rule.action)) {
        return RuleSupport::Unsupported;
    }
    auto parsed = parse_conditions(rule.conditions);
    if (parsed) {
        return RuleSupport::Supported;
    }
    return parsed.error().kind == ConditionError::Kind::Unsupported ? RuleSupport::Unsupported
                                                                    : RuleSupport::Invalid;
}

std::optional<std::string> archived_sender_of_rule(const AutomationRule& rule) {
    if (!rule.enabled || rule.action != "archive") {
        return std::nullopt;
    }
    auto parsed = parse_conditions(rule.conditions);
    // A second condition would narrow the rule to some of the sender's messages, so only a lone
    // one counts. The order of the tests matters: front() is reached only after the parse
    // succeeded and the size is known to be 1.
    if (!parsed || parsed->all.size() != 1 || parsed->all.front().field != kFieldSenderEmail) {
        return std::nullopt;
    }
    const std::string* value = parsed->all.front().value.if_string();
    if (value == nullptr) {
        return std::nullopt;
    }
    // The parse has refused blank values, so the result is not empty: " ABC " becomes "abc".
    return corvanta_base::text::ascii_lower(trim_unicode_whitespace(*value));
}

// Gives copies and leaves the input as it is; unsupported and invalid rules drop out without an
// error.
std::vector<AutomationRule> applicable_message_rules(const std::vector<AutomationRule>& rules) {
    std::vector<AutomationRule> out;
    for (const AutomationRule& rule : rules) {
        if (rule_support(rule) == RuleSupport::Supported) {
            out.push_back(rule);
        }
    }
    return out;
}

std::vector<RuleCondition> enabled_rule_conditions(const std::vector<AutomationRule>& rules) {
    std::vector<RuleCondition> out;
    for (const AutomationRule& rule : rules) {
        if (!rule.enabled) {
            continue;
        }
        // Only the conditions have to parse: entity type and action are not looked at, so an
        // enabled rule that rule_support calls unsupported for its action still adds its
        // conditions.
        auto parsed = parse_conditions(rule.conditions);
        if (!parsed) {
            continue;
        }
        for (RuleCondition& condition : parsed->all) {
            // Conditions are equal when field, op and value all are. The search is linear over
            // what was kept so far, which preserves first-seen order; moving is fine because
            // `parsed` is local to this pass.
            if (std::find(out.begin(), out.end(), condition) == out.end()) {
                out.push_back(std::move(condition));
            }
        }
    }
    return out;
}

}  // namespace corvanta_core::automation
