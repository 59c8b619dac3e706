#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace corvanta::desktop {

// A user's answer to an invitation; the raw texts are what the attendee status stores.
enum class AttendeeResponse { accepted, tentative, declined };

// "accepted", "tentative", "declined".
QString toText(AttendeeResponse response);

// What a provider calendar deletion answered: deleted, or still running at the provider and
// handed to the settlement monitor under the action's id.
struct ProviderCalendarDeletionResult {
    enum class Kind { pending, deleted };
    Kind kind = Kind::deleted;
    QUuid actionId;

    static ProviderCalendarDeletionResult pending(const QUuid& actionId) {
        return {Kind::pending, actionId};
    }
    static ProviderCalendarDeletionResult deleted() { return {Kind::deleted, QUuid()}; }

    friend bool operator==(const ProviderCalendarDeletionResult&,
                           const ProviderCalendarDeletionResult&) = default;
};

// Why a provider calendar deletion did not go through.
struct ProviderCalendarDeletionError {
    enum class Kind {
        providerRejected,
        enqueueFailed,
        cancelledByDisconnect,
        cancelledBeforeProviderAttempt,
    };
    Kind kind = Kind::enqueueFailed;
    // The provider's text of a rejection, when it gave one.
    std::optional<QString> providerText;

    // The user-facing text of the error.
    [[nodiscard]] QString description() const;

    friend bool operator==(const ProviderCalendarDeletionError&,
                           const ProviderCalendarDeletionError&) = default;
};

// The final outcome of a deletion that outlived its first wait.
struct ProviderCalendarDeletionSettlement {
    enum class Kind { failed, deleted };
    Kind kind = Kind::deleted;
    QString reason;

    static ProviderCalendarDeletionSettlement failed(QString reason) {
        return {Kind::failed, std::move(reason)};
    }
    static ProviderCalendarDeletionSettlement deleted() { return {Kind::deleted, QString()}; }

    friend bool operator==(const ProviderCalendarDeletionSettlement&,
                           const ProviderCalendarDeletionSettlement&) = default;
};

// The watches of calendar deletions still running at the provider, by action id. GUI thread
// only.
class CalendarDeletionSettlementMonitor {
  public:
    // One watch; its owner stops at the next wake once `cancelled` is set.
    struct Watch {
        bool cancelled = false;
    };

    static CalendarDeletionSettlementMonitor& shared();

    // Cancels the watch of the action, if any, and files `watch` in its place.
    void replace(const QUuid& actionId, std::shared_ptr<Watch> watch);
    // Removes the entry of the action when it is still `watch`.
    void remove(const QUuid& actionId, const std::shared_ptr<Watch>& watch);
    // Cancels every watch and forgets them all; no settlement is posted for them.
    void cancelAll();
    [[nodiscard]] qsizetype count() const { return tasks_.size(); }
    [[nodiscard]] bool contains(const QUuid& actionId) const { return tasks_.contains(actionId); }

  private:
    QHash<QUuid, std::shared_ptr<Watch>> tasks_;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::ProviderCalendarDeletionSettlement)
