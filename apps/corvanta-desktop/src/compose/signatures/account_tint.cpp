/*
 * Translates tints and signature modes to and from their stored names and keeps each channel's
 * choices in the settings. A tint is looked up in the manual map, then in the automatic one, and
 * is otherwise picked and stored, so asking for a tint can write. Manual choices leave the
 * automatic map alone, which is why removing one brings the earlier automatic tint back. Tints are
 * stored as variant maps, signatures as one compact JSON text.
 */
#include "compose/signatures/account_tint.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QVariantMap>
#include <cstdint>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// These keys name stored data: changing one leaves the choices saved under it unread.
const QString kManualTintsKey = QStringLiteral("accountTints.byChannel.v1");
const QString kAutomaticTintsKey = QStringLiteral("accountTints.automaticByChannel.v1");
const QString kSignaturesKey = QStringLiteral("signatures.byChannel.v1");

// A stored tint map counts only when every value is a text.
QVariantMap readTintMap(const QSettings& settings, const QString& key) {
    // A missing key gives an empty map, the same result as a malformed one.
    const QVariantMap map = settings.value(key).toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One bad value discards the whole map, and the next write then replaces it with the new
        // entry alone.
        if (it.value().typeId() != QMetaType::QString) {
            return {};
        }
    }
    return map;
}

// An unknown stored name counts as no tint, so accountTint moves on to its next source.
std::optional<AccountTint> tintAt(const QVariantMap& map, const QString& key) {
    const auto it = map.constFind(key);
    return it == map.cend() ? std::nullopt : accountTintFromName(it.value().toString());
}

}  // namespace

// The names are also the stored form, so renaming one orphans saved choices. The return after the
// switch covers values outside the enum.
QString accountTintName(AccountTint tint) {
    switch (tint) {
        case AccountTint::blue:
            return QStringLiteral("blue");
        case AccountTint::teal:
            return QStringLiteral("teal");
        case AccountTint::green:
            return QStringLiteral("green");
        case AccountTint::orange:
            return QStringLiteral("orange");
        case AccountTint::pink:
            return QStringLiteral("pink");
        case AccountTint::purple:
            return QStringLiteral("purple");
    }
    return QStringLiteral("blue");
}

// Searches kAccountTints, so a tint left out of that array could be written but not read back.
std::optional<AccountTint> accountTintFromName(const QString& name) {
    for (AccountTint t : kAccountTints) {
        if (accountTintName(t) == name) {
            return t;
        }
    }
    return std::nullopt;
}

QColor accountTintColor(AccountTint tint) {
    switch (tint) {
        case AccountTint::blue:
            return QColor(0, 122, 255);
        case AccountTint::teal:
            return QColor(48, 176, 199);
        case AccountTint::green:
            return QColor(52, 199, 89);
        case AccountTint::orange:
            return QColor(255, 149, 0);
        case AccountTint::pink:
            return QColor(255, 45, 85);
        case AccountTint::purple:
            return QColor(175, 82, 222);
    }
    return QColor(0, 122, 255);
}

AccountTint accountTint(const QUuid& channelId, QSettings& settings) {
    const QString key = uuidLower(channelId);
    const QVariantMap manual = readTintMap(settings, kManualTintsKey);
    if (const auto t = tintAt(manual, key)) {
        return *t;
    }
    QVariantMap automatic = readTintMap(settings, kAutomaticTintsKey);
    if (const auto t = tintAt(automatic, key)) {
        return *t;
    }
    // Tints in either map count as taken, whichever channel holds them.
    QSet<QString> used;
    for (const QVariant& v : manual) {
        used.insert(v.toString());
    }
    for (const QVariant& v : automatic) {
        used.insert(v.toString());
    }
    // Unsigned arithmetic wraps on overflow, and the cast keeps bytes from 0x80 up the same
    // whether char is signed or not, so an id gives the same start on each platform. For
    // 00000000-0000-4000-8000-000000000001, h % 6 is 1 and the search starts at teal.
    std::uint64_t h = 0;
    for (const char byte : channelId.toRfc4122()) {
        h = h * 31U + static_cast<std::uint8_t>(byte);
    }
    const std::size_t start = h % kAccountTints.size();
    // Stays in force when all six tints are taken, so a channel then shares the tint at its start
    // position.
    AccountTint chosen = kAccountTints[start];
    for (std::size_t i = 0; i < kAccountTints.size(); ++i) {
        // Wraps round the end: from start 4 the order is pink, purple, blue, teal, green, orange.
        const AccountTint candidate = kAccountTints[(start + i) % kAccountTints.size()];
        if (!used.contains(accountTintName(candidate))) {
            chosen = candidate;
            break;
        }
    }
    // Storing the pick keeps the colour stable; computed afresh, it could change as other channels
    // take tints.
    automatic.insert(key, accountTintName(chosen));
    settings.setValue(kAutomaticTintsKey, automatic);
    return chosen;
}

std::optional<AccountTint> manualAccountTint(const QUuid& channelId, const QSettings& settings) {
    return tintAt(readTintMap(settings, kManualTintsKey), uuidLower(channelId));
}

void setAccountTint(std::optional<AccountTint> tint, const QUuid& channelId, QSettings& settings) {
    QVariantMap manual = readTintMap(settings, kManualTintsKey);
    if (tint) {
        manual.insert(uuidLower(channelId), accountTintName(*tint));
    } else {
        manual.remove(uuidLower(channelId));
    }
    settings.setValue(kManualTintsKey, manual);
}

QString signatureModeName(SignatureMode mode) {
    switch (mode) {
        case SignatureMode::standard:
            return QStringLiteral("standard");
        case SignatureMode::custom:
            return QStringLiteral("custom");
        case SignatureMode::none:
            return QStringLiteral("none");
    }
    return QStringLiteral("standard");
}

std::optional<SignatureMode> signatureModeFromName(const QString& name) {
    for (SignatureMode m : {SignatureMode::standard, SignatureMode::custom, SignatureMode::none}) {
        if (signatureModeName(m) == name) {
            return m;
        }
    }
    return std::nullopt;
}

void saveSignatureSetting(const SignatureSetting& setting, const QUuid& channelId,
                          QSettings& settings) {
    // The stored value holds all channels, so the others are loaded first and written back with
    // this one.
    QMap<QString, SignatureSetting> all = storedSignatureSettings(settings);
    all.insert(uuidLower(channelId), setting);
    QJsonObject out;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The text is written in each mode, so switching to "none" and back to "custom" does not
        // lose it.
        out.insert(it.key(), QJsonObject{{QStringLiteral("mode"), signatureModeName(it->mode)},
                                         {QStringLiteral("customText"), it->customText}});
    }
    settings.setValue(kSignaturesKey, QJsonDocument(out).toJson(QJsonDocument::Compact));
}

}  // namespace corvanta::desktop
