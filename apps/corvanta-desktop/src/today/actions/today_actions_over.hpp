#pragma once

#include <QFuture>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

#include "corvanta/free_time.hpp"
#include "data/account_fence.hpp"
#include "models/activity.hpp"

namespace corvanta::desktop {

class DataManager;

// The card actions' account writes and reads over the application's data manager, each one
// block on its database queue that first checks that the captured account is still the open
// one.

// Writes a new activity through the activity funnel; the stored row, or why nothing was
// written.
std::function<QFuture<std::expected<Activity, QString>>(Activity, AccountFence)> insertActivityOver(
    DataManager* data);

// The core's next free slot over the captured account's activities; none when another account
// is open.
std::function<QFuture<std::optional<corvanta_core::SlotSuggestion>>(qint64, std::optional<QString>,
                                                                    qint32, AccountFence)>
nextFreeSlotOver(DataManager* data);

// Puts the stored activity into the published list (hydrated) and announces it.
std::function<void(const Activity&)> publishActivityOver(DataManager* data);

}  // namespace corvanta::desktop
