#include "device_sync/transport/test_relay_testutil.hpp"

#include "device_sync/chunking.hpp"
#include "device_sync/send_message.hpp"
#include "device_sync/transport/grpc_transport.hpp"
#include "device_sync/transport/sync_service.grpc.pb.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/server_callback.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <utility>

namespace corvanta_core::device_sync::transport {
namespace {

constexpr auto kWaitGuard = std::chrono::seconds(20);

class RelayReactor;

std::optional<std::string> metadata_value(const grpc::CallbackServerContext& context,
                                          std::string_view key) {
    const auto& metadata = context.client_metadata();
    const auto found = metadata.find(grpc::string_ref(key.data(), key.size()));
    if (found == metadata.end()) {
        return std::nullopt;
    }
    return std::string(found->second.data(), found->second.size());
}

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

}  // namespace

// Lock order: `mu`, then a reactor's own lock. No gRPC operation starts with either held: what
// is decided under `mu` is collected in an `Outbox` and started after the lock is released.
struct TestRelay::Impl {
    struct Slot {
        RelayCallRecord record;
        RelayReactor* reactor = nullptr;  // while open
        // Sequencing: answered its Handshake, so frames of other devices may follow.
        bool handshaken = false;
        // Ended by the relay after a lost frame; nothing more is sent to it.
        bool cut = false;
        // Ended by `end_calls_after_frames`; nothing more is read from it.
        bool ended = false;
        // Chunked uploads being put back together.
        ChunkBuffer chunks;
        // Held-back Acks and copies of frames already sent, for this call only.
        std::vector<SyncMessage> late;
    };

    struct Outbox {
        std::vector<std::pair<RelayReactor*, grpc::ByteBuffer*>> starts;
        std::vector<std::pair<RelayReactor*, grpc::Status>> finishes;
    };

    TestRelayOptions options;
    // Declared before the server, which goes first.
    std::unique_ptr<grpc::Service> service;
    std::unique_ptr<grpc::Server> server;
    int port = 0;

    mutable std::mutex mu;
    mutable std::condition_variable changed;
    std::vector<Slot> slots;               // guarded by mu
    RelayStatus reject = RelayStatus::Ok;  // guarded by mu
    std::string reject_message;            // guarded by mu
    bool silent = false;                   // guarded by mu
    bool pongs = true;                     // guarded by mu
    bool acks = true;                      // guarded by mu
    bool ready = true;                     // guarded by mu
    std::vector<SyncMessage> log;          // guarded by mu; log[i] has sequence i + 1
    std::size_t received_frames = 0;       // guarded by mu
    std::set<std::string> withheld;        // guarded by mu; devices whose Acks are withheld
    std::size_t end_after_frames = 0;      // guarded by mu
    std::size_t calls_to_end = 0;          // guarded by mu
    // Unreliable delivery (guarded by mu): the script while it runs, its generator, what it
    // did, and the uploads held back with the call each came from.
    std::optional<UnreliableDelivery> unreliable;
    std::mt19937_64 random;
    DeliveryCounts counts;
    std::vector<std::pair<std::size_t, SyncMessage>> inbox;

    template <class Pred>
    bool wait(Pred pred) const {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, kWaitGuard, pred);
    }

    grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* open_call(
        grpc::CallbackServerContext* context);
    void received(std::size_t index, const grpc::ByteBuffer& buffer);
    void closed(std::size_t index);
    bool send_buffer(std::size_t index, grpc::ByteBuffer buffer);
    static void dispatch(Outbox& out);

    // The rest is called under `mu`.
    // The relay's answer to a whole `frame` from call `index` (sequencing).
    void answer(std::size_t index, SyncMessage frame, Outbox& out);
    // Gives a change set or entity frame its place in the log, acknowledges a change set and
    // relays the frame to every other call that answered its Handshake.
    void commit(std::size_t index, SyncMessage frame, Outbox& out);
    void acknowledge(std::size_t index, std::int64_t version, Outbox& out);
    void deliver(std::size_t index, const SyncMessage& frame, Outbox& out);
    // Releases some of what is held back, in random order.
    void pump(Outbox& out);
    void cut(std::size_t index, Outbox& out);
    [[nodiscard]] bool reachable(std::size_t index) const;
    [[nodiscard]] bool chance(int percent);
    // Queues `frame` on call `index`, in chunks when it is larger than one.
    void queue(std::size_t index, const SyncMessage& frame, Outbox& out);
    void queue_bytes(std::size_t index, const crypto::Bytes& bytes, Outbox& out);
};

