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

ContactSearchKey contactSearchKey(const Contact& contact) {
    ContactSearchKey key;
    std::size_t i = 0;
    for (const auto* field : {&contact.firstName, &contact.lastName, &contact.email,
                              &contact.company, &contact.phone}) {
        key.fields[i++] = *field ? (*field)->toCaseFolded() : QString();
    }
    key.archived = contact.isArchived;
    return key;
}

namespace {

// `folded` is the search text case folded; an absent field is empty and never matches.
bool keyMatches(const ContactSearchKey& key, QStringView folded) {
    if (key.archived) {
        return false;
    }
    for (const QString& field : key.fields) {
        if (field.contains(folded)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QList<qsizetype> shownPositions(const QList<ContactSearchKey>& keys, QStringView search) {
    const QString folded = search.toString().toCaseFolded();
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (search.isEmpty() ? !keys[i].archived : keyMatches(keys[i], folded)) {
            shown.push_back(i);
        }
    }
    return shown;
}

QList<Contact> filteredContacts(const QList<Contact>& sorted, QStringView search) {
    QList<Contact> shown;
    QList<ContactSearchKey> keys;
    keys.reserve(sorted.size());
    for (const Contact& contact : sorted) {
        keys.push_back(contactSearchKey(contact));
    }
    for (const qsizetype i : shownPositions(keys, search)) {
        shown.push_back(sorted[i]);
    }
    return shown;
}

}  // namespace corvanta::desktop
