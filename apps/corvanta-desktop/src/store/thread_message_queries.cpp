// The conversation reads of the data manager's thread queries: the newest message of one
// conversation, the messages of several conversations of one channel, one live message and one
// stored thread row.

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"

namespace corvanta::desktop {

namespace {

namespace core = corvanta_core;

// Deleted rows never; drafts only when asked for.
core::MessageFilter conversationFilter(const std::optional<QUuid>& channelId, bool includeDrafts) {
    // Without a channel id the filter's channel_id keeps its default and the filter names no
    // channel. A given id is written with uuidLower, the same form the single-row reads below pass
    // to the core.
    core::MessageFilter filter;
    if (channelId) {
        filter.channel_id = uuidLower(*channelId).toStdString();
    }
    filter.exclude_deleted = true;
    filter.exclude_drafts = !includeDrafts;
    return filter;
}

}  // namespace

// Neither the filter nor this method sets an order: the message taken as the latest is the one
// list_messages puts first, and the limit of 1 drops the rest. A change of the core's listing
// order would change the answer here.
std::optional<Message> LocalDataService::fetchLatestMessageForThread(
    const std::optional<QUuid>& channelId, const QString& externalId, bool includeDrafts) {
    if (!core_) {
        return std::nullopt;
    }
    core::MessageFilter filter = conversationFilter(channelId, includeDrafts);
    filter.limit = 1;
    filter.effective_thread_ids = std::vector<std::string>{externalId.toStdString()};
    auto rows = core_->list_messages(filter);
    if (!rows) {
        logServiceFailure("fetchLatestMessageForThread", rows.error());
        return std::nullopt;
    }
    // A conversation without matching rows is a normal answer and is not logged. The check must
    // stay ahead of front(), which is undefined on an empty vector.
    if (rows->empty()) {
        return std::nullopt;
    }
    return Conversions::appMessage(rows->front());
}

QList<Message> LocalDataService::fetchMessagesForThreads(const std::optional<QUuid>& channelId,
                                                         const QList<QString>& externalIds,
                                                         bool includeDrafts) {
    if (!core_) {
        return {};
    }
    return readMessagesForThreads(*core_, channelId, externalIds, includeDrafts);
}

// Works on the handle it is given and does not look at core_, so the caller must hold an open one;
// fetchMessagesForThreads does that check. Failures are logged under the fetch method's name
// whichever way this was reached.
QList<Message> LocalDataService::readMessagesForThreads(const core::StorageHandle& core,
                                                        const std::optional<QUuid>& channelId,
                                                        const QList<QString>& externalIds,
                                                        bool includeDrafts) {
    // No ids means no messages. Answering here keeps the result from depending on how the core
    // reads an empty id list.
    if (externalIds.isEmpty()) {
        return {};
    }
    core::MessageFilter filter = conversationFilter(channelId, includeDrafts);
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(externalIds.size()));
    for (const QString& id : externalIds) {
        ids.push_back(id.toStdString());
    }
    filter.effective_thread_ids = std::move(ids);
    auto rows = core.list_messages(filter);
    if (!rows) {
        logServiceFailure("fetchMessagesForThreads", rows.error());
        return {};
    }
    QList<Message> out;
    out.reserve(static_cast<qsizetype>(rows->size()));
    // One decoder serves all rows of this read. Rows that do not convert are left out and the
    // others keep the core's order, so five rows with one that fails give four messages.
    Conversions::MetadataDecoder metadata;
    for (const core::Message& row : *rows) {
        if (auto message = Conversions::appMessage(row, metadata)) {
            out.push_back(std::move(*message));
        }
    }
    return out;
}

std::optional<Message> LocalDataService::fetchLiveMessage(const QUuid& id) {
    if (!core_) {
        return std::nullopt;
    }
    return readLiveMessage(*core_, id);
}

std::optional<Message> LocalDataService::readLiveMessage(const core::StorageHandle& core,
                                                         const QUuid& id) {
    auto row = core.get_message(uuidLower(id).toStdString());
    // get_message takes no filter, so deleted rows are sorted out here by their status. A failed
    // read gives the same std::nullopt, unlogged, and has to be tested before row is dereferenced.
    if (!row || row->status == "deleted") {
        return std::nullopt;
    }
    return Conversions::appMessage(*row);
}

// The result follows the order of the ids. Ids without a live message are skipped and repeated ids
// are read again: for a, b, a with b deleted the answer holds a twice.
QList<Message> LocalDataService::readLiveMessagesWithoutBodies(const core::StorageHandle& core,
                                                               const QList<QUuid>& ids) {
    QList<Message> messages;
    for (const QUuid& id : ids) {
        std::optional<Message> message = readLiveMessage(core, id);
        if (!message) {
            continue;
        }
        // The data is dropped after the whole message was read and converted, so this lightens the
        // returned list, not the read.
        message->data.reset();
        messages.push_back(std::move(*message));
    }
    return messages;
}

std::optional<Thread> LocalDataService::fetchThreadRow(const QUuid& id) {
    if (!core_) {
        return std::nullopt;
    }
    return readThreadRow(*core_, id);
}

// Unlike readLiveMessage this looks at no status: a stored row is converted whatever state it is
// in. A failed read gives std::nullopt without a log line.
std::optional<Thread> LocalDataService::readThreadRow(const core::StorageHandle& core,
                                                      const QUuid& id) {
    auto row = core.get_thread(uuidLower(id).toStdString());
    if (!row) {
        return std::nullopt;
    }
    return Conversions::appThread(*row);
}

}  // namespace corvanta::desktop
