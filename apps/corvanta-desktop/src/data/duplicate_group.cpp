/*
 * Turns the core's duplicate contact groups into app values and then into plain maps for QML.
 * Contacts are converted to core rows, grouped there and converted back, and each group then
 * yields an id, its contact summaries and its merge pairs. No state is kept between calls, so ids
 * and pair keys are derived from the contacts alone and come out the same on each scan.
 */
#include "data/duplicate_group.hpp"

#include <QVariantMap>
#include <algorithm>
#include <vector>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop {

// These texts are also what the core's reason is matched against and the first part of `id()`, so
// rewording one here alone would make `fromCore` drop its groups.
QString DuplicateGroup::rawValue(Reason reason) {
    switch (reason) {
        case Reason::email:
            return QStringLiteral("Shared email");
        case Reason::phone:
            return QStringLiteral("Shared phone");
        case Reason::name:
            return QStringLiteral("Same name");
    }
    return {};
}

std::optional<DuplicateGroup::Reason> DuplicateGroup::reasonFromRawValue(const QString& text) {
    // Compares against `rawValue` itself, so the two directions cannot drift apart; a new reason
    // must be added to this list too.
    for (const Reason r : {Reason::email, Reason::phone, Reason::name}) {
        if (rawValue(r) == text) {
            return r;
        }
    }
    return std::nullopt;
}

QString DuplicateGroup::id() const {
    QStringList ids;
    ids.reserve(contacts.size());
    for (const Contact& c : contacts) {
        ids.push_back(uuidLower(c.id));
    }
    // Sorting makes the id independent of the core's order: contacts b and a sharing the email x@y
    // give "Shared email:x@y:a:b", as a and b do.
    std::sort(ids.begin(), ids.end());
    QStringList parts{rawValue(reason), matchValue};
    parts.append(ids);
    return parts.join(u':');
}

QList<std::pair<Contact, Contact>> DuplicateGroup::pairs() const {
    QList<std::pair<Contact, Contact>> out;
    // Starting at 1 means `front()` is never reached for an empty list. Contacts A, B, C give (A,
    // B) and (A, C), but not (B, C).
    for (qsizetype i = 1; i < contacts.size(); ++i) {
        out.push_back({contacts.front(), contacts[i]});
    }
    return out;
}

QList<DuplicateGroup> DuplicateGroup::detect(const QList<Contact>& contacts) {
    std::vector<corvanta_core::Contact> rows;
    rows.reserve(static_cast<std::size_t>(contacts.size()));
    for (const Contact& c : contacts) {
        rows.push_back(Conversions::coreContact(c));
    }
    return fromCore(corvanta_core::find_duplicate_contacts(rows));
}

QList<DuplicateGroup> DuplicateGroup::fromCore(
    const std::vector<corvanta_core::DuplicateGroup>& groups) {
    QList<DuplicateGroup> out;
    for (const corvanta_core::DuplicateGroup& found : groups) {
        const auto reason = reasonFromRawValue(QString::fromStdString(found.reason));
        if (!reason) {
            continue;
        }
        DuplicateGroup group;
        group.reason = *reason;
        group.matchValue = QString::fromStdString(found.match_value);
        for (const corvanta_core::Contact& row : found.contacts) {
            // A contact that fails to convert is dropped but its group stays, so a group may end
            // up with one contact or none; `pairs()` is then empty.
            if (auto back = Conversions::appContact(row)) {
                group.contacts.push_back(std::move(*back));
            }
        }
        out.push_back(std::move(group));
    }
    return out;
}

QString duplicatePairKey(const Contact& a, const Contact& b) {
    QString x = uuidUpper(a.id);
    QString y = uuidUpper(b.id);
    // Swapping puts the smaller text first, so ids starting with B and 1 give "1…:B…" whichever
    // contact is passed first.
    if (y < x) {
        std::swap(x, y);
    }
    return x + u':' + y;
}

namespace {

QString trimmedOrEmpty(const std::optional<QString>& value) {
    return value ? value->trimmed() : QString();
}

QVariantMap summaryOf(const Contact& c) {
    QString phone;
    // Trimming comes before the test, so a number of blanks counts as absent: mobile "  " and work
    // "555" give "555". If all three are blank the phone stays empty.
    for (const auto* candidate : {&c.phoneMobile, &c.phoneWork, &c.phone}) {
        phone = trimmedOrEmpty(*candidate);
        if (!phone.isEmpty()) {
            break;
        }
    }
    return QVariantMap{{QStringLiteral("id"), uuidUpper(c.id)},
                       {QStringLiteral("displayName"), c.displayName()},
                       {QStringLiteral("company"), trimmedOrEmpty(c.company)},
                       {QStringLiteral("email"), trimmedOrEmpty(c.email)},
                       {QStringLiteral("phone"), phone}};
}

}  // namespace

QVariantList duplicateGroupsForQml(const QList<DuplicateGroup>& groups) {
    QVariantList out;
    for (const DuplicateGroup& g : groups) {
        QVariantList contacts;
        for (const Contact& c : g.contacts) {
            contacts.push_back(summaryOf(c));
        }
        QVariantList pairs;
        // Pairs carry ids only, in the same upper-case form as the summaries' "id", so QML can
        // find the contacts by plain text comparison.
        for (const auto& [lhs, rhs] : g.pairs()) {
            pairs.push_back(QVariantMap{{QStringLiteral("key"), duplicatePairKey(lhs, rhs)},
                                        {QStringLiteral("lhsId"), uuidUpper(lhs.id)},
                                        {QStringLiteral("rhsId"), uuidUpper(rhs.id)}});
        }
        out.push_back(QVariantMap{{QStringLiteral("id"), g.id()},
                                  {QStringLiteral("reason"), DuplicateGroup::rawValue(g.reason)},
                                  {QStringLiteral("matchValue"), g.matchValue},
                                  {QStringLiteral("contacts"), contacts},
                                  {QStringLiteral("pairs"), pairs}});
    }
    return out;
}

QVariantList duplicateGroupsForQml(const QList<Contact>& contacts) {
    return duplicateGroupsForQml(DuplicateGroup::detect(contacts));
}

}  // namespace corvanta::desktop