namespace {

// One call on the relay; deletes itself when gRPC is done with it.
class RelayReactor final : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
  public:
    RelayReactor(TestRelay::Impl& relay, std::size_t index) : relay_(relay), index_(index) {}

    void accept(bool answer) {
        if (answer) {
            StartSendInitialMetadata();
        }
        StartRead(&read_buffer_);
    }

    void reject(grpc::Status status) {
        {
            std::lock_guard lock(mu_);
            finished_ = true;
        }
        Finish(std::move(status));
    }

    // Queues one message; false once the call is finishing. `start` is the write to start
    // (outside any lock), or nullptr when another one is in flight. A call with a write in
    // flight does not finish, so the reactor stays alive until that write is started and done.
    bool enqueue(grpc::ByteBuffer buffer, grpc::ByteBuffer*& start) {
        start = nullptr;
        std::lock_guard lock(mu_);
        if (finished_ || finish_after_writes_) {
            return false;
        }
        outgoing_.push_back(std::move(buffer));
        if (!writing_) {
            writing_ = true;
            start = &outgoing_.front();
        }
        return true;
    }

    void start_write(grpc::ByteBuffer* buffer) {
        if (buffer != nullptr) {
            StartWrite(buffer);
        }
    }

    // Decides to end the call once the queued writes are out; returns the status to finish
    // with now (outside any lock), nothing when a write is in flight or it already finished.
    std::optional<grpc::Status> prepare_finish(grpc::Status status) {
        std::lock_guard lock(mu_);
        if (finished_ || finish_after_writes_) {
            return std::nullopt;
        }
        if (writing_) {
            finish_after_writes_ = true;
            pending_status_ = std::move(status);
            return std::nullopt;
        }
        finished_ = true;
        return status;
    }

    void finish(grpc::Status status) {
        if (auto now = prepare_finish(std::move(status))) {
            Finish(std::move(*now));
        }
    }

    void finish_now(grpc::Status status) { Finish(std::move(status)); }

    void OnReadDone(bool ok) override {
        if (!ok) {
            // The device closed its side or went away.
            finish(grpc::Status::OK);
            return;
        }
        relay_.received(index_, read_buffer_);
        read_buffer_.Clear();
        StartRead(&read_buffer_);
    }

    void OnWriteDone(bool ok) override {
        grpc::ByteBuffer* next = nullptr;
        std::optional<grpc::Status> finish_now;
        {
            std::lock_guard lock(mu_);
            outgoing_.pop_front();
            if (!ok) {
                outgoing_.clear();
            }
            if (!outgoing_.empty()) {
                next = &outgoing_.front();
            } else {
                writing_ = false;
                if (finish_after_writes_ && !finished_) {
                    finished_ = true;
                    finish_now = std::move(pending_status_);
                } else if (!ok && !finished_) {
                    finished_ = true;
                    finish_now = grpc::Status::CANCELLED;
                }
            }
        }
        if (next != nullptr) {
            StartWrite(next);
        } else if (finish_now) {
            Finish(std::move(*finish_now));
        }
    }

    void OnDone() override {
        relay_.closed(index_);
        delete this;
    }

  private:
    TestRelay::Impl& relay_;
    const std::size_t index_;
    grpc::ByteBuffer read_buffer_;

    std::mutex mu_;
    std::deque<grpc::ByteBuffer> outgoing_;  // guarded by mu_; the front is in flight
    bool writing_ = false;                   // guarded by mu_
    bool finish_after_writes_ = false;       // guarded by mu_
    bool finished_ = false;                  // guarded by mu_
    grpc::Status pending_status_;            // guarded by mu_
};

