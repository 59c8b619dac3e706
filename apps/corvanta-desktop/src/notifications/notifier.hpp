#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "live/scheduler.hpp"
#include "models/instant.hpp"
#include "notifications/notification_center.hpp"

class QDBusServiceWatcher;

namespace corvanta::desktop {

// How a category's actions appear on the desktop's notification service: the action list of
// the Notify call ("default" first, then key and title pairs), whether a reply field is
// offered, and the snooze actions moved behind "Snooze…" when the list is too long.
struct PresentedActions {
    QStringList actions;
    std::optional<NotificationAction> inlineReply;
    QList<NotificationAction> snoozeChoices;

    static constexpr int kMaxButtons = 3;
    static const QString kSnoozeChooserKey;
    static const QString kSnoozeChooserTitle;

    // Buttons only when the service lists "actions"; a text-input action only as the reply
    // field of a service listing "inline-reply", never as a button. More than `kMaxButtons`
    // buttons keep the others and put the snooze actions behind one "Snooze…" button.
    static PresentedActions of(const QList<NotificationAction>& categoryActions,
                               const QStringList& capabilities);
};

// The notification centre over org.freedesktop.Notifications. Keeps its own table: request
// identifier to notification id, category and user info; a request repeated under the same
// identifier replaces the shown notification (replaces_id). Timed requests wait on the
// injected scheduler for a wall-clock deadline; `rearm` measures every wait again (after a
// suspend or a clock or zone change) and shows what came due. Every D-Bus call is
// asynchronous. Owner's thread only.
class Notifier final : public QObject, public NotificationCenter {
    Q_OBJECT
  public:
    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

    struct Options {
        QDBusConnection bus = QDBusConnection::sessionBus();
        Scheduler* scheduler = nullptr;
        std::function<Instant()> wallClock;
        QString appName = QStringLiteral("Corvanta");
        QString desktopEntry = QStringLiteral("corvanta-desktop");
    };

    // Why a notification left the screen, as the service reports it.
    enum class CloseReason : uint { expired = 1, dismissed = 2, closedByCall = 3, undefined = 4 };

    explicit Notifier(Options options, QObject* parent = nullptr);
    ~Notifier() override;

    // Subscribes to the service's signals and asks for its capabilities; requests to show
    // wait for that answer.
    void start();

    void add(const NotificationRequest& request, Completion done) override;
    void removePending(const QStringList& identifiers) override;
    void removeDelivered(const QStringList& identifiers) override;
    [[nodiscard]] QList<NotificationRequest> pendingRequests() const override;
    [[nodiscard]] QList<NotificationRequest> deliveredRequests() const override;
    void setCategories(const QList<NotificationCategory>& categories) override;

    // Measures every timed request against the wall clock again: due ones show now, the
    // others wait for what is left.
    void rearm();

    [[nodiscard]] const QStringList& capabilities() const { return capabilities_; }
    // Asks the service for its capabilities again (the settings window does on opening).
    void refreshCapabilities() { fetchCapabilities(); }
    // True once the service failed to answer: nothing the application posts is shown.
    [[nodiscard]] bool alertsSilenced() const { return capabilitiesKnown_ && !serviceReachable_; }
    [[nodiscard]] std::optional<uint> notificationId(const QString& requestIdentifier) const;

    // The user's answers, on the owner's thread.
    std::function<void(const NotificationResponse&)> onResponse;
    // "Snooze…" was chosen: `base` names the notification (its action still to be chosen
    // in the application from `choices`); the choice goes back through `respond`.
    std::function<void(const NotificationResponse& base, const QList<NotificationAction>& choices)>
        onSnoozeChoice;
    // A shown notification left the screen other than by `removeDelivered`.
    std::function<void(const QString& requestIdentifier, const QVariantMap& userInfo, CloseReason)>
        onClosed;

    // Hands a response chosen in the application on as if the service had sent it.
    void respond(const NotificationResponse& response);

  private slots:
    void handleActionInvoked(uint id, const QString& actionKey);
    void handleClosed(uint id, uint reason);
    void handleReplied(uint id, const QString& text);

  private:
    struct Entry {
        NotificationRequest request;
        uint notificationId = 0;
        std::optional<Instant> deadline;
        Scheduler::Handle timer = 0;
        bool showing = false;
        std::optional<std::pair<NotificationRequest, Completion>> queued;
        QList<NotificationAction> snoozeChoices;
        std::optional<NotificationAction> inlineReply;
    };

    void arm(const QString& identifier);
    void fire(const QString& identifier);
    void show(const QString& identifier, Completion done);
    void sendNotify(const QString& identifier, Completion done);
    void forget(const QString& identifier);
    void fetchCapabilities();
    [[nodiscard]] const NotificationCategory* category(const QString& identifier) const;
    [[nodiscard]] const Entry* entryFor(uint notificationId) const;

    Options options_;
    QHash<QString, Entry> entries_;
    QHash<uint, QString> byNotification_;
    QList<NotificationCategory> categories_;
    QStringList capabilities_;
    bool capabilitiesKnown_ = false;
    bool serviceReachable_ = false;
    QList<std::pair<QString, Completion>> waitingForCapabilities_;
    QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace corvanta::desktop
