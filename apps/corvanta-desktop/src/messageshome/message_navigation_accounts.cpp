/*
 * Builds the account list in two steps: `messageNavigationAccounts` picks the usable channels and
 * attaches their sources, and `messageAccountSections` groups and sorts the outcome. `allAccounts`
 * flattens the sections again, giving the accounts in the order they are displayed. Both sorts go
 * through `codePointLess`, so they do not depend on the user's locale.
 */
#include "messageshome/message_navigation_accounts.hpp"

#include <QHash>
#include <algorithm>

namespace corvanta::desktop {

const QSet<QString>& messageAccountCapabilities() {
    static const QSet<QString> capabilities{QStringLiteral("email"), QStringLiteral("messages")};
    return capabilities;
}

QString MessageNavigationAccount::subtitle() const {
    if (channel.capability == u"email") {
        return QStringLiteral("Email");
    }
    if (channel.capability == u"messages") {
        return QStringLiteral("Messages");
    }
    // Only whitespace starts a new word: "video CALLS" becomes "Video Calls", while "voice-mail"
    // becomes "Voice-mail".
    QString out;
    bool wordStart = true;
    for (const QChar c : channel.capability) {
        out.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = c.isSpace();
    }
    return out;
}

QList<MessageNavigationAccount> messageNavigationAccounts(const QList<Channel>& channels,
                                                          const QList<Connection>& connections) {
    // The table points into `connections`, which outlives it within this call. When two
    // connections share an id, the later one wins.
    QHash<QUuid, const Connection*> byId;
    for (const Connection& c : connections) {
        byId.insert(c.id, &c);
    }
    QList<MessageNavigationAccount> out;
    for (const Channel& channel : channels) {
        if (!channel.enabled || !messageAccountCapabilities().contains(channel.capability)) {
            continue;
        }
        MessageNavigationAccount account{channel, std::nullopt};
        // A channel whose connection is not found still becomes an account, just without a source.
        if (const Connection* c = byId.value(channel.connectionId, nullptr)) {
            account.source = c->source;
        }
        out.append(std::move(account));
    }
    return out;
}

// Case matters, so "Zoo" sorts before "apple". U+FF5E sorts before U+1F600 here, although the
// latter's first UTF-16 unit, D83D, is the smaller one. A composed and a decomposed "é" compare as
// equal.
bool codePointLess(const QString& a, const QString& b) {
    // UTF-16 order puts U+E000...U+FFFF after the supplementary planes; scalar values do not.
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

QList<MessageAccountSection> messageAccountSections(
    const QList<MessageNavigationAccount>& accounts) {
    QList<MessageAccountSection> sections;
    QHash<QUuid, qsizetype> sectionOfSource;
    std::optional<qsizetype> sectionWithoutSource;
    for (const MessageNavigationAccount& account : accounts) {
        qsizetype at = -1;
        if (account.source) {
            // Positions in `sections` serve as handles while grouping. They hold because sections
            // are only appended in this loop; the sorting that would invalidate them comes after
            // it.
            at = sectionOfSource.value(account.source->id, -1);
            if (at < 0) {
                at = sections.size();
                sectionOfSource.insert(account.source->id, at);
                sections.append({account.source, {}});
            }
        } else {
            if (!sectionWithoutSource) {
                sectionWithoutSource = sections.size();
                sections.append({std::nullopt, {}});
            }
            at = *sectionWithoutSource;
        }
        sections[at].accounts.append(account);
    }
    for (MessageAccountSection& s : sections) {
        std::stable_sort(s.accounts.begin(), s.accounts.end(),
                         [](const MessageNavigationAccount& a, const MessageNavigationAccount& b) {
                             return codePointLess(a.channel.name, b.channel.name);
                         });
    }
    const auto key = [](const MessageAccountSection& s) {
        // "~" follows the ASCII letters and digits, which puts the group without a source behind
        // names made of those. A name starting with "É" (U+00C9) still sorts after it, since "~"
        // is U+007E.
        return s.source ? s.source->name : QStringLiteral("~");
    };
    std::stable_sort(sections.begin(), sections.end(),
                     [&key](const MessageAccountSection& a, const MessageAccountSection& b) {
                         return codePointLess(key(a), key(b));
                     });
    return sections;
}

QList<MessageNavigationAccount> allAccounts(const QList<MessageAccountSection>& sections) {
    QList<MessageNavigationAccount> out;
    for (const MessageAccountSection& s : sections) {
        out.append(s.accounts);
    }
    return out;
}

}  // namespace corvanta::desktop
