#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

#include "assist/actions/meeting_prep_actions.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

struct Fixture {
    QList<Activity> activities;
    QList<MessageThread> inbox;
    std::optional<MessageThread> conversation;
    QList<ThreadsQueryScope> scopes;
    QList<QPair<QString, std::optional<QUuid>>> conversationAsks;
    QStringList opened;  // "thread:<id>", "activity:<title>", "contact:<id>", "url:<url>"
    QStringList toasts;
    QSet<QString> refusedSchemes;
    qint64 held = 3;
    int resets = 0;
    int inboxShown = 0;
    std::unique_ptr<MeetingPrepActions> actions;

    Fixture() {
        MeetingPrepActions::Environment env;
        env.findActivity = [this](const QUuid& id) -> std::optional<Activity> {
            for (const Activity& a : activities) {
                if (a.id == id) {
                    return a;
                }
            }
            return std::nullopt;
        };
        env.resolveJoin = [](const std::optional<QString>& link) -> std::optional<MeetingJoinLink> {
            if (!link || !link->startsWith(QStringLiteral("https://"))) {
                return std::nullopt;
            }
            QUrl app(*link);
            app.setScheme(QStringLiteral("meetapp"));
            return MeetingJoinLink{QStringLiteral("Join"), app, QUrl(*link)};
        };
        env.openUrl = [this](const QUrl& url) {
            if (refusedSchemes.contains(url.scheme())) {
                return false;
            }
            opened << QStringLiteral("url:") + url.toString();
            return true;
        };
        env.queryInboxThreads = [this](ThreadsQueryScope scope) {
            scopes << scope;
            return QtFuture::makeReadyFuture(inbox);
        };
        env.queryConversation = [this](QString id, std::optional<QUuid> channel) {
            conversationAsks << qMakePair(id, channel);
            return QtFuture::makeReadyFuture(conversation);
        };
        env.openThread = [this](const MessageThread& t) {
            opened << QStringLiteral("thread:") + t.id;
        };
        env.openActivity = [this](const Activity& a) {
            opened << QStringLiteral("activity:") + a.title;
        };
        env.selectContact = [this](const QUuid& id) {
            opened << QStringLiteral("contact:") + uuidLower(id);
        };
        env.toast = [this](const QString& t) { toasts << t; };
        env.heldArrivals = [this] { return held; };
        env.resetHeldArrivals = [this] {
            ++resets;
            held = 0;
        };
        env.showInbox = [this] { ++inboxShown; };
        actions = std::make_unique<MeetingPrepActions>(std::move(env));
    }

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
        QTest::newRow("upper-case thread id falls through")
            << lower.toUpper() << "conv-1" << true << true << "thread:conversation";
        QTest::newRow("unknown thread, conversation")
            << uuidLower(QUuid::createUuid()) << "conv-1" << true << true << "thread:conversation";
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
        f.inbox = {Fixture::thread(QStringLiteral("summary-only"), std::nullopt),
                   Fixture::thread(QStringLiteral("listed"), kRow)};
        if (conversationFound) {
            f.conversation = Fixture::thread(QStringLiteral("conversation"), std::nullopt);
        }
        AssistCardItem::PrepAttendee a;
        a.name = QStringLiteral("Ada");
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
        QTRY_COMPARE(f.opened.value(0), opened);
        QCOMPARE(f.opened.size(), opened.isEmpty() ? 0 : 1);
        QVERIFY(f.toasts.isEmpty());
        if (!threadId.isEmpty()) {
            QCOMPARE(f.scopes.size(), 1);
            QCOMPARE(f.scopes[0].limit, std::optional<qint64>(500));
            QVERIFY(!f.scopes[0].channelId && !f.scopes[0].unreadOnly && !f.scopes[0].threadIds);
        }
        if (opened == u"thread:conversation") {
            QCOMPARE(f.conversationAsks.value(0).first, conversationId);
            QCOMPARE(f.conversationAsks.value(0).second, std::optional<QUuid>(kContact));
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
        QTest::newRow("nothing opens") << true << "https://meet.example/abc"
                                       << QStringList{"meetapp", "https"} << true << QString();
        QTest::newRow("no joinable link")
            << true << "room 4" << QStringList() << false << QString();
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
            f.activities = {event};
        }
        f.refusedSchemes = QSet<QString>(refused.begin(), refused.end());
        AssistCardItem card;
        card.kind = AssistCardItem::Kind::meetingPrep;
        card.activityId = event.id;
        QCOMPARE(f.actions->joinAction(card).has_value(), offered);
        AssistCardItem other = card;
        other.kind = AssistCardItem::Kind::conflict;
        QVERIFY(!f.actions->joinAction(other));

        f.actions->joinMeeting(card);
        QCOMPARE(f.opened.value(0), opened);
        QCOMPARE(f.toasts,
                 opened.isEmpty()
                     ? QStringList{QStringLiteral("The meeting link could not be opened.")}
                     : QStringList());
    }

    void trackedAndQuietHours() {
        Fixture f;
        Activity task;
        task.id = QUuid::createUuid();
        task.title = QStringLiteral("Budget");
        f.activities = {task};
        f.actions->openPrepTracked(QUuid::createUuid());
        QVERIFY(f.opened.isEmpty());
        f.actions->openPrepTracked(task.id);
        QCOMPARE(f.opened, QStringList{QStringLiteral("activity:Budget")});

        QCOMPARE(f.actions->quietHoursHeldCount(), 3);
        QSignalSpy changed(f.actions.get(), &MeetingPrepActions::quietHoursHeldCountChanged);
        f.actions->reviewHeldArrivals();
        QCOMPARE(f.resets, 1);
        QCOMPARE(f.actions->quietHoursHeldCount(), 0);
        QCOMPARE(f.inboxShown, 1);
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(MeetingPrepActionsTest)
#include "meeting_prep_actions_test.moc"
