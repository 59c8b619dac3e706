#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>

#include "assist/assist_deck_model.hpp"
#include "models/contact.hpp"

namespace corvanta::desktop {

// "dupes:" and the first 8 bytes of the SHA-256 of the sorted lower-case ids joined by ":",
// in hexadecimal: the same for the same contacts on every device, in any order.
QString duplicateContactsCardKey(const QList<QUuid>& contactIds);

// The card for the groups (each the contacts of one likely person); nothing without a group.
std::optional<AssistCardItem> duplicateContactsCard(const QList<QList<Contact>>& groups);

// Where the duplicate-contacts step reads: every contact of the open account (empty without
// one), and the grouping into likely duplicates, which runs off the GUI thread.
struct DuplicateContactsSource {
    std::function<void(std::function<void(QList<Contact>)>)> queryContacts;
    std::function<QList<QList<Contact>>(const QList<Contact>&)> group;
};

// The deck's duplicate-contacts step: appends the card to a deck of at most 7 cards when the
// contacts group; a longer deck passes unchanged without reading anything.
AssistDeckModel::CardAppender duplicateContactsAppender(DuplicateContactsSource source);

}  // namespace corvanta::desktop
