/*
 * Hands the account's 32-byte master key from one device to another by way of the cloud. The
 * receiving device posts a public key and keeps the pair in pending_; the sending device reads
 * that key, seals the master key with a fresh pair and posts the blob; the receiver then fetches
 * and opens it. A blob is the sender's public key followed by the envelope, and both ends reach
 * the same wrapping key from their own private half. Key work runs on worker threads with copies,
 * while pending_ is touched only outside them and is checked again after waits. A request has to
 * come before a receive.
 */
#include "keys/key_exchange.hpp"

#include <vector>

#include "cloud/cloud_json.hpp"
#include "corvanta/envelope.hpp"
#include "models/json_fields.hpp"
#include "models/strict_base64.hpp"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanta::desktop {

// The switch has no default, so a compiler that warns about unhandled values points here when a
// kind is added.
corvanta_base::error::Format error_format(KeyExchangeErrorKind kind) noexcept {
    using corvanta_base::error::prefixed;
    switch (kind) {
        case KeyExchangeErrorKind::noDeviceId:
            return prefixed("Device not registered");
        case KeyExchangeErrorKind::noMasterKey:
            return prefixed("Master key not available");
        case KeyExchangeErrorKind::invalidPublicKey:
            return prefixed("Invalid public key from server");
        case KeyExchangeErrorKind::invalidKeyTransfer:
            return prefixed("Invalid key transfer data");
        case KeyExchangeErrorKind::notPairingTarget:
            return prefixed("Device is not the one being paired");
        case KeyExchangeErrorKind::invalidKeyLength:
            return prefixed("Invalid key length");
        // These four carry a message already worded by the cloud, the envelope or the key
        // primitives, so no prefix is put before it.
        case KeyExchangeErrorKind::cloud:
        case KeyExchangeErrorKind::sealedBoxTooShort:
        case KeyExchangeErrorKind::authenticationFailed:
        case KeyExchangeErrorKind::cryptoFailure:
            break;
    }
    return corvanta_base::error::kPlain;
}

