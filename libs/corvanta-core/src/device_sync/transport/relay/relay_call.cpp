/*
 * Runs the reads, queued writes and ending of one gRPC call, and provides the service that opens
 * such calls. A message passes through Outbox::write into the call's queue; the first write starts
 * at dispatch, and each OnWriteDone starts the next. State changes are decided under mu_ and the
 * gRPC operation follows after unlocking. finished_ makes sure that Finish is called once,
 * whichever path ends the call.
 */
#include "device_sync/transport/relay/relay_call_internal.hpp"

#include "device_sync/transport/sync_service.grpc.pb.h"

namespace corvanta_core::device_sync::transport::relay {

std::optional<std::string> metadata_value(const grpc::CallbackServerContext& context,
                                          std::string_view key) {
    const auto& metadata = context.client_metadata();
    const auto found = metadata.find(grpc::string_ref(key.data(), key.size()));
    if (found == metadata.end()) {
        return std::nullopt;
    }
    return std::string(found->second.data(), found->second.size());
}

// The slice copies the bytes, so the buffer stays valid after the caller's vector is gone.
grpc::ByteBuffer to_buffer(const crypto::Bytes& bytes) {
    grpc::Slice slice(bytes.data(), bytes.size());
    return grpc::ByteBuffer(&slice, 1);
}

crypto::Bytes from_buffer(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    crypto::Bytes bytes;
    if (buffer.Dump(&slices).ok()) {
        for (const grpc::Slice& slice : slices) {
            bytes.insert(bytes.end(), slice.begin(), slice.end());
        }
    }
    return bytes;
}

void RelayCall::accept(bool send_headers) {
    if (send_headers) {
        StartSendInitialMetadata();
    }
    StartRead(&read_buffer_);
}

void RelayCall::reject(grpc::Status status) {
    {
        std::lock_guard lock(mu_);
        finished_ = true;
    }
    Finish(std::move(status));
}

bool RelayCall::enqueue(grpc::ByteBuffer buffer, grpc::ByteBuffer*& start, bool bounded,
                        std::optional<grpc::Status>& finish_now) {
    start = nullptr;
    std::lock_guard lock(mu_);
    if (finished_ || finish_after_writes_) {
        return false;
    }
    const std::size_t bytes = buffer.Length();
    // Only bounded bytes count: with 15 MiB of them waiting, a 1 MiB message just fits and one
    // byte more cuts the call off, however large the queued catch-up is.
    if (bounded && bounded_bytes_ + bytes > kMaxQueuedBytes) {
        // Nothing more goes to it; what waits is let go of now. The call ends once the write
        // in flight is done, or at once without one.
        finished_ = true;
        overflowed_ = true;
        if (!writing_) {
            finish_now = overflow_status();
        }
        // Drops from the back, catch-up frames included, but keeps the front during a write, since
        // gRPC still uses that buffer.
        while (outgoing_.size() > (writing_ ? 1U : 0U)) {
            const Outgoing& last = outgoing_.back();
            queued_bytes_ -= last.bytes;
            if (last.bounded) {
                bounded_bytes_ -= last.bytes;
            }
            outgoing_.pop_back();
        }
        return false;
    }
    outgoing_.push_back(Outgoing{std::move(buffer), bytes, bounded});
    queued_bytes_ += bytes;
    if (bounded) {
        bounded_bytes_ += bytes;
    }
    // writing_ is false only while the queue is empty, so the front is the message just added. The
    // flag is set before the write really starts, so the caller must dispatch or the queue stalls.
    // Deque references survive push_back, which keeps the pointer valid.
    if (!writing_) {
        writing_ = true;
        start = &outgoing_.front().buffer;
    }
    return true;
}

void RelayCall::pop_front_locked() {
    const Outgoing& front = outgoing_.front();
    queued_bytes_ -= front.bytes;
    if (front.bounded) {
        bounded_bytes_ -= front.bytes;
    }
    outgoing_.pop_front();
}

std::size_t RelayCall::queued_bytes() {
    std::lock_guard lock(mu_);
    return queued_bytes_;
}

grpc::Status RelayCall::overflow_status() {
    return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                        "the device does not read what is sent to it");
}

