/*
 * Turns a message filter into a small record of keys and back. The constructor taking a filter
 * keeps only what names the filtered record, toJson and fromJson carry those keys through JSON,
 * and resolve searches the caller's current lists for them. Parsing checks the form of the text
 * but not whether the keys suit the kind, so a record that parses can still resolve to none.
 */
#include "filters/stored_message_filter.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <type_traits>

#include "models/raw_values.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

using Kind = SerializableMessageFilter::Kind;

// Read in both directions, by toText and storedFilterKindFromText. These texts end up in stored
// JSON: if one changes, fromJson rejects filters saved under the old text as an unknown kind.
constexpr raw::RawTable<Kind, 10> kKinds{{
    {Kind::all, "all"},
    {Kind::capability, "capability"},
    {Kind::source, "source"},
    {Kind::channel, "channel"},
    {Kind::channelLabel, "channelLabel"},
    {Kind::unread, "unread"},
    {Kind::priority, "priority"},
    {Kind::snoozed, "snoozed"},
    {Kind::trash, "trash"},
    {Kind::obligation, "obligation"},
}};

// A string member, absent when missing or null; an error for any other type.
std::expected<std::optional<QString>, QString> optionalText(const QJsonObject& object,
                                                            const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        // Success with nothing inside: has_value() on the result says only that the type was
        // right, and the inner optional says whether a text is there.
        return std::optional<QString>();
    }
    if (!value.isString()) {
        return std::unexpected(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    }
    return std::optional(value.toString());
}

}  // namespace

QString toText(Kind kind) {
    return raw::rawOf(kKinds, kind);
}

std::optional<Kind> storedFilterKindFromText(const QString& text) {
    return raw::fromRaw(kKinds, text);
}

// Each branch sets the kind and just the keys resolve reads for it; the rest stay absent, and so
// out of the JSON.
SerializableMessageFilter::SerializableMessageFilter(const MessageFilter& filter) {
    std::visit(
        [this](const auto& s) {
            using Case = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<Case, MessageFilter::OfCapability>) {
                kind = Kind::capability;
                identifier = s.capability.slug;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfSource>) {
                kind = Kind::source;
                // The defaulted operator== compares identifier as text, so the same id in another
                // letter case would make two records unequal.
                identifier = uuidLower(s.source.id);
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannel>) {
                kind = Kind::channel;
                channelId = s.channel.id;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannelLabel>) {
                kind = Kind::channelLabel;
                channelId = s.channel.id;
                // Labels are listed per channel, so resolve needs the channel id as well to find
                // this one.
                labelExternalId = s.label.externalId;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfObligation>) {
                kind = Kind::obligation;
                identifier = toText(s.obligation);
            } else if constexpr (std::is_same_v<Case, MessageFilter::All>) {
                kind = Kind::all;
            } else if constexpr (std::is_same_v<Case, MessageFilter::Unread>) {
                kind = Kind::unread;
            } else if constexpr (std::is_same_v<Case, MessageFilter::Priority>) {
                kind = Kind::priority;
            } else if constexpr (std::is_same_v<Case, MessageFilter::Snoozed>) {
                kind = Kind::snoozed;
            } else {
                // A new filter alternative without a branch of its own stops the build here
                // instead of being stored as trash.
                static_assert(std::is_same_v<Case, MessageFilter::Trash>);
                kind = Kind::trash;
            }
        },
        filter.selection);
}

