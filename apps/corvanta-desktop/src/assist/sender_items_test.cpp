/*
 * Checks the conversion of core sender records into display items: sort order, rounding of the
 * unread share, the choice of unsubscribe method and the rejection of bad targets. The records are
 * built in memory, so no account or database is involved.
 */
#include <QTest>

#include "assist/sender_items.hpp"

using namespace corvanta::desktop;

namespace {

// Uses the address as the name too and leaves the remaining fields at their defaults, since
// sorting looks only at total and address.
corvanta_core::SenderStat stat(const char* email, std::uint32_t total, std::uint32_t unread = 0) {
    corvanta_core::SenderStat s;
    s.email = email;
    s.name = email;
    s.total = total;
    s.unread = unread;
    return s;
}

// A well-formed UUID, so that targets using it pass the channel check and the tests can
// concentrate on the methods.
const char* const kSenderChannel = "6f1c1a4e-0b7d-4c55-9c2a-0a8f5f0b1c2d";

}  // namespace

class SenderItemsTest : public QObject {
    Q_OBJECT
  private slots:
    void statsSortByTotalThenAddress() {
        // The two senders with 9 messages arrive as c, a. Keeping the input order would leave c
        // first, so the address comparison has to swap them.
        const auto items = senderStatItems({stat("b@x", 5), stat("c@x", 9), stat("a@x", 9)});
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].email, QStringLiteral("a@x"));
        QCOMPARE(items[1].email, QStringLiteral("c@x"));
        QCOMPARE(items[2].email, QStringLiteral("b@x"));
    }

    void unreadPercent_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("percent");
        // 3 / 8 is 37.5 percent, exactly a half, and goes up to 38; 1 / 3 is 33.3 and goes down to
        // 33.
        QTest::newRow("3 of 8 rounds up") << 8 << 3 << 38;
        QTest::newRow("1 of 3") << 3 << 1 << 33;
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("all") << 4 << 4 << 100;
    }
    void unreadPercent() {
        QFETCH(int, total);
        QFETCH(int, unread);
        QFETCH(int, percent);
        SenderStatItem item;
        item.total = total;
        item.unread = unread;
        QCOMPARE(item.unreadPercent(), percent);
    }

    // Starts with all three methods and takes away the best one at each step. The item is a
    // separate copy, so it is converted again after every change to the target.
    void preferredMethod() {
        corvanta_core::SenderUnsubscribeTarget t;
        t.channel_id = kSenderChannel;
        t.one_click_url = "https://list.example/u?1";
        t.mailto_to = "leave@list.example";
        t.browse_url = "https://list.example/page";
        auto item = senderUnsubscribeTargetItem(t);
        QVERIFY(item);
        QVERIFY(std::holds_alternative<SenderUnsubscribeOneClick>(*item->preferredMethod()));
        QVERIFY(explanation(*item->preferredMethod()).contains("standard unsubscribe request"));

        t.one_click_url.reset();
        item = senderUnsubscribeTargetItem(t);
        // std::get throws if the variant holds another method, so this line also checks that
        // mail-to comes second.
        const auto mailto = std::get<SenderUnsubscribeMailto>(*item->preferredMethod());
        QCOMPARE(mailto.subject, QString());
        QCOMPARE(mailto.body, QString());

        t.mailto_to.reset();
        item = senderUnsubscribeTargetItem(t);
        QCOMPARE(std::get<SenderUnsubscribeBrowser>(*item->preferredMethod()).url,
                 QUrl("https://list.example/page"));

        t.browse_url = "not a url";
        item = senderUnsubscribeTargetItem(t);
        // The item itself still exists because its channel id is valid; only the unusable URL is
        // gone, which leaves no method to prefer.
        QVERIFY(!item->browseURL);
        QVERIFY(!item->preferredMethod());
    }

    void targetWithoutAUuidChannelIsAbsent() {
        corvanta_core::SenderUnsubscribeTarget t;
        t.channel_id = "channel-1";
        // A usable URL, so the channel id is the only reason for the target to be refused.
        t.one_click_url = "https://list.example/u";
        QVERIFY(!senderUnsubscribeTargetItem(t));
        QVERIFY(!senderUnsubscribeTargetItem(std::nullopt));
    }
};

QTEST_GUILESS_MAIN(SenderItemsTest)
#include "sender_items_test.moc"
