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

#include "account/account_rig_testutil.hpp"
#include "account/sync_key_manager.hpp"

namespace corvanta::desktop::testing {

// A device id as the cloud's routes and documents spell it.
inline std::string pairingIdText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toStdString();
}

struct PairingDevice {
    AccountRig rig;
    SyncKeyManager keys;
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
