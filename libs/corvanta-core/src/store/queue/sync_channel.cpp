/*
 * Decides what happens to a channel's sync row by reading its state and changing it inside one
 * transaction. A request creates the row, marks a running one, or leaves things as they are; the
 * finish step later reads that mark to choose between putting the row back in the queue and
 * deleting it. Requests tell observers once the transaction is done, while finishing leaves that
 * to the caller. Failures come back as error values that callers must check.
 */
#include "store/queue/sync_channel.hpp"

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

// An absent change type leaves its key out instead of writing null, so "mail" without one gives
// {"capability":"mail"}. A JSON write failure is converted to a DatabaseError, which lets callers
// handle one error type.
db::DatabaseResult<std::string> request_payload(std::string_view capability,
                                                std::optional<std::string_view> change_type) {
    corvanta_base::json::Value payload = corvanta_base::json::Value::object();
    payload.set("capability", corvanta_base::json::Value(capability));
    if (change_type) {
        payload.set("changeType", corvanta_base::json::Value(*change_type));
    }
    auto text = corvanta_base::json::write_ordered(payload);
    if (!text) {
        return std::unexpected(db::DatabaseError::from_json(text.error()));
    }
    return std::move(*text);
}

}  // namespace corvanta_core::store

namespace corvanta_core::store {

// Hashes prefix plus channel id into a version 5 UUID, so the same channel gives the same id on
// each call. Callers can address a slot without a lookup, and a new request lands on the channel's
// old row. Changing the prefix or namespace would cut stored rows off from their ids.
std::string ActionQueueRepository::sync_channel_action_id(std::string_view channel_id) {
    std::string name(kIdNamePrefix);
    name.append(channel_id);
    return corvanta_base::uuid::format(
        corvanta_base::uuid::v5(corvanta_base::uuid::kNamespaceOid, name));
}

// Returns true when a row was created or newly marked, false when the live slot already covers the
// request. The connection, payload and time are used only for a new slot; a request that meets a
// live one drops them.
DatabaseResult<bool> ActionQueueRepository::request_sync_channel(
    std::string_view channel_id, std::optional<std::string_view> connection_id,
    std::string_view payload, double now) const {
    auto created =
        database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<bool> {
            // The search goes by channel, not by id, so it also finds a live row stored under
            // another id.
            auto live = conn.query_optional<std::string, std::string>(
                "SELECT id, status FROM action_queue WHERE action_type = 'sync_channel' AND "
                "channel_id = ?1 AND status IN ('queued', 'processing') LIMIT 1",
                channel_id);
            if (!live) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(live.error())));
            }
            if (*live) {
                // The first dereference opens the result, the second the optional row inside it.
                const auto& [id, status] = **live;
                if (status != "processing") {
                    // A waiting slot covers the request; its own payload and schedule stay.
                    return false;
                }
                // The rerun_requested = 0 condition makes the row count the answer: 1 if this
                // request set the mark, 0 if an earlier one already had.
                auto marked =
                    execute(conn,
                            "UPDATE action_queue SET rerun_requested = 1 WHERE id = ?1 AND "
                            "status = 'processing' AND rerun_requested = 0",
                            id);
                if (!marked) {
                    return std::unexpected(std::move(marked.error()));
                }
                return *marked == 1;
            }
            ActionQueueEntry slot;
            slot.id = sync_channel_action_id(channel_id);
            slot.action_type = std::string(kActionType);
            slot.entity_type = "channel";
            slot.channel_id = std::string(channel_id);
            if (connection_id) {
                slot.connection_id = std::string(*connection_id);
            }
            slot.payload = std::string(payload);
            slot.status = "queued";
            // A failed row being overwritten starts over here: retries go from, say, 3 back to 0,
            // with the limit at 3.
            slot.retries = 0;
            slot.max_retries = kSlotMaxRetries;
            slot.scheduled_for = now;
            slot.created_at = now;
            slot.updated_at = now;
            slot.queue = "provider";
            if (auto written = upsert_action_queue_row(conn, slot); !written) {
                return std::unexpected(std::move(written.error()));
            }
            // The entry writer keeps the mark of an overwritten row.
            auto cleared =
                execute(conn, "UPDATE action_queue SET rerun_requested = 0 WHERE id = ?1", slot.id);
            if (!cleared) {
                return std::unexpected(std::move(cleared.error()));
            }
            return true;
        });
    if (!created) {
        return created;
    }
    // Observers are refreshed outside the transaction and only after a change. An error from the
    // refresh does not mean that the slot was not written.
    if (*created) {
        if (auto refreshed = refresh(); !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    }
    return *created;
}

