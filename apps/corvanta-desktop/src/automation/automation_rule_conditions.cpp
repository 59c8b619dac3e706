/*
 * Holds the fixed title and value pairs of the rule editor, fills condition rows from them, and
 * checks a finished input. The value strings are the link between the parts: the placeholder, the
 * reset and the validation each branch on the same field texts. Nothing here keeps state apart
 * from the constant lists, and the validation reads its input without changing it.
 */
#include "automation/automation_rule_conditions.hpp"

#include <algorithm>
#include <cmath>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. A field added here also needs a branch in automationPlaceholder and in
// automationValidationError; without them it shows "Value" and is refused as needing a newer
// version.
const QList<AutomationChoice>& automationConditionFields() {
    static const QList<AutomationChoice> fields{
        {QStringLiteral("Sender"), QStringLiteral("sender_email")},
        {QStringLiteral("Sender domain"), QStringLiteral("sender_domain")},
        {QStringLiteral("Subject contains"), QStringLiteral("subject")},
        {QStringLiteral("Label"), QStringLiteral("label")},
        {QStringLiteral("Account"), QStringLiteral("account")},
        {QStringLiteral("Older than days"), QStringLiteral("age_days")},
        {QStringLiteral("Unread"), QStringLiteral("unread")},
    };
    return fields;
}

const QList<AutomationChoice>& automationActions() {
    static const QList<AutomationChoice> actions{
        {QStringLiteral("Archive"), QStringLiteral("archive")},
        {QStringLiteral("Mark read"), QStringLiteral("mark_read")},
        {QStringLiteral("Snooze"), QStringLiteral("snooze")},
        {QStringLiteral("Move to Trash"), QStringLiteral("trash")},
    };
    return actions;
}

// The values must stay equal to the texts snoozePresetName gives, because
// AutomationSnoozeParams::preset finds a preset by that name. A time added only here would pass
// the validation and then decode to no preset.
const QList<AutomationChoice>& automationSnoozeTimes() {
    static const QList<AutomationChoice> times{
        {QStringLiteral("Later today"), QStringLiteral("later_today")},
        {QStringLiteral("Tomorrow"), QStringLiteral("tomorrow")},
        {QStringLiteral("This weekend"), QStringLiteral("this_weekend")},
        {QStringLiteral("Next week"), QStringLiteral("next_week")},
    };
    return times;
}

QString automationPlaceholder(const QString& field) {
    if (field == QLatin1String("sender_email")) {
        return QString::fromLatin1(kSampleSender);
    }
    if (field == QLatin1String("sender_domain")) {
        return QString::fromLatin1(kSampleDomain);
    }
    if (field == QLatin1String("subject")) {
        return QStringLiteral("invoice");
    }
    if (field == QLatin1String("age_days")) {
        return QStringLiteral("14");
    }
    // These known fields get an empty placeholder on purpose; without this branch they would fall
    // through to "Value", the answer for unknown fields.
    if (field == QLatin1String("label") || field == QLatin1String("account") ||
        field == QLatin1String("unread")) {
        return {};
    }
    return QStringLiteral("Value");
}

// Changes the row in place and leaves its id alone, so an editor list still sees the same row. The
// old value goes because it belonged to the old field: "subject" / "contains" / "invoice" switched
// to "unread" becomes "equals" / "true".
void resetCondition(AutomationRuleDocument::Condition& condition, const QString& field) {
    condition.field = field;
    condition.operatorName =
        field == QLatin1String("subject") ? QStringLiteral("contains") : QStringLiteral("equals");
    condition.value = field == QLatin1String("unread") ? QStringLiteral("true") : QString();
}

AutomationRuleDocument::Condition newAddedCondition() {
    AutomationRuleDocument::Condition c;
    c.field = QStringLiteral("subject");
    c.operatorName = QStringLiteral("contains");
    return c;
}

AutomationRuleDocument::Condition defaultCondition() {
    AutomationRuleDocument::Condition c;
    c.field = QStringLiteral("sender_email");
    c.operatorName = QStringLiteral("equals");
    return c;
}

std::optional<double> parseStrictDecimal(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < n && text.at(i) >= u'0' && text.at(i) <= u'9') {
            ++i;
        }
        return i - start;
    };
    if (digits() == 0) {
        return std::nullopt;
    }
    if (i < n && text.at(i) == u'.') {
        ++i;
        if (digits() == 0) {
            return std::nullopt;
        }
    }
    if (i != n) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    // A digit run too long for a double overflows, so the form check alone does not guarantee a
    // usable number.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<QString> automationValidationError(const AutomationValidationInput& input) {
    if (input.conditions.isEmpty()) {
        return QStringLiteral("Add at least one condition.");
    }
    for (const auto& condition : input.conditions) {
        // Only this copy is trimmed; the condition itself keeps its spaces, so code that reads the
        // stored value has to trim it again, as senderRuleAddress does.
        const QString v = condition.value.trimmed();
        const QString& field = condition.field;
        if (v.isEmpty()) {
            return QStringLiteral("Complete every condition.");
        }
        if (field == QLatin1String("sender_email")) {
            // Empty parts are kept so that each extra "@" counts: "a@@example.com" splits into
            // three parts and is refused.
            const QStringList parts = v.split(u'@', Qt::KeepEmptyParts);
            if (parts.size() != 2 || !parts.at(1).contains(u'.')) {
                return QStringLiteral("Enter a complete sender address.");
            }
        } else if (field == QLatin1String("sender_domain")) {
            if (v.contains(u'@') || !v.contains(u'.')) {
                return QStringLiteral("Enter a domain such as %1.")
                    .arg(QString::fromLatin1(kSampleDomain));
            }
        } else if (field == QLatin1String("age_days")) {
            const auto days = parseStrictDecimal(v);
            if (!days || *days < 0) {
                return QStringLiteral("Age must be zero or more days.");
            }
        } else if (field == QLatin1String("account")) {
            // Account ids are compared as text without regard to case, while labels below must
            // match exactly.
            const bool known = std::any_of(
                input.mailChannelIds.cbegin(), input.mailChannelIds.cend(), [&v](const QUuid& id) {
                    return uuidLower(id).compare(v, Qt::CaseInsensitive) == 0;
                });
            if (!known) {
                return QStringLiteral("Choose an available message account.");
            }
        } else if (field == QLatin1String("label")) {
            if (!input.labelExternalIds.contains(v)) {
                return QStringLiteral("Choose an available label.");
            }
        } else if (field != QLatin1String("subject") && field != QLatin1String("unread")) {
            return QStringLiteral("This condition needs a newer version of Corvanta.");
        }
    }
    // The preset matters for this action only; a leftover preset text never blocks another action.
    if (input.action == QLatin1String("snooze")) {
        const bool known = std::any_of(
            automationSnoozeTimes().cbegin(), automationSnoozeTimes().cend(),
            [&input](const AutomationChoice& c) { return c.value == input.snoozePreset; });
        if (!known) {
            return QStringLiteral("Choose a snooze time.");
        }
    }
    return std::nullopt;
}

}  // namespace corvanta::desktop
