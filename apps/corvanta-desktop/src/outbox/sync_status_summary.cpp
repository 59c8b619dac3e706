/*
 * Reduces the many sync conditions that can hold at once to one icon, text and tone. The overload
 * for the model copies its state into plain inputs; the overload for inputs tests the conditions
 * one after another and returns at the first that holds, so the order of the branches is the order
 * of precedence. Problems that block syncing come first, then running work, the state of the sync
 * service, remembered failures and finally the last completed sync. The current time comes in as
 * an argument, so the age limits and age texts can be checked against a fixed moment.
 */
#include "outbox/sync_status_summary.hpp"

#include <algorithm>
#include <cmath>

#include "mainview/sync_status_model.hpp"

namespace corvanta::desktop {
namespace {

using Tone = SyncStatusSummary::Tone;

SyncStatusSummary line(const char* icon, QString text, Tone tone) {
    return SyncStatusSummary{QString::fromLatin1(icon), std::move(text), tone, std::nullopt};
}

SyncStatusSummary waitingLine(SyncStatusSummary s) {
    s.waiting = true;
    return s;
}

// The singular is passed as a whole phrase and the plural as a suffix with its leading space: 1
// gives "1 item", 3 gives "3 items".
QString count(qint64 n, const char* one, const char* many) {
    return n == 1 ? QString::fromUtf8(one) : QString::number(n) + QString::fromUtf8(many);
}

// The in-flight text when no background activity runs.
QString inFlightCounts(qint64 pending, qint64 sources, qsizetype active) {
    // Both halves are built without their ellipsis, so that the joined form carries a single one
    // at its end. A half whose count is 0 is built too but not returned.
    const QString sending =
        QStringLiteral("Sending/updating ") + count(pending, "1 item", " items");
    const QString updating = QStringLiteral("Updating ") + count(sources, "1 source", " sources");
    if (pending > 0 && sources > 0) {
        return sending + QStringLiteral(" \u00b7 ") + updating + QStringLiteral("\u2026");
    }
    if (pending > 0) {
        return sending + QStringLiteral("\u2026");
    }
    if (sources > 0) {
        return updating + QStringLiteral("\u2026");
    }
    // Reached with both counts at 0. A single activity, or none while the service itself reports
    // work, gets the text without a number.
    return active >= 2 ? QStringLiteral("Syncing %1 sources\u2026").arg(active)
                       : QStringLiteral("Syncing\u2026");
}

}  // namespace

SyncStatusInputs SyncStatusInputs::of(const SyncStatusModel& model) {
    SyncStatusInputs in;
    in.isNetworkAvailable = model.isNetworkAvailable();
    in.needsReauthentication = model.needsReauthentication();
    in.deviceRegistrationBlockMessage = model.deviceRegistrationBlockMessage();
    in.connections = model.connections();
    in.backgroundActivities = model.backgroundActivities();
    // The summary needs just the number of these activities, not the activities themselves.
    in.activeSyncActivityCount = model.activeSyncActivities().size();
    in.pendingActionCount = model.pendingActionCount();
    in.providerSyncSourceCount = model.providerSyncSourceCount();
    in.syncStatus = model.syncStatus();
    in.latestChannelError = model.latestChannelError();
    in.channelFailures = model.channelFailures();
    in.channelSyncsAwaitingRetry = model.channelSyncsAwaitingRetry();
    in.failedUserActionCount = model.failedUserActionCount();
    in.lastSyncCompletedAt = model.lastSyncCompletedAt();
    return in;
}

SyncStatusSummary SyncStatusSummary::make(const SyncStatusModel& model, Instant now) {
    return make(SyncStatusInputs::of(model), now);
}

SyncStatusSummary SyncStatusSummary::make(const SyncStatusInputs& in, Instant now) {
    if (!in.isNetworkAvailable) {
        return line("wifi.exclamationmark", QStringLiteral("Offline"), Tone::warning);
    }
    if (in.needsReauthentication) {
        return line("exclamationmark.lock.fill", QStringLiteral("Sign in again to sync"),
                    Tone::warning);
    }
    if (in.deviceRegistrationBlockMessage) {
        return line("exclamationmark.lock.fill", *in.deviceRegistrationBlockMessage, Tone::warning);
    }
    // The first match in list order names the connection. A connection without a status is
    // skipped, and the comparison is exact, so "Error" does not match.
    for (const Connection& c : in.connections) {
        if (c.status && (*c.status == u"needs_reconnection" || *c.status == u"error")) {
            return line("exclamationmark.triangle.fill", QStringLiteral("Reconnect ") + c.name,
                        Tone::warning);
        }
    }
    // Progress is the mean over the activities that have a fraction, each clamped first: 0.5 and
    // 1.5 give (0.5 + 1.0) / 2 = 0.75. Activities without a fraction count neither in the sum nor
    // in the divisor.
    double sum = 0;
    int determinate = 0;
    const BackgroundActivity* firstDeterminate = nullptr;
    for (const BackgroundActivity& a : in.backgroundActivities) {
        if (!a.progress.fraction) {
            continue;
        }
        sum += std::clamp(*a.progress.fraction, 0.0, 1.0);
        ++determinate;
        if (firstDeterminate == nullptr) {
            firstDeterminate = &a;
        }
    }
    if (firstDeterminate != nullptr) {
        SyncStatusSummary s = line("arrow.down.circle.fill", firstDeterminate->label, Tone::accent);
        // A first determinate activity was found, so the divisor is at least 1.
        s.progress = sum / determinate;
        return s;
    }
    const SyncServiceStatus::Kind kind = in.syncStatus.kind;
    // From here on no activity in the list has a fraction, or the branch above would have
    // returned.
    if (!in.backgroundActivities.isEmpty()) {
        const qsizetype n = in.backgroundActivities.size();
        SyncStatusSummary s = line("arrow.triangle.2.circlepath",
                                   n == 1 ? in.backgroundActivities.first().label
                                          : QStringLiteral("%1 tasks\u2026").arg(n),
                                   Tone::accent);
        // The sync stream's own entry while it waits to reconnect, with nothing else to do.
        const bool onlyReconnecting =
            n == 1 && kind == SyncServiceStatus::Kind::reconnecting &&
            in.backgroundActivities.first().label == in.syncStatus.activityLabel() &&
            in.pendingActionCount == 0 && in.providerSyncSourceCount == 0;
        // The label comparison tells the stream's own entry from another task that happens to run
        // during a reconnection. One pending action or updating source is enough to keep the line
        // from being marked as waiting.
        return onlyReconnecting ? waitingLine(std::move(s)) : s;
    }
    // This stands before the switch, so work in flight also hides a service error or a
    // reconnection: one pending action with the kind error reads "Sending/updating 1 item…".
    if (in.activeSyncActivityCount > 0 || in.pendingActionCount > 0 ||
        in.providerSyncSourceCount > 0 || kind == SyncServiceStatus::Kind::syncing ||
        kind == SyncServiceStatus::Kind::uploading) {
        return line("arrow.triangle.2.circlepath",
                    inFlightCounts(in.pendingActionCount, in.providerSyncSourceCount,
                                   in.activeSyncActivityCount),
                    Tone::accent);
    }
    // The kinds syncing and uploading have returned above and do not get here.
    switch (kind) {
        case SyncServiceStatus::Kind::reconnecting:
            return waitingLine(line("arrow.triangle.2.circlepath",
                                    QStringLiteral("Reconnecting\u2026"), Tone::accent));
        case SyncServiceStatus::Kind::error:
            // An exact, case-sensitive match; any other message is shown behind "Sync error".
            if (in.syncStatus.message == u"authentication failed") {
                return line("exclamationmark.lock.fill", QStringLiteral("Sign in again to sync"),
                            Tone::warning);
            }
            return line("exclamationmark.triangle.fill",
                        QStringLiteral("Sync error \u2014 ") + in.syncStatus.message,
                        Tone::warning);
        case SyncServiceStatus::Kind::connecting:
            return line("arrow.triangle.2.circlepath", QStringLiteral("Connecting\u2026"),
                        Tone::accent);
        default:
            break;
    }
    // A sync that failed stays the line until one succeeds, however long ago it gave up: the
    // newest report when it is one of the failures, else the first failing channel.
    if (!in.channelFailures.isEmpty()) {
        const AppHealthIssue* shown = &in.channelFailures.first();
        for (const AppHealthIssue& failure : in.channelFailures) {
            // Source and message must both match, so a report that is not among the failures
            // leaves the first one shown.
            if (in.latestChannelError && in.latestChannelError->source == failure.source &&
                in.latestChannelError->message == failure.message) {
                shown = &failure;
            }
        }
        return line("exclamationmark.triangle.fill",
                    shown->source + QStringLiteral(": ") + shown->message, Tone::warning);
    }
    // A failed attempt is no sync: until the retry succeeds or gives up, the sources are still
    // being updated, with nothing running meanwhile.
    if (in.channelSyncsAwaitingRetry > 0) {
        // Pending actions and active syncs are both 0 at this point, so the text names the sources
        // alone: 2 gives "Updating 2 sources…".
        return waitingLine(line("arrow.triangle.2.circlepath",
                                inFlightCounts(0, in.channelSyncsAwaitingRetry, 0), Tone::accent));
    }
    if (in.latestChannelError && in.latestChannelError->timestamp.isValid()) {
        // Converted from milliseconds to seconds, the unit of Instant.
        const double at =
            static_cast<double>(in.latestChannelError->timestamp.toMSecsSinceEpoch()) / 1000.0;
        // An error exactly 300 s old is still shown. One stamped in the future has a negative age
        // and is shown as well.
        if (now.secondsSince1970 - at <= 300.0) {
            return line("exclamationmark.triangle.fill",
                        in.latestChannelError->source + QStringLiteral(": ") +
                            in.latestChannelError->message,
                        Tone::warning);
        }
    }
    if (in.failedUserActionCount >= 1) {
        return line("exclamationmark.circle.fill",
                    in.failedUserActionCount == 1
                        ? QStringLiteral("1 item failed to sync")
                        : QStringLiteral("%1 items failed to sync").arg(in.failedUserActionCount),
                    Tone::warning);
    }
    // No recorded completion is not a problem in itself: a fresh model ends here.
    if (!in.lastSyncCompletedAt) {
        return line("checkmark.circle.fill", QStringLiteral("All synced"), Tone::normal);
    }
    return line("checkmark.circle.fill",
                QStringLiteral("Last synced ") + relativeAgeText(*in.lastSyncCompletedAt, now),
                Tone::normal);
}

QString toText(SyncStatusSummary::Tone tone) {
    switch (tone) {
        case Tone::accent:
            return QStringLiteral("accent");
        case Tone::warning:
            return QStringLiteral("warning");
        case Tone::normal:
            break;
    }
    return QStringLiteral("normal");
}

QString relativeAgeText(Instant since, Instant now) {
    const double x = now.secondsSince1970 - since.secondsSince1970;
    // Negative ages end here too, so the divisions below work on 5 s or more.
    if (x < 5) {
        return QStringLiteral("just now");
    }
    // Formatted from the floored double with no decimals: 119 s over 60 is 1.98 and becomes "1".
    const auto whole = [x](double unit) { return QString::number(std::floor(x / unit), 'f', 0); };
    if (x < 60) {
        return whole(1) + QStringLiteral("s ago");
    }
    if (x < 3600) {
        return whole(60) + QStringLiteral("m ago");
    }
    if (x < 86400) {
        return whole(3600) + QStringLiteral("h ago");
    }
    return whole(86400) + QStringLiteral("d ago");
}

// The fraction is not clamped here: 1.2 gives 120.
int roundedPercent(double fraction) {
    return static_cast<int>(std::round(fraction * 100.0));
}

}  // namespace corvanta::desktop
