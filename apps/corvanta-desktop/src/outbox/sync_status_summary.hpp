#pragma once

// The one-line state of synchronisation shown at the foot of the sidebar and in the tray: which
// of the many conditions that can hold at once wins, and what exactly is shown for it.

#include <QList>
#include <QString>
#include <optional>

#include "appmodel/app_health_monitor.hpp"
#include "appmodel/sync_error_center.hpp"
#include "models/catalogue.hpp"
#include "models/instant.hpp"
#include "sync/background_activity.hpp"
#include "sync/sync_status.hpp"

namespace corvanta::desktop {

class SyncStatusModel;

// What the summary reads of the sync status model, as plain values.
struct SyncStatusInputs {
    bool isNetworkAvailable = true;
    bool needsReauthentication = false;
    std::optional<QString> deviceRegistrationBlockMessage;
    QList<Connection> connections;
    QList<BackgroundActivity> backgroundActivities;
    qsizetype activeSyncActivityCount = 0;
    qint64 pendingActionCount = 0;
    qint64 providerSyncSourceCount = 0;
    SyncServiceStatus syncStatus;
    std::optional<SyncErrorEvent> latestChannelError;
    // Channels whose sync failed and has not succeeded since: shown for as long as they fail.
    QList<AppHealthIssue> channelFailures;
    // Provider sources whose last attempt failed and waits for its retry: still updating.
    qint64 channelSyncsAwaitingRetry = 0;
    qint64 failedUserActionCount = 0;
    std::optional<Instant> lastSyncCompletedAt;

    static SyncStatusInputs of(const SyncStatusModel& model);
};

struct SyncStatusSummary {
    enum class Tone { normal, accent, warning };

    QString icon;
    QString text;
    Tone tone = Tone::normal;
    // 0 to 1; absent when nothing measurable runs.
    std::optional<double> progress;
    // The line only waits for the next reconnection attempt: nothing runs that an animation
    // would show.
    bool waiting = false;

    static SyncStatusSummary make(const SyncStatusInputs& inputs, Instant now);
    static SyncStatusSummary make(const SyncStatusModel& model, Instant now);

    friend bool operator==(const SyncStatusSummary&, const SyncStatusSummary&) = default;
};

// "normal", "accent", "warning": the names the views map to colours.
QString toText(SyncStatusSummary::Tone tone);

// The age of a past moment: "just now" under 5 s (and for a future one), then whole seconds,
// minutes, hours or days, the fraction dropped ("42s ago", "1m ago" at 119 s, "400d ago").
QString relativeAgeText(Instant since, Instant now);

// A fraction as a whole percentage, halves away from zero (0.425 -> 43).
int roundedPercent(double fraction);

}  // namespace corvanta::desktop
