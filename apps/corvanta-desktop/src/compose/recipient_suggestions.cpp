#include "compose/recipient_suggestions.hpp"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <corvanta/text_keys.hpp>

namespace corvanta::desktop {

namespace {

bool isSeparator(QChar c) {
    return c == u',' || c == u';';
}

std::optional<std::string> canonicalKey(const QString& address) {
    return corvanta_core::canonical_email(std::string_view(address.toStdString()));
}

const QCollator& nameCollator() {
    thread_local QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// Some word of `name` (the pieces between U+0020, empty ones dropped) starts with `query`.
bool someWordStartsWith(const QString& name, const QString& query) {
    for (const QStringView word : QStringView(name).split(u' ', Qt::SkipEmptyParts)) {
        if (word.startsWith(query)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString foldedForMatching(const QString& text) {
    // ASCII has no marks to drop and folds to lower case.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        return text.toLower();
    }
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing) {
            continue;
        }
        out.append(c);
    }
    return out.toCaseFolded();
}

QStringList splitRecipients(const QString& text) {
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text.at(i))) {
            const QString piece = text.mid(start, i - start).trimmed();
            if (!piece.isEmpty()) {
                out.append(piece);
            }
            start = i + 1;
        }
    }
    return out;
}

QString currentRecipientToken(const QString& text) {
    qsizetype last = -1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (isSeparator(text.at(i))) {
            last = i;
            break;
        }
    }
    return text.mid(last + 1).trimmed();
}

QSet<QString> excludedRecipientKeys(const QStringList& texts) {
    QSet<QString> keys;
    for (const QString& text : texts) {
        for (const QString& entry : splitRecipients(text)) {
            if (auto key = canonicalKey(entry)) {
                keys.insert(QString::fromStdString(*key));
            }
        }
    }
    return keys;
}

namespace {

// One contact's folded name, nickname and company, each folded on first use only.
class FoldedContact {
  public:
    explicit FoldedContact(const Contact& contact) : contact_(contact) {}
    const QString& name() {
        if (!name_) {
            name_ = foldedForMatching(contact_.displayName());
        }
        return *name_;
    }
    const std::optional<QString>& nickname() {
        if (!nicknameDone_) {
            nicknameDone_ = true;
            if (contact_.nickname) {
                nickname_ = foldedForMatching(*contact_.nickname);
            }
        }
        return nickname_;
    }
    std::optional<QString> company() const {
        return contact_.company ? std::optional(foldedForMatching(*contact_.company))
                                : std::nullopt;
    }

  private:
    const Contact& contact_;
    std::optional<QString> name_;
    bool nicknameDone_ = false;
    std::optional<QString> nickname_;
};

// The rank for the folded query `q` and the folded address `a`.
std::optional<int> rankFolded(const QString& q, const QString& a, FoldedContact& contact) {
    if (a == q) {
        return 0;
    }
    if (a.startsWith(q)) {
        return 1;
    }
    const QString& n = contact.name();
    if (n.startsWith(q)) {
        return 2;
    }
    if (someWordStartsWith(n, q)) {
        return 3;
    }
    const std::optional<QString>& k = contact.nickname();
    if (k && k->startsWith(q)) {
        return 4;
    }
    if (a.contains(q)) {
        return 5;
    }
    if (n.contains(q)) {
        return 6;
    }
    if (k && k->contains(q)) {
        return 7;
    }
    if (const auto c = contact.company(); c && c->contains(q)) {
        return 8;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> recipientMatchRank(const QString& query, const Contact& contact,
                                      const QString& email) {
    FoldedContact folded(contact);
    return rankFolded(foldedForMatching(query), foldedForMatching(email), folded);
}

bool suggestionSortsBefore(const RecipientSuggestion& a, const RecipientSuggestion& b) {
    if (a.matchRank != b.matchRank) {
        return a.matchRank < b.matchRank;
    }
    if (a.isFavorite != b.isFavorite) {
        return a.isFavorite;
    }
    if (a.isPrimaryEmail != b.isPrimaryEmail) {
        return a.isPrimaryEmail;
    }
    if (a.lastContactedAt != b.lastContactedAt) {
        // An absent date is the most distant past.
        if (!a.lastContactedAt || !b.lastContactedAt) {
            return a.lastContactedAt.has_value();
        }
        return *a.lastContactedAt > *b.lastContactedAt;
    }
    const int byName = nameCollator().compare(a.displayName, b.displayName);
    if (byName != 0) {
        return byName < 0;
    }
    return nameCollator().compare(a.email, b.email) < 0;
}

QList<RecipientSuggestion> recipientSuggestions(const QString& text, const QList<Contact>& contacts,
                                                const QSet<QString>& excluding, int limit) {
    const QString query = currentRecipientToken(text);
    if (query.isEmpty() || limit <= 0) {
        return {};
    }
    QSet<QString> excludedKeys;
    for (const QString& e : excluding) {
        if (auto key = canonicalKey(e)) {
            excludedKeys.insert(QString::fromStdString(*key));
        }
    }
    const QString foldedQuery = foldedForMatching(query);
    QList<RecipientSuggestion> chosen;
    QHash<QString, qsizetype> chosenByKey;
    for (const Contact& contact : contacts) {
        if (contact.isArchived || contact.status != u"active") {
            continue;
        }
        FoldedContact folded(contact);
        for (const auto& [slot, primary] :
             {std::pair{&contact.email, true}, std::pair{&contact.emailSecondary, false}}) {
            if (!*slot) {
                continue;
            }
            const QString address = (*slot)->trimmed();
            // The rank first: the checks are pure, so their order changes no result, and most
            // addresses do not match at all.
            const auto rank = rankFolded(foldedQuery, foldedForMatching(address), folded);
            if (!rank) {
                continue;
            }
            const std::string utf8 = address.toStdString();
            if (!corvanta_core::is_valid_email(std::string_view(utf8))) {
                continue;
            }
            const auto key = corvanta_core::canonical_email(std::string_view(utf8));
            if (!key) {
                continue;
            }
            const QString keyText = QString::fromStdString(*key);
            if (excludedKeys.contains(keyText)) {
                continue;
            }
            RecipientSuggestion s;
            s.contactId = contact.id;
            s.displayName = contact.displayName();
            s.email = address;
            s.initials = contact.initials();
            if (contact.company && !contact.company->trimmed().isEmpty()) {
                s.company = contact.company->trimmed();
            }
            s.isFavorite = contact.isFavorite;
            s.lastContactedAt = contact.lastContactedAt;
            s.matchRank = *rank;
            s.isPrimaryEmail = primary;
            const auto found = chosenByKey.constFind(keyText);
            if (found == chosenByKey.constEnd()) {
                chosenByKey.insert(keyText, chosen.size());
                chosen.append(std::move(s));
            } else if (suggestionSortsBefore(s, chosen[*found])) {
                chosen[*found] = std::move(s);
            }
        }
    }
    std::stable_sort(chosen.begin(), chosen.end(), suggestionSortsBefore);
    if (chosen.size() > limit) {
        chosen.resize(limit);
    }
    return chosen;
}

QString completingRecipientText(const QString& text, const QString& email) {
    const QString address = email.trimmed();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (isSeparator(text.at(i))) {
            return text.left(i + 1).trimmed() + u' ' + address + QStringLiteral(", ");
        }
    }
    return address + QStringLiteral(", ");
}

}  // namespace corvanta::desktop
