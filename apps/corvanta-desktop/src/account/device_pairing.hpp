#pragma once

// Pairing brings the account's master key to a device that lacks it from one that holds it.
// The holder asks for a pairing code, shows it with a QR code of the pairing link, and watches
// the account's devices; before the key leaves, the user confirms the requesting device by its
// name and a short fingerprint of its public key, and only that device is sent the key. The new
// device publishes its key request and waits for the key.

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "keys/key_exchange.hpp"
#include "keys/secret_store.hpp"

namespace corvanta::desktop {

class AccountManager;
class SyncKeyManager;

// Where this device keeps the account's master key: the encryption service in memory and the
// device's master-key store. Any thread may call it; the store's calls block, so they are made
// off the GUI thread.
class MasterKeyHomes {
  public:
    virtual ~MasterKeyHomes() = default;
    // Hands the key to the encryption service.
    virtual void installMasterKey(const SecretBytes& key) = 0;
    [[nodiscard]] virtual KeyStoreResult<void> storeMasterKey(const SecretBytes& key) = 0;
    [[nodiscard]] virtual KeyStoreResult<std::optional<SecretBytes>> loadMasterKey() = 0;
};

// What the holder's user confirms before the key is sent.
struct PairingRequest {
    QUuid deviceId;
    QString name;
    // The first 8 bytes of the SHA-256 of the device's public key, as four groups of four
    // hexadecimal digits.
    QString fingerprint;
};

// "corvanta://pair?device=<id>&code=<code>", both inserted as received.
[[nodiscard]] QString pairingLink(const QString& deviceId, const QString& code);
// The link as a QR code (error correction M, a quiet zone of 4 modules, 10 pixels a module);
// a null image when it cannot be encoded.
[[nodiscard]] QImage makePairingQRCode(const QString& deviceId, const QString& code);
[[nodiscard]] QString pairingFingerprint(const QByteArray& publicKey);

class DevicePairingViewModel : public QObject, private KeyExchangeDevice {
    Q_OBJECT
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY changed)
    Q_PROPERTY(bool isWaitingForPairing READ isWaitingForPairing NOTIFY changed)
    Q_PROPERTY(bool isPairing READ isPairing NOTIFY changed)
    Q_PROPERTY(bool pairingComplete READ pairingComplete NOTIFY changed)
    Q_PROPERTY(QString pairingCode READ pairingCodeText NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(QString requestFingerprint READ requestFingerprint NOTIFY changed)

  public:
    static constexpr int kMaxCycles = 60;
    static constexpr std::chrono::seconds kCycleWait{5};

    struct Dependencies {
        AccountManager* account = nullptr;
        SyncKeyManager* keys = nullptr;
        // Asks the user whether `request` may receive the master key.
        std::function<QCoro::Task<bool>(PairingRequest)> confirm;
        // Waits between cycles; a timer when empty.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
        // Where a received key is installed and stored; shared with the store's runs off the
        // GUI thread. None: a received key is only held by `keys`.
        std::shared_ptr<MasterKeyHomes> keyHomes;
        std::function<KeyCryptoResult<X25519KeyPair>()> makeKeyPair;
        // One log line; the key exchange's too.
        std::function<void(const QString&)> log;
    };

    explicit DevicePairingViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DevicePairingViewModel() override;

    [[nodiscard]] bool isGenerating() const { return isGenerating_; }
    [[nodiscard]] bool isWaitingForPairing() const { return isWaitingForPairing_; }
    [[nodiscard]] bool isPairing() const { return isPairing_; }
    [[nodiscard]] bool pairingComplete() const { return pairingComplete_; }
    [[nodiscard]] const std::optional<QString>& pairingCode() const { return pairingCode_; }
    [[nodiscard]] QString pairingCodeText() const { return pairingCode_.value_or(QString()); }
    [[nodiscard]] const QImage& qrCodeImage() const { return qrCodeImage_; }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return errorMessage_; }
    [[nodiscard]] QString errorMessageText() const { return errorMessage_.value_or(QString()); }
    // The new device's side: the fingerprint of the public key it posted, which the holder's
    // user compares before sending the key; empty until the key request is out.
    [[nodiscard]] const QString& requestFingerprint() const { return requestFingerprint_; }
    // Ends the watch at its next cycle.
    void stopWaiting();
    // Ends the reception at its next poll, before anything received is installed.
    void stopPairing() { receptionStopped_ = true; }
    // The device the watch handed the key to; none until then.
    [[nodiscard]] const std::optional<QUuid>& keySentTo() const { return keySentTo_; }

    // The holder's side: the code, then the watch.
    QCoro::Task<> generatePairingCode();
    // The new device's side; ignored while a reception runs.
    QCoro::Task<> startPairing();

  signals:
    void changed();

  private:
    std::optional<QUuid> deviceId() override;
    std::optional<SecretBytes> cachedMasterKey() override;
    std::optional<QUuid> pairingDevice() override { return confirmedDevice_; }
    QCoro::Task<> waitForNewDevice();
    void set(bool& field, bool value);

    Dependencies deps_;
    // The account manager read by the key exchange; null once it has gone.
    QPointer<AccountManager> account_;
    std::unique_ptr<KeyExchangeService> keyExchange_;
    bool isGenerating_ = false;
    bool isWaitingForPairing_ = false;
    bool isPairing_ = false;
    bool pairingComplete_ = false;
    std::optional<QString> pairingCode_;
    QImage qrCodeImage_;
    std::optional<QString> errorMessage_;
    QString requestFingerprint_;
    bool receptionStopped_ = false;
    std::optional<QUuid> keySentTo_;
    // The device the user confirmed; the key exchange sends to no other.
    std::optional<QUuid> confirmedDevice_;
    // Devices the user declined during this watch: not asked again.
    QSet<QUuid> declined_;
};

}  // namespace corvanta::desktop
