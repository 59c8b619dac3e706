/*
 * Stores each user's dismissed cards as one JSON object in the settings, converts dismissal times
 * to and from text, and cuts an overfull map down to a limit. Loading tries the user's own map
 * first and otherwise lets a single recorded owner take over the legacy entries. Saving writes the
 * key that loading tries first, so a migration is not repeated. Pruning works on a copy and leaves
 * the settings alone.
 */
#include "assist/dismissed_card_store.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// Alone this is the key of the legacy map shared by all users; with a dot and the user's id it is
// that user's own map.
const QString kMapPrefix = QStringLiteral("assist.dismissedCards.v2");
const QString kMigrationOwner = QStringLiteral("assist.dismissedCards.migrationOwner");
const QString kLegacyKeys = QStringLiteral("assist.dismissedCardKeys");

// Keys stamped with seconds in this open range are judged by their age when pruning.
constexpr double kStampLow = 1'000'000'000.0;
constexpr double kStampHigh = 4'000'000'000.0;
constexpr double kStampMaxAge = 10'368'000.0;  // 120 days

QString userKey(const QUuid& userId) {
    return kMapPrefix + u'.' + uuidLower(userId);
}

// A stored JSON text of an object whose every value is a number.
std::optional<DismissedCardMap> readMap(QSettings& settings, const QString& key) {
    // One value that is not a number rejects the whole map. An empty object is a valid, empty map,
    // so loading stops there and does not go on to the legacy entries.
    const QVariant stored = settings.value(key);
    if (!stored.isValid()) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!doc.isObject()) {
        return std::nullopt;
    }
    DismissedCardMap map;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble()) {
            return std::nullopt;
        }
        map.insert(it.key(), it.value().toDouble());
    }
    return map;
}

std::optional<QStringList> readKeyList(QSettings& settings) {
    const QVariant stored = settings.value(kLegacyKeys);
    if (!stored.isValid()) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!doc.isArray()) {
        return std::nullopt;
    }
    QStringList keys;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) {
            return std::nullopt;
        }
        keys.append(v.toString());
    }
    return keys;
}

// The timestamp at the end of a key ("...:1700000000"), when it lies in the stamp range.
std::optional<double> keyStamp(const QString& key) {
    // Empty pieces are skipped, so "a:1700000000:" still yields 1700000000. A key without a colon
    // is tested as a whole.
    const QStringList pieces = key.split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    const auto value = parseDismissalSeconds(pieces.last());
    if (!value || *value <= kStampLow || *value >= kStampHigh) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QString formatDismissalSeconds(double seconds) {
    // Large enough for every double in fixed notation: the largest has 309 digits, and the
    // smallest need fewer than 340 characters.
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                         std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    if (std::isfinite(seconds) && !text.contains(u'.') && !text.contains(u'e')) {
        text += QStringLiteral(".0");
    }
    return text;
}

std::optional<double> parseDismissalSeconds(QStringView text) {
    const QByteArray bytes = text.toLatin1();
    // Qt may drop or replace characters outside Latin-1. The size comparison catches the first
    // case, and the loop below rejects the replacement character.
    if (bytes.isEmpty() || text.size() != bytes.size()) {
        return std::nullopt;
    }
    // Only digits, one sign, a point and an exponent; this keeps out "inf", "nan" and "0x10".
    for (const char c : bytes) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // A leading '+' passes the loop for the sake of exponents such as "1e+5", but from_chars
    // refuses it in front. "1e999" fails as out of range, and "1-2" because the text is not used
    // up.
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

DismissedCardMap loadDismissedCardMap(const QUuid& userId, QSettings& settings) {
    if (auto own = readMap(settings, userKey(userId))) {
        return *own;
    }
    const QString user = uuidLower(userId);
    // The claim is made even when no legacy entries exist, so entries that turn up later still
    // belong to this user.
    if (!settings.contains(kMigrationOwner)) {
        settings.setValue(kMigrationOwner, user);
    }
    if (settings.value(kMigrationOwner).toString() != user) {
        return {};
    }
    if (auto legacy = readMap(settings, kMapPrefix)) {
        // Saved before the old entry is removed, so the dismissals are under at least one key
        // throughout.
        saveDismissedCardMap(*legacy, userId, settings);
        settings.remove(kMapPrefix);
        return *legacy;
    }
    if (auto keys = readKeyList(settings)) {
        DismissedCardMap map;
        for (const QString& key : *keys) {
            // The old list holds no times, so its cards stay dismissed without end; duplicates
            // collapse into one entry.
            map.insert(key, kDismissedForever);
        }
        saveDismissedCardMap(map, userId, settings);
        settings.remove(kLegacyKeys);
        return map;
    }
    return {};
}

void saveDismissedCardMap(const DismissedCardMap& map, const QUuid& userId, QSettings& settings) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Values must be finite: Qt writes infinity and NaN as null, and readMap would then reject
        // the whole map.
        object.insert(it.key(), it.value());
    }
    settings.setValue(userKey(userId),
                      QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void removeDismissedCardMap(const QUuid& userId, QSettings& settings) {
    // The migration owner stays recorded, so no other user inherits legacy entries afterwards.
    settings.remove(userKey(userId));
}

// Each step runs only while the map is over the limit, but the first two remove every match and
// can go far below it. `limit` must not be negative.
DismissedCardMap pruneDismissedCardMap(DismissedCardMap map, Instant now, qsizetype limit) {
    if (map.size() <= limit) {
        return map;
    }
    map.removeIf([now](auto entry) { return entry.value() <= now.secondsSince1970; });
    if (map.size() <= limit) {
        return map;
    }
    map.removeIf([now](auto entry) {
        const auto stamp = keyStamp(entry.key());
        // Strictly older: a stamp of exactly 120 days (10,368,000 s) stays.
        return stamp && *stamp < now.secondsSince1970 - kStampMaxAge;
    });
    if (map.size() <= limit) {
        return map;
    }
    // Sorted outside the map by end and then by key, so equal ends are removed in a fixed order.
    // With 2001 entries and a limit of 2000, one goes.
    std::vector<std::pair<double, QString>> byEnd;
    byEnd.reserve(static_cast<std::size_t>(map.size()));
    for (auto it = map.begin(); it != map.end(); ++it) {
        byEnd.emplace_back(it.value(), it.key());
    }
    std::sort(byEnd.begin(), byEnd.end());
    const auto excess = static_cast<std::size_t>(map.size() - limit);
    for (std::size_t i = 0; i < excess; ++i) {
        map.remove(byEnd[i].second);
    }
    return map;
}

}  // namespace corvanta::desktop