class RelayService final
    : public corvanta::SyncService::WithRawCallbackMethod_Sync<corvanta::SyncService::Service> {
  public:
    explicit RelayService(TestRelay::Impl& relay) : relay_(relay) {}

    grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* Sync(
        grpc::CallbackServerContext* context) override {
        return relay_.open_call(context);
    }

  private:
    TestRelay::Impl& relay_;
};

}  // namespace

grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* TestRelay::Impl::open_call(
    grpc::CallbackServerContext* context) {
    RelayCallRecord record;
    record.authorization = metadata_value(*context, kAuthorizationHeader);
    record.device = metadata_value(*context, kDeviceHeader);
    std::optional<grpc::Status> rejection;
    bool answer = true;
    std::size_t index = 0;
    RelayReactor* reactor = nullptr;
    {
        std::lock_guard lock(mu);
        index = slots.size();
        reactor = new RelayReactor(*this, index);
        if (record.authorization != options.authorization) {
            rejection = grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "invalid token");
        } else if (reject != RelayStatus::Ok) {
            rejection = grpc::Status(static_cast<grpc::StatusCode>(reject), reject_message);
        }
        answer = !silent;
        // Accepted (and so relayed to) only once its headers are on their way.
        record.accepted = false;
        record.open = true;
        Slot& slot = slots.emplace_back();
        slot.record = std::move(record);
        slot.reactor = reactor;
        changed.notify_all();
    }
    if (rejection) {
        reactor->reject(std::move(*rejection));
        return reactor;
    }
    reactor->accept(answer);
    std::lock_guard lock(mu);
    slots[index].record.accepted = answer;
    changed.notify_all();
    return reactor;
}

void TestRelay::Impl::received(std::size_t index, const grpc::ByteBuffer& buffer) {
    const crypto::Bytes bytes = from_buffer(buffer);
    // Queued under `mu`, so no peer finishes in between; started outside every lock.
    Outbox out;
    {
        std::lock_guard lock(mu);
        if (slots[index].ended) {
            return;
        }
        ++received_frames;
        auto frame = decode(bytes);
        if (frame.has_value()) {
            slots[index].record.frames.push_back(*frame);
        }
        if (!options.sequencing) {
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (i != index && slots[i].reactor != nullptr && slots[i].record.accepted) {
                    queue_bytes(i, bytes, out);
                }
            }
        } else if (frame.has_value()) {
            if (unreliable) {
                pump(out);
            }
            if (auto whole = slots[index].chunks.accept_chunk(std::move(*frame))) {
                answer(index, std::move(*whole), out);
            }
        }
        if (calls_to_end > 0 && slots[index].record.frames.size() >= end_after_frames) {
            --calls_to_end;
            slots[index].ended = true;
            cut(index, out);
        }
        changed.notify_all();
    }
    dispatch(out);
}

void TestRelay::Impl::dispatch(Outbox& out) {
    for (const auto& [reactor, start] : out.starts) {
        reactor->start_write(start);
    }
    for (auto& [reactor, status] : out.finishes) {
        reactor->finish_now(std::move(status));
    }
}

void TestRelay::Impl::answer(std::size_t index, SyncMessage frame, Outbox& out) {
    switch (frame.type) {
        case SyncMessageType::Handshake: {
            const auto from =
                static_cast<std::size_t>(std::max<std::int64_t>(frame.relay_sequence, 0));
            for (std::size_t i = from; i < log.size(); ++i) {
                queue(index, log[i], out);
            }
            if (ready) {
                SyncMessage done;
                done.type = SyncMessageType::Ready;
                queue(index, done, out);
            }
            slots[index].handshaken = true;
            return;
        }
        case SyncMessageType::Ping:
            if (pongs) {
                SyncMessage pong;
                pong.type = SyncMessageType::Pong;
                queue(index, pong, out);
            }
            return;
        case SyncMessageType::Upsert:
        case SyncMessageType::Delete:
            if (unreliable && chance(unreliable->lose_upload_percent)) {
                ++counts.lost_uploads;
                return;
            }
            if (unreliable && chance(unreliable->hold_upload_percent)) {
                ++counts.held_uploads;
                inbox.emplace_back(index, std::move(frame));
                return;
            }
            commit(index, std::move(frame), out);
            return;
        default:
            return;
    }
}

