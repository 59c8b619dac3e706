#pragma once

// How this device gets the account master key before sync starts: the key in the device's
// store; or, when the cloud holds no wrapped copy, a brand-new key with a recovery code for the
// setup screen (nothing stored or sent until the user confirms); or the unlock screen. The
// master key stays in `SecretBytes` here and in the encryption service: screens get the
// recovery code's display text, never the key. Coroutines on the GUI thread; the key store,
// key generation and the recovery code's derivations run on worker threads.

#include "base/error.hpp"
#include "cloud/wrapped_key_client.hpp"
#include "keys/master_key_store.hpp"
#include "keys/recovery_code.hpp"
#include "keys/secret_bytes.hpp"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::desktop {

enum class EncryptionBootstrapErrorKind {
    keychainFailure,
    randomBytesFailure,
    networkFailure,
    // A recovery code error passed on unchanged: message is its text, `recoveryCodeKind` its kind.
    recoveryCode,
};
[[nodiscard]] corvanta_base::error::Format error_format(EncryptionBootstrapErrorKind kind) noexcept;
struct EncryptionBootstrapError : corvanta_base::error::Error<EncryptionBootstrapErrorKind> {
    std::optional<RecoveryCodeErrorKind> recoveryCodeKind;
    [[nodiscard]] QString description() const { return QString::fromStdString(display()); }
    [[nodiscard]] static EncryptionBootstrapError of(EncryptionBootstrapErrorKind kind,
                                                     std::string message);
    [[nodiscard]] static EncryptionBootstrapError from(const RecoveryCodeError& error);
};

struct EncryptionBootstrapOutcome {
    enum class Kind { ready, firstTimeSetup, unlock };
    Kind kind = Kind::ready;
    // firstTimeSetup: the new key and code.
    SecretBytes masterKey;
    QString recoveryCode;
    // unlock: the copies the cloud listed, in its order, never empty.
    QList<cloud::WrappedKeySummary> methods;
};

template <class T>
using EncryptionBootstrapResult = std::expected<T, EncryptionBootstrapError>;

class EncryptionBootstrap {
  public:
    struct Dependencies {
        std::shared_ptr<cloud::WrappedKeyClientProtocol> keysClient;
        std::shared_ptr<MasterKeyStore> keys;
        // Installs a master key in the running application (the encryption service).
        std::function<void(const SecretBytes&)> initializeEncryption;
    };

    explicit EncryptionBootstrap(Dependencies dependencies) : deps_(std::move(dependencies)) {}

    [[nodiscard]] QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> evaluate();
    // Claims the recovery-code copy of a setup outcome's key, then stores and installs the key;
    // a lost claim stores nothing and evaluates again.
    [[nodiscard]] QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>
    completeFirstTimeSetup(SecretBytes masterKey, QString recoveryCode);
    // Opens the cloud's recovery-code copy with the typed code, then stores and installs it.
    [[nodiscard]] QCoro::Task<EncryptionBootstrapResult<void>> unlock(QString recoveryCode);

  private:
    QCoro::Task<EncryptionBootstrapResult<void>> storeAndInstall(SecretBytes key);

    Dependencies deps_;
};

}  // namespace corvanta::desktop
