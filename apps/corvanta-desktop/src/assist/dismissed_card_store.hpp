#pragma once

#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// Card key → end of its dismissal in seconds since 1970. A dismissal without end holds
// kDismissedForever.
using DismissedCardMap = QMap<QString, double>;

// The start of the year 4001: the end of a dismissal without end.
inline constexpr double kDismissedForever = 64'092'211'200.0;
// The most entries a map keeps once a dismissal is added.
inline constexpr qsizetype kDismissedCardLimit = 2000;
// The namespace of the synced preference of each dismissal.
inline constexpr auto kDismissalNamespace = "assist.dismissal";

// The shortest decimal text reading back to `seconds`, with ".0" after a whole number.
QString formatDismissalSeconds(double seconds);
// A finite decimal number spelled as the whole text (no blanks, no sign '+', no hexadecimal,
// no "inf" or "nan"); nothing otherwise.
std::optional<double> parseDismissalSeconds(QStringView text);

// The user's map from the settings (one JSON text per key). The first user loaded while no
// map is stored becomes the owner of the legacy entries and takes them over once.
DismissedCardMap loadDismissedCardMap(const QUuid& userId, QSettings& settings);
// Replaces the user's stored map.
void saveDismissedCardMap(const DismissedCardMap& map, const QUuid& userId, QSettings& settings);
// Forgets the user's map (account deletion, forced wipe); sign-out keeps it.
void removeDismissedCardMap(const QUuid& userId, QSettings& settings);
// The map shortened to at most `limit` entries when it holds more: first the ended
// dismissals, then keys stamped more than 120 days ago, then the ones ending soonest.
DismissedCardMap pruneDismissedCardMap(DismissedCardMap map, Instant now, qsizetype limit);

}  // namespace corvanta::desktop
