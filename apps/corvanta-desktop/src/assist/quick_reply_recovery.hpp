#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <optional>

namespace corvanta::desktop {

// A reply typed into a message notification that could not be queued: it travels in the
// "Reply not sent" notification, which restores the draft when opened.
struct QuickReplyRecovery {
    static constexpr const char* kType = "message_reply_recovery";
    static constexpr const char* kTitle = "Reply not sent";
    static constexpr const char* kBody = "Tap to reopen your draft in Corvanta.";

    QUuid messageId;
    QString draftText;
    QString failure;

    // {"type", "messageId" (upper-case UUID text), "draftText", "failure"}.
    [[nodiscard]] QVariantMap userInfo() const;
    // "corvanta.reply-recovery." + the upper-case message id: a later failure for the same
    // message replaces the earlier notification.
    [[nodiscard]] QString requestIdentifier() const;
    // The record, when the information describes one: the type, a UUID in either case, and
    // both texts present as text (empty ones accepted).
    static std::optional<QuickReplyRecovery> fromUserInfo(const QVariantMap& userInfo);

    friend bool operator==(const QuickReplyRecovery&, const QuickReplyRecovery&) = default;
};

}  // namespace corvanta::desktop
