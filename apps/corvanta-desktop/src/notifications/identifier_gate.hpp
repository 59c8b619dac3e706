#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>

namespace corvanta::desktop {

// Serialises deliveries per request identifier: a second delivery of an identifier starts
// only once the first has released it, waiters first come, first served; different
// identifiers never wait for each other. Owner's thread only.
class NotificationIdentifierGate {
  public:
    // Runs `granted` once the caller holds `identifier`: at once when it is free, else when
    // every earlier holder has released it. Each grant is followed by exactly one `release`.
    void acquire(const QString& identifier, std::function<void()> granted);
    // Passes the identifier to its oldest waiter, or frees it.
    void release(const QString& identifier);

    [[nodiscard]] bool isBusy(const QString& identifier) const {
        return busy_.contains(identifier);
    }
    [[nodiscard]] qsizetype waiterCount(const QString& identifier) const;

  private:
    QSet<QString> busy_;
    QHash<QString, std::deque<std::function<void()>>> waiters_;
};

}  // namespace corvanta::desktop
