#pragma once

// The channel manager of one provider connection: its header (logo, name renamed in place,
// capability badges), its channels grouped by kind with their switches and calendar controls,
// and the connection-wide operations (refresh, reconnect, disconnect, destroy). The screen
// (qml/connections/channels/ChannelManagerView.qml) only renders and forwards; every state and
// operation is here.
//
// The connection, its channels and its source follow the data manager through three live
// queries. Switches and the name are edited locally and sent by one save; a save reads the
// channel list once, so the groups are disabled while it runs (a switch flipped meanwhile would
// be cleared unsent at its end).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "cloud/api_client.hpp"
#include "connections/channels/channel_rows.hpp"
#include "live/change_center.hpp"
#include "live/live_query.hpp"
#include "live/scheduler.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

class CalendarRows;
class ChannelRows;
class ConnectionRows;
class DataManager;

// Registers "Corvanta.ChannelManager" (once per process) and the shared controls.
void installChannelManagerScreens(QQmlEngine& engine);

struct ChannelManagerServices {
    // Required; outlives the controller's operations or ends them quietly when it goes.
    QPointer<DataManager> dataManager;
    // The connections' rows of the same data manager: the renamed connection is stored, the
    // connection frozen and destroyed there. Required with it.
    std::shared_ptr<ConnectionRows> connections;
    // The channel rows of the same data manager: discovery, the saved switches, the calendar
    // rename and the rediscovery after a new calendar go through them. Required with it.
    std::shared_ptr<ChannelRows> channels;
    // The calendar's rows of the same data manager: the colour, creation and deletion of the
    // provider calendars go through them. Required with it.
    std::shared_ptr<CalendarRows> calendar;
    // The cloud client of the connection requests (rename, switches, reconnect, disconnect,
    // destroy); without one those operations fail as an invalid address.
    std::shared_ptr<cloud::APIClient> api;
    // Told the connection whose authorisation was started again and the page about to open (its
    // "state" is the one the callback brings back), so that the callback is accepted.
    std::function<void(const QUuid& connectionId, const QUrl& page)> authorizationStarted;
    // The clearing of "Calendar deleted."; timers of the event loop when null.
    Scheduler* scheduler = nullptr;
    // The relative times of the status lines; the system clock when empty.
    std::function<Instant()> now;
    // One log line ("[ChannelManagerView] ..."); the category "app" when empty.
    std::function<void(const QString&)> log;
    // The live queries' change centre and quiet period.
    LiveQueryBase::Options liveOptions;
};

