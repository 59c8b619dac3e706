/*
 * Checks that concurrent first users get one shared manager with default state, that the default
 * provider follows the installed source, and that updates from several threads are not lost. The
 * shared manager and the source outlive a single test, so the update test changes a manager of its
 * own.
 */
#include <QTest>
#include <thread>
#include <vector>

#include "models/uuid_text.hpp"
#include "push/push_token_manager.hpp"

using namespace corvanta::desktop;

class PushTokenManagerTest : public QObject {
    Q_OBJECT
  private slots:
    void sharedPushTokenManager() {
        PushTokenManager* first = nullptr;
        PushTokenManager* second = nullptr;
        std::thread a([&first] { first = &PushTokenManager::shared(); });
        std::thread b([&second] { second = &PushTokenManager::shared(); });
        // The joins make the pointers written by the threads visible here; reading them earlier
        // would be a data race.
        a.join();
        b.join();
        QVERIFY(first == second);
        QVERIFY(first == &PushTokenManager::shared());

        const PushTokenManager::State fresh = first->state();
        // Holds only while nothing in this process has updated the shared manager.
        QCOMPARE(fresh, PushTokenManager::State{});
        QVERIFY(!fresh.latestToken && !fresh.lastRegistered && !fresh.isRegistering);
        QVERIFY(fresh.registrationEnabled);
        QCOMPARE(fresh.accountGeneration, quint64(0));

        QVERIFY(!PushTokenManager::pushesAvailable());
        QVERIFY(!first->deviceIdProvider()());
        const auto registered = first->registrar()(QUuid::createUuid(), QStringLiteral("t"));
        QVERIFY(!registered);
        QCOMPARE(registered.error().message, PushTokenManager::unavailableMessage());

        // The account's source, once installed, answers through the shared provider.
        const QUuid device = QUuid::createUuid();
        PushTokenManager::installDeviceIdSource([device] { return std::optional<QUuid>(device); });
        // The provider was fixed when the manager was made, yet it returns the new id because it
        // looks up the source on each call.
        QCOMPARE(first->deviceIdProvider()(), device);
        // Clears the process-wide source, so the random id does not leak into later tests.
        PushTokenManager::installDeviceIdSource({});
        QVERIFY(!first->deviceIdProvider()());
    }

    void stateChangesOneCallerAtATime() {
        PushTokenManager manager(PushTokenManager::defaultDeviceIdProvider(),
                                 PushTokenManager::defaultRegistrar());
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&manager] {
                for (int j = 0; j < 1000; ++j) {
                    manager.update([](PushTokenManager::State& s) { ++s.accountGeneration; });
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        // Eight threads add 1000 each. Without the lock in update, two threads could read the same
        // value and the total could fall short.
        QCOMPARE(manager.state().accountGeneration, quint64(8000));
        const PushTokenManager::Registration r{*parseUuid(u"11111111-2222-3333-4444-555555555555"),
                                               QStringLiteral("tok")};
        manager.update([&r](PushTokenManager::State& s) { s.lastRegistered = r; });
        QCOMPARE(manager.state().lastRegistered, std::optional(r));
    }
};

QTEST_GUILESS_MAIN(PushTokenManagerTest)
#include "push_token_manager_test.moc"
