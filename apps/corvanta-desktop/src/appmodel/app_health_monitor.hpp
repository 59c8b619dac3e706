#pragma once

// What is wrong with the user's connections and channels, from the lists the data manager
// publishes: connections that must be signed in again and channels whose last sync failed.
// Each channel failure is announced once to the sync error centre and the log while it lasts,
// and again after it cleared and came back; once a sync of the channel succeeds, its report
// is no longer the centre's latest error.

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include "models/catalogue.hpp"
#include "models/channel.hpp"

namespace corvanta::desktop {

class DataManager;
class SyncErrorCenter;

struct AppHealthIssue {
    enum class Kind { connectionNeedsReconnection, channelSyncFailed };

    // "connection:" or "channel:" and the upper-case UUID.
    QString id;
    Kind kind = Kind::channelSyncFailed;
    QString source;
    QString message;

    friend bool operator==(const AppHealthIssue&, const AppHealthIssue&) = default;
};

// The channels whose last sync failed (a recorded last error that a successful sync has not
// cleared), named by their connection, else the channel, else the capability.
[[nodiscard]] QList<AppHealthIssue> channelSyncFailures(const QList<Connection>& connections,
                                                        const QList<Channel>& channels);

class AppHealthMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(int issueCount READ issueCount NOTIFY issuesChanged)

  public:
    // Reports go to `errors` and the application's log.
    explicit AppHealthMonitor(SyncErrorCenter& errors, QObject* parent = nullptr);

    // Follows the data manager's connections and channels: evaluates at once and after each
    // publication of either. Later calls do nothing.
    void start(DataManager& dataManager);
    [[nodiscard]] bool started() const { return static_cast<bool>(subscription_); }

    void evaluate(const QList<Connection>& connections, const QList<Channel>& channels);

    [[nodiscard]] const QList<AppHealthIssue>& issues() const { return issues_; }
    [[nodiscard]] int issueCount() const { return static_cast<int>(issues_.size()); }

  signals:
    void issuesChanged();

  private:
    SyncErrorCenter& errors_;
    QList<AppHealthIssue> issues_;
    // The centre's event of each channel failure reported and not yet cleared.
    QHash<QString, QUuid> reportedIssueIds_;
    QMetaObject::Connection subscription_;
};

}  // namespace corvanta::desktop
