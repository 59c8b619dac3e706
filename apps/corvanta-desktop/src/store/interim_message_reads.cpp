// Stand-in for the message and thread reads, replaced at merge: a straight core call and the
// landed conversions.

#include <string>
#include <vector>

#include "models/uuid_text.hpp"
#include "store/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

// An empty result can mean no ids, no core, a failed read or no usable rows; only the failed read
// is logged. An empty id set returns before the core is asked.
QList<Message> LocalDataService::fetchMessagesLightweight(const QSet<QUuid>& ids) {
    if (!core() || ids.isEmpty()) {
        return {};
    }
    std::vector<std::string> keys;
    // A QSet has no defined order, so the order of the keys carries no meaning for callers.
    for (const QUuid& id : ids) {
        keys.push_back(uuidLower(id).toStdString());
    }
    auto rows = core()->get_messages_lightweight(keys);
    if (!rows) {
        storeWarning(QStringLiteral("[LocalDataService] fetchMessagesLightweight failed: %1")
                         .arg(QString::fromStdString(rows.error().display())));
        return {};
    }
    QList<Message> out;
    for (const auto& row : *rows) {
        // A row that does not convert is skipped, so the result may be shorter than the set of
        // ids.
        if (auto message = Conversions::appMessage(row)) {
            out.push_back(std::move(*message));
        }
    }
    return out;
}

// Turns the scope into a core filter and converts the rows, keeping the order in which the core
// lists them. Deleted threads are excluded whatever the scope says.
QList<Thread> LocalDataService::fetchInboxThreads(const ThreadsQueryScope& scope) {
    if (!core()) {
        return {};
    }
    auto texts = [](const QList<QString>& list) {
        std::vector<std::string> out;
        for (const QString& text : list) {
            out.push_back(text.toStdString());
        }
        return out;
    };
    corvanta_core::ThreadFilter filter;
    filter.exclude_deleted = true;
    // Each part of the filter is set only when the scope has it. A list that is present but empty
    // is still passed on, as an empty list and not as an absent one.
    if (scope.threadIds) {
        filter.ids = texts(*scope.threadIds);
    }
    if (scope.channelId) {
        filter.channel_id = uuidLower(*scope.channelId).toStdString();
    }
    if (scope.externalIds) {
        filter.external_ids = texts(*scope.externalIds);
    }
    if (scope.limit) {
        filter.limit = static_cast<std::uint32_t>(*scope.limit);
    }
    auto rows = core()->list_threads(filter);
    if (!rows) {
        storeWarning(QStringLiteral("[LocalDataService] fetchInboxThreads failed: %1")
                         .arg(QString::fromStdString(rows.error().display())));
        return {};
    }
    QList<Thread> out;
    for (const auto& row : *rows) {
        // As with messages, a row that gives no thread is left out without failing the others.
        if (auto thread = Conversions::appThread(row)) {
            out.push_back(std::move(*thread));
        }
    }
    return out;
}

}  // namespace corvanta::desktop
