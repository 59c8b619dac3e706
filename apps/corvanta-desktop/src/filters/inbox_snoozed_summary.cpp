#include "filters/inbox_snoozed_summary.hpp"

#include <corvanta/storage_handle.hpp>

#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

QFuture<InboxSnoozedSummary> querySnoozedSummary(DataManager& dataManager, Instant now) {
    LocalDataService* service = dataManager.localDataService();
    // Beside the inbox's own rows, which the screen waits for: they go first.
    return dataManager.dbQueue().runGivingWay([service, now]() -> InboxSnoozedSummary {
        if (service == nullptr || !service->core()) {
            return {};
        }
        auto summary = service->core()->snoozed_thread_summary(now.secondsSince1970);
        if (!summary) {
            return {};
        }
        InboxSnoozedSummary out;
        out.count = summary->count;
        if (summary->next_wake) {
            out.nextWake = Instant{*summary->next_wake};
        }
        return out;
    });
}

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
