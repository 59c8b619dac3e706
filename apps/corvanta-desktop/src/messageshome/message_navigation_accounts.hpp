#pragma once

// The message accounts of the messages home: every enabled mail or messaging channel, with
// the provider of its connection, grouped by provider and ordered by name.

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/catalogue.hpp"
#include "models/channel.hpp"

namespace corvanta::desktop {

struct MessageNavigationAccount {
    Channel channel;
    // The provider of the channel's connection; absent when that connection is not listed.
    std::optional<Source> source;

    [[nodiscard]] const QUuid& id() const { return channel.id; }
    // The channel's name.
    [[nodiscard]] QString title() const { return channel.name; }
    // "Email", "Messages", else the capability with each word capitalised.
    [[nodiscard]] QString subtitle() const;

    friend bool operator==(const MessageNavigationAccount&,
                           const MessageNavigationAccount&) = default;
};

struct MessageAccountSection {
    std::optional<Source> source;
    // Never empty.
    QList<MessageNavigationAccount> accounts;

    friend bool operator==(const MessageAccountSection&, const MessageAccountSection&) = default;
};

// Exactly "email" and "messages", compared case-sensitively.
const QSet<QString>& messageAccountCapabilities();

// The enabled channels of a message capability, in channel order, each with the source of its
// connection.
QList<MessageNavigationAccount> messageNavigationAccounts(const QList<Channel>& channels,
                                                          const QList<Connection>& connections);

// Grouped by source (the accounts without one form one group), each group's accounts by
// channel name, the groups by source name with "~" for the group without a source; both
// orders compare NFC text by code points, and keep the order of equal keys.
QList<MessageAccountSection> messageAccountSections(
    const QList<MessageNavigationAccount>& accounts);

// The accounts of all sections, section after section.
QList<MessageNavigationAccount> allAccounts(const QList<MessageAccountSection>& sections);

// True when `a` sorts before `b`: NFC forms compared by Unicode scalar values.
bool codePointLess(const QString& a, const QString& b);

}  // namespace corvanta::desktop
