#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "live/change_center.hpp"
#include "models/instant.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// The unread count shown on the launcher icon.
class UnreadBadge {
  public:
    virtual ~UnreadBadge() = default;
    // A count, or no badge.
    virtual void setCount(std::optional<int> count) = 0;
};

// The badge through the launcher's "com.canonical.Unity.LauncherEntry" signal on the session
// bus, for the application's desktop file.
class LauncherEntryBadge final : public UnreadBadge {
  public:
    // `connectionName` names a bus connection made with QDBusConnection::connectToBus; the
    // session bus when empty.
    explicit LauncherEntryBadge(QString desktopFileId, QString connectionName = {});
    void setCount(std::optional<int> count) override;

  private:
    QString appUri_;
    QString connectionName_;
};

// The unread conversations of the inbox: the launcher badge counts them and the tray menu lists
// the first ten. Refreshed on sign-in and on message changes, cleared on sign-out. Each refresh
// carries the sign-out generation it started in: a result arriving after a sign-out is dropped,
// and a message change reported after a sign-out (a sync finishing during it) reads nothing
// until the next sign-in. GUI thread only.
class UnreadThreads : public QObject {
    Q_OBJECT
  public:
    static constexpr int kQueryLimit = 500;
    static constexpr int kMenuEntries = 10;
    static constexpr int kMaxTitleLength = 50;

    // Reads up to `limit` inbox threads with their messages and answers once, on the GUI
    // thread; an empty list when the read fails.
    using InboxQuery = std::function<void(int limit, std::function<void(QList<MessageThread>)>)>;

    UnreadThreads(InboxQuery query, UnreadBadge& badge, std::function<Instant()> now,
                  ChangeCenter& changes = ChangeCenter::shared(), QObject* parent = nullptr);
    ~UnreadThreads() override;

    // Subscribes to sign-in, sign-out and message changes; nothing refreshes before the first.
    void subscribe();
    void refresh();
    void signedOut();

    [[nodiscard]] const QList<MessageThread>& threads() const { return threads_; }

    // Not snoozed into the future, and with an unread loaded message (or, without loaded
    // messages, a row that is not all read).
    static bool isUnread(const MessageThread& thread, Instant now);
    // "participants: subject" (or the subject alone), cut to 47 characters and "..." when
    // longer than 50 user-perceived characters.
    static QString menuTitle(const MessageThread& thread);

  signals:
    void changed();

  private:
    void signedIn();
    void messagesChanged();
    void publish(QList<MessageThread> threads);

    InboxQuery query_;
    UnreadBadge& badge_;
    std::function<Instant()> now_;
    ChangeCenter& changes_;
    QList<ChangeCenter::Token> tokens_;
    QList<MessageThread> threads_;
    quint64 generation_ = 0;
    bool signedOut_ = false;
};

}  // namespace corvanta::desktop