void TestRelay::Impl::commit(std::size_t index, SyncMessage frame, Outbox& out) {
    if (frame.type == SyncMessageType::Upsert && frame.entity_type == kChangesetEntity) {
        frame.relay_sequence = static_cast<std::int64_t>(log.size()) + 1;
        if (acks) {
            acknowledge(index, frame.last_changeset_version, out);
        }
    }
    log.push_back(frame);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i != index && slots[i].handshaken && reachable(i)) {
            deliver(i, frame, out);
        }
    }
}

void TestRelay::Impl::acknowledge(std::size_t index, std::int64_t version, Outbox& out) {
    if (!reachable(index)) {
        return;
    }
    const std::optional<std::string>& device = slots[index].record.device;
    if (device && withheld.contains(*device)) {
        ++counts.withheld_acks;
        return;
    }
    SyncMessage ack;
    ack.type = SyncMessageType::Ack;
    ack.last_changeset_version = version;
    if (unreliable) {
        if (chance(unreliable->lose_ack_percent)) {
            ++counts.lost_acks;
            return;
        }
        if (chance(unreliable->hold_ack_percent)) {
            ++counts.held_acks;
            slots[index].late.push_back(std::move(ack));
            return;
        }
        if (chance(unreliable->duplicate_ack_percent)) {
            ++counts.duplicated_acks;
            slots[index].late.push_back(ack);
        }
    }
    queue(index, ack, out);
}

void TestRelay::Impl::deliver(std::size_t index, const SyncMessage& frame, Outbox& out) {
    if (unreliable) {
        if (chance(unreliable->lose_delivery_percent)) {
            ++counts.lost_deliveries;
            cut(index, out);
            return;
        }
        if (chance(unreliable->duplicate_delivery_percent)) {
            ++counts.duplicated_deliveries;
            slots[index].late.push_back(frame);
        }
    }
    queue(index, frame, out);
}

void TestRelay::Impl::pump(Outbox& out) {
    // Each held upload goes with even odds; those going are sequenced in random order.
    std::vector<std::pair<std::size_t, SyncMessage>> going;
    std::vector<std::pair<std::size_t, SyncMessage>> staying;
    for (auto& entry : inbox) {
        (chance(50) ? going : staying).push_back(std::move(entry));
    }
    inbox = std::move(staying);
    std::shuffle(going.begin(), going.end(), random);
    for (auto& [index, frame] : going) {
        commit(index, std::move(frame), out);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::vector<SyncMessage>& late = slots[i].late;
        if (late.empty()) {
            continue;
        }
        if (!reachable(i)) {
            late.clear();
            continue;
        }
        std::shuffle(late.begin(), late.end(), random);
        const std::size_t keep = std::uniform_int_distribution<std::size_t>(0, late.size())(random);
        for (std::size_t k = keep; k < late.size(); ++k) {
            queue(i, late[k], out);
        }
        late.resize(keep);
    }
}

void TestRelay::Impl::cut(std::size_t index, Outbox& out) {
    Slot& slot = slots[index];
    slot.cut = true;
    slot.late.clear();
    if (auto now = slot.reactor->prepare_finish(
            grpc::Status(grpc::StatusCode::UNAVAILABLE, "the relay lost a frame"))) {
        out.finishes.emplace_back(slot.reactor, std::move(*now));
    }
}

bool TestRelay::Impl::reachable(std::size_t index) const {
    const Slot& slot = slots[index];
    return slot.reactor != nullptr && slot.record.accepted && !slot.cut;
}

bool TestRelay::Impl::chance(int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
}

