/*
 * Checks the query scopes and conversation keys with small hand-built messages, threads and
 * filters, without a database or a window. Slots ending in _data supply rows, and Qt Test runs the
 * slot of the same name once for each row. The remaining slots trace one scenario from start to
 * end, feeding the map from conversationKeys, or one built by hand, into grouping and collapsing.
 * The slots share only the constants and helper functions at the top, so they do not depend on
 * each other's results.
 */
#include <QTest>

#include "models/query_scopes.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// The parse result is dereferenced unchecked, so both literals must stay valid UUID text.
const QUuid kChannelA = *parseUuid(u"aaaaaaaa-0000-0000-0000-00000000000a");
const QUuid kChannelB = *parseUuid(u"bbbbbbbb-0000-0000-0000-00000000000b");

Channel channel(const QUuid& id) {
    Channel c;
    c.id = id;
    return c;
}

// The id and the external id differ on purpose of the check: a scope that picked up "label-1"
// instead of "Label_7" would fail the comparison.
MessageLabel label(std::optional<QUuid> channelId) {
    MessageLabel l;
    l.id = QStringLiteral("label-1");
    l.channelId = channelId;
    l.externalId = QStringLiteral("Label_7");
    return l;
}

// The metadata is set even when the map passed in is empty; a test that needs it absent has to
// reset it. The key is left untouched, so without a thread id the message is keyed by its own id.
Message message(const char* id, std::optional<QUuid> channelId, AnyMap metadata,
                std::optional<QString> threadId = std::nullopt) {
    Message m;
    m.id = *parseUuid(QString::fromLatin1(id));
    m.channelId = channelId;
    m.threadId = std::move(threadId);
    m.metadata = std::move(metadata);
    return m;
}

// The external id is set even for "", which differs from an absent one; tests reset the field to
// get the latter.
Thread threadRow(const char* id, std::optional<QUuid> channelId, const char* externalId,
                 qint64 messages, double latest) {
    Thread t;
    t.id = *parseUuid(QString::fromLatin1(id));
    t.channelId = channelId;
    t.externalId = QString::fromLatin1(externalId);
    t.messageCount = messages;
    t.latestMessageAt = Instant{latest};
    return t;
}

// Values are JSON values rather than strings, so a row can also supply a header that is not text.
AnyMap headers(std::initializer_list<std::pair<const char*, QJsonValue>> values) {
    AnyMap out;
    for (const auto& [key, value] : values) {
        out.insert(QString::fromLatin1(key), AnyCodable(value));
    }
    return out;
}

}  // namespace

// Holds no members, so each slot builds the data it needs.
class QueryScopesTest : public QObject {
    Q_OBJECT

