/*
 * Turns an inbox filter into a thread query scope, and links messages and threads of different
 * channels that share one mail conversation. conversationKeys reads the headers and maps a
 * channel-bound key to a conversation identity; groupMessages and collapseMirroredThreads then
 * look rows up in that map, so the caller builds it first. The link holds only while forMessage
 * and forThread give equal keys for a message and its thread.
 */
#include "models/query_scopes.hpp"

#include <QSet>
#include <corvanta/message_keys.hpp>
#include <type_traits>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

// Depends on the template parameter, so the static_assert using it fires only when that branch is
// instantiated for a type, not when the lambda is parsed.
template <class>
inline constexpr bool kAlwaysFalse = false;

// The first white-space separated piece of a "references" header, if any.
std::optional<QString> firstReference(const QString& text) {
    qsizetype begin = 0;
    while (begin < text.size() && text.at(begin).isSpace()) {
        ++begin;
    }
    // For "  \n<a@x> <b@x>" the first scan stops at 3 and this one at 8, giving "<a@x>".
    qsizetype end = begin;
    while (end < text.size() && !text.at(end).isSpace()) {
        ++end;
    }
    // Empty or blank-only text ends up here; returning nothing lets the caller go on to the next
    // header.
    if (end == begin) {
        return std::nullopt;
    }
    return text.mid(begin, end - begin);
}

std::optional<QString> textValue(const AnyMap& metadata, const char* key) {
    const auto it = metadata.constFind(QLatin1String(key));
    // A value of another type, such as the number 5, counts as absent and is not converted. Empty
    // text is still returned, so callers check for it.
    if (it == metadata.cend() || !it->value().isString()) {
        return std::nullopt;
    }
    return it->value().toString();
}

}  // namespace

std::optional<QString> conversationIdentity(const AnyMap& metadata) {
    if (const auto references = textValue(metadata, "references")) {
        if (auto first = firstReference(*references)) {
            return first;
        }
    }
    // These values are taken whole, without trimming or splitting. A first mail with message_id
    // "<one@x>" and a reply whose references start with "<one@x>" thus get the same identity.
    for (const char* key : {"in_reply_to", "message_id", "internet_message_id"}) {
        if (auto value = textValue(metadata, key); value && !value->isEmpty()) {
            return value;
        }
    }
    return std::nullopt;
}

bool MessagesQueryScope::isNarrowed() const {
    // Presence is tested, not value: a limit of 0 or an empty label also narrows.
    return channelId || status || unreadOnly || limit || labelExternalId;
}

const QString& ThreadsQueryScope::invalidCrossAccountLabel() {
    static const QString value = QStringLiteral("__invalid_cross_account_label__");
    return value;
}

ThreadsQueryScope ThreadsQueryScope::forFilter(const MessageFilter& filter, qint64 limit) {
    ThreadsQueryScope scope;
    scope.limit = limit;
    std::visit(
        [&scope](const auto& selection) {
            using Case = std::decay_t<decltype(selection)>;
            if constexpr (std::is_same_v<Case, MessageFilter::OfChannel>) {
                scope.channelId = selection.channel.id;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannelLabel>) {
                scope.channelId = selection.channel.id;
                const auto& labelChannel = selection.label.channelId;
                // A label without a channel fits whichever channel is selected. Channel A with a
                // label of channel B keeps A as the channel but gets the marker, so the label
                // cannot be applied to the wrong account.
                scope.labelExternalId = !labelChannel || *labelChannel == selection.channel.id
                                            ? selection.label.externalId
                                            : invalidCrossAccountLabel();
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfObligation>) {
                scope.obligation = selection.obligation;
            } else if constexpr (std::is_same_v<Case, MessageFilter::Unread>) {
                scope.unreadOnly = true;
            } else if constexpr (std::is_same_v<Case, MessageFilter::Priority>) {
                scope.priority = Message::Priority::high;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfCapability> ||
                                 std::is_same_v<Case, MessageFilter::OfSource> ||
                                 std::is_same_v<Case, MessageFilter::All> ||
                                 std::is_same_v<Case, MessageFilter::Snoozed> ||
                                 std::is_same_v<Case, MessageFilter::Trash>) {
                // Only the limit.
            } else {
                // A new filter case stops the build here until it is given a branch above.
                static_assert(kAlwaysFalse<Case>, "every filter case maps to a scope");
            }
        },
        filter.selection);
    return scope;
}

