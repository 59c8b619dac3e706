/*
 * Runs a gRPC server inside the test process and keeps one slot per call, whose index is also the
 * call's id in the relay and in its `RelayCall`. A frame enters through `received`, which records
 * it under `mu` and then either copies its bytes to the other calls or passes it to the inherited
 * sequencing, with the overridden hooks deciding what is lost, held back or sent twice. Writes and
 * endings gather in an `Outbox` and start after unlocking. Test threads script and inspect the
 * same state through `TestRelay`, and waits wake through `changed`. The last function makes a
 * throwaway certificate for serving TLS.
 */
#include "device_sync/transport/test_relay_testutil.hpp"

#include "device_sync/transport/grpc_transport.hpp"
#include "device_sync/transport/relay/account_relay_internal.hpp"
#include "device_sync/transport/relay/relay_call_internal.hpp"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <utility>

namespace corvanta_core::device_sync::transport {
namespace {

// An upper bound, not a delay: a wait returns as soon as its condition holds, so the full time is
// spent just when a test is about to fail.
constexpr auto kWaitGuard = std::chrono::seconds(20);

using relay::from_buffer;
using relay::metadata_value;
using relay::Outbox;
using relay::RelayCall;
using relay::to_buffer;

// Every call of the test relay belongs to the one account its token stands for.
const std::string kAccount;

}  // namespace

// Lock order: `mu`, then a call's own lock. No gRPC operation starts with either held: what is
// decided under `mu` is collected in an `Outbox` and started after the lock is released. The
// sequencing is the relay's own (`AccountRelay`, its frames kept in memory); what the test
// scripts on top of it (withheld and unreliable delivery) is in the hooks below.
struct TestRelay::Impl final : relay::AccountRelay, relay::RelayCallOwner {
    // Slots are not erased when a call ends, so an index stays valid as a call number for the life
    // of the relay. The vector does grow, so a `Slot&` may be used only while `mu` is held; after
    // taking the lock again, look the slot up by index.
    struct Slot {
        RelayCallRecord record;
        RelayCall* call = nullptr;  // while open
        // Ended by the relay after a lost frame; nothing more is sent to it.
        bool cut = false;
        // Ended by `end_calls_after_frames`; nothing more is read from it.
        bool ended = false;
        // Held-back Acks and copies of frames already sent, for this call only.
        std::vector<SyncMessage> late;
    };

    Impl() : AccountRelay(std::make_unique<relay::MemoryFrameStore>()) {}

    TestRelayOptions options;
    // Declared before the server, which goes first.
    std::unique_ptr<grpc::Service> service;
    std::unique_ptr<grpc::Server> server;
    int port = 0;

    // Guards the relay's own state (the `AccountRelay`) too.
    mutable std::mutex mu;
    mutable std::condition_variable changed;
    std::vector<Slot> slots;               // guarded by mu
    RelayStatus reject = RelayStatus::Ok;  // guarded by mu
    std::string reject_message;            // guarded by mu
    bool silent = false;                   // guarded by mu
    std::size_t received_frames = 0;       // guarded by mu
    std::set<std::string> withheld;        // guarded by mu; devices whose Acks are withheld
    std::size_t end_after_frames = 0;      // guarded by mu
    std::size_t calls_to_end = 0;          // guarded by mu
    // Unreliable delivery (guarded by mu): the script while it runs, its generator, what it
    // did, and the uploads held back with the call each came from.
    std::optional<UnreliableDelivery> unreliable;
    // Draws from this one generator follow each other, so adding, removing or reordering a draw
    // changes what an existing seed produces.
    std::mt19937_64 random;
    DeliveryCounts counts;
    std::vector<std::pair<std::size_t, SyncMessage>> inbox;

    // The predicate runs with `mu` held and is tested before the first sleep, so a state reached
    // earlier is not missed. On timeout the result is the predicate's last value. Whatever changes
    // state that a predicate reads must notify `changed`.
    template <class Pred>
    bool wait(Pred pred) const {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, kWaitGuard, pred);
    }

