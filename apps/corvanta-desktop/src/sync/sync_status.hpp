#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

namespace corvanta_core {
struct SyncStatus;
}

namespace corvanta::desktop {

// The sync service's coarse state for the screens. `attempt` belongs to `reconnecting` and
// `message` to `error`; the other cases carry nothing and compare by case alone.
class SyncServiceStatus {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(int attempt MEMBER attempt)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString activityLabel READ activityLabelText)

  public:
    enum class Kind { reconnecting, error, idle, connecting, syncing, uploading, connected };
    Q_ENUM(Kind)

    Kind kind = Kind::idle;
    int attempt = 0;
    QString message;

    static SyncServiceStatus of(Kind kind) { return SyncServiceStatus{kind, 0, {}}; }
    static SyncServiceStatus reconnectingAttempt(int attempt) {
        return SyncServiceStatus{Kind::reconnecting, attempt, {}};
    }
    static SyncServiceStatus failed(QString message) {
        return SyncServiceStatus{Kind::error, 0, std::move(message)};
    }
    // The core's status: reconnecting always carries 1; nothing maps to `uploading`.
    static SyncServiceStatus fromCore(const corvanta_core::SyncStatus& status);

    // "idle", "reconnecting(1)", "error(\"text\")".
    [[nodiscard]] QString description() const;
    // The line of the sync background activity; none for the quiet states.
    [[nodiscard]] std::optional<QString> activityLabel() const;
    [[nodiscard]] QString activityLabelText() const { return activityLabel().value_or(QString()); }
    // Idle or connected: nothing is moving.
    [[nodiscard]] bool isSettled() const { return kind == Kind::idle || kind == Kind::connected; }

    friend bool operator==(const SyncServiceStatus& a, const SyncServiceStatus& b) {
        if (a.kind != b.kind) {
            return false;
        }
        if (a.kind == Kind::reconnecting) {
            return a.attempt == b.attempt;
        }
        if (a.kind == Kind::error) {
            return a.message == b.message;
        }
        return true;
    }
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::SyncServiceStatus)
