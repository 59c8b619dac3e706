#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

JsonResult<AnyMap> readAnyMap(const QJsonValue& v);
QJsonObject writeAnyMap(const AnyMap& map);

enum class StrategyStatus { pending, inProgress, completed, failed };
QString toText(StrategyStatus s);
std::optional<StrategyStatus> strategyStatusFromText(const QString& text);

struct StrategyState {
    StrategyStatus status = StrategyStatus::pending;
    // RFC 3339 text exactly as the core's sync writes it ("2026-12-29T08:00:00+00:00"): the
    // core reads the document back and takes nothing else here, so a write keeps the text.
    std::optional<QString> startedAt;
    std::optional<QString> completedAt;
    std::optional<QString> error;
    std::optional<AnyMap> state;

    friend bool operator==(const StrategyState&, const StrategyState&) = default;
};

struct SyncState {
    std::optional<QMap<QString, StrategyState>> strategies;
    std::optional<AnyMap> provider;
    std::optional<QString> current;

    friend bool operator==(const SyncState&, const SyncState&) = default;
};

struct ChannelState {
    std::optional<SyncState> sync;
    std::optional<QString> lastError;
    // Plain numbers as the core's sync writes them: no date conversion either way.
    std::optional<double> lastSuccessAt;
    std::optional<double> lastCursorRecoveryAt;

    friend bool operator==(const ChannelState&, const ChannelState&) = default;
};

// One synced collection of a connection (a mailbox, a calendar, an address book, ...).
struct Channel {
    QUuid id;
    QUuid connectionId;
    std::optional<QUuid> sourceId;
    QString capability;
    QString name;
    QString externalId;
    bool enabled = false;
    std::optional<AnyMap> metadata;
    std::optional<ChannelState> state;
    std::optional<Instant> lastSyncAt;
    std::optional<Instant> nextSyncAt;
    Instant createdAt;
    Instant updatedAt;

    // "Calendar", "Email" and "Contacts" for those capabilities in any case; any other text
    // with the first letter of each white-space separated word upper-cased, the rest lower.
    [[nodiscard]] QString capabilityDisplayName() const;

    friend bool operator==(const Channel&, const Channel&) = default;
};

JsonResult<StrategyState> readStrategyState(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeStrategyState(const StrategyState& s, const JsonCoder& coder);
JsonResult<SyncState> readSyncState(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeSyncState(const SyncState& s, const JsonCoder& coder);
JsonResult<ChannelState> readChannelState(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeChannelState(const ChannelState& s, const JsonCoder& coder);
JsonResult<Channel> readChannel(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeChannel(const Channel& c, const JsonCoder& coder);

}  // namespace corvanta::desktop
