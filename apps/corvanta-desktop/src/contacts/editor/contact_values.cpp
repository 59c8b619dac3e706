/*
 * Turns text typed into the contact forms into stored values and decides which values are refused.
 * All trimming passes through one helper, so blank means the same thing for lists, notes and the
 * email and phone checks. The verdict on an address or number comes from the core library, and
 * blank values are accepted before it is asked. Date-only values go through noon UTC when written
 * and the UTC day when read, and the two must stay paired.
 */
#include "contacts/editor/contact_values.hpp"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <cmath>

#include "corvanta/text_keys.hpp"

namespace corvanta::desktop {

namespace {

QString trimmedText(const QString& text) {
    // QString::trimmed removes Unicode white space (line breaks included) at both ends.
    return text.trimmed();
}

// Splitting drops only pieces of no length, so blanks need the second test after trimming: " , ,,
// " first yields three pieces of one blank each, and none of them survives.
QList<QString> splitPieces(const QString& text) {
    QList<QString> pieces;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = trimmedText(piece);
        if (!trimmed.isEmpty()) {
            pieces.push_back(trimmed);
        }
    }
    return pieces;
}

bool isBlank(const std::optional<QString>& value) {
    return !value || trimmedText(*value).isEmpty();
}

bool emailRefused(const std::optional<QString>& value) {
    if (isBlank(value)) {
        return false;
    }
    // The editor stores the trimmed text: blanks and line breaks around the address are not
    // part of it, while a control character inside it still makes it invalid.
    const std::string utf8 = trimmedText(*value).toStdString();
    return !corvanta_core::is_valid_email(std::string_view(utf8));
}

// Blank numbers pass, as for emails, but here the core gets the text as typed, without trimming.
bool phoneRefused(const std::optional<QString>& value) {
    if (isBlank(value)) {
        return false;
    }
    const std::string utf8 = value->toStdString();
    return !corvanta_core::is_valid_phone(std::string_view(utf8));
}

}  // namespace

std::optional<QString> trimmedOrNil(const QString& text) {
    QString trimmed = trimmedText(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QList<QString> parseCommaList(const QString& text) {
    QList<QString> out;
    QSet<QString> seen;
    for (const QString& piece : splitPieces(text)) {
        // The lower-cased form serves only for comparison; the list receives the piece as typed,
        // so "Work,work" gives "Work".
        const QString folded = piece.toLower();
        if (seen.contains(folded)) {
            continue;
        }
        seen.insert(folded);
        out.push_back(piece);
    }
    return out;
}

QList<QString> commaSeparatedList(const QString& text) {
    return splitPieces(text);
}

namespace ContactValidation {

bool isValid(const Contact& c) {
    // Pointers avoid copying the optional strings, and the first refusal ends the check. A
    // phone-like member added to the contact is not checked until it is listed below.
    for (const auto* value : {&c.email, &c.emailSecondary}) {
        if (emailRefused(*value)) {
            return false;
        }
    }
    for (const auto* value : {&c.phone, &c.phoneMobile, &c.phoneWork, &c.phoneHome, &c.fax}) {
        if (phoneRefused(*value)) {
            return false;
        }
    }
    return true;
}

QMap<QString, QString> fieldErrors(const QString& email, const QString& emailSecondary,
                                   const QMap<QString, QString>& phones) {
    QMap<QString, QString> errors;
    if (emailRefused(email)) {
        errors.insert(QStringLiteral("email"), kInvalidEmail);
    }
    if (emailRefused(emailSecondary)) {
        errors.insert(QStringLiteral("emailSecondary"), kInvalidEmail);
    }
    for (auto it = phones.cbegin(); it != phones.cend(); ++it) {
        if (phoneRefused(it.value())) {
            errors.insert(it.key(), kInvalidPhone);
        }
    }
    return errors;
}

}  // namespace ContactValidation

Instant noonUtc(const QDate& day) {
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    return Instant{static_cast<double>(noon.toSecsSinceEpoch())};
}

QDate utcDay(Instant at) {
    // Rounds down instead of towards zero, which matters before 1970: -0.5 seconds becomes -1 and
    // falls on 31 December 1969, where a plain cast would give 1 January 1970.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(at.secondsSince1970)),
                                         QTimeZone::utc())
        .date();
}

Instant todayAsDate(Instant now) {
    // The day is taken in the machine's time zone and only then moved to noon UTC. At 23:00 UTC on
    // the 5th, a viewer two hours ahead already gets the 6th.
    const QDate local =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(now.secondsSince1970)))
            .toLocalTime()
            .date();
    return noonUtc(local);
}

std::optional<std::pair<std::optional<QString>, QString>> noteSheetResult(const QString& title,
                                                                          const QString& content) {
    std::optional<QString> body = trimmedOrNil(content);
    if (!body) {
        return std::nullopt;
    }
    return std::pair{trimmedOrNil(title), *body};
}

}  // namespace corvanta::desktop