    RelayCall* open_call(grpc::CallbackServerContext* context);
    bool received(std::uint64_t index, const grpc::ByteBuffer& buffer) override;
    void closed(std::uint64_t index) override;
    bool send_buffer(std::size_t index, grpc::ByteBuffer buffer);

    // The rest is called under `mu`.
    // Releases some of what is held back, in random order.
    void pump(Outbox& out);
    void cut(std::size_t index, Outbox& out);
    [[nodiscard]] bool chance(int percent);
    void queue_bytes(std::size_t index, const crypto::Bytes& bytes, Outbox& out);

    bool admit_upload(std::uint64_t index, SyncMessage& frame) override;
    void acknowledge(std::uint64_t index, std::int64_t version, Outbox& out) override;
    void deliver(std::uint64_t index, const SyncMessage& frame, Outbox& out) override;
    [[nodiscard]] bool reachable(std::uint64_t index) const override;
    void unsendable(std::uint64_t index, Outbox& out) override;
};

// Registers the call under `mu` and answers it after unlocking. A rejected call also gets a slot
// and a reactor, which keeps call numbers equal to arrival order.
RelayCall* TestRelay::Impl::open_call(grpc::CallbackServerContext* context) {
    RelayCallRecord record;
    record.authorization = metadata_value(*context, kAuthorizationHeader);
    record.device = metadata_value(*context, kDeviceHeader);
    std::optional<grpc::Status> rejection;
    bool answer = true;
    std::size_t index = 0;
    auto* call = new RelayCall(*this);
    {
        std::lock_guard lock(mu);
        // Taken before `emplace_back` in the same locked block, so the id is exactly the position
        // the new slot gets: with two slots present, the new call is number 2.
        index = slots.size();
        call->set_id(index);
        // The token comes first, so a scripted rejection is seen just by calls with the right
        // token. A missing header is an empty optional, which equals no string and is therefore
        // rejected as well.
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
        // `record` is moved from here, so its `authorization` has to be checked before this point.
        slot.record = std::move(record);
        slot.call = call;
        // A rejected call is never added as a peer, so the sequencing does not try to deliver to
        // it.
        if (!rejection) {
            add_peer(index, kAccount, *call);
        }
        changed.notify_all();
    }
    if (rejection) {
        call->reject(std::move(*rejection));
        return call;
    }
    call->accept(answer);
    // The lock was released for `accept`, so the slot is looked up again by index. The call may
    // have closed meanwhile, which is why `reachable` tests the call pointer as well as
    // `accepted`. A silent call keeps `accepted` false and gets no relayed frames.
    std::lock_guard lock(mu);
    slots[index].record.accepted = answer;
    changed.notify_all();
    return call;
}

// Handles one incoming buffer in a single locked step: count, decode, record, relay, and possibly
// end the call.
bool TestRelay::Impl::received(std::uint64_t index, const grpc::ByteBuffer& buffer) {
    const crypto::Bytes bytes = from_buffer(buffer);
    // Queued under `mu`, so no peer finishes in between; started outside every lock.
    Outbox out;
    {
        std::lock_guard lock(mu);
        // Tested before the counter, so frames arriving after a scripted end appear neither in
        // `received_frames` nor in the record.
        if (slots[index].ended) {
            return true;
        }
        // Counted before decoding: a buffer that does not decode raises this number but adds
        // nothing to the call's `frames`.
        ++received_frames;
        auto frame = decode(bytes);
        if (frame.has_value()) {
            slots[index].record.frames.push_back(*frame);
        }
        // Plain fan-out passes on the bytes as they came, without encoding them again, so even a
        // frame that does not decode reaches the other calls unchanged. The sender gets no copy.
        if (!options.sequencing) {
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (i != index && slots[i].call != nullptr && slots[i].record.accepted) {
                    queue_bytes(i, bytes, out);
                }
            }
        } else if (frame.has_value()) {
            // Held frames are released before the new one is taken, so an upload held back now
            // waits at least until the next decoded frame or `deliver_reliably`.
            if (unreliable) {
                pump(out);
            }
            take(index, std::move(*frame), out);
        }
        // Tested after the frame was handled, so the frame that reaches the limit is still
        // relayed. With `end_calls_after_frames(2, 1)`, the first call whose record holds two
        // decoded frames is ended and `calls_to_end` drops to 0, leaving later calls alone.
        if (calls_to_end > 0 && slots[index].record.frames.size() >= end_after_frames) {
            --calls_to_end;
            slots[index].ended = true;
            cut(index, out);
        }
        changed.notify_all();
    }
    out.dispatch();
    return true;
}

