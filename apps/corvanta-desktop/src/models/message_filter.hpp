#pragma once

#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

// One provider label or folder of a channel.
struct MessageLabel {
    QString id;
    // The channel the label belongs to.
    std::optional<QUuid> channelId;
    // The provider's identifier of the label.
    QString externalId;
    QString name;
    QString labelType;
    std::optional<QString> color;
    std::optional<qint64> messagesTotal;
    std::optional<qint64> messagesUnread;
    std::optional<qint64> threadsTotal;
    std::optional<qint64> threadsUnread;

    friend bool operator==(const MessageLabel&, const MessageLabel&) = default;
};

// The inbox's filter selection.
struct MessageFilter {
    struct OfCapability {
        Capability capability;
    };
    struct OfSource {
        Source source;
    };
    struct OfChannel {
        Channel channel;
    };
    struct OfChannelLabel {
        Channel channel;
        MessageLabel label;
    };
    struct OfObligation {
        ObligationStatus obligation = ObligationStatus::none;
    };
    struct All {};
    struct Unread {};
    // High-priority mail.
    struct Priority {};
    struct Snoozed {};
    struct Trash {};

    std::variant<OfCapability, OfSource, OfChannel, OfChannelLabel, OfObligation, All, Unread,
                 Priority, Snoozed, Trash>
        selection = All{};
};

}  // namespace corvanta::desktop
