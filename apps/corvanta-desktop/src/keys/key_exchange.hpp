#pragma once

// Moving the account master key from a device that holds it to a new device of the same
// account, through the cloud, so that only public keys and a sealed box pass through it. The
// new device posts a fresh X25519 public key (`requestMasterKey`) and later reads the transfer
// (`receiveMasterKey`); the holder reads that public key, seals the master key under
// HKDF-SHA256(X25519 secret, info "corvanta-key-exchange") with a fresh key pair and nonce and
// posts the 92-byte blob pub(32) | nonce(12) | ciphertext(32) | tag(16) (`sendMasterKey`).
//
// Public keys are not authenticated: the cloud could answer with its own. The holder therefore
// sends only to the device the current pairing names, and the user's pairing step is the trust
// anchor. Coroutines on the GUI thread; the key agreement runs on a worker thread.

#include "base/error.hpp"
#include "cloud/api_client.hpp"
#include "keys/key_crypto.hpp"
#include "keys/secret_bytes.hpp"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::desktop {

enum class KeyExchangeErrorKind {
    noDeviceId,
    noMasterKey,
    invalidPublicKey,
    invalidKeyTransfer,
    // The device is not the one the current pairing names: nothing is sent.
    notPairingTarget,
    // The cloud client's error; message: its description, `api` keeps it.
    cloud,
    // The sealed part is shorter than nonce and tag (the envelope's text).
    sealedBoxTooShort,
    // The box did not open: another key pair, or altered bytes (the envelope's text).
    authenticationFailed,
    // Key agreement, derivation or sealing failed (the primitive's text).
    cryptoFailure,
    // The opened key is not 32 bytes: "Invalid key length".
    invalidKeyLength,
};
[[nodiscard]] corvanta_base::error::Format error_format(KeyExchangeErrorKind kind) noexcept;
struct KeyExchangeError : corvanta_base::error::Error<KeyExchangeErrorKind> {
    // `cloud`: the HTTP status and the cloud's code, when there were.
    int status = 0;
    std::optional<QString> code;
    [[nodiscard]] QString description() const { return QString::fromStdString(display()); }
    [[nodiscard]] static KeyExchangeError of(KeyExchangeErrorKind kind, std::string message = {});
    [[nodiscard]] static KeyExchangeError fromCloud(const cloud::APIError& error);
};

template <class T>
using KeyExchangeResult = std::expected<T, KeyExchangeError>;

// What the key exchange reads of this device and of the pairing in progress, on the GUI
// thread.
class KeyExchangeDevice {
  public:
    virtual ~KeyExchangeDevice() = default;
    // The account manager's device identifier.
    [[nodiscard]] virtual std::optional<QUuid> deviceId() = 0;
    // A copy of the sync key manager's cached master key, taken under its lock.
    [[nodiscard]] virtual std::optional<SecretBytes> cachedMasterKey() = 0;
    // The device the pairing in progress names; none when no pairing runs.
    [[nodiscard]] virtual std::optional<QUuid> pairingDevice() = 0;
};

class KeyExchangeService {
  public:
    struct Dependencies {
        std::shared_ptr<cloud::APIClient> apiClient;
        // One log line (the category "app").
        std::function<void(const QString&)> log;
        // A fresh key pair; `generateX25519KeyPair` unless a test fixes it.
        std::function<KeyCryptoResult<X25519KeyPair>()> makeKeyPair;
    };

    // `device` outlives the service.
    KeyExchangeService(KeyExchangeDevice& device, Dependencies dependencies);
    ~KeyExchangeService();
    KeyExchangeService(const KeyExchangeService&) = delete;
    KeyExchangeService& operator=(const KeyExchangeService&) = delete;

    // Posts a fresh public key as this device's key request; the pair stays pending, also
    // when the post fails.
    [[nodiscard]] QCoro::Task<KeyExchangeResult<void>> requestMasterKey();
    // The master key once the transfer for the pending pair has arrived; none while the
    // cloud has none (or cannot be reached). Stores nothing.
    [[nodiscard]] QCoro::Task<KeyExchangeResult<std::optional<SecretBytes>>> receiveMasterKey();
    // Seals the cached master key for `target`'s key request and posts it, only when the
    // current pairing names `target`.
    [[nodiscard]] QCoro::Task<KeyExchangeResult<void>> sendMasterKey(QUuid target);

    [[nodiscard]] bool hasPendingKeyPair() const noexcept { return pending_.has_value(); }
    // The public half of the pending pair, as posted; none without one.
    [[nodiscard]] std::optional<X25519PublicKey> pendingPublicKey() const {
        return pending_ ? std::optional<X25519PublicKey>(pending_->publicKey) : std::nullopt;
    }
    // Drops the pending pair (the account's local removal). GUI thread.
    void clearPendingKeyPair() noexcept { pending_.reset(); }
    // The same for every key exchange alive in the process. GUI thread.
    static void clearAllPendingKeyPairs() noexcept;

  private:
    KeyExchangeDevice& device_;
    Dependencies deps_;
    std::optional<X25519KeyPair> pending_;
};

// The 32-byte wrapping key both sides derive from their X25519 secret.
[[nodiscard]] KeyCryptoResult<SecretBytes> keyExchangeWrappingKey(
    const SecretBytes& privateKey, std::span<const std::uint8_t> peer);

}  // namespace corvanta::desktop
