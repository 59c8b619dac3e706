#pragma once

// The contact list's order and search: contacts sorted by display name with a case-insensitive
// collator of the user's locale (stable, so equal names keep the store's order), archived
// contacts left out, and the search as a case-insensitive substring test (diacritics count)
// over first name, last name, email, company and phone, with the text exactly as typed.

#include <QCollator>
#include <QList>
#include <QString>
#include <array>

#include "models/contact.hpp"

namespace corvanta::desktop {

// The collator of the list: the locale's, case-insensitive, not numeric.
[[nodiscard]] QCollator contactListCollator(const QLocale& locale = QLocale());

// `contacts` sorted by display name, stably.
[[nodiscard]] QList<Contact> sortedContacts(QList<Contact> contacts, const QCollator& collator);

// The searched fields of one contact, case folded once, so that each keystroke only scans.
struct ContactSearchKey {
    std::array<QString, 5> fields;  // first name, last name, email, company, phone
    bool archived = false;
};
[[nodiscard]] ContactSearchKey contactSearchKey(const Contact& contact);

// The positions of the contacts shown for `search`, over the keys of a sorted list.
[[nodiscard]] QList<qsizetype> shownPositions(const QList<ContactSearchKey>& keys,
                                              QStringView search);

// The shown contacts of an already sorted list: every unarchived one for an empty search,
// else the matches.
[[nodiscard]] QList<Contact> filteredContacts(const QList<Contact>& sorted, QStringView search);

}  // namespace corvanta::desktop