  private slots:
    void threadScopeOfFilter_data() {
        // Index into the filter array of the test slot below; the numbers here and the order there
        // must change together.
        QTest::addColumn<int>("which");
        QTest::addColumn<ThreadsQueryScope>("expected");
        ThreadsQueryScope onlyLimit;
        onlyLimit.limit = 50;
        // The expected scopes are built by copying: the label cases start from the channel case
        // and so carry channel A and the limit of 50 as well.
        ThreadsQueryScope ofChannel = onlyLimit;
        ofChannel.channelId = kChannelA;
        ThreadsQueryScope labelled = ofChannel;
        labelled.labelExternalId = QStringLiteral("Label_7");
        ThreadsQueryScope crossAccount = ofChannel;
        // The marker is spelled out instead of being fetched from invalidCrossAccountLabel, so a
        // change to its text fails this row.
        crossAccount.labelExternalId = QStringLiteral("__invalid_cross_account_label__");
        ThreadsQueryScope obligation = onlyLimit;
        obligation.obligation = ObligationStatus::awaitingThem;
        ThreadsQueryScope unread = onlyLimit;
        unread.unreadOnly = true;
        ThreadsQueryScope priority = onlyLimit;
        priority.priority = Message::Priority::high;
        QTest::newRow("capability") << 0 << onlyLimit;
        QTest::newRow("source") << 1 << onlyLimit;
        QTest::newRow("channel") << 2 << ofChannel;
        QTest::newRow("label without a channel") << 3 << labelled;
        QTest::newRow("label of the same channel") << 4 << labelled;
        QTest::newRow("label of another channel") << 5 << crossAccount;
        QTest::newRow("obligation") << 6 << obligation;
        QTest::newRow("all") << 7 << onlyLimit;
        QTest::newRow("unread") << 8 << unread;
        QTest::newRow("priority") << 9 << priority;
        QTest::newRow("snoozed") << 10 << onlyLimit;
        QTest::newRow("trash") << 11 << onlyLimit;
    }
    void threadScopeOfFilter() {
        QFETCH(int, which);
        QFETCH(ThreadsQueryScope, expected);
        // Entries 3 to 5 differ only in the label's channel: none, the selected one and another
        // one. They separate the two accepted cases from the one that gets the marker.
        const std::array<MessageFilter, 12> filters{{
            {MessageFilter::OfCapability{Capability{.slug = QStringLiteral("mail")}}},
            {MessageFilter::OfSource{}},
            {MessageFilter::OfChannel{channel(kChannelA)}},
            {MessageFilter::OfChannelLabel{channel(kChannelA), label(std::nullopt)}},
            {MessageFilter::OfChannelLabel{channel(kChannelA), label(kChannelA)}},
            {MessageFilter::OfChannelLabel{channel(kChannelA), label(kChannelB)}},
            {MessageFilter::OfObligation{ObligationStatus::awaitingThem}},
            {MessageFilter::All{}},
            {MessageFilter::Unread{}},
            {MessageFilter::Priority{}},
            {MessageFilter::Snoozed{}},
            {MessageFilter::Trash{}},
        }};
        // An index outside the array makes at() throw instead of reading past the end. The whole
        // scope is compared, so a field set by mistake also fails the row.
        QVERIFY(ThreadsQueryScope::forFilter(filters.at(which), 50) == expected);
    }

    void negativeLimitIsStoredAsGiven() {
        // The negative value is neither clamped to 0 nor dropped.
        QCOMPARE(ThreadsQueryScope::forFilter({}, -5).limit, std::optional<qint64>(-5));
    }

    void narrowedMessageScope_data() {
        QTest::addColumn<MessagesQueryScope>("scope");
        QTest::addColumn<bool>("narrowed");
        QTest::newRow("empty") << MessagesQueryScope{} << false;
        // One variable serves all later rows. Each row stores a copy, and the reset to {} before
        // the next keeps fields from leaking into it, which could make a row pass for the wrong
        // reason.
        MessagesQueryScope s;
        s.offset = 20;
        QTest::newRow("only offset") << s << false;
        s = {};
        s.obligation = ObligationStatus::needsReply;
        s.priority = Message::Priority::low;
        QTest::newRow("obligation and priority") << s << false;
        s = {};
        // Presence decides, not the value: false here, 0 for the limit and QString() for the label
        // below all leave the optional set, so the scope is narrowed.
        s.unreadOnly = false;
        QTest::newRow("unread false") << s << true;
        s = {};
        s.status = QStringLiteral("deleted");
        QTest::newRow("status") << s << true;
        s = {};
        s.limit = 0;
        QTest::newRow("limit") << s << true;
        s = {};
        s.channelId = kChannelA;
        QTest::newRow("channel") << s << true;
        s = {};
        s.labelExternalId = QString();
        QTest::newRow("empty label") << s << true;
    }
    void narrowedMessageScope() {
        QFETCH(MessagesQueryScope, scope);
        QFETCH(bool, narrowed);
        QCOMPARE(scope.isNarrowed(), narrowed);
    }

