/*
 * Maps the type of a payload to at most one action on the hooks: starting a sync, posting a change
 * or starting a forced removal. It keeps no state between calls and asks the hooks for the current
 * sync state and device identifier each time they matter.
 */
#include "notifications/remote_payload.hpp"

#include "live/change_center.hpp"
#include "models/uuid_text.hpp"
#include "notifications/notifications_log.hpp"

namespace corvanta::desktop {

void handleRemotePayload(const QVariantMap& payload, RemotePayloadHooks* hooks) {
    const QVariant typeValue = payload.value(QStringLiteral("type"));
    // A number under "type" also falls back to "sync", but an empty text is still text and ends in
    // the unknown branch.
    const QString type =
        typeValue.typeId() == QMetaType::QString ? typeValue.toString() : QStringLiteral("sync");
    if (type == QLatin1String("sync") || type == QLatin1String("changeset")) {
        qCInfo(lcNotifications).noquote()
            << "[Push] Triggering sync for notification type:" << type;
        // With a sync already active the payload is only logged; nothing is queued here for later.
        if (hooks != nullptr && hooks->syncRunning()) {
            qCInfo(lcNotifications).noquote()
                << "[SyncService] Sync already active, push notification noted";
        } else if (hooks != nullptr) {
            hooks->startSync();
        }
    } else if (type == QLatin1String("key_transfer")) {
        qCInfo(lcNotifications).noquote() << "[Push] Key transfer notification received";
        if (hooks != nullptr) {
            hooks->changes().post(
                {.name = kKeyTransferRequested, .userInfo = payload, .object = {}});
        }
    } else if (type == QLatin1String("device_removed")) {
        qCInfo(lcNotifications).noquote() << "[Push] Device removed notification";
        // Null hooks give no identifier, so the comparison below also guarantees that `hooks` is
        // set when removal starts.
        const auto own = hooks != nullptr ? hooks->storedDeviceId() : std::nullopt;
        const QVariant removed = payload.value(QStringLiteral("device_id"));
        const auto removedId =
            removed.typeId() == QMetaType::QString ? parseUuid(removed.toString()) : std::nullopt;
        // Removal needs two identifiers that are present and equal; a missing or malformed
        // "device_id" takes the ignoring branch.
        if (own && removedId && *own == *removedId) {
            hooks->startForcedRemoval(QStringLiteral("device_removed"));
        } else {
            qCInfo(lcNotifications).noquote()
                << "[Push] Ignoring device removal for a different device";
        }
    } else if (type == QLatin1String("account_deleted")) {
        qCInfo(lcNotifications).noquote() << "[Push] Account deleted notification";
        if (hooks != nullptr) {
            // No device identifier is compared here, since the deletion concerns the account and
            // not one device.
            hooks->startForcedRemoval(QStringLiteral("account_deleted"));
        }
    } else {
        qCInfo(lcNotifications).noquote() << "[Push] Unknown notification type:" << type;
    }
}

}  // namespace corvanta::desktop
