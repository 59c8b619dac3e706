/*
 * Drives the devices controller and the free helper functions against a cloud whose answers the
 * test releases one by one. Each service call parks a coroutine on a promise, so a test can start
 * several loads and sign-outs, answer them in the order its case needs, and watch the list, the
 * errors and the count of running tasks settle. The fake is declared before the controller because
 * the service lambdas hold its address. An answer reaches the controller through the event loop,
 * so the first check after each answer is a QTRY_ macro.
 */
#include <qcoro/qcorofuture.h>
#include <QPromise>
#include <QTest>
#include <memory>

#include "settings/cards/devices_settings.hpp"

using namespace corvanta::desktop;

namespace {

// Pads n with zeros to the twelve digits of the last group: uuid(2) is
// 00000000-0000-4000-8000-000000000002.
QUuid uuid(int n) {
    return QUuid::fromString(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

// `createdAt` is in seconds since 1970. Fields not set here keep their defaults, and rowRoles
// relies on that for a device without capabilities that has never synced.
DeviceListItem device(int n, const QString& name, double createdAt, bool current = false) {
    DeviceListItem d;
    d.id = uuid(n);
    d.name = name;
    d.deviceType = QStringLiteral("linux");
    d.createdAt = Instant{createdAt};
    d.current = current;
    return d;
}

using ListAnswer = std::expected<QList<DeviceListItem>, AuthError>;

// The cloud: each list and deactivation waits until the test answers it.
struct FakeCloud {
    // Both members are shared pointers because an entry is copied: one copy stays in the fake's
    // list for the test, the other in the coroutine's frame. What the test writes through its copy
    // is what the coroutine reads.
    struct Pending {
        std::shared_ptr<QPromise<void>> gate;
        std::shared_ptr<ListAnswer> answer;
    };
    // In order of arrival, and entries stay after they are answered, so lists[2] is the third load
    // of the test.
    QList<Pending> lists;
    QList<std::pair<QUuid, Pending>> deactivations;

    // The answer starts as an empty list, that is, a success. The promise is started here and its
    // future stays unfinished until answer() ends it.
    static Pending pending() {
        Pending p{std::make_shared<QPromise<void>>(), std::make_shared<ListAnswer>()};
        p.gate->start();
        return p;
    }
    // Each lambda records its call before it first suspends, so the entry is in the list as soon
    // as the controller's call returns. After the wait it uses only locals of its own frame.
    DevicesSettingsServices services() {
        return {
            .listDevices = [this]() -> QCoro::Task<ListAnswer> {
                Pending p = pending();
                lists << p;
                QFuture<void> gate = p.gate->future();
                co_await gate;
                co_return *p.answer;
            },
            .deactivateDevice = [this](QUuid id) -> QCoro::Task<std::expected<void, AuthError>> {
                Pending p = pending();
                deactivations << std::pair{id, p};
                QFuture<void> gate = p.gate->future();
                co_await gate;
                if (!p.answer->has_value()) {
                    // Deactivations borrow the answer type of the lists: just the error is passed
                    // on, and an empty list stands for success.
                    co_return std::unexpected(p.answer->error());
                }
                co_return {};
            },
            .now = [] { return Instant{1'700'000'000.0}; },
        };
    }
    // The answer is stored before the gate finishes, because finishing releases the coroutine that
    // reads it.
    static void answer(Pending& p, ListAnswer a) {
        *p.answer = std::move(a);
        p.gate->finish();
    }
};

// Reads the stored devices in row order, not the model's name role, which has its own check in
// rowRoles.
QStringList names(const DevicesSettingsController& c) {
    QStringList out;
    for (const auto& d : c.devices()) {
        out << d.name;
    }
    return out;
}

}  // namespace

class DevicesSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    // Mixed casing in the input shows that the lookup ignores case. The "smartWatch" row shows
    // that an unknown type keeps its own spelling apart from the first letter, and the empty row
    // that an empty type gives an empty label.
    void typeTable_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("label");
        QTest::newRow("MacOS") << "MacOS"
                               << "desktopcomputer"
                               << "Mac";
        QTest::newRow("IPAD") << "IPAD"
                              << "ipad"
                              << "iPad";
        QTest::newRow("ios") << "ios"
                             << "iphone"
                             << "iPhone";
        QTest::newRow("android") << "Android"
                                 << "candybarphone"
                                 << "Android";
        QTest::newRow("linux") << "linux"
                               << "pc"
                               << "Linux";
        QTest::newRow("browser") << "browser"
                                 << "globe"
                                 << "Web";
        QTest::newRow("smartWatch") << "smartWatch"
                                    << "questionmark.app.dashed"
                                    << "SmartWatch";
        QTest::newRow("empty") << ""
                               << "questionmark.app.dashed"
                               << "";
    }
    void typeTable() {
        QFETCH(QString, type);
        const DeviceTypeLook look = deviceTypeLook(type);
        QTEST(look.symbol, "symbol");
        QTEST(look.label, "label");
    }

    // A chip identifier such as "m3_pro" is spelled out, while a full model name passes unchanged.
    // Memory of 0 leaves its part out together with the separator, and an empty chip reads as
    // "Intel".
    void capabilitySummary_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<bool>("neural");
        QTest::addColumn<QString>("summary");
        QTest::newRow("apple chip")
            << "m3_pro" << qint64(36) << true << "Apple M3 Pro \u00B7 36 GB \u00B7 Neural Engine";
        QTest::newRow("intel, no memory") << "intel" << qint64(0) << false << "Intel";
        QTest::newRow("empty chip") << "" << qint64(8) << false << "Intel \u00B7 8 GB";
        QTest::newRow("processor model name")
            << "AMD Ryzen 7 7840U" << qint64(32) << false << "AMD Ryzen 7 7840U \u00B7 32 GB";
    }
    void capabilitySummary() {
        QFETCH(QString, chip);
        QFETCH(qint64, memory);
        QFETCH(bool, neural);
        DeviceCapabilities c;
        c.chip = chip;
        c.totalMemoryGb = memory;
        c.neuralEngine = neural;
        QTEST(deviceCapabilitySummary(c), "summary");
    }

    // This device first, then the latest first seen; ties keep the cloud's order.
    void displayOrder() {
        // C leads as the current device although it is the oldest. A follows with 1'714'000'000,
        // then B and D, which tie at 1'709'000'000 and stay in input order.
        const QList<DeviceListItem> got = devicesInDisplayOrder(
            {device(1, "B", 1'709'000'000), device(2, "C", 1'673'000'000, true),
             device(3, "A", 1'714'000'000), device(4, "D", 1'709'000'000)});
        QStringList order;
        for (const auto& d : got) {
            order << d.name;
        }
        QCOMPARE(order, (QStringList{"C", "A", "B", "D"}));
    }

    // Overlapping loads: each applies its answer when it ends, so the last to finish decides
    // the list; a failure keeps the earlier list under the banner, the next load clears it.
    void overlappingLoads() {
        FakeCloud cloud;
        DevicesSettingsController c(cloud.services());
        // The controller is built in the loading state, so this holds before a load has started.
        QVERIFY(c.isLoading());
        c.appear();
        c.load();
        QCOMPARE(cloud.lists.size(), 2);
        // lists[0] belongs to appear() and lists[1] to load(); the later one is answered first.
        FakeCloud::answer(cloud.lists[1], QList{device(1, "second", 2)});
        QTRY_COMPARE(names(c), QStringList{"second"});
        // The first answer ends the loading state although the other load is still waiting: the
        // flag does not count loads.
        QVERIFY(!c.isLoading());
        FakeCloud::answer(cloud.lists[0], QList{device(2, "first", 1)});
        QTRY_COMPARE(names(c), QStringList{"first"});

        c.load();
        FakeCloud::answer(cloud.lists[2], std::unexpected(AuthError::serverError("offline")));
        QTRY_VERIFY(c.hasLoadError());
        QCOMPARE(names(c), QStringList{"first"});
        c.load();
        // The error goes when the load starts, not when it ends: lists[3] is still unanswered
        // here.
        QVERIFY(!c.hasLoadError());
        FakeCloud::answer(cloud.lists[3], QList<DeviceListItem>{});
        QTRY_VERIFY(!c.isLoading());
        // An empty answer replaces the list too, unlike the failure above, which left "first" in
        // place.
        QCOMPARE(c.deviceCount(), 0);
    }

    // A load of the page that has left the view is dropped.
    void leavingTheViewDropsItsLoad() {
        FakeCloud cloud;
        DevicesSettingsController c(cloud.services());
        c.appear();
        c.disappear();
        FakeCloud::answer(cloud.lists[0], QList{device(1, "late", 1)});
        // Waiting for the task to end matters: the count of 0 below would also hold before the
        // late answer had arrived.
        QTRY_COMPARE(c.runningTasks(), 0);
        QCOMPARE(c.deviceCount(), 0);
    }

    // The controller outlives the page: a confirmation the user left open is not shown again
    // by the next page.
    void aNewPageAsksNothing() {
        FakeCloud cloud;
        DevicesSettingsController c(cloud.services());
        c.appear();
        FakeCloud::answer(cloud.lists[0], QList{device(1, "this", 2, true), device(2, "other", 1)});
        QTRY_COMPARE(c.deviceCount(), 2);
        c.requestSignOut(uuid(2).toString());
        QVERIFY(c.hasPendingSignOut());
        c.disappear();
        c.appear();
        QVERIFY(!c.hasPendingSignOut());
        // With nothing pending, a confirmation must not reach the cloud.
        c.confirmSignOut();
        QVERIFY(cloud.deactivations.isEmpty());
        // Answers the second appear()'s load so that no task is left when the controller goes
        // away.
        FakeCloud::answer(cloud.lists[1], QList{device(1, "this", 2, true)});
        QTRY_COMPARE(c.runningTasks(), 0);
    }

    // Sign-out: confirmation names the device as received (bidi controls removed), Cancel
    // changes nothing, a success removes the row and a load that began before it does not
    // bring it back; a failure keeps the device and shows the error.
    void signOut() {
        FakeCloud cloud;
        DevicesSettingsController c(cloud.services());
        c.appear();
        FakeCloud::answer(cloud.lists[0],
                          QList{device(1, "this", 3, true), device(2, "Old\u202Eevil", 2),
                                device(3, "other", 1)});
        QTRY_COMPARE(c.deviceCount(), 3);

        c.requestSignOut(uuid(1).toString());  // this device: never
        QVERIFY(!c.hasPendingSignOut());
        // Ids are accepted without braces here and with them in the calls below, where toString()
        // adds them.
        c.requestSignOut(uuid(2).toString(QUuid::WithoutBraces));
        QVERIFY(c.hasPendingSignOut());
        QCOMPARE(c.signOutMessage(),
                 QStringLiteral("Oldevil will be signed out and its local data wiped on its next "
                                "wake. You can sign it back in any time by re-registering it."));
        c.cancelSignOut();
        QVERIFY(!c.hasPendingSignOut());
        QVERIFY(cloud.deactivations.isEmpty());

        // This load is lists[1]. It stays open until device 2 has been signed out, and its answer
        // still names that device.
        c.load();  // starts before the sign-out ends
        c.requestSignOut(uuid(2).toString());
        c.confirmSignOut();
        QVERIFY(c.isSigningOut(uuid(2)));
        c.requestSignOut(uuid(3).toString());
        c.confirmSignOut();
        // Two sign-outs run side by side; the second does not wait for the first.
        QCOMPARE(cloud.deactivations.size(), 2);
        FakeCloud::answer(cloud.deactivations[0].second, QList<DeviceListItem>{});
        QTRY_VERIFY(!c.isSigningOut(uuid(2)));
        QCOMPARE(names(c), (QStringList{"this", "other"}));
        FakeCloud::answer(cloud.lists[1],
                          QList{device(1, "this", 3, true), device(2, "Old\u202Eevil", 2),
                                device(3, "other", 1)});
        // Two tasks were running, this load and the sign-out of device 3; the one left is the
        // sign-out, so the load's answer has been applied by now.
        QTRY_COMPARE(c.runningTasks(), 1);
        QCOMPARE(names(c), (QStringList{"this", "other"}));

        FakeCloud::answer(cloud.deactivations[1].second,
                          std::unexpected(AuthError::serverError("nope")));
        QTRY_VERIFY(c.hasSignOutError());
        QCOMPARE(c.signOutError(), AuthError::serverError("nope").description());
        QVERIFY(!c.isSigningOut(uuid(3)));
        QCOMPARE(names(c), (QStringList{"this", "other"}));
        c.dismissSignOutError();
        QVERIFY(!c.hasSignOutError());
    }

    // The row's texts: the name without bidi controls, badges, details.
    void rowRoles() {
        FakeCloud cloud;
        DevicesSettingsController c(cloud.services());
        c.appear();
        DeviceListItem d = device(10, "<b>Lab</b>\u2066 box\u2069", 1'690'000'000, true);
        // Given in upper case on purpose: the accessible id below must carry the lower-case form.
        d.id = QUuid::fromString(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
        d.pushPlatform = QString();
        FakeCloud::answer(cloud.lists[0], QList{d});
        QTRY_COMPARE(c.deviceCount(), 1);
        auto* model = qobject_cast<QAbstractItemModel*>(c.devicesModel());
        const QModelIndex i = model->index(0, 0);
        QCOMPARE(i.data(DeviceListModel::nameRole).toString(), QStringLiteral("<b>Lab</b> box"));
        QCOMPARE(i.data(DeviceListModel::accessibleIdRole).toString(),
                 QStringLiteral("settings.devices.row.abcdef01-2345-4678-9abc-def012345678"));
        QCOMPARE(i.data(DeviceListModel::hasPushRole).toBool(), true);  // empty counts
        QCOMPARE(i.data(DeviceListModel::capabilitiesRole).toString(), QString());
        QCOMPARE(i.data(DeviceListModel::lastSyncedRole).toString(),
                 QStringLiteral("Hasn't synced yet"));
        QVERIFY(i.data(DeviceListModel::firstSeenRole).toString().startsWith(u"First seen "));
    }
};

// A core application is enough, since no window is opened, and it supplies the event loop the
// QTRY_ checks need.
QTEST_GUILESS_MAIN(DevicesSettingsTest)
#include "devices_settings_test.moc"
