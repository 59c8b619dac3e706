/*
 * Exercises the calendar rows against a real local store, with a fake provider queue and a
 * hand-driven clock in place of the network and real time. Most cases publish and store a few
 * calendars, call one operation, let queued work drain, and then compare three places: the actions
 * handed to the provider queue, the stored rows and the published lists. Waiting is explicit,
 * since the rows answer through callbacks or futures once the database queue has run. Each test
 * opens its own account and closes it again, but the deletion monitor is shared by the process and
 * is emptied before every test. The deletion cases script the outcomes of the provider waits and
 * check the answer, the listing, the settlement and the monitor together.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <memory>
#include <optional>

#include "data/calendar_rows.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/provider_action_testutil.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using namespace std::chrono_literals;

namespace {

// The account clock is pinned to this value, so creation times and payload timestamps can be
// compared exactly.
constexpr double kCalendarStamp = 1'800'000'000.0;

// Small numbers that idOf turns into UUIDs. Some tests use numbers outside this list on purpose:
// 99 for something that was never stored, and 201 upwards for the calendars of the deletion table.
enum CalendarSeedId : int {
    kCalendar = 75,     // calendar, enabled, "cal-1"
    kCalendarOff = 76,  // calendar, disabled
    kOtherCalendar = 77,
    kEvent = 90,
    kMaster = 91,
    kInstance1 = 92,
    kInstance2 = 93,
    kStranger = 94,
};

// The external id is what provider payloads carry as calendarId or externalId; the local id only
// shows up as the action's channelId.
Channel calendarOf(int id, bool enabled, const QString& externalId) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(kConnection);
    c.capability = QStringLiteral("calendar");
    c.name = QStringLiteral(" Team ");
    c.externalId = externalId;
    c.enabled = enabled;
    return c;
}

// The key joins the provider's calendar id and event id with a colon, as in "cal-1:evt-9". The
// event lasts 1800 s from the pinned time.
Activity eventOf(int id, int channel, const QString& key) {
    Activity a;
    a.id = idOf(id);
    a.type = Activity::ActivityType::event;
    a.channelId = idOf(channel);
    a.key = key;
    a.title = QStringLiteral("Standup");
    a.startTime = Instant{kCalendarStamp};
    a.endTime = Instant{kCalendarStamp + 1800};
    a.location = QStringLiteral("Room 1");
    return a;
}

// The event from eventOf in compact JSON with its keys in alphabetical order. It is compared as
// text, so the order counts: the start is 1800000000 and the end 1800000000 + 1800 = 1800001800.
const QString kStandupEntity =
    QStringLiteral(R"({"end_time":1800001800,"is_all_day":false,"location":"Room 1",)"
                   R"("start_time":1800000000,"title":"Standup"})");

// Folds the answer into one string so that the table of deletion endings can hold successes and
// errors in a single column.
QString deletionAnswerText(
    const std::expected<ProviderCalendarDeletionResult, ProviderCalendarDeletionError>& answer) {
    if (!answer) {
        return answer.error().description();
    }
    return answer->kind == ProviderCalendarDeletionResult::Kind::deleted
               ? QStringLiteral("deleted")
               : QStringLiteral("pending");
}

}  // namespace

class CalendarRowsTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::shared_ptr<FakeProviderActionQueue> queue_;
    // Time stands still until a test calls advanceTo, so the update delay can be checked to the
    // millisecond without sleeping.
    std::shared_ptr<ManualScheduler> clock_;

    // The seed, clock, provider queue and scheduler are put in before the account starts, so it
    // runs with the fakes from the beginning. The three calendars are stored and published only
    // afterwards.
    testing::Account& started() {
        account_->seed(&seedAccount);
        account_->dm->setClock([] { return Instant{kCalendarStamp}; });
        account_->dm->setProviderActionQueue(queue_);
        account_->calendar->setEventScheduler(clock_);
        startAccount();
        const QList<Channel> calendars{calendarOf(kCalendar, true, QStringLiteral("cal-1")),
                                       calendarOf(kCalendarOff, false, QStringLiteral("cal-off")),
                                       calendarOf(kOtherCalendar, true, QStringLiteral("cal-2"))};
        storeAndPublishChannels(*account_, calendars);
        return *account_;
    }

    // Lets the hand-overs of queued actions run.
    // Lets the queued writes land and what they hand back run.
    void handOver() {
        if (account_ && account_->dm) {
            settle(*account_->dm);
        }
        // Several rounds, because an event handled in one round may post another for the next.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // The event as created, once the rows have answered; none when it was not created.
    std::optional<Activity> created(const Activity& event, const QUuid& calendarId) {
        // The outer optional says whether the callback has run, the inner one whether an event was
        // created. A refused creation is thus told apart from an answer still to come.
        std::optional<std::optional<Activity>> answer;
        account_->calendar->createCalendarEvent(
            event, calendarId, [&answer](std::optional<Activity> a) { answer = std::move(a); });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) {
            qWarning("the event's creation did not answer");
            return std::nullopt;
        }
        return *answer;
    }
    // The answered event, once the rows have answered; none when nothing was answered.
    std::optional<Activity> responded(const Activity& event, AttendeeResponse response) {
        // Nested in the same way: an empty inner value is the rows' own refusal, while an empty
        // outer value means that the callback has not run yet.
        std::optional<std::optional<Activity>> answer;
        account_->calendar->respondToInvitation(
            event, response, [&answer](std::optional<Activity> a) { answer = std::move(a); });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) {
            qWarning("the invitation's answer did not answer");
            return std::nullopt;
        }
        return *answer;
    }

    // Reads on the database queue, so writes queued before this call have already been applied
    // when it looks.
    std::optional<Activity> storedActivity(int id) {
        return account_->dm->dbQueue().runSync(
            [s = account_->service, id]() -> std::optional<Activity> {
                auto row = s->core()->get_activity(coreId(id));
                if (!row) {
                    return std::nullopt;
                }
                return Conversions::appActivity(*row, s->timeZone());
            });
    }

    // Looks only at the published list. A row can be stored and not published, or the reverse, and
    // several tests depend on telling the two apart.
    bool published(int id) const {
        const auto& list = account_->dm->activities();
        return std::any_of(list.cbegin(), list.cend(),
                           [id](const Activity& a) { return a.id == idOf(id); });
    }

    // Deletes the series of `containing` and waits for the answer: whether its master was
    // found; none when no answer came.
    std::optional<bool> deleteSeries(const Activity& containing) {
        // Shared with the callback, so an answer arriving after the wait has given up still writes
        // to living memory.
        auto found = std::make_shared<std::optional<bool>>();
        account_->calendar->deleteRecurringSeries(containing, [found](bool f) { *found = f; });
        if (!QTest::qWaitFor([&] { return found->has_value(); }, 20000)) {
            return std::nullopt;
        }
        return *found;
    }

    // The connection of the calendars under the user's own address, with a calendar
    // capability that declares (or not) the answer to invitations.
    void publishOwnConnection(bool declaresAccept,
                              const QString& name = QStringLiteral("me@work.org"),
                              const QString& acceptKey = QStringLiteral("accept_event")) {
        // Changes a copy of the fixture's first connection, which keeps its id, so the seeded
        // calendars still belong to it.
        Connection c = account_->dm->connections().front();
        c.name = name;
        Capability calendar;
        calendar.slug = QStringLiteral("calendar");
        calendar.configuration = SourceCapabilityConfiguration{};
        // The action table exists even when it stays empty: a connection that does not declare the
        // answer has a table without that key, not a missing table.
        calendar.configuration->actions.emplace();
        if (declaresAccept) {
            calendar.configuration->actions->insert(acceptKey, ActionConfig{});
        }
        c.source.capabilities = {calendar};
        account_->dm->publishConnections({c});
    }

  private slots:
    void init() {
        openAccount();
        queue_ = std::make_shared<FakeProviderActionQueue>();
        clock_ = std::make_shared<ManualScheduler>();
        // A watch left over from an earlier test would otherwise still be counted by the tests
        // that look at the monitor.
        CalendarDeletionSettlementMonitor::shared().cancelAll();
    }
    void cleanup() { closeAccount(); }

    void eventActionPayloads_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("payload");
        // The event id here contains a colon itself. From the key "cal-1:evt:9" the expected id is
        // "evt:9", so splitting at the last colon would fail these rows.
        const QString both = QStringLiteral(R"({"calendarId":"cal-1","eventId":"evt:9"})");
        // These four types send the whole event beside the path parameters; the deletion row below
        // sends the path parameters alone.
        for (const char* type :
             {"update_event", "accept_event", "decline_event", "tentative_event"}) {
            QTest::newRow(type) << QString::fromLatin1(type) << QStringLiteral("cal-1:evt:9")
                                << QStringLiteral(R"({"entity":)") + kStandupEntity +
                                       QStringLiteral(R"(,"pathParams":)") + both + u'}';
        }
        QTest::newRow("delete_event")
            << QStringLiteral("delete_event") << QStringLiteral("cal-1:evt:9")
            << QStringLiteral(R"({"pathParams":)") + both + u'}';
        // Nothing follows the colon, so the event has no provider id yet and the payload must
        // leave out eventId instead of sending it empty.
        QTest::newRow("key ending with its colon")
            << QStringLiteral("create_event") << QStringLiteral("cal-1:")
            << QStringLiteral(R"({"entity":)") + kStandupEntity +
                   QStringLiteral(R"(,"pathParams":{"calendarId":"cal-1"}})");
        // The key says nothing about a calendar, yet calendarId is still "cal-1": that value comes
        // from the channel and not from the key.
        QTest::newRow("key without a colon")
            << QStringLiteral("delete_event") << QStringLiteral("local")
            << QStringLiteral(R"({"pathParams":{"calendarId":"cal-1"}})");
    }
    // The payload of each event action, as the provider's processors read it; the event id is
    // everything after the key's first colon.
    void eventActionPayloads() {
        QFETCH(QString, type);
        QFETCH(QString, key);
        QFETCH(QString, payload);
        testing::Account& a = started();
        const Activity event = eventOf(kEvent, kCalendar, key);
        // The channel is looked up from the event, so this also checks that calendarChannel finds
        // the seeded calendar.
        a.calendar->enqueueProviderEventAction(*actionTypeFromText(type), event,
                                               *a.calendar->calendarChannel(event));
        handOver();
        QCOMPARE(queue_->enqueued.size(), 1);
        const Action& action = queue_->enqueued.front();
        QCOMPARE(payloadJson(action), payload);
        QCOMPARE(toText(action.actionType), type);
        QCOMPARE(action.entityType, QStringLiteral("event"));
        QCOMPARE(action.entityId, idOf(kEvent));
        QCOMPARE(action.channelId, idOf(kCalendar));
        QCOMPARE(action.connectionId, idOf(kConnection));
        QCOMPARE(action.status, ActionStatus::queued);
        QCOMPARE(action.createdAt, Instant{kCalendarStamp});
    }

    // The calendar actions' payloads: creation beside a template calendar, colour.
    void calendarActionPayloads() {
        testing::Account& a = started();
        const Channel calendar = calendarOf(kCalendar, true, QStringLiteral("cal-1"));
        auto created =
            a.calendar->createProviderCalendar(QStringLiteral("Team"), calendar, a.channels);
        // The creation answers through a future, unlike the colour change below, which returns
        // nothing and is drained by handOver.
        QVERIFY(QTest::qWaitFor([&] { return created.isFinished(); }, 20000));
        QVERIFY(created.result());
        a.calendar->updateCalendarColor(calendar, 11, QStringLiteral("#ff0000"));
        handOver();
        QCOMPARE(queue_->enqueued.size(), 2);
        QCOMPARE(payloadJson(queue_->enqueued[0]), QStringLiteral(R"({"entity":{"name":"Team"}})"));
        QCOMPARE(queue_->enqueued[0].entityType, QStringLiteral("calendar"));
        // A calendar that is still to be made has no local id that the action could name.
        QVERIFY(!queue_->enqueued[0].entityId);
        // The colour number travels as text, 11 as "11", while the hex value is not sent at all;
        // it is used for the local metadata checked below.
        QCOMPARE(payloadJson(queue_->enqueued[1]),
                 QStringLiteral(R"({"entity":{"color_id":"11"},"externalId":"cal-1"})"));
        QCOMPARE(queue_->enqueued[1].channelId, idOf(kCalendar));
        // The creation waited for the provider queue before discovery.
        QVERIFY(queue_->calls.contains(QStringLiteral("idle 30000")));

        // The colour lands in the channel's metadata, in place, and in its stored row.
        const qsizetype at = [&] {
            // Found by position so that the metadata can be read from the published entry itself.
            // A calendar missing from the list gives -1 and fails the next check.
            for (qsizetype i = 0; i < a.dm->channels().size(); ++i) {
                if (a.dm->channels()[i].id == idOf(kCalendar)) {
                    return i;
                }
            }
            return qsizetype(-1);
        }();
        QVERIFY(at >= 0);
        QCOMPARE(a.dm->channels()[at].metadata,
                 (AnyMap{{QStringLiteral("background_color"),
                          AnyCodable(QJsonValue(QStringLiteral("#ff0000")))}}));
        // Read separately from the store, since the published list could show the colour without
        // the row having been written.
        const auto stored = a.dm->dbQueue().runSync([s = a.service] { return s->listChannels(); });
        QVERIFY(std::any_of(stored.cbegin(), stored.cend(), [](const Channel& c) {
            return c.id == idOf(kCalendar) && c.metadata &&
                   c.metadata->contains(QStringLiteral("background_color"));
        }));
    }

    // A creation the queue refused is told at once: no wait for the provider queue, no
    // discovery.
    void refusedCalendarCreationAnswersAtOnce() {
        testing::Account& a = started();
        // Makes the fake queue refuse the action, as if it could not be saved.
        queue_->enqueueAnswer = false;
        auto created = a.calendar->createProviderCalendar(
            QStringLiteral("Team"), calendarOf(kCalendar, true, {}), a.channels);
        // The short limit is part of the test: a creation that went on to wait for the provider
        // queue should not pass it.
        QVERIFY(QTest::qWaitFor([&] { return created.isFinished(); }, 1000));
        QVERIFY(!created.result());
        // The whole list of calls is compared, so an "idle" wait after the refusal would show up
        // as an extra entry.
        QCOMPARE(queue_->calls, QStringList{QStringLiteral("enqueue create_calendar")});
    }

    // After the provider queue went idle the template's connection is discovered again (a
    // failure there is only logged); without that connection published nothing is discovered.
    // A colour change of an unpublished calendar still goes to the provider.
    void calendarCreationDiscovery() {
        testing::Account& a = started();
        const Channel calendar = calendarOf(kCalendar, true, QStringLiteral("cal-1"));
        // Discovery has nothing to talk to in this test, so its logged failure is the sign that it
        // was attempted: one line means tried, none means skipped.
        const auto discoveryFailures = [](const StoreLogCapture& log) {
            return log.lines()
                .filter(QStringLiteral("[CalendarRows] Post-create calendar discovery failed: "))
                .size();
        };
        {
            StoreLogCapture log;
            auto created =
                a.calendar->createProviderCalendar(QStringLiteral("Team"), calendar, a.channels);
            QVERIFY(QTest::qWaitFor([&] { return created.isFinished(); }, 20000));
            QCOMPARE(discoveryFailures(log), 1);
        }
        {
            // Without channel rows (gone by then): the creation still answers, nothing is
            // discovered.
            StoreLogCapture log;
            auto created =
                a.calendar->createProviderCalendar(QStringLiteral("Team"), calendar, nullptr);
            QVERIFY(QTest::qWaitFor([&] { return created.isFinished(); }, 20000));
            QVERIFY(created.result());
            QCOMPARE(discoveryFailures(log), 0);
        }
        // With no connection published, the template's connectionId leads nowhere and discovery
        // has nothing to start from.
        a.dm->publishConnections({});
        {
            StoreLogCapture log;
            auto created =
                a.calendar->createProviderCalendar(QStringLiteral("Team"), calendar, a.channels);
            QVERIFY(QTest::qWaitFor([&] { return created.isFinished(); }, 20000));
            QVERIFY(created.result());
            QCOMPARE(discoveryFailures(log), 0);
        }
        // Calendar 99 is neither stored nor published. The action must still be queued, while the
        // published channels stay equal to this copy.
        const QList<Channel> before = a.dm->channels();
        a.calendar->updateCalendarColor(calendarOf(99, true, QStringLiteral("cal-9")), 3,
                                        QStringLiteral("#00ff00"));
        handOver();
        QCOMPARE(queue_->ofType(ActionType::updateCalendar).size(), 1);
        QCOMPARE(a.dm->channels(), before);
    }

    // Three saves half a second apart: one update, 1.5 s after the last, with the last state.
    void debouncedUpdateCarriesTheLastSave() {
        testing::Account& a = started();
        Activity event = eventOf(kEvent, kCalendar, QStringLiteral("cal-1:evt-9"));
        // Each save restarts the delay: due at 1500 ms after the first, at 2000 ms after the
        // second and at 2500 ms after the third.
        for (const auto& [at, title] :
             {std::pair{0ms, "first"}, std::pair{500ms, "second"}, std::pair{1000ms, "third"}}) {
            clock_->advanceTo(at);
            event.title = QString::fromLatin1(title);
            a.calendar->scheduleProviderEventUpdate(event);
        }
        // One millisecond before the update is due. Had the delay run from the first save, it
        // would have gone out at 1500 ms.
        clock_->advanceTo(2499ms);
        handOver();
        QVERIFY(queue_->enqueued.isEmpty());
        QVERIFY(a.calendar->hasPendingEventUpdate(idOf(kEvent)));
        clock_->advanceTo(2500ms);
        handOver();
        QCOMPARE(queue_->enqueued.size(), 1);
        QCOMPARE(toText(queue_->enqueued.front().actionType), QStringLiteral("update_event"));
        // The title proves that the update carries the last saved event, not the one that first
        // started the delay.
        QVERIFY(
            payloadJson(queue_->enqueued.front()).contains(QStringLiteral(R"("title":"third")")));
        QVERIFY(!a.calendar->hasPendingEventUpdate(idOf(kEvent)));

        // On a disabled calendar updates still go; without a provider event id none is made.
        a.calendar->scheduleProviderEventUpdate(
            eventOf(kStranger, kCalendarOff, QStringLiteral("c:e")));
        a.calendar->scheduleProviderEventUpdate(
            eventOf(kInstance1, kCalendar, QStringLiteral("cal-1:")));
        QVERIFY(a.calendar->hasPendingEventUpdate(idOf(kStranger)));
        QVERIFY(!a.calendar->hasPendingEventUpdate(idOf(kInstance1)));
    }

    // An update still waiting when the account is signed out and opened again is dropped: it
    // belonged to the earlier open, and is never queued for the one that follows.
    void pendingUpdateStaysWithItsAccount() {
        testing::Account& a = started();
        clock_->advanceTo(0ms);
        a.calendar->scheduleProviderEventUpdate(
            eventOf(kEvent, kCalendar, QStringLiteral("cal-1:evt-9")));
        // Signing out and opening again for the same user is the hard case: the user id matches,
        // so only the end of the earlier session can drop the update.
        a.dm->tearDownForSignOut();
        const auto reopened = a.dm->connectDatabase(kUser);
        QVERIFY(QTest::qWaitFor([&] { return reopened.isFinished(); }, 20000));
        settle(*a.dm);
        // Exactly the moment at which the update would have been due, 1500 ms after it was
        // scheduled at 0.
        clock_->advanceTo(1500ms);
        handOver();
        QVERIFY(queue_->enqueued.isEmpty());
        QVERIFY(!a.calendar->hasPendingEventUpdate(idOf(kEvent)));
    }

    // An answer re-arms only a pending update, which then carries the answer; the response
    // action goes at once. Without the provider's "accept_event" nothing is answered.
    void invitationAnswers() {
        testing::Account& a = started();
        publishOwnConnection(true);
        Activity event = eventOf(kEvent, kCalendar, QStringLiteral("cal-1:evt-9"));
        // Two entries match the connection's name, one of them only when case is ignored. The
        // expected index is 1, so the match ignores case and the first hit wins over the exact one
        // behind it.
        event.attendees = QList<Attendee>{{QStringLiteral("boss@work.org"), {}, {}, {}},
                                          {QStringLiteral("ME@Work.org"), {}, {}, {}},
                                          {QStringLiteral("me@work.org"), {}, {}, {}}};
        QCOMPARE(a.calendar->ownAttendeeIndex(event), qsizetype(1));

        const auto answered = responded(event, AttendeeResponse::declined);
        handOver();
        QVERIFY(answered);
        QCOMPARE((*answered->attendees)[1].status, QStringLiteral("declined"));
        // The other entries stay without a status, including the second spelling of the same
        // address.
        QVERIFY(!(*answered->attendees)[0].status);
        QVERIFY(!(*answered->attendees)[2].status);
        // No update was waiting, so the answer must not start one; the decline action alone
        // reaches the provider.
        QVERIFY(!a.calendar->hasPendingEventUpdate(idOf(kEvent)));
        QCOMPARE(queue_->enqueued.size(), 1);
        QCOMPARE(toText(queue_->enqueued.front().actionType), QStringLiteral("decline_event"));
        // The payload keeps the attendee's address as the invitation spells it, not as the
        // connection does.
        QVERIFY(payloadJson(queue_->enqueued.front())
                    .contains(QStringLiteral(R"({"email":"ME@Work.org","status":"declined"})")));
        QCOMPARE((*storedActivity(kEvent)->attendees)[1].status, QStringLiteral("declined"));

        // The update is first due at 1500 ms. The answer at 1000 ms moves it to 2500 ms, so at
        // 2000 ms only the two response actions are in the queue.
        clock_->advanceTo(0ms);
        a.calendar->scheduleProviderEventUpdate(event);
        clock_->advanceTo(1000ms);
        responded(event, AttendeeResponse::accepted);
        clock_->advanceTo(2000ms);
        handOver();
        QCOMPARE(queue_->enqueued.size(), 2);  // the answer, not yet the update
        clock_->advanceTo(2500ms);
        handOver();
        QCOMPARE(queue_->enqueued.size(), 3);
        QCOMPARE(toText(queue_->enqueued[2].actionType), QStringLiteral("update_event"));
        // The waiting update was scheduled with an event that had no answers in it, so finding the
        // status here shows that the answer replaced what it carries.
        QVERIFY(
            payloadJson(queue_->enqueued[2]).contains(QStringLiteral(R"("status":"accepted")")));

        // The connection is published again without the action. The same event, which could be
        // answered a moment ago, now cannot be.
        publishOwnConnection(false);
        QVERIFY(!a.calendar->canRespondToInvitation(event));
        QVERIFY(!responded(event, AttendeeResponse::declined));
    }

    // An invitation as the calendar sync stores it, on a connection named after its source
    // (not the account's address) whose source came from the cloud (the action's name in
    // camelCase, as the cloud's answers are read): the attendee the provider marks as the
    // account's own is the one answered, also when another entry carries the connection's name,
    // and the mark stays with the stored answer.
    void theProvidersOwnAttendeeIsAnswered() {
        testing::Account& a = started();
        publishOwnConnection(true, QStringLiteral("Demo Calendar"), QStringLiteral("acceptEvent"));
        // Built as a store row, because the attendee list is set below as raw JSON, in the form in
        // which it lies in the store.
        corvanta_core::Activity row = Conversions::coreActivity(
            eventOf(kEvent, kCalendar, QStringLiteral("cal-1:evt-9")), QTimeZone::utc());
        row.attendees_json =
            R"([{"email":"boss@work.org","name":"Boss","role":"chair","status":"accepted"},)"
            R"({"email":"me@work.org","role":"required","self":true,"status":"needs_action"},)"
            R"({"email":"Demo Calendar","role":"required","status":"declined"}])";
        // Written past the calendar rows, so the event gets into the store without queuing any
        // provider action. The count of one further down depends on that.
        QVERIFY(a.dm->dbQueue().runSync(
            [s = a.service, row] { return s->core()->upsert_activity(row).has_value(); }));
        const auto event = storedActivity(kEvent);
        QVERIFY(event && event->attendees && event->attendees->size() == 3);
        // Index 1 carries the provider's mark, index 2 carries the connection's name. The mark has
        // to win.
        QCOMPARE(a.calendar->ownAttendeeIndex(*event), qsizetype(1));
        QVERIFY(a.calendar->canRespondToInvitation(*event));

        QVERIFY(responded(*event, AttendeeResponse::accepted));
        handOver();
        QCOMPARE(queue_->enqueued.size(), 1);
        QCOMPARE(toText(queue_->enqueued.front().actionType), QStringLiteral("accept_event"));
        const auto stored = storedActivity(kEvent);
        QVERIFY(stored && stored->attendees);
        QCOMPARE((*stored->attendees)[1].status, QStringLiteral("accepted"));
        // The answer rewrites the attendee list, and the mark has to survive that. If it were
        // lost, the next lookup would fall back to the name and pick index 2.
        QVERIFY((*stored->attendees)[1].self);
        QCOMPARE(a.calendar->ownAttendeeIndex(*stored), qsizetype(1));
        QCOMPARE((*stored->attendees)[2].status, QStringLiteral("declined"));

        // Without the provider's mark the connection's name still finds the entry.
        Activity unmarked = *event;
        (*unmarked.attendees)[1].self = false;
        QCOMPARE(a.calendar->ownAttendeeIndex(unmarked), qsizetype(2));
        (*unmarked.attendees)[2].email = QStringLiteral("someone@work.org");
        // With neither a mark nor a matching name there is no own attendee, and the result is
        // empty instead of some default index.
        QVERIFY(!a.calendar->ownAttendeeIndex(unmarked));
    }

    // An event the store could not take is answered as not created, and the provider is not
    // asked for it.
    void anUnstoredEventIsNotQueued() {
        testing::Account& a = started();
        // Closing the store under the rows makes the write fail while the published lists and the
        // provider queue are still in place.
        a.dm->dbQueue().runSync([s = a.service] { s->disconnect(); });
        QVERIFY(!created(eventOf(kEvent, kCalendar, QStringLiteral("cal-1:e")), idOf(kCalendar)));
        handOver();
        QVERIFY(queue_->enqueued.isEmpty());
        QVERIFY(!published(kEvent));
        // Opened again so that the account is connected when the test is cleaned up.
        a.dm->dbQueue().runSync([s = a.service] { s->connect(kUser); });
    }

    // Deleting one event cancels its pending update and queues one deletion; an event without
    // a calendar is only removed here.
    void deletingAnEventCancelsItsPendingUpdate() {
        testing::Account& a = started();
        // Created through the rows, so one create_event is already queued; the comparison below
        // counts it.
        const Activity event =
            *created(eventOf(kEvent, kCalendar, QStringLiteral("cal-1:evt-9")), idOf(kCalendar));
        a.calendar->scheduleProviderEventUpdate(event);
        a.calendar->deleteProviderEvent(event);
        // Well past the 1500 ms delay: an update that had survived the deletion would have been
        // queued by now.
        clock_->advanceTo(5000ms);
        handOver();
        QStringList types;
        for (const Action& action : queue_->enqueued) {
            types << toText(action.actionType);
        }
        QCOMPARE(types,
                 (QStringList{QStringLiteral("create_event"), QStringLiteral("delete_event")}));
        // Unpublished once the stored row is gone.
        settle(*a.dm);
        QVERIFY(!published(kEvent));
        QVERIFY(!storedActivity(kEvent));

        // The second half starts from an empty queue, so any action found later belongs to the
        // local event.
        queue_->enqueued.clear();
        Activity local = eventOf(kStranger, kCalendar, QStringLiteral("x"));
        local.channelId = std::nullopt;
        created(local,
                idOf(kCalendarOff));  // kept local: disabled calendar
        a.calendar->deleteProviderEvent(eventOf(kStranger, kChannelA, QStringLiteral("a:b")));
        // The event names a channel that is not one of the calendars set up here, so the deletion
        // has nothing to tell a provider and only the local copy goes.
        handOver();
        QVERIFY(queue_->enqueued.isEmpty());
        settle(*a.dm);
        QVERIFY(!published(kStranger));
    }

    // Deleting one occurrence adds its start to the rule's exception dates and sends the rule;
    // a second time the rule stays as it was.
    void occurrenceBecomesAnExceptionDate() {
        testing::Account& a = started();
        Activity master = eventOf(kMaster, kCalendar, QStringLiteral("cal-1:series-1"));
        master.recurrenceRule = QStringLiteral("FREQ=WEEKLY;BYDAY=MO");
        master = *created(master, idOf(kCalendar));
        // One week after the series starts, 1800000000 + 604800 = 1800604800 s, which is an
        // occurrence of the weekly rule's pattern.
        const Instant occurrence{kCalendarStamp + 7 * 86400};
        a.calendar->deleteOccurrence(master, occurrence);
        // The second call works on the stored master, which already holds the exception. An update
        // is sent again, but both must carry the same rule text.
        a.calendar->deleteOccurrence(*storedActivity(kMaster), occurrence);
        handOver();
        const QList<Action> updates = queue_->ofType(ActionType::updateEvent);
        QCOMPARE(updates.size(), 2);
        const QString rule = *storedActivity(kMaster)->recurrenceRule;
        // The exception goes behind the existing parts of the rule, whose order and text are kept.
        QVERIFY2(rule.startsWith(QStringLiteral("FREQ=WEEKLY;BYDAY=MO;EXDATE=")), qPrintable(rule));
        for (const Action& update : updates) {
            // Compared with the stored rule, so the provider and the local row cannot drift apart.
            const QJsonObject entity =
                update.payload.value(QStringLiteral("entity")).toJson().toObject();
            QCOMPARE(entity.value(QStringLiteral("recurrence_rule")).toString(), rule);
        }

        // A rule with parts the record does not hold keeps its text: the exception is added.
        Activity monthly = eventOf(kInstance2, kCalendar, QStringLiteral("cal-1:evt-7"));
        monthly.recurrenceRule = QStringLiteral("FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1");
        monthly = *created(monthly, idOf(kCalendar));
        a.calendar->deleteOccurrence(monthly, occurrence);
        // Deleted twice here as well: the expected text holds the exception date once, so the
        // repeat has to be recognised in a rule that is kept as text.
        a.calendar->deleteOccurrence(*storedActivity(kInstance2), occurrence);
        handOver();
        // The exception is the occurrence's start in UTC, in the basic iCalendar form with a
        // closing Z.
        const QString expectedText =
            QStringLiteral("FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1;EXDATE=") +
            QDateTime::fromSecsSinceEpoch(qint64(occurrence.secondsSince1970), QTimeZone::utc())
                .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QCOMPARE(*storedActivity(kInstance2)->recurrenceRule, expectedText);

        // So does a rule whose exception dates came with the provider's parameters.
        Activity dated = eventOf(kStranger, kCalendar, QStringLiteral("cal-1:evt-8"));
        dated.recurrenceRule = QStringLiteral("FREQ=WEEKLY;BYDAY=MO;EXDATE=VALUE=DATE:20240101");
        dated = *created(dated, idOf(kCalendar));
        a.calendar->deleteOccurrence(dated, occurrence);
        handOver();
        // The provider's own exception part is left as it came, and a second EXDATE part is added
        // behind it. The section call takes what follows the last equals sign of the earlier text,
        // which is just the timestamp.
        QCOMPARE(*storedActivity(kStranger)->recurrenceRule,
                 QStringLiteral("FREQ=WEEKLY;BYDAY=MO;EXDATE=VALUE=DATE:20240101;EXDATE=") +
                     expectedText.section(u'=', -1));

        // A rule without FREQ deletes the whole event.
        Activity broken = eventOf(kEvent, kCalendar, QStringLiteral("cal-1:evt-9"));
        broken.recurrenceRule = QStringLiteral("BYDAY=MO");
        a.calendar->deleteOccurrence(broken, occurrence);
        // This event was never created here; the deletion is still queued, and it is the only
        // delete_event in the test.
        handOver();
        QCOMPARE(queue_->ofType(ActionType::deleteEvent).size(), 1);
    }

    // Deleting an occurrence and answering an invitation while the queue is busy return at
    // once: the exception date shows at once, and each provider action is queued only once its
    // row is stored.
    void occurrenceDeletionsAndAnswersDoNotWaitForTheQueue() {
        testing::Account& a = started();
        publishOwnConnection(true);
        Activity master = eventOf(kMaster, kCalendar, QStringLiteral("cal-1:series-1"));
        master.recurrenceRule = QStringLiteral("FREQ=WEEKLY;BYDAY=MO");
        master = *created(master, idOf(kCalendar));
        Activity invitation = eventOf(kEvent, kCalendar, QStringLiteral("cal-1:evt-9"));
        invitation.attendees = QList<Attendee>{{QStringLiteral("me@work.org"), {}, {}, {}}};
        invitation = *created(invitation, idOf(kCalendar));
        handOver();
        // Both creations have queued their own actions; these are cleared so that the checks below
        // see only the deletion and the answer.
        queue_->enqueued.clear();
        const Instant occurrence{kCalendarStamp + 7 * 86400};
        std::optional<std::optional<Activity>> answered;
        constexpr int kHeldMs = 3000;
        {
            // Keeps the database queue busy for up to 3 s. Anything in this block that waited for
            // the queue would take about that long.
            testing::TimedQueueHold hold(*a.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            a.calendar->deleteOccurrence(master, occurrence);
            a.calendar->respondToInvitation(
                invitation, AttendeeResponse::accepted,
                [&answered](std::optional<Activity> e) { answered = std::move(e); });
            // A third of the hold, 1000 ms, leaves room for a slow machine while still showing
            // that neither call waited for the queue.
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QCoreApplication::processEvents();
            QVERIFY(
                a.dm->activity(idOf(kMaster))->recurrenceRule->contains(QStringLiteral("EXDATE=")));
            // The list already shows the exception, but nothing may go to the provider while the
            // row is unwritten; otherwise a failed write would leave the provider ahead of the
            // store.
            QVERIFY(queue_->enqueued.isEmpty());
            QVERIFY(!answered);
        }
        // The hold has ended with its block, so the writes can land and the two actions follow
        // them.
        handOver();
        QVERIFY(answered && *answered);
        QCOMPARE((*(*answered)->attendees)[0].status, QStringLiteral("accepted"));
        QCOMPARE(queue_->ofType(ActionType::updateEvent).size(), 1);
        QCOMPARE(queue_->ofType(ActionType::acceptEvent).size(), 1);
        QVERIFY(storedActivity(kMaster)->recurrenceRule->contains(QStringLiteral("EXDATE=")));
        QCOMPARE((*storedActivity(kEvent)->attendees)[0].status, QStringLiteral("accepted"));
    }

    // A series goes with one provider deletion, for the master; its instances on the same
    // calendar (named by the master's id or its event id) go locally, another calendar's stay.
    void seriesGoesWithOneDeletion() {
        testing::Account& a = started();
        Activity master = eventOf(kMaster, kCalendar, QStringLiteral("cal-1:series-1"));
        master.recurrenceRule = QStringLiteral("FREQ=DAILY");
        Activity byEventId = eventOf(kInstance1, kCalendar, QStringLiteral("cal-1:series-1_1"));
        // Names the master by the provider's event id, the part of its key behind the colon.
        byEventId.recurringEventId = QStringLiteral("series-1");
        Activity byId = eventOf(kInstance2, kCalendar, QStringLiteral("cal-1:series-1_2"));
        // Names the master by its local id as upper-case text, the other way an instance may refer
        // to it.
        byId.recurringEventId = uuidUpper(idOf(kMaster));
        Activity elsewhere = eventOf(kStranger, kOtherCalendar, QStringLiteral("cal-2:x"));
        // The same series id on a different calendar. It must not match, because provider event
        // ids are compared only within one calendar.
        elsewhere.recurringEventId = QStringLiteral("series-1");
        for (const Activity& e : {master, byEventId, byId, elsewhere}) {
            created(e, *e.channelId);
        }
        handOver();
        queue_->enqueued.clear();

        // Asked through an instance and not the master, so the master has to be found from the
        // instance's reference first.
        QCOMPARE(deleteSeries(byEventId), std::optional(true));
        handOver();
        QCOMPARE(queue_->enqueued.size(), 1);
        QCOMPARE(toText(queue_->enqueued.front().actionType), QStringLiteral("delete_event"));
        // The action names the master although an instance was passed in; the provider is left to
        // drop the instances itself.
        QCOMPARE(queue_->enqueued.front().entityId, idOf(kMaster));
        settle(*a.dm);
        for (int gone : {kMaster, kInstance1, kInstance2}) {
            QVERIFY2(!published(gone) && !storedActivity(gone), qPrintable(QString::number(gone)));
        }
        QVERIFY(published(kStranger));

        // Refers to id 99, which was never stored. No master is found, and the answer is false
        // instead of no answer at all.
        Activity orphan = eventOf(kInstance1, kCalendar, QStringLiteral("cal-1:o"));
        orphan.recurringEventId = uuidLower(idOf(99));
        QCOMPARE(deleteSeries(orphan), std::optional(false));
    }

    void seriesOfAStoredMasterKeepsToItsAccount_data() {
        QTest::addColumn<bool>("signOutBeforeTheAnswer");
        QTest::newRow("same account") << false;
        QTest::newRow("signed out meanwhile") << true;
    }
    // A master that is stored but not published is read on the queue; the series goes once
    // the answer is back, and only while the account it was asked in is still open.
    void seriesOfAStoredMasterKeepsToItsAccount() {
        QFETCH(bool, signOutBeforeTheAnswer);
        testing::Account& a = started();
        Activity master = eventOf(kMaster, kCalendar, QStringLiteral("cal-1:series-1"));
        master.recurrenceRule = QStringLiteral("FREQ=DAILY");
        QVERIFY(created(master, idOf(kCalendar)));
        Activity instance = eventOf(kInstance1, kCalendar, QStringLiteral("cal-1:series-1_1"));
        instance.recurringEventId = uuidUpper(idOf(kMaster));
        QVERIFY(created(instance, idOf(kCalendar)));
        handOver();
        queue_->enqueued.clear();
        // The master is taken out of the published list but keeps its row, which forces the lookup
        // to go through the store.
        QList<Activity> others;
        for (const Activity& x : a.dm->activities()) {
            if (x.id != idOf(kMaster)) {
                others << x;
            }
        }
        a.dm->publishActivities(others);

        auto found = std::make_shared<std::optional<bool>>();
        a.calendar->deleteRecurringSeries(instance, [found](bool f) { *found = f; });
        QVERIFY(!found->has_value());  // the master is read on the queue first
        if (signOutBeforeTheAnswer) {
            // The sign-out lands between the question and its answer, the gap in which a late
            // deletion could touch the wrong account.
            a.dm->tearDownForSignOut();
        }
        QVERIFY(QTest::qWaitFor([&] { return found->has_value(); }, 20000));
        handOver();
        // The callback runs in both cases. After a sign-out it reports false, just as if no master
        // had been found.
        QCOMPARE(**found, !signOutBeforeTheAnswer);
        QCOMPARE(queue_->ofType(ActionType::deleteEvent).size(), signOutBeforeTheAnswer ? 0 : 1);
        settle(*a.dm);
        // When signed out, the instance is still in the published list, since the late answer must
        // change nothing; otherwise it has gone with its series.
        QCOMPARE(published(kInstance1), signOutBeforeTheAnswer);
    }

    // Colour changes made one after the other reach the provider queue and the stored row in
    // that order.
    void colourChangesKeepTheirOrder() {
        testing::Account& a = started();
        const Channel calendar = calendarOf(kCalendar, true, QStringLiteral("cal-1"));
        // Three different colours, so an action that overtook another would be visible in the
        // numbers.
        for (const auto& [colorId, hex] :
             {std::pair{11, "#ff0000"}, std::pair{12, "#00ff00"}, std::pair{13, "#0000ff"}}) {
            a.calendar->updateCalendarColor(calendar, colorId, QString::fromLatin1(hex));
        }
        handOver();
        QCOMPARE(queue_->enqueued.size(), 3);
        for (qsizetype i = 0; i < 3; ++i) {
            // The action at position i must carry colour 11 + i, giving 11, 12 and 13 in the order
            // of the calls.
            QCOMPARE(
                payloadJson(queue_->enqueued[i]),
                QStringLiteral(R"({"entity":{"color_id":"%1"},"externalId":"cal-1"})").arg(11 + i));
        }
        settle(*a.dm);
        const auto stored = a.dm->dbQueue().runSync([s = a.service] { return s->listChannels(); });
        const auto it = std::find_if(stored.cbegin(), stored.cend(),
                                     [](const Channel& c) { return c.id == idOf(kCalendar); });
        QVERIFY(it != stored.cend() && it->metadata);
        // The last colour wins in the store; an earlier write that landed late would leave one of
        // the other two here.
        QCOMPARE(it->metadata->value(QStringLiteral("background_color")),
                 AnyCodable(QJsonValue(QStringLiteral("#0000ff"))));
    }

    // Every way a provider calendar deletion can end: the answer or its exact error, whether
    // the calendar is listed afterwards, the settlement posted by the watch, and no watch left.
    void calendarDeletionTransitions() {
        using Outcome = DurableActionOutcome;
        // What goes wrong before the provider wait begins: the store is closed, the queue refuses
        // the action, or the account is reopened just after the queuing.
        enum class Before { nothing, closeStore, refuseEnqueue, switchAfterEnqueue };
        struct Row {
            const char* name;
            Before before;
            // Whether the fake queue also writes the action into the store. Only then is there an
            // unattempted action to withdraw after a timeout; without it the withdrawal fails and
            // the deletion goes to the watch.
            bool storeAction;
            // Run in the waits' order; "switch" switches the account first, "gone" removes
            // the calendar from the store first.
            QList<std::pair<Outcome, const char*>> waits;
            const char* answer;
            bool listed;
            const char* settlement;
        };
        // A list of waits holds the first wait and then one entry for each turn of the watch.
        // "Watched to deletion" thus times out once for the caller, once in the watch, and
        // completes in the watch's second turn.
        const Outcome failedWithText = Outcome::failed(QStringLiteral("403 forbidden"));
        const QList<Row> rows{
            {"no account database",
             Before::closeStore,
             false,
             {},
             "Calendar deletion was canceled because the account is disconnected.",
             true,
             ""},
            {"enqueue refused",
             Before::refuseEnqueue,
             false,
             {},
             "Calendar deletion could not be saved. Nothing was deleted.",
             true,
             ""},
            {"account switched while queuing",
             Before::switchAfterEnqueue,
             false,
             {},
             "Calendar deletion was canceled because the account is disconnected.",
             true,
             ""},
            {"provider rejected",
             Before::nothing,
             false,
             {{failedWithText, ""}},
             "The provider could not delete this calendar: 403 forbidden",
             true,
             ""},
            {"provider rejected without text",
             Before::nothing,
             false,
             {{Outcome::failed(std::nullopt), ""}},
             "The provider could not delete this calendar.",
             true,
             ""},
            {"completed and gone",
             Before::nothing,
             false,
             {{Outcome::completed(), "gone"}},
             "deleted",
             false,
             ""},
            {"completed but still stored",
             Before::nothing,
             false,
             {{Outcome::completed(), ""}},
             "Calendar deletion was canceled because the account is disconnected.",
             true,
             ""},
            {"completed after an account switch",
             Before::nothing,
             false,
             {{Outcome::completed(), "switch"}},
             "Calendar deletion was canceled because the account is disconnected.",
             false,
             ""},
            {"never attempted",
             Before::nothing,
             true,
             {{Outcome::timedOut(), ""}},
             "Calendar deletion was canceled because the provider was still offline.",
             true,
             ""},
            {"watched to deletion",
             Before::nothing,
             false,
             {{Outcome::timedOut(), ""}, {Outcome::timedOut(), ""}, {Outcome::completed(), "gone"}},
             "pending",
             false,
             "deleted"},
            {"watched, still stored",
             Before::nothing,
             false,
             {{Outcome::timedOut(), ""}, {Outcome::completed(), ""}},
             "pending",
             true,
             "Calendar deletion was canceled because the account is disconnected."},
            {"watched, provider rejected",
             Before::nothing,
             false,
             {{Outcome::timedOut(), ""}, {failedWithText, ""}},
             "pending",
             true,
             "The provider could not delete this calendar: 403 forbidden"},
            {"watched across an account switch",
             Before::nothing,
             false,
             {{Outcome::timedOut(), ""}, {Outcome::completed(), "switch"}},
             "pending",
             false,
             "Calendar deletion was canceled because the account changed."},
        };
        testing::Account& a = started();
        // Each row publishes this list plus its own calendar, so whatever the row before did to
        // the channels is gone.
        const QList<Channel> base = a.dm->channels();
        int rowCalendar = 200;
        // Opens the database again for the same user. The user id stays equal, so a row that
        // expects a cancellation can get it only from the comparison of the handles.
        const auto reconnect = [&a] {
            a.dm->dbQueue().runSync([s = a.service] {
                s->disconnect();
                s->connect(kUser);
            });
        };
        // Collects the posted settlements over all rows and is emptied at the start of each one.
        QList<ChangeNotification> settled;
        const auto token = ChangeCenter::shared().observe(
            QStringLiteral("providerCalendarDeletionSettled"),
            [&settled](const ChangeNotification& n) { settled.push_back(n); });

        for (const Row& row : rows) {
            const QString name = QString::fromLatin1(row.name);
            // A calendar of its own for each row: a deleted channel stays a tombstone.
            const Channel calendar = calendarOf(++rowCalendar, true, QStringLiteral("cal-1"));
            // A fresh fake for each row, so no script, hook or recorded action is carried over.
            queue_ = std::make_shared<FakeProviderActionQueue>();
            a.dm->setProviderActionQueue(queue_);
            // Stored as well as published: the row in the store is what decides whether a
            // completed deletion is believed and what a failed one is restored from.
            a.dm->dbQueue().runSync([s = a.service, calendar] { s->insertChannel(calendar); });
            a.dm->publishChannels(QList<Channel>(base) << calendar);
            settled.clear();
            queue_->enqueueAnswer = row.before != Before::refuseEnqueue;
            if (row.storeAction) {
                // Does the storing through the database queue, so the row is in place before the
                // timed-out wait tries to withdraw the action.
                queue_->store = [&a](const Action& action) {
                    a.dm->dbQueue().runSync(
                        [s = a.service, action] { (void)s->insertAction(action); });
                };
            }
            if (row.before == Before::switchAfterEnqueue) {
                // The switch happens after the action is taken but before the account check, so
                // the calendar has not been hidden yet and the row expects it to be listed.
                queue_->afterEnqueue = reconnect;
            }
            for (const auto& [outcome, before] : row.waits) {
                std::function<void()> hook;
                if (QLatin1String(before) == QLatin1String("switch")) {
                    // Here the switch comes during a provider wait, after the calendar was hidden.
                    // It is not put back for a changed account, hence the rows that expect it not
                    // to be listed.
                    hook = reconnect;
                } else if (QLatin1String(before) == QLatin1String("gone")) {
                    hook = [&a, id = calendar.id] {
                        // Plays the part of the provider's success reaching the store. A completed
                        // outcome without it leaves the row behind, which counts as a dropped
                        // deletion.
                        a.dm->dbQueue().runSync([s = a.service, id] { s->deleteChannel(id); });
                    };
                }
                queue_->script.push_back({outcome, hook});
            }
            if (row.before == Before::closeStore) {
                // Done last, since the calendar for this row had to be inserted while the store
                // was still open.
                a.dm->dbQueue().runSync([s = a.service] { s->disconnect(); });
            }

            auto answer = a.calendar->deleteProviderCalendar(calendar);
            QVERIFY2(QTest::qWaitFor([&] { return answer.isFinished(); }, 5000), row.name);
            QCOMPARE(deletionAnswerText(answer.result()), QString::fromLatin1(row.answer));
            if (QLatin1String(row.answer) == QLatin1String("pending")) {
                // The id in a pending answer is that of the queued action, the same id that the
                // settlement carries later.
                QCOMPARE(answer.result()->actionId, queue_->enqueued.front().id);
                // A pending answer has to be followed by a settlement, which arrives on its own
                // after the future has finished.
                QVERIFY2(QTest::qWaitFor([&] { return !settled.isEmpty(); }, 5000), row.name);
            }
            settle(*a.dm);
            const bool listed = std::any_of(a.dm->channels().cbegin(), a.dm->channels().cend(),
                                            [&](const Channel& c) { return c.id == calendar.id; });
            QVERIFY2(listed == row.listed, row.name);
            // An empty settlement column means that the caller got the final answer directly, so
            // nothing may be posted besides it.
            if (*row.settlement == '\0') {
                QVERIFY2(settled.isEmpty(), row.name);
            } else {
                QCOMPARE(settled.size(), 1);
                const QVariantMap& info = settled.front().userInfo;
                const auto settlement = info.value(QStringLiteral("settlement"))
                                            .value<ProviderCalendarDeletionSettlement>();
                QCOMPARE(settlement.kind == ProviderCalendarDeletionSettlement::Kind::deleted
                             ? QStringLiteral("deleted")
                             : settlement.reason,
                         QString::fromLatin1(row.settlement));
                QCOMPARE(info.value(QStringLiteral("actionId")).toUuid(),
                         queue_->enqueued.front().id);
                QCOMPARE(info.value(QStringLiteral("channelId")).toUuid(), calendar.id);
                QCOMPARE(info.value(QStringLiteral("connectionId")).toUuid(), idOf(kConnection));
            }
            // Checked for every row: a finished watch has removed itself, and a row that never got
            // as far as a watch has not registered one.
            QVERIFY2(CalendarDeletionSettlementMonitor::shared().count() == 0, row.name);
            // Every scripted wait must have been used. A leftover entry would mean that the
            // deletion ended earlier than the row describes.
            QVERIFY2(queue_->script.isEmpty(), row.name);
            if (row.before == Before::closeStore) {
                // With no database open the deletion stops before the queuing, so there is no
                // action to inspect. The store is reopened for the rows that follow.
                QVERIFY(queue_->enqueued.isEmpty());
                reconnect();
            } else {
                // Also holds for the refused row, because the fake records an action even when it
                // answers that it was not stored.
                QCOMPARE(
                    queue_->enqueued.front().payload.value(QStringLiteral("externalId")).toJson(),
                    QJsonValue(QStringLiteral("cal-1")));
            }
            qInfo() << "row done:" << name;
        }
        // The observer refers to a local list, so it is removed before that list goes away.
        ChangeCenter::shared().remove(token);
    }

    // A sign-out ends a watch without a settlement, and its entry goes.
    void signOutEndsTheWatch() {
        testing::Account& a = started();
        // Only the first wait is scripted. The watch's own wait finds the script empty and stays
        // open until the test finishes it.
        queue_->script.push_back({DurableActionOutcome::timedOut(), {}});
        QList<ChangeNotification> settled;
        const auto token = ChangeCenter::shared().observe(
            QStringLiteral("providerCalendarDeletionSettled"),
            [&settled](const ChangeNotification& n) { settled.push_back(n); });
        auto answer = a.calendar->deleteProviderCalendar(
            calendarOf(kCalendar, true, QStringLiteral("cal-1")));
        QVERIFY(QTest::qWaitFor([&] { return answer.isFinished(); }, 5000));
        QCOMPARE(deletionAnswerText(answer.result()), QStringLiteral("pending"));
        // Makes sure that the watch is really waiting before it is cancelled; cancelling earlier
        // would test a different path.
        QVERIFY(QTest::qWaitFor([&] { return queue_->open != nullptr; }, 5000));
        QCOMPARE(CalendarDeletionSettlementMonitor::shared().count(), 1);
        // The entry goes at once, but the open wait still holds the watch and learns of the
        // cancellation only when it wakes.
        CalendarDeletionSettlementMonitor::shared().cancelAll();
        QCOMPARE(CalendarDeletionSettlementMonitor::shared().count(), 0);
        // Completion is the outcome that would normally lead to a settlement, so the empty list
        // below shows that the cancelled flag was respected.
        queue_->finishOpenWait(DurableActionOutcome::completed());
        settle(*a.dm);
        QVERIFY(settled.isEmpty());
        ChangeCenter::shared().remove(token);
    }
};

// Runs with a core application only, so no display is needed. The test class is declared in a
// source file, which is why its generated moc code is included below.
QTEST_GUILESS_MAIN(CalendarRowsTest)
#include "calendar_rows_test.moc"
