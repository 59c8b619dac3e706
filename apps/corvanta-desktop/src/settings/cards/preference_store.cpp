#include "settings/cards/preference_store.hpp"

#include <QSettings>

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
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

QSettingsPreferenceStore::QSettingsPreferenceStore(QString file, QObject* parent)
    : PreferenceStore(parent), file_(std::move(file)) {}

QVariant QSettingsPreferenceStore::value(const QString& key) const {
    if (file_.isEmpty()) {
        return QSettings().value(key);
    }
    return QSettings(file_, QSettings::IniFormat).value(key);
}

void QSettingsPreferenceStore::setValue(const QString& key, const QVariant& value) {
    if (file_.isEmpty()) {
        QSettings().setValue(key, value);
    } else {
        QSettings(file_, QSettings::IniFormat).setValue(key, value);
    }
    emit changed(key);
}

}  // namespace corvanta::desktop