// False keeps the upload from being sequenced now. The two draws follow each other, so the second
// chance applies to what the first left over: with 20 percent lost and 50 percent held, 20 of 100
// uploads are lost, 40 held and 40 admitted. A held frame is moved into the inbox.
bool TestRelay::Impl::admit_upload(std::uint64_t index, SyncMessage& frame) {
    if (unreliable && chance(unreliable->lose_upload_percent)) {
        ++counts.lost_uploads;
        return false;
    }
    if (unreliable && chance(unreliable->hold_upload_percent)) {
        ++counts.held_uploads;
        inbox.emplace_back(index, std::move(frame));
        return false;
    }
    return true;
}

void TestRelay::Impl::acknowledge(std::uint64_t index, std::int64_t version, Outbox& out) {
    if (!reachable(index)) {
        return;
    }
    const std::optional<std::string>& device = slots[index].record.device;
    // Looked up by device rather than by call, so withholding also covers calls the device opens
    // later. It comes before the random choices: a withheld Ack uses no draw and is not counted as
    // lost. A call without the device header never matches.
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
        // Reached only when the Ack was neither lost nor held. The copy waits in `late` while the
        // original is queued below, so the count of duplicates rises before the second one is
        // sent.
        if (chance(unreliable->duplicate_ack_percent)) {
            ++counts.duplicated_acks;
            slots[index].late.push_back(ack);
        }
    }
    queue(index, ack, out);
}

// A loss returns before the duplicate is drawn, so a lost frame leaves no copy behind in `late`.
void TestRelay::Impl::deliver(std::uint64_t index, const SyncMessage& frame, Outbox& out) {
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

// Lets go of part of the held uploads and, for each call, part of its late frames. The rest stays
// for a later round, so a frame can be held across several arrivals.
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
        // Late frames belong to this one call and are not carried over to a new call of the same
        // device, so they are dropped once it cannot be reached.
        if (!reachable(i)) {
            late.clear();
            continue;
        }
        std::shuffle(late.begin(), late.end(), random);
        // Both bounds are included, so anything from all to none may go. With three late frames
        // and `keep` at 1, the entries at 1 and 2 are sent and entry 0 stays; the shuffle before
        // makes it random which one that is.
        const std::size_t keep = std::uniform_int_distribution<std::size_t>(0, late.size())(random);
        for (std::size_t k = keep; k < late.size(); ++k) {
            queue(i, late[k], out);
        }
        late.resize(keep);
    }
}

// Needs a slot whose call is still open, since the pointer is dereferenced. Marking the slot at
// once makes `reachable` refuse the call for the rest of the locked step, before the ending has
// even started.
void TestRelay::Impl::cut(std::size_t index, Outbox& out) {
    Slot& slot = slots[index];
    slot.cut = true;
    slot.late.clear();
    out.finish(*slot.call, grpc::Status(grpc::StatusCode::UNAVAILABLE, "the relay lost a frame"));
}

