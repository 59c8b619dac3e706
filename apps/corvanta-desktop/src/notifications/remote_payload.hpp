#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <optional>

namespace corvanta::desktop {

class ChangeCenter;

inline const QString kKeyTransferRequested = QStringLiteral("app.push.keyTransferRequested");

// What a remote payload can set going. There is no push service on Linux; the same dispatch
// also serves notifications of the application that carry no known type.
class RemotePayloadHooks {
  public:
    virtual ~RemotePayloadHooks() = default;
    [[nodiscard]] virtual bool syncRunning() = 0;
    virtual void startSync() = 0;
    // Receives "app.push.keyTransferRequested" with the whole payload as user info.
    [[nodiscard]] virtual ChangeCenter& changes() = 0;
    // This device's identifier from the stored credentials.
    [[nodiscard]] virtual std::optional<QUuid> storedDeviceId() = 0;
    // "device_removed" or "account_deleted".
    virtual void startForcedRemoval(const QString& reason) = 0;
};

// Acts on a payload by its "type" ("sync" when absent or not text): starts synchronisation,
// posts a key-transfer request, or removes the account's local data when this device was
// removed or the account deleted; anything else is logged and ignored. Without `hooks` the
// payload is only logged.
void handleRemotePayload(const QVariantMap& payload, RemotePayloadHooks* hooks);

}  // namespace corvanta::desktop
