/*
 * Serves the device-sync stream through gRPC on the loopback address and keeps relayed frames in
 * SQLite. `start` opens the log, builds the state the callbacks use and starts the server last.
 * From then on gRPC's threads drive the work: `open_call` turns a bearer token into an account and
 * registers the call, `received` decodes a frame and passes it to the shared frame handling, and
 * `closed` forgets the call. `notify` and the counting methods enter from the owner's side and
 * take the same `mu` as those callbacks.
 */
#include "relay/dev_relay.hpp"

#include "device_sync/notification_payload.hpp"
#include "device_sync/transport/grpc_transport.hpp"
#include "device_sync/transport/relay/account_relay_internal.hpp"
#include "device_sync/transport/relay/relay_call_internal.hpp"
#include "device_sync/wire.hpp"
#include "sqlite/sqlite.hpp"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace corvanta_cloud_dev::relay {
namespace {

namespace device_sync = corvanta_core::device_sync;
namespace transport = device_sync::transport;
namespace sqlite = corvanta_core::sqlite;
using device_sync::SyncMessage;
using transport::relay::Outbox;
using transport::relay::RelayCall;

constexpr std::string_view kBearer = "Bearer ";

// The kept frames of every account in SQLite, each under its relay sequence (from 1 per
// account).
class FrameLog final : public transport::relay::FrameStore {
  public:
    static std::expected<std::unique_ptr<FrameLog>, std::string> open(
        const std::filesystem::path& path) {
        // `:memory:` is SQLite's name for a database that belongs to its connection, so those
        // frames go when the log that owns the connection does.
        const std::string name = path.empty() ? std::string(":memory:") : path.string();
        auto connection =
            sqlite::Connection::open(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!connection) {
            return std::unexpected("cannot open the relay store " + name + ": " +
                                   connection.error().display());
        }
        // A restart finds the table already there and keeps its rows. The primary key gives
        // `after` its order and `append` its highest sequence, and it refuses a second frame under
        // the same number.
        if (auto made = connection->exec(
                "CREATE TABLE IF NOT EXISTS relay_frame ("
                " account TEXT NOT NULL, sequence INTEGER NOT NULL, frame BLOB NOT NULL,"
                " PRIMARY KEY (account, sequence)) WITHOUT ROWID");
            !made) {
            return std::unexpected("cannot set up the relay store " + name + ": " +
                                   made.error().display());
        }
        // The table has been created by now, so the file exists and its mode can be narrowed; a
        // database in memory has no file.
        if (!path.empty()) {
            // The frames are sealed, but whose devices synced when is nobody else's business.
            std::error_code ignored;
            std::filesystem::permissions(
                path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                std::filesystem::perm_options::replace, ignored);
        }
        return std::unique_ptr<FrameLog>(new FrameLog(std::move(*connection)));
    }

    // The read of the last sequence and the insert are two separate statements, so appends must
    // not overlap: both would pick the same number and the second insert would break the primary
    // key. With sequences 1 and 2 kept for an account the next frame gets 3, while another account
    // still starts at 1.
    std::expected<SyncMessage, std::string> append(const std::string& account, SyncMessage frame,
                                                   bool sequenced) override {
        // `MAX` over no rows is NULL; `COALESCE` makes it 0, so an account's first frame gets
        // sequence 1.
        auto last = db_.query_one<std::int64_t>(
            "SELECT COALESCE(MAX(sequence), 0) FROM relay_frame WHERE account = ?1", account);
        if (!last) {
            return std::unexpected(last.error().display());
        }
        const std::int64_t sequence = *last + 1;
        // The number has to be set before `encode`, because `after` returns the decoded bytes and
        // does not fill it in from the column. An unsequenced frame still takes up a row number
        // but does not carry it.
        if (sequenced) {
            frame.relay_sequence = sequence;
        }
        const corvanta_core::crypto::Bytes bytes = device_sync::encode(frame);
        auto kept =
            db_.execute("INSERT INTO relay_frame (account, sequence, frame) VALUES (?1, ?2, ?3)",
                        account, sequence, sqlite::BlobView(bytes));
        if (!kept) {
            return std::unexpected(kept.error().display());
        }
        return frame;
    }

