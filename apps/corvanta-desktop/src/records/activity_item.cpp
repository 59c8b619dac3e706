#include "records/activity_item.hpp"

#include <QSet>

namespace corvanta::desktop {

QString foldedStepKey(const QString& text) {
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

JsonResult<ActivityItem> readActivityItem(const QJsonValue& v, const JsonCoder& coder) {
    return readRecord<ActivityItem>(v, coder, [](JsonReader& r, ActivityItem& i) {
        i.id = r.uuid(QStringLiteral("id"));
        i.activityId = r.uuid(QStringLiteral("activityId"));
        i.title = r.text(QStringLiteral("title"));
        i.isCompleted = r.boolean(QStringLiteral("isCompleted"));
        i.position = r.integer(QStringLiteral("position"));
        i.createdAt = r.instant(QStringLiteral("createdAt"));
        i.updatedAt = r.instant(QStringLiteral("updatedAt"));
    });
}

QJsonObject writeActivityItem(const ActivityItem& item, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), item.id);
    w.put(QStringLiteral("activityId"), item.activityId);
    w.put(QStringLiteral("title"), item.title);
    w.put(QStringLiteral("isCompleted"), item.isCompleted);
    w.put(QStringLiteral("position"), item.position);
    w.put(QStringLiteral("createdAt"), item.createdAt);
    w.put(QStringLiteral("updatedAt"), item.updatedAt);
    return w.take();
}

}  // namespace corvanta::desktop
