#include "device_sync/upload.hpp"

#include "base/logging.hpp"
#include "replication/sync_state.hpp"

#include <string>

namespace corvanta_core::device_sync {

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::sync::internal::engine";

}  // namespace

std::optional<ChangesetUpload> UploadTracker::tick(db::Database& database,
                                                   crypto::ByteView sync_key) {
    if (in_flight_) {
        const std::uint32_t ticks = in_flight_->ticks + 1;
        if (ticks < kGiveUpTicks) {
            in_flight_->ticks = ticks;
        } else {
            // The relay is taken not to have the frame; the next tick builds it again.
            in_flight_.reset();
        }
        return std::nullopt;
    }
    auto built = build_changeset_upload(database, sync_key);
    if (!built) {
        corvanta_base::log::warn(kLogTarget, "InternalSync: periodic changeset flush failed: " +
                                                 built.error().display());
        return std::nullopt;
    }
    return std::move(*built);
}

void UploadTracker::sent(const ChangesetUpload& upload) {
    in_flight_ = InFlightUpload{upload.watermark, 0};
}

void UploadTracker::acknowledged(const std::shared_ptr<db::Database>& database,
                                 std::int64_t version) {
    if (!in_flight_ || in_flight_->version != version) {
        return;
    }
    auto written =
        replication::SyncStateRepository(database).set_last_extracted_db_version(version);
    if (!written) {
        corvanta_base::log::warn(kLogTarget, "InternalSync: failed to advance upload watermark: " +
                                                 written.error().display());
    }
    in_flight_.reset();
}

}  // namespace corvanta_core::device_sync
