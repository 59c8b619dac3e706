/*
 * Decides how a device comes by its master key and carries that decision out. `evaluate` tries the
 * local store, then the cloud's list of wrapped copies, and falls back to a fresh key; its outcome
 * tells the caller whether `completeFirstTimeSetup` or `unlock` comes next. Both of those end in
 * `storeAndInstall`, so a key reaches the running application after the store has accepted it.
 * Blocking work runs on worker threads, and each step that fails ends the coroutine with an error
 * naming its stage.
 */
#include "keys/encryption_bootstrap.hpp"

#include "corvanta/envelope.hpp"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanta::desktop {

corvanta_base::error::Format error_format(EncryptionBootstrapErrorKind kind) noexcept {
    using corvanta_base::error::prefixed;
    switch (kind) {
        case EncryptionBootstrapErrorKind::keychainFailure:
            return prefixed("Couldn't access the keyring: ");
        case EncryptionBootstrapErrorKind::randomBytesFailure:
            return prefixed("Couldn't generate a fresh master key: ");
        case EncryptionBootstrapErrorKind::networkFailure:
            return prefixed("Couldn't reach the server: ");
        // Gets no prefix, because its message is already the full text taken from the recovery
        // code error.
        case EncryptionBootstrapErrorKind::recoveryCode:
            break;
    }
    return corvanta_base::error::kPlain;
}

