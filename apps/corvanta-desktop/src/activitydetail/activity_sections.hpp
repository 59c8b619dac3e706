#pragma once

// The pure rules of the detail screen's sections: the status action, the completion banner,
// the meeting link, the deletion dialog, the checklist progress and the reference texts.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "models/instant.hpp"
#include "notifications/reminders/conference_links.hpp"
#include "records/activity_item.hpp"
#include "records/activity_resource.hpp"

namespace corvanta::desktop {

// One completion banner; `id` is new for every banner.
struct ActivityCompletionFeedback {
    QUuid id;
    QString title;
    std::optional<QString> detail;

    static ActivityCompletionFeedback make(const QString& activityTitle, bool nextOccurrence);
};

enum class StatusActionKind { none, start, complete, reopen };
struct StatusAction {
    StatusActionKind kind = StatusActionKind::none;
    QString title;
    bool primary = false;
};
[[nodiscard]] StatusAction statusActionFor(const Activity& activity);

enum class DeleteChoice { thisOccurrence, entireSeries, event, cancel };
struct DeleteDialog {
    QString title;
    QString message;
    QList<DeleteChoice> buttons;
};
[[nodiscard]] bool isRecurringEvent(const Activity& activity);
[[nodiscard]] bool canDeleteSingleOccurrence(const Activity& activity);
[[nodiscard]] QString deleteChoiceTitle(DeleteChoice choice);
// `occurrenceText` names the occurrence in the user's locale.
[[nodiscard]] DeleteDialog deleteDialogFor(const Activity& activity, const QString& occurrenceText);

// "3/5 · 60%"; empty for an empty checklist.
[[nodiscard]] QString checklistProgressText(const QList<ActivityItem>& items);
[[nodiscard]] double checklistProgress(const QList<ActivityItem>& items);

// The title a reference row shows: the title, else the address, else "Untitled reference";
// trimmed of spaces and tabs.
[[nodiscard]] QString referenceDisplayTitle(const ActivityResource& resource);
// The address a link reference opens: parsed strictly, http or https with a host, or mailto;
// none for anything else.
[[nodiscard]] std::optional<QUrl> openableLinkUrl(const std::optional<QString>& url);
// Spaces (every Unicode space separator) and tabs off both ends; line breaks stay.
[[nodiscard]] QString trimBlanks(const QString& text);

// The model's checklist steps for an activity; `done` runs on the caller's thread.
class ChecklistProposer {
  public:
    virtual ~ChecklistProposer() = default;
    virtual void proposeChecklist(
        const Activity& activity, const QString& title, const QString& notes,
        std::function<void(std::expected<QStringList, QString>)> done) = 0;
};

}  // namespace corvanta::desktop
