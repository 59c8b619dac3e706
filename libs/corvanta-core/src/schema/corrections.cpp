/*
 * Connects the data corrections to the hooks of the schema run: a hook that is still empty gets a
 * step that passes its keys to the backfill gate or calls a correction directly, with errors
 * turned into MigrationError.
 */
#include "schema/corrections.hpp"

#include "schema/backfill.hpp"
#include "schema/data_migrations.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::schema {

namespace {

// Keeps just the display text of the error; its kind does not reach the caller.
MigrationResult<> as_step(DatabaseResult<> result) {
    if (!result) {
        return std::unexpected(MigrationError::step(result.error().display()));
    }
    return {};
}

// A step running the gates of `keys` in order.
RunAllHooks::Step gates(std::initializer_list<std::string_view> keys) {
    // Copies the list, since the array behind an initializer_list is gone by the time the step
    // runs. The views still point at the caller's text, which must outlive the hook.
    return [list = std::vector<std::string_view>(keys)](
               sqlite::Connection& conn) -> MigrationResult<> {
        for (std::string_view key : list) {
            if (auto gated = as_step(run_or_defer_backfill(conn, key)); !gated) {
                return gated;
            }
        }
        return {};
    };
}

}  // namespace

void add_data_correction_hooks(RunAllHooks& hooks) {
    auto fill = [](RunAllHooks::Step& step, RunAllHooks::Step real) {
        if (!step) {
            step = std::move(real);
        }
    };
    fill(hooks.contact_cross_link_backfill, gates({kContactCrossLinkBackfillKey}));
    fill(hooks.message_label_backfill, gates({kMessageLabelBackfillKey}));
    fill(hooks.sync_channel_migrations, [](sqlite::Connection& conn) -> MigrationResult<> {
        // The failed rows are deleted first, and the coalescing runs only if that succeeded.
        if (auto deleted = as_step(delete_legacy_failed_sync_channel_rows(conn)); !deleted) {
            return deleted;
        }
        return as_step(coalesce_active_sync_channel_rows(conn));
    });
    fill(hooks.sender_rules_to_automation, [](sqlite::Connection& conn) {
        return as_step(migrate_sender_rules_to_automation(conn));
    });
    fill(hooks.search_index_lookup_backfill, gates({kSearchIndexLookupBackfillKey}));
    fill(hooks.model_fidelity_backfills,
         gates({kModelFidelityUpdatedAtSourceIdKey, kModelFidelityEntitySourceIdKey}));
    fill(hooks.indexing_backfills, gates({kSeedIndexingTableKey, kReindexMessageBodiesKey}));
}

}  // namespace corvanta_core::schema
