/*
 * Puts the settings window's table behind the cards' store interface: reads and writes go straight
 * to it, and its change signal is passed on as this store's own.
 */
#include "settings/cards/prefs_preference_store.hpp"

#include <QDebug>

#include "settings/prefs.hpp"

namespace corvanta::desktop {

PrefsPreferenceStore::PrefsPreferenceStore(Prefs& prefs, QObject* parent)
    : PreferenceStore(parent), prefs_(prefs) {
    // Every write, the cards' own included, comes back from the table exactly once.
    connect(&prefs_, &Prefs::changed, this, &PreferenceStore::changed);
}

QVariant PrefsPreferenceStore::value(const QString& key) const {
    // An absent key must give an invalid variant, since boolValue and intValue choose their
    // fallback by it.
    if (!prefs_.contains(key)) {
        return {};
    }
    return prefs_.value(key);
}

void PrefsPreferenceStore::setValue(const QString& key, const QVariant& value) {
    if (!prefs_.setValue(key, value)) {
        qWarning().noquote() << "[PrefsPreferenceStore] Write refused: key=" + key;
    }
}

}  // namespace corvanta::desktop

#include "moc_prefs_preference_store.cpp"
