// The open conversation over a real scratch account: rows oldest first with the newest always
// expanded, toggling, the reply area, marking read on opening, and a row's stored message
// read once when it is first expanded, its body prepared for display.

#include <QPointer>
#include <QPromise>
#include <QTest>
#include <corvanta/storage_handle.hpp>

#include "live/change_center.hpp"

#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "thread/detail/thread_detail_controller.hpp"
#include "thread/detail/thread_detail_screens.hpp"
#include "thread/detail/thread_detail_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Checks the controller behind an open conversation, its row model, the holder that swaps
// controllers and the matching of outbox entries. Before a test runs, init stores three messages;
// the test then hands the controller messages with the same ids but no body, so body content seen
// in a row must have come through the stored read. Controllers get their services from a Rig,
// whose overrides reach back into the running test for the account and for the list of marks.
// Reads are answered through futures, so tests run the event loop with qWaitFor before they look
// at hydrated content.
constexpr double kNow = 1'800'000'000.0;
// These three ids tie the messages handed to the controller to the rows stored by init, where
// their times run in the same order: kNow - 300, kNow - 200 and kNow - 100.
constexpr int kHtmlMessage = 70;
constexpr int kPlainMessage = 71;
constexpr int kNewest = 72;

// A message as the inbox hands it over: without its body.
Message held(int id, double timestamp, bool read = false,
             std::optional<QString> sender = QStringLiteral("Ann Lee <ann@example.com>")) {
    Message m;
    m.id = idOf(id);
    m.channelId = idOf(kChannelA);
    // Matches the id that threadOf gives the conversation; the outbox test also uses it as the
    // threadId in its payloads.
    m.threadId = QStringLiteral("conv");
    m.sender = std::move(sender);
    // Kept as escaped HTML on purpose: the preview role is expected to turn it into "Fish &
    // chips".
    m.preview = QStringLiteral("Fish &amp; chips");
    m.timestamp = Instant{timestamp};
    m.isRead = read;
    return m;
}

// Keeps the messages in the order given, so a caller decides the stored order separately from the
// time order. A test that needs a second conversation overwrites the id afterwards.
MessageThread threadOf(QList<Message> messages) {
    MessageThread t;
    t.id = QStringLiteral("conv");
    t.conversationExternalId = QStringLiteral("conv");
    t.messages = std::move(messages);
    t.loadState = MessageThread::LoadState::complete;
    return t;
}

}  // namespace

