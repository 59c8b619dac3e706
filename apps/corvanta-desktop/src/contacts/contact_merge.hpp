#pragma once

// The merge of two contacts as the contacts screen speaks of it: the side that wins a
// conflicting field, the conflicting fields of a pair (the core decides which differ), and the
// one computation of the merged contact that the merge sheet previews and the merge stores.

#include <QList>
#include <QMap>
#include <QString>
#include <expected>
#include <optional>

#include "models/contact.hpp"

namespace corvanta::desktop::ContactMerge {

enum class Side { primary, secondary };

// "primary" or "secondary".
[[nodiscard]] QString sideText(Side side);
// Only the two exact texts convert.
[[nodiscard]] std::optional<Side> sideFromText(const QString& text);

// One single-value field on which the pair disagrees, with both trimmed values.
struct Conflict {
    QString key;
    QString label;
    QString primaryValue;
    QString secondaryValue;

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

using Resolutions = QMap<QString, Side>;

// The core's conflicts of the pair, in its order; empty when nothing conflicts.
[[nodiscard]] QList<Conflict> conflicts(const Contact& primary, const Contact& secondary);

// The primary with the secondary merged in under the resolutions, stamped `now`. An error
// when the core's result cannot be turned back into a contact: the merge then stores nothing.
[[nodiscard]] std::expected<Contact, QString> mergedContact(const Contact& primary,
                                                            const Contact& secondary,
                                                            const Resolutions& resolutions,
                                                            Instant now);

// Every conflict key of the pair that `resolutions` lacks, set to the primary; a first, middle
// or last name that the primary only abbreviates ("N." or "Nik" beside "Nikolai") is set to
// the secondary, so the fuller name is kept.
[[nodiscard]] Resolutions seededResolutions(const Contact& primary, const Contact& secondary,
                                            Resolutions resolutions);

}  // namespace corvanta::desktop::ContactMerge
