#pragma once

// The texts of the strip that shows how many inbox conversations are snoozed and when the next
// one comes back (the summary is the data layer's thread rows' read).

#include <QString>

#include "data/thread_rows.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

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
