/*
 * Decides between dark and light and whether to reduce motion, and supplies the desktop's side of
 * both decisions. start() subscribes to the settings portal and sends two asynchronous reads;
 * answers and later change signals meet in apply(), which stores the value and emits changed().
 * The resolve functions keep no state, so a caller passes them the stored optionals again after
 * each change.
 */
#include "ui/appearance.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace corvanta::desktop {
namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceNamespace = "org.freedesktop.appearance";
constexpr auto kInterfaceNamespace = "org.gnome.desktop.interface";

// The portal's Read wraps the value in one variant more than ReadOne does.
QVariant appearanceUnwrapped(QVariant value) {
    // Unwraps to whatever depth the value has, so Read's answers and SettingChanged's values can
    // share apply().
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

bool resolveDarkScheme(ColorSchemeOverride override, std::optional<quint32> portalColorScheme,
                       const QColor& paletteWindow) {
    switch (override) {
        case ColorSchemeOverride::light:
            return false;
        case ColorSchemeOverride::dark:
            return true;
        case ColorSchemeOverride::system:
            break;
    }
    // An empty optional equals neither 1 nor 2, so an unknown scheme falls through to the palette
    // just as 0 does.
    if (portalColorScheme == 1U) {
        return true;
    }
    if (portalColorScheme == 2U) {
        return false;
    }
    // Lightness runs from 0 to 255: a window of #202020 has 32 and counts as dark, one of #f0f0f0
    // has 240 and counts as light.
    return paletteWindow.lightness() < 128;
}

bool resolveReduceMotion(bool setting, std::optional<bool> desktopAnimations) {
    // An empty optional is not equal to false, so a missing answer does not reduce motion.
    return setting || desktopAnimations == false;
}

DesktopAppearance::DesktopAppearance(QObject* parent) : QObject(parent) {}

void DesktopAppearance::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The slot's argument type must be known to the meta-type system before the first connect,
    // or QtDBus refuses it.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the reads are sent, so that a change made while they are under way is
    // still heard.
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(QString::fromLatin1(kAppearanceNamespace), QStringLiteral("color-scheme"));
    read(QString::fromLatin1(kInterfaceNamespace), QStringLiteral("enable-animations"));
}

void DesktopAppearance::read(const QString& ns, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << ns << key;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ns, key](QDBusPendingCallWatcher* w) {
                // The watcher is still emitting finished here, so it is deleted later, from the
                // event loop. If this object goes first, the watcher goes with it as its child.
                w->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *w;
                // An error leaves the stored value as it was and emits nothing.
                if (!reply.isError()) {
                    apply(ns, key, reply.value().variant());
                }
            });
}

void DesktopAppearance::onSettingChanged(const QString& ns, const QString& key,
                                         const QDBusVariant& value) {
    apply(ns, key, value.variant());
}

void DesktopAppearance::apply(const QString& ns, const QString& key, const QVariant& raw) {
    const QVariant value = appearanceUnwrapped(raw);
    if (ns == QLatin1String(kAppearanceNamespace) && key == QLatin1String("color-scheme")) {
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        // A value that does not convert to a number clears an earlier one back to unknown.
        colorScheme_ = ok ? std::optional<quint32>(scheme) : std::nullopt;
    } else if (ns == QLatin1String(kInterfaceNamespace) &&
               key == QLatin1String("enable-animations")) {
        animations_ = value.userType() == QMetaType::Bool ? std::optional<bool>(value.toBool())
                                                          : std::nullopt;
    } else {
        return;
    }
    // Emitted for each value that arrives for the two settings, even when it equals the stored
    // one; other settings returned above.
    emit changed();
}

}  // namespace corvanta::desktop

#include "moc_appearance.cpp"
