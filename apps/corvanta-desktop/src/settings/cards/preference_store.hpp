#pragma once

// The local preferences the settings cards read and write, by key name, with a change signal.
// The application gives them the settings window's table (`PrefsPreferenceStore`); tests give
// them a store in memory.

#include <QObject>
#include <QString>
#include <QVariant>

namespace corvanta::desktop {

class PreferenceStore : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    // The stored value, or an invalid QVariant when the key was never written.
    [[nodiscard]] virtual QVariant value(const QString& key) const = 0;
    // Writes the key and emits changed(key).
    virtual void setValue(const QString& key, const QVariant& value) = 0;

    [[nodiscard]] bool boolValue(const QString& key, bool fallback) const;
    // A stored value that is not a whole number reads as `fallback`.
    [[nodiscard]] int intValue(const QString& key, int fallback) const;

  signals:
    void changed(const QString& key);
};

}  // namespace corvanta::desktop
