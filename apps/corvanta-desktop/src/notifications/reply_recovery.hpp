#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <expected>
#include <optional>

#include "notifications/notification_request.hpp"

namespace corvanta::desktop {

// The text of an inline reply that could not be queued, and why.
struct QuickReplyRecovery {
    QUuid messageId;
    QString draftText;
    QString failure;

    // Only from a recovery notification's user info: "type" "message_reply_recovery", a UUID
    // text under "messageId", and texts under "draftText" and "failure".
    static std::optional<QuickReplyRecovery> fromUserInfo(const QVariantMap& userInfo);
    // "corvanta.reply-recovery." and the message id in upper case: one per message.
    [[nodiscard]] QString requestIdentifier() const;
    // The notification that brings the draft back when clicked.
    [[nodiscard]] NotificationRequest request() const;

    friend bool operator==(const QuickReplyRecovery&, const QuickReplyRecovery&) = default;
};

// Keeps each recovery draft in a file of its own (0600, in a 0700 folder, written to a
// temporary file, synced and renamed) until its notification is clicked or dismissed, so a
// draft outlives the process and is offered again at the next launch.
class ReplyRecoveryStore {
  public:
    explicit ReplyRecoveryStore(QString folder);
    // "ReplyDrafts" in the application's data location.
    static QString defaultFolder();

    [[nodiscard]] std::expected<void, QString> save(const QuickReplyRecovery& recovery) const;
    void remove(const QUuid& messageId) const;
    // Every stored draft, oldest file name order; files that do not decode are deleted.
    [[nodiscard]] QList<QuickReplyRecovery> loadAll() const;
    [[nodiscard]] QString filePath(const QUuid& messageId) const;

  private:
    QString folder_;
};

}  // namespace corvanta::desktop