KeyExchangeError KeyExchangeError::of(KeyExchangeErrorKind kind, std::string message) {
    KeyExchangeError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

// Status and code are kept beside the text, so a caller can tell the cloud's refusals apart
// without reading the message.
KeyExchangeError KeyExchangeError::fromCloud(const cloud::APIError& failure) {
    KeyExchangeError error = of(KeyExchangeErrorKind::cloud, failure.display());
    error.status = failure.status;
    error.code = failure.code;
    return error;
}

namespace {

// Part of the derivation on both devices: two builds with different texts here would derive
// different wrapping keys, and opening would fail.
constexpr const char* kKeyExchangeInfo = "corvanta-key-exchange";
// Signed, to compare with QByteArray sizes without conversions; it must stay equal to
// kX25519KeySize.
constexpr qsizetype kKeyExchangePublicKeySize = 32;
constexpr const char* kKeyExchangePosted =
    "[KeyExchange] Posted public key, waiting for key transfer...";
constexpr const char* kKeyExchangeReceived =
    "[KeyExchange] Successfully received and unwrapped master key";
constexpr const char* kKeyExchangeSent = "[KeyExchange] Wrapped and sent master key to device ";

// Only a view: the array must stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> keyExchangeBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// For a device X and the leaf "key-request" this gives /account/devices/X/key-request, with X in
// lower case and without braces. The leaf is inserted as it stands, so it must already be a valid
// path segment.
QString keyExchangePath(const QUuid& device, const char* leaf) {
    return QStringLiteral("/account/devices/") + device.toString(QUuid::WithoutBraces).toLower() +
           QLatin1Char('/') + QLatin1String(leaf);
}

// A body of one text member.
cloud::JsonBody keyExchangeBody(const char* key, const QString& value) {
    return cloud::orderedJsonObject({{QString::fromLatin1(key), value}});
}

// An object with one text member `key`.
cloud::ResponseType<QString> keyExchangeTextMember(const char* name) {
    // The key is captured by value because the reader runs when the response arrives, long after
    // this function has returned.
    return {[key = QString::fromLatin1(name)](const QJsonValue& v) -> JsonResult<QString> {
                auto r = JsonReader::open(v, JsonCoder{});
                if (!r) {
                    return std::unexpected(r.error());
                }
                QString text = r->required(key, readText);
                return r->finish(std::move(text));
            },
            false};
}

// A wrong size and an OpenSSL failure become one kind here; what tells them apart afterwards is
// the text.
KeyExchangeError keyExchangeCrypto(const KeyCryptoError& error) {
    return KeyExchangeError::of(KeyExchangeErrorKind::cryptoFailure, error.display());
}

// Opens a transfer blob with the pending private key (worker thread).
KeyExchangeResult<SecretBytes> keyExchangeOpen(const SecretBytes& privateKey,
                                               const QByteArray& blob) {
    // The temporary array from left() lives to the end of this statement, which covers the span's
    // use inside the call. The blob must be longer than 32 bytes; receiveMasterKey checks that
    // before starting the worker.
    auto key =
        keyExchangeWrappingKey(privateKey, keyExchangeBytes(blob.left(kKeyExchangePublicKeySize)));
    if (!key) {
        return std::unexpected(keyExchangeCrypto(key.error()));
    }
    // What follows the first 32 bytes is the envelope; nothing in the blob states its length, so
    // the rest is taken whole.
    auto opened = corvanta_core::decrypt_envelope(
        key->bytes(), keyExchangeBytes(blob).subspan(kKeyExchangePublicKeySize));
    if (!opened) {
        // Only a short envelope is told apart; whatever else fails in opening, such as a key that
        // does not match, counts as failed authentication.
        const auto kind =
            opened.error().kind == corvanta_core::CoreEnvelopeErrorKind::CiphertextTooShort
                ? KeyExchangeErrorKind::sealedBoxTooShort
                : KeyExchangeErrorKind::authenticationFailed;
        return std::unexpected(KeyExchangeError::of(kind, opened.error().display()));
    }
    // Copied first and wiped second: the opened buffer is ordinary memory and would otherwise keep
    // the master key after it is released.
    SecretBytes plain(*opened);
    wipe(std::span<std::uint8_t>(*opened));
    return plain;
}

// The transfer blob for `peer` (worker thread): a pair of its own, dropped afterwards.
KeyExchangeResult<QByteArray> keyExchangeSeal(const SecretBytes& masterKey, const QByteArray& peer,
                                              const X25519KeyPair& pair) {
    // Our fresh private half with the peer's public key; the peer reaches the same key from its
    // private half and the public key at the head of the blob.
    auto key = keyExchangeWrappingKey(pair.privateKey, keyExchangeBytes(peer));
    if (!key) {
        return std::unexpected(keyExchangeCrypto(key.error()));
    }
    auto sealed = corvanta_core::encrypt_envelope(key->bytes(), masterKey.bytes());
    if (!sealed) {
        return std::unexpected(
            KeyExchangeError::of(KeyExchangeErrorKind::cryptoFailure, sealed.error().display()));
    }
    // The public half goes first and unsealed, because the receiver needs it to derive the key
    // that opens the rest. The layout must match what keyExchangeOpen splits at 32.
    QByteArray blob(reinterpret_cast<const char*>(pair.publicKey.data()),
                    kKeyExchangePublicKeySize);
    blob.append(reinterpret_cast<const char*>(sealed->data()),
                static_cast<qsizetype>(sealed->size()));
    return blob;
}

}  // namespace

// The agreement gives the same secret when the two sides swap roles, so sealing and opening both
// use this function. The raw secret is not used as a key itself; HKDF turns it into 32 bytes bound
// to this use. A peer key of another length fails in x25519SharedSecret.
KeyCryptoResult<SecretBytes> keyExchangeWrappingKey(const SecretBytes& privateKey,
                                                    std::span<const std::uint8_t> peer) {
    auto shared = x25519SharedSecret(privateKey, peer);
    if (!shared) {
        return std::unexpected(shared.error());
    }
    return hkdfSha256(*shared, kKeyExchangeInfo, 32);
}

namespace {

// The key exchanges alive, for the account's local removal. GUI thread only.
std::vector<KeyExchangeService*>& liveExchanges() {
    // Created on first use, so it exists before the first service registers. The pointers do not
    // own the services, and there is no lock, which is why the one-thread rule matters.
    static std::vector<KeyExchangeService*> live;
    return live;
}

}  // namespace

KeyExchangeService::KeyExchangeService(KeyExchangeDevice& device, Dependencies dependencies)
    : device_(device), deps_(std::move(dependencies)) {
    // An empty generator or log gets a default; apiClient has none and must be supplied, since the
    // coroutines use it without asking.
    if (!deps_.makeKeyPair) {
        deps_.makeKeyPair = &generateX25519KeyPair;
    }
    if (!deps_.log) {
        deps_.log = [](const QString&) {};
    }
    // The list holds this object's address until the destructor takes it out, so
    // clearAllPendingKeyPairs never meets a destroyed service.
    liveExchanges().push_back(this);
}

KeyExchangeService::~KeyExchangeService() {
    std::erase(liveExchanges(), this);
}

// Reaches services that the caller holds no reference to. A receive waiting for its download finds
// the pair gone and ends with invalidPublicKey; one already opening works on its own copy and
// carries on.
void KeyExchangeService::clearAllPendingKeyPairs() noexcept {
    for (KeyExchangeService* exchange : liveExchanges()) {
        exchange->clearPendingKeyPair();
    }
}

// Replaces a pair that is still pending, so a transfer sealed for the earlier public key can no
// longer be opened. The service must outlive the coroutine, which uses its members after each
// wait.
QCoro::Task<KeyExchangeResult<void>> KeyExchangeService::requestMasterKey() {
    const std::optional<QUuid> own = device_.deviceId();
    if (!own) {
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::noDeviceId));
    }
    // Futures are made before the co_await: GCC 12 destroys a lambda temporary inside a
    // co_await expression twice.
    QFuture<KeyCryptoResult<X25519KeyPair>> making = QtConcurrent::run(deps_.makeKeyPair);
    auto pair = co_await making;
    if (!pair) {
        co_return std::unexpected(keyExchangeCrypto(pair.error()));
    }
    // The public half is copied out before the pair is moved into pending_.
    const QByteArray publicKey(reinterpret_cast<const char*>(pair->publicKey.data()),
                               kKeyExchangePublicKeySize);
    // Stored before the key is posted, so the private half is already in place when a transfer can
    // first exist. If posting fails the pair stays, and the next request overwrites it.
    pending_ = std::move(*pair);

    // Built outside the co_await: GCC 12 miscompiles literals inside co_await expressions.
    const QString path = keyExchangePath(*own, "key-request");
    const QByteArray method("POST");
    cloud::JsonBody body = keyExchangeBody("public_key", encodeBase64(publicKey));
    auto request = co_await deps_.apiClient->makeRequest(path, method, std::move(body));
    if (!request) {
        co_return std::unexpected(KeyExchangeError::fromCloud(request.error()));
    }
    auto sent = co_await deps_.apiClient->request(std::move(*request), cloud::emptyResponse());
    if (!sent) {
        co_return std::unexpected(KeyExchangeError::fromCloud(sent.error()));
    }
    deps_.log(QString::fromLatin1(kKeyExchangePosted));
    co_return KeyExchangeResult<void>{};
}