bool TestRelay::Impl::reachable(std::uint64_t index) const {
    const Slot& slot = slots[index];
    return slot.call != nullptr && slot.record.accepted && !slot.cut;
}

// `ADD_FAILURE` marks the test as failed without leaving the function, so the relay carries on and
// the test can still shut down normally.
void TestRelay::Impl::unsendable(std::uint64_t /*index*/, Outbox& /*out*/) {
    ADD_FAILURE() << "the test relay could not split a frame";
}

// Draws 0 to 99 and compares strictly: 0 never hits, 100 always does, and 30 hits on the thirty
// values 0 to 29. A chance of 0 still draws. The standard leaves the distribution's algorithm
// open, so a seed may play out differently with another standard library.
bool TestRelay::Impl::chance(int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
}

void TestRelay::Impl::queue_bytes(std::size_t index, const crypto::Bytes& bytes, Outbox& out) {
    out.write(*slots[index].call, to_buffer(bytes));
}

// Clears the pointers to the call but keeps the slot and its record, so `calls` can still report
// it and later sends return false.
void TestRelay::Impl::closed(std::uint64_t index) {
    std::lock_guard lock(mu);
    slots[index].call = nullptr;
    slots[index].record.open = false;
    // Kept, so that a held-back upload of the call can still be sequenced.
    if (Peer* gone = peer(index)) {
        gone->call = nullptr;
    }
    changed.notify_all();
}

// Puts a test's own frame straight into the call's queue, past the sequencing and the unreliable
// delivery: it gets no relay sequence and does not enter the log. What to write is settled under
// `mu`; the write starts after unlocking.
bool TestRelay::Impl::send_buffer(std::size_t index, grpc::ByteBuffer buffer) {
    RelayCall* call = nullptr;
    grpc::ByteBuffer* start = nullptr;
    {
        std::lock_guard lock(mu);
        if (index >= slots.size() || slots[index].call == nullptr ||
            !slots[index].record.accepted) {
            return false;
        }
        call = slots[index].call;
        // A test's own frame is sent whatever waits before it.
        std::optional<grpc::Status> unused;
        if (!call->enqueue(std::move(buffer), start, false, unused)) {
            return false;
        }
    }
    call->start_write(start);
    return true;
}

// Options and the random seed are set without the lock, which works because the server is not
// running yet. They must stay ahead of `BuildAndStart`, since a call may arrive as soon as it
// runs.
std::unique_ptr<TestRelay> TestRelay::start(TestRelayOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    if (impl->options.unreliable) {
        impl->unreliable = impl->options.unreliable;
        impl->random.seed(impl->unreliable->seed);
    }
    impl->service =
        relay::make_relay_service([relay = impl.get()](grpc::CallbackServerContext* context) {
            return relay->open_call(context);
        });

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
    // Port 0 asks the kernel for a free port, and `BuildAndStart` stores the chosen one in
    // `impl->port`. A port still at 0 afterwards means that binding failed, hence the double check
    // below.
    builder.AddListeningPort("127.0.0.1:0", credentials, &impl->port);
    builder.RegisterService(impl->service.get());
    // The relay may send and receive anything, so the device's own limits are what is tested.
    builder.SetMaxReceiveMessageSize(-1);
    builder.SetMaxSendMessageSize(-1);
    // By default a gRPC server answers frequent keepalive pings by closing the connection. These
    // two settings allow pings without an open call and down to one second apart, so tests can use
    // short keepalive times.
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
    impl->server = builder.BuildAndStart();
    if (!impl->server || impl->port == 0) {
        ADD_FAILURE() << "the test relay did not start";
        return nullptr;
    }
    // The constructor is private, so `std::make_unique` cannot call it.
    return std::unique_ptr<TestRelay>(new TestRelay(std::move(impl)));
}

