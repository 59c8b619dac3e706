/*
 * Tests the meeting-preparation actions with list-backed reads, a window that records what it
 * opens and a held-message counter that starts at 3. The attendee and join tests are table-driven:
 * each row sets which targets exist or which schemes are refused, and names the one entry expected
 * in the window's record. Attendee lookups finish through the event loop, so that test waits for
 * its result, while joining, tracked activities and the quiet-hours review are checked right after
 * the call.
 */
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

#include "assist/actions/card_action_testutil.hpp"
#include "assist/actions/meeting_prep_actions.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

struct Fixture {
    testing::ListCardReads reads;
    testing::RecordingCardWindow window;
    testing::CountedHeldArrivals held;
    // Declared after the fakes so that it is destroyed before them; its environment holds plain
    // pointers to them.
    std::unique_ptr<MeetingPrepActions> actions;

    Fixture() {
        // Must be set before the actions are built, because their constructor reads the count
        // once.
        held.held = 3;
        MeetingPrepActions::Environment env;
        env.reads = &reads;
        env.window = &window;
        env.held = &held;
        env.resolveJoin = [](const std::optional<QString>& link) -> std::optional<MeetingJoinLink> {
            if (!link || !link->startsWith(QStringLiteral("https://"))) {
                return std::nullopt;
            }
            QUrl app(*link);
            app.setScheme(QStringLiteral("meetapp"));
            return MeetingJoinLink{QStringLiteral("Join"), app, QUrl(*link)};
        };
        actions = std::make_unique<MeetingPrepActions>(std::move(env));
    }

    // Without a row id the thread has no threadRow and can never match an attendee's thread id.
    static MessageThread thread(const QString& id, std::optional<QUuid> rowId) {
        MessageThread t;
        t.id = id;
        if (rowId) {
            Thread row;
            row.id = *rowId;
            t.threadRow = row;
        }
        return t;
    }
};

// The letters in this id matter: "6f1c2b7a" differs from its upper-case form, which the upper-case
// row below relies on. An id made of digits alone, like kContact, would look the same in both.
const QUuid kRow = QUuid::fromString(QStringLiteral("{6f1c2b7a-0d4e-4a55-9a8e-1b2c3d4e5f60}"));
const QUuid kContact = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

}  // namespace

class MeetingPrepActionsTest : public QObject {
    Q_OBJECT
  private slots:
    // The attendee opens the first target that answers: the thread among the newest inbox
    // threads (matched on the lower-case id only), the conversation, the contact.
    void attendeeTargets_data() {
        QTest::addColumn<QString>("threadId");
        QTest::addColumn<QString>("conversationId");
        QTest::addColumn<bool>("conversationFound");
        QTest::addColumn<bool>("hasContact");
        QTest::addColumn<QString>("opened");
        const QString lower = uuidLower(kRow);
        QTest::newRow("thread") << lower << "conv-1" << true << true << "thread:listed";
        // The thread is in the inbox, but the upper-case spelling does not match it, so the
        // conversation opens instead.
        QTest::newRow("upper-case thread id falls through")
            << lower.toUpper() << "conv-1" << true << true << "thread:conversation";
        QTest::newRow("unknown thread, conversation")
            << uuidLower(QUuid::createUuid()) << "conv-1" << true << true << "thread:conversation";
        // The attendee has a conversation id that the reads cannot resolve, which must lead on to
        // the contact and not end the search.
        QTest::newRow("conversation missing, contact")
            << QString() << "conv-1" << false << true << "contact:" + uuidLower(kContact);
        QTest::newRow("contact only")
            << QString() << QString() << false << true << "contact:" + uuidLower(kContact);
        QTest::newRow("nothing usable") << QString() << QString() << false << false << QString();
    }
    void attendeeTargets() {
        QFETCH(QString, threadId);
        QFETCH(QString, conversationId);
        QFETCH(bool, conversationFound);
        QFETCH(bool, hasContact);
        QFETCH(QString, opened);
        Fixture f;
        // The thread without a row comes first, so the search has to pass over it before it
        // reaches the match.
        f.reads.inbox = {Fixture::thread(QStringLiteral("summary-only"), std::nullopt),
                         Fixture::thread(QStringLiteral("listed"), kRow)};
        if (conversationFound) {
            f.reads.conversationThread =
                Fixture::thread(QStringLiteral("conversation"), std::nullopt);
        }
        AssistCardItem::PrepAttendee a;
        a.name = QStringLiteral("Ada");
        // An empty column means the field stays unset, which is different from an attendee with an
        // empty id.
        if (!threadId.isEmpty()) {
            a.threadId = threadId;
        }
        if (!conversationId.isEmpty()) {
            a.conversationId = conversationId;
            a.channelId = kContact;
        }
        if (hasContact) {
            a.contactId = kContact;
        }
        f.actions->openPrepAttendee(a);
        QCoreApplication::processEvents();
        // value(0) gives an empty string when nothing was opened, so the "nothing usable" row
        // compares equal without an entry.
        QTRY_COMPARE(f.window.opened.value(0), opened);
        // Guards against a lookup that opens its target and then carries on to the next one.
        QCOMPARE(f.window.opened.size(), opened.isEmpty() ? 0 : 1);
        QVERIFY(f.window.toasts.isEmpty());
        if (!threadId.isEmpty()) {
            QCOMPARE(f.reads.scopes.size(), 1);
            QCOMPARE(f.reads.scopes[0].limit, std::optional<qint64>(500));
            // The inbox is asked for without a channel, unread or id filter, so the limit alone
            // narrows the search.
            QVERIFY(!f.reads.scopes[0].channelId && !f.reads.scopes[0].unreadOnly &&
                    !f.reads.scopes[0].threadIds);
        }
        if (opened == u"thread:conversation") {
            QCOMPARE(f.reads.conversationAsks.value(0).first, conversationId);
            QCOMPARE(f.reads.conversationAsks.value(0).second, std::optional<QUuid>(kContact));
        }
    }