// Has three outcomes: an error, an empty optional meaning nothing could be fetched yet, or the
// master key. A caller that polls should repeat only on the empty one.
QCoro::Task<KeyExchangeResult<std::optional<SecretBytes>>> KeyExchangeService::receiveMasterKey() {
    const std::optional<QUuid> own = device_.deviceId();
    if (!own) {
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::noDeviceId));
    }
    // Checked before going to the network: without the private half no transfer could be opened.
    if (!pending_) {
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::invalidPublicKey));
    }
    const QString path = keyExchangePath(*own, "key-transfer");
    const QByteArray method("GET");
    auto request = co_await deps_.apiClient->makeRequest(path, method);
    // Unlike in sendMasterKey, a request that cannot be built is no error here; it counts as
    // nothing fetched yet.
    if (!request) {
        co_return std::optional<SecretBytes>();
    }
    cloud::ResponseType<QString> type = keyExchangeTextMember("key_transfer");
    auto transfer = co_await deps_.apiClient->request(std::move(*request), std::move(type));
    if (!transfer) {
        // Nothing there yet, or the cloud cannot be reached: the caller asks again later.
        co_return std::optional<SecretBytes>();
    }
    const std::optional<QByteArray> blob = decodeStrictBase64(*transfer);
    // Exactly 32 bytes would be a public key with no envelope behind it, so at least 33 are
    // needed; whether the rest is long enough is for the envelope to judge.
    if (!blob || blob->size() <= kKeyExchangePublicKeySize) {
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::invalidKeyTransfer));
    }
    if (!pending_) {
        // Dropped while the read was on its way (the account's local removal).
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::invalidPublicKey));
    }
    // The worker gets copies, so clearing or replacing pending_ during the opening cannot touch
    // memory it is reading. The public key is kept to recognise the pair afterwards.
    const SecretBytes privateKey = pending_->privateKey;
    const X25519PublicKey openedWith = pending_->publicKey;
    QFuture<KeyExchangeResult<SecretBytes>> opening =
        QtConcurrent::run([privateKey, data = *blob] { return keyExchangeOpen(privateKey, data); });
    auto opened = co_await opening;
    // A failed opening leaves the pair pending, so a correct transfer for the same request can
    // still be received later.
    if (!opened) {
        co_return std::unexpected(opened.error());
    }
    // The box opened: this pair has served, whatever the length of what it held (unless a new
    // request replaced it meanwhile).
    if (pending_ && pending_->publicKey == openedWith) {
        pending_.reset();
    }
    // Checked after the pair is dropped: a box that opens but holds, say, 16 bytes ends in
    // invalidKeyLength and also uses up the pair, so a new request is needed.
    if (opened->size() != 32) {
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::invalidKeyLength));
    }
    deps_.log(QString::fromLatin1(kKeyExchangeReceived));
    co_return std::optional<SecretBytes>(std::move(*opened));
}

