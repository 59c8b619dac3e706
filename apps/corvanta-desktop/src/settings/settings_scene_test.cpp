// The settings window offscreen over a scratch settings file: the general page with its
// defaults, the rows that follow "Enable Notifications", the silenced-alerts banner, the
// privacy card's app-lock row against a scripted authenticator, the recorder taking real key
// presses (a refused Shift+A, an accepted chord that no window shortcut sees), and every section
// of the sidebar, the landed keyboard-shortcut and signatures pages hosted for real, the others
// as placeholders; pictures light and dark.

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "commands/command_screens_testutil.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "compose/signatures/signatures_section.hpp"
#include "keys/app_lock.hpp"
#include "keys/app_lock_testutil.hpp"
#include "live/change_center.hpp"
#include "settings/biometric_lock_preference.hpp"
#include "settings/prefs.hpp"
#include "settings/settings_controller.hpp"
#include "settings/settings_pages.hpp"
#include "settings/settings_screens.hpp"
#include "settings/settings_testutil.hpp"
#include "system/hotkey/global_hotkey_service.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The window's own Shortcut uses the chord the recorder test presses, and it counts its
// activations, so a test can tell a swallowed press from a delivered one and from a repeated one.
// Clicks are sent to the centre of an item in window coordinates, so a row has to lie inside the
// window's height to be hit. Rig must have handed over the controller and the pages before this
// text is loaded.
const QByteArray kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Settings

Window {
    width: 860
    height: 2500
    visible: true
    color: Theme.appBackground
    property int shortcutFired: 0
    Shortcut {
        sequence: "Ctrl+Alt+K"
        onActivated: shortcutFired += 1
    }
    SettingsView {
        anchors.fill: parent
        controller: SettingsController
        pages: SettingsPages
    }
}
)";

// Stands in for the desktop's key grab and only remembers the chord, so a test can see what is
// registered without taking a key from the real desktop.
class FakeBackend final : public HotkeyBackend {
  public:
    // The chord now grabbed; empty while recording or while the hot key is off.
    std::optional<HotkeyChord> held;
    // Succeeds for every chord and replaces the one held, so a refusal seen in these tests does
    // not come from the grab.
    std::expected<void, GlobalHotkeyError> grab(const HotkeyChord& chord) override {
        held = chord;
        return {};
    }
    void ungrab() override { held.reset(); }
};

// Builds an enabled email channel with a repeatable id: n is written in decimal, padded with zeros
// to 12 digits, so 1 gives 00000000-0000-4000-8000-000000000001.
Channel channel(int n, const QString& name) {
    Channel c;
    c.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    c.name = name;
    c.capability = QStringLiteral("email");
    c.enabled = true;
    return c;
}

// Everything one test needs, wired as the application would do it. The order of the members
// matters, because they are destroyed in reverse: the scene goes first, while the controllers its
// QML is bound to still exist, then the controllers, then the services they point to.
struct Rig {
    QTemporaryDir dir;
    // Declared after the directory, so the settings object is gone before its folder is removed.
    // It is a separate store from the default QSettings that the constructor clears.
    QSettings pageSettings{dir.filePath(QStringLiteral("pages.ini")), QSettings::IniFormat};
    ChangeCenter changes;
    // Borrowed: the hot-key service owns the backend, so this is valid only while that service
    // lives.
    FakeBackend* backend = nullptr;
    std::unique_ptr<GlobalHotkeyService> hotkeys;
    Prefs prefs;
    FakeAlertSettings alerts;
    FakeSettingsView view;
    FakeLoginItem loginItem;
    FakeSettingsEffects effects;
    std::unique_ptr<SettingsController> controller;
    std::unique_ptr<KeyboardShortcutsManager> shortcuts;
    // Declared before the signatures controller, whose callback reads this list through the rig.
    // The name contains tags, so a page that treated it as rich text would show bold text in place
    // of them.
    QList<Channel> channels{channel(1, QStringLiteral("<b>work</b>@example.com"))};
    std::unique_ptr<SignaturesSectionController> signatures;
    SettingsPages pages;
    // Shared because the lock setting takes a shared pointer, while the settings controller gets
    // only the raw one and relies on the rig to keep it alive.
    std::shared_ptr<AppLockFakeAuthenticator> lockAuth =
        std::make_shared<AppLockFakeAuthenticator>();
    // Stays null unless a test fills it, and then the pages have no app-lock controller.
    std::unique_ptr<BiometricLockSetting> lockSetting;
    UiScene scene;

