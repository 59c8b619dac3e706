#include "device_sync/upload.hpp"

#include "base/logging.hpp"
#include "replication/sync_state.hpp"

#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvanta_core::device_sync {

namespace {

constexpr std::string_view kUploadLogTarget = "corvanta_core::sync::internal::engine";

// Gives the allocator's free memory back to the system.
void return_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

void UploadTracker::begin_session() {
    in_flight_.reset();
    unacknowledged_.clear();
}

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
    auto built = build_changeset_upload(database, sync_key, resume_, max_set_bytes_);
    if (!built) {
        corvanta_base::log::warn(
            kUploadLogTarget,
            "InternalSync: periodic changeset flush failed: " + built.error().display());
        return std::nullopt;
    }
    return std::move(*built);
}

void UploadTracker::sent(const ChangesetUpload& upload) {
    const std::int64_t version = upload.frame.last_changeset_version;
    in_flight_ = InFlightUpload{version, 0};
    in_flight_epoch_ = epoch_;
    watermark_ = upload.watermark;
    next_resume_ = upload.resume;
    truncated_ = upload.truncated;
    sent_bytes_ += upload.sealed_bytes;
    std::deque<std::uint64_t>& sent = unacknowledged_[version];
    sent.push_back(epoch_);
    if (sent.size() > kMaxRemembered) {
        sent.pop_front();
    }
}

bool UploadTracker::acknowledged(const std::shared_ptr<db::Database>& database,
                                 std::int64_t version) {
    std::optional<std::uint64_t> epoch;
    if (auto found = unacknowledged_.find(version); found != unacknowledged_.end()) {
        epoch = found->second.front();
        found->second.pop_front();
        if (found->second.empty()) {
            unacknowledged_.erase(found);
        }
    }
    if (!in_flight_ || in_flight_->version != version || (epoch && *epoch != in_flight_epoch_)) {
        return false;
    }
    auto written =
        replication::SyncStateRepository(database).set_last_extracted_db_version(watermark_);
    if (!written) {
        corvanta_base::log::warn(
            kUploadLogTarget,
            "InternalSync: failed to advance upload watermark: " + written.error().display());
    }
    // The relay has the frame whatever the write did: a part of a split version is not sent
    // again while this engine runs.
    resume_ = next_resume_;
    ++epoch_;
    in_flight_.reset();
    if (!truncated_ && sent_bytes_ >= kReturnHeapAfterBytes) {
        // The upload is done and the stream has let go of its frames.
        return_free_heap();
        sent_bytes_ = 0;
    }
    return truncated_;
}

}  // namespace corvanta_core::device_sync