// Sends only to the device being paired at this moment, so a caller cannot have the master key
// sealed for some other id. The pairing is checked once, before the first wait.
QCoro::Task<KeyExchangeResult<void>> KeyExchangeService::sendMasterKey(QUuid target) {
    const std::optional<QUuid> paired = device_.pairingDevice();
    if (!paired || *paired != target) {
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::notPairingTarget));
    }
    // A copy taken before the first wait: the transfer goes on with this key even if the device's
    // cached one changes meanwhile.
    std::optional<SecretBytes> masterKey = device_.cachedMasterKey();
    if (!masterKey) {
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::noMasterKey));
    }
    const QString readPath = keyExchangePath(target, "key-request");
    const QByteArray get("GET");
    auto request = co_await deps_.apiClient->makeRequest(readPath, get);
    if (!request) {
        co_return std::unexpected(KeyExchangeError::fromCloud(request.error()));
    }
    // Reads the member that the target wrote with requestMasterKey, so the name has to match the
    // one used there.
    cloud::ResponseType<QString> type = keyExchangeTextMember("public_key");
    auto publicText = co_await deps_.apiClient->request(std::move(*request), std::move(type));
    if (!publicText) {
        co_return std::unexpected(KeyExchangeError::fromCloud(publicText.error()));
    }
    const std::optional<QByteArray> peer = decodeStrictBase64(*publicText);
    // The key comes from the server, so its length is checked here; a wrong one is then reported
    // as invalidPublicKey and not as a failure of the key primitives.
    if (!peer || peer->size() != kKeyExchangePublicKeySize) {
        co_return std::unexpected(KeyExchangeError::of(KeyExchangeErrorKind::invalidPublicKey));
    }
    // Everything is captured by value, so the worker touches neither this service nor its
    // dependencies. The master key is moved, which leaves no second copy in the coroutine. The
    // pair is made inside the worker for this one transfer, and its private half is gone when the
    // worker returns.
    QFuture<KeyExchangeResult<QByteArray>> sealing =
        QtConcurrent::run([key = std::move(*masterKey), peerKey = *peer,
                           makePair = deps_.makeKeyPair]() -> KeyExchangeResult<QByteArray> {
            auto pair = makePair();
            if (!pair) {
                return std::unexpected(keyExchangeCrypto(pair.error()));
            }
            return keyExchangeSeal(key, peerKey, *pair);
        });
    auto blob = co_await sealing;
    if (!blob) {
        co_return std::unexpected(blob.error());
    }
    // Posted under "key-response" but read by the receiver under "key-transfer"; what the two ends
    // share is the body's "key_transfer" member.
    const QString writePath = keyExchangePath(target, "key-response");
    const QByteArray post("POST");
    cloud::JsonBody body = keyExchangeBody("key_transfer", encodeBase64(*blob));
    auto built = co_await deps_.apiClient->makeRequest(writePath, post, std::move(body));
    if (!built) {
        co_return std::unexpected(KeyExchangeError::fromCloud(built.error()));
    }
    auto sent = co_await deps_.apiClient->request(std::move(*built), cloud::emptyResponse());
    if (!sent) {
        co_return std::unexpected(KeyExchangeError::fromCloud(sent.error()));
    }
    // Logs the target's id in upper case, unlike the lower case used in the paths, and nothing of
    // the key or the blob.
    deps_.log(QString::fromLatin1(kKeyExchangeSent) +
              target.toString(QUuid::WithoutBraces).toUpper());
    co_return KeyExchangeResult<void>{};
}

}  // namespace corvanta::desktop
