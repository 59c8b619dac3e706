#pragma once

// Recipient suggestions of the compose window's To, Cc and Bcc rows: the address being typed,
// the contacts' addresses that match it ranked, de-duplicated by the core's address key and
// ordered, and the text after a suggestion is accepted. Pure; GUI thread.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "models/contact.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

struct RecipientSuggestion {
    QUuid contactId;
    QString displayName;
    // As stored, trimmed; case kept.
    QString email;
    QString initials;
    // Trimmed; absent when empty.
    std::optional<QString> company;
    bool isFavorite = false;
    std::optional<Instant> lastContactedAt;
    // 0 (the address is the query) to 8 (only the company contains it); lower is better.
    int matchRank = 0;
    // From the contact's `email` rather than `emailSecondary`.
    bool isPrimaryEmail = false;

    // The row identity: the address lower-cased.
    [[nodiscard]] QString id() const { return email.toLower(); }

    friend bool operator==(const RecipientSuggestion&, const RecipientSuggestion&) = default;
};

inline constexpr int kRecipientSuggestionLimit = 8;

// Case- and accent-insensitive form: NFD, combining marks dropped, case-folded.
QString foldedForMatching(const QString& text);

// Split as an address list is read, with ";" separating as "," does: never inside a quoted
// name ("Smith, John" <j@x.org>), a comment, an encoded word or angle brackets; each piece
// trimmed, empty ones dropped; order and repeats kept.
QStringList splitRecipients(const QString& text);

// The address being typed: the last piece splitRecipients would give, trimmed.
QString currentRecipientToken(const QString& text);

// The core's address keys of every address in the texts.
QSet<QString> excludedRecipientKeys(const QStringList& texts);

// Rank, then favourite, then primary address, then most recently contacted, then display name
// and address in the locale's case-insensitive order.
bool suggestionSortsBefore(const RecipientSuggestion& a, const RecipientSuggestion& b);

// At most `limit` suggestions for the token of `text`, best first; addresses whose key is
// excluded, archived and inactive contacts, and invalid addresses are never offered.
QList<RecipientSuggestion> recipientSuggestions(const QString& text, const QList<Contact>& contacts,
                                                const QSet<QString>& excluding,
                                                int limit = kRecipientSuggestionLimit);

// The text with its partly typed address replaced by `email` and ", ".
QString completingRecipientText(const QString& text, const QString& email);

}  // namespace corvanta::desktop
