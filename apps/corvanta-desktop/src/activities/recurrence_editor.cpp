#include "activities/recurrence_editor.hpp"

#include <corvanta/recurrence.hpp>

#include "activities/activity_list_presets.hpp"

namespace corvanta::desktop::RecurrenceEditor {

namespace {

using Frequency = RecurrenceRule::Frequency;
using Weekday = RecurrenceRule::Weekday;

RecurrenceRule defaultRule() {
    RecurrenceRule r;
    r.frequency = Frequency::weekly;
    return r;
}

// How the stored text reads.
struct Reading {
    std::optional<RecurrenceRule> rule;  // none: nothing readable
    bool lossy = false;
};

Reading read(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return {};
    }
    const QByteArray utf8 = text->toUtf8();
    const auto components = corvanta_core::parse_recurrence_rule(
        std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!components) {
        // A FREQ the core does not step is a rule all the same: keep it untouched.
        return {std::nullopt, text->contains(QStringLiteral("FREQ="), Qt::CaseInsensitive)};
    }
    auto rule = RecurrenceRule::fromComponents(*components);
    if (!rule) {
        return {std::nullopt, true};
    }
    const bool lossy = !components->dropped_components.empty() || !rule->coreComponents();
    return {rule, lossy};
}

std::optional<Weekday> startWeekday(const Activity& activity, const Calendar& calendar) {
    return recurrenceWeekdayFromCalendar(calendar.weekday(activity.startTime));
}

std::expected<Activity, QString> written(Activity activity, const RecurrenceRule& rule) {
    const auto components = rule.coreComponents();
    if (!components) {
        return std::unexpected(QStringLiteral("This repeat rule cannot be stored."));
    }
    activity.recurrenceRule =
        QString::fromStdString(corvanta_core::recurrence_rule_to_string(*components));
    return activity;
}

// The rule an edit starts from, or why the editor may not write.
std::expected<RecurrenceRule, QString> editable(const Activity& activity) {
    const Reading r = read(activity.recurrenceRule);
    if (r.lossy) {
        return std::unexpected(QStringLiteral(
            "This repeat rule has parts the editor cannot show. Choose a preset to replace it."));
    }
    return r.rule.value_or(defaultRule());
}

}  // namespace

QStringList presetKeys() {
    QStringList out;
    for (const RecurrencePreset& p : RecurrencePreset::allCases()) {
        out << p.rawValue();
    }
    return out;
}

QString presetLabel(const QString& preset) {
    const auto p = RecurrencePreset::fromRawValue(preset);
    return p ? p->label() : QString();
}

QString presetOf(const Activity& activity) {
    return RecurrencePreset::forActivity(activity).rawValue();
}

QString intervalUnit(Frequency frequency, qint64 interval) {
    const bool one = interval == 1;
    switch (frequency) {
        case Frequency::daily:
            return one ? QStringLiteral("day") : QStringLiteral("days");
        case Frequency::weekly:
            return one ? QStringLiteral("week") : QStringLiteral("weeks");
        case Frequency::monthly:
            return one ? QStringLiteral("month") : QStringLiteral("months");
        case Frequency::yearly:
            return one ? QStringLiteral("year") : QStringLiteral("years");
    }
    return {};
}

State state(const Activity& activity) {
    State s;
    s.preset = presetOf(activity);
    s.showsEditor = s.preset == QStringLiteral("custom");
    const Reading r = read(activity.recurrenceRule);
    s.readOnly = r.lossy;
    if (r.lossy) {
        s.readOnlyNote = QStringLiteral(
            "This repeat rule has parts the editor cannot show. Choose a preset to replace it.");
    }
    const RecurrenceRule rule = r.rule.value_or(defaultRule());
    s.frequency = rule.frequency;
    s.interval = rule.interval;
    s.days = r.rule ? rule.byday : std::set<Weekday>{};
    s.intervalUnit = intervalUnit(s.frequency, s.interval);
    return s;
}

std::expected<Activity, QString> choosePreset(const Activity& activity, const QString& preset,
                                              const Calendar& calendar) {
    Activity out = activity;
    if (preset == QStringLiteral("none")) {
        out.recurrenceRule.reset();
        return out;
    }
    if (preset == QStringLiteral("custom")) {
        if (presetOf(activity) == QStringLiteral("custom")) {
            return out;  // the stored rule stays as it is
        }
        RecurrenceRule rule = defaultRule();
        rule.byday = {startWeekday(activity, calendar).value_or(Weekday::mo)};
        return written(out, rule);
    }
    const auto named = RecurrencePreset::fromRawValue(preset);
    if (const auto rule = named ? named->ruleText() : std::nullopt) {
        out.recurrenceRule = *rule;
        return out;
    }
    return std::unexpected(QStringLiteral("Unknown repeat preset."));
}

std::expected<Activity, QString> setFrequency(const Activity& activity, Frequency frequency,
                                              const Calendar& calendar) {
    const auto base = editable(activity);
    if (!base) {
        return std::unexpected(base.error());
    }
    RecurrenceRule rule = *base;
    rule.frequency = frequency;
    if (frequency == Frequency::weekly) {
        if (rule.byday.empty()) {
            if (const auto day = startWeekday(activity, calendar)) {
                rule.byday = {*day};
            }
        }
    } else {
        rule.byday.clear();
    }
    rule.interval = std::max<qint64>(rule.interval, 1);
    rule.exdates.clear();
    return written(activity, rule);
}

std::expected<Activity, QString> setInterval(const Activity& activity, qint64 interval) {
    if (interval < kMinInterval || interval > kMaxInterval) {
        return std::unexpected(QStringLiteral("Repeat every 1 to 999."));
    }
    const auto base = editable(activity);
    if (!base) {
        return std::unexpected(base.error());
    }
    RecurrenceRule rule = *base;
    rule.interval = interval;
    return written(activity, rule);
}

std::expected<Activity, QString> toggleWeekday(const Activity& activity, Weekday day) {
    const auto base = editable(activity);
    if (!base) {
        return std::unexpected(base.error());
    }
    RecurrenceRule rule = *base;
    if (rule.byday.contains(day)) {
        if (rule.byday.size() > 1) {
            rule.byday.erase(day);
        }
    } else {
        rule.byday.insert(day);
    }
    rule.interval = std::max<qint64>(rule.interval, 1);
    return written(activity, rule);
}

}  // namespace corvanta::desktop::RecurrenceEditor
