// The message side of the local data service: message lists and counts, thread rows, the inbox
// header counts and a channel's label catalogue.

#include <QSet>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "models/uuid_text.hpp"
#include "store/conversions/conversion_support.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"

namespace corvanta::desktop {

namespace {

namespace core = corvanta_core;

// The limit tryFetchMessages sets on a scope that narrows nothing, so that such a query cannot
// load the whole store.
constexpr qint64 kUnnarrowedMessageLimit = 1000;
constexpr double kSecondsPerDay = 86400.0;
// Rows read per page of a long list (a month of mail is read page by page, not all at once).
constexpr std::uint32_t kListPageRows = 1000;

// A limit or offset for the store: negative becomes 0, beyond the store's range its maximum.
std::optional<std::uint32_t> storeCount(const std::optional<qint64>& value) {
    // No value stays no value, so the store sees no limit or offset at all, which differs from 0.
    if (!value) {
        return std::nullopt;
    }
    constexpr qint64 kMax = std::numeric_limits<std::uint32_t>::max();
    // Clamped while still 64 bits wide, since narrowing first would wrap: -5 becomes 0, and
    // 5000000000 becomes 4294967295 rather than 705032704.
    return static_cast<std::uint32_t>(std::clamp<qint64>(*value, 0, kMax));
}

using Conversions::fromCoreText;
using Conversions::toCoreText;
using Conversions::detail::coreId;
using Conversions::detail::parseCoreId;

// Keeps an absent list apart from an empty one: the first sets no filter, the second passes a
// filter with no entries.
std::optional<std::vector<std::string>> coreTexts(const std::optional<QList<QString>>& texts) {
    if (!texts) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(texts->size()));
    for (const QString& text : *texts) {
        out.push_back(toCoreText(text));
    }
    return out;
}

// Appends the conversions of `rows`, freeing each row's texts as soon as it is converted (the
// next rows' reuse the memory).
void appendAppMessages(std::vector<core::Message>&& rows, QList<Message>& out,
                       Conversions::MetadataDecoder& metadata) {
    // Grows to at least double, so that adding page after page does not reallocate each time. With
    // capacity 1000 and 1500 needed, 2000 is reserved; an empty list taking 300 rows reserves 300.
    const qsizetype needed = out.size() + static_cast<qsizetype>(rows.size());
    if (out.capacity() < needed) {
        out.reserve(std::max(needed, 2 * out.capacity()));
    }
    for (core::Message& row : rows) {
        // A row that does not convert is skipped without ending the page, so `out` may grow by
        // less than `rows.size()`.
        if (auto message = Conversions::appMessage(row, metadata)) {
            out.push_back(std::move(*message));
        }
        row = core::Message{};
    }
}

QList<Message> appMessages(std::vector<core::Message>&& rows) {
    QList<Message> out;
    Conversions::MetadataDecoder metadata;
    appendAppMessages(std::move(rows), out, metadata);
    return out;
}

}  // namespace

// Reads everything from the last `days` days that is not deleted. A failure on a later page
// discards the pages already converted, so callers get the whole period or an empty list.
QList<Message> LocalDataService::fetchRecentMessages(qint64 days) {
    if (!core_) {
        return {};
    }
    core::MessageFilter filter;
    filter.exclude_deleted = true;
    filter.since_timestamp = now() + static_cast<double>(days) * -kSecondsPerDay;
    // Page by page: the whole month read at once would hold every row twice (as read and as
    // converted) before the first is freed.
    QList<Message> messages;
    // Sized once from a count (a hint: a list that grows meanwhile still fits).
    if (const auto total = core_->count_messages(filter); total && *total > 0) {
        messages.reserve(static_cast<qsizetype>(*total));
    }
    // Set only after the count above, which is meant to size the list for all pages and not for
    // one.
    filter.limit = kListPageRows;
    // One decoder serves all the pages, so it is made outside the loop.
    Conversions::MetadataDecoder metadata;
    for (;;) {
        auto rows = core_->list_messages(filter);
        if (!rows) {
            logServiceFailure("fetchRecentMessages", rows.error());
            return {};
        }
        // Taken before the rows are moved away below. A short page ends the loop: 2500 messages
        // come as 1000, 1000 and 500, while exactly 2000 need a third, empty page to end it.
        const bool last = rows->size() < kListPageRows;
        if (!rows->empty()) {
            // The next page starts after the last row read, by time and id together, so rows
            // sharing a timestamp can still be told apart. It must be copied before
            // appendAppMessages empties the rows, and it uses the stored row, so a last row that
            // does not convert still moves the position on.
            filter.after = core::MessageListPosition{rows->back().timestamp, rows->back().id};
            appendAppMessages(std::move(*rows), messages, metadata);
        }
        if (last) {
            break;
        }
    }
    // The pages are separate reads: a message whose time moved back between two of them was
    // read twice. It keeps its first place.
    QSet<QUuid> seen;
    seen.reserve(messages.size());
    // An id already in the set leaves its size unchanged, which marks the message as a repeat. For
    // A, B, A the sizes go 1, 2, 2, and the third is removed.
    messages.removeIf([&seen](const Message& m) {
        const qsizetype before = seen.size();
        seen.insert(m.id);
        return seen.size() == before;
    });
    return messages;
}