// Rows without a channel are skipped and DISTINCT folds repeats. The query sets no order, so
// callers must not rely on one.
DatabaseResult<std::vector<std::string>> ActionQueueRepository::pending_sync_channel_ids() const {
    return database_->with_read_conn(
        [](sqlite::Connection& conn) -> DatabaseResult<std::vector<std::string>> {
            auto ids = conn.query_all<std::string>(
                "SELECT DISTINCT channel_id FROM action_queue WHERE action_type = "
                "'sync_channel' AND status IN ('queued', 'processing') AND channel_id IS NOT "
                "NULL");
            if (!ids) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(ids.error())));
            }
            return std::move(*ids);
        });
}

// Pairs a channel with the latest update time among its failed rows: failures at 100 and 250 give
// 250. A new request overwrites the failed row that has the channel's derived id, which takes that
// row out of this list.
DatabaseResult<std::vector<std::pair<std::string, double>>>
ActionQueueRepository::given_up_sync_channels() const {
    return database_->with_read_conn(
        [](sqlite::Connection& conn)
            -> DatabaseResult<std::vector<std::pair<std::string, double>>> {
            auto rows = conn.query_all<std::string, double>(
                "SELECT channel_id, MAX(updated_at) FROM action_queue WHERE action_type = "
                "'sync_channel' AND status = 'failed' AND channel_id IS NOT NULL GROUP BY "
                "channel_id");
            if (!rows) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(rows.error())));
            }
            std::vector<std::pair<std::string, double>> out;
            out.reserve(rows->size());
            for (auto& [channel_id, at] : *rows) {
                out.emplace_back(std::move(channel_id), at);
            }
            return out;
        });
}

// Ends one pass over a claimed slot: true means the row is queued again, false means it was
// deleted.
DatabaseResult<bool> ActionQueueRepository::finish_sync_channel(std::string_view id, double now,
                                                                bool run_again) const {
    return database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<bool> {
        auto mark = conn.query_optional<std::int64_t>(
            "SELECT rerun_requested FROM action_queue WHERE id = ?1 AND action_type = "
            "'sync_channel' AND status = 'processing'",
            id);
        if (!mark) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(mark.error())));
        }
        if (!*mark) {
            // The claim was lost (stale recovery, deletion) or never taken.
            return std::unexpected(db::no_rows());
        }
        // With run_again false and mark 1, the row is requeued and the mark drops to 0, because
        // the new pass answers it. With run_again true the mark stays as it was, so a request made
        // during this pass is still owed a pass after the continued one.
        if (run_again || **mark != 0) {
            auto requeued = execute(conn,
                                    "UPDATE action_queue SET status = 'queued', retries = 0, "
                                    "scheduled_for = NULL, updated_at = ?2, last_error = NULL, "
                                    "error_class = NULL, rerun_requested = CASE WHEN ?3 THEN "
                                    "rerun_requested ELSE 0 END WHERE id = ?1 AND status = "
                                    "'processing'",
                                    id, now, run_again);
            if (!requeued) {
                return std::unexpected(std::move(requeued.error()));
            }
            return true;
        }
        // With no row left, the channel's next request takes the creating path.
        auto deleted =
            execute(conn, "DELETE FROM action_queue WHERE id = ?1 AND status = 'processing'", id);
        if (!deleted) {
            return std::unexpected(std::move(deleted.error()));
        }
        return false;
    });
}

}  // namespace corvanta_core::store
