#pragma once

// The acknowledged upload of this device's own replicated-table changes: one change-set frame is
// outstanding at a time, and the upload watermark in `sync_state` moves only when the relay
// acknowledges exactly that frame. A frame not acknowledged within two further ticks is given
// up and built again, from the unchanged watermark, on the tick after.
//
// One tracker belongs to one session (created with it, dropped with it) and is used from its
// task only. It does not send: `tick` hands the frame to the session, which reports a completed
// send with `sent`.

#include "crypto/envelope.hpp"
#include "db/database.hpp"
#include "device_sync/effects.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace corvanta_core::device_sync {

struct InFlightUpload {
    // The highest database version the outstanding frame holds.
    std::int64_t version = 0;
    // Upload ticks seen since it was sent.
    std::uint32_t ticks = 0;

    friend bool operator==(const InFlightUpload&, const InFlightUpload&) = default;
};

class UploadTracker {
  public:
    // Upload ticks without an acknowledgement after which an outstanding frame is given up.
    static constexpr std::uint32_t kGiveUpTicks = 3;

    // One upload tick: nothing while a frame is outstanding (the third tick gives it up, and
    // still sends nothing); otherwise this device's changes above the stored watermark as one
    // sealed frame, or nothing when there are none. A failed extraction or seal is logged and
    // sends nothing (the next tick tries again).
    [[nodiscard]] std::optional<ChangesetUpload> tick(db::Database& database,
                                                      crypto::ByteView sync_key);

    // The frame of `upload` went out whole: it is now the outstanding one.
    void sent(const ChangesetUpload& upload);

    // The relay acknowledged `version`. Matching the outstanding frame, the watermark becomes
    // `version` and the frame is settled (also when the write fails: that is logged, and the same
    // changes go again on the next tick). Any other acknowledgement changes nothing.
    void acknowledged(const std::shared_ptr<db::Database>& database, std::int64_t version);

    [[nodiscard]] const std::optional<InFlightUpload>& in_flight() const noexcept {
        return in_flight_;
    }

  private:
    std::optional<InFlightUpload> in_flight_;
};

}  // namespace corvanta_core::device_sync
