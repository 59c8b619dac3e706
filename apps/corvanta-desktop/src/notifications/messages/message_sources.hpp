#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "notifications/quiet_hours.hpp"

namespace corvanta::desktop {

// One provider the user has connected for mail or messaging, as a Focus filter names it.
struct MessageSourceEntity {
    // The source's slug, lower-cased.
    QString id;
    QString name;

    friend bool operator==(const MessageSourceEntity&, const MessageSourceEntity&) = default;
};

inline const QString kMessageSourceTypeName = QStringLiteral("Message Source");

// The choosable sources, read afresh from the data manager's published channels and
// connections on every call. Owner's thread only.
class MessageSourceQuery {
  public:
    MessageSourceQuery(std::function<QList<Channel>()> channels,
                       std::function<QList<Connection>()> connections);

    // One entity per provider with an enabled "email" or "messages" channel whose connection
    // is known, by name (case-insensitive, in the user's locale).
    [[nodiscard]] QList<MessageSourceEntity> suggestedEntities() const;
    // The suggested entities whose ids are given, in suggested order; unknown ids dropped.
    [[nodiscard]] QList<MessageSourceEntity> entities(const QStringList& ids) const;

  private:
    std::function<QList<Channel>()> channels_;
    std::function<QList<Connection>()> connections_;
};

// What the Focus settings would show for a configured filter.
struct FocusFilterDisplay {
    QString title;
    QString subtitle;

    friend bool operator==(const FocusFilterDisplay&, const FocusFilterDisplay&) = default;
};

// The filter a Focus attaches to message notifications: silence them all, or let only the
// chosen sources through. This desktop has no system Focus to run it; the logic is kept so
// that a Focus-like switch can apply it through the store.
struct MessageFocusFilterIntent {
    static inline const QString kTitle = QStringLiteral("Filter Corvanta Notifications");
    static inline const QString kMutesAllTitle =
        QStringLiteral("Silence all message notifications");
    static inline const QString kAllowedSourcesTitle = QStringLiteral("Allow notifications from");

    bool mutesAllMessages = false;
    std::optional<QList<MessageSourceEntity>> allowedSources;

    [[nodiscard]] FocusFilterDisplay display() const;
    // The flag and the lower-cased slugs of the chosen sources (absent when none).
    [[nodiscard]] FocusMessageFilter filter() const;
    // Saves the filter, which clears the stored one when it is empty; the store announces it.
    void perform(FocusFilterStore& store) const;
};

}  // namespace corvanta::desktop
