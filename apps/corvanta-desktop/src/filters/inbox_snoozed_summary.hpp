#pragma once

// How many inbox conversations are snoozed and when the next one comes back, read in one core
// call over the whole account, and the texts of the strip that shows it.

#include <QFuture>
#include <QString>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

class DataManager;

struct InboxSnoozedSummary {
    qint64 count = 0;
    std::optional<Instant> nextWake;

    // Whether the strip shows: a count above 0 with a wake time.
    [[nodiscard]] bool isShown() const { return count > 0 && nextWake.has_value(); }

    friend bool operator==(const InboxSnoozedSummary&, const InboxSnoozedSummary&) = default;
};

// The empty summary without an open database, once the manager is gone or when the core
// fails; nothing is logged.
QFuture<InboxSnoozedSummary> querySnoozedSummary(DataManager& dataManager, Instant now);

// The strip's texts, empty when it does not show.
struct InboxSnoozeStripText {
    // "%lld snoozed" with the count.
    QString count;
    // "· next returns " and the wake time relative to now, in words.
    QString nextReturns;
    // "%lld snoozed conversations; open Snoozed" with the count.
    QString accessibleName;

    [[nodiscard]] static InboxSnoozeStripText of(const InboxSnoozedSummary& summary, Instant now);
};

}  // namespace corvanta::desktop