class ChannelManagerController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChannelManagerController)
    QML_UNCREATABLE("the channel manager screen makes it")
    QML_ELEMENT
    QML_UNCREATABLE("made by the connections screens")
    Q_PROPERTY(
        QString connectionName READ connectionName WRITE setConnectionName NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY stateChanged)
    Q_PROPERTY(QString sourceSlug READ sourceSlug NOTIFY stateChanged)
    Q_PROPERTY(QVariant sourceLogo READ sourceLogo NOTIFY stateChanged)
    Q_PROPERTY(bool managedAutomatically READ managedAutomatically NOTIFY stateChanged)
    Q_PROPERTY(QStringList capabilityBadges READ capabilityBadges NOTIFY stateChanged)
    Q_PROPERTY(bool isEditingName READ isEditingName NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY stateChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY stateChanged)
    Q_PROPERTY(bool isDisconnecting READ isDisconnecting NOTIFY stateChanged)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY stateChanged)
    Q_PROPERTY(bool isDisconnected READ isDisconnected NOTIFY stateChanged)
    Q_PROPERTY(bool isCreatingCalendar READ isCreatingCalendar NOTIFY stateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY stateChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString calendarDeletionStatus READ calendarDeletionText NOTIFY stateChanged)
    Q_PROPERTY(bool showsLoadingState READ showsLoadingState NOTIFY stateChanged)
    Q_PROPERTY(bool hasChannels READ hasChannels NOTIFY stateChanged)
    Q_PROPERTY(QString emptyStateText READ emptyStateText NOTIFY stateChanged)
    Q_PROPERTY(bool canRename READ canRename NOTIFY stateChanged)
    Q_PROPERTY(bool groupsEnabled READ groupsEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool hasFooter READ hasFooter CONSTANT)
    Q_PROPERTY(QString footerText READ footerText NOTIFY stateChanged)
    Q_PROPERTY(corvanta::desktop::ChannelGroupsModel* groups READ groupsObject CONSTANT)

  public:
    static constexpr auto kLogTag = "[ChannelManagerView] ";
    static constexpr std::chrono::seconds kDeletedStatusLifetime{3};

    // `onDismiss` runs after a destroy (else `onComplete`); `onComplete` after the footer's
    // save, or at once without changes. Either may be empty.
    ChannelManagerController(Connection connection, ChannelManagerServices services,
                             std::function<void()> onDismiss, std::function<void()> onComplete,
                             QObject* parent = nullptr);
    ~ChannelManagerController() override;

    // The connection as stored now, else the one the screen was opened for.
    [[nodiscard]] Connection connection() const;
    [[nodiscard]] QList<Capability> sourceCapabilities() const;
    [[nodiscard]] const QList<Channel>& channels() const { return channels_; }
    [[nodiscard]] const QSet<QUuid>& dirtyChannelIds() const { return dirtyChannelIds_; }
    [[nodiscard]] bool isConnectionNameDirty() const { return isConnectionNameDirty_; }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return errorMessage_; }
    [[nodiscard]] const std::optional<QString>& calendarDeletionStatus() const {
        return calendarDeletionStatus_;
    }
    [[nodiscard]] ChannelGroupsModel& groups() { return *groups_; }
    [[nodiscard]] LiveQueryBase& liveChannels() const;
    // Whether the live channel query has read once.
    [[nodiscard]] bool channelsLoaded() const;

    [[nodiscard]] QString connectionName() const { return connectionName_; }
    void setConnectionName(const QString& name);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString sourceName() const { return connection().source.name; }
    [[nodiscard]] QString sourceSlug() const { return connection().source.slug; }
    [[nodiscard]] QVariant sourceLogo() const;
    [[nodiscard]] bool managedAutomatically() const { return sourceSlug() == u"corvanta"; }
    [[nodiscard]] QStringList capabilityBadges() const;
    [[nodiscard]] bool isEditingName() const { return isEditingName_; }
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool isConnecting() const { return isConnecting_; }
    [[nodiscard]] bool isSaving() const { return isSaving_; }
    [[nodiscard]] bool isDisconnecting() const { return isDisconnecting_; }
    [[nodiscard]] bool isDeleting() const { return isDeleting_; }
    [[nodiscard]] bool isDisconnected() const { return isDisconnected_; }
    [[nodiscard]] bool isCreatingCalendar() const { return isCreatingCalendar_; }
    [[nodiscard]] bool isBusy() const {
        return isLoading_ || isConnecting_ || isDisconnecting_ || isDeleting_;
    }
    [[nodiscard]] bool hasChanges() const { return hasChanges_; }
    [[nodiscard]] QString errorText() const { return errorMessage_.value_or(QString()); }
    [[nodiscard]] QString calendarDeletionText() const {
        return calendarDeletionStatus_.value_or(QString());
    }
    [[nodiscard]] bool showsLoadingState() const { return isLoading_ || !channelsLoaded(); }
    [[nodiscard]] bool hasChannels() const { return !channels_.isEmpty(); }
    [[nodiscard]] QString emptyStateText() const;
    [[nodiscard]] bool canRename() const { return sourceSlug() == u"google"; }
    // The channel groups take input: not while disconnected, not while a save runs.
    [[nodiscard]] bool groupsEnabled() const { return !isDisconnected_ && !isSaving_; }
    [[nodiscard]] bool hasFooter() const { return static_cast<bool>(onComplete_); }
    [[nodiscard]] QString footerText() const;
    [[nodiscard]] ChannelGroupsModel* groupsObject() const { return groups_; }

    // The header's name.
    Q_INVOKABLE void beginEditingName();
    Q_INVOKABLE void commitConnectionName();
    // The actions menu and the empty state's button; each refuses while its entry is disabled.
    Q_INVOKABLE void refreshChannels();
    Q_INVOKABLE void discoverFromEmptyState();
    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void disconnectConnection();
    Q_INVOKABLE void destroyConnection();
    // The list's actions, by channel id (upper- or lower-case text).
    Q_INVOKABLE void toggleChannel(const QString& channelId, bool enabled);
    Q_INVOKABLE void renameCalendar(const QString& channelId, const QString& name);
    Q_INVOKABLE void changeCalendarColor(const QString& channelId, int colorId, const QString& hex);
    Q_INVOKABLE void deleteCalendar(const QString& channelId);
    Q_INVOKABLE void createCalendar(const QString& name);
    // The footer.
    Q_INVOKABLE void completeOrSave();
    // The palette's colours in order.
    Q_INVOKABLE static QStringList paletteColors();

  signals:
    void stateChanged();
    // A calendar rename ended, whatever its outcome (the row closes its editor).
    void calendarRenameFinished(const QString& channelId);

  private:
    // Raises the operation's flag, clears the error line and starts the operation.
    void startOperation(bool& flag, QCoro::Task<> (ChannelManagerController::*run)());
    QCoro::Task<> runDiscover();
    QCoro::Task<> runSave();
    QCoro::Task<> runReconnect();
    // The data manager's freeze of the connection; false without one.
    QCoro::Task<bool> freezeLocally(QUuid id);
    QCoro::Task<> runDisconnect();
    QCoro::Task<> runDestroy();
    QCoro::Task<> runRename(Channel channel, QString name);
    QCoro::Task<> runCreateCalendar(Channel alongside, QString name);
    QCoro::Task<> runDeleteCalendar(Channel channel);

    QCoro::Task<std::expected<QJsonValue, cloud::APIError>> send(QString path, QByteArray method,
                                                                 std::optional<QJsonObject> body);
    QCoro::Task<std::expected<void, cloud::APIError>> sendEmpty(QString path, QByteArray method);
    // A PATCH whose answer is read as T (the cloud's keys in camelCase).
    template <class T>
    QCoro::Task<std::expected<T, cloud::APIError>> patchRecord(
        QString path, QJsonObject body, JsonResult<T> (*read)(const QJsonValue&, const JsonCoder&));

    void applyLiveConnection();
    void applyLiveChannels(const QList<Channel>& live);
    void applyChannelsWithout(const QList<Channel>& live, const QSet<QUuid>& queuedDeletions);
    void handleSettlement(const ChangeNotification& notification);
    void setDeletionStatus(std::optional<QString> text, bool startClear);
    void setChannels(QList<Channel> channels);
    void setError(std::optional<QString> text);
    void log(const QString& line) const;
    [[nodiscard]] Instant now() const;
    [[nodiscard]] std::optional<qsizetype> indexOf(const QUuid& id) const;
    [[nodiscard]] static std::optional<QUuid> idFrom(const QString& text);

    Connection initial_;
    ChannelManagerServices services_;
    std::function<void()> onDismiss_;
    std::function<void()> onComplete_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;

    LiveQuery<QList<Connection>>* liveConnection_ = nullptr;
    LiveQuery<QList<Channel>>* liveChannels_ = nullptr;
    LiveQuery<QList<Source>>* liveSources_ = nullptr;
    // The results last handled, so that a reload with the same value changes nothing.
    QList<Connection> seenConnections_;
    QList<Channel> seenChannels_;
    ChangeCenter::Token settlementObserver_ = 0;
    ChannelGroupsModel* groups_ = nullptr;

    QList<Channel> channels_;
    QString connectionName_;
    bool isLoading_ = false;
    bool isConnecting_ = false;
    bool isSaving_ = false;
    std::optional<QString> errorMessage_;
    bool hasChanges_ = false;
    QSet<QUuid> dirtyChannelIds_;
    bool isConnectionNameDirty_ = false;
    bool isEditingName_ = false;
    bool isDisconnecting_ = false;
    bool isDeleting_ = false;
    bool isDisconnected_ = false;
    bool isCreatingCalendar_ = false;
    std::optional<QString> calendarDeletionStatus_;
    // Bumped by every change of the deletion status: a clear set for an older one does nothing.
    quint64 deletionStatusGeneration_ = 0;
    // Calendars whose deletion call has not answered yet: kept out of live updates meanwhile.
    QSet<QUuid> deletingIds_;
    // Channel lists waiting for the queued deletions to be read.
    int channelAppliesUnderway_ = 0;
};

}  // namespace corvanta::desktop
