// Change-set access for device sync: the site id, the database version, the extraction of this
// device's changes and the merge of another device's change set. The extension lives on the
// write connection only, so every call holds the writer for its whole work, and an extraction
// never sees half of a local write.

#include "api/handle_impl.hpp"
#include "corvanta/storage_handle.hpp"
#include "replication/crsqlite.hpp"

#include <utility>

namespace corvanta_core {

namespace {

// These calls report a failure with its own text, without the storage layer's prefixes.
template <class E>
CoreStorageError bare(const E& error) {
    return CoreStorageError::other(std::string(error.display()));
}

}  // namespace

StorageResult<std::vector<std::uint8_t>> StorageHandle::crsql_site_id() const {
    auto held = impl_->database->lock_conn();
    auto site = replication::site_id(held.conn());
    if (!site) {
        return std::unexpected(bare(site.error()));
    }
    return std::vector<std::uint8_t>(site->begin(), site->end());
}

StorageResult<std::int64_t> StorageHandle::crsql_db_version() const {
    auto held = impl_->database->lock_conn();
    auto version = replication::db_version(held.conn());
    if (!version) {
        return std::unexpected(bare(version.error()));
    }
    return *version;
}

StorageResult<std::optional<ChangesetExtraction>> StorageHandle::extract_changes_since(
    std::int64_t since_version) const {
    auto held = impl_->database->lock_conn();
    auto extracted = replication::extract_changes_since(held.conn(), since_version);
    if (!extracted) {
        return std::unexpected(bare(extracted.error()));
    }
    if (!*extracted) {
        return std::optional<ChangesetExtraction>{};
    }
    return std::optional<ChangesetExtraction>{
        ChangesetExtraction{std::move((*extracted)->data_json), (*extracted)->new_version}};
}

StorageResult<bool> StorageHandle::apply_changeset(std::string_view data_json) const {
    auto held = impl_->database->lock_conn();
    auto applied = replication::apply_changeset(held.conn(), data_json);
    if (!applied) {
        return std::unexpected(bare(applied.error()));
    }
    return applied->applied;
}

}  // namespace corvanta_core
