#include <QTest>

#include "assist/quick_reply_recovery.hpp"

using namespace corvanta::desktop;

class QuickReplyRecoveryTest : public QObject {
    Q_OBJECT
  private slots:
    void roundTrip() {
        const QuickReplyRecovery r{QUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")),
                                   QStringLiteral("On my way"),
                                   QStringLiteral("The original sender has no reply address")};
        QCOMPARE(r.userInfo().value(QStringLiteral("messageId")).toString(),
                 QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
        QCOMPARE(r.requestIdentifier(),
                 QStringLiteral("corvanta.reply-recovery.0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
        QCOMPARE(QuickReplyRecovery::fromUserInfo(r.userInfo()), r);
    }

    void reading_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<bool>("read");
        const QVariantMap good{{"type", "message_reply_recovery"},
                               {"messageId", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                               {"draftText", ""},
                               {"failure", "Reply text is empty"}};
        QTest::newRow("lower-case id, empty draft") << good << true;
        QVariantMap m = good;
        m.remove("failure");
        QTest::newRow("no failure") << m << false;
        m = good;
        m["draftText"] = 3;
        QTest::newRow("draft a number") << m << false;
        m = good;
        m["type"] = "new_message";
        QTest::newRow("another type") << m << false;
        m = good;
        m["messageId"] = "not-a-uuid";
        QTest::newRow("bad id") << m << false;
    }
    void reading() {
        QFETCH(QVariantMap, info);
        QFETCH(bool, read);
        QCOMPARE(QuickReplyRecovery::fromUserInfo(info).has_value(), read);
    }
};

QTEST_GUILESS_MAIN(QuickReplyRecoveryTest)
#include "quick_reply_recovery_test.moc"