    // The bound is exclusive and sequences start at 1, so 0 asks for the whole log. One row that
    // does not decode fails the call, so the caller does not get a list with a silent gap.
    std::expected<std::vector<SyncMessage>, std::string> after(const std::string& account,
                                                               std::int64_t sequence) override {
        auto rows = db_.query_all<sqlite::Blob>(
            "SELECT frame FROM relay_frame WHERE account = ?1 AND sequence > ?2 "
            "ORDER BY sequence",
            account, sequence);
        if (!rows) {
            return std::unexpected(rows.error().display());
        }
        std::vector<SyncMessage> frames;
        frames.reserve(rows->size());
        for (const sqlite::Blob& bytes : *rows) {
            auto frame = device_sync::decode(bytes);
            if (!frame) {
                return std::unexpected(frame.error().display());
            }
            frames.push_back(std::move(*frame));
        }
        return frames;
    }

    std::size_t count(const std::string& account) override {
        auto n = db_.query_one<std::int64_t>("SELECT COUNT(*) FROM relay_frame WHERE account = ?1",
                                             account);
        return n ? static_cast<std::size_t>(*n) : 0;
    }

  private:
    explicit FrameLog(sqlite::Connection db) : db_(std::move(db)) {}
    sqlite::Connection db_;
};

}  // namespace

// The frame handling is the shared relay's (`AccountRelay`), over the SQLite log; what is left
// here is the token check and the server. `mu` guards the relay's state; lock order: `mu`, then
// a call's own lock. No gRPC operation starts with either held: what is decided under `mu` is
// collected in an `Outbox` and started after the lock is released.
struct DevRelay::Impl final : transport::relay::AccountRelay, transport::relay::RelayCallOwner {
    explicit Impl(std::unique_ptr<FrameLog> log) : AccountRelay(std::move(log)) {}

    // Filled by `start` before the server runs and not written afterwards, which is why the
    // callbacks read it without `mu`.
    DevRelayOptions options;
    // Declared before the server, which goes first.
    std::unique_ptr<grpc::Service> service;
    std::unique_ptr<grpc::Server> server;
    // `BuildAndStart` writes the bound port here, so a requested port of 0 becomes the one the
    // kernel chose.
    int port = 0;

    // Held around `account_for_token`, which is called one call at a time.
    std::mutex lookup_mu;
    mutable std::mutex mu;
    // Ids count up and are not reused, so a late event of an ended call cannot hit a newer one.
    std::uint64_t next_call = 0;  // guarded by mu
    // The account and device token of each call that named its device; guarded by mu.
    std::map<std::uint64_t, std::pair<std::string, std::string>> devices;
    // The account of every open call; guarded by mu.
    std::map<std::uint64_t, std::string> accounts;

    RelayCall* open_call(grpc::CallbackServerContext* context);
    bool received(std::uint64_t id, const grpc::ByteBuffer& buffer) override;
    void closed(std::uint64_t id) override;
};

// Returns a call on each path: a refused one comes back already rejected, without an id or an
// entry in the maps.
RelayCall* DevRelay::Impl::open_call(grpc::CallbackServerContext* context) {
    auto* call = new RelayCall(*this);
    const std::optional<std::string> authorization =
        transport::relay::metadata_value(*context, transport::kAuthorizationHeader);
    std::optional<std::string> account;
    // The prefix must match exactly, case included. A missing header or another scheme leaves
    // `account` empty and ends as Unauthenticated without a lookup.
    if (authorization && authorization->starts_with(kBearer)) {
        const std::string_view token = std::string_view(*authorization).substr(kBearer.size());
        // A lock of its own lets a slow lookup hold up other opening calls but not the frames of
        // open ones, which need `mu`.
        std::lock_guard lock(lookup_mu);
        try {
            account = options.account_for_token(token);
        } catch (const std::exception&) {
            call->reject(grpc::Status(grpc::StatusCode::INTERNAL, "token lookup failed"));
            return call;
        }
    }
    if (!account) {
        call->reject(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "invalid token"));
        return call;
    }
    const std::optional<std::string> device =
        transport::relay::metadata_value(*context, transport::kDeviceHeader);
    {
        std::lock_guard lock(mu);
        const std::uint64_t id = next_call++;
        call->set_id(id);
        if (device && !device->empty()) {
            devices.emplace(id, std::pair(*account, *device));
        }
        accounts.emplace(id, *account);
        // The account is moved here, so this stays after the two maps have taken their copies.
        add_peer(id, std::move(*account), *call);
    }
    // The call is registered before it is accepted; otherwise its first frame could reach
    // `received` while `peer` still returns null, and be dropped.
    call->accept();
    return call;
}