    // Builds the services and controllers but does not load the scene, so a test can still adjust
    // the fakes first. Without hostPages the shortcuts and signatures slots stay null.
    explicit Rig(bool hostPages = true) {
        // Has to come before the stored chord is read below: the recorder test stores Ctrl+Alt+K,
        // and a later rig would otherwise start with that chord and not with the default.
        QSettings().clear();
        auto fake = std::make_unique<FakeBackend>();
        // Taken before the move, after which the local pointer is empty.
        backend = fake.get();
        hotkeys = std::make_unique<GlobalHotkeyService>(std::move(fake), changes);
        (void)hotkeys->registerChord(GlobalHotkeyService::storedChord());
        SettingsController::Services services;
        services.prefs = &prefs;
        services.hotkeys = hotkeys.get();
        // Makes turning on the login item fail, which the notification test needs to see the
        // switch spring back.
        loginItem.refuse = true;
        services.loginItem = &loginItem;
        services.alerts = &alerts;
        services.view = &view;
        services.effects = &effects;
        services.appLock = lockAuth.get();
        controller = std::make_unique<SettingsController>(std::move(services));
        if (hostPages) {
            // Must be announced before the manager is built, since its constructor logs the line.
            // Qt Test also fails a test whose expected message never comes, so this confirms that
            // the scratch file holds no stored shortcuts.
            QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Using default shortcuts");
            shortcuts = std::make_unique<KeyboardShortcutsManager>(pageSettings);
            signatures = std::make_unique<SignaturesSectionController>(
                SignaturesSectionController::Services{[this] { return channels; }, &pageSettings});
            pages.setShortcuts(shortcuts.get());
            pages.setSignatures(signatures.get());
            installCommandScreens(scene.engine());
        }
        installAppControllers(scene.engine());
        installSettingsScreens(scene.engine());
        scene.setController(*controller);
        scene.setController(pages);
    }

    QQuickItem* item(const QString& name) const { return scene.item(name); }
    // A missing item gives a marker text, so a comparison fails with a readable difference where a
    // null pointer would crash the run.
    QString text(const QString& name) const {
        QQuickItem* found = item(name);
        return found != nullptr ? found->property("text").toString() : QStringLiteral("<none>");
    }
    // Takes the name of the row and reads the switch inside it, so "settings.soundEnabled" looks
    // up "settings.soundEnabled.switch". The row must exist, as the result is used at once.
    bool switchOn(const QString& row) const {
        return item(row + QStringLiteral(".switch"))->property("checked").toBool();
    }
    // Sends a real mouse click to a position in the window, so whatever lies on top there receives
    // it. QVERIFY2 returns only from this helper: a missing item marks the test as failed, but the
    // caller's next lines still run.
    void click(const QString& name) {
        QQuickItem* target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(target));
    }
};

}  // namespace

