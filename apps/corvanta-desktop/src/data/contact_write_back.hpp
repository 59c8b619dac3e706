#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/activity.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

// Where a new contact is created: in one contacts channel, or only in the local store.
struct ContactCreateTarget {
    enum class Kind { channel, corvantaLocal };
    Kind kind = Kind::corvantaLocal;
    // The contacts channel; the null id for `corvantaLocal`.
    QUuid channelId;

    static ContactCreateTarget channel(const QUuid& id) { return {Kind::channel, id}; }
    static ContactCreateTarget corvantaLocal() { return {Kind::corvantaLocal, QUuid()}; }

    // "channel(<UUID>)" in upper-case hyphenated form, or "corvantaLocal".
    [[nodiscard]] QString description() const;

    friend bool operator==(const ContactCreateTarget&, const ContactCreateTarget&) = default;
};

// "none" without a target, else the target's description.
QString describe(const std::optional<ContactCreateTarget>& target);

// What a stored merge queued for the providers: the survivor's update write-backs and the
// secondary's provider deletions, by action id.
struct ContactMergeCommit {
    QList<QUuid> updateActionIds;
    QList<QUuid> deleteActionIds;
};

// The recent messages and events involving one of a person's e-mail identities, in the
// store's order.
struct ContactCrossLinkResults {
    QList<Message> messages;
    QList<Activity> activities;

    // Both lists empty; what every refusal and failure answers.
    static const ContactCrossLinkResults& empty();
};

}  // namespace corvanta::desktop
