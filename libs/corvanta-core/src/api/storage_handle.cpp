/*
 * Opens an account database and wraps it in a handle that callers share. The public open functions
 * differ only in what they pass on: they get a database from the schema layer, and
 * HandleFactory::assemble then marks it as open, records the embedder files and repairs pending
 * sweep work. Failing to open the database fails the call, while trouble in the later steps is
 * logged and the handle is still returned. The destructor undoes the mark.
 */
#include "corvanta/storage_handle.hpp"

#include "api/extension_path.hpp"
#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "schema/account_database.hpp"

#include <utility>

namespace corvanta_core {

namespace {

using api::HandleFactory;
using api::lift;

// The last step of every open: the thread work that committed sweeps left pending.
StorageResult<> repair_sweeps_at_open(const StorageHandle& handle) {
    return handle.repair_pending_sweep_threads();
}

// The extension path is checked before the database is touched, so a refused path returns before
// anything is opened or created at `path`. The path used for loading is the one the check
// returned, not the caller's text.
StorageResult<std::shared_ptr<StorageHandle>> open_database(
    std::string_view path, std::optional<std::string_view> crsqlite_path,
    std::optional<EmbedderFiles> embedder) {
    std::optional<std::string> extension;
    if (crsqlite_path) {
        auto checked = api::checked_extension_path(*crsqlite_path, api::trusted_extension_dirs());
        if (!checked) {
            return std::unexpected(api::to_core_error(checked.error()));
        }
        extension = std::move(*checked);
    }
    auto database = schema::open_account_database(path, extension);
    if (!database) {
        return std::unexpected(api::to_core_error(database.error()));
    }
    return HandleFactory::assemble(std::move(*database), std::move(embedder),
                                   repair_sweeps_at_open);
}

}  // namespace

// ---- building ---------------------------------------------------------------------------------

StorageHandle::StorageHandle(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
// A destructor has no result to return, so a failure to record the close can only be logged.
// Members are destroyed after this body has run, so the database is still usable here.
StorageHandle::~StorageHandle() {
    if (!impl_) {
        return;
    }
    if (auto closed = impl_->search.note_closed(); !closed) {
        corvanta_base::log::warn(api::kLogTarget, "could not record that the database was closed",
                                 {{"error", closed.error().display()}});
    }
}

// The repair step is a parameter so that a caller can put another in its place, as a test does to
// make it fail. The result is never null.
std::shared_ptr<StorageHandle> api::HandleFactory::assemble(std::shared_ptr<db::Database> database,
                                                            std::optional<EmbedderFiles> embedder,
                                                            const SweepRepair& repair) {
    auto impl = std::make_unique<StorageHandle::Impl>(std::move(database));
    if (auto left_open = impl->search.note_opened(); left_open) {
        impl->opened_after_unclean_close = *left_open;
    } else {
        // Unknown: treated as left open, so that the next audit looks for damage.
        impl->opened_after_unclean_close = true;
        corvanta_base::log::warn(kLogTarget, "could not record that the database is open",
                                 {{"error", left_open.error().display()}});
    }
    // The paths must be handed over before `embedder` is moved below: a moved-from optional still
    // holds a value, but its strings may be empty.
    if (embedder) {
        impl->embedder_slot.attach(embedder->weights_path, embedder->tokenizer_path,
                                   embedder->config_path);
    }
    impl->embedder = std::move(embedder);
    // From here on the handle owns the state, and dropping it records the close. The repair needs
    // a finished handle, since it works through the handle's own methods.
    std::shared_ptr<StorageHandle> handle(new StorageHandle(std::move(impl)));
    if (auto repaired = repair(*handle); !repaired) {
        corvanta_base::log::warn(kLogTarget, "deferred sweep thread repair remains pending",
                                 {{"error", repaired.error().display()}});
    }
    return handle;
}

StorageResult<std::shared_ptr<StorageHandle>> StorageHandle::open(std::string_view path) {
    return open_database(path, std::nullopt, std::nullopt);
}

StorageResult<std::shared_ptr<StorageHandle>> StorageHandle::open_with_crsqlite(
    std::string_view path, std::string_view crsqlite_path) {
    return open_database(path, crsqlite_path, std::nullopt);
}

StorageResult<std::shared_ptr<StorageHandle>> StorageHandle::open_with_embedder(
    std::string_view path, std::string_view crsqlite_path, std::string_view model_weights_path,
    std::string_view model_tokenizer_path, std::string_view model_config_path) {
    return open_database(
        path, crsqlite_path,
        EmbedderFiles{std::string(model_weights_path), std::string(model_tokenizer_path),
                      std::string(model_config_path)});
}

// There is no extension and no embedder here, but the handle goes through the same steps as one on
// a file.
StorageResult<std::shared_ptr<StorageHandle>> StorageHandle::open_in_memory() {
    auto database = schema::open_account_database_in_memory();
    if (!database) {
        return std::unexpected(api::to_core_error(database.error()));
    }
    return HandleFactory::assemble(std::move(*database), std::nullopt, repair_sweeps_at_open);
}

// File names may hold bytes that are not UTF-8, and these are repaired. For such a path the result
// differs from what was passed to open, so it suits display better than opening the file again.
std::string StorageHandle::path() const {
    return corvanta_base::text::repair_utf8(impl_->database->path());
}

// The snapshot is a named local so that it lasts until `reads` has returned, and it is released
// even if `reads` throws. An unnamed temporary would end on its own line, before the first read.
void StorageHandle::read_in_one_snapshot(const std::function<void()>& reads) const {
    const db::Database::ReadSnapshot snapshot = impl_->database->hold_read_snapshot();
    reads();
}

}  // namespace corvanta_core
