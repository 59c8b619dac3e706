/*
 * Turns stored variants into booleans and whole numbers, with the caller's fallback for an absent
 * key or a value that does not read as one.
 */
#include "settings/cards/preference_store.hpp"

namespace corvanta::desktop {

bool PreferenceStore::boolValue(const QString& key, bool fallback) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return fallback;
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    // QSettings gives text back for values written by an earlier run.
    const QString text = v.toString().trimmed().toLower();
    if (text == u"true" || text == u"1") {
        return true;
    }
    if (text == u"false" || text == u"0") {
        return false;
    }
    return fallback;
}

int PreferenceStore::intValue(const QString& key, int fallback) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return fallback;
    }
    bool ok = false;
    // Going through text lets a stored 7 and a stored " 7 " both read as 7, while "7.5" gives the
    // fallback.
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

}  // namespace corvanta::desktop

#include "moc_preference_store.cpp"
