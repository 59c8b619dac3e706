#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "notifications/notification_request.hpp"

namespace corvanta::desktop {

// Where requests go to be shown: the desktop's notification service in the application
// (`Notifier`), a recording fake in tests. Called on the owner's thread only.
class NotificationCenter {
  public:
    // Called once with no value when the request was accepted (a timed one: scheduled), or
    // with the reason it was not.
    using Completion = std::function<void(std::optional<QString> error)>;

    virtual ~NotificationCenter() = default;
    // A request with the identifier of a pending or delivered one replaces it.
    virtual void add(const NotificationRequest& request, Completion done) = 0;
    virtual void removePending(const QStringList& identifiers) = 0;
    virtual void removeDelivered(const QStringList& identifiers) = 0;
    [[nodiscard]] virtual QList<NotificationRequest> pendingRequests() const = 0;
    [[nodiscard]] virtual QList<NotificationRequest> deliveredRequests() const = 0;
    // The whole set of categories, replacing the previous one.
    virtual void setCategories(const QList<NotificationCategory>& categories) = 0;
};

}  // namespace corvanta::desktop
