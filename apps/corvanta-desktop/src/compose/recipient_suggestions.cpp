/*
 * Turns the text of a recipient field into ranked contact suggestions and puts an accepted one
 * back into that text. Splitting, validating and keying addresses is left to the core, which works
 * on UTF-8, so QString values are converted on the way in and out. recipientSuggestions takes the
 * last token, folds it, ranks both addresses of each active contact through rankFolded, keeps one
 * row per address key and sorts the best rows with suggestionSortsBefore. The same comparison
 * decides which duplicate survives and how the list is ordered, so a change to it affects both.
 */
#include "compose/recipient_suggestions.hpp"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <array>
#include <corvanta/text_keys.hpp>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace corvanta::desktop {

namespace {

std::optional<std::string> canonicalKey(const QString& address) {
    return corvanta_core::canonical_email(std::string_view(address.toStdString()));
}

// Built once per thread from the default locale at first use; a default locale set later does not
// reach a collator that already exists.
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
    // A query containing a blank never matches here, because the pieces hold none: for "zoe
    // angstrom" the pieces are [0, 3) and [4, 12).
    const QStringView text(name);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u' ', start);
        if (end < 0) {
            end = text.size();
        }
        if (end > start && text.sliced(start, end - start).startsWith(query)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

QString foldedForMatching(const QString& text) {
    // ASCII has no marks to drop and folds to lower case.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        return text.toLower();
    }
    // Decomposition must come before the filter: a precomposed "Å" is a single letter, and only as
    // "A" plus a ring is there a mark to drop. "Ångström" ends as "angstrom", while a letter
    // without a decomposition, such as "ø", stays.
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
    for (const std::string& entry : corvanta_core::split_typed_recipients(text.toStdString())) {
        out.append(QString::fromStdString(entry));
    }
    return out;
}

QString currentRecipientToken(const QString& text) {
    return QString::fromStdString(corvanta_core::last_typed_recipient(text.toStdString()))
        .trimmed();
}

QSet<QString> excludedRecipientKeys(const QStringList& texts) {
    QSet<QString> keys;
    for (const QString& text : texts) {
        for (const QString& entry : splitRecipients(text)) {
            // An entry for which the core gives no key, such as a half-typed one, is left out and
            // excludes nothing.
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
    // Keeps a reference, so the contact must outlive this object.
    explicit FoldedContact(const Contact& contact) : contact_(contact) {}
    const QString& displayName() {
        if (!displayName_) {
            displayName_ = contact_.displayName();
        }
        return *displayName_;
    }
    const QString& name() {
        if (!name_) {
            name_ = foldedForMatching(displayName());
        }
        return *name_;
    }
    const std::optional<QString>& nickname() {
        // The flag is separate from the value because an empty optional already means that the
        // contact has no nickname; company() does the same.
        if (!nicknameDone_) {
            nicknameDone_ = true;
            if (contact_.nickname) {
                nickname_ = foldedForMatching(*contact_.nickname);
            }
        }
        return nickname_;
    }
    const std::optional<QString>& company() {
        if (!companyDone_) {
            companyDone_ = true;
            if (contact_.company) {
                company_ = foldedForMatching(*contact_.company);
            }
        }
        return company_;
    }

  private:
    const Contact& contact_;
    std::optional<QString> displayName_;
    bool companyDone_ = false;
    std::optional<QString> company_;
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
    if (const std::optional<QString>& c = contact.company(); c && c->contains(q)) {
        return 8;
    }
    return std::nullopt;
}

}  // namespace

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
    // Two absent dates compare equal and fall through to the names.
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
    std::unordered_set<std::string> excludedKeys;
    for (const QString& e : excluding) {
        // Entries are keyed again here, so a caller may pass plain addresses as well as the result
        // of excludedRecipientKeys.
        if (auto key = canonicalKey(e)) {
            excludedKeys.insert(std::move(*key));
        }
    }
    const QString foldedQuery = foldedForMatching(query);
    QList<RecipientSuggestion> chosen;
    // Runs parallel to `chosen`: both are appended to and overwritten at the same index. The
    // pointers refer into `contacts`, which stays unchanged during the call.
    QList<const Contact*> owners;
    // The number of kept rows per rank.
    std::array<qsizetype, 9> chosenByRank{};
    // Maps an address key to its row in `chosen`. Rows are never removed or moved while
    // collecting, so the stored indexes stay valid.
    std::unordered_map<std::string, qsizetype> chosenByKey;
    chosenByKey.reserve(static_cast<std::size_t>(contacts.size()));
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
            // Already `limit` rows of distinct keys with a better rank: this address can neither
            // be shown nor replace one of them (a replacement only ever sorts before the row it
            // replaces), so the core's checks are skipped. Ranks of kept rows only improve.
            const qsizetype better =
                std::accumulate(chosenByRank.cbegin(), chosenByRank.cbegin() + *rank, qsizetype(0));
            if (better >= limit) {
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
            if (excludedKeys.contains(*key)) {
                continue;
            }
            // The sort keys now; the initials and the company only for the rows kept.
            RecipientSuggestion s;
            s.contactId = contact.id;
            s.displayName = folded.displayName();
            s.email = address;
            s.isFavorite = contact.isFavorite;
            s.lastContactedAt = contact.lastContactedAt;
            s.matchRank = *rank;
            s.isPrimaryEmail = primary;
            // The size is read before the append, so a new key gets the index its row is about to
            // take.
            const auto [found, added] = chosenByKey.try_emplace(*key, chosen.size());
            if (added) {
                ++chosenByRank[static_cast<std::size_t>(s.matchRank)];
                chosen.append(std::move(s));
                owners.append(&contact);
            } else if (suggestionSortsBefore(s, chosen[found->second])) {
                // The old rank has to be read before the row is overwritten; the counts then still
                // add up to the number of rows. On a full tie the earlier row stays.
                --chosenByRank[static_cast<std::size_t>(chosen[found->second].matchRank)];
                ++chosenByRank[static_cast<std::size_t>(s.matchRank)];
                chosen[found->second] = std::move(s);
                owners[found->second] = &contact;
            }
        }
    }
    // The first `limit` of a stable sort: a partial sort whose ties go to the earlier one.
    QList<qsizetype> order(chosen.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    const auto before = [&](qsizetype a, qsizetype b) {
        if (suggestionSortsBefore(chosen[a], chosen[b])) {
            return true;
        }
        // std::partial_sort is not stable, so equal rows are ordered by their index.
        return !suggestionSortsBefore(chosen[b], chosen[a]) && a < b;
    };
    const qsizetype kept = std::min<qsizetype>(limit, chosen.size());
    std::partial_sort(order.begin(), order.begin() + kept, order.end(), before);
    QList<RecipientSuggestion> out;
    out.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i) {
        // Each index occurs once in `order`, so no row is read after it was moved from.
        RecipientSuggestion s = std::move(chosen[order[i]]);
        const Contact& owner = *owners[order[i]];
        s.initials = owner.initials();
        if (owner.company && !owner.company->trimmed().isEmpty()) {
            s.company = owner.company->trimmed();
        }
        out.append(std::move(s));
    }
    return out;
}

QString completingRecipientText(const QString& text, const QString& email) {
    const QString address = email.trimmed();
    const QString typing =
        QString::fromStdString(corvanta_core::last_typed_recipient(text.toStdString()));
    const QString before = text.left(text.size() - typing.size()).trimmed();
    if (before.isEmpty()) {
        return address + QStringLiteral(", ");
    }
    return before + u' ' + address + QStringLiteral(", ");
}

}  // namespace corvanta::desktop
