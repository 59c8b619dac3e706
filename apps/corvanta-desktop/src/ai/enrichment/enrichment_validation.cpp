/*
 * Turns a raw model answer into a trimmed, deduplicated and bounded value, or rejects it, and
 * answers two questions about stored activities: whether they show template text, and whether they
 * are still a plain copy of their source message. Validation and the stored-activity check share
 * one placeholder lookup, so both judge a text alike. Descriptions pass through the core's
 * scheduling cleaner before they are tested, so hidden scheduling data neither counts as content
 * nor hides a placeholder. Nothing is kept between calls except the constant placeholder set.
 */
#include "ai/enrichment/enrichment_validation.hpp"

#include <QLocale>
#include <QSet>
#include <algorithm>

#include "corvanta/html_text.hpp"
#include "corvanta/scheduling_metadata.hpp"

namespace corvanta::desktop {

namespace {

constexpr int kEnrichmentMaxItems = 8;
constexpr int kEnrichmentMinMinutes = 5;
constexpr int kEnrichmentMaxMinutes = 480;

// Entries must be in lower case, because isPlaceholderText lowers its input and then looks for an
// exact match; an entry with a capital letter would never be found.
const QSet<QString>& enrichmentPlaceholderTexts() {
    static const QSet<QString> texts{
        QStringLiteral("a concise, professional title summarizing the task"),
        QStringLiteral("a 1-2 sentence description of the overall task"),
        QStringLiteral("estimated time in minutes to complete this, e.g. 45 or 120 (number only)"),
        QStringLiteral("iso 8601 deadline, e.g. 2026-06-15t18:00:00z. leave blank if none."),
        QStringLiteral("first action item"),
        QStringLiteral("second action item"),
        QStringLiteral("your title summarizing the task"),
        QStringLiteral("task description"),
        QStringLiteral("assigned task description"),
    };
    return texts;
}

}  // namespace

QString foldedEnrichmentText(const QString& text) {
    // Form D splits "é" into "e" and a combining mark, which the loop then drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            stripped.append(c);
        }
    }
    return QLocale().toLower(stripped);
}

namespace {

QString enrichmentVisibleDescription(const std::optional<QString>& description) {
    if (!description) {
        return {};
    }
    return QString::fromStdString(
        corvanta_core::clean_scheduling_description(description->toStdString()));
}

}  // namespace

bool isPlaceholderText(const QString& text) {
    QString t = text.trimmed().toLower();
    // Peels one pair of brackets per round: "[[ task description ]]" becomes "[ task description
    // ]", then "task description". The whole remaining text must match, so a longer title that
    // merely begins with a template text passes.
    while (t.size() >= 2 && t.startsWith(u'[') && t.endsWith(u']')) {
        t = t.mid(1, t.size() - 2).trimmed();
    }
    return enrichmentPlaceholderTexts().contains(t);
}

std::optional<ValidatedActivityEnrichment> ValidatedActivityEnrichment::validating(
    const QString& title, const QString& description, const QStringList& checklistItems,
    int estimatedMinutes, const std::optional<QDateTime>& dueDate) {
    ValidatedActivityEnrichment out;
    out.title = title.trimmed();
    out.description = QString::fromStdString(
                          corvanta_core::clean_scheduling_description(description.toStdString()))
                          .trimmed();
    if (out.title.isEmpty() || out.description.isEmpty() || isPlaceholderText(out.title) ||
        isPlaceholderText(out.description)) {
        return std::nullopt;
    }
    QSet<QString> seen;
    for (const auto& raw : checklistItems) {
        const QString item = raw.trimmed();
        if (item.isEmpty() || isPlaceholderText(item)) {
            continue;
        }
        // Only the folded form is compared; the item is kept as first written, so "Café" followed
        // by "Cafe" leaves "Café".
        const QString folded = foldedEnrichmentText(item);
        if (seen.contains(folded)) {
            continue;
        }
        seen.insert(folded);
        out.items.append(item);
    }
    // The cap comes after filtering, so blanks, placeholders and repeats take none of the eight
    // places.
    if (out.items.size() > kEnrichmentMaxItems) {
        out.items.resize(kEnrichmentMaxItems);
    }
    out.estimatedMinutes =
        std::clamp(estimatedMinutes, kEnrichmentMinMinutes, kEnrichmentMaxMinutes);
    out.dueDate = dueDate;
    return out;
}

bool hasPlaceholderContent(const Activity& activity, const QList<ActivityItem>& items) {
    if (isPlaceholderText(activity.title) ||
        isPlaceholderText(enrichmentVisibleDescription(activity.description))) {
        return true;
    }
    return std::any_of(items.begin(), items.end(),
                       [](const ActivityItem& item) { return isPlaceholderText(item.title); });
}

bool isUnenrichedSeed(const Activity& activity, const QString& sourceTitle,
                      const QString& sourceBody, bool hasItems) {
    if (activity.status != Activity::Status::ready ||
        activity.type == Activity::ActivityType::event || hasItems) {
        return false;
    }
    // The source title may carry HTML entities while the activity holds readable text, so "&amp;"
    // must become "&" before the two are compared.
    const QString decodedTitle =
        QString::fromStdString(corvanta_core::decode_html_entities(sourceTitle.toStdString()))
            .trimmed();
    return activity.title.trimmed() == decodedTitle &&
           enrichmentVisibleDescription(activity.description).trimmed() == sourceBody.trimmed();
}

}  // namespace corvanta::desktop
