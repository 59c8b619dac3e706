#pragma once

// The two small JSON documents an automation rule keeps as text: the conditions (which
// messages the rule applies to) and the action parameters (how its action is carried out).
// The application writes them, the core validates, fingerprints and evaluates them, and the
// application reads them back to summarise, edit and dispatch rules.

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "corvanta/automation_records.hpp"
#include "notifications/snooze.hpp"

namespace corvanta::desktop {

struct AutomationRuleDocument {
    struct Condition {
        // Identity of the condition in editor lists; fresh at every creation and decode, never
        // written.
        QUuid id = QUuid::createUuid();
        QString field;
        QString operatorName;
        QString value;

        // Equal fields; the identity is not compared.
        [[nodiscard]] bool sameContent(const Condition& other) const {
            return field == other.field && operatorName == other.operatorName &&
                   value == other.value;
        }
    };

    qint64 version = 1;
    QList<Condition> all;

    // {"v":…,"all":[{"field":…,"op":…,"value":…},…]}, compact; "{}" when it cannot be written.
    [[nodiscard]] QString jsonString() const;

    // "v" (a whole number) and "all" (an array) are required; every condition needs the three
    // texts "field", "op" and "value" as JSON strings (a boolean, a number or null fails the
    // whole decode); other keys are ignored. Nothing for text that is not such an object.
    [[nodiscard]] static std::optional<AutomationRuleDocument> decode(const QString& text);
};

// The snooze preset of a rule's action parameters.
struct AutomationSnoozeParams {
    // The "preset" member when it is a JSON string; nothing otherwise (missing, null, another
    // type, or parameters that are not a JSON object).
    std::optional<QString> rawPreset;

    explicit AutomationSnoozeParams(const QString& actionParams);
    // "later_today", "tomorrow", "this_weekend", "next_week", exactly; nothing for any other
    // text ("custom" has no name in the document).
    [[nodiscard]] std::optional<SnoozePreset> preset() const;
};

// The stored name of a preset the document knows; "tomorrow" for `custom`.
QString snoozePresetName(SnoozePreset preset);

// What the rule editor takes from stored action parameters: "preset" when it is a string, else
// "tomorrow"; "retroactive" when it is a boolean, else false.
struct AutomationEditorParams {
    QString snoozePreset = QStringLiteral("tomorrow");
    bool retroactive = false;
};
AutomationEditorParams readEditorActionParams(const QString& actionParams);

// The rule editor's action parameters: {"retroactive":…} and, for "snooze" only, "preset".
QString editorActionParamsJson(bool retroactive, const QString& action,
                               const QString& snoozePreset);

// The address of a sender rule: action "archive" and exactly one condition "sender_email"
// "equals"; its value trimmed and lower-cased. Nothing for any other rule or a conditions text
// that does not decode. The enabled flag is not looked at.
std::optional<QString> senderRuleAddress(const corvanta_core::AutomationRule& rule);

}  // namespace corvanta::desktop
