#pragma once

// The inbox's account-wide search: the channels of the current filter and source choice, the
// core's ranked full-text search over them, then the matching conversations with their
// messages. It runs only on the search service's storage while that is the very storage the
// data manager reads, and only when the index is ready.

#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <atomic>
#include <corvanta/search_records.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message_filter.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"

namespace corvanta_core {
class StorageHandle;
}

namespace corvanta::desktop {

class DataManager;
class ThreadRows;

// The search service's storage and the readiness of its index, read together.
struct InboxSearchBinding {
    std::weak_ptr<corvanta_core::StorageHandle> storage;
    bool indexReady = false;
};

struct InboxSearchEnvironment {
    DataManager* dataManager = nullptr;
    // The stored conversations the search reads.
    std::shared_ptr<ThreadRows> threads;
    std::function<InboxSearchBinding()> binding;
    // Told of the core's error when the search fails; its answer is whether the index has been
    // checked again since and is ready (damage in the full-text index is rebuilt from the data
    // meanwhile), and so whether the search is asked once more. None: a failure answers
    // (empty, false).
    std::function<QFuture<bool>(const std::string& error)> searchFailed;
    // The system clock when empty.
    std::function<Instant()> clock;
};

struct InboxSearchResult {
    QList<MessageThread> threads;
    // Whether the account-wide search ran.
    bool indexReady = false;
};

// The most conversations one search returns.
inline constexpr qint64 kInboxSearchLimit = 500;

// Whether the channel takes part: the scope's channel when it names one, the filter's source
// or capability, and the source choice (a channel id or the channel's effective source).
bool matchesSearchScope(const Channel& channel, const std::optional<QUuid>& scopeChannelId,
                        const MessageFilter& filter,
                        const QHash<QUuid, Connection>& connectionsById,
                        const QSet<QUuid>& accountFilter);

// The core's scope for the search: the channels in lower case, the thread scope's conditions,
// snoozed only for the snoozed filter, the limit capped at 500.
corvanta_core::MessageThreadSearchScope coreSearchScope(const std::vector<std::string>& channelIds,
                                                        const ThreadsQueryScope& scope,
                                                        const MessageFilter& filter, Instant now);

// Never fails: an index that is not ready, another storage than the data manager's, a core
// failure (after `searchFailed`, one search more) or an account change before the
// conversations are read give (empty, false). The
// search and the read of its conversations go on the data manager's conversation reads, beside
// the database queue, once the account's open is reported (in turn on the queue before). Once
// `superseded` is set (a newer keystroke's search replaced this one) it stops at its next step and
// answers (empty, false) without reading the conversations.
QFuture<InboxSearchResult> searchInboxThreads(
    const InboxSearchEnvironment& environment, const QString& query, const ThreadsQueryScope& scope,
    const MessageFilter& filter, const QSet<QUuid>& accountFilter,
    std::shared_ptr<const std::atomic<bool>> superseded = nullptr);

}  // namespace corvanta::desktop
