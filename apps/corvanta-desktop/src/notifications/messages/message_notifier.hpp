#pragma once

#include <QList>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "live/scheduler.hpp"
#include "models/calendar/calendar.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "notifications/notification_request.hpp"

namespace corvanta::desktop {

class ChangeCenter;
class NotificationDelivery;

// One unread inbox message as the notifier sees it.
struct UnreadSnapshot {
    QUuid id;
    // The sender as stored, possibly "Name <address>".
    std::optional<QString> senderEmail;
    QString senderDisplay;
    // "New message" when the stored title is empty.
    QString title;
    QString preview;
    // The slug of the source of the connection owning the message's channel.
    std::optional<QString> providerSlug;
    // The channel the message came through, if any.
    std::optional<QUuid> channelId;

    friend bool operator==(const UnreadSnapshot&, const UnreadSnapshot&) = default;
};

// One read of the unread inbox.
struct UnreadInbox {
    QList<UnreadSnapshot> unread;
    // The channels whose first sync had finished when the read was made.
    QSet<QUuid> caughtUpChannels;
};

// The unread read, or why it failed. A failure is never an empty inbox.
using UnreadRead = std::expected<UnreadInbox, QString>;

// Raises short-lived notifications for unread messages that arrive through sync. Armed after
// the first catch-up, it takes a baseline of what is already unread (so a backlog never
// notifies); each change batch then re-reads the unread messages and announces the ones not
// seen before, minus auto-archived senders and what the Focus filter silences: one notice
// each for up to three, one summary for more. Quiet hours hold them back and only count them.
// A channel's first sync is its history, not new mail: a message of a channel that had not
// finished its first sync at the previous read joins the seen set unannounced, so a mailbox
// connected while the notifier is armed notifies only what arrives after its first sync.
// A failed read changes nothing: the seen set stays as it was and nothing is announced.
// Owner's thread only.
// What the notifier reads: the unread inbox messages and the senders archive rules take away.
class MessageNotifierSources {
  public:
    using UnreadDone = std::function<void(UnreadRead)>;
    virtual ~MessageNotifierSources() = default;
    // Reads the unread inbox messages off the owner's thread and answers on it, later.
    virtual void fetchUnread(UnreadDone done) = 0;
    // Lower-cased addresses of the senders enabled archive rules match.
    [[nodiscard]] virtual QSet<QString> autoArchivedSenderAddresses() = 0;
};

class MessageNotifier {
  public:
    using UnreadDone = MessageNotifierSources::UnreadDone;

    struct Options {
        NotificationDelivery* delivery = nullptr;
        Scheduler* scheduler = nullptr;
        // The user defaults: "notificationsEnabled", quiet hours and the Focus filter.
        QSettings* settings = nullptr;
        // Where quiet hours post the held-arrival change; none when null.
        ChangeCenter* changes = nullptr;
        std::function<Instant()> now;
        std::function<Calendar()> calendar;
        // One log line; the notifications category when empty.
        std::function<void(const QString&)> log;
    };

    static constexpr std::chrono::milliseconds kArmDelay{2000};
    static constexpr qsizetype kMaxSingleNotices = 3;

    // `sources` outlives the notifier.
    MessageNotifier(MessageNotifierSources& sources, Options options);
    ~MessageNotifier();
    MessageNotifier(const MessageNotifier&) = delete;
    MessageNotifier& operator=(const MessageNotifier&) = delete;

    // Registers the message category and starts arming: the baseline is taken after
    // `kArmDelay`. The seen set is kept.
    void arm();
    // Forgets everything and stops arming (sign-out).
    void reset();
    // One flushed change batch holding messages.
    void noteMessagesChanged();

    [[nodiscard]] bool isArmed() const { return isArmed_; }
    [[nodiscard]] bool isEvaluating() const { return isEvaluating_; }
    [[nodiscard]] const QSet<QUuid>& seenUnreadIDs() const { return seenUnreadIDs_; }

    // The unread snapshots of `messages`, the slug found through channel and connection.
    static QList<UnreadSnapshot> unreadSnapshots(const QList<Message>& messages,
                                                 const QList<Connection>& connections,
                                                 const QList<Channel>& channels);
    // "New message" for no sender; the name in front of "<address>"; a bare address's local
    // part as capitalised words ("ann.lee_smith@x" gives "Ann Lee Smith").
    static QString senderDisplayName(const std::optional<QString>& sender);
    // The address an archive rule would name: the part in angle brackets when there is one,
    // trimmed and lower-cased.
    static QString senderAddress(const QString& sender);
    static NotificationRequest makeMessageRequest(const UnreadSnapshot& snapshot);
    static NotificationRequest makeSummaryRequest(qsizetype count);
    static NotificationCategory makeCategory();

  private:
    void captureBaseline(quint64 generation, std::function<void(bool read)> done = {});
    void runEvaluationLoop(quint64 generation);
    void evaluate(quint64 generation, std::function<void()> done);
    void present(const QList<UnreadSnapshot>& fresh);
    void finishArming();
    void log(const QString& line) const;

    MessageNotifierSources& sources_;
    Options options_;
    QSet<QUuid> seenUnreadIDs_;
    // The channels caught up at the last read; their later messages are new mail.
    QSet<QUuid> caughtUpChannels_;
    bool isArmed_ = false;
    std::optional<Scheduler::Handle> armTask_;
    // The arming's wait is over but its baseline read failed: the next baseline read that
    // succeeds completes the arming.
    bool awaitingBaseline_ = false;
    bool isEvaluating_ = false;
    bool needsEvaluation_ = false;
    quint64 generation_ = 0;
    // Callbacks that outlive the notifier find this gone and do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace corvanta::desktop
