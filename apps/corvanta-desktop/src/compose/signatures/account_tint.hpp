#pragma once

// Each account's colour and the saving of its signature setting, both kept in the settings
// store under the channel id as lower-case text. Every write is a read-modify-write of the whole
// stored value: call from the GUI thread only, never from a QML binding.

#include <QColor>
#include <QSettings>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

#include "messages/reply_parts.hpp"

namespace corvanta::desktop {

enum class AccountTint { blue, teal, green, orange, pink, purple };

inline constexpr std::array<AccountTint, 6> kAccountTints = {
    AccountTint::blue,   AccountTint::teal, AccountTint::green,
    AccountTint::orange, AccountTint::pink, AccountTint::purple};

// "blue", "teal", ...
QString accountTintName(AccountTint tint);
// None for anything but the six names (case-sensitive).
std::optional<AccountTint> accountTintFromName(const QString& name);
QColor accountTintColor(AccountTint tint);

// The manual tint, else the automatic one, else a new automatic one: the first unused tint
// from a start derived from the id's bytes, stored at once.
AccountTint accountTint(const QUuid& channelId, QSettings& settings);
// The manual choice alone (none when absent or not a tint name).
std::optional<AccountTint> manualAccountTint(const QUuid& channelId, const QSettings& settings);
// Writes the manual choice; none removes it, so the automatic tint shows again.
void setAccountTint(std::optional<AccountTint> tint, const QUuid& channelId, QSettings& settings);

// Replaces the channel's entry in "signatures.byChannel.v1"; an unreadable stored map is
// replaced by one holding this entry.
void saveSignatureSetting(const SignatureSetting& setting, const QUuid& channelId,
                          QSettings& settings);
QString signatureModeName(SignatureMode mode);
std::optional<SignatureMode> signatureModeFromName(const QString& name);

}  // namespace corvanta::desktop
