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
// The associated records are whole values as loaded; two filters are equal when they are the
// same case with equal records (every field, the label's counters included).
struct MessageFilter {
    struct OfCapability {
        Capability capability;
        friend bool operator==(const OfCapability&, const OfCapability&) = default;
    };
    struct OfSource {
        Source source;
        friend bool operator==(const OfSource&, const OfSource&) = default;
    };
    struct OfChannel {
        Channel channel;
        friend bool operator==(const OfChannel&, const OfChannel&) = default;
    };
    struct OfChannelLabel {
        Channel channel;
        MessageLabel label;
        friend bool operator==(const OfChannelLabel&, const OfChannelLabel&) = default;
    };
    struct OfObligation {
        ObligationStatus obligation = ObligationStatus::none;
        friend bool operator==(const OfObligation&, const OfObligation&) = default;
    };
    struct All {
        friend bool operator==(All, All) = default;
    };
    struct Unread {
        friend bool operator==(Unread, Unread) = default;
    };
    // High-priority mail.
    struct Priority {
        friend bool operator==(Priority, Priority) = default;
    };
    struct Snoozed {
        friend bool operator==(Snoozed, Snoozed) = default;
    };
    struct Trash {
        friend bool operator==(Trash, Trash) = default;
    };

    std::variant<OfCapability, OfSource, OfChannel, OfChannelLabel, OfObligation, All, Unread,
                 Priority, Snoozed, Trash>
        selection = All{};

    // The name shown for the filter: the record's name (a label's alone, without its
    // channel's), the obligation's title, or the fixed name of the case.
    [[nodiscard]] QString title() const;

    [[nodiscard]] bool isSnoozed() const { return std::holds_alternative<Snoozed>(selection); }
    [[nodiscard]] bool isTrash() const { return std::holds_alternative<Trash>(selection); }

    friend bool operator==(const MessageFilter&, const MessageFilter&) = default;
};

// "Needs reply", "Waiting on them" or "No obligation".
QString obligationTitle(ObligationStatus status);

}  // namespace corvanta::desktop
