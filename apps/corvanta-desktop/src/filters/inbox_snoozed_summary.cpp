#include "filters/inbox_snoozed_summary.hpp"

#include <corvanta/storage_handle.hpp>

#include "data/data_manager.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

QFuture<InboxSnoozedSummary> querySnoozedSummary(DataManager& dataManager, Instant now) {
    DataManager* data = &dataManager;
    // Beside the inbox's own rows, which the screen waits for: they go first. The queue drains
    // before the manager goes, so the block may use it.
    return dataManager.dbQueue().runGivingWay([data, now]() -> InboxSnoozedSummary {
        const std::shared_ptr<corvanta_core::StorageHandle> core = data->openStorage();
        if (!core) {
            return {};
        }
        auto summary = core->snoozed_thread_summary(now.secondsSince1970);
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