// The form for callers that need no reason: a closed database gives an empty list silently, a
// failed read gives one with a log line. tryFetchMessages tells the two apart.
QList<Message> LocalDataService::fetchMessages(const MessagesQueryScope& scope) {
    if (!core_) {
        return {};
    }
    auto messages = tryFetchMessages(scope);
    if (!messages) {
        logServiceFailure(QStringLiteral("fetchMessages"), messages.error());
        return {};
    }
    return std::move(*messages);
}

std::expected<QList<Message>, QString> LocalDataService::tryFetchMessages(
    const MessagesQueryScope& scope) {
    if (!core_) {
        return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
    }
    MessagesQueryScope effective = scope;
    if (!effective.isNarrowed()) {
        // Replaces any limit the scope carried; the change is made on a copy, so the caller's
        // scope stays as it was.
        effective.limit = kUnnarrowedMessageLimit;
    }
    core::MessageFilter filter;
    if (effective.channelId) {
        filter.channel_id = coreId(*effective.channelId);
    }
    filter.status = toCoreText(effective.status);
    filter.unread_only = effective.unreadOnly;
    // Deleted messages are left out only when no status is asked for. With a status given, that
    // status alone decides what comes back.
    filter.exclude_deleted = !effective.status.has_value();
    filter.limit = storeCount(effective.limit);
    filter.offset = storeCount(effective.offset);
    filter.label_external_id = toCoreText(effective.labelExternalId);
    auto rows = core_->list_messages(filter);
    if (!rows) {
        return std::unexpected(QString::fromStdString(rows.error().display()));
    }
    return appMessages(std::move(*rows));
}

QList<Message> LocalDataService::fetchMessagesLightweight(const QSet<QUuid>& ids) {
    // An empty set is answered here, without asking the store.
    if (!core_ || ids.isEmpty()) {
        return {};
    }
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(ids.size()));
    for (const QUuid& id : ids) {
        texts.push_back(coreId(id));
    }
    auto rows = core_->get_messages_lightweight(texts);
    if (!rows) {
        logServiceFailure("fetchMessagesLightweight", rows.error());
        return {};
    }
    return appMessages(std::move(*rows));
}

QList<Message> LocalDataService::fetchConversationMessages(const QString& conversationId,
                                                           const std::optional<QUuid>& channelId) {
    if (!core_) {
        return {};
    }
    return readConversationMessages(*core_, conversationId, channelId);
}

// Works on the handle it is given rather than on `core_`; fetchConversationMessages is the form
// that checks for an open database first.
QList<Message> LocalDataService::readConversationMessages(const core::StorageHandle& core,
                                                          const QString& conversationId,
                                                          const std::optional<QUuid>& channelId) {
    core::MessageFilter filter;
    filter.exclude_deleted = true;
    // With a channel, the conversation is matched through the effective thread ids within that
    // channel; without one, through the plain thread id across channels.
    if (channelId) {
        filter.channel_id = coreId(*channelId);
        filter.effective_thread_ids = std::vector<std::string>{toCoreText(conversationId)};
    } else {
        filter.thread_id = toCoreText(conversationId);
    }
    auto rows = core.list_messages(filter);
    if (!rows) {
        logServiceFailure("fetchConversationMessages", rows.error());
        return {};
    }
    QList<Message> messages = appMessages(std::move(*rows));
    // Callers get the opposite of the order in which list_messages returns the rows.
    std::reverse(messages.begin(), messages.end());
    return messages;
}

qint64 LocalDataService::unreadMessageCount(const std::optional<QUuid>& channelId,
                                            const std::optional<Message::Status>& status) {
    if (!core_) {
        return 0;
    }
    core::MessageFilter filter;
    if (channelId) {
        filter.channel_id = coreId(*channelId);
    }
    if (status) {
        filter.status = toCoreText(toText(*status));
    }
    filter.unread_only = true;
    // Holds even when a status is given, unlike in tryFetchMessages. A result of 0 can also mean a
    // closed database or a failed read.
    filter.exclude_deleted = true;
    auto count = core_->count_messages(filter);
    if (!count) {
        logServiceFailure("unreadMessageCount", count.error());
        return 0;
    }
    return *count;
}

