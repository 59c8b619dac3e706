#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace corvanta::desktop {

class ChangeCenter;

inline const QString kKeyTransferRequested = QStringLiteral("app.push.keyTransferRequested");

// What a remote payload can set going. There is no push service on Linux; the same dispatch
// also serves notifications of the application that carry no known type.
struct RemotePayloadHooks {
    std::function<bool()> syncRunning;
    std::function<void()> startSync;
    // Receives "app.push.keyTransferRequested" with the whole payload as user info.
    ChangeCenter* changes = nullptr;
    // This device's identifier from the stored credentials.
    std::function<std::optional<QUuid>()> storedDeviceId;
    std::function<void(const QString& reason)> startForcedRemoval;
};

// Acts on a payload by its "type" ("sync" when absent or not text): starts synchronisation,
// posts a key-transfer request, or removes the account's local data when this device was
// removed or the account deleted; anything else is logged and ignored.
void handleRemotePayload(const QVariantMap& payload, const RemotePayloadHooks& hooks);

}  // namespace corvanta::desktop
