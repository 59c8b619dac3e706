#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// One entry of an activity's checklist.
struct ActivityItem {
    QUuid id;
    QUuid activityId;
    QString title;
    bool isCompleted = false;
    // Sort key within the checklist, ascending; writers keep it dense from 0.
    qint64 position = 0;
    Instant createdAt;
    Instant updatedAt;

    // The fewest and most distinct steps a proposed checklist may have.
    static constexpr qsizetype minSteps = 3;
    static constexpr qsizetype maxSteps = 6;

    // A proposed list of step titles cleaned: trimmed, blank ones skipped, repeats (compared
    // without case and diacritics) skipped with the first form kept. None unless 3 to 6 steps
    // are left; a longer list is refused, never cut.
    [[nodiscard]] static std::optional<QStringList> normalizedStepTitles(const QStringList& titles);
    // New unticked items numbered from 0, one per title as given, each with a fresh id; each
    // time is read from `clock` on its own.
    [[nodiscard]] static QList<ActivityItem> makeItems(const QStringList& titles,
                                                       const QUuid& activityId,
                                                       const std::function<Instant()>& clock);

    friend bool operator==(const ActivityItem&, const ActivityItem&) = default;
};

// The comparison key of a step title: case-folded, without combining marks.
QString foldedStepKey(const QString& text);

}  // namespace corvanta::desktop
