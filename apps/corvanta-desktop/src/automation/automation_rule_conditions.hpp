#pragma once

// The rule editor's vocabulary for rules on messages (fields, actions, snooze times), what a
// condition row does when its field changes, and the validation of the editor's input.

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "automation/automation_rule_document.hpp"

namespace corvanta::desktop {

struct AutomationChoice {
    QString title;
    QString value;
};

// In picker order: "Sender" … "Unread".
const QList<AutomationChoice>& automationConditionFields();
// "Archive", "Mark read", "Snooze", "Move to Trash".
const QList<AutomationChoice>& automationActions();
// "Later today", "Tomorrow", "This weekend", "Next week".
const QList<AutomationChoice>& automationSnoozeTimes();

// The sample sender address and domain the editor shows.
inline constexpr auto kSampleSender = "name@example.com";
inline constexpr auto kSampleDomain = "example.com";

// The value field's placeholder of a field; "Value" for a field outside the vocabulary.
QString automationPlaceholder(const QString& field);

// After the user picked `field`: operator "contains" for "subject", else "equals"; value "true"
// for "unread", else empty.
void resetCondition(AutomationRuleDocument::Condition& condition, const QString& field);

// A new row: field "subject", operator "contains", empty value.
AutomationRuleDocument::Condition newAddedCondition();
// The new rule's only row: field "sender_email", operator "equals", empty value.
AutomationRuleDocument::Condition defaultCondition();

// What the validation reads besides the conditions.
struct AutomationValidationInput {
    QList<AutomationRuleDocument::Condition> conditions;
    QString action;
    QString snoozePreset;
    // The ids of the enabled mail accounts.
    QList<QUuid> mailChannelIds;
    // The external ids of the offered labels.
    QList<QString> labelExternalIds;
};

// The first message that applies, in this order, or nothing: no conditions; per condition in
// list order an empty value, then the field's own check; then a snooze without a known time.
std::optional<QString> automationValidationError(const AutomationValidationInput& input);

// A strict decimal: ASCII digits with an optional "." and more digits; nothing else ("inf",
// "1e400", "nan", hex, signs and spaces are refused).
std::optional<double> parseStrictDecimal(const QString& text);

}  // namespace corvanta::desktop
