#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanta::desktop {

// One conversation within one channel: the channel (absent for records without one) and the
// conversation's identifier there.
struct AccountThreadKey {
    std::optional<QUuid> channelId;
    QString externalId;

    friend bool operator==(const AccountThreadKey&, const AccountThreadKey&) = default;
};

// Over both fields in order; an absent channel hashes apart from every present one.
inline size_t qHash(const AccountThreadKey& key, size_t seed = 0) {
    seed = QtPrivate::QHashCombine{}(seed, key.channelId.has_value());
    if (key.channelId) {
        seed = QtPrivate::QHashCombine{}(seed, *key.channelId);
    }
    return QtPrivate::QHashCombine{}(seed, key.externalId);
}

}  // namespace corvanta::desktop
