/*
 * Checks threadingMetadata with a table of compose modes, account flags and source messages. Each
 * result map is flattened to "key=value" texts, so a single list comparison catches wrong values
 * as well as missing or surplus keys. The expected lists must follow the order in which the map is
 * walked, which is by key.
 */
#include <QTest>

#include "messages/reply_parts.hpp"

using namespace corvanta::desktop;

namespace {

// The metadata map is set even when the list is empty, and the id is a fresh one on each call, so
// no expectation may depend on it.
Message original(std::initializer_list<std::pair<const char*, const char*>> metadata) {
    Message m;
    m.id = QUuid::createUuid();
    AnyMap map;
    for (const auto& [k, v] : metadata) {
        map.insert(QLatin1String(k), AnyCodable(QJsonValue(QString::fromUtf8(v))));
    }
    m.metadata = map;
    return m;
}

QStringList flattened(const AnyMap& map) {
    QStringList out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out.append(it.key() + u'=' + it.value().toJson().toString());
    }
    return out;
}

}  // namespace

// Lets QTest carry the enum as a column value; the macro has to stand at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(ComposeMode)

class ReplyThreadingTest : public QObject {
    Q_OBJECT

  private slots:
    void threadingTable_data() {
        QTest::addColumn<ComposeMode>("mode");
        QTest::addColumn<bool>("providerRequired");
        QTest::addColumn<Message>("message");
        QTest::addColumn<QStringList>("expected");
        // The padding around "<r@x>" is deliberate: the expected "<r@x> <m@x>" shows it trimmed
        // before the message's own id is appended.
        const Message full =
            original({{"thread_id", "T1"}, {"message_id", "<m@x>"}, {"references", "  <r@x> "}});
        QTest::newRow("new") << ComposeMode::newMessage << true << full << QStringList();
        QTest::newRow("headers-only reply keeps no thread id")
            << ComposeMode::reply << false << full
            << QStringList{"inReplyTo=<m@x>", "references=<r@x> <m@x>",
                           "threadingIntent=headersOnly"};
        // The same message with the flag set also gains threadId, and the intent changes.
        QTest::newRow("same-account reply all")
            << ComposeMode::replyAll << true << full
            << QStringList{"inReplyTo=<m@x>", "references=<r@x> <m@x>", "threadId=T1",
                           "threadingIntent=providerRequired"};
        QTest::newRow("no provider thread id")
            << ComposeMode::reply << true << original({{"message_id", "<m@x>"}})
            << QStringList{"inReplyTo=<m@x>", "references=<m@x>",
                           "threadingIntent=providerRequired"};
        // Without a Message-ID the stored references are left out too, while the provider's thread
        // id still goes through.
        QTest::newRow("no Message-ID: no header threading")
            << ComposeMode::reply << true
            << original({{"thread_id", "T1"}, {"references", "<r@x>"}})
            << QStringList{"threadId=T1", "threadingIntent=providerRequired"};
        // Empty texts do not count: the next key is taken.
        QTest::newRow("empty ids fall back")
            << ComposeMode::reply << true
            << original({{"thread_id", ""},
                         {"conversation_id", "C9"},
                         {"message_id", ""},
                         {"internet_message_id", "<i@x>"}})
            << QStringList{"inReplyTo=<i@x>", "references=<i@x>", "threadId=C9",
                           "threadingIntent=providerRequired"};
        // A forward takes over the thread id alone, with no reply headers and no intent; for
        // another account even that is left out, as the next row shows.
        QTest::newRow("forward same account")
            << ComposeMode::forward << true << full << QStringList{"threadId=T1"};
        QTest::newRow("forward other account")
            << ComposeMode::forward << false << full << QStringList();
    }
    void threadingTable() {
        QFETCH(ComposeMode, mode);
        QFETCH(bool, providerRequired);
        QFETCH(Message, message);
        QFETCH(QStringList, expected);
        QCOMPARE(flattened(threadingMetadata(mode, message, providerRequired)), expected);
    }
};

QTEST_GUILESS_MAIN(ReplyThreadingTest)
#include "reply_threading_test.moc"
