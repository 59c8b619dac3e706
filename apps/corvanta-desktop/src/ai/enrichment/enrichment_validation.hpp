#pragma once

// Whether the model's answer for one activity is usable, and its normalised form: the only form
// in which generated content reaches an activity. The same placeholder test tells the recovery
// which stored activities still need the model.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/activity.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

struct ValidatedActivityEnrichment {
    QString title;
    QString description;       // without its scheduling block
    QStringList items;         // at most 8, no two alike after folding
    int estimatedMinutes = 5;  // 5 to 480
    std::optional<QDateTime> dueDate;

    // The model's answer, field by field; none when the title or the description is empty or
    // a placeholder text.
    [[nodiscard]] static std::optional<ValidatedActivityEnrichment> validating(
        const QString& title, const QString& description, const QStringList& checklistItems,
        int estimatedMinutes, const std::optional<QDateTime>& dueDate);

    friend bool operator==(const ValidatedActivityEnrichment&,
                           const ValidatedActivityEnrichment&) = default;
};

// Case- and diacritic-insensitive form in the current locale: "Café" and "cafe" are alike.
[[nodiscard]] QString foldedEnrichmentText(const QString& text);

// One of the answer template's own texts (the prompt's field hints), also inside square brackets.
[[nodiscard]] bool isPlaceholderText(const QString& text);

// The activity's title, visible description or one of the items' titles is a placeholder text.
[[nodiscard]] bool hasPlaceholderContent(const Activity& activity,
                                         const QList<ActivityItem>& items);

// A ready task or reminder without checklist whose title and visible description are still the
// source message's title and readable body.
[[nodiscard]] bool isUnenrichedSeed(const Activity& activity, const QString& sourceTitle,
                                    const QString& sourceBody, bool hasItems);

}  // namespace corvanta::desktop