void TestRelay::Impl::queue(std::size_t index, const SyncMessage& frame, Outbox& out) {
    // The device's own splitting, into a sink that keeps the pieces.
    struct Pieces final : SyncSink {
        std::expected<void, ConnectError> send(SyncMessage message) override {
            frames.push_back(std::move(message));
            return {};
        }
        std::vector<SyncMessage> frames;
    } pieces;
    if (!send_message(pieces, frame)) {
        ADD_FAILURE() << "the test relay could not split a frame";
        return;
    }
    for (const SyncMessage& piece : pieces.frames) {
        queue_bytes(index, encode(piece), out);
    }
}

void TestRelay::Impl::queue_bytes(std::size_t index, const crypto::Bytes& bytes, Outbox& out) {
    grpc::ByteBuffer* start = nullptr;
    if (slots[index].reactor->enqueue(to_buffer(bytes), start)) {
        out.starts.emplace_back(slots[index].reactor, start);
    }
}

void TestRelay::Impl::closed(std::size_t index) {
    std::lock_guard lock(mu);
    slots[index].reactor = nullptr;
    slots[index].record.open = false;
    changed.notify_all();
}

bool TestRelay::Impl::send_buffer(std::size_t index, grpc::ByteBuffer buffer) {
    RelayReactor* reactor = nullptr;
    grpc::ByteBuffer* start = nullptr;
    {
        std::lock_guard lock(mu);
        if (index >= slots.size() || slots[index].reactor == nullptr ||
            !slots[index].record.accepted) {
            return false;
        }
        reactor = slots[index].reactor;
        if (!reactor->enqueue(std::move(buffer), start)) {
            return false;
        }
    }
    reactor->start_write(start);
    return true;
}

std::unique_ptr<TestRelay> TestRelay::start(TestRelayOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    if (impl->options.unreliable) {
        impl->unreliable = impl->options.unreliable;
        impl->random.seed(impl->unreliable->seed);
    }
    impl->service = std::make_unique<RelayService>(*impl);

    std::shared_ptr<grpc::ServerCredentials> credentials;
    if (impl->options.certificate_pem.empty()) {
        credentials = grpc::InsecureServerCredentials();
    } else {
        grpc::SslServerCredentialsOptions tls;
        tls.pem_key_cert_pairs.push_back(
            {impl->options.private_key_pem, impl->options.certificate_pem});
        credentials = grpc::SslServerCredentials(tls);
    }
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", credentials, &impl->port);
    builder.RegisterService(impl->service.get());
    // The relay may send and receive anything, so the device's own limits are what is tested.
    builder.SetMaxReceiveMessageSize(-1);
    builder.SetMaxSendMessageSize(-1);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
    impl->server = builder.BuildAndStart();
    if (!impl->server || impl->port == 0) {
        ADD_FAILURE() << "the test relay did not start";
        return nullptr;
    }
    return std::unique_ptr<TestRelay>(new TestRelay(std::move(impl)));
}

TestRelay::TestRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestRelay::~TestRelay() {
    if (impl_->server) {
        impl_->server->Shutdown(std::chrono::system_clock::now());
        impl_->server->Wait();
    }
}

int TestRelay::port() const {
    return impl_->port;
}

std::string TestRelay::endpoint() const {
    const std::string scheme = impl_->options.certificate_pem.empty() ? "http" : "https";
    return scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}

void TestRelay::reject_calls_with(RelayStatus status, std::string message) {
    std::lock_guard lock(impl_->mu);
    impl_->reject = status;
    impl_->reject_message = std::move(message);
}

void TestRelay::stay_silent(bool silent) {
    std::lock_guard lock(impl_->mu);
    impl_->silent = silent;
}

void TestRelay::answer_pings(bool answer) {
    std::lock_guard lock(impl_->mu);
    impl_->pongs = answer;
}

void TestRelay::acknowledge_uploads(bool acknowledge) {
    std::lock_guard lock(impl_->mu);
    impl_->acks = acknowledge;
}

void TestRelay::send_ready(bool send) {
    std::lock_guard lock(impl_->mu);
    impl_->ready = send;
}

std::vector<SyncMessage> TestRelay::relay_log() const {
    std::lock_guard lock(impl_->mu);
    return impl_->log;
}

