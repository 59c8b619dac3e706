#pragma once

// The cards' preferences through the settings window's table (`Prefs`): the same keys and
// file, so a card's write is announced as `Prefs::changed` to everything that listens there,
// and a write made elsewhere through `Prefs` reaches the cards. GUI thread.

#include "settings/cards/preference_store.hpp"

namespace corvanta::desktop {

class Prefs;

class PrefsPreferenceStore final : public PreferenceStore {
    Q_OBJECT

  public:
    explicit PrefsPreferenceStore(Prefs& prefs, QObject* parent = nullptr);

    // The stored value as the key's type, or an invalid QVariant while the key is absent (the
    // card applies its default).
    [[nodiscard]] QVariant value(const QString& key) const override;
    // Through `Prefs::setValue`; a key outside the table or a value that does not convert is
    // refused there, writes nothing and announces nothing.
    void setValue(const QString& key, const QVariant& value) override;

  private:
    Prefs& prefs_;
};

}  // namespace corvanta::desktop