QByteArray SerializableMessageFilter::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("kind"), toText(kind));
    // Tests presence, not content: an empty text is still written, and reads back as present.
    if (identifier) {
        object.insert(QStringLiteral("identifier"), *identifier);
    }
    if (channelId) {
        object.insert(QStringLiteral("channelId"), uuidUpper(*channelId));
    }
    if (labelExternalId) {
        object.insert(QStringLiteral("labelExternalId"), *labelExternalId);
    }
    // An unread filter gives {"kind":"unread"}.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::expected<SerializableMessageFilter, QString> SerializableMessageFilter::fromJson(
    const QByteArray& json) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return std::unexpected(parseError.errorString());
    }
    // A top-level array such as [] parses without error, so this needs its own check.
    if (!document.isObject()) {
        return std::unexpected(QStringLiteral("not a JSON object"));
    }
    const QJsonObject object = document.object();
    const QJsonValue kindValue = object.value(QLatin1String("kind"));
    if (!kindValue.isString()) {
        return std::unexpected(QStringLiteral("\"kind\" is missing or not a string"));
    }
    const std::optional<Kind> kind = storedFilterKindFromText(kindValue.toString());
    if (!kind) {
        return std::unexpected(QStringLiteral("unknown kind \"%1\"").arg(kindValue.toString()));
    }
    SerializableMessageFilter out;
    out.kind = *kind;
    auto identifier = optionalText(object, "identifier");
    auto channel = optionalText(object, "channelId");
    auto label = optionalText(object, "labelExternalId");
    // Must come before the dereferences below, since reading the value of a failed std::expected
    // is undefined. With several wrong types, the first in this order is reported.
    for (const auto* read : {&identifier, &channel, &label}) {
        if (!read->has_value()) {
            return std::unexpected(read->error());
        }
    }
    out.identifier = *identifier;
    out.labelExternalId = *label;
    if (*channel) {
        // The first star opens the expected, the second the optional inside it.
        const std::optional<QUuid> id = parseUuid(QStringView(**channel));
        // A malformed channel id fails the parse, whereas a source's identifier is taken as any
        // text here and parsed only in resolve, where a bad one gives none.
        if (!id) {
            return std::unexpected(QStringLiteral("\"channelId\" is not an identifier"));
        }
        out.channelId = id;
    }
    return out;
}

// The result is built from the records passed in, so it carries their present data, not what they
// held when the filter was stored.
std::optional<MessageFilter> SerializableMessageFilter::resolve(
    const QList<Channel>& channels, const QList<Connection>& connections,
    const QList<Capability>& capabilities, const LabelLister& labelLister) const {
    // Null stands for both an absent id and one that matches no channel. Otherwise the pointer
    // leads into the caller's list and is used only during this call.
    const auto channelOf = [&channels](const std::optional<QUuid>& id) -> const Channel* {
        if (!id) {
            return nullptr;
        }
        for (const Channel& c : channels) {
            if (c.id == *id) {
                return &c;
            }
        }
        return nullptr;
    };
    switch (kind) {
        case Kind::all:
            return MessageFilter{MessageFilter::All{}};
        case Kind::unread:
            return MessageFilter{MessageFilter::Unread{}};
        case Kind::priority:
            return MessageFilter{MessageFilter::Priority{}};
        case Kind::snoozed:
            return MessageFilter{MessageFilter::Snoozed{}};
        case Kind::trash:
            return MessageFilter{MessageFilter::Trash{}};
        case Kind::capability:
            if (identifier) {
                for (const Capability& c : capabilities) {
                    if (c.slug == *identifier) {
                        return MessageFilter{MessageFilter::OfCapability{c}};
                    }
                }
            }
            return std::nullopt;
        case Kind::source: {
            const std::optional<QUuid> id =
                identifier ? parseUuid(QStringView(*identifier)) : std::nullopt;
            if (!id) {
                return std::nullopt;
            }
            for (const Connection& c : connections) {
                // Sources are reached through connections, so one that no given connection holds
                // is not found.
                if (c.source.id == *id) {
                    return MessageFilter{MessageFilter::OfSource{c.source}};
                }
            }
            return std::nullopt;
        }
        case Kind::channel:
            if (const Channel* c = channelOf(channelId)) {
                return MessageFilter{MessageFilter::OfChannel{*c}};
            }
            return std::nullopt;
        case Kind::channelLabel: {
            const Channel* c = channelOf(channelId);
            // Calling an empty std::function throws, hence the test of labelLister. The channel is
            // checked first, so no labels are listed for one that is gone.
            if (c == nullptr || !labelExternalId || !labelLister) {
                return std::nullopt;
            }
            for (const MessageLabel& label : labelLister(c->id)) {
                if (label.externalId == *labelExternalId) {
                    return MessageFilter{MessageFilter::OfChannelLabel{*c, label}};
                }
            }
            // A failed listing arrives as an empty list and so ends here too, just like a label
            // that is gone.
            return std::nullopt;
        }
        case Kind::obligation: {
            // A status is not a record in a list: its text alone decides, and an absent or unknown
            // one gives none.
            const std::optional<ObligationStatus> status =
                identifier ? obligationStatusFromText(*identifier) : std::nullopt;
            if (!status) {
                return std::nullopt;
            }
            return MessageFilter{MessageFilter::OfObligation{*status}};
        }
    }
    // Every case above returns, so this is reached only if kind holds a value outside the
    // enumerators. Without a default label, compilers can warn when a new kind is not handled.
    return std::nullopt;
}

}  // namespace corvanta::desktop