void TestRelay::withhold_acknowledgements(const std::string& device, bool withhold) {
    std::lock_guard lock(impl_->mu);
    if (withhold) {
        impl_->withheld.insert(device);
    } else {
        impl_->withheld.erase(device);
    }
}

void TestRelay::deliver_reliably() {
    Impl::Outbox out;
    {
        std::lock_guard lock(impl_->mu);
        if (!impl_->unreliable) {
            return;
        }
        impl_->unreliable.reset();
        auto inbox = std::move(impl_->inbox);
        impl_->inbox.clear();
        std::shuffle(inbox.begin(), inbox.end(), impl_->random);
        for (auto& [index, frame] : inbox) {
            impl_->commit(index, std::move(frame), out);
        }
        for (std::size_t i = 0; i < impl_->slots.size(); ++i) {
            if (impl_->reachable(i)) {
                for (const SyncMessage& frame : impl_->slots[i].late) {
                    impl_->queue(i, frame, out);
                }
            }
            impl_->slots[i].late.clear();
        }
        impl_->changed.notify_all();
    }
    Impl::dispatch(out);
}

void TestRelay::end_calls_after_frames(std::size_t frames, std::size_t calls) {
    std::lock_guard lock(impl_->mu);
    impl_->end_after_frames = frames;
    impl_->calls_to_end = calls;
}

DeliveryCounts TestRelay::delivery_counts() const {
    std::lock_guard lock(impl_->mu);
    return impl_->counts;
}

std::size_t TestRelay::frames_received() const {
    std::lock_guard lock(impl_->mu);
    return impl_->received_frames;
}

bool TestRelay::wait_for_frames_received(std::size_t count) const {
    return impl_->wait([&] { return impl_->received_frames >= count; });
}

std::vector<RelayCallRecord> TestRelay::calls() const {
    std::lock_guard lock(impl_->mu);
    std::vector<RelayCallRecord> out;
    out.reserve(impl_->slots.size());
    for (const auto& slot : impl_->slots) {
        out.push_back(slot.record);
    }
    return out;
}

bool TestRelay::wait_for_calls(std::size_t count) const {
    return impl_->wait([&] { return impl_->slots.size() >= count; });
}

bool TestRelay::wait_for_frames(std::size_t call, std::size_t count) const {
    return impl_->wait([&] {
        return call < impl_->slots.size() && impl_->slots[call].record.frames.size() >= count;
    });
}

bool TestRelay::wait_until_closed(std::size_t call) const {
    return impl_->wait(
        [&] { return call < impl_->slots.size() && !impl_->slots[call].record.open; });
}

bool TestRelay::send(std::size_t call, const SyncMessage& message) {
    return impl_->send_buffer(call, to_buffer(encode(message)));
}

bool TestRelay::send_raw(std::size_t call, const crypto::Bytes& bytes) {
    return impl_->send_buffer(call, to_buffer(bytes));
}

bool TestRelay::finish(std::size_t call, RelayStatus status, std::string message) {
    RelayReactor* reactor = nullptr;
    std::optional<grpc::Status> now;
    {
        std::lock_guard lock(impl_->mu);
        if (call >= impl_->slots.size() || impl_->slots[call].reactor == nullptr) {
            return false;
        }
        reactor = impl_->slots[call].reactor;
        now = reactor->prepare_finish(
            grpc::Status(static_cast<grpc::StatusCode>(status), std::move(message)));
    }
    if (now) {
        reactor->finish_now(std::move(*now));
    }
    return true;
}

TestCertificate make_test_certificate() {
    TestCertificate out;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) {
        ADD_FAILURE() << "could not make a test key";
        EVP_PKEY_free(key);
        X509_free(cert);
        return out;
    }
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("relay test"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
          std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
          std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());

    BIO* cert_bio = BIO_new(BIO_s_mem());
    BIO* key_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cert_bio, cert);
    PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    const auto drain = [](BIO* bio) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<std::size_t>(size));
    };
    out.certificate_pem = drain(cert_bio);
    out.private_key_pem = drain(key_bio);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

}  // namespace corvanta_core::device_sync::transport
