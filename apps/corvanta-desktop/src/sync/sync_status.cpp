/*
 * Translates the core's sync status into the value the screens use, and turns that value into
 * text. Data flows one way: fromCore picks the case and fills the one field belonging to it, then
 * description and activityLabel read `kind` first and touch `attempt` or `message` only for their
 * own case. The functions share no state beyond the object itself, so they can be called in any
 * order.
 */
#include "sync/sync_status.hpp"

#include "corvanta/sync_observer.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace corvanta::desktop {

// The attempt is clamped before the cast to int: 0 becomes 1, and 3000000000 becomes 2147483647
// instead of turning negative.
SyncServiceStatus SyncServiceStatus::fromCore(const corvanta_core::SyncStatus& status) {
    using C = corvanta_core::SyncStatusKind;
    switch (status.kind) {
        case C::Idle:
            return of(Kind::idle);
        case C::Connecting:
            return of(Kind::connecting);
        case C::Reconnecting:
            // The engine's count of failed attempts, as its log gives it.
            return reconnectingAttempt(static_cast<int>(
                std::clamp<std::uint32_t>(status.attempt, 1, static_cast<std::uint32_t>(INT_MAX))));
        case C::Syncing:
            return of(Kind::syncing);
        case C::Connected:
            return of(Kind::connected);
        case C::Error:
            return failed(QString::fromStdString(status.message));
    }
    // Reached only for a kind that has no case above; it is treated as idle.
    return of(Kind::idle);
}

QString SyncServiceStatus::description() const {
    switch (kind) {
        case Kind::reconnecting:
            return QStringLiteral("reconnecting(%1)").arg(attempt);
        case Kind::error:
            return QStringLiteral("error(\"%1\")").arg(message);
        case Kind::idle:
            return QStringLiteral("idle");
        case Kind::connecting:
            return QStringLiteral("connecting");
        case Kind::syncing:
            return QStringLiteral("syncing");
        case Kind::uploading:
            return QStringLiteral("uploading");
        case Kind::connected:
            return QStringLiteral("connected");
    }
    return {};
}

// No label means there is no activity to show, and activityLabelText turns that into an empty
// string for the property.
std::optional<QString> SyncServiceStatus::activityLabel() const {
    switch (kind) {
        case Kind::connecting:
            return QStringLiteral("Connecting\u2026");
        case Kind::reconnecting:
            return QStringLiteral("Reconnecting (attempt %1)\u2026").arg(attempt);
        case Kind::syncing:
            return QStringLiteral("Syncing\u2026");
        case Kind::uploading:
            return QStringLiteral("Uploading changes\u2026");
        case Kind::idle:
        case Kind::connected:
        case Kind::error:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace corvanta::desktop

#include "moc_sync_status.cpp"