void RelayCall::start_write(grpc::ByteBuffer* buffer) {
    if (buffer != nullptr) {
        StartWrite(buffer);
    }
}

std::optional<grpc::Status> RelayCall::prepare_finish(grpc::Status status) {
    std::lock_guard lock(mu_);
    if (finished_ || finish_after_writes_) {
        return std::nullopt;
    }
    // A write in flight stands for the whole queue here. The first status is kept; later calls
    // return nothing because finish_after_writes_ is set.
    if (writing_) {
        finish_after_writes_ = true;
        pending_status_ = std::move(status);
        return std::nullopt;
    }
    finished_ = true;
    return status;
}

void RelayCall::OnReadDone(bool ok) {
    if (!ok) {
        // The device closed its side or went away.
        if (auto now = prepare_finish(grpc::Status::OK)) {
            Finish(std::move(*now));
        }
        return;
    }
    // The buffer is cleared and reused only after the owner returns, so one call's messages are
    // handled one at a time, in order. Without an id the message is dropped and reading goes on.
    const bool more = !id_ || owner_.received(*id_, read_buffer_);
    read_buffer_.Clear();
    if (more) {
        StartRead(&read_buffer_);
    }
}

void RelayCall::OnWriteDone(bool ok) {
    grpc::ByteBuffer* next = nullptr;
    std::optional<grpc::Status> finish_now;
    {
        std::lock_guard lock(mu_);
        pop_front_locked();
        if (!ok) {
            while (!outgoing_.empty()) {
                pop_front_locked();
            }
        }
        if (!outgoing_.empty()) {
            next = &outgoing_.front().buffer;
        } else {
            writing_ = false;
            // Tested first because enqueue has already set finished_ for a cut-off call, so the
            // branches below would skip it and the call would never finish.
            if (overflowed_) {
                // Cut off with this write in flight: it ends here.
                finish_now = overflow_status();
            } else if (finish_after_writes_ && !finished_) {
                finished_ = true;
                finish_now = std::move(pending_status_);
            } else if (!ok && !finished_) {
                finished_ = true;
                finish_now = grpc::Status::CANCELLED;
            }
        }
    }
    // Needs no lock: writing_ is still true, so enqueue neither starts a second write nor removes
    // the front.
    if (next != nullptr) {
        StartWrite(next);
    } else if (finish_now) {
        Finish(std::move(*finish_now));
    }
}

// The owner hears of the end before the deletion, while its pointer to the call is still valid.
// The call must have been created with new.
void RelayCall::OnDone() {
    if (id_) {
        owner_.closed(*id_);
    }
    delete this;
}

void Outbox::write(RelayCall& call, grpc::ByteBuffer buffer, bool bounded) {
    grpc::ByteBuffer* start = nullptr;
    std::optional<grpc::Status> cut_off;
    if (call.enqueue(std::move(buffer), start, bounded, cut_off)) {
        starts.emplace_back(&call, start);
    } else if (cut_off) {
        finishes.emplace_back(&call, std::move(*cut_off));
    }
}

void Outbox::finish(RelayCall& call, grpc::Status status) {
    if (auto now = call.prepare_finish(std::move(status))) {
        finishes.emplace_back(&call, std::move(*now));
    }
}

void Outbox::dispatch() {
    // Writes go first because a call may delete itself once its Finish has started. A null start
    // belongs to a message queued behind another write and is skipped.
    for (const auto& [call, start] : starts) {
        call->start_write(start);
    }
    for (auto& [call, status] : finishes) {
        call->finish_now(std::move(status));
    }
    starts.clear();
    finishes.clear();
}

namespace {

class RelayService final
    : public corvanta::SyncService::WithRawCallbackMethod_Sync<corvanta::SyncService::Service> {
  public:
    explicit RelayService(OpenCall open_call) : open_call_(std::move(open_call)) {}

    grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* Sync(
        grpc::CallbackServerContext* context) override {
        // gRPC drives the returned call until its OnDone.
        return open_call_(context);
    }

  private:
    OpenCall open_call_;
};

}  // namespace

std::unique_ptr<grpc::Service> make_relay_service(OpenCall open_call) {
    return std::make_unique<RelayService>(std::move(open_call));
}

}  // namespace corvanta_core::device_sync::transport::relay
