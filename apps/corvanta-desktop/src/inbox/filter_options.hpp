#pragma once

// The choices the filter menu and the account menu offer, taken from the loaded threads alone.

#include <QCollator>
#include <QList>
#include <QSet>
#include <QSettings>
#include <QUuid>
#include <optional>

#include "models/capability.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// One entry of the account filter menu.
struct InboxAccountFilterOption {
    Channel channel;

    friend bool operator==(const InboxAccountFilterOption&,
                           const InboxAccountFilterOption&) = default;
};

// The row's source alone when it has one; else every message's source in order, repeats kept.
QList<Source> threadSources(const MessageThread& thread);

// One per capability id, the first met; by name in code-point order of the composed names.
QList<Capability> capabilityOptions(const QList<MessageThread>& threads);

// One per source id: a thread whose row brings a new source adds only it; otherwise its
// messages' new sources. By name in code-point order of the composed names.
QList<Source> sourceOptions(const QList<MessageThread>& threads);

// One per channel id of the rows and the messages, the last met winning; by name under
// `collator` (the user's locale, ignoring case).
QList<InboxAccountFilterOption> accountFilterOptions(const QList<MessageThread>& threads,
                                                     const QCollator& collator);

// The collator of the account options: the current locale, case ignored.
QCollator accountOptionCollator();

// The account menu's one choice for a selected set: all accounts (empty set), one offered
// account (a set of exactly that id), or the saved set of a saved view (anything else: several
// ids, or one the menu does not offer), which no entry of the menu stands for.
struct InboxAccountSelection {
    enum class Kind { all, account, saved };
    Kind kind = Kind::all;
    // The channel of `account`.
    QUuid channelId;

    static InboxAccountSelection of(const QSet<QUuid>& selected,
                                    const QList<InboxAccountFilterOption>& offered);
    // The set the choice writes: `saved` keeps `current` as it is.
    [[nodiscard]] QSet<QUuid> writtenSet(const QSet<QUuid>& current) const;
    friend bool operator==(const InboxAccountSelection&, const InboxAccountSelection&) = default;
};

// The name of an account's colour ("blue", "teal", ...): the compose settings' `accountTint`, the
// user's choice, else the automatic one, which is given and stored on first use.
QString accountTintForChannel(const QUuid& channelId, QSettings& settings);

}  // namespace corvanta::desktop