bool DevRelay::Impl::received(std::uint64_t id, const grpc::ByteBuffer& buffer) {
    const corvanta_core::crypto::Bytes bytes = transport::relay::from_buffer(buffer);
    Outbox out;
    bool more = true;
    std::optional<std::pair<std::string, std::string>> device;
    {
        std::lock_guard lock(mu);
        // The call may have been ended while this frame was on its way; the frame is then dropped
        // and `device_synced` is not told.
        if (peer(id) == nullptr) {
            return false;
        }
        // Copied under the lock, because `closed` may erase the entry before the callback below
        // uses it.
        if (const auto named = devices.find(id); named != devices.end()) {
            device = named->second;
        }
        auto frame = device_sync::decode(bytes);
        if (!frame) {
            end(id, grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, frame.error().display()), out);
            more = false;
        } else {
            take(id, std::move(*frame), out);
        }
    }
    // Both steps wait until `mu` is free. Answers go out first, so a slow `device_synced` does not
    // delay them.
    out.dispatch();
    if (device && options.device_synced) {
        options.device_synced(device->first, device->second);
    }
    return more;
}

void DevRelay::Impl::closed(std::uint64_t id) {
    {
        std::lock_guard lock(mu);
        devices.erase(id);
        accounts.erase(id);
        remove_peer(id);
    }
    // The frames a call held were freed with it; without this the allocator keeps that memory
    // for the process (tens of MB after a flood).
    ::malloc_trim(0);
}

std::expected<std::unique_ptr<DevRelay>, std::string> DevRelay::start(DevRelayOptions options) {
    if (!options.account_for_token) {
        return std::unexpected(std::string("the relay needs a token lookup"));
    }
    auto log = FrameLog::open(options.store_path);
    if (!log) {
        return std::unexpected(log.error());
    }
    // The service callback keeps the raw address of this heap object. Moving the `unique_ptr` into
    // the `DevRelay` does not change that address.
    auto impl = std::make_unique<Impl>(std::move(*log));
    impl->options = std::move(options);
    impl->service = transport::relay::make_relay_service(
        [relay = impl.get()](grpc::CallbackServerContext* context) {
            return relay->open_call(context);
        });

    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:" + std::to_string(impl->options.port),
                             grpc::InsecureServerCredentials(), &impl->port);
    builder.RegisterService(impl->service.get());
    // Replaces gRPC's default limit of 4 MB for received messages.
    builder.SetMaxReceiveMessageSize(device_sync::transport::kMaxMessageBytes);
    builder.SetMaxSendMessageSize(device_sync::transport::kMaxMessageBytes);
    // Devices ping every 30 s, also between calls.
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    // Ten seconds is below the devices' ping interval. At gRPC's default of five minutes the
    // server would count those pings as abuse and close the connection.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10'000);
    // Another program on the port is an error here, not a second listener beside it.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    impl->server = builder.BuildAndStart();
    if (!impl->server || impl->port == 0) {
        return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(impl->options.port));
    }
    return std::unique_ptr<DevRelay>(new DevRelay(std::move(impl)));
}

DevRelay::DevRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevRelay::~DevRelay() {
    // A deadline of now cancels the open streams instead of waiting for devices to end them.
    // `Wait` then returns once the server is done, before `impl_` is freed. `start` builds a
    // `DevRelay` only around a running server, so the pointer is not null.
    impl_->server->Shutdown(std::chrono::system_clock::now());
    impl_->server->Wait();
}

std::size_t DevRelay::held_bytes() const {
    std::lock_guard lock(impl_->mu);
    return impl_->held_bytes();
}

int DevRelay::port() const {
    return impl_->port;
}

std::string DevRelay::endpoint() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::size_t DevRelay::kept_frames(std::string_view account) const {
    std::lock_guard lock(impl_->mu);
    return impl_->store().count(std::string(account));
}

std::size_t DevRelay::notify(std::string_view account, std::string_view payload) {
    SyncMessage frame;
    frame.type = device_sync::SyncMessageType::Upsert;
    frame.entity_type = device_sync::kNotificationEntity;
    frame.data.assign(payload.begin(), payload.end());
    Outbox out;
    std::size_t reached = 0;
    {
        std::lock_guard lock(impl_->mu);
        // An account may have several calls open, so the search runs over the calls. An entry
        // stays until `closed`, so its peer may already be gone.
        for (const auto& [id, owner] : impl_->accounts) {
            const auto* peer = impl_->peer(id);
            if (owner == account && peer != nullptr && peer->handshaken) {
                impl_->queue(id, frame, out);
                // Counts frames queued, not frames a device has read.
                ++reached;
            }
        }
    }
    out.dispatch();
    return reached;
}

}  // namespace corvanta_cloud_dev::relay
