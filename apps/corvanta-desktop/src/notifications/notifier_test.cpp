/*
 * Runs the notifier, and the delivery and launch code built on it, over a real session bus against
 * fake services on a second connection of the same process. Calls make an asynchronous round trip,
 * so results are awaited with checks that spin the event loop. Time comes in two independent
 * parts, `wall_` for the wall clock and a manual scheduler for the timers; a suspend is the first
 * moving without the second. The fakes are built anew before each test and torn down after it, so
 * notification ids start at 1 again.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include <QFile>
#include <QTemporaryDir>

#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "notifications/desktop_notifications.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/notifier.hpp"
#include "notifications/wake_watcher.hpp"

using namespace corvanta::desktop;
namespace s = corvanta::desktop::notification_scheme;

namespace {

// The notification service of a desktop, on its own connection to the test's private bus:
// records every call and sends the signals the test asks for.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // One recorded call. `Notify` below fills it by position, so the order of the fields must
    // match the braces there; the unnamed icon argument is not kept.
    struct Notify {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Notify> notifies;
    QList<uint> closed;
    // Read at the moment the client asks, so a test that needs another list changes it before
    // starting the notifier.
    QStringList capabilities{"actions", "body", "body-markup"};
    // Starts at 1 because a replaces id of 0 means that nothing is replaced.
    uint nextId = 1;

    explicit FakeNotificationServer(QDBusConnection bus) : bus_(std::move(bus)) {}

    // The arguments set the D-Bus signature, so they need the exact types: tests write `1u` to
    // send the id as an unsigned integer, as the notifier's slots expect, where a plain `1` would
    // go out as a signed one.
    void send(const QString& name, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createSignal(Notifier::kPath, Notifier::kInterface, name);
        m.setArguments(args);
        bus_.send(m);
    }

  public slots:
    // The exported slots are found on the bus by their C++ names, so the spelling and capitals
    // here are part of the protocol.
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        notifies.append({appName, replacesId, summary, body, actions, hints, timeout});
        // Replacing keeps the old id and uses up no new one: calls with replaces ids 0, 1, 0
        // return 1, 1, 2.
        return replacesId != 0 ? replacesId : nextId++;
    }
    // Only records the id. No NotificationClosed signal follows, so a test that wants one sends it
    // itself.
    void CloseNotification(uint id) { closed.append(id); }

  private:
    QDBusConnection bus_;
};

// The sleep signal of the login manager.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
  public:
    explicit FakeLogin(QDBusConnection bus) : bus_(std::move(bus)) {}
    // The login manager sends true just before the machine sleeps and false after it wakes.
    void prepareForSleep(bool start) {
        QDBusMessage m = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        m << start;
        bus_.send(m);
    }

  private:
    QDBusConnection bus_;
};

// Has no trigger, so it is shown at once unless the test sets one. The body holds markup
// characters on purpose, to make escaping visible in what the service receives.
NotificationRequest notifierRequest(const QString& id, const QString& category = {}) {
    NotificationRequest r;
    r.identifier = id;
    r.title = QStringLiteral("New mail");
    r.body = QStringLiteral("<b>Lunch</b> & more");
    r.categoryIdentifier = category;
    r.userInfo = {{"type", "new_message"}, {"messageId", "M1"}};
    return r;
}

// What the router reaches at launch, recorded.
class WiringFakes final : public NotificationDataSource, public NotificationNavigation {
  public:
    // Kept in the order of the calls, so a test can compare the whole sequence and not just its
    // members.
    QStringList calls;
    QList<Message> messages;

    QList<Activity> activities() const override { return {}; }
    // Answers before returning, exactly once, with nothing when the id is unknown.
    void queryMessage(const QUuid& id, std::function<void(std::optional<Message>)> done) override {
        for (const auto& m : messages) {
            if (m.id == id) {
                return done(m);
            }
        }
        done(std::nullopt);
    }
    void conversationThread(const QUuid& id,
                            std::function<void(std::optional<MessageThread>)> done) override {
        for (const auto& m : messages) {
            if (m.id == id) {
                return done(MessageThread::fromSingleMessage(m));
            }
        }
        done(std::nullopt);
    }
    void showActivity(const Activity& a) override { calls << "showActivity " + a.title; }
    void showThread(const MessageThread& t) override { calls << "showThread " + t.subject(); }
    void showToday() override { calls << "showToday"; }
    void showScheduledMessages() override { calls << "showScheduledMessages"; }
    void showAllMessages() override { calls << "showAllMessages"; }
    void setPendingReplyDraft(const PendingReplyDraft& d) override { calls << "draft " + d.body; }
    void showToast(const QString& text) override { calls << "toast " + text; }
};

// The bus round trip that every earlier message of the client has passed.
void notifierSync(QDBusConnection& bus) {
    // The call blocks, and its result does not matter. The bus handles one connection's messages
    // in order, so once this is answered the signal subscriptions sent earlier are in force and a
    // signal sent afterwards is not missed.
    bus.interface()->isServiceRegistered(Notifier::kService);
}

}  // namespace

// QtTest runs `init` before and `cleanup` after each test slot; the other members are shared by
// all of them.
class NotifierTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QDBusConnection> serverBus_;
    std::unique_ptr<FakeNotificationServer> server_;
    std::unique_ptr<FakeLogin> login_;
    // Not reset by `init`: the time it has reached carries over into the next test, which is why
    // some tests count from `now()`.
    ManualScheduler scheduler_;
    // In seconds. The clock lambdas read it through `this`, so a change counts from the next
    // reading on, but by itself it fires nothing.
    double wall_ = 1000.0;
    std::unique_ptr<Notifier> notifier_;
    QList<NotificationResponse> responses_;
    QList<std::pair<QString, Notifier::CloseReason>> closes_;
    NotificationCategoryRegistry registry_;

    // Callbacks are set before `start`, so no signal can arrive without a receiver. The final
    // round trip makes sure the subscriptions stand before a test sends its first signal.
    void startNotifier() {
        notifier_ = std::make_unique<Notifier>(Notifier::Options{
            .bus = QDBusConnection::sessionBus(),
            .scheduler = &scheduler_,
            .wallClock = [this] { return Instant{wall_}; },
        });
        notifier_->onResponse = [this](const NotificationResponse& r) { responses_.append(r); };
        notifier_->onClosed = [this](const QString& id, const QVariantMap&,
                                     Notifier::CloseReason why) {
            closes_.append({id, why});
        };
        notifier_->start();
        // The registry outlives the notifiers, so both domains are registered again for each new
        // one.
        registry_.registerDomain("messages", {s::messageCategory()}, *notifier_);
        registry_.registerDomain("meetings", s::meetingCategories(), *notifier_);
        auto bus = QDBusConnection::sessionBus();
        notifierSync(bus);
    }

    // Waits for the request to be answered, which for a timed request means accepted and waiting,
    // not shown.
    void addAndWait(const NotificationRequest& r) {
        bool answered = false;
        QString error;
        notifier_->add(r, [&](std::optional<QString> e) {
            answered = true;
            error = e.value_or(QString());
        });
        QTRY_VERIFY(answered);
        QCOMPARE(error, QString());
    }

  private slots:
    // A failure here keeps QtTest from running any test. The tests claim well-known service names,
    // which on a running desktop other processes usually hold.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QFAIL("needs a private session bus: run under dbus-run-session");
        }
    }

    void init() {
        // A connection of its own under a separate name, so that calls from the notifier's shared
        // session connection travel through the bus.
        serverBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-server")));
        server_ = std::make_unique<FakeNotificationServer>(*serverBus_);
        login_ = std::make_unique<FakeLogin>(*serverBus_);
        // The object is exported before the name is claimed, so whoever sees the name finds
        // something to call.
        QVERIFY(serverBus_->registerObject(Notifier::kPath, server_.get(),
                                           QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus_->registerService(Notifier::kService));
        // Owning these names makes signals sent from this connection count as coming from the
        // login manager and the time service.
        QVERIFY(serverBus_->registerService("org.freedesktop.login1"));
        QVERIFY(serverBus_->registerService("org.freedesktop.timedate1"));
        responses_.clear();
        closes_.clear();
        wall_ = 1000.0;
    }

    void cleanup() {
        // The notifier goes first, so it does not see its service disappear. It is null after a
        // test that never started one, and resetting it is harmless then.
        notifier_.reset();
        serverBus_->unregisterService(Notifier::kService);
        serverBus_->unregisterService("org.freedesktop.login1");
        serverBus_->unregisterService("org.freedesktop.timedate1");
        serverBus_->unregisterObject(Notifier::kPath);
        // Both fakes hold copies of the connection. Qt closes a connection only when the last copy
        // is gone, so these and `serverBus_` are released before the disconnect, and the next
        // `init` can open a new one under the same name.
        server_.reset();
        login_.reset();
        serverBus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
    }

    void notifyArgumentsAndReplacement() {
        startNotifier();
        addAndWait(notifierRequest("corvanta.message.1", s::kMessageCategory));
        QCOMPARE(server_->notifies.size(), 1);
        // Valid only until the next Notify call, as appending may move the elements; later checks
        // index the list afresh.
        const auto& n = server_->notifies[0];
        QCOMPARE(n.appName, QStringLiteral("Corvanta"));
        QCOMPARE(n.replacesId, 0u);
        QCOMPARE(n.summary, QStringLiteral("New mail"));
        // A service that lists "body-markup" reads the body as markup, so the text has to arrive
        // escaped to appear as it was written.
        QCOMPARE(n.body, QStringLiteral("&lt;b&gt;Lunch&lt;/b&gt; &amp; more"));
        // No reply field on a service without "inline-reply".
        QCOMPARE(n.actions, QStringList({"default", "", "CORVANTA_MSG_ARCHIVE", "Archive",
                                         "CORVANTA_MSG_SNOOZE", "Snooze"}));
        QCOMPARE(n.hints.value("desktop-entry").toString(), QStringLiteral("corvanta-desktop"));
        QCOMPARE(n.hints.value("urgency").toInt(), 1);
        QCOMPARE(n.hints.value("sound-name").toString(), QStringLiteral("message-new-instant"));
        // -1 leaves the time on screen to the service.
        QCOMPARE(n.timeout, -1);
        QCOMPARE(notifier_->notificationId("corvanta.message.1"), std::optional<uint>(1));

        // The same identifier again replaces the shown notification; another one does not.
        addAndWait(notifierRequest("corvanta.message.1", s::kMessageCategory));
        addAndWait(notifierRequest("corvanta.message.2", s::kMessageCategory));
        QCOMPARE(server_->notifies[1].replacesId, 1u);
        QCOMPARE(server_->notifies[2].replacesId, 0u);
        // Three calls but two notifications: they got the ids 1, 1 again and 2.
        QCOMPARE(notifier_->deliveredRequests().size(), 2);
        QVERIFY(!server_->notifies[0].hints.contains("image-path"));
        NotificationRequest pictured = notifierRequest("corvanta.message.3");
        pictured.attachmentPath = "/tmp/cache/corvanta_message_3.png";
        addAndWait(pictured);
        QCOMPARE(server_->notifies[3].hints.value("image-path").toString(),
                 QStringLiteral("file:///tmp/cache/corvanta_message_3.png"));

        notifier_->removeDelivered({"corvanta.message.2"});
        QTRY_COMPARE(server_->closed, QList<uint>{2});
        // The picture took id 3, so with 2 removed the ids 1 and 3 are left.
        QCOMPARE(notifier_->deliveredRequests().size(), 2);
    }

    void responsesAreRoutedByNotificationId() {
        // Has to come before the start, when the capabilities are asked for.
        server_->capabilities << "inline-reply";
        startNotifier();
        addAndWait(notifierRequest("corvanta.message.7", s::kMessageCategory));
        const auto& n = server_->notifies[0];
        QCOMPARE(n.actions,
                 QStringList({"default", "", "CORVANTA_MSG_ARCHIVE", "Archive",
                              "CORVANTA_MSG_SNOOZE", "Snooze", "inline-reply", "Reply"}));
        QCOMPARE(n.hints.value("x-kde-reply-placeholder-text").toString(),
                 QStringLiteral("Reply\u2026"));
        QCOMPARE(n.hints.value("x-kde-reply-submit-button-text").toString(),
                 QStringLiteral("Send"));

        server_->send("ActionInvoked", {1u, QStringLiteral("default")});
        server_->send("ActionInvoked", {1u, QStringLiteral("CORVANTA_MSG_ARCHIVE")});
        server_->send("ActionInvoked", {99u, QStringLiteral("default")});  // not ours
        server_->send("NotificationReplied", {1u, QStringLiteral("On my way")});
        server_->send("NotificationClosed", {1u, 2u});
        // Signals from one connection arrive in order, so once the close is in, the four before it
        // have been handled. The one for id 99 was dropped, which leaves three responses that need
        // no wait of their own.
        QTRY_COMPARE(closes_.size(), 1);
        QCOMPARE(responses_.size(), 3);
        QCOMPARE(responses_[0].actionIdentifier, kDefaultActionIdentifier);
        QCOMPARE(responses_[0].requestIdentifier, QStringLiteral("corvanta.message.7"));
        QCOMPARE(responses_[0].userInfo.value("messageId").toString(), QStringLiteral("M1"));
        QCOMPARE(responses_[1].actionIdentifier, s::kMessageArchive);
        // The reply signal carries only an id and the text; the action's identifier comes from
        // what the notifier kept for that notification.
        QCOMPARE(responses_[2].actionIdentifier, s::kMessageReply);
        QCOMPARE(responses_[2].text, std::optional<QString>("On my way"));
        QCOMPARE(closes_[0],
                 std::pair(QStringLiteral("corvanta.message.7"), Notifier::CloseReason::dismissed));
        QVERIFY(notifier_->deliveredRequests().isEmpty());

        // Closed means forgotten: the next one with that identifier is new.
        addAndWait(notifierRequest("corvanta.message.7", s::kMessageCategory));
        QCOMPARE(server_->notifies.last().replacesId, 0u);
    }

    void longActionListsCollapse() {
        startNotifier();
        QList<NotificationAction> choices;
        notifier_->onSnoozeChoice = [&choices](const NotificationResponse&,
                                               const QList<NotificationAction>& c) { choices = c; };
        NotificationRequest r =
            notifierRequest("corvanta.reminder.x.l15", "CORVANTA_MEETING_REMINDER.s9");
        r.userInfo = {{"type", "meeting_reminder"}};
        r.interruptionLevel = InterruptionLevel::timeSensitive;
        addAndWait(r);
        // Join, Open and nine snooze actions make eleven buttons, over the limit of three. The two
        // others stay and the nine go behind one button.
        QCOMPARE(server_->notifies[0].actions,
                 QStringList({"default", "", "CORVANTA_JOIN_CONFERENCE", "Join",
                              "CORVANTA_OPEN_ACTIVITY", "Open", "CORVANTA_SNOOZE_CHOOSE",
                              "Snooze\u2026"}));
        QCOMPARE(server_->notifies[0].hints.value("urgency").toInt(), 2);
        r.identifier = "corvanta.reminder.y.l15";
        r.categoryIdentifier = "CORVANTA_MEETING_REMINDER.NO_JOIN.s2";  // three buttons fit
        addAndWait(r);
        // Open and two snooze actions make exactly three, which is still within the limit, so
        // nothing is moved.
        QCOMPARE(server_->notifies[1].actions,
                 QStringList({"default", "", "CORVANTA_OPEN_ACTIVITY", "Open", "CORVANTA_SNOOZE_0",
                              "On time", "CORVANTA_SNOOZE_1", "1 min before"}));

        server_->send("ActionInvoked", {1u, QStringLiteral("CORVANTA_SNOOZE_CHOOSE")});
        // All nine hidden actions come back for the application to choose from. Pressing the
        // chooser is not yet an answer, so `onResponse` stays silent.
        QTRY_COMPARE(choices.size(), 9);
        QCOMPARE(choices[4].identifier, QStringLiteral("CORVANTA_SNOOZE_15"));
        QVERIFY(responses_.isEmpty());
        // Without "actions" the service gets none at all.
        QCOMPARE(PresentedActions::of(s::messageCategory().actions, {"body"}).actions,
                 QStringList());
    }

    void gateAndTransientQueueOverTheBus() {
        startNotifier();
        NotificationDelivery delivery(*notifier_, scheduler_);
        // Two posts of one identifier: the second waits for the first's answer, so it
        // replaces that notification instead of raising a second one.
        int done = 0;
        delivery.post(notifierRequest("corvanta.reminder.a"), "MeetingReminder", {},
                      [&] { ++done; });
        delivery.post(notifierRequest("corvanta.reminder.a"), "MeetingReminder", {},
                      [&] { ++done; });
        QTRY_COMPARE(done, 2);
        QCOMPARE(server_->notifies.size(), 2);
        // The first post was given id 1, and the second could name it only because it was held
        // until that answer came.
        QCOMPARE(server_->notifies[1].replacesId, 1u);

        delivery.enqueueTransient(notifierRequest("corvanta.message.a"), "MessageNotifier");
        delivery.enqueueTransient(notifierRequest("corvanta.message.b"), "MessageNotifier");
        // Its 5 s start once the service has answered.
        QTRY_VERIFY(notifier_->notificationId("corvanta.message.a"));
        // Two reminder calls and the first message: the second message is still queued behind it.
        QCOMPARE(server_->notifies.size(), 3);
        QCOMPARE(server_->notifies[2].replacesId, 0u);
        // An absolute moment, counted from the scheduler's zero. It is still there because no
        // earlier test advances it.
        scheduler_.advanceTo(std::chrono::milliseconds(5000));
        QTRY_VERIFY(notifier_->notificationId("corvanta.message.b"));
        QCOMPARE(server_->notifies.size(), 4);
        // Checked without a wait, so the close of the first message must have reached the service
        // by the time the second is answered.
        QCOMPARE(server_->closed, QList<uint>{2});  // the first message, after its 5 s
        scheduler_.advanceTo(std::chrono::milliseconds(10000));
        QTRY_COMPARE(server_->closed, QList<uint>({2, 3}));
        QVERIFY(!delivery.transientQueue().isDraining());
    }

    // A trigger with a moment shows at that moment, however long the request took to arrive.
    void datedTriggerShowsAtItsMoment() {
        startNotifier();
        auto bus = QDBusConnection::sessionBus();
        notifierSync(bus);
        NotificationRequest r = notifierRequest("corvanta.reminder.X.l15");
        // The two disagree on purpose: the date, 30 s ahead, decides, not the 600 s.
        r.trigger = NotificationTrigger{.seconds = 600, .date = Instant{wall_ + 30}};
        const auto t0 = scheduler_.now();
        addAndWait(r);
        wall_ += 29;
        scheduler_.advanceTo(t0 + std::chrono::seconds(29));
        // Gives a Notify call sent too early the chance to show up before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(server_->notifies.size(), 0);
        // The wall clock moves before the scheduler because a firing timer is measured against it.
        // The other way round the request would seem 1 s early and wait again.
        wall_ += 1;
        scheduler_.advanceTo(t0 + std::chrono::seconds(30));
        QTRY_COMPARE(server_->notifies.size(), 1);
    }

    // Between a timed request firing and the service answering its Notify call, the request is
    // delivered: an attachment sweep then keeps its picture, and a removal by prefix (sign-out)
    // still takes the notification away once the answer is in.
    void firedRequestIsDeliveredWhileItsNotifyIsOut() {
        startNotifier();
        addAndWait(notifierRequest("corvanta.message.1"));  // the service's capabilities known
        NotificationRequest r = notifierRequest("corvanta.reminder.X.l15");
        r.trigger = NotificationTrigger{.seconds = 30, .date = Instant{wall_ + 30}};
        const auto t0 = scheduler_.now();
        addAndWait(r);
        QCOMPARE(notifier_->pendingRequests().size(), 1);
        wall_ += 30;
        scheduler_.advanceTo(t0 + std::chrono::seconds(30));
        // No event loop turn lies between the firing and these checks, so the service's answer
        // cannot have been processed yet; that gap is what is being tested.
        QVERIFY(notifier_->pendingRequests().isEmpty());
        QStringList delivered;
        for (const auto& d : notifier_->deliveredRequests()) {
            delivered.append(d.identifier);
        }
        // The notifier keeps its entries in a hash, so their order is not fixed.
        delivered.sort();
        QCOMPARE(delivered, QStringList({"corvanta.message.1", "corvanta.reminder.X.l15"}));

        // The notification's id is not known yet. The request leaves the list at once, and the
        // close goes out when the answer brings id 2.
        notifier_->removeDelivered({"corvanta.reminder.X.l15"});
        QCOMPARE(notifier_->deliveredRequests().size(), 1);
        QTRY_COMPARE(server_->notifies.size(), 2);
        QTRY_COMPARE(server_->closed, QList<uint>{2});
    }

    void deadlinePassedDuringSuspendFiresOnceAtResume() {
        startNotifier();
        WakeWatcher watcher(QDBusConnection::sessionBus(), [this] { notifier_->rearm(); });
        auto bus = QDBusConnection::sessionBus();
        // Makes sure the watcher's subscription is in place before the sleep signals are sent.
        notifierSync(bus);

        NotificationRequest r = notifierRequest("corvanta.snooze.message.X");
        r.trigger = NotificationTrigger{60};
        addAndWait(r);
        QCOMPARE(notifier_->pendingRequests().size(), 1);
        scheduler_.advanceTo(std::chrono::seconds(30));
        wall_ += 30;
        // Asleep for two minutes: the wall clock moves on, the monotonic timers do not.
        login_->prepareForSleep(true);
        // The request was due at 1060; the clock now goes from 1030 to 1150, so at the wake it is
        // 90 s overdue.
        wall_ += 120;
        login_->prepareForSleep(false);
        QTRY_COMPARE(server_->notifies.size(), 1);
        QVERIFY(notifier_->pendingRequests().isEmpty());

        // A time-zone change measures the waits again too.
        NotificationRequest z = notifierRequest("corvanta.snooze.message.Z");
        z.trigger = NotificationTrigger{45};
        addAndWait(z);
        // Due at 1195, and the clock now reads 1200. The scheduler does not move, so only the
        // signal below can bring the notification out.
        wall_ += 50;
        QDBusMessage zone = QDBusMessage::createSignal(
            "/org/freedesktop/timedate1", "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The standard arguments of PropertiesChanged: the interface, the changed values and the
        // names of invalidated properties, here none.
        zone << QStringLiteral("org.freedesktop.timedate1")
             << QVariantMap{{"Timezone", QStringLiteral("Asia/Tokyo")}} << QStringList();
        serverBus_->send(zone);
        QTRY_COMPARE(server_->notifies.size(), 2);

        // The timers armed before are gone: they show nothing more.
        scheduler_.advanceTo(std::chrono::seconds(120));
        // Serves as a marker: a stray Notify sent earlier would have reached the service before
        // this one, so a count of three rules it out.
        addAndWait(notifierRequest("corvanta.message.after"));
        QCOMPARE(server_->notifies.size(), 3);

        // The clock was set back by 30 s while it waited: the timer comes 30 s early and
        // waits for the rest.
        r.identifier = "corvanta.snooze.message.Y";
        addAndWait(r);
        // Added at scheduler time 120 s, its timer comes at 180 s, when the wall clock has gained
        // only 30 of the 60 s. It is armed again for the remaining 30 s and shows at 210 s.
        wall_ += 60 - 30;
        scheduler_.advanceTo(std::chrono::seconds(180));
        addAndWait(notifierRequest("corvanta.message.probe"));
        QCOMPARE(server_->notifies.size(), 4);
        wall_ += 30;
        scheduler_.advanceTo(std::chrono::seconds(210));
        QTRY_COMPARE(server_->notifies.size(), 5);
    }

    void launchPutsBackWhatTheLastProcessHeld() {
        QTemporaryDir dir;
        const QUuid id = *parseUuid(u"7c9e6679-7425-40de-944b-e07fc1f90ae7");
        QVERIFY(ReplyRecoveryStore(dir.path()).save({id, "See you at 8", "offline"}));
        // Declared before the notifications object that points to it, so it is destroyed after it.
        WiringFakes fakes;
        Message dinner;
        dinner.id = id;
        dinner.title = "Dinner";
        // Due at 1600 while launch happens at 1000, so this snooze is still pending when the
        // recovered reply is announced.
        dinner.snoozedUntil = Instant{wall_ + 600};
        fakes.messages = {dinner};
        NotificationResponseRouter::Services services;
        services.data = &fakes;
        services.navigation = &fakes;
        services.openMainWindow = [&fakes] { fakes.calls << "openMainWindow"; };
        services.now = [this] { return Instant{wall_}; };
        services.calendar = [] { return Calendar{}; };
        // The session bus also serves as the system bus, because the fake login manager and time
        // service are registered there.
        DesktopNotifications notifications({.sessionBus = QDBusConnection::sessionBus(),
                                            .systemBus = QDBusConnection::sessionBus(),
                                            .scheduler = &scheduler_,
                                            .wallClock = [this] { return Instant{wall_}; },
                                            .services = services,
                                            .recoveryFolder = dir.path()});
        notifications.start({dinner}, {}, Instant{wall_});
        auto bus = QDBusConnection::sessionBus();
        notifierSync(bus);

        QTRY_COMPARE(server_->notifies.size(), 1);
        QCOMPARE(server_->notifies[0].summary, QStringLiteral("Reply not sent"));
        QCOMPARE(notifications.notifier().pendingRequests().size(), 1);
        // The identifier carries the id in capitals, although it was parsed from lower case.
        QCOMPARE(notifications.notifier().pendingRequests()[0].identifier,
                 QStringLiteral("corvanta.snooze.message.7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
        QVERIFY(!notifications.notifier().alertsSilenced());

        // A click on the draft's notice restores it; the file stays until the composer holds
        // the text, so nothing typed is lost if the conversation never opens.
        server_->send("ActionInvoked", {1u, QStringLiteral("default")});
        // The toast is the last of the four steps, so once it is there the whole sequence can be
        // compared.
        QTRY_VERIFY(fakes.calls.contains("toast Your reply text is ready to review."));
        QCOMPARE(fakes.calls,
                 QStringList({"draft See you at 8", "openMainWindow", "showThread Dinner",
                              "toast Your reply text is ready to review."}));
        QVERIFY(QFile::exists(ReplyRecoveryStore(dir.path()).filePath(id)));

        // The snooze ends while the machine sleeps; it shows at the wake.
        wall_ += 900;
        login_->prepareForSleep(false);
        QTRY_COMPARE(server_->notifies.size(), 2);
        QCOMPARE(server_->notifies[1].summary, QStringLiteral("Dinner"));

        // Without a service, nothing the application posts is seen.
        serverBus_->unregisterService(Notifier::kService);
        // The notifier asks again and this time gets no answer: it counts as having asked but not
        // reached a service, which is what `alertsSilenced` reports.
        notifications.notifier().refreshCapabilities();
        QTRY_VERIFY(notifications.notifier().alertsSilenced());
    }
};

// D-Bus needs only the core event loop, so no display is required here.
QTEST_GUILESS_MAIN(NotifierTest)
#include "notifier_test.moc"
