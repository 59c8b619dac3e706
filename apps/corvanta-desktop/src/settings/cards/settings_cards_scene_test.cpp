/*
 * Loads the briefing, devices and account pages into a window, each over a controller with
 * services in memory, and checks which items are visible and enabled, what they say, and that none
 * sticks out of its parent. The page is a QML string whose root holds the controllers as
 * properties; these are set before the load so that the page's bindings find them. The page
 * controllers are declared before the scene and so outlive its items. Two tests put the address of
 * a local server into names: a connection to it would mean that a name was rendered as markup.
 */
#include <QTcpServer>
#include <QTest>

#include "pairing/pairing_screens.hpp"
#include "settings/cards/account_settings.hpp"
#include "settings/cards/account_settings_testutil.hpp"
#include "settings/cards/briefing_settings.hpp"
#include "settings/cards/devices_settings.hpp"
#include "settings/cards/settings_cards.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Tests seed `values` directly, which announces nothing, while setValue emits on each call, even
// for an equal value. A missing key reads as an invalid variant, as the base class requires.
class MemoryPrefs final : public PreferenceStore {
  public:
    [[nodiscard]] QVariant value(const QString& key) const override { return values.value(key); }
    void setValue(const QString& key, const QVariant& v) override {
        values.insert(key, v);
        emit changed(key);
    }
    QVariantMap values;
};

// `extra` lands directly after the controller binding on the same line, so it has to begin with a
// semicolon, as in "; devicesController: devicesPageController". The page is 560 wide at x 20 in a
// window of 600, which leaves 20 on either side.
QByteArray scene(const char* page, int height, const char* extra = "") {
    return QByteArrayLiteral(
               "import QtQuick\nimport QtQuick.Window\nimport Corvanta.Ui\n"
               "import Corvanta.SettingsCards\n"
               "Window {\n width: 600\n height: ") +
           QByteArray::number(height) +
           QByteArrayLiteral(
               "\n visible: true\n color: Theme.appBackground\n"
               " property var pageController\n property var devicesPageController\n ") +
           page +
           QByteArrayLiteral(
               " { objectName: \"page\"; x: 20; y: 20; width: 560; controller: "
               "pageController ") +
           extra + QByteArrayLiteral(" }\n}\n");
}

