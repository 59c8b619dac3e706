/*
 * Decides what the detail screen's sections offer and say, from values passed in and without
 * stored state. The status and deletion rules read an activity and return ready button titles and
 * texts, and the recurrence tests choose between the deletion dialogs. The checklist and reference
 * rules turn possibly empty or blank data into text that can be shown, and links are filtered down
 * to the few schemes that may be opened.
 */
#include "activitydetail/activity_sections.hpp"

#include <QChar>
#include <algorithm>
#include <cmath>

#include "notifications/reminders/conference_links.hpp"

namespace corvanta::desktop {

namespace {

bool nonEmpty(const std::optional<QString>& text) {
    return text.has_value() && !text->isEmpty();
}

bool isBlankChar(QChar c) {
    // Line breaks are control characters, not space separators, so they do not count as blank
    // here.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

}  // namespace

ActivityCompletionFeedback ActivityCompletionFeedback::make(const QString& activityTitle,
                                                            bool nextOccurrence) {
    ActivityCompletionFeedback f;
    f.id = QUuid::createUuid();
    if (nextOccurrence) {
        f.title = QStringLiteral("Occurrence complete");
        f.detail = QStringLiteral("Next occurrence is ready.");
        return f;
    }
    f.title = QStringLiteral("Activity complete");
    // A blank title leaves the detail unset; a recurring completion has returned above without
    // using the title.
    const QString trimmed = activityTitle.trimmed();
    if (!trimmed.isEmpty()) {
        f.detail = trimmed;
    }
    return f;
}

StatusAction statusActionFor(const Activity& a) {
    using S = Activity::Status;
    const auto reopen = StatusAction{StatusActionKind::reopen, QStringLiteral("Reopen"), false};
    const auto complete =
        StatusAction{StatusActionKind::complete, QStringLiteral("Complete"), true};
    // Reminders have no start step: whatever their raw status, they can be completed or reopened.
    if (a.type == Activity::ActivityType::reminder) {
        return a.effectiveStatus() == S::completed ? reopen : complete;
    }
    if (a.effectiveStatus() == S::completed) {
        return reopen;
    }
    switch (a.status) {
        case S::working:
            return complete;
        case S::ready:
        case S::error:
            return {StatusActionKind::start, QStringLiteral("Start"), true};
        // The remaining statuses get the default action: kind none, an empty title, not primary.
        default:
            return {};
    }
}

bool isRecurringEvent(const Activity& a) {
    return nonEmpty(a.recurrenceRule) || nonEmpty(a.recurringEventId);
}

bool canDeleteSingleOccurrence(const Activity& a) {
    // An occurrence with its own series id can go alone from any source. With just a rule it
    // depends on the source type, and a missing one counts as not microsoft.
    if (nonEmpty(a.recurringEventId)) {
        return true;
    }
    return nonEmpty(a.recurrenceRule) && a.sourceType.value_or(QString()) != u"microsoft";
}

QString deleteChoiceTitle(DeleteChoice choice) {
    switch (choice) {
        case DeleteChoice::thisOccurrence:
            return QStringLiteral("Delete This Event");
        case DeleteChoice::entireSeries:
            return QStringLiteral("Delete Entire Series");
        case DeleteChoice::event:
            return QStringLiteral("Delete Event");
        case DeleteChoice::cancel:
            break;
    }
    return QStringLiteral("Cancel");
}

DeleteDialog deleteDialogFor(const Activity& a, const QString& occurrenceText) {
    if (!isRecurringEvent(a)) {
        return {QStringLiteral("Delete event?"),
                QStringLiteral("This event will be removed from its calendar."),
                {DeleteChoice::event, DeleteChoice::cancel}};
    }
    if (canDeleteSingleOccurrence(a)) {
        return {QStringLiteral("Delete recurring event?"),
                QStringLiteral("Delete only the event on ") + occurrenceText +
                    QStringLiteral(", or every event in this series?"),
                {DeleteChoice::thisOccurrence, DeleteChoice::entireSeries, DeleteChoice::cancel}};
    }
    return {QStringLiteral("Delete recurring event?"),
            QStringLiteral("This occurrence is not stored separately by the calendar provider. "
                           "Delete the entire series?"),
            {DeleteChoice::entireSeries, DeleteChoice::cancel}};
}

double checklistProgress(const QList<ActivityItem>& items) {
    // Without this an empty list would divide 0.0 by 0.0 and give NaN.
    if (items.isEmpty()) {
        return 0.0;
    }
    const auto done = std::ranges::count_if(items, [](const auto& i) { return i.isCompleted; });
    return static_cast<double>(done) / static_cast<double>(items.size());
}

QString checklistProgressText(const QList<ActivityItem>& items) {
    if (items.isEmpty()) {
        return {};
    }
    const auto done = std::ranges::count_if(items, [](const auto& i) { return i.isCompleted; });
    // Rounded to the nearest whole: 2 of 3 done is 66.67, shown as 2/3 · 67%.
    const auto percent = static_cast<qint64>(std::round(checklistProgress(items) * 100.0));
    return QStringLiteral("%1/%2 \u00B7 %3%").arg(done).arg(items.size()).arg(percent);
}

QString trimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankChar(text.at(start))) {
        ++start;
    }
    // Stopping at start keeps all-blank text in range: a space and a tab end with start and end
    // both 2, an empty result.
    while (end > start && isBlankChar(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

QString referenceDisplayTitle(const ActivityResource& r) {
    if (const QString t = trimBlanks(r.title); !t.isEmpty()) {
        return t;
    }
    if (r.url) {
        // A blank address is treated as missing, so a row is not left without text.
        if (const QString u = trimBlanks(*r.url); !u.isEmpty()) {
            return u;
        }
    }
    return QStringLiteral("Untitled reference");
}

std::optional<QUrl> openableLinkUrl(const std::optional<QString>& url) {
    if (!url) {
        return std::nullopt;
    }
    const QUrl parsed(*url, QUrl::StrictMode);
    // Text without a scheme parses as relative and is refused here rather than being guessed into
    // a web address.
    if (!parsed.isValid() || parsed.isRelative()) {
        return std::nullopt;
    }
    const QString scheme = parsed.scheme().toLower();
    // A mailto address has no host, so its path, the recipient part, must be non-empty instead.
    if (scheme == u"mailto") {
        return parsed.path().isEmpty() ? std::nullopt : std::optional(parsed);
    }
    if ((scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty()) {
        return parsed;
    }
    return std::nullopt;
}

}  // namespace corvanta::desktop
