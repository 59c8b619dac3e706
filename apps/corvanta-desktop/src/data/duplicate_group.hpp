#pragma once

// Groups of contacts that look like the same person, as the core finds them, and the pairs the
// review offers for merging.

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

#include "corvanta/contact_duplicates.hpp"
#include "models/contact.hpp"

namespace corvanta::desktop {

struct DuplicateGroup {
    enum class Reason { email, phone, name };

    Reason reason = Reason::email;
    // The shared key exactly as the core gave it.
    QString matchValue;
    // In the core's order.
    QList<Contact> contacts;

    // "Shared email", "Shared phone" or "Same name": also the label shown.
    static QString rawValue(Reason reason);
    // Exact, case-sensitive; any other text is no reason.
    static std::optional<Reason> reasonFromRawValue(const QString& text);

    // The reason's raw value, the match value and the lower-case contact ids in ascending
    // order, joined by ":": the same for the same contacts in any order.
    [[nodiscard]] QString id() const;

    // The first contact with each later one, in order; none for fewer than two.
    [[nodiscard]] QList<std::pair<Contact, Contact>> pairs() const;

    // Every contact handed in (archived ones too: the core leaves them out), grouped by the
    // core; groups of an unknown reason and contacts that do not convert back are left out.
    // Touches no shared state: callable off the GUI thread.
    static QList<DuplicateGroup> detect(const QList<Contact>& contacts);
    // The core's groups in its order, converted as detect() does.
    static QList<DuplicateGroup> fromCore(const std::vector<corvanta_core::DuplicateGroup>& found);

    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

// The upper-case ids of the two contacts in ascending order joined by ":": one key for both
// orders of a pair.
QString duplicatePairKey(const Contact& a, const Contact& b);

// The groups as plain values for QML: {id, reason, matchValue, contacts: [summary...],
// pairs: [{key, lhsId, rhsId}]}; a summary is {id, displayName, company, email, phone} with
// the texts trimmed ("" when absent) and the phone the first of mobile, work and phone.
QVariantList duplicateGroupsForQml(const QList<DuplicateGroup>& groups);
// detect() then duplicateGroupsForQml(): the shape the contacts screen's scan hands on.
QVariantList duplicateGroupsForQml(const QList<Contact>& contacts);

}  // namespace corvanta::desktop
