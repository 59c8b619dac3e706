/*
 * Bridges the app's contacts and the core's merge functions: contacts, keys and sides are
 * converted to the core's types, and the core's answer is converted back. conflicts() names the
 * fields that need a choice, seededResolutions() gives each of them a default side, and
 * mergedContact() computes the result from those sides.
 */
#include "contacts/contact_merge.hpp"

#include <map>
#include <string>

#include "corvanta/contact_duplicates.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop::ContactMerge {

QString sideText(Side side) {
    return side == Side::primary ? QStringLiteral("primary") : QStringLiteral("secondary");
}

std::optional<Side> sideFromText(const QString& text) {
    if (text == QLatin1String("primary")) {
        return Side::primary;
    }
    if (text == QLatin1String("secondary")) {
        return Side::secondary;
    }
    return std::nullopt;
}

QList<Conflict> conflicts(const Contact& primary, const Contact& secondary) {
    QList<Conflict> found;
    for (const corvanta_core::ContactMergeConflict& c : corvanta_core::contact_merge_conflicts(
             Conversions::coreContact(primary), Conversions::coreContact(secondary))) {
        found.push_back({QString::fromStdString(c.key), QString::fromStdString(c.label),
                         QString::fromStdString(c.primary_value),
                         QString::fromStdString(c.secondary_value)});
    }
    return found;
}

// The core takes the sides as the texts of sideText() and the time as seconds since 1970. The
// contact is computed only; storing it is left to the caller.
std::expected<Contact, QString> mergedContact(const Contact& primary, const Contact& secondary,
                                              const Resolutions& resolutions, Instant now) {
    std::map<std::string, std::string, std::less<>> texts;
    for (auto it = resolutions.cbegin(); it != resolutions.cend(); ++it) {
        texts.emplace(it.key().toStdString(), sideText(it.value()).toStdString());
    }
    const corvanta_core::Contact merged = corvanta_core::merge_contacts(
        Conversions::coreContact(primary), Conversions::coreContact(secondary), texts,
        now.secondsSince1970);
    // The way back can fail, and then the error names the id of the merged contact.
    std::optional<Contact> back = Conversions::appContact(merged);
    if (!back) {
        return std::unexpected(QStringLiteral("the merged contact %1 cannot be read back")
                                   .arg(QString::fromStdString(merged.id)));
    }
    // Not stored by the core: the primary's sync time stays.
    back->lastSyncedAt = primary.lastSyncedAt;
    return *back;
}

namespace {

// Whether `shorter` is a short form of `fuller`: without its trailing full stops it is not
// empty, shorter, and begins `fuller`, letter case aside ("N." and "Nik" of "Nikolai").
bool abbreviates(QStringView shorter, QStringView fuller) {
    // "N." is cut to "N" and begins "Nikolai", so it counts. "..." is cut to nothing and does not,
    // nor does "Nikolai" beside an equal "Nikolai", since it is not shorter.
    while (shorter.endsWith(u'.')) {
        shorter.chop(1);
    }
    return !shorter.isEmpty() && shorter.size() < fuller.size() &&
           fuller.startsWith(shorter, Qt::CaseInsensitive);
}

bool isNamePart(const QString& key) {
    return key == QLatin1String("firstName") || key == QLatin1String("middleName") ||
           key == QLatin1String("lastName");
}

}  // namespace

// Sides already in `resolutions` win over the defaults, and keys that are no conflict of the pair
// pass through unchanged.
Resolutions seededResolutions(const Contact& primary, const Contact& secondary,
                              Resolutions resolutions) {
    for (const Conflict& c : conflicts(primary, secondary)) {
        if (!resolutions.contains(c.key)) {
            // A name part the primary only abbreviates keeps the secondary's full form.
            const bool fullerSecondary =
                isNamePart(c.key) && abbreviates(c.primaryValue, c.secondaryValue);
            // First name "Nik" against "Nikolai" gives the secondary; "Nikolai" against "Nik"
            // gives the primary, as does a field that is no name part.
            resolutions.insert(c.key, fullerSecondary ? Side::secondary : Side::primary);
        }
    }
    return resolutions;
}

}  // namespace corvanta::desktop::ContactMerge