// The fixture's account_ lives from init to cleanup, once per test function or data row.
// markedRead_ gains one inner list per request to mark read, so its size counts the requests and
// each inner list shows which messages were named.
class ThreadDetailTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    QList<QList<QUuid>> markedRead_;

    // The scratch account's stored messages, and the marks on opening as they come.
    struct Rig : ThreadDetailRig {
        // Holds a reference to the test, not to its account: rig_ is built together with the test
        // object, before init has opened an account. account_ is therefore looked up at the moment
        // of each read.
        explicit Rig(ThreadDetailTest& test) : t(test) {}
        ThreadDetailTest& t;
        QFuture<std::optional<Message>> fetchMessage(const QUuid& id) override {
            return t.account_->messages->queryMessage(id);
        }
        // Only records the ids, in the order received; it changes nothing in the account. An empty
        // list would still count as a request, which lets the tests tell "nothing asked" from
        // "asked with no messages".
        void markReadOnOpen(const QList<Message>& list) override {
            QList<QUuid> ids;
            for (const Message& m : list) {
                ids << m.id;
            }
            t.markedRead_ << ids;
        }
    };
    // Shared by the tests that need no special answers. A test that must control a read derives
    // its own rig and passes it to services(Rig&).
    Rig rig_{*this};

    // Takes the rig by reference so that the overrides of a derived rig are the ones called. The
    // rig must outlive the controllers built from these services. The clock is pinned to kNow,
    // which keeps time-dependent results, such as the scheduled outbox text, independent of the
    // day the test runs.
    ThreadDetailController::Services services(Rig& rig) {
        ThreadDetailController::Services s = rig.services(Rig::store | Rig::triage);
        s.now = [] { return Instant{kNow}; };
        return s;
    }
    ThreadDetailController::Services services() { return services(rig_); }
    // Reads a value through the row model, as a view would, and not from the controller's own
    // accessors. The row counts in sorted order, so 0 is the oldest message.
    static QVariant role(ThreadDetailController& c, int row, ThreadMessageRows::Role r) {
        auto* rows = qobject_cast<ThreadMessageRows*>(c.rows());
        return rows->data(rows->index(row), r);
    }

  private slots:
    // Qt Test calls this before each test function and each data row. The marks are cleared
    // because the test object is reused, and the messages are stored before startAccount so that
    // they are already there when the account starts.
    void init() {
        openAccount();
        markedRead_.clear();
        account_->seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            // Has both a text and an HTML form, each with a quoted part. The bold "there" exists
            // only in this stored HTML, so finding it in a row proves the stored body arrived.
            auto html = messageRow(kHtmlMessage, kChannelA, kNow - 300);
            html.data =
                "{\"text\":\"Hello there\\n> old\",\"html\":\"<p>Hello <b>there</b></p><div "
                "class=\\\"gmail_quote\\\">old</div>\"}";
            // Has no HTML form, so the display HTML must be built from the text, with the quoted
            // line split off.
            auto plain = messageRow(kPlainMessage, kChannelA, kNow - 200);
            plain.data = "{\"text\":\"Plain body\\n> quoted\"}";
            // Carries a body although it is deleted, so a test can tell that "gone" is not
            // displayed in place of the held preview.
            auto deleted = messageRow(kNewest, kChannelA, kNow - 100);
            deleted.data = "{\"text\":\"gone\"}";
            deleted.status = "deleted";
            QVERIFY(db.upsert_messages({html, plain, deleted}).has_value());
        });
        startAccount();
    }
    void cleanup() { closeAccount(); }

    void rowsOldestFirstNewestAlwaysExpanded() {
        ThreadDetailController c(services());
        // Stored order differs from time order; two equal times keep their stored order.
        c.setThread(threadOf({held(kNewest, kNow - 100), held(kHtmlMessage, kNow - 300),
                              held(kPlainMessage, kNow - 300)}));
        QCOMPARE(c.messageCount(), 3);
        // Handed over as 72, 70, 71 with times -100, -300, -300 relative to kNow. Sorting by time
        // gives 70, 71, 72: the two equal times stay in the order they were handed over.
        QCOMPARE(c.sortedMessages().at(0).id, idOf(kHtmlMessage));
        QCOMPARE(c.sortedMessages().at(1).id, idOf(kPlainMessage));
        QCOMPARE(c.sortedMessages().at(2).id, idOf(kNewest));
        QVERIFY(!c.isExpanded(0));
        // No toggle has happened yet; the last row is open merely because it is the newest.
        QVERIFY(c.isExpanded(2));
        QVERIFY(role(c, 2, ThreadMessageRows::IsLastRole).toBool());
        QVERIFY(!role(c, 1, ThreadMessageRows::IsLastRole).toBool());
        QCOMPARE(role(c, 0, ThreadMessageRows::PreviewRole).toString(),
                 QStringLiteral("Fish & chips"));

        // Toggling the newest changes the set, not the display; an older row follows each
        // toggle.
        const QString newest = idOf(kNewest).toString(QUuid::WithoutBraces);
        // Two toggles cover both states of the set, with the newest id in it and out of it; the
        // row must stay open in both.
        c.toggleExpanded(newest);
        QVERIFY(c.isExpanded(2));
        c.toggleExpanded(newest);
        QVERIFY(c.isExpanded(2));
        const QString oldest = idOf(kHtmlMessage).toString(QUuid::WithoutBraces);
        c.toggleExpanded(oldest);
        QVERIFY(c.isExpanded(0));
        c.toggleExpanded(oldest);
        QVERIFY(!c.isExpanded(0));
    }

    void expandingReadsTheStoredMessageOnce() {
        ThreadDetailController c(services());
        c.setThread(threadOf({held(kHtmlMessage, kNow - 300), held(kPlainMessage, kNow - 200)}));
        // The newest is read at once; the older one only when expanded.
        QCOMPARE(c.storageReads(), 1);
        // The count above rises as soon as the read is asked for, but the answer comes through the
        // event loop, hence the wait.
        QVERIFY(QTest::qWaitFor([&] { return c.isHydrated(idOf(kPlainMessage)); }, 5000));
        QVERIFY(!c.isHydrated(idOf(kHtmlMessage)));
        QVERIFY(!role(c, 0, ThreadMessageRows::HasDisplayContentRole).toBool());

        c.toggleExpanded(idOf(kHtmlMessage).toString(QUuid::WithoutBraces));
        // Checked straight after the toggle, without running the event loop: the read is issued
        // inside toggleExpanded.
        QCOMPARE(c.storageReads(), 2);
        QVERIFY(QTest::qWaitFor([&] { return c.isHydrated(idOf(kHtmlMessage)); }, 5000));
        QVERIFY(role(c, 0, ThreadMessageRows::HasDisplayContentRole).toBool());
        QVERIFY(role(c, 0, ThreadMessageRows::FullHtmlRole).toString().contains("<b>there</b>"));
        QVERIFY(role(c, 0, ThreadMessageRows::HidesQuoteContainersRole).toBool());
        // Plain text becomes escaped HTML with the quoted lines held apart.
        QVERIFY(role(c, 1, ThreadMessageRows::FullHtmlRole).toString().contains("Plain body"));
        // The "> quoted" line goes to the collapsed part, so that part must not be empty.
        QVERIFY(!role(c, 1, ThreadMessageRows::CollapsedHtmlRole).toString().isEmpty());

        // Collapsing and expanding again reads nothing; nor does the same thread handed again.
        c.toggleExpanded(idOf(kHtmlMessage).toString(QUuid::WithoutBraces));
        c.toggleExpanded(idOf(kHtmlMessage).toString(QUuid::WithoutBraces));
        // The messages handed over here again lack their bodies. The count stays at 2 because the
        // controller keeps what it has already read for this conversation.
        c.setThread(threadOf({held(kHtmlMessage, kNow - 300), held(kPlainMessage, kNow - 200)}));
        QCOMPARE(c.storageReads(), 2);
    }

    void missingOrDeletedStoredMessageShowsTheHeldOne() {
        ThreadDetailController c(services());
        Message newest = held(kNewest, kNow - 100);
        // Differs from both the default preview and the stored "gone", so the checks below show
        // exactly which source was used.
        newest.preview = QStringLiteral("as held");
        c.setThread(threadOf({newest}));
        // Hydrated means that the read has been answered, not that a usable body was found: it
        // turns true here although the stored row is deleted.
        QVERIFY(QTest::qWaitFor([&] { return c.isHydrated(idOf(kNewest)); }, 5000));
        QCOMPARE(c.displayedMessage(0).preview, QStringLiteral("as held"));
        QVERIFY(!role(c, 0, ThreadMessageRows::HasDisplayContentRole).toBool());
        // With no display content the body text falls back to the held preview.
        QCOMPARE(role(c, 0, ThreadMessageRows::BodyTextRole).toString(), QStringLiteral("as held"));
    }

    // The stored read is answered only once the controller is gone: the answer reaches
    // nothing (under the sanitizer, a touch of the freed controller fails the run) and no
    // service is called for it.
    void aLateReadAfterTheControllerIsGoneWritesNothing() {
        // The test owns the promise, so it decides when the read finishes. One promise can serve
        // one read, which is why the conversation below has a single message.
        QPromise<std::optional<Message>> answer;
        int asked = 0;
        // The read waits for the test's answer.
        struct HeldRead final : Rig {
            // Keeps references, so the test sees the count change and can finish the same promise
            // the controller is waiting on.
            HeldRead(ThreadDetailTest& test, QPromise<std::optional<Message>>& held, int& count)
                : Rig(test), answer(held), asked(count) {}
            QPromise<std::optional<Message>>& answer;
            int& asked;
            QFuture<std::optional<Message>> fetchMessage(const QUuid&) override {
                ++asked;
                // Started but not finished: the controller receives a future that stays pending
                // until the test adds a result.
                answer.start();
                return answer.future();
            }
        } rig(*this, answer, asked);
        ThreadDetailController::Services s = services(rig);
        // Held by pointer so that the controller can be destroyed in the middle of the test, while
        // the rig and the promise live on.
        auto c = std::make_unique<ThreadDetailController>(s);
        c->setThread(threadOf({held(kHtmlMessage, kNow - 300)}));
        QCOMPARE(asked, 1);
        QCOMPARE(c->storageReads(), 1);
        // A copy taken before the controller goes; comparing with it at the end shows that the
        // late answer caused no further marking.
        const auto marked = markedRead_;
        QCOMPARE(marked.size(), 1);
        const QFuture<std::optional<Message>> pending = answer.future();
        // Makes sure the read is really outstanding when the controller is destroyed; otherwise
        // the test would prove nothing about late answers.
        QVERIFY(!pending.isFinished());
        c.reset();

        Message stored = held(kHtmlMessage, kNow - 300);
        stored.data = QStringLiteral("{\"text\":\"late body\"}");
        // The result is added before finish, so whatever still listens to the future would find a
        // real message with a body, not an empty answer.
        answer.addResult(std::optional<Message>(stored));
        answer.finish();
        QVERIFY(pending.isFinished());
        settle(*account_->dm);
        QCOMPARE(asked, 1);
        QCOMPARE(markedRead_, marked);
    }

    // A row's card is prepared once, whichever and however many roles are read, until the row
    // changes: then that row alone is prepared again and shows what changed.
    void eachRowIsPreparedOnceUntilItChanges() {
        ThreadDetailController c(services());
        c.setThread(threadOf({held(kHtmlMessage, kNow - 300), held(kPlainMessage, kNow - 200)}));
        // The newest row's read must be finished before the count starts, since its arrival
        // changes that row and could cause another preparation.
        QVERIFY(QTest::qWaitFor([&] { return c.isHydrated(idOf(kPlainMessage)); }, 5000));
        auto* rows = qobject_cast<ThreadMessageRows*>(c.rows());
        // Asks for every role of every row, so a preparation made per role would show up as a far
        // higher count.
        const auto readAll = [rows] {
            for (int row = 0; row < rows->rowCount(); ++row) {
                for (const int r : rows->roleNames().keys()) {
                    (void)rows->data(rows->index(row), r);
                }
            }
        };
        // Later checks use the difference from this value, so preparations made before this point
        // do not matter.
        const int start = rows->preparations();
        readAll();
        readAll();
        // Two rows read twice over in all roles give 2, one per row.
        QCOMPARE(rows->preparations() - start, 2);
        QVERIFY(!role(c, 0, ThreadMessageRows::HasDisplayContentRole).toBool());

        c.toggleExpanded(idOf(kHtmlMessage).toString(QUuid::WithoutBraces));
        QVERIFY(QTest::qWaitFor([&] { return c.isHydrated(idOf(kHtmlMessage)); }, 5000));
        readAll();
        // Expanding and the arriving body both affect row 0, but no role is read between them, so
        // one preparation covers both: 2 + 1 = 3. Row 1 keeps its prepared card.
        QCOMPARE(rows->preparations() - start, 3);
        QVERIFY(role(c, 0, ThreadMessageRows::FullHtmlRole).toString().contains("<b>there</b>"));

        // The thread handed again: every row is prepared anew.
        c.setThread(threadOf({held(kHtmlMessage, kNow - 300), held(kPlainMessage, kNow - 200)}));
        readAll();
        // Both rows count again, 3 + 2 = 5, although the messages handed over are the same as
        // before.
        QCOMPARE(rows->preparations() - start, 5);
    }

    void marksReadOnFirstShowOnly() {
        ThreadDetailController c(services());
        c.setThread(threadOf({held(kHtmlMessage, kNow - 300, true), held(kPlainMessage, kNow - 200),
                              held(kNewest, kNow - 100)}));
        QCOMPARE(markedRead_.size(), 1);
        // The first message is already read and is left out; the two unread ones go in a single
        // request, oldest first.
        QCOMPARE(markedRead_.at(0), (QList<QUuid>{idOf(kPlainMessage), idOf(kNewest)}));
        // Another conversation in the same view is not marked.
        MessageThread other = threadOf({held(kMessage1, kNow)});
        other.id = QStringLiteral("other");
        // Marking happens once in a controller's life, not once per conversation. That is why
        // ThreadDetailScreens makes a new controller when the conversation id changes.
        c.setThread(other);
        QCOMPARE(markedRead_.size(), 1);
    }

    void markReadCases_data() {
        QTest::addColumn<int>("unreadMessages");
        QTest::addColumn<int>("readMessages");
        QTest::addColumn<bool>("hasRow");
        QTest::addColumn<bool>("rowAllRead");
        QTest::addColumn<int>("expectedMarked");  // -1: nothing asked
        QTest::newRow("all read") << 0 << 2 << false << false << -1;
        QTest::newRow("one unread of three") << 1 << 2 << false << false << 1;
        // With no messages to inspect, the thread's row decides: all read means nothing is asked.
        QTest::newRow("no messages, row all read") << 0 << 0 << true << true << -1;
        // One entry is expected although the conversation holds no messages: an empty conversation
        // that is not known to be read is still marked, through a list of one.
        QTest::newRow("no messages, row unread") << 0 << 0 << true << false << 1;
        // A missing row counts as not known to be read, so the outcome is the same as for an
        // unread row.
        QTest::newRow("no messages, no row") << 0 << 0 << false << false << 1;
    }
    void markReadCases() {
        QFETCH(int, unreadMessages);
        QFETCH(int, readMessages);
        QFETCH(bool, hasRow);
        QFETCH(bool, rowAllRead);
        QFETCH(int, expectedMarked);
        QList<Message> messages;
        for (int i = 0; i < unreadMessages; ++i) {
            // Unread messages get ids from 100 and the newer times, read ones ids from 200 and
            // times at least 1000 earlier, so ids do not collide for these small counts and the
            // newest message is unread whenever there is an unread one.
            messages << held(100 + i, kNow - 10 * i, false);
        }
        for (int i = 0; i < readMessages; ++i) {
            messages << held(200 + i, kNow - 1000 - i, true);
        }
        MessageThread t = threadOf(messages);
        if (hasRow) {
            Thread row;
            row.isAllRead = rowAllRead;
            t.threadRow = row;
        }
        ThreadDetailController c(services());
        c.setThread(t);
        if (expectedMarked < 0) {
            // No request at all is expected here, which is stricter than a request with an empty
            // list.
            QVERIFY(markedRead_.isEmpty());
        } else {
            QCOMPARE(markedRead_.size(), 1);
            QCOMPARE(markedRead_.at(0).size(), expectedMarked);
        }
    }

    void replyArea() {
        ThreadDetailController c(services());
        c.setThread(threadOf({held(kHtmlMessage, kNow - 300), held(kPlainMessage, kNow - 200)}));
        const QString latest = idOf(kPlainMessage).toString(QUuid::WithoutBraces);
        c.toggleInlineReply(QStringLiteral("reply"));
        // No message is named in the call: the reply goes to the newest one, and its id becomes
        // part of the identity.
        QCOMPARE(c.replyModeIdentity(), QStringLiteral("reply:") + latest);
        // Looks at the set itself, not at isExpanded, which would be true for the newest message
        // in any case.
        QVERIFY(c.expandedMessageIds().contains(idOf(kPlainMessage)));
        // Another mode switches; the same one closes.
        c.toggleInlineReply(QStringLiteral("replyAll"));
        QCOMPARE(c.replyModeIdentity(), QStringLiteral("replyAll:") + latest);
        c.toggleInlineReply(QStringLiteral("replyAll"));
        QVERIFY(c.replyModeIdentity().isEmpty());
        c.toggleInlineReply(QStringLiteral("forward"));
        c.closeInlineReply();
        QVERIFY(!c.activeReplyMode().has_value());
        // An unknown mode name is ignored and opens nothing.
        c.toggleInlineReply(QStringLiteral("bogus"));
        QVERIFY(!c.activeReplyMode().has_value());

        // The same conversation with a newer message keeps the reply to the one it answers;
        // another conversation without that message closes it.
        c.toggleInlineReply(QStringLiteral("reply"));
        // Message 72 is now the newest, yet the reply must still point at 71, so the target is
        // fixed when the reply opens and not looked up again.
        c.setThread(threadOf({held(kHtmlMessage, kNow - 300), held(kPlainMessage, kNow - 200),
                              held(kNewest, kNow - 100)}));
        QCOMPARE(c.replyModeIdentity(), QStringLiteral("reply:") + latest);
        MessageThread other = threadOf({held(kMessage1, kNow)});
        other.id = QStringLiteral("other");
        c.setThread(other);
        QVERIFY(!c.activeReplyMode().has_value());
    }

    // The panel's identity names the mode and the message id in upper case.
    void replyModeIdentity_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reply") << int(InlineReplyMode::Kind::reply)
                               << QStringLiteral("reply:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
        QTest::newRow("replyAll") << int(InlineReplyMode::Kind::replyAll)
                                  << QStringLiteral(
                                         "replyAll:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
        QTest::newRow("forward") << int(InlineReplyMode::Kind::forward)
                                 << QStringLiteral("forward:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    }
    void replyModeIdentity() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        InlineReplyMode mode;
        mode.kind = InlineReplyMode::Kind(kind);
        // kUser is the id whose upper-case form appears in the expected texts.
        mode.message.id = kUser;
        QCOMPARE(mode.identity(), expected);
    }

    void senders_data() {
        QTest::addColumn<QList<std::optional<QString>>>("senders");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("initial");
        using S = QList<std::optional<QString>>;
        // A message without a sender gives the fallback name and "?" as its initial.
        QTest::newRow("none") << S{std::nullopt} << "Unknown"
                              << "?";
        // The name keeps its own case in the summary; only the initial is raised to upper case.
        QTest::newRow("lower-case name") << S{QStringLiteral("zoe <z@x.org>")} << "zoe"
                                         << "Z";
        // Three messages, one without a sender and two from the same one, leave a single name.
        QTest::newRow("duplicates once, no sender skipped")
            << S{QStringLiteral("Ann <a@x>"), std::nullopt, QStringLiteral("Ann <a@x>")} << "Ann"
            << "A";
        // The first three names are written out and the rest are counted: 5 - 3 gives "+2".
        QTest::newRow("five names")
            << S{QStringLiteral("A <a@x>"), QStringLiteral("B <b@x>"), QStringLiteral("C <c@x>"),
                 QStringLiteral("D <d@x>"), QStringLiteral("E <e@x>")}
            << "A, B, C, +2"
            << "A";
    }
    void senders() {
        QFETCH(QList<std::optional<QString>>, senders);
        QFETCH(QString, summary);
        QFETCH(QString, initial);
        QList<Message> messages;
        for (int i = 0; i < senders.size(); ++i) {
            // Times rise with the index, so the sorted rows keep the order of the list and row 0
            // belongs to the first sender.
            messages << held(300 + i, kNow - 100 + i, true, senders.at(i));
        }
        ThreadDetailController c(services());
        c.setThread(threadOf(messages));
        QCOMPARE(c.senderSummary(), summary);
        QCOMPARE(role(c, 0, ThreadMessageRows::InitialRole).toString(), initial);
    }

    void screensMakeOneControllerPerConversation() {
        ThreadDetailScreens screens(
            [this] { return std::make_unique<ThreadDetailController>(services()); });
        screens.show(threadOf({held(kPlainMessage, kNow - 200)}));
        // A QPointer turns null when its object is destroyed, which lets the test observe the
        // deferred deletion without touching a dead controller.
        QPointer<QObject> first = screens.current();
        QVERIFY(first);
        // The same conversation updated: the same controller, not marked again.
        screens.show(threadOf({held(kPlainMessage, kNow - 200), held(kNewest, kNow - 100)}));
        QCOMPARE(screens.current(), first.data());
        QCOMPARE(screens.controller()->messageCount(), 2);
        // Still one request, although the added message is unread: an update does not mark again.
        QCOMPARE(markedRead_.size(), 1);
        // Another conversation: a new controller, marked on its own.
        MessageThread other = threadOf({held(kMessage1, kNow)});
        other.id = QStringLiteral("other");
        screens.show(other);
        // Must come before the deferred deletion runs. The old controller is still alive here, so
        // its address cannot have been reused and the pointer is not yet null.
        QVERIFY(screens.current() != first.data());
        QCOMPARE(markedRead_.size(), 2);
        // replace uses deleteLater, and no event loop runs here to carry that out, so the deletion
        // events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        screens.clear();
        QVERIFY(screens.current() == nullptr);
    }

    void outboxEntriesOfTheConversation() {
        using Entry = corvanta_core::ActionQueueEntry;
        const auto entry = [](const char* type, const char* payload, std::optional<std::string> ch,
                              const char* status) {
            Entry e;
            e.action_type = type;
            e.payload = payload;
            e.channel_id = std::move(ch);
            e.status = status;
            return e;
        };
        // The entries hold the channel id in upper case and must still match the conversation's
        // channel.
        const std::string channelUpper = uuidLower(idOf(kChannelA)).toUpper().toStdString();
        MessageThread t = threadOf({held(kPlainMessage, kNow - 200)});
        struct Case {
            Entry e;
            bool belongs;
        };
        // An entry belongs only if it is a "send", its payload has a string threadId equal to the
        // conversation's, and its channel agrees. A numeric threadId or a payload that is not JSON
        // counts as no match, not as an error. Entries 0 and 5 are used again by index below, so
        // their places matter.
        const QList<Case> cases = {
            {entry("send", "{\"threadId\":\"conv\"}", channelUpper, "queued"), true},
            {entry("archive", "{\"threadId\":\"conv\"}", channelUpper, "queued"), false},
            {entry("send", "{\"threadId\":\"other\"}", channelUpper, "queued"), false},
            {entry("send", "{\"threadId\":7}", channelUpper, "queued"), false},
            {entry("send", "not json", channelUpper, "queued"), false},
            {entry("send", "{\"threadId\":\"conv\"}", std::nullopt, "queued"), false},
            {entry("send", "{\"threadId\":\"conv\"}", coreId(kChannelB), "queued"), false},
        };
        for (const Case& c : cases) {
            QCOMPARE(threadOutboxEntryBelongs(c.e, t), c.belongs);
        }
        // Without a channel the entry must have none.
        MessageThread noChannel = t;
        // The channel is taken from the conversation's messages; this one has a single message, so
        // clearing it there leaves the conversation without a channel.
        noChannel.messages[0].channelId.reset();
        QVERIFY(threadOutboxEntryBelongs(cases[5].e, noChannel));
        QVERIFY(!threadOutboxEntryBelongs(cases[0].e, noChannel));

        // Failed ones first; "ActionQueueChanged" reads again.
        QList<Entry> stored = {entry("send", "{\"threadId\":\"conv\"}", channelUpper, "queued"),
                               entry("send", "{\"threadId\":\"other\"}", channelUpper, "failed"),
                               entry("send", "{\"threadId\":\"conv\"}", channelUpper, "failed")};
        // Of the three stored entries the first and the third belong here. The second has failed
        // but is for another conversation, so it must affect neither the list nor the status.
        stored[0].scheduled_for = kNow + 3600;
        stored[2].id = "failed-one";
        // Declared before the controller, so it is destroyed after it; the controller is given
        // only its address.
        ChangeCenter centre;
        int reads = 0;
        // The outbox answers what the test stored.
        struct StoredOutbox final : Rig {
            // Refers to the test's own list, so removing an entry there changes what the next read
            // returns.
            StoredOutbox(ThreadDetailTest& test, QList<Entry>& entries, int& count)
                : Rig(test), stored(entries), reads(count) {}
            QList<Entry>& stored;
            int& reads;
            QFuture<QList<corvanta_core::ActionQueueEntry>> outboxEntries() override {
                ++reads;
                return QtFuture::makeReadyFuture(stored);
            }
        } rig(*this, stored, reads);
        auto s = services(rig);
        s.changes = &centre;
        ThreadDetailController c(s);
        c.setThread(t);
        QVERIFY(QTest::qWaitFor([&] { return c.hasOutboxEntry(); }, 2000));
        QCOMPARE(c.threadOutboxEntries().size(), 2);
        QCOMPARE(c.threadOutboxEntries().at(0).id, std::string("failed-one"));
        // One entry is queued and one has failed; the failed one decides the text.
        QCOMPARE(c.outboxStatusText(), QStringLiteral("Not sent"));
        // Index 2 is the failed entry. The controller notices its removal only through the posted
        // change, after which just the scheduled entry is left.
        stored.removeAt(2);
        centre.post({QStringLiteral("ActionQueueChanged"), {}, {}});
        QVERIFY(QTest::qWaitFor([&] { return !c.outboxEntryFailed(); }, 2000));
        // The remaining entry is due at kNow + 3600, later than the pinned clock. Only the start
        // of the text is compared, not the time that follows.
        QVERIFY(c.outboxStatusText().startsWith(QStringLiteral("Scheduled · ")));
        // One read for showing the conversation and one for the change: neither may ask twice.
        QCOMPARE(reads, 2);
    }
};

// Runs with a QCoreApplication and no GUI, which still provides the event loop that the waits
// need.
QTEST_GUILESS_MAIN(ThreadDetailTest)
#include "thread_detail_test.moc"
