#pragma once

// The stored form of an inbox filter: its kind and the keys of the records it names, kept as
// JSON inside saved views and resolved again against the records known at the time.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "models/capability.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/message_filter.hpp"

namespace corvanta::desktop {

struct SerializableMessageFilter {
    enum class Kind {
        all,
        capability,
        source,
        channel,
        channelLabel,
        unread,
        priority,
        snoozed,
        trash,
        obligation
    };

    Kind kind = Kind::all;
    // A capability's slug, a source's id in lower case, or an obligation's text form.
    std::optional<QString> identifier;
    std::optional<QUuid> channelId;
    // The label's provider id.
    std::optional<QString> labelExternalId;

    SerializableMessageFilter() = default;
    explicit SerializableMessageFilter(const MessageFilter& filter);

    // One JSON object: "kind" always, the others only when present; "channelId" in upper
    // case. Keys other than the four are ignored when read, null reads as absent.
    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static std::expected<SerializableMessageFilter, QString> fromJson(
        const QByteArray& json);

    // A channel's labels; a failed listing lists none.
    using LabelLister = std::function<QList<MessageLabel>(const QUuid& channelId)>;

    // The filter these keys name among the given records (the first match of each search),
    // or none when a record is gone.
    [[nodiscard]] std::optional<MessageFilter> resolve(const QList<Channel>& channels,
                                                       const QList<Connection>& connections,
                                                       const QList<Capability>& capabilities,
                                                       const LabelLister& labelLister) const;

    friend bool operator==(const SerializableMessageFilter&,
                           const SerializableMessageFilter&) = default;
};

QString toText(SerializableMessageFilter::Kind kind);
std::optional<SerializableMessageFilter::Kind> storedFilterKindFromText(const QString& text);

}  // namespace corvanta::desktop
