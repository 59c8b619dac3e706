#include "filters/inbox_snoozed_summary.hpp"

#include "ui/date_formats.hpp"

namespace corvanta::desktop {

InboxSnoozeStripText InboxSnoozeStripText::of(const InboxSnoozedSummary& summary, Instant now) {
    if (!summary.isShown()) {
        return {};
    }
    const QString n = QString::number(summary.count);
    return {n + QStringLiteral(" snoozed"),
            QStringLiteral("· next returns ") + relativeNamedTimeString(*summary.nextWake, now),
            n + QStringLiteral(" snoozed conversations; open Snoozed")};
}

}  // namespace corvanta::desktop