    // Walks the fallbacks of forMessage from the last to the first, changing one field of the same
    // message at a time, then does the same for the two cases of forThread.
    void keysOfMessagesAndThreads() {
        // Written in upper case so that the expected keys show the conversion to lower case.
        const char* id = "CCCCCCCC-0000-0000-0000-00000000000C";
        Message m = message(id, kChannelA, {}, QString());
        // No external id can be recovered from this key and the thread id is empty, so the message
        // id is used.
        m.key = QStringLiteral("chan:");
        QCOMPARE(
            AccountThreadKey::forMessage(m),
            (AccountThreadKey{kChannelA, QStringLiteral("cccccccc-0000-0000-0000-00000000000c")}));
        // The recovered part keeps its own colon: "ext:1", not "1".
        m.key = QStringLiteral("chan:ext:1");
        QCOMPARE(AccountThreadKey::forMessage(m),
                 (AccountThreadKey{kChannelA, QStringLiteral("ext:1")}));
        // The key from the step above is still set, which shows that a thread id goes before it.
        m.threadId = QStringLiteral("T1");
        QCOMPARE(AccountThreadKey::forMessage(m),
                 (AccountThreadKey{kChannelA, QStringLiteral("T1")}));

        // An empty external id is present and therefore used; no fallback to the thread's id takes
        // place. QString compares empty and null text as equal, so QString() matches.
        Thread t = threadRow(id, std::nullopt, "", 1, 0);
        QCOMPARE(AccountThreadKey::forThread(t), (AccountThreadKey{std::nullopt, QString()}));
        t.externalId.reset();
        QCOMPARE(AccountThreadKey::forThread(t).externalId,
                 QStringLiteral("cccccccc-0000-0000-0000-00000000000c"));
    }

    void keyEqualityAndHash() {
        const AccountThreadKey absent{std::nullopt, QStringLiteral("x")};
        // A null UUID is still a present channel, unlike std::nullopt.
        const AccountThreadKey nil{QUuid(), QStringLiteral("x")};
        QVERIFY(!(absent == nil));
        // Unequal keys may share a hash in general; this pins down that the presence flag
        // separates this pair.
        QVERIFY(qHash(absent, 0) != qHash(nil, 0));
        QCOMPARE(qHash(AccountThreadKey{kChannelA, QStringLiteral("x")}, 7),
                 qHash(AccountThreadKey{kChannelA, QStringLiteral("x")}, 7));
        QHash<AccountThreadKey, int> map;
        map.insert(absent, 1);
        map.insert(nil, 2);
        // Size 2 rests on equality as well: even with colliding hashes, QHash keeps unequal keys
        // as separate entries.
        QCOMPARE(map.size(), 2);
    }

    void conversationIdentity_data() {
        QTest::addColumn<AnyMap>("metadata");
        QTest::addColumn<QString>("identity");  // empty: none
        // in_reply_to is filled too, which shows that references goes first and that only its
        // first piece is used.
        QTest::newRow("references with blanks")
            << headers({{"references", QStringLiteral("  \n<a@x> <b@x>")},
                        {"in_reply_to", QStringLiteral("<r@x>")}})
            << "<a@x>";
        QTest::newRow("empty references fall through")
            << headers({{"references", QStringLiteral(" \t ")},
                        {"in_reply_to", QStringLiteral("<r@x>")}})
            << "<r@x>";
        QTest::newRow("references not a text")
            << headers({{"references", QJsonValue(5)}, {"message_id", QStringLiteral("<m@x>")}})
            << "<m@x>";
        // The empty text is skipped and message_id is missing, so the last header in the order
        // supplies the identity.
        QTest::newRow("empty in_reply_to")
            << headers({{"in_reply_to", QString()}, {"internet_message_id", QStringLiteral("i")}})
            << "i";
        QTest::newRow("no header") << headers({{"subject", QStringLiteral("s")}}) << "";
    }
    void conversationIdentity() {
        QFETCH(AnyMap, metadata);
        QFETCH(QString, identity);
        // Built without a thread id or key, so the entry below is found under the message's own
        // id.
        const Message m = message("cccccccc-0000-0000-0000-00000000000c", kChannelA, metadata);
        const auto keys = AccountThreadKey::conversationKeys({m});
        if (identity.isEmpty()) {
            QVERIFY(keys.isEmpty());
        } else {
            // value() gives an empty string for a missing key, which cannot equal the non-empty
            // identity expected here.
            QCOMPARE(keys.value(AccountThreadKey::forMessage(m)), identity);
        }
        // Absent metadata takes a different path from a map without usable headers: the message is
        // skipped before any header is read.
        Message bare = m;
        bare.metadata.reset();
        QVERIFY(AccountThreadKey::conversationKeys({bare}).isEmpty());
    }

