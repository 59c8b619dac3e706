#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// A time-interval trigger: the request shows this many seconds after it was added. None of
// the application's requests repeat. A writer that knows the moment sets `date` too: the
// request then shows at that wall-clock moment however late it was added, and two triggers
// with dates compare by their dates alone (a rebuilt request of an unchanged reminder has a
// different interval but the same moment).
struct NotificationTrigger {
    double seconds = 0.0;
    std::optional<Instant> date;

    friend bool operator==(const NotificationTrigger&, const NotificationTrigger&) = default;
};

enum class InterruptionLevel { active, timeSensitive };

// One notification as the writers build it. `userInfo` holds texts only.
struct NotificationRequest {
    QString identifier;
    QString title;
    QString subtitle;
    QString body;
    std::optional<int> badge;
    QString categoryIdentifier;
    QString threadIdentifier;
    std::optional<QString> targetContentIdentifier;
    // The default sound when set; the only sound the application uses.
    bool defaultSound = true;
    QVariantMap userInfo;
    std::optional<NotificationTrigger> trigger;
    std::optional<InterruptionLevel> interruptionLevel;
    // A picture shown with the notification: a PNG file of the attachment folder. Takes no
    // part in equivalence.
    std::optional<QString> attachmentPath;
};

// Both absent, or both present with equal dates (both with a date) or equal intervals (neither
// with one).
[[nodiscard]] bool triggersAreEquivalent(const std::optional<NotificationTrigger>& a,
                                         const std::optional<NotificationTrigger>& b);
// Identifier, trigger, title, subtitle, body, badge, category, thread, target content, sound
// and user info agree; the interruption level takes no part.
[[nodiscard]] bool requestsAreEquivalent(const NotificationRequest& a,
                                         const NotificationRequest& b);

// One action button of a category. A text-input action asks for a reply.
struct NotificationAction {
    QString identifier;
    QString title;
    bool foreground = false;
    bool textInput = false;
    QString textInputButtonTitle;
    QString textInputPlaceholder;

    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;

    friend bool operator==(const NotificationCategory&, const NotificationCategory&) = default;
};

// The user's answer to a delivered notification: its request, the action taken
// (`kDefaultActionIdentifier` for a click on the notification itself) and, for a reply, the
// typed text.
struct NotificationResponse {
    QString requestIdentifier;
    QString actionIdentifier;
    QVariantMap userInfo;
    std::optional<QString> text;
};

inline const QString kDefaultActionIdentifier = QStringLiteral("default");

}  // namespace corvanta::desktop
