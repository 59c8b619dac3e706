/*
 * Cleans proposed checklist titles and turns titles into numbered items. The two steps are
 * separate: makeItems takes its titles unchecked, so a caller who wants clean ones runs
 * normalizedStepTitles first. Repeats are found by a folded key, while the kept title keeps its
 * own spelling.
 */
#include "records/activity_item.hpp"

#include <QSet>

namespace corvanta::desktop {

QString foldedStepKey(const QString& text) {
    // Decomposition splits "é" into "e" and a combining accent; the loop drops the accent, so
    // "Café" ends as "cafe".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing) {
            continue;
        }
        out.append(c);
    }
    return out.toCaseFolded();
}

std::optional<QStringList> ActivityItem::normalizedStepTitles(const QStringList& titles) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& title : titles) {
        const QString trimmed = title.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        const QString key = foldedStepKey(trimmed);
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        out.push_back(trimmed);
    }
    // The limits apply to what is left: seven titles with two repeats pass as five.
    if (out.size() < minSteps || out.size() > maxSteps) {
        return std::nullopt;
    }
    return out;
}

QList<ActivityItem> ActivityItem::makeItems(const QStringList& titles, const QUuid& activityId,
                                            const std::function<Instant()>& clock) {
    QList<ActivityItem> out;
    out.reserve(titles.size());
    for (qsizetype i = 0; i < titles.size(); ++i) {
        ActivityItem item;
        item.id = QUuid::createUuid();
        item.activityId = activityId;
        item.title = titles.at(i);
        item.isCompleted = false;
        item.position = i;
        item.createdAt = clock();
        item.updatedAt = clock();
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace corvanta::desktop
