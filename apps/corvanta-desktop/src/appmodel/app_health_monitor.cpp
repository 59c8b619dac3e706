/*
 * Rebuilds the whole list of issues from the connections and channels on each evaluation, then
 * compares the channel failures with those of the evaluation before. reportedIssueIds_ carries
 * that memory from one pass to the next, as issue id to centre event. A failure not in it is
 * reported and logged, one already in it is only carried over, and one that has dropped out may
 * withdraw the centre's latest error. start() makes the first evaluation itself and leaves the
 * later ones to a queued connection.
 */
#include "appmodel/app_health_monitor.hpp"

#include <QHash>

#include "appmodel/sync_error_center.hpp"
#include "data/data_manager.hpp"
#include "log/app_log.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// "calendar", "email" and "contacts" by name; any other capability with each word capitalised.
QString healthCapabilityLabel(const QString& capability) {
    const QString lower = capability.toLower();
    if (lower == QLatin1String("calendar")) {
        return QStringLiteral("Calendar");
    }
    if (lower == QLatin1String("email")) {
        return QStringLiteral("Email");
    }
    if (lower == QLatin1String("contacts")) {
        return QStringLiteral("Contacts");
    }
    QString out = lower;
    bool wordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return out;
}

}  // namespace

AppHealthMonitor::AppHealthMonitor(SyncErrorCenter& errors, QObject* parent)
    : QObject(parent), errors_(errors) {}

void AppHealthMonitor::start(DataManager& dataManager) {
    // A second connection would evaluate twice for each publication.
    if (subscription_) {
        return;
    }
    // Queued, so the evaluation runs on a later turn of the event loop, after the publishing code
    // has returned, and reads the lists as they are by then. With `this` as context the connection
    // ends with the monitor.
    subscription_ = connect(
        &dataManager, &DataManager::published, this,
        [this, dm = &dataManager](DataManager::Collection collection) {
            if (collection == DataManager::Collection::connections ||
                collection == DataManager::Collection::channels) {
                evaluate(dm->connections(), dm->channels());
            }
        },
        Qt::QueuedConnection);
    // Covers what was published before the connection existed.
    evaluate(dataManager.connections(), dataManager.channels());
}

QList<AppHealthIssue> channelSyncFailures(const QList<Connection>& connections,
                                          const QList<Channel>& channels) {
    QHash<QUuid, const Connection*> byId;
    for (const Connection& c : connections) {
        // Points into the caller's list, which does not change while this function runs.
        byId.insert(c.id, &c);  // the later of two with one id wins
    }
    QList<AppHealthIssue> found;
    for (const Channel& ch : channels) {
        // Whether the channel is enabled is not asked: a disabled one with an error counts.
        if (!ch.state || !ch.state->lastError || ch.state->lastError->isEmpty()) {
            continue;
        }
        QString source;
        const Connection* owner = byId.value(ch.connectionId, nullptr);
        // A connection without a name is treated like a missing one, and the channel's own name is
        // tried next.
        if (owner != nullptr && !owner->name.isEmpty()) {
            source = owner->name;
        } else if (!ch.name.isEmpty()) {
            source = ch.name;
        } else {
            source = healthCapabilityLabel(ch.capability);
        }
        found.push_back({QStringLiteral("channel:") + uuidUpper(ch.id),
                         AppHealthIssue::Kind::channelSyncFailed, source, *ch.state->lastError});
    }
    return found;
}

void AppHealthMonitor::evaluate(const QList<Connection>& connections,
                                const QList<Channel>& channels) {
    QList<AppHealthIssue> found;
    for (const Connection& c : connections) {
        // Case matters, so "Needs_Reconnection" is not matched.
        if (c.status != QStringLiteral("needs_reconnection")) {
            continue;
        }
        found.push_back({QStringLiteral("connection:") + uuidUpper(c.id),
                         AppHealthIssue::Kind::connectionNeedsReconnection,
                         c.name.isEmpty() ? c.source.name : c.name,
                         QStringLiteral("Sign in again to keep syncing.")});
    }
    found.append(channelSyncFailures(connections, channels));
    // Stored before the signal, so that a listener reads the new list. The signal goes out after
    // each evaluation, even if nothing changed.
    issues_ = found;
    emit issuesChanged();

    QHash<QString, QUuid> reported;
    for (const AppHealthIssue& issue : found) {
        if (issue.kind != AppHealthIssue::Kind::channelSyncFailed) {
            continue;
        }
        // Looked up by channel and not by text, so an error whose message changes while it lasts
        // is not announced again.
        if (const auto it = reportedIssueIds_.constFind(issue.id); it != reportedIssueIds_.cend()) {
            reported.insert(issue.id, *it);
            continue;
        }
        reported.insert(issue.id, errors_.report(issue.source, issue.message));
        appLogText(QStringLiteral("[AppHealthMonitor] channel sync failure: ") + issue.source +
                   QStringLiteral(" — ") + issue.message);
    }
    // A failure that cleared (its channel synced since) is no longer the error to show.
    for (auto it = reportedIssueIds_.cbegin(); it != reportedIssueIds_.cend(); ++it) {
        // Only this failure's own event is withdrawn. A newer error from elsewhere stays.
        if (!reported.contains(it.key()) && errors_.latestError() &&
            errors_.latestError()->id == it.value()) {
            errors_.setLatestError(std::nullopt);
        }
    }
    // Forgets the failures that cleared, so that they are reported afresh if they return.
    reportedIssueIds_ = reported;
}

}  // namespace corvanta::desktop

#include "moc_app_health_monitor.cpp"
