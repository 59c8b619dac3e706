/*
 * Sorts the published kinds of listing in place; equal elements keep the order they came in, so
 * sorting again moves nothing.
 */
#include "data/collection_order.hpp"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace corvanta::desktop {

void sortInThreadOrder(QList<Thread>& threads) {
    std::stable_sort(threads.begin(), threads.end(), [](const Thread& a, const Thread& b) {
        // Strictly greater, as the sort needs: equal times must compare false both ways.
        return a.latestMessageAt > b.latestMessageAt;
    });
}

void sortInContactOrder(QList<Contact>& contacts) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each name once, not once per comparison.
    QList<std::pair<QString, Contact>> keyed;
    keyed.reserve(contacts.size());
    for (Contact& contact : contacts) {
        // Taken before the contact is moved from on the next line.
        QString name = contact.displayName();
        keyed.push_back({std::move(name), std::move(contact)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&collator](const auto& a, const auto& b) {
        return collator.compare(a.first, b.first) < 0;
    });
    // Every slot was moved from above and is refilled here, one for one.
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        contacts[i] = std::move(keyed[i].second);
    }
}

}  // namespace corvanta::desktop