EncryptionBootstrapError EncryptionBootstrapError::of(EncryptionBootstrapErrorKind kind,
                                                      std::string message) {
    EncryptionBootstrapError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

// Keeps the original kind beside the text, so a caller can tell a code that failed to unwrap from
// one that is malformed without parsing the message.
EncryptionBootstrapError EncryptionBootstrapError::from(const RecoveryCodeError& failure) {
    EncryptionBootstrapError error =
        of(EncryptionBootstrapErrorKind::recoveryCode, failure.display());
    error.recoveryCodeKind = failure.kind;
    return error;
}

namespace {

using BootstrapKind = EncryptionBootstrapErrorKind;

struct EncryptionBootstrapFresh {
    SecretBytes key;
    QString code;
};

// A new master key and recovery code (worker thread).
EncryptionBootstrapResult<EncryptionBootstrapFresh> encryptionBootstrapFresh() {
    auto key = corvanta_core::generate_master_key();
    if (!key) {
        return std::unexpected(
            EncryptionBootstrapError::of(BootstrapKind::randomBytesFailure, key.error().display()));
    }
    EncryptionBootstrapFresh fresh{SecretBytes(*key), {}};
    // The wipe has to follow the construction of `fresh`, which reads these bytes.
    wipe(std::span<std::uint8_t>(*key));
    auto code = RecoveryCode::generate();
    if (!code) {
        return std::unexpected(EncryptionBootstrapError::of(BootstrapKind::randomBytesFailure,
                                                            code.error().display()));
    }
    fresh.code = *code;
    return fresh;
}

}  // namespace

QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> EncryptionBootstrap::evaluate() {
    // The worker holds its own shared pointer rather than `this`, so the store stays alive for as
    // long as the load runs.
    std::shared_ptr<MasterKeyStore> keys = deps_.keys;
    // Futures are made before the co_await: GCC 12 destroys a lambda temporary inside a
    // co_await expression twice.
    QFuture<KeyStoreResult<std::optional<SecretBytes>>> loading =
        QtConcurrent::run([keys] { return keys->loadMasterKey(); });
    auto stored = co_await loading;
    // The result has two layers: a failed read stops here, while a successful read without a key
    // goes on to the cloud. Merging the two would make a device whose keyring is unavailable look
    // like a new one.
    if (!stored) {
        co_return std::unexpected(
            EncryptionBootstrapError::of(BootstrapKind::keychainFailure, stored.error().display()));
    }
    if (*stored) {
        deps_.initializeEncryption(**stored);
        co_return EncryptionBootstrapOutcome{};
    }

    auto listed = co_await deps_.keysClient->list();
    if (!listed) {
        co_return std::unexpected(
            EncryptionBootstrapError::of(BootstrapKind::networkFailure, listed.error().display()));
    }
    // One listed copy of whatever kind is enough to rule out a fresh key. An account with just a
    // passphrase copy gets `unlock`, with that copy in `methods`.
    if (!listed->isEmpty()) {
        EncryptionBootstrapOutcome outcome;
        outcome.kind = EncryptionBootstrapOutcome::Kind::unlock;
        outcome.methods = std::move(*listed);
        co_return outcome;
    }

    // The account's first device: nothing is stored or sent until the user confirms.
    QFuture<EncryptionBootstrapResult<EncryptionBootstrapFresh>> making =
        QtConcurrent::run(&encryptionBootstrapFresh);
    auto fresh = co_await making;
    if (!fresh) {
        co_return std::unexpected(fresh.error());
    }
    EncryptionBootstrapOutcome outcome;
    outcome.kind = EncryptionBootstrapOutcome::Kind::firstTimeSetup;
    outcome.masterKey = std::move(fresh->key);
    outcome.recoveryCode = std::move(fresh->code);
    co_return outcome;
}

QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>
EncryptionBootstrap::completeFirstTimeSetup(SecretBytes masterKey, QString recoveryCode) {
    // Both values are captured by copy, since `masterKey` is needed again once the wrapped copy
    // has been claimed.
    QFuture<RecoveryCodeResult<QByteArray>> wrapping = QtConcurrent::run(
        [masterKey, recoveryCode] { return RecoveryCode::wrap(masterKey, recoveryCode); });
    auto wrapped = co_await wrapping;
    if (!wrapped) {
        co_return std::unexpected(EncryptionBootstrapError::from(wrapped.error()));
    }
    // The cloud's copy first: a key stored here without it could not be recovered elsewhere.
    auto claimed =
        co_await deps_.keysClient->claim(cloud::WrappedKeyKind::recoveryCode, *wrapped, 1);
    // This covers a request that failed. A request that worked but lost the claim is a plain
    // false, handled below.
    if (!claimed) {
        co_return std::unexpected(
            EncryptionBootstrapError::of(BootstrapKind::networkFailure, claimed.error().display()));
    }
    if (!*claimed) {
        // Another device of the account placed its copy first: this key is dropped.
        masterKey.clear();
        // The local store is still empty here, so this run goes on to the cloud's list and, with
        // the winner's copy in it, returns `unlock`.
        co_return co_await evaluate();
    }
    // If this fails, the claim already made stays in the cloud. The next `evaluate` then finds
    // that copy listed, and the recovery code from setup opens it.
    auto stored = co_await storeAndInstall(std::move(masterKey));
    if (!stored) {
        co_return std::unexpected(stored.error());
    }
    co_return EncryptionBootstrapOutcome{};
}

QCoro::Task<EncryptionBootstrapResult<void>> EncryptionBootstrap::unlock(QString recoveryCode) {
    auto copy = co_await deps_.keysClient->fetch(cloud::WrappedKeyKind::recoveryCode);
    if (!copy) {
        co_return std::unexpected(
            EncryptionBootstrapError::of(BootstrapKind::networkFailure, copy.error().display()));
    }
    // The code is passed on as typed; checking its form is left to `RecoveryCode::unwrap`, so a
    // malformed code is reported after the fetch has succeeded.
    QFuture<RecoveryCodeResult<SecretBytes>> opening = QtConcurrent::run(
        [blob = copy->blob, recoveryCode] { return RecoveryCode::unwrap(blob, recoveryCode); });
    auto opened = co_await opening;
    if (!opened) {
        co_return std::unexpected(EncryptionBootstrapError::from(opened.error()));
    }
    co_return co_await storeAndInstall(std::move(*opened));
}

// Shared last step of setup and unlock. Storing comes before installing, so a keyring failure
// leaves the application without a key it would lose at the next start.
QCoro::Task<EncryptionBootstrapResult<void>> EncryptionBootstrap::storeAndInstall(SecretBytes key) {
    std::shared_ptr<MasterKeyStore> keys = deps_.keys;
    QFuture<KeyStoreResult<void>> storing =
        QtConcurrent::run([keys, key] { return keys->storeMasterKey(key); });
    auto stored = co_await storing;
    if (!stored) {
        co_return std::unexpected(
            EncryptionBootstrapError::of(BootstrapKind::keychainFailure, stored.error().display()));
    }
    deps_.initializeEncryption(key);
    co_return EncryptionBootstrapResult<void>{};
}

}  // namespace corvanta::desktop