// Only the current device gets a push platform, a sync time and capabilities, so the list has rows
// with and without details. `createdAt` grows with n, so among the others a higher number counts
// as seen later.
DeviceListItem device(int n, const QString& name, const QString& type, bool current) {
    DeviceListItem d;
    d.id =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
    d.name = name;
    d.deviceType = type;
    d.createdAt = Instant{1'690'000'000.0 + n};
    d.current = current;
    if (current) {
        d.pushPlatform = QStringLiteral("unifiedpush");
        d.lastSyncAt = Instant{1'700'000'000.0};
        DeviceCapabilities c;
        c.chip = QStringLiteral("AMD Ryzen 7 7840U");
        c.totalMemoryGb = 32;
        d.capabilities = c;
    }
    return d;
}

// Device names from the cloud that try markup, an image fetch and a reordering override.
QList<DeviceListItem> remoteDevices(const QString& imageUrl) {
    return {device(1, QStringLiteral("<b>Studio</b> workstation"), QStringLiteral("linux"), true),
            device(2, QStringLiteral("Phone \u202Egnp.exe <img src=%1>").arg(imageUrl),
                   QStringLiteral("ios"), false),
            device(3,
                   QStringLiteral("A very long device name that has to be elided before it "
                                  "pushes the row's buttons out of the card"),
                   QStringLiteral("smartWatch"), false)};
}

// These coroutines never suspend, so each answer is ready when the call returns. The clock stands
// 600 seconds, ten minutes, after the current device's last sync.
DevicesSettingsServices devicesServices(QList<DeviceListItem> devices) {
    return {
        .listDevices = [devices]() -> QCoro::Task<std::expected<QList<DeviceListItem>, AuthError>> {
            co_return devices;
        },
        .deactivateDevice = [](QUuid) -> QCoro::Task<std::expected<void, AuthError>> {
            co_return {};
        },
        .now = [] { return Instant{1'700'000'600.0}; },
    };
}

// Having a `textFormat` property is what marks an item as text here. The `text` property holds the
// source string, so tags appear in it whether or not they are rendered; the check on the server
// covers the rendering.
QStringList textsUnder(QQuickItem* root) {
    QStringList out;
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        if (item->isVisible() && item->property("textFormat").isValid()) {
            out << item->property("text").toString();
        }
    }
    return out;
}

}  // namespace

class SettingsCardsSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Fixes the default locale so that text formatted through it does not vary with the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The briefing rows with quiet hours on: the times as stored, the weekday menu; with
    // notifications off the switches and the briefing time are disabled, the review is not.
    void briefingPage() {
        MemoryPrefs prefs;
        prefs.values.insert(briefing_keys::quietHoursEnabled, true);
        prefs.values.insert(briefing_keys::notificationsEnabled, false);
        // Counts the writes to the cloud side; showing the page must cause none.
        int saves = 0;
        BriefingSettingsController controller(
            prefs, {.query =
                        [](const QString&) {
                            return QtFuture::makeReadyFuture(QList<corvanta_core::SyncedPref>{});
                        },
                    .save =
                        [&](const QString&, const QString&, const QString&) {
                            ++saves;
                            return QtFuture::makeReadyFuture();
                        },
                    .refreshAssistDeck = [] {}});
        UiScene s;
        installSettingsCards(s.engine());
        s.setRootProperty(QStringLiteral("pageController"), &controller);
        QVERIFY(s.load(scene("BriefingSettingsPage", 420)));
        QVERIFY(s.item(QStringLiteral("settings.quietHours.range"))->isVisible());
        QVERIFY(!s.item(QStringLiteral("settings.briefing.enabled"))->isEnabled());
        QVERIFY(!s.item(QStringLiteral("settings.briefing.time"))->isEnabled());
        QVERIFY(s.item(QStringLiteral("settings.quietHours.from"))->isEnabled());
        QVERIFY(s.item(QStringLiteral("settings.weeklyReview.weekday"))->isEnabled());
        // No start time was seeded and the query returns nothing, so 22 is the hour shown by
        // default; the weekday below is likewise a default.
        QCOMPARE(
            s.item(QStringLiteral("settings.quietHours.from.hours"))->property("value").toInt(),
            22);
        QCOMPARE(s.item(QStringLiteral("settings.weeklyReview.weekday"))
                     ->property("selectedOption")
                     .toMap()
                     .value(QStringLiteral("label"))
                     .toString(),
                 QStringLiteral("Monday"));
        const QStringList outside = s.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(s.shoot(QStringLiteral("settings-briefing")));
        QCOMPARE(saves, 0);  // shown, nothing written
        // Removing the entry from the map is silent, so the signal is sent by hand. Without the
        // key quiet hours count as off, and the range hides.
        prefs.values.remove(briefing_keys::quietHoursEnabled);
        emit prefs.changed(briefing_keys::quietHoursEnabled);
        QVERIFY(!s.item(QStringLiteral("settings.quietHours.range"))->isVisible());
    }

    // The devices page: names with markup, an image and a bidi override shown literally
    // without the override, elided; nothing fetched; this device has no Sign out.
    void devicesPage() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The system picks the port, so the address has to be built at run time and handed to the
        // device names.
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
        DevicesSettingsController controller(devicesServices(remoteDevices(base + u'x')));
        UiScene s;
        installSettingsCards(s.engine());
        s.setRootProperty(QStringLiteral("pageController"), &controller);
        QVERIFY(s.load(scene("DevicesSettingsPage", 470)));
        // The list shows only after the load has delivered its devices, so this waits instead of
        // checking once.
        QTRY_VERIFY(s.item(QStringLiteral("settings.devices.list"))->isVisible());
        const QStringList texts = textsUnder(s.root());
        QVERIFY(texts.contains(QStringLiteral("<b>Studio</b> workstation")));
        // The override is gone but the image tag is still there, letter for letter.
        QVERIFY2(texts.contains(QStringLiteral("Phone gnp.exe <img src=%1x>").arg(base)),
                 qPrintable(texts.join(u'|')));
        // Looks at every visible text under the root, not just the names, in case one is repeated
        // in another label.
        for (const QString& t : texts) {
            QVERIFY(!t.contains(QChar(0x202E)));
        }
        QQuickItem* current =
            s.item(QStringLiteral("settings.devices.row.00000000-0000-4000-8000-000000000001"));
        QVERIFY(current != nullptr);
        // The button exists in this row too and is merely hidden, so the check is on visibility,
        // not on a missing item.
        QVERIFY(
            !UiScene::itemIn(current, QStringLiteral("settings.devices.row.signOut"))->isVisible());
        QVERIFY(UiScene::itemIn(current, QStringLiteral("settings.devices.row.push"))->isVisible());
        const QStringList outside = s.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(s.shoot(QStringLiteral("settings-devices")));
        // An image fetch would run asynchronously, and the server notices a connection only
        // through the event loop; checking at once would pass even with a fetch under way.
        QTest::qWait(200);
        QVERIFY(!server.hasPendingConnections());

        // Sign out asks first, naming the device as received.
        QQuickItem* other =
            s.item(QStringLiteral("settings.devices.row.00000000-0000-4000-8000-000000000002"));
        // A click at the button's centre goes through the window, so it also depends on nothing
        // covering the button.
        QTest::mouseClick(s.window(), Qt::LeftButton, {},
                          UiScene::centreOf(UiScene::itemIn(
                              other, QStringLiteral("settings.devices.row.signOut"))));
        QTRY_VERIFY(controller.hasPendingSignOut());
        QVERIFY(s.shoot(QStringLiteral("settings-devices-confirm")));
        controller.cancelSignOut();

        // The pairing sheet sits over the whole window, not on the page.
        auto* sheet = s.window()->findChild<QObject*>(QStringLiteral("settings.devices.pairing"));
        QVERIFY(sheet != nullptr);
        // The QML `parent` property gives the item the sheet is placed on, which can differ from
        // its QObject parent.
        auto* sheetParent = sheet->property("parent").value<QQuickItem*>();
        QVERIFY2(sheetParent != nullptr && sheetParent->inherits("QQuickOverlay"),
                 sheetParent != nullptr ? sheetParent->metaObject()->className() : "no parent");

        // Pair New Device shows only where the page is given a pairing.
        QQuickItem* pair = s.item(QStringLiteral("settings.devices.pair"));
        QVERIFY(pair != nullptr && !pair->isVisible());
        // Empty services are enough: the page only needs a pairing to be present for the button to
        // show.
        HolderPairingController pairing(PairingScreenServices{});
        controller.setPairing(&pairing);
        QTRY_VERIFY(pair->isVisible());
        QVERIFY(s.itemsOutsideTheirParents().isEmpty());
        QVERIFY(s.shoot(QStringLiteral("settings-devices-pairing")));
        // `pairing` is declared after the scene and is destroyed before it, so the page is made to
        // let go of it while it still exists.
        controller.setPairing(nullptr);
    }

    // The account page with the devices section: the profile from the account (a name with
    // markup and a bidi control shown literally), Save disabled until a change, the deletion
    // section; then the pending banner in its place.
    void accountPage() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
        std::optional<Account> account = Account{};
        account->email = QStringLiteral("ada@example.com");
        account->firstName = QStringLiteral("<i>Ada</i> <img src=%1y>").arg(base);
        account->lastName = QStringLiteral("Love\u2067lace");
        // The fake keeps the signed-in account, and the test edits it further down to simulate a
        // change on the account's side.
        testing::FakeAccountSide side;
        side.signedIn = account;
        AccountSettingsServices services = side.services();
        services.version = QStringLiteral("0.9.3");
        AccountSettingsController controller(services);
        DevicesSettingsController devices(devicesServices(remoteDevices(base + u'z')));
        UiScene s;
        installSettingsCards(s.engine());
        s.setRootProperty(QStringLiteral("pageController"), &controller);
        s.setRootProperty(QStringLiteral("devicesPageController"), &devices);
        // The second controller goes in through `extra`, since the devices section sits inside the
        // account page.
        QVERIFY(s.load(
            scene("AccountSettingsPage", 1500, "; devicesController: devicesPageController")));
        QTRY_VERIFY(s.item(QStringLiteral("settings.devices.list")) != nullptr);
        // The whole first name must come back unchanged, tags included; the last name just loses
        // its U+2067, which gives "Lovelace".
        QCOMPARE(s.item(QStringLiteral("settings.profile.firstName"))->property("text").toString(),
                 account->firstName.value());
        QCOMPARE(s.item(QStringLiteral("settings.profile.lastName"))->property("text").toString(),
                 QStringLiteral("Lovelace"));
        QVERIFY(!s.item(QStringLiteral("settings.profile.save"))->isEnabled());
        QVERIFY(s.item(QStringLiteral("settings.deletion"))->isVisible());
        QVERIFY(!s.item(QStringLiteral("settings.pendingDeletion"))->isVisible());
        QCOMPARE(s.item(QStringLiteral("settings.version"))->property("text").toString(),
                 QStringLiteral("0.9.3"));
        // Differs from the loaded last name, which is what enables Save.
        controller.setLastName(QStringLiteral("Lovelace-King"));
        QVERIFY(s.item(QStringLiteral("settings.profile.save"))->isEnabled());
        const QStringList outside = s.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(s.shoot(QStringLiteral("settings-account")));

        controller.setDeletionExpanded(true);
        // The address typed is not the account's, so submitting ends in the error and the account
        // is not marked as deleted.
        controller.setDeletionEmailInput(QStringLiteral("someone@else.org"));
        controller.submitDeletion();
        QVERIFY(s.item(QStringLiteral("settings.deletion.error"))->isVisible());
        QVERIFY(s.shoot(QStringLiteral("settings-account-deletion")));

        // The purge is set 604'800 seconds, seven days, after the deletion.
        side.signedIn->deletedAt = Instant{1'700'000'000.0};
        side.signedIn->scheduledPurgeAt = Instant{1'700'604'800.0};
        // Writing to the fake's fields announces nothing, so the controller has to be told to read
        // the account again.
        controller.accountChanged();
        QVERIFY(!s.item(QStringLiteral("settings.deletion"))->isVisible());
        QVERIFY(s.item(QStringLiteral("settings.pendingDeletion"))->isVisible());
        controller.setShowResetConfirmation(true);
        QVERIFY(s.shoot(QStringLiteral("settings-account-pending")));
        // Covers the whole test: by now the names have been shown in the normal and the pending
        // state, and neither may have fetched the image.
        QTest::qWait(200);
        QVERIFY(!server.hasPendingConnections());
    }
};

// Needs the GUI application, unlike the controller's own tests, because the scenes open windows.
QTEST_MAIN(SettingsCardsSceneTest)
#include "settings_cards_scene_test.moc"