// Each test builds its own Rig, which clears the stored settings, so no test depends on what
// another one left behind.
class SettingsSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // A fresh installation: every row shows its key's default and nothing is stored.
    void generalPageShowsTheDefaults() {
        Rig rig;
        QVERIFY(rig.scene.load(kScene));
        QVERIFY(rig.item(QStringLiteral("settings.general")));
        for (const char* row :
             {"settings.notificationsEnabled", "settings.soundEnabled",
              "settings.richNotificationAttachmentsEnabled", "settings.meetingRemindersEnabled",
              "settings.joinReminderEnabled", "settings.allDayReminderEnabled",
              "settings.autoSuggestIntegrations"}) {
            // The row's name is passed as the message, because otherwise a failure in the loop
            // would not say which row it was.
            QVERIFY2(rig.switchOn(QLatin1String(row)), row);
        }
        for (const char* row : {"settings.launchAtLogin", "settings.alwaysLoadRemoteImages",
                                "settings.desktopSearch"}) {
            QVERIFY2(!rig.switchOn(QLatin1String(row)), row);
        }
        // This rig gives the pages no lock setting; the item exists but must not show.
        QVERIFY(!rig.item(QStringLiteral("settings.appLock"))->isVisible());
        QVERIFY(
            rig.item(QStringLiteral("settings.appearance.auto"))->property("selected").toBool());
        QCOMPARE(rig.text(QStringLiteral("settings.textSize.percent")), QStringLiteral("100%"));
        // Reset sets the multiplier to exactly 1.0, so at 100% it has nothing to do.
        QVERIFY(!rig.item(QStringLiteral("settings.textSize.reset"))->isEnabled());
        QCOMPARE(rig.text(QStringLiteral("settings.hotkey.badge")), QStringLiteral("Meta+Ctrl+M"));
        QCOMPARE(rig.text(QStringLiteral("settings.hotkey.recordLabel")),
                 QStringLiteral("Record Shortcut"));
        QVERIFY(!rig.item(QStringLiteral("settings.notifications.banner"))->isVisible());
        // Briefing has no controller in this rig and signatures has one, so the two lines check
        // both outcomes of hosting a page.
        QVERIFY(rig.item(QStringLiteral("settings.briefing"))->property("loaded").toBool() ==
                false);
        QVERIFY(rig.item(QStringLiteral("settings.signatures"))->property("loaded").toBool());
        // Goes through the whole preference table, so a control that wrote its default back while
        // being set up would be caught here.
        for (const PrefSpec& spec : Prefs::table()) {
            QVERIFY2(!rig.prefs.contains(QLatin1String(spec.key)), spec.key);
        }
        QVERIFY(rig.scene.shoot(QStringLiteral("settings-general")));
    }

    // Turning notifications off dims the rows that depend on it without touching their values;
    // the banner shows between the header and the card while alerts are silenced.
    void notificationRowsFollowTheirSwitches() {
        Rig rig;
        // Set before loading, since changing the fake's field announces nothing to the page. The
        // 0.5 is below the range shown, and the row reads 80%.
        rig.view.multiplier = 0.5;
        QVERIFY(rig.scene.load(kScene));
        QCOMPARE(rig.text(QStringLiteral("settings.textSize.percent")), QStringLiteral("80%"));
        QVERIFY(rig.item(QStringLiteral("settings.textSize.reset"))->isEnabled());

        // A login item that does not register springs back; a plain switch keeps the turn.
        rig.click(QStringLiteral("settings.launchAtLogin.switch"));
        QVERIFY(!rig.switchOn(QStringLiteral("settings.launchAtLogin")));
        rig.click(QStringLiteral("settings.alwaysLoadRemoteImages.switch"));
        QVERIFY(rig.switchOn(QStringLiteral("settings.alwaysLoadRemoteImages")));
        QVERIFY(rig.prefs.boolValue(QStringLiteral("alwaysLoadRemoteImages")));

        rig.click(QStringLiteral("settings.meetingRemindersEnabled.switch"));
        QVERIFY(!rig.prefs.boolValue(QStringLiteral("meetingRemindersEnabled")));
        // The lead time depends on the meeting reminders switch alone; the join reminder beside it
        // stays usable.
        QVERIFY(!rig.item(QStringLiteral("settings.meetingReminderLeadMinutes"))->isEnabled());
        QVERIFY(rig.item(QStringLiteral("settings.joinReminderEnabled"))->isEnabled());

        rig.click(QStringLiteral("settings.notificationsEnabled.switch"));
        QVERIFY(!rig.prefs.boolValue(QStringLiteral("notificationsEnabled")));
        for (const char* row :
             {"settings.soundEnabled", "settings.richNotificationAttachmentsEnabled",
              "settings.meetingRemindersEnabled", "settings.joinReminderEnabled",
              "settings.allDayReminderEnabled", "settings.allDayReminderHourOfDay"}) {
            QVERIFY2(!rig.item(QLatin1String(row))->isEnabled(), row);
        }
        // Asks whether the key is stored, not for its value: the default is true, so reading the
        // value could not tell an untouched key from one written as true.
        QVERIFY(!rig.prefs.contains(QStringLiteral("soundEnabled")));
        QVERIFY(rig.item(QStringLiteral("settings.weekStart"))->isEnabled());

        rig.alerts.silenced = true;
        // The controller keeps its own copy of the silenced state, so changing the fake has no
        // effect until it reads again.
        rig.controller->refreshAlertsSilenced();
        QVERIFY(rig.item(QStringLiteral("settings.notifications.banner"))->isVisible());
        QVERIFY(!rig.item(QStringLiteral("settings.notifications.openSettings"))->isVisible());
        QVERIFY(rig.scene.shoot(QStringLiteral("settings-general-silenced")));

        rig.click(QStringLiteral("settings.notificationsEnabled.switch"));
        QVERIFY(rig.item(QStringLiteral("settings.soundEnabled"))->isEnabled());
        // The switch comes back on because turning notifications off only disabled the row.
        QVERIFY(rig.switchOn(QStringLiteral("settings.soundEnabled")));
    }

    // The app-lock row: absent while the lock cannot be used (the card starts with remote
    // images), first in the card once it can. Turning it on waits, disabled, for the
    // authentication; a failure shows in red and stores nothing, a success stores true, and
    // turning it off stores false without asking.
    void privacyCardAppLockRow() {
        Rig rig(false);
        const QString key = QStringLiteral("biometricAppLockEnabled");
        // Supplies the load and store functions over this rig's preferences, so what the lock
        // setting stores can be read back through the same object.
        const BiometricLockPreference preference = biometricLockPreference(rig.prefs);
        rig.lockSetting =
            std::make_unique<BiometricLockSetting>(rig.lockAuth, preference.load, preference.store);
        rig.pages.setAppLock(rig.lockSetting.get());
        rig.lockAuth->available = false;
        QVERIFY(rig.scene.load(kScene));
        // Lets an answer that is still queued arrive. The availability starts as false, so without
        // this the row could be hidden merely because no answer had come yet.
        QCoreApplication::processEvents();
        QVERIFY(!rig.item(QStringLiteral("settings.appLockRow"))->isVisible());
        // At the very top of the card: the hidden row leaves no gap.
        QCOMPARE(rig.item(QStringLiteral("settings.alwaysLoadRemoteImages"))->y(), 0.0);

        // A finger was enrolled; the page shown again asks again.
        rig.lockAuth->available = true;
        rig.click(QStringLiteral("settings.sidebar.1"));
        rig.click(QStringLiteral("settings.sidebar.0"));
        // The fake's new availability reaches the controller only when it asks again, and the
        // answer may come later, hence the waiting check.
        QTRY_VERIFY(rig.item(QStringLiteral("settings.appLockRow"))->isVisible());
        QQuickItem* row = rig.item(QStringLiteral("settings.appLock"));
        QCOMPARE(row->y(), 0.0);
        QCOMPARE(UiScene::itemIn(row, QStringLiteral("settings.rowTitle"))->property("text"),
                 QStringLiteral("Require fingerprint to unlock Corvanta"));
        QCOMPARE(
            UiScene::itemIn(row, QStringLiteral("settings.rowDescription"))->property("text"),
            QStringLiteral("When Corvanta opens, is hidden, or your screen locks, it stays covered "
                           "until you authenticate. This is a privacy screen — your data never "
                           "leaves this computer."));
        QVERIFY(!rig.switchOn(QStringLiteral("settings.appLock")));
        QVERIFY(rig.item(QStringLiteral("settings.alwaysLoadRemoteImages"))->y() > row->height());

        // The privacy card at the top of a smaller window, for the pictures.
        rig.scene.window()->resize(860, 460);
        QQuickItem* scroller = rig.item(QStringLiteral("settings.general.scroller"));
        // The card's position as seen from the scroller, which equals its position in the content
        // while nothing is scrolled.
        const qreal top =
            rig.item(QStringLiteral("settings.privacy"))->mapToItem(scroller, QPointF(0, 0)).y();
        // Leaves 16 pixels of space above the card.
        scroller->setProperty("contentY", top - 16);
        // The click below computes its point from the current layout, so the resize and the scroll
        // have to take effect first.
        QCoreApplication::processEvents();

        rig.click(QStringLiteral("settings.appLock.switch"));
        // No outcome was scripted, so the attempt stays open. Until it ends the row is disabled,
        // the switch still reads off and the key is absent.
        QCOMPARE(rig.lockAuth->attempts, 1);
        QVERIFY(!row->isEnabled());
        QVERIFY(!rig.switchOn(QStringLiteral("settings.appLock")));
        QVERIFY(!rig.prefs.contains(key));
        rig.lockAuth->finish(BiometricAuthOutcome::of(BiometricAuthOutcome::Kind::failed,
                                                      QStringLiteral("<b>Not</b> recognised.")));
        QTRY_VERIFY(row->isEnabled());
        QQuickItem* note = UiScene::itemIn(row, QStringLiteral("settings.rowNote"));
        QVERIFY(note->isVisible());
        QCOMPARE(note->property("text"), QStringLiteral("<b>Not</b> recognised."));
        QCOMPARE(note->property("color").value<QColor>(), Theme::instance().danger());
        QVERIFY(!rig.switchOn(QStringLiteral("settings.appLock")));
        // A failure must leave the key absent, not stored as false.
        QVERIFY(!rig.prefs.contains(key));
        QVERIFY(rig.scene.shoot(QStringLiteral("settings-privacy-applock-failed")));

        // Queued before the click, so this attempt is answered without a call to finish().
        rig.lockAuth->outcomes.push_back(
            BiometricAuthOutcome::of(BiometricAuthOutcome::Kind::success));
        rig.click(QStringLiteral("settings.appLock.switch"));
        QTRY_VERIFY(rig.switchOn(QStringLiteral("settings.appLock")));
        QVERIFY(!note->isVisible());
        QVERIFY(rig.prefs.boolValue(key));
        // Asks the lock itself, without passing the rig's preferences, which shows that the switch
        // writes the same setting the lock reads.
        QVERIFY(AppLockController::isLockEnabledSetting());
        QVERIFY(rig.scene.shoot(QStringLiteral("settings-privacy-applock-on")));

        rig.click(QStringLiteral("settings.appLock.switch"));
        QVERIFY(!rig.switchOn(QStringLiteral("settings.appLock")));
        // Still two, one failed and one successful: turning the lock off started no third attempt.
        QCOMPARE(rig.lockAuth->attempts, 2);
        // An absent key would read as false too, so both lines are needed to show that false was
        // really written.
        QVERIFY(rig.prefs.contains(key));
        QVERIFY(!rig.prefs.boolValue(key));
    }

    // Real key presses: Shift+A is refused and the chord of before stays; Ctrl+Alt+K is taken
    // by the recorder alone, no shortcut of the window sees it.
    void recorderTakesTheNextPress() {
        Rig rig(false);
        QVERIFY(rig.scene.load(kScene));
        rig.click(QStringLiteral("settings.hotkey.record"));
        QVERIFY(rig.controller->isRecordingHotkey());
        QCOMPARE(rig.text(QStringLiteral("settings.hotkey.recordLabel")),
                 QStringLiteral("Press a shortcut…"));
        // The chord is released as soon as recording starts; while it was grabbed, pressing it
        // would reach the desktop and not the recorder.
        QVERIFY(!rig.backend->held.has_value());

        // A modifier alone goes on listening.
        QTest::keyClick(rig.scene.window(), Qt::Key_Shift, Qt::ShiftModifier);
        QVERIFY(rig.controller->isRecordingHotkey());

        QTest::keyClick(rig.scene.window(), Qt::Key_A, Qt::ShiftModifier);
        // A refused chord ends the recording as well, so trying again takes another click on the
        // record button.
        QVERIFY(!rig.controller->isRecordingHotkey());
        QVERIFY(rig.text(QStringLiteral("settings.hotkey.error"))
                    .startsWith(QStringLiteral("Shift+A would take that key")));
        // Checks the grab itself, not just the badge: the chord released at the start of recording
        // is registered again.
        QCOMPARE(rig.backend->held, std::optional<HotkeyChord>(defaultHotkeyChord()));
        QCOMPARE(rig.text(QStringLiteral("settings.hotkey.badge")), QStringLiteral("Meta+Ctrl+M"));
        QVERIFY(rig.scene.shoot(QStringLiteral("settings-hotkey-refused")));

        rig.click(QStringLiteral("settings.hotkey.record"));
        // Starting a new recording clears the error of the last one.
        QVERIFY(rig.text(QStringLiteral("settings.hotkey.error")).isEmpty());
        QTest::keyClick(rig.scene.window(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(rig.text(QStringLiteral("settings.hotkey.badge")), QStringLiteral("Ctrl+Alt+K"));
        // The window's shortcut has this very sequence, so zero means the recorder took the press
        // before it could fire.
        QCOMPARE(rig.scene.window()->property("shortcutFired").toInt(), 0);
        QCOMPARE(GlobalHotkeyService::storedChord(),
                 (HotkeyChord{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier}));

        // Not recording: the same press is the window's again.
        QTest::keyClick(rig.scene.window(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // Also proves the shortcut works at all, without which the zero above would mean nothing.
        QCOMPARE(rig.scene.window()->property("shortcutFired").toInt(), 1);

        // Leaving the page while recording cancels: the chord is grabbed again and later
        // presses are no longer taken.
        rig.click(QStringLiteral("settings.hotkey.record"));
        QVERIFY(!rig.backend->held.has_value());
        rig.click(QStringLiteral("settings.sidebar.1"));
        QVERIFY(!rig.controller->isRecordingHotkey());
        // The chord restored is the one recorded a moment ago, not the default.
        QCOMPARE(rig.backend->held,
                 (std::optional<HotkeyChord>{{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier}}));
        QTest::keyClick(rig.scene.window(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // Two because the press after leaving the page reached the window; a recorder that was
        // still listening would have kept it at one.
        QCOMPARE(rig.scene.window()->property("shortcutFired").toInt(), 2);

        rig.click(QStringLiteral("settings.sidebar.0"));
        rig.click(QStringLiteral("settings.hotkey.switch"));
        QVERIFY(!rig.item(QStringLiteral("settings.hotkey.record"))->isVisible());
        // Turning the hot key off releases the chord and also hides the record button.
        QVERIFY(!rig.backend->held.has_value());
    }

    // Each sidebar entry shows its page, one highlighted at a time; hosted pages without their
    // controller say so.
    void everySectionShowsItsPage() {
        Rig rig;
        QVERIFY(rig.scene.load(kScene));
        rig.scene.window()->resize(860, 900);
        // The order is significant: a name's index is both the number of its sidebar entry and the
        // section the controller reports.
        const QStringList names{QStringLiteral("general"), QStringLiteral("account"),
                                QStringLiteral("keyboardShortcuts"), QStringLiteral("automations"),
                                QStringLiteral("mcpClients")};
        // Counts down so that section 0 is reached by a click from section 1 and is not simply the
        // page the window opened with.
        for (int i = names.size() - 1; i >= 0; --i) {
            rig.click(QStringLiteral("settings.sidebar.%1").arg(i));
            QCOMPARE(rig.controller->section(), i);
            // Checks all five entries and pages after each click. With i at 3, only entry 3 is
            // selected and only the automations page is active.
            for (int j = 0; j < names.size(); ++j) {
                QCOMPARE(rig.item(QStringLiteral("settings.sidebar.%1").arg(j))
                             ->property("selected")
                             .toBool(),
                         i == j);
                QCOMPARE(rig.item(QStringLiteral("settings.page.") + names[j])
                             ->property("active")
                             .toBool(),
                         i == j);
            }
            QVERIFY(rig.scene.shoot(QStringLiteral("settings-section-") + names[i]));
        }
        rig.click(QStringLiteral("settings.sidebar.2"));
        QVERIFY(rig.item(QStringLiteral("settings.shortcuts"))->property("loaded").toBool());
        rig.click(QStringLiteral("settings.sidebar.3"));
        QVERIFY(!rig.item(QStringLiteral("settings.automations"))->property("loaded").toBool());
        // The rig never sets an automations controller, so the slot is null and the placeholder
        // names the page.
        QCOMPARE(rig.text(QStringLiteral("settings.hosted.placeholder")),
                 QStringLiteral("Automations isn't available in this build yet."));
        rig.click(QStringLiteral("settings.sidebar.1"));
        QVERIFY(!rig.item(QStringLiteral("settings.account"))->property("loaded").toBool());
        // The devices page comes below its heading, after the account's own page.
        QQuickItem* heading = rig.item(QStringLiteral("settings.devices.heading"));
        QQuickItem* devices = rig.item(QStringLiteral("settings.devices"));
        QVERIFY(heading->isVisible());
        QCOMPARE(heading->property("text").toString(), QStringLiteral("Devices"));
        // Compares positions in scene coordinates, because y() is relative to each item's own
        // parent.
        const auto top = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); };
        // Once the column has laid them out.
        QTRY_VERIFY(top(rig.item(QStringLiteral("settings.account"))) < top(heading));
        // The heading's bottom edge must not pass the top of the devices page, so the two cannot
        // overlap.
        QTRY_VERIFY(top(heading) + heading->height() <= top(devices));
    }
};

// Supplies main(), which creates the application object and runs the private slots. The class is
// declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(SettingsSceneTest)
#include "settings_scene_test.moc"
