#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <variant>

#include "corvanta/sender_stat_records.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// One sender's mail volume over the core's statistics window.
struct SenderStatItem {
    QString email;
    QString name;
    qint64 total = 0;
    qint64 unread = 0;
    Instant lastAt;
    bool replied = false;
    bool hasUnsubscribe = false;

    // Unread share in whole percent, halves away from zero; 0 without messages.
    [[nodiscard]] int unreadPercent() const;

    friend bool operator==(const SenderStatItem&, const SenderStatItem&) = default;
};

// The three ways to unsubscribe, each with what it needs.
struct SenderUnsubscribeMailto {
    QString to;
    QString subject;
    QString body;

    friend bool operator==(const SenderUnsubscribeMailto&,
                           const SenderUnsubscribeMailto&) = default;
};
struct SenderUnsubscribeOneClick {
    QUrl url;
    friend bool operator==(const SenderUnsubscribeOneClick&,
                           const SenderUnsubscribeOneClick&) = default;
};
struct SenderUnsubscribeBrowser {
    QUrl url;
    friend bool operator==(const SenderUnsubscribeBrowser&,
                           const SenderUnsubscribeBrowser&) = default;
};
using SenderUnsubscribeMethod =
    std::variant<SenderUnsubscribeOneClick, SenderUnsubscribeMailto, SenderUnsubscribeBrowser>;

// The sentence shown when the user confirms an unsubscribe by that method.
QString explanation(const SenderUnsubscribeMethod& method);

// Where and how to unsubscribe from a sender.
struct SenderUnsubscribeTargetItem {
    std::optional<QUrl> oneClickURL;
    std::optional<SenderUnsubscribeMailto> mailto;
    std::optional<QUrl> browseURL;
    QUuid channelId;

    // One-click, else mail-to, else the browser; nothing when the target has none.
    [[nodiscard]] std::optional<SenderUnsubscribeMethod> preferredMethod() const;

    friend bool operator==(const SenderUnsubscribeTargetItem&,
                           const SenderUnsubscribeTargetItem&) = default;
};

// The core's statistics by total, most first, then by address; stable.
QList<SenderStatItem> senderStatItems(const QList<corvanta_core::SenderStat>& stats);
// The target, or nothing when there is none or its channel id is not a UUID; URLs that do not
// parse are absent.
std::optional<SenderUnsubscribeTargetItem> senderUnsubscribeTargetItem(
    const std::optional<corvanta_core::SenderUnsubscribeTarget>& target);

}  // namespace corvanta::desktop