TestRelay::TestRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The deadline of now cancels calls that are still open instead of waiting for them to end. `Wait`
// must come before `impl_` is destroyed, because closing calls still lock its mutex and change its
// slots.
TestRelay::~TestRelay() {
    if (impl_->server) {
        impl_->server->Shutdown(std::chrono::system_clock::now());
        impl_->server->Wait();
    }
}

// Needs no lock: the port is set before the `TestRelay` exists and does not change afterwards. The
// same holds for the options that `endpoint` reads.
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
    impl_->answer_pings = answer;
}

void TestRelay::acknowledge_uploads(bool acknowledge) {
    std::lock_guard lock(impl_->mu);
    impl_->acknowledge_uploads = acknowledge;
}

void TestRelay::send_ready(bool send) {
    std::lock_guard lock(impl_->mu);
    impl_->send_ready = send;
}

// Relay sequences above 0 are asked for, which is the whole log. A store that gives an error
// yields an empty list, just as an empty log does.
std::vector<SyncMessage> TestRelay::relay_log() const {
    std::lock_guard lock(impl_->mu);
    auto kept = impl_->store().after(kAccount, 0);
    return kept ? std::move(*kept) : std::vector<SyncMessage>{};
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
    Outbox out;
    {
        std::lock_guard lock(impl_->mu);
        if (!impl_->unreliable) {
            return;
        }
        // Reset first, so the hooks running during the commits below no longer lose, hold or copy
        // anything. The generator is a separate member and still shuffles in the order its seed
        // gives.
        impl_->unreliable.reset();
        auto inbox = std::move(impl_->inbox);
        impl_->inbox.clear();
        std::shuffle(inbox.begin(), inbox.end(), impl_->random);
        for (auto& [index, frame] : inbox) {
            impl_->commit(index, std::move(frame), out);
        }
        // Unlike `pump`, this sends all late frames of a reachable call. It follows the inbox, so
        // late Acks and copies queue behind the uploads just sequenced.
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
    out.dispatch();
}

// Replaces an earlier script, including calls it had left to end. Frames a call has already sent
// count towards the limit, but the test is made when its next frame arrives.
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

// Returns copies taken at one moment under the lock, so a test can read them while the relay goes
// on recording.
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

// The index is tested first, so a test may wait on a call that has not arrived yet; it counts as
// not there until its slot exists. `wait_until_closed` does the same.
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

// `prepare_finish` decides under `mu`, and a status it hands back is sent after unlocking. True
// means that the call was still open, whether or not the ending started here.
bool TestRelay::finish(std::size_t call, RelayStatus status, std::string message) {
    RelayCall* reactor = nullptr;
    std::optional<grpc::Status> now;
    {
        std::lock_guard lock(impl_->mu);
        if (call >= impl_->slots.size() || impl_->slots[call].call == nullptr) {
            return false;
        }
        reactor = impl_->slots[call].call;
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
    // OpenSSL's free functions accept null, so both are called whichever allocation failed. The
    // caller then gets two empty strings.
    if (key == nullptr || cert == nullptr) {
        ADD_FAILURE() << "could not make a test key";
        EVP_PKEY_free(key);
        X509_free(cert);
        return out;
    }
    // X.509 versions count from zero, so 2 means version 3, the one that allows the extensions
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, so a small difference between clocks does not
    // make it look not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("relay test"), -1, -1, 0);
    // Subject and issuer are the same name, as a self-signed certificate needs; the context below
    // names `cert` in both roles too.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
          std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
          std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // `X509_add_ext` stores a copy, so the extension made here still has to be freed.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // The signature covers the fields and extensions set above, so it has to come last; a later
    // change would make it invalid.
    X509_sign(cert, key, EVP_sha256());

    BIO* cert_bio = BIO_new(BIO_s_mem());
    BIO* key_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cert_bio, cert);
    // Without a cipher the key is written unencrypted, so the server can load it without a
    // passphrase.
    PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    // `BIO_get_mem_data` points into the BIO's own buffer, so the text is copied out before the
    // BIOs are freed.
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
