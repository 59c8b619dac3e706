/*
 * Converts rule conditions and action parameters between JSON text and typed values. Reading goes
 * through parseObject, which turns malformed text into nothing, and each reader then decides what
 * that means: the conditions fail as a whole, while the editor parameters fall back to defaults.
 * Writing gives compact UTF-8 text. senderRuleAddress builds on the decoder to recognise one
 * particular shape of rule.
 */
#include "automation/automation_rule_document.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>

namespace corvanta::desktop {

namespace {

// An empty text is a parse error and a top-level array is not an object, so both give nothing.
std::optional<QJsonObject> parseObject(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// A JSON number that is a whole value in the 64-bit range.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    // The bounds sit just inside the 64-bit limits of about 9.22e18, so the conversion below
    // cannot overflow. 2.0 passes as 2, while 2.5 fails the trunc comparison.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) {
        return std::nullopt;
    }
    // Read from the JSON value again instead of casting `d`, because a double cannot hold every
    // integer above 2^53.
    return value.toInteger();
}

}  // namespace

QString AutomationRuleDocument::jsonString() const {
    QJsonArray conditions;
    for (const Condition& c : all) {
        conditions.append(QJsonObject{{QStringLiteral("field"), c.field},
                                      {QStringLiteral("op"), c.operatorName},
                                      {QStringLiteral("value"), c.value}});
    }
    // QJsonObject sorts its keys, so the order written here does not shape the text: a version 1
    // document with no conditions becomes {"all":[],"v":1}.
    const QJsonObject object{{QStringLiteral("v"), version}, {QStringLiteral("all"), conditions}};
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return bytes.isEmpty() ? QStringLiteral("{}") : QString::fromUtf8(bytes);
}

std::optional<AutomationRuleDocument> AutomationRuleDocument::decode(const QString& text) {
    const auto object = parseObject(text);
    if (!object) {
        return std::nullopt;
    }
    const auto version = wholeNumber(object->value(QStringLiteral("v")));
    const QJsonValue all = object->value(QStringLiteral("all"));
    if (!version || !all.isArray()) {
        return std::nullopt;
    }
    AutomationRuleDocument document;
    // Any whole version is accepted and kept, so a document read with "v" 2 is written back with
    // 2.
    document.version = *version;
    for (const QJsonValue& entry : all.toArray()) {
        if (!entry.isObject()) {
            // One malformed entry rejects the document; skipping it would return a rule with fewer
            // conditions than the text holds. An empty array does decode, to a document without
            // conditions.
            return std::nullopt;
        }
        const QJsonObject c = entry.toObject();
        const QJsonValue field = c.value(QStringLiteral("field"));
        const QJsonValue op = c.value(QStringLiteral("op"));
        const QJsonValue value = c.value(QStringLiteral("value"));
        if (!field.isString() || !op.isString() || !value.isString()) {
            return std::nullopt;
        }
        Condition condition;
        condition.field = field.toString();
        condition.operatorName = op.toString();
        condition.value = value.toString();
        document.all.append(condition);
    }
    return document;
}

// An unknown text is kept in rawPreset, so a caller can tell "no preset given" from "a preset this
// code does not know"; preset() gives nothing for both.
AutomationSnoozeParams::AutomationSnoozeParams(const QString& actionParams) {
    if (const auto object = parseObject(actionParams)) {
        const QJsonValue preset = object->value(QStringLiteral("preset"));
        if (preset.isString()) {
            rawPreset = preset.toString();
        }
    }
}

std::optional<SnoozePreset> AutomationSnoozeParams::preset() const {
    if (!rawPreset) {
        return std::nullopt;
    }
    // `custom` is left out because snoozePresetName would give it the name "tomorrow".
    for (const SnoozePreset p : {SnoozePreset::laterToday, SnoozePreset::tomorrow,
                                 SnoozePreset::thisWeekend, SnoozePreset::nextWeek}) {
        if (*rawPreset == snoozePresetName(p)) {
            return p;
        }
    }
    return std::nullopt;
}

QString snoozePresetName(SnoozePreset preset) {
    switch (preset) {
        case SnoozePreset::laterToday:
            return QStringLiteral("later_today");
        case SnoozePreset::thisWeekend:
            return QStringLiteral("this_weekend");
        case SnoozePreset::nextWeek:
            return QStringLiteral("next_week");
        case SnoozePreset::tomorrow:
        case SnoozePreset::custom:
            break;
    }
    return QStringLiteral("tomorrow");
}

// The preset text is passed on unchecked, and automationValidationError refuses an unknown one for
// a snooze. For example {"preset":"someday","retroactive":1} gives "someday" and false, since 1 is
// not a JSON boolean.
AutomationEditorParams readEditorActionParams(const QString& actionParams) {
    AutomationEditorParams out;
    if (const auto object = parseObject(actionParams)) {
        const QJsonValue preset = object->value(QStringLiteral("preset"));
        if (preset.isString()) {
            out.snoozePreset = preset.toString();
        }
        const QJsonValue retroactive = object->value(QStringLiteral("retroactive"));
        if (retroactive.isBool()) {
            out.retroactive = retroactive.toBool();
        }
    }
    return out;
}

QString editorActionParamsJson(bool retroactive, const QString& action,
                               const QString& snoozePreset) {
    QJsonObject object{{QStringLiteral("retroactive"), retroactive}};
    if (action == QLatin1String("snooze")) {
        object.insert(QStringLiteral("preset"), snoozePreset);
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return bytes.isEmpty() ? QStringLiteral("{}") : QString::fromUtf8(bytes);
}

std::optional<QString> senderRuleAddress(const corvanta_core::AutomationRule& rule) {
    if (rule.action != "archive") {
        return std::nullopt;
    }
    const auto document = AutomationRuleDocument::decode(QString::fromStdString(rule.conditions));
    // The count is tested before front() is used, which needs a non-empty list.
    if (!document || document->all.size() != 1) {
        return std::nullopt;
    }
    const auto& condition = document->all.front();
    if (condition.field != QLatin1String("sender_email") ||
        condition.operatorName != QLatin1String("equals")) {
        return std::nullopt;
    }
    return condition.value.trimmed().toLower();
}

}  // namespace corvanta::desktop
