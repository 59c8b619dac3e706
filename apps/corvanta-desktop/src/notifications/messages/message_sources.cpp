/*
 * Derives the list of selectable message providers from channels and connections, and turns a
 * chosen subset into a Focus filter. The query joins each channel to its connection by id and
 * folds connections with the same slug into one entity. The intent then describes the choice in
 * words, or reduces it to a flag and a set of slugs for the store. Lower-cased slugs are the
 * shared key throughout.
 */
#include "notifications/messages/message_sources.hpp"

#include <QCollator>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <utility>

namespace corvanta::desktop {

MessageSourceQuery::MessageSourceQuery(std::function<QList<Channel>()> channels,
                                       std::function<QList<Connection>()> connections)
    : channels_(std::move(channels)), connections_(std::move(connections)) {}

QList<MessageSourceEntity> MessageSourceQuery::suggestedEntities() const {
    // The list is held in a local because the hash below stores pointers into it; it must stay
    // alive and unchanged until the loop over the channels ends.
    const QList<Connection> connections = connections_();
    QHash<QUuid, const Connection*> byId;
    for (const auto& c : connections) {
        byId.insert(c.id, &c);
    }
    QList<MessageSourceEntity> out;
    QSet<QString> taken;
    for (const auto& channel : channels_()) {
        if (!channel.enabled || (channel.capability != QLatin1String("email") &&
                                 channel.capability != QLatin1String("messages"))) {
            continue;
        }
        const Connection* connection = byId.value(channel.connectionId, nullptr);
        if (connection == nullptr) {
            continue;
        }
        const QString slug = connection->source.slug.toLower();
        // The first accepted channel decides the displayed name. With slugs "Gmail" and "gmail" on
        // two connections, the second is dropped even if its name differs.
        if (slug.isEmpty() || taken.contains(slug)) {
            continue;
        }
        taken.insert(slug);
        out.append({.id = slug, .name = connection->source.name});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps entities whose names compare equal in channel order, so the list does
    // not shuffle between calls.
    std::stable_sort(out.begin(), out.end(),
                     [&collator](const MessageSourceEntity& a, const MessageSourceEntity& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return out;
}

QList<MessageSourceEntity> MessageSourceQuery::entities(const QStringList& ids) const {
    const QSet<QString> wanted(ids.begin(), ids.end());
    QList<MessageSourceEntity> out = suggestedEntities();
    // Ids are compared exactly, so they must be given lower-cased, as suggestedEntities produces
    // them. Repeated ids have no effect because the result is filtered from the suggested list.
    out.removeIf([&wanted](const MessageSourceEntity& e) { return !wanted.contains(e.id); });
    return out;
}

FocusFilterDisplay MessageFocusFilterIntent::display() const {
    // Muting wins over any chosen sources, so it is tested first.
    if (mutesAllMessages) {
        return {QStringLiteral("Silence Corvanta messages"),
                QStringLiteral("No message notifications while this Focus is on")};
    }
    // An absent list and an empty one both mean no restriction.
    if (!allowedSources || allowedSources->isEmpty()) {
        return {QStringLiteral("Corvanta messages"), QStringLiteral("All sources can notify you")};
    }
    QStringList names;
    for (const auto& source : *allowedSources) {
        names.append(source.name);
    }
    return {QStringLiteral("Corvanta messages"), QStringLiteral("Only ") +
                                                     names.join(QStringLiteral(", ")) +
                                                     QStringLiteral(" can notify you")};
}

FocusMessageFilter MessageFocusFilterIntent::filter() const {
    QSet<QString> slugs;
    for (const auto& source : allowedSources.value_or(QList<MessageSourceEntity>{})) {
        slugs.insert(source.id.toLower());
    }
    // An empty set becomes nullopt, so that choosing no sources reads as "no restriction" and not
    // as "nothing allowed". The slugs are kept even when everything is muted.
    return {.mutesAllMessages = mutesAllMessages,
            .allowedSourceSlugs = slugs.isEmpty() ? std::nullopt : std::optional(slugs)};
}

void MessageFocusFilterIntent::perform(FocusFilterStore& store) const {
    store.save(filter());
}

}  // namespace corvanta::desktop