    void groupsByKeyAndConversation() {
        // The first two messages share the key of channel A and "T" but name different identities.
        // The mirror sits in channel B and refers back to "<one@x>"; the last has no headers and
        // no thread id.
        const Message first =
            message("00000000-0000-0000-0000-000000000001", kChannelA,
                    headers({{"message_id", QStringLiteral("<one@x>")}}), QStringLiteral("T"));
        const Message second =
            message("00000000-0000-0000-0000-000000000002", kChannelA,
                    headers({{"message_id", QStringLiteral("<two@x>")}}), QStringLiteral("T"));
        const Message mirror =
            message("00000000-0000-0000-0000-000000000003", kChannelB,
                    headers({{"references", QStringLiteral("<one@x>")}}), QStringLiteral("U"));
        const Message loose = message("00000000-0000-0000-0000-000000000004", kChannelB, {});
        const QList<Message> all{first, second, mirror, loose};
        const auto keys = AccountThreadKey::conversationKeys(all);
        // The first message of a key decides its identity.
        QCOMPARE(keys.value(AccountThreadKey{kChannelA, QStringLiteral("T")}),
                 QStringLiteral("<one@x>"));
        // One entry for "T" in channel A and one for "U" in channel B; the message without headers
        // adds none.
        QCOMPARE(keys.size(), 2);
        const auto groups = AccountThreadKey::groupMessages(all, keys);
        // The same two keys plus the id of the message without headers, which is grouped by key
        // although it has no conversation.
        QCOMPARE(groups.byKey.size(), 3);
        QCOMPARE(groups.byKey.value(AccountThreadKey{kChannelA, QStringLiteral("T")}),
                 (QList<Message>{first, second}));
        // "<two@x>" opens no conversation of its own, because the second message is filed under
        // the identity of its key.
        QCOMPARE(groups.byConversation.size(), 1);
        QCOMPARE(groups.byConversation.value(QStringLiteral("<one@x>")),
                 (QList<Message>{first, second, mirror}));
    }

    void collapsesMirroredThreads() {
        const Thread a = threadRow("00000000-0000-0000-0000-00000000000a", kChannelA, "A", 3, 100);
        const Thread b = threadRow("00000000-0000-0000-0000-00000000000b", kChannelB, "B", 5, 50);
        const Thread other =
            threadRow("00000000-0000-0000-0000-00000000000c", kChannelA, "C", 9, 1);
        const Thread tie = threadRow("00000000-0000-0000-0000-00000000000d", kChannelB, "D", 5, 60);
        const Thread older =
            threadRow("00000000-0000-0000-0000-00000000000e", kChannelB, "E", 5, 60);
        // Filled by hand through forThread, so collapsing is checked apart from header reading.
        // The row `other` gets no identity and passes through unmerged, despite its 9 messages.
        QHash<AccountThreadKey, QString> keys;
        for (const Thread& t : {a, b, tie, older}) {
            keys.insert(AccountThreadKey::forThread(t), QStringLiteral("<conv@x>"));
        }
        // `other` takes index 0 and `a` index 1; `b` replaces `a` at index 1 with 5 messages
        // against 3, though it is older; the second `a` is dropped as a repeated id.
        const QList<Thread> rows{other, a, b, a};
        QCOMPARE(AccountThreadKey::collapseMirroredThreads(rows, keys, true),
                 (QList<Thread>{other, b}));
        // Equal counts: the strictly later row wins, an equally late one does not.
        QCOMPARE(AccountThreadKey::collapseMirroredThreads({b, tie, older}, keys, true),
                 (QList<Thread>{tie}));
        // Switched off, even the repeated `a` stays in the list.
        QCOMPARE(AccountThreadKey::collapseMirroredThreads(rows, keys, false), rows);
        // Without identities only repeated ids go.
        QCOMPARE(AccountThreadKey::collapseMirroredThreads(rows, {}, true),
                 (QList<Thread>{other, a, b}));
    }
};

// Generates a main without a GUI application, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(QueryScopesTest)
#include "query_scopes_test.moc"
