#pragma once

// What the connection and provider rows show, derived from the records alone, and the order and
// filter of the integration catalogue.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "models/capability.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"

namespace corvanta::desktop {

// The dot of a connection's status.
enum class StatusTone { green, orange, red, gray };

// "Connected" for none, "active" and "connected"; "Pending", "Error", "Needs Reconnection",
// "Disconnected"; any other status as it is (exact, case-sensitive comparisons).
[[nodiscard]] QString connectionStatusText(const std::optional<QString>& status);
[[nodiscard]] StatusTone connectionStatusTone(const std::optional<QString>& status);
[[nodiscard]] QString statusToneName(StatusTone tone);
// Whether some channel reports a last error that is not empty.
[[nodiscard]] bool channelsNeedAttention(const QList<Channel>& channels);
// What a connection's row says of it: its status as above, except that a connection that
// reads "Connected" while one of its channels reports a last error (a sync that failed and has
// not succeeded since) reads "Sync failed: " and that error, in red.
struct ConnectionRowStatus {
    QString text;
    StatusTone tone = StatusTone::gray;
};
[[nodiscard]] ConnectionRowStatus connectionRowStatus(const std::optional<QString>& status,
                                                      const QList<Channel>& channels);
inline const QString kChannelsNeedAttentionHelp =
    QStringLiteral("One or more channels need attention");

// The description, else "Connect your <name> account".
[[nodiscard]] QString providerDescription(const Source& source);
// The source's capabilities in order, without "authentication".
[[nodiscard]] QList<Capability> visibleCapabilities(const Source& source);

// Catalogue order: the fixed provider order by lower-cased slug (unknown slugs last), then the
// name in a localized, case-insensitive comparison.
[[nodiscard]] int providerOrderPosition(const QString& slug);
[[nodiscard]] bool sourceSortsBefore(const Source& a, const Source& b);
// The sources that have a capability with exactly `capabilitySlug` (all without one), in
// catalogue order (stable).
[[nodiscard]] QList<Source> filteredSources(const QList<Source>& sources,
                                            const std::optional<QString>& capabilitySlug);

// The core's guess of providers for an address: slugs, most likely first, only from
// `available`, never one of `connected`.
using SuggestProviders =
    std::function<QStringList(const std::optional<QString>& email, const QStringList& available,
                              const QStringList& connected)>;
[[nodiscard]] QStringList coreSuggestProviders(const std::optional<QString>& email,
                                               const QStringList& available,
                                               const QStringList& connected);
// Empty with a capability filter; else the suggested slugs mapped to their sources, in the
// suggested order (a slug without a source skipped).
[[nodiscard]] QList<Source> suggestedSources(const QList<Source>& sources,
                                             const QList<Connection>& connections,
                                             const std::optional<QString>& email,
                                             const std::optional<QString>& capabilitySlug,
                                             const SuggestProviders& suggest);

// The logo as {format, content} for SourceLogoView, or an invalid value.
[[nodiscard]] QVariant logoValue(const Source& source);

}  // namespace corvanta::desktop
