#pragma once

// The pairing screens' controllers. A device without the account key (from the unlock screen)
// posts its key request, shows the fingerprint of the key it posted and waits for the master
// key. A device that holds the key (from the devices settings) shows a pairing code with its
// QR code, watches the account's devices, and asks its user to approve a requesting device by
// its name and fingerprint before the key leaves. Each run has a pairing model of its own,
// kept alive until its work has ended.

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPromise>
#include <QQuickPaintedItem>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "account/device_pairing.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Makes the module "Corvanta.Pairing" (and "Corvanta.Ui") known to an engine.
void installPairingScreens(QQmlEngine& engine);

struct PairingScreenServices {
    AccountManager* account = nullptr;
    SyncKeyManager* keys = nullptr;
    // Where a received key is installed and stored, and the holder's key is read when it is
    // not in memory; shared with the runs off the GUI thread. None: nothing is stored or read.
    std::shared_ptr<MasterKeyHomes> keyHomes;
    // Waits between the pairing's cycles; a timer when empty.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
    std::function<KeyCryptoResult<X25519KeyPair>()> makeKeyPair;
    std::function<void(const QString&)> log;
};

// The new device's side.
class NewDevicePairingController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(NewDevicePairingController)
    QML_UNCREATABLE("the start-up screen makes it")
    // "idle", "waiting" (the request is out, or going out), "paired" or "failed".
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

  public:
    // `paired` runs once the key is installed and stored on this device.
    NewDevicePairingController(PairingScreenServices services, std::function<void()> paired,
                               QObject* parent = nullptr);
    ~NewDevicePairingController() override;

    [[nodiscard]] QString phase() const;
    [[nodiscard]] QString fingerprint() const;
    [[nodiscard]] QString errorMessage() const;

    // Posts a new key request and waits for the key; a running attempt is stopped first.
    Q_INVOKABLE void start();
    // Stops waiting; a key arriving afterwards is not installed.
    Q_INVOKABLE void cancel();

  signals:
    void stateChanged();

  private:
    QCoro::Task<> run(std::shared_ptr<DevicePairingViewModel> model);

    PairingScreenServices services_;
    std::function<void()> paired_;
    std::shared_ptr<DevicePairingViewModel> model_;
};

// The side of the device that holds the key.
class HolderPairingController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(HolderPairingController)
    QML_UNCREATABLE("the devices page makes it")
    // "idle", "preparing" (the key and the code), "waiting" (the code shown, the devices
    // watched), "confirm" (a device asks for the key), "sent", "ended" (no device asked in
    // time) or "failed".
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY stateChanged)
    Q_PROPERTY(QImage qrCode READ qrCode NOTIFY stateChanged)
    Q_PROPERTY(QString requestName READ requestName NOTIFY stateChanged)
    Q_PROPERTY(QString requestFingerprint READ requestFingerprint NOTIFY stateChanged)
    Q_PROPERTY(QString sentTo READ sentTo NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

  public:
    static constexpr const char* kNoKey = "This device doesn't hold the account's key.";

    explicit HolderPairingController(PairingScreenServices services, QObject* parent = nullptr);
    ~HolderPairingController() override;

    [[nodiscard]] QString phase() const { return phase_; }
    [[nodiscard]] QString pairingCode() const;
    [[nodiscard]] QImage qrCode() const;
    [[nodiscard]] QString requestName() const { return request_ ? request_->name : QString(); }
    [[nodiscard]] QString requestFingerprint() const {
        return request_ ? request_->fingerprint : QString();
    }
    [[nodiscard]] QString sentTo() const { return sentTo_; }
    [[nodiscard]] QString errorMessage() const { return errorMessage_; }

    // A new code and a new watch; a running one is closed first.
    Q_INVOKABLE void open();
    // The user's answer to the device asking now.
    Q_INVOKABLE void approve();
    Q_INVOKABLE void decline();
    // Ends the watch; a device asking now is declined.
    Q_INVOKABLE void close();

  signals:
    void stateChanged();

  private:
    QCoro::Task<> run(std::shared_ptr<DevicePairingViewModel> model);
    QCoro::Task<bool> confirm(PairingRequest request);
    void answer(bool yes);
    void setPhase(const QString& phase);

    PairingScreenServices services_;
    std::shared_ptr<DevicePairingViewModel> model_;
    QString phase_ = QStringLiteral("idle");
    std::optional<PairingRequest> request_;
    std::shared_ptr<QPromise<bool>> answer_;
    QString sentTo_;
    QString errorMessage_;
};

// A QR code drawn sharp at any size: each module a square, no smoothing.
class PairingCodeImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

  public:
    explicit PairingCodeImage(QQuickItem* parent = nullptr);
    [[nodiscard]] QImage image() const { return image_; }
    void setImage(const QImage& image);
    void paint(QPainter* painter) override;

  signals:
    void imageChanged();

  private:
    QImage image_;
};

}  // namespace corvanta::desktop