AccountThreadKey AccountThreadKey::forThread(const Thread& thread) {
    return {thread.channelId, thread.externalId ? *thread.externalId : uuidLower(thread.id)};
}

AccountThreadKey AccountThreadKey::forMessage(const Message& message) {
    if (message.threadId && !message.threadId->isEmpty()) {
        return {message.channelId, *message.threadId};
    }
    if (message.key) {
        const std::string key = message.key->toStdString();
        // The key "chan:ext:1" yields "ext:1"; "chan:" yields nothing and falls through to the
        // message's own id.
        if (auto recovered = corvanta_core::recover_external_id(key)) {
            return {message.channelId, QString::fromStdString(*recovered)};
        }
    }
    return {message.channelId, uuidLower(message.id)};
}

QHash<AccountThreadKey, QString> AccountThreadKey::conversationKeys(
    const QList<Message>& messages) {
    QHash<AccountThreadKey, QString> out;
    for (const Message& message : messages) {
        if (!message.metadata) {
            continue;
        }
        auto identity = conversationIdentity(*message.metadata);
        if (!identity) {
            continue;
        }
        const AccountThreadKey key = forMessage(message);
        // Messages without an identity were skipped above, so the first one that has an identity
        // decides, and input order matters.
        if (!out.contains(key)) {
            out.insert(key, *identity);
        }
    }
    return out;
}

AccountThreadKey::Groups AccountThreadKey::groupMessages(
    const QList<Message>& messages, const QHash<AccountThreadKey, QString>& conversationKeys) {
    Groups groups;
    for (const Message& message : messages) {
        const AccountThreadKey key = forMessage(message);
        groups.byKey[key].push_back(message);
        // The lookup goes by key, not by the message's own headers, so a message without usable
        // headers still joins the conversation of its thread.
        const auto identity = conversationKeys.constFind(key);
        if (identity != conversationKeys.cend()) {
            groups.byConversation[*identity].push_back(message);
        }
    }
    return groups;
}

QList<Thread> AccountThreadKey::collapseMirroredThreads(
    const QList<Thread>& threads, const QHash<AccountThreadKey, QString>& conversationKeys,
    bool enabled) {
    if (!enabled) {
        return threads;
    }
    QList<Thread> out;
    QSet<QUuid> seen;
    // Identity to index in `out`. The indexes stay valid because rows are only appended or
    // replaced in place, never removed or moved.
    QHash<QString, qsizetype> positions;
    for (const Thread& row : threads) {
        // Checked before any comparison, so the first row of an id stands even if a repeat has a
        // higher count.
        if (seen.contains(row.id)) {
            continue;
        }
        seen.insert(row.id);
        const auto identity = conversationKeys.constFind(forThread(row));
        if (identity == conversationKeys.cend()) {
            out.push_back(row);
            continue;
        }
        const auto position = positions.constFind(*identity);
        if (position == positions.cend()) {
            // The size before the append is the index the row is about to get.
            positions.insert(*identity, out.size());
            out.push_back(row);
            continue;
        }
        Thread& kept = out[*position];
        // The count goes first: 5 messages at time 50 beat 3 at time 100. Both comparisons are
        // strict, so on a full tie the earlier row stays.
        if (row.messageCount > kept.messageCount ||
            (row.messageCount == kept.messageCount && row.latestMessageAt > kept.latestMessageAt)) {
            kept = row;
        }
    }
    return out;
}

// Covers the same two fields as the defaulted equality, as QHash needs equal keys to hash alike.
size_t qHash(const AccountThreadKey& key, size_t seed) {
    // An absent channel hashes apart from every present one by the presence flag.
    seed = qHashMulti(seed, key.channelId.has_value());
    if (key.channelId) {
        seed = qHashMulti(seed, *key.channelId);
    }
    return qHashMulti(seed, key.externalId);
}

}  // namespace corvanta::desktop
