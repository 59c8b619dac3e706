// The local data service's message commits with their provider actions, the queue rows written
// on their own, and the cached model catalogue.

#include <QHash>
#include <optional>
#include <string>
#include <vector>

#include "models/uuid_text.hpp"
#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"

namespace corvanta::desktop {

namespace {

namespace core = corvanta_core;

// The actions as queue rows, in their order; nothing, after the line of `operation`, when one
// of them cannot be stored: the whole write is refused.
std::optional<std::vector<core::ActionQueueEntry>> messageCommitQueueRows(
    const char* operation, const QList<Action>& actions) {
    std::vector<core::ActionQueueEntry> rows;
    rows.reserve(static_cast<std::size_t>(actions.size()));
    for (const Action& action : actions) {
        auto row = Conversions::coreActionQueueEntry(action);
        if (!row) {
            logServiceFailure(QLatin1String(operation), unwritablePayloadReason(action));
            return std::nullopt;
        }
        rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace

core::StorageResult<std::vector<core::Message>> LocalDataService::coreMessageRows(
    const QList<Message>& messages) const {
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(messages.size()));
    for (const Message& m : messages) {
        ids.push_back(Conversions::detail::coreId(m.id));
    }
    // Only what coreMessage keeps of a stored row.
    auto stored = core_->get_messages_overwrite_kept(ids);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    QHash<QString, const core::Message*> byId;
    byId.reserve(static_cast<qsizetype>(stored->size()));
    for (const core::Message& row : *stored) {
        byId.insert(QString::fromStdString(row.id), &row);
    }
    std::vector<core::Message> rows;
    rows.reserve(ids.size());
    for (const Message& m : messages) {
        const core::Message* row = byId.value(uuidLower(m.id));
        rows.push_back(
            Conversions::coreMessage(m, row ? std::optional<core::Message>(*row) : std::nullopt));
    }
    return rows;
}

bool LocalDataService::upsertMessagesWithActions(const QList<Message>& messages,
                                                 const QList<Action>& actions) {
    if (!core_) {
        return false;
    }
    const auto actionRows = messageCommitQueueRows("atomic message/action commit", actions);
    if (!actionRows) {
        return false;
    }
    auto rows = coreMessageRows(messages);
    if (!rows) {
        logServiceFailure("atomic message/action commit", rows.error());
        return false;
    }
    // One transaction: a commit that met a damaged full-text index goes once more after the
    // index was made again.
    return writeRetriedAfterIndexRepair(
               QStringLiteral("atomic message/action commit"),
               [&] { return core_->upsert_messages_with_actions(*rows, *actionRows); })
        .has_value();
}

bool LocalDataService::insertActions(const QList<Action>& actions) {
    if (!core_) {
        return false;
    }
    const auto rows = messageCommitQueueRows("insertActions", actions);
    if (!rows) {
        return false;
    }
    if (auto stored = core_->upsert_action_queue_entries(*rows); !stored) {
        logServiceFailure("insertActions", stored.error());
        return false;
    }
    return true;
}

QList<core::AiModel> LocalDataService::listAiModels() {
    if (!core_) {
        return {};
    }
    auto rows = core_->list_ai_models();
    if (!rows) {
        logServiceFailure("listAiModels", rows.error());
        return {};
    }
    return QList<core::AiModel>(rows->begin(), rows->end());
}

}  // namespace corvanta::desktop
