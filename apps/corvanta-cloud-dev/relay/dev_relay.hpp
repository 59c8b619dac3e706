#pragma once

// The development cloud's device-sync relay: the sync service's streaming method on 127.0.0.1,
// for the application's devices signed in to one development account.
//
// Each call is authenticated by its "authorization" value ("Bearer " and the account's access
// token): the token is looked up with `account_for_token`, and a call whose token names no
// account is ended with Unauthenticated before anything is read. Towards the devices it acts as
// the cloud's relay does:
// - a device's Upsert of the "notification" entity is dropped: notifications are the cloud's
//   own (`notify`), and devices act on them without a sync key;
// - every other Upsert or Delete a device sends (put back together first when it came in
//   chunks) is kept in the account's log under the next relay sequence; a change set carries
//   its sequence in `relay_sequence` and is acknowledged to its sender with an Ack of its
//   `last_changeset_version`;
// - a kept frame goes at once to the account's other devices whose Handshake was answered;
// - a Handshake is answered with the account's kept frames above its `relay_sequence`, in
//   sequence order, then a Ready; a Ping with a Pong;
// - a kept frame larger than one chunk goes out in chunks, as a device splits them.
// The log lives in an SQLite file of its own, so that a device that was away, or a restart of
// the relay, misses nothing. The relay never opens a payload: the frames are sealed by the
// devices.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_cloud_dev::relay {

// The account an access token belongs to (the token without its "Bearer " prefix); nothing
// when no account has it. Called from the relay's threads, one call at a time.
using AccountForToken = std::function<std::optional<std::string>(std::string_view token)>;

// A device of `account` sent a frame on its call: the call's "x-corvanta-device" token. Called
// from the relay's threads, with none of its locks held.
using DeviceSynced = std::function<void(std::string_view account, std::string_view device_token)>;

struct DevRelayOptions {
    // The loopback port to listen on; 0 lets the kernel choose.
    std::uint16_t port = 50051;
    // The SQLite file the kept frames live in (created when missing); empty keeps them in
    // memory, for as long as the relay runs.
    std::filesystem::path store_path;
    // Required: without it the relay does not start.
    AccountForToken account_for_token;
    // Optional: told of every frame from a call that named its device.
    DeviceSynced device_synced;
};

class DevRelay {
  public:
    // Opens the store and starts serving; fails with a readable reason (the port in use, a
    // store that cannot be opened, no token lookup).
    [[nodiscard]] static std::expected<std::unique_ptr<DevRelay>, std::string> start(
        DevRelayOptions options);
    // Ends every open call and stops serving.
    ~DevRelay();
    DevRelay(const DevRelay&) = delete;
    DevRelay& operator=(const DevRelay&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:<port>", as a device's endpoint setting takes it.
    [[nodiscard]] std::string endpoint() const;
    // The frames kept for `account` so far.
    [[nodiscard]] std::size_t kept_frames(std::string_view account) const;
    // What the open calls hold in memory: bytes waiting to go out and pieces of chunked
    // uploads. A device that does not read what is sent to it is cut off once more than four
    // frames' worth waits for it beyond its catch-up, and a piece of a chunked upload is let
    // go of when the device goes on to another frame.
    [[nodiscard]] std::size_t held_bytes() const;
    // Sends a notification frame (an Upsert of the "notification" entity carrying `payload`,
    // the JSON a device reads) to every call of `account` whose Handshake was answered, as the
    // cloud's relay passes on a provider's webhook; it is not kept. How many calls it went to.
    std::size_t notify(std::string_view account, std::string_view payload);

    struct Impl;

  private:
    explicit DevRelay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_cloud_dev::relay
