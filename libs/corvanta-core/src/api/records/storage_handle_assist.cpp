// Assist suggestions through the handle, with the commitment scan's two atomic commits (a page
// with its cursor; the one-time duplicate sweep with its marker) and the duplicate analysis
// between them. No observers.

#include "ai/habit_suggestions.hpp"
#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"
#include "message_text/conversation.hpp"

#include <string>
#include <utility>

namespace corvanta_core {

namespace {

// The only engine-state entries the two commits may write.
constexpr std::string_view kScanCursorKey = "assist.commitmentScan.cursor.v2";
constexpr std::string_view kDedupSweepKey = "assist.commitmentScan.dedupSweep.v2";
constexpr std::string_view kDedupSweepDone = "done";

}  // namespace

StorageResult<std::vector<AssistSuggestion>> StorageHandle::list_assist_suggestions(
    std::string_view status) const {
    return api::lift(impl_->assist_suggestions.list(status));
}

StorageResult<> StorageHandle::insert_assist_suggestion(const AssistSuggestion& suggestion) const {
    return api::lift(impl_->assist_suggestions.insert_if_new(suggestion));
}

StorageResult<> StorageHandle::set_assist_suggestion_status(std::string_view id,
                                                            std::string_view status) const {
    return api::lift(impl_->assist_suggestions.set_status(id, status));
}

StorageResult<> StorageHandle::commit_commitment_scan_result(
    const std::vector<AssistSuggestion>& suggestions, std::string_view cursor_key,
    std::string_view cursor_value) const {
    if (cursor_key != kScanCursorKey) {
        return std::unexpected(CoreStorageError::other("unsupported commitment scan cursor key"));
    }
    // A crash never keeps part of a page, nor a cursor past a page that was not stored.
    return api::lift(
        impl_->database->scoped_transaction([&](sqlite::Connection& conn) -> db::DatabaseResult<> {
            for (const AssistSuggestion& suggestion : suggestions) {
                if (auto inserted = store::insert_if_new_in(conn, suggestion); !inserted) {
                    return inserted;
                }
            }
            return store::set_state_in(conn, cursor_key, cursor_value);
        }));
}

StorageResult<std::vector<AssistSuggestion>> StorageHandle::list_commitment_suggestions(
    std::uint32_t limit) const {
    return api::lift(impl_->assist_suggestions.list_open_commitments(limit));
}

StorageResult<std::vector<std::string>> StorageHandle::commitment_duplicate_suggestion_ids(
    std::uint32_t limit) const {
    auto open = impl_->assist_suggestions.list_open_commitments(limit);
    if (!open) {
        return std::unexpected(api::to_core_error(open.error()));
    }
    // Newest first: the first of each group of near-duplicates is kept, and only kept titles
    // are compared against, so a chain of small drifts does not pull in unrelated titles.
    std::vector<std::string> kept_titles;
    std::vector<std::string> duplicates;
    for (AssistSuggestion& suggestion : *open) {
        bool repeats = false;
        for (const std::string& kept : kept_titles) {
            if (message_text::is_near_duplicate(suggestion.title, kept)) {
                repeats = true;
                break;
            }
        }
        if (repeats) {
            duplicates.push_back(std::move(suggestion.id));
        } else {
            kept_titles.push_back(std::move(suggestion.title));
        }
    }
    return duplicates;
}

StorageResult<> StorageHandle::finish_commitment_duplicate_sweep(
    const std::vector<std::string>& duplicate_ids, std::string_view state_key) const {
    if (state_key != kDedupSweepKey) {
        return std::unexpected(
            CoreStorageError::other("unsupported commitment dedup sweep state key"));
    }
    // The analysis may be stale by now: only rows that are still open commitments change.
    return api::lift(
        impl_->database->scoped_transaction([&](sqlite::Connection& conn) -> db::DatabaseResult<> {
            for (const std::string& id : duplicate_ids) {
                if (auto dismissed = store::dismiss_open_commitment_in(conn, id); !dismissed) {
                    return std::unexpected(std::move(dismissed.error()));
                }
            }
            return store::set_state_in(conn, state_key, kDedupSweepDone);
        }));
}

StorageResult<std::vector<AssistSuggestion>> StorageHandle::mine_archive_habits(double now) const {
    return api::lift(ai::mine_archive_habits(impl_->database, now));
}

StorageResult<std::vector<AssistSuggestion>> StorageHandle::mine_snooze_habits(double now) const {
    return api::lift(ai::mine_snooze_habits(impl_->database, now));
}

}  // namespace corvanta_core
