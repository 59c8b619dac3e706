#include <QTest>
#include <vector>

#include "account/sync_key_manager.hpp"

using namespace corvanta::desktop;

class SyncKeyManagerTest : public QObject {
    Q_OBJECT

  private slots:
    void keyLengths_data() {
        QTest::addColumn<int>("length");
        for (int n : {0, 16, 31, 32, 33, 64}) {
            QTest::newRow(qPrintable(QString::number(n))) << n;
        }
    }
    void keyLengths() {
        QFETCH(int, length);
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
        const auto key = SyncMasterKey::fromRawKey(bytes);
        QCOMPARE(key.has_value(), length == 32);
        if (!key) {
            QCOMPARE(key.error().description(), QStringLiteral("Invalid key length"));
        }
    }

    void equalityAndHolder() {
        std::vector<std::uint8_t> bytes(32, 7);
        const auto a = SyncMasterKey::fromRawKey(bytes).value();
        QVERIFY(a == SyncMasterKey::fromRawKey(bytes).value());
        bytes[31] = 8;
        const auto b = SyncMasterKey::fromRawKey(bytes).value();
        QVERIFY(!(a == b));

        SyncKeyManager& holder = SyncKeyManager::shared();
        QVERIFY(!holder.cachedKey());
        holder.store(a);
        holder.store(b);
        QVERIFY(holder.cachedKey() == b);
        holder.clear();
        QVERIFY(!holder.cachedKey());
    }

    void errorTexts() {
        QCOMPARE(SyncKeyError::networkError(QStringLiteral("offline")).description(),
                 QStringLiteral("Network error: offline"));
        QCOMPARE(SyncKeyError::serverError(QStringLiteral("busy")).description(),
                 QStringLiteral("Server error: busy"));
        QCOMPARE(SyncKeyError::of(SyncKeyErrorKind::keyNotFound).description(),
                 QStringLiteral("Encryption key not found - is this a new account?"));
        QCOMPARE(SyncKeyError::of(SyncKeyErrorKind::wrongPassword).description(),
                 QStringLiteral("Wrong password - could not decrypt data"));
    }
};

QTEST_GUILESS_MAIN(SyncKeyManagerTest)
#include "sync_key_manager_test.moc"