qint64 LocalDataService::totalMessageCount() {
    if (!core_) {
        return 0;
    }
    core::MessageFilter filter;
    filter.exclude_deleted = true;
    auto count = core_->count_messages(filter);
    if (!count) {
        logServiceFailure("totalMessageCount", count.error());
        return 0;
    }
    return *count;
}

QList<Thread> LocalDataService::fetchInboxThreads(const ThreadsQueryScope& scope) {
    if (!core_) {
        return {};
    }
    return readInboxThreads(*core_, scope);
}

// Optional parts of the scope that are absent leave their filter unset.
QList<Thread> LocalDataService::readInboxThreads(const core::StorageHandle& core,
                                                 const ThreadsQueryScope& scope) {
    core::ThreadFilter filter;
    filter.ids = coreTexts(scope.threadIds);
    if (scope.channelId) {
        filter.channel_id = coreId(*scope.channelId);
    }
    filter.unread_only = scope.unreadOnly;
    filter.favorited_only = scope.favoritedOnly;
    filter.exclude_deleted = true;
    filter.external_ids = coreTexts(scope.externalIds);
    filter.label_external_id = toCoreText(scope.labelExternalId);
    if (scope.obligation) {
        filter.obligation = toCoreText(toText(*scope.obligation));
    }
    if (scope.priority) {
        filter.priority = toCoreText(toText(*scope.priority));
    }
    filter.limit = storeCount(scope.limit);
    auto rows = core.list_threads(filter);
    if (!rows) {
        logServiceFailure("fetchInboxThreads", rows.error());
        return {};
    }
    QList<Thread> threads;
    threads.reserve(static_cast<qsizetype>(rows->size()));
    for (const core::Thread& row : *rows) {
        // Rows are dropped after the store has applied the limit, so a limit of 50 with two rows
        // that do not convert gives 48 threads, and a short list does not prove that the end was
        // reached.
        if (auto thread = Conversions::appThread(row)) {
            threads.push_back(std::move(*thread));
        }
    }
    return threads;
}

InboxThreadCounts LocalDataService::inboxThreadCounts(Instant now) {
    if (!core_) {
        return {};
    }
    // Counted in the core from one index of the inbox's messages: the conversations as
    // InboxThreadCounts::tally groups them (inboxThreadKey), no message row read.
    auto counts = core_->inbox_conversation_counts(now.secondsSince1970);
    if (!counts) {
        logServiceFailure("inboxThreadCounts", counts.error());
        return {};
    }
    return {counts->total, counts->unread};
}

std::expected<MessageLabelCatalog, MessageLabelCatalogError>
LocalDataService::fetchMessageLabelCatalog(const QUuid& channelId) {
    if (!core_) {
        return std::unexpected(
            MessageLabelCatalogError{MessageLabelCatalogError::Kind::storageUnavailable, {}});
    }
    core::LabelFilter filter;
    filter.channel_id = coreId(channelId);
    auto rows = core_->list_labels(filter);
    if (!rows) {
        // Handed to the caller with the store's description, not logged here.
        return std::unexpected(MessageLabelCatalogError{MessageLabelCatalogError::Kind::readFailed,
                                                        fromCoreText(rows.error().display())});
    }
    MessageLabelCatalog catalog;
    catalog.channelId = channelId;
    const auto mode = core_->labeling_mode(coreId(channelId));
    // A mode that cannot be read does not fail the catalogue; it falls back to "labels".
    catalog.mode = mode ? fromCoreText(*mode) : QStringLiteral("labels");
    catalog.labels.reserve(static_cast<qsizetype>(rows->size()));
    // Labels keep the order list_labels gives them, as nothing here sorts, so the order promised
    // by MessageLabelCatalog rests on that call.
    for (const core::Label& row : *rows) {
        MessageLabel label;
        label.id = fromCoreText(row.id);
        label.channelId = parseCoreId(row.channel_id);
        label.externalId = fromCoreText(row.external_id);
        label.name = fromCoreText(row.name);
        label.labelType = fromCoreText(row.label_type);
        label.color = fromCoreText(row.color);
        label.messagesTotal = row.messages_total;
        label.messagesUnread = row.messages_unread;
        label.threadsTotal = row.threads_total;
        label.threadsUnread = row.threads_unread;
        catalog.labels.push_back(std::move(label));
    }
    return catalog;
}

}  // namespace corvanta::desktop
