/*
 * Turns connection, channel and source records into the texts, tones and order the rows show,
 * keeping no state apart from constant tables and a collator. A connection's status goes through
 * two parallel mappings, one for text and one for tone, and connectionRowStatus overrides both
 * when a channel of a green connection reports an error. The catalogue functions filter sources by
 * capability and sort them by a fixed rank, then by name. suggestedSources hands slugs to a
 * suggestion function passed in and joins the answer back to the source records.
 */
#include "connections/screen/connection_rows.hpp"

#include <QCollator>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

#include "corvanta/provider_suggestion.hpp"

namespace corvanta::desktop {

// The green statuses are tested here and again in connectionStatusTone, and the two tests must
// stay in step: connectionRowStatus takes a green tone to mean that the text reads "Connected".
QString connectionStatusText(const std::optional<QString>& status) {
    if (!status || *status == u"active" || *status == u"connected") {
        return QStringLiteral("Connected");
    }
    static const QHash<QString, QString> texts{
        {QStringLiteral("pending"), QStringLiteral("Pending")},
        {QStringLiteral("error"), QStringLiteral("Error")},
        {QStringLiteral("needs_reconnection"), QStringLiteral("Needs Reconnection")},
        {QStringLiteral("disconnected"), QStringLiteral("Disconnected")},
    };
    return texts.value(*status, *status);
}

StatusTone connectionStatusTone(const std::optional<QString>& status) {
    if (!status || *status == u"active" || *status == u"connected") {
        return StatusTone::green;
    }
    if (*status == u"pending") {
        return StatusTone::orange;
    }
    if (*status == u"error" || *status == u"needs_reconnection") {
        return StatusTone::red;
    }
    // Reached by "disconnected" and by any status not named above, such as "syncing", whose text
    // is then shown as it came.
    return StatusTone::gray;
}

QString statusToneName(StatusTone tone) {
    switch (tone) {
        case StatusTone::green:
            return QStringLiteral("green");
        case StatusTone::orange:
            return QStringLiteral("orange");
        case StatusTone::red:
            return QStringLiteral("red");
        // Gray leaves the switch and shares the return below, which also answers for a value
        // outside the enumerators. With no default label, compilers can warn when a new tone is
        // not handled.
        case StatusTone::gray:
            break;
    }
    return QStringLiteral("gray");
}

bool channelsNeedAttention(const QList<Channel>& channels) {
    return std::any_of(channels.cbegin(), channels.cend(), [](const Channel& c) {
        // State and error are both optional, so the order of the tests guards the dereferences.
        return c.state && c.state->lastError && !c.state->lastError->isEmpty();
    });
}

ConnectionRowStatus connectionRowStatus(const std::optional<QString>& status,
                                        const QList<Channel>& channels) {
    const StatusTone tone = connectionStatusTone(status);
    // Only a green status gives way to a channel's error; a pending or failed connection keeps its
    // own text. The first channel with an error in list order wins: "active" with the error "token
    // expired" gives "Sync failed: token expired" in red.
    if (tone == StatusTone::green) {
        for (const Channel& c : channels) {
            if (c.state && c.state->lastError && !c.state->lastError->isEmpty()) {
                return {QStringLiteral("Sync failed: ") + *c.state->lastError, StatusTone::red};
            }
        }
    }
    return {connectionStatusText(status), tone};
}

QString providerDescription(const Source& source) {
    // The fallback stands in for a missing description, not for an empty one.
    return source.description.value_or(QStringLiteral("Connect your %1 account").arg(source.name));
}

QList<Capability> visibleCapabilities(const Source& source) {
    QList<Capability> out;
    for (const Capability& c : source.capabilities) {
        if (c.slug != u"authentication") {
            out.push_back(c);
        }
    }
    return out;
}

int providerOrderPosition(const QString& slug) {
    static const QHash<QString, int> order{
        {QStringLiteral("google"), 0},  {QStringLiteral("microsoft"), 1},
        {QStringLiteral("apple"), 2},   {QStringLiteral("slack"), 3},
        {QStringLiteral("discord"), 4}, {QStringLiteral("github"), 5},
        {QStringLiteral("notion"), 6},  {QStringLiteral("linear"), 7},
        {QStringLiteral("jira"), 8},    {QStringLiteral("asana"), 9},
        {QStringLiteral("trello"), 10}, {QStringLiteral("dropbox"), 11},
        {QStringLiteral("zoom"), 12},
    };
    // Unknown slugs share the largest int, so among themselves they tie and sourceSortsBefore
    // orders them by name. "Zoom" is lower-cased and gets 12.
    return order.value(slug.toLower(), std::numeric_limits<int>::max());
}

namespace {

// Built on first use and then shared, so that sorting does not set up a collator for each
// comparison.
const QCollator& nameCollator() {
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

}  // namespace

bool sourceSortsBefore(const Source& a, const Source& b) {
    const int pa = providerOrderPosition(a.slug);
    const int pb = providerOrderPosition(b.slug);
    if (pa != pb) {
        return pa < pb;
    }
    return nameCollator().compare(a.name, b.name) < 0;
}

QList<Source> filteredSources(const QList<Source>& sources,
                              const std::optional<QString>& capabilitySlug) {
    QList<Source> out;
    for (const Source& s : sources) {
        // Without a filter the first test already succeeds, so the empty optional is never
        // dereferenced.
        if (!capabilitySlug ||
            std::any_of(s.capabilities.cbegin(), s.capabilities.cend(),
                        [&](const Capability& c) { return c.slug == *capabilitySlug; })) {
            out.push_back(s);
        }
    }
    // Sources with equal rank and names that compare equal keep the order they came in.
    std::stable_sort(out.begin(), out.end(), sourceSortsBefore);
    return out;
}

QStringList coreSuggestProviders(const std::optional<QString>& email, const QStringList& available,
                                 const QStringList& connected) {
    std::vector<std::string> availableSlugs;
    for (const QString& s : available) {
        availableSlugs.push_back(s.toStdString());
    }
    std::vector<std::string> connectedSlugs;
    for (const QString& s : connected) {
        connectedSlugs.push_back(s.toStdString());
    }
    // A named string, because the string_view passed below points into it and must stay valid
    // during the call. A missing email is passed as nullopt, not as an empty address.
    const std::string address = email.value_or(QString()).toStdString();
    const auto slugs = corvanta_core::suggest_providers(
        email ? std::optional<std::string_view>(address) : std::nullopt, availableSlugs,
        connectedSlugs);
    QStringList out;
    for (const std::string& s : slugs) {
        out << QString::fromStdString(s);
    }
    return out;
}

QList<Source> suggestedSources(const QList<Source>& sources, const QList<Connection>& connections,
                               const std::optional<QString>& email,
                               const std::optional<QString>& capabilitySlug,
                               const SuggestProviders& suggest) {
    // Calling an empty std::function would throw, so a missing suggestion function means no
    // suggestions.
    if (capabilitySlug || !suggest) {
        return {};
    }
    QHash<QString, Source> bySlug;
    QSet<QString> available;
    for (const Source& s : sources) {
        available.insert(s.slug);
        // When two sources share a slug, the first in the list is kept.
        if (!bySlug.contains(s.slug)) {
            bySlug.insert(s.slug, s);
        }
    }
    QSet<QString> connected;
    for (const Connection& c : connections) {
        connected.insert(c.source.slug);
    }
    QList<Source> out;
    // The sets remove duplicate slugs but have no defined order, so the order of the result rests
    // on `suggest` alone.
    for (const QString& slug : suggest(email, available.values(), connected.values())) {
        if (const auto it = bySlug.constFind(slug); it != bySlug.constEnd()) {
            out.push_back(*it);
        }
    }
    return out;
}

QVariant logoValue(const Source& source) {
    if (!source.logo) {
        return {};
    }
    return QVariantMap{{QStringLiteral("format"), source.logo->format},
                       {QStringLiteral("content"), source.logo->content}};
}

}  // namespace corvanta::desktop
