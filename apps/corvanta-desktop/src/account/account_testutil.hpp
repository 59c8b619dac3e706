/*
 * Keeps secret bytes in one map behind a mutex, so code under test can use it through SecretStore
 * while the test looks at the same items with put, value and names. Two atomic switches, set from
 * the test's side, make writes or removals fail without changing what is stored.
 */
#pragma once

// The account tests' secret store: items in memory, with removals that can be made to fail the
// way a locked keyring fails them (the item stays).

#include <QMap>
#include <QSet>
#include <QString>
#include <atomic>
#include <mutex>

#include "keys/secret_store.hpp"

namespace corvanta::desktop {

class MemorySecretStore final : public SecretStore {
  public:
    // Base "app.token" with suffix "u1" gives "app.token.u1"; an empty suffix adds no dot.
    QString itemName(QStringView baseName, const QString& userSuffix) const override {
        return userSuffix.isEmpty() ? baseName.toString()
                                    : baseName.toString() + QLatin1Char('.') + userSuffix;
    }
    KeyStoreResult<std::optional<SecretBytes>> read(const QString& name) override {
        const std::lock_guard lock(mutex_);
        const auto it = items_.constFind(name);
        if (it == items_.constEnd()) {
            // A missing item is a successful read holding an empty optional, which callers can
            // tell apart from a storage error.
            return std::optional<SecretBytes>();
        }
        return std::optional<SecretBytes>(SecretBytes::fromByteArray(*it));
    }
    KeyStoreResult<void> write(const QString& name, const SecretBytes& bytes) override {
        const std::lock_guard lock(mutex_);
        // Checked before the insert, so a refused write leaves an earlier value in place.
        if (failWrites) {
            return std::unexpected(KeyDerivationError::storage(QStringLiteral("locked")));
        }
        items_.insert(name, bytes.toByteArray());
        return {};
    }
    void remove(const QString& name) override {
        const std::lock_guard lock(mutex_);
        // A refused removal returns just like a successful one; only reading the name again shows
        // the difference.
        if (!failRemovals) {
            items_.remove(name);
        }
    }

    // Test side: plain text values by item name.
    void put(const QString& name, const QByteArray& value) {
        const std::lock_guard lock(mutex_);
        items_.insert(name, value);
    }
    std::optional<QByteArray> value(const QString& name) const {
        const std::lock_guard lock(mutex_);
        const auto it = items_.constFind(name);
        return it == items_.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    QStringList names() const {
        const std::lock_guard lock(mutex_);
        return items_.keys();
    }

    std::atomic<bool> failRemovals = false;
    std::atomic<bool> failWrites = false;

  private:
    mutable std::mutex mutex_;
    QMap<QString, QByteArray> items_;
};

}  // namespace corvanta::desktop
