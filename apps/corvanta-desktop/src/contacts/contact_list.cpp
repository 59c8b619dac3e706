#include "contacts/contact_list.hpp"

#include <algorithm>

namespace corvanta::desktop {

QCollator contactListCollator(const QLocale& locale) {
    // The C locale has no collation of its own (every capital would sort before every small
    // letter): its users get the root order of English.
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    return collator;
}

QList<Contact> sortedContacts(QList<Contact> contacts, const QCollator& collator) {
    // Keys once per contact, not once per comparison.
    QList<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(contacts.size());
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        keys.emplace_back(collator.sortKey(contacts[i].displayName()), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    QList<Contact> sorted;
    sorted.reserve(contacts.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(contacts[key.second]));
    }
    return sorted;
}

bool contactMatchesSearch(const Contact& contact, QStringView search) {
    if (contact.isArchived) {
        return false;
    }
    for (const auto* field : {&contact.firstName, &contact.lastName, &contact.email,
                              &contact.company, &contact.phone}) {
        if (*field && QStringView(**field).contains(search, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

QList<qsizetype> shownPositions(const QList<Contact>& sorted, QStringView search) {
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const Contact& contact = sorted[i];
        if (search.isEmpty() ? !contact.isArchived : contactMatchesSearch(contact, search)) {
            shown.push_back(i);
        }
    }
    return shown;
}

QList<Contact> filteredContacts(const QList<Contact>& sorted, QStringView search) {
    QList<Contact> shown;
    for (const qsizetype i : shownPositions(sorted, search)) {
        shown.push_back(sorted[i]);
    }
    return shown;
}

}  // namespace corvanta::desktop