    // Join offers only for a meeting-preparation card whose event is known and has a joinable
    // link; a link that cannot be opened falls back to its web form, then to the failure text.
    void join_data() {
        QTest::addColumn<bool>("eventKnown");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("opened");
        QTest::newRow("opens") << true << "https://meet.example/abc" << QStringList() << true
                               << "url:meetapp://meet.example/abc";
        QTest::newRow("web link when the app has no handler")
            << true << "https://meet.example/abc" << QStringList{"meetapp"} << true
            << "url:https://meet.example/abc";
        // The link is still offered: joinAction resolves it without trying to open it, so refusal
        // shows only in joinMeeting.
        QTest::newRow("nothing opens") << true << "https://meet.example/abc"
                                       << QStringList{"meetapp", "https"} << true << QString();
        QTest::newRow("no joinable link")
            << true << "room 4" << QStringList() << false << QString();
        // The link itself is joinable here; the missing event alone withdraws the offer.
        QTest::newRow("event deleted")
            << false << "https://meet.example/abc" << QStringList() << false << QString();
    }
    void join() {
        QFETCH(bool, eventKnown);
        QFETCH(QString, link);
        QFETCH(QStringList, refused);
        QFETCH(bool, offered);
        QFETCH(QString, opened);
        Fixture f;
        Activity event;
        event.id = QUuid::createUuid();
        event.conferenceUrl = link;
        if (eventKnown) {
            f.reads.activities = {event};
        }
        f.window.refusedSchemes = QSet<QString>(refused.begin(), refused.end());
        AssistCardItem card;
        card.kind = AssistCardItem::Kind::meetingPrep;
        // The card keeps the id even when the event is not stored, which is how the deleted event
        // is played.
        card.activityId = event.id;
        QCOMPARE(f.actions->joinAction(card).has_value(), offered);
        // Same event and link with another kind, so the refusal can only come from the kind check.
        AssistCardItem other = card;
        other.kind = AssistCardItem::Kind::conflict;
        QVERIFY(!f.actions->joinAction(other));

        // Called for rows without an offer too, since those must end in the failure toast.
        f.actions->joinMeeting(card);
        QCOMPARE(f.window.opened.value(0), opened);
        QCOMPARE(f.window.toasts,
                 opened.isEmpty()
                     ? QStringList{QStringLiteral("The meeting link could not be opened.")}
                     : QStringList());
    }

    void trackedAndQuietHours() {
        Fixture f;
        Activity task;
        task.id = QUuid::createUuid();
        task.title = QStringLiteral("Budget");
        f.reads.activities = {task};
        // An unknown activity is ignored without opening anything.
        f.actions->openPrepTracked(QUuid::createUuid());
        QVERIFY(f.window.opened.isEmpty());
        f.actions->openPrepTracked(task.id);
        QCOMPARE(f.window.opened, QStringList{QStringLiteral("activity:Budget")});

        QCOMPARE(f.actions->quietHoursHeldCount(), 3);
        // The spy starts after construction, so the first change from 0 to 3 is not counted and
        // the review's change from 3 to 0 is the one signal expected.
        QSignalSpy changed(f.actions.get(), &MeetingPrepActions::quietHoursHeldCountChanged);
        f.actions->reviewHeldArrivals();
        QCOMPARE(f.held.resets, 1);
        QCOMPARE(f.actions->quietHoursHeldCount(), 0);
        // Counts the inbox entry alone because the record already holds the activity opened above.
        QCOMPARE(f.window.opened.count(QStringLiteral("inbox")), 1);
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(MeetingPrepActionsTest)
#include "meeting_prep_actions_test.moc"
