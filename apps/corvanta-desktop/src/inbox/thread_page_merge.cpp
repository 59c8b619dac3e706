#include "inbox/thread_page_merge.hpp"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// The thread query's order: the newest latest message first, then the row id's text.
bool ranksBefore(const Thread& a, const Thread& b) {
    if (a.latestMessageAt != b.latestMessageAt) {
        return a.latestMessageAt > b.latestMessageAt;
    }
    return uuidLower(a.id) < uuidLower(b.id);
}

// Whether the scope narrows only as the change's read does (to the inbox, maybe a channel).
bool followsScope(const ThreadsQueryScope& scope) {
    return !scope.threadIds && !scope.unreadOnly && !scope.favoritedOnly && !scope.obligation &&
           !scope.priority && !scope.externalIds && !scope.labelExternalId;
}

}  // namespace

std::optional<QList<MessageThread>> mergeThreadChange(const QList<MessageThread>& page,
                                                      const InboxThreadChange& change,
                                                      const ThreadsQueryScope& scope) {
    if (!change.complete || !followsScope(scope)) {
        return std::nullopt;
    }
    const qint64 limit = scope.limit.value_or(std::numeric_limits<qint64>::max());
    // Without a channel the query shows a conversation mirrored in several accounts once.
    const bool mergesMirrors = !scope.channelId;

    QSet<QUuid> freshIds;
    for (const Thread& row : change.rows) {
        freshIds.insert(row.id);
    }
    // The rows that stay; a listed row merged with its mirrors, or without its stored row,
    // cannot be placed by its own order.
    QList<MessageThread> kept;
    for (const MessageThread& thread : page) {
        if (!thread.threadRow || thread.mirrorConversationKeys.size() > 1) {
            return std::nullopt;
        }
        const Thread& row = *thread.threadRow;
        if (!change.touched.contains(AccountThreadKey::forThread(row)) &&
            !freshIds.contains(row.id)) {
            kept.push_back(thread);
        }
    }
    // The change's rows the scope shows, each with its summary.
    QList<MessageThread> entering;
    for (const Thread& row : change.rows) {
        if (scope.channelId && row.channelId != scope.channelId) {
            continue;
        }
        const auto summary = change.summaries.constFind(row.id);
        if (summary == change.summaries.cend()) {
            // Placed only if it would rank within the page; decided below.
            MessageThread unknown;
            unknown.threadRow = row;
            entering.push_back(std::move(unknown));
            continue;
        }
        entering.push_back(*summary);
    }
    if (entering.isEmpty() && kept.size() == page.size()) {
        return page;
    }

    // A page read to its end (fewer rows than asked for) is the whole list; else a row may
    // follow the last one, and only rows ranking at or before it can be placed.
    const bool whole = page.size() < limit;
    QList<MessageThread> merged = kept;
    for (MessageThread& thread : entering) {
        if (!whole && !page.isEmpty() && ranksBefore(*page.back().threadRow, *thread.threadRow)) {
            continue;
        }
        if (thread.id.isEmpty()) {
            return std::nullopt;
        }
        merged.push_back(std::move(thread));
    }
    if (!whole && merged.size() < limit) {
        return std::nullopt;
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const MessageThread& a, const MessageThread& b) {
                         return ranksBefore(*a.threadRow, *b.threadRow);
                     });
    if (merged.size() > limit) {
        merged.resize(limit);
    }

    if (mergesMirrors) {
        // Two listed conversations of one mail conversation would be shown as one.
        QList<Message> newest;
        for (const MessageThread& thread : merged) {
            if (thread.summaryMessage) {
                newest.push_back(*thread.summaryMessage);
            }
        }
        const QHash<AccountThreadKey, QString> roots = AccountThreadKey::conversationKeys(newest);
        QHash<QString, AccountThreadKey> keyOfRoot;
        for (const MessageThread& thread : merged) {
            const AccountThreadKey key = AccountThreadKey::forThread(*thread.threadRow);
            const auto root = roots.constFind(key);
            if (root == roots.cend()) {
                continue;
            }
            const auto seen = keyOfRoot.constFind(*root);
            if (seen != keyOfRoot.cend() && !(*seen == key)) {
                return std::nullopt;
            }
            keyOfRoot.insert(*root, key);
        }
    }
    return merged;
}

}  // namespace corvanta::desktop
