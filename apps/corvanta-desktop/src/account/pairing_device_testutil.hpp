#pragma once

// One device of a pairing test: its account session over the fake cloud and its key manager.
// Its waits between pairing cycles hold until `release` finishes; after that they pass at once.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <string>

#include <QMutex>
#include <QMutexLocker>
#include <memory>
#include <optional>

#include "account/account_rig_testutil.hpp"
#include "account/device_pairing.hpp"
#include "account/sync_key_manager.hpp"

namespace corvanta::desktop::testing {

// A device id as the cloud's routes and documents spell it.
inline std::string pairingIdText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toStdString();
}

// A master-key store in memory and the key the encryption service was given.
class FakeMasterKeyHomes final : public MasterKeyHomes {
  public:
    void installMasterKey(const SecretBytes& key) override {
        QMutexLocker lock(&mutex_);
        installed_ = key;
    }
    KeyStoreResult<void> storeMasterKey(const SecretBytes& key) override {
        QMutexLocker lock(&mutex_);
        stored_ = key;
        return {};
    }
    KeyStoreResult<std::optional<SecretBytes>> loadMasterKey() override {
        QMutexLocker lock(&mutex_);
        return stored_;
    }

    [[nodiscard]] std::optional<SecretBytes> installed() const {
        QMutexLocker lock(&mutex_);
        return installed_;
    }
    [[nodiscard]] std::optional<SecretBytes> stored() const {
        QMutexLocker lock(&mutex_);
        return stored_;
    }
    void setStored(std::optional<SecretBytes> key) {
        QMutexLocker lock(&mutex_);
        stored_ = std::move(key);
    }

  private:
    mutable QMutex mutex_;
    std::optional<SecretBytes> installed_;
    std::optional<SecretBytes> stored_;
};

struct PairingDevice {
    AccountRig rig;
    SyncKeyManager keys;
    const std::shared_ptr<FakeMasterKeyHomes> keyHomes = std::make_shared<FakeMasterKeyHomes>();
    QPromise<void> release;
    QFuture<void> released = release.future();
    // How many waits between cycles have begun: a model in one has no request on its way.
    int waitsBegun = 0;

    // `base`: the cloud of another device (empty: a cloud of its own).
    PairingDevice(const QString& base, const QUuid& id) {
        release.start();
        if (!base.isEmpty()) {
            rig.base = base;
        }
        rig.registeredDevice(id);
    }
    PairingDevice(const PairingDevice&) = delete;
    PairingDevice& operator=(const PairingDevice&) = delete;
    // A device whose model waits on `released` finishes it in its own destructor first, while
    // the model is still there to resume.
    ~PairingDevice() { finishRelease(); }

    void finishRelease() {
        if (!released.isFinished()) {
            release.finish();
        }
    }

    // The wait between cycles that `release` ends.
    [[nodiscard]] std::function<QCoro::Task<>(std::chrono::milliseconds)> waitUntilReleased() {
        return [this](std::chrono::milliseconds) -> QCoro::Task<> {
            ++waitsBegun;
            QFuture<void> wait = released;
            co_await wait;
        };
    }
};

}  // namespace corvanta::desktop::testing
