/*
 * Runs DesktopAppearance and Theme against a settings portal that the test itself serves on the
 * session bus. A second bus connection owns the portal's service name and answers Read from a map,
 * while emitChange sends change signals over that same connection and leaves the map alone. The
 * slots depend on their order: initTestCase fills the map and registers the service, the two
 * middle tests use it, and noPortal takes the name off the bus and so has to come last.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "ui/appearance.hpp"
#include "ui/theme.hpp"

using namespace corvanta::desktop;

namespace {

constexpr auto kAppearancePortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kAppearanceSettings = "org.freedesktop.portal.Settings";

// The settings portal as the desktop serves it: Read answers a variant holding the value's
// variant; unknown keys are an error.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    // Keyed by namespace, slash and key, as in "org.freedesktop.appearance/color-scheme".
    QHash<QString, QVariant> values;

  public slots:
    // Exported slots take their D-Bus method name from the slot, hence the capital R.
    QDBusVariant Read(const QString& ns, const QString& key) {
        const QString name = ns + u'/' + key;
        if (!values.contains(name)) {
            return QDBusVariant(QVariant(QString()));
        }
        // QVariant::fromValue keeps the inner QDBusVariant as a value of its own, so a stored 1
        // travels as a variant within a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(name))));
    }
};

}  // namespace

class UiAppearanceTest : public QObject {
    Q_OBJECT

    // The portal on a connection of its own, as another process would serve it.
    QDBusConnection portalBus_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    // A member because the bus keeps a plain pointer to it, so it has to live through all the
    // tests.
    FakeSettingsPortal portal_;

    void emitChange(const QString& ns, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kAppearancePortalPath),
                                                         QString::fromLatin1(kAppearanceSettings),
                                                         QStringLiteral("SettingChanged"));
        // The value is wrapped so that it goes out with the D-Bus type variant; unwrapped, 2U
        // would be sent as a bare unsigned integer and the signal's signature would differ.
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        QVERIFY(portalBus_.send(signal));
    }

  private slots:
    void initTestCase() {
        QSettings().clear();
        QVERIFY(portalBus_.isConnected());
        // The unsigned type matters, since D-Bus tells it from a signed integer; 1 asks for dark
        // and 2 for light.
        portal_.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"),
                              QVariant::fromValue(1U));
        portal_.values.insert(QStringLiteral("org.gnome.desktop.interface/enable-animations"),
                              false);
        // The object is exported before the service name is claimed, so whoever sees the name can
        // already call Read.
        QVERIFY(portalBus_.registerObject(QString::fromLatin1(kAppearancePortalPath), &portal_,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(portalBus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // Both values are read at start and followed when the desktop changes them.
    void readsAndFollowsThePortal() {
        DesktopAppearance appearance;
        QSignalSpy changed(&appearance, &DesktopAppearance::changed);
        appearance.start();
        // One change for each of the two values read at start; the spy is attached before start()
        // so that neither is missed.
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(appearance.colorScheme(), std::optional<quint32>(1));
        QCOMPARE(appearance.animationsEnabled(), std::optional<bool>(false));

        emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                   QVariant::fromValue(2U));
        QTRY_COMPARE(appearance.colorScheme(), std::optional<quint32>(2));
        // Keys of no interest change nothing.
        emitChange(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("font-name"),
                   QStringLiteral("Inter 11"));
        emitChange(QStringLiteral("org.gnome.desktop.interface"),
                   QStringLiteral("enable-animations"), true);
        QTRY_COMPARE(appearance.animationsEnabled(), std::optional<bool>(true));
        // Two changes at start plus one for each of the two followed keys. The font signal was
        // sent before the animations signal on the same connection, so it has been delivered by
        // now and added nothing.
        QCOMPARE(changed.count(), 4);
    }

    // The theme follows the portal unless the app overrides it.
    void themeFollowsTheDesktop() {
        Theme& theme = Theme::instance();
        portal_.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"),
                              QVariant::fromValue(1U));
        theme.followDesktop();
        QTRY_VERIFY(theme.dark());
        // The map still says that animations are off: the previous test announced true by signal
        // without storing it.
        QTRY_VERIFY(theme.reduceMotion());
        theme.setColorSchemeOverride(ColorSchemeOverride::light);
        // Checked without waiting, because an override takes effect within the setter; going back
        // to `system` likewise restores the portal's dark at once.
        QVERIFY(!theme.dark());
        theme.setColorSchemeOverride(ColorSchemeOverride::system);
        QVERIFY(theme.dark());
        emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                   QVariant::fromValue(2U));
        QTRY_VERIFY(!theme.dark());
    }

    // Without a portal nothing is known and the palette decides.
    void noPortal() {
        QVERIFY(portalBus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
        DesktopAppearance appearance;
        appearance.start();
        // A round trip on the bus: by its end the failed reads have come back.
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        QVERIFY(QDBusConnection::sessionBus().call(ping).type() == QDBusMessage::ReplyMessage);
        // The blocking call does not run the event loop, so replies that came in meanwhile are
        // handed out here.
        QCoreApplication::processEvents();
        QCOMPARE(appearance.colorScheme(), std::nullopt);
        QCOMPARE(appearance.animationsEnabled(), std::nullopt);
    }
};

QTEST_MAIN(UiAppearanceTest)
#include "ui_appearance_test.moc"
