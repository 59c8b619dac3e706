#pragma once

// The value rules of the contact forms: trimming, the comma lists of tags and groups, the
// email and phone checks, the date-only values and the new-note sheet's result.

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>

#include "models/contact.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// Trimmed of Unicode white space and line breaks at both ends; nothing when empty.
std::optional<QString> trimmedOrNil(const QString& text);

// The editor's list rule: split at commas, pieces trimmed, empty pieces dropped, and a piece
// whose lower-cased form was already taken skipped (first spelling kept, typed order).
QList<QString> parseCommaList(const QString& text);
// The new-contact sheet's list rule: the same split and trim, repeats kept.
QList<QString> commaSeparatedList(const QString& text);

namespace ContactValidation {

inline const QString kInvalidEmail = QStringLiteral("Enter a valid email address.");
inline const QString kInvalidPhone = QStringLiteral("Enter a valid phone number.");

// True when none of the two emails and five phone-like values (fax included) is non-blank
// and refused by the core's check. Blank values are never errors.
bool isValid(const Contact& contact);
// Field key to message, for the non-blank values that are refused: "email" and
// "emailSecondary", and each phone entry under its own key.
QMap<QString, QString> fieldErrors(const QString& email, const QString& emailSecondary,
                                   const QMap<QString, QString>& phones);

}  // namespace ContactValidation

// Dates without a time of day (birthdays, anniversaries, follow-ups) are stored as 12:00 UTC
// of the day, so the day shown is the same in every time zone.
Instant noonUtc(const QDate& day);
// The UTC calendar day of a stored date-only value.
QDate utcDay(Instant at);
// The viewer's today (local calendar day of `now`) as a date-only value.
Instant todayAsDate(Instant now);

// The new-note sheet: the trimmed title (nothing when blank) and the trimmed content, or
// nothing while the content is blank (Save disabled and refused).
std::optional<std::pair<std::optional<QString>, QString>> noteSheetResult(const QString& title,
                                                                          const QString& content);

}  // namespace corvanta::desktop
