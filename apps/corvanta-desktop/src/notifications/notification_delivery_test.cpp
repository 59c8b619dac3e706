/*
 * Checks the order of calls at three levels: the identifier gate alone, the transient queue over
 * recorded operations, and the whole delivery over a recording centre. The fakes write each call
 * into a string list and can hold completions back, so a test decides when an asynchronous step
 * finishes and then compares the list. Time comes from a `ManualScheduler` that the test advances,
 * so nothing waits for real seconds.
 */
#include <QTest>

#include "live/scheduler.hpp"
#include "notifications/identifier_gate.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/transient_queue.hpp"

using namespace corvanta::desktop;

namespace {

// The title appears in the centre's log, as in "add corvanta.message.1 t", so different titles
// tell two requests of one identifier apart.
NotificationRequest deliveryRequest(const QString& id, const QString& title = QStringLiteral("t")) {
    NotificationRequest r;
    r.identifier = id;
    r.title = title;
    return r;
}

// A centre that records every call and answers adds only when told (or at once).
class RecordingCenter final : public NotificationCenter {
  public:
    QStringList calls;
    // Adds not yet answered, oldest first; filled only while `answerAtOnce` is false.
    QList<std::pair<NotificationRequest, Completion>> held;
    // Set by the tests. Adding or removing through this fake does not change `pending` or
    // `delivered`, so a test sees the same lists after a removal.
    QList<NotificationRequest> pending;
    QList<NotificationRequest> delivered;
    bool answerAtOnce = true;
    // The error that adds answered at once report; empty means accepted.
    std::optional<QString> failWith;

    void add(const NotificationRequest& r, Completion done) override {
        calls << QStringLiteral("add %1 %2").arg(r.identifier, r.title);
        if (answerAtOnce) {
            done(failWith);
        } else {
            held.append({r, std::move(done)});
        }
    }
    void removePending(const QStringList& ids) override {
        calls << QStringLiteral("removePending ") + ids.join(u',');
    }
    void removeDelivered(const QStringList& ids) override {
        calls << QStringLiteral("removeDelivered ") + ids.join(u',');
    }
    QList<NotificationRequest> pendingRequests() const override { return pending; }
    QList<NotificationRequest> deliveredRequests() const override { return delivered; }
    void setCategories(const QList<NotificationCategory>& c) override {
        calls << QStringLiteral("setCategories %1").arg(c.size());
    }
    // Answers with success whatever `failWith` holds. At least one add must be held.
    void answerFirst() { held.takeFirst().second(std::nullopt); }
};

// The queue's three operations, recorded; each completes only when the test says so.
struct RecordingQueueOps {
    QStringList calls;
    // Completions of the operations started so far, in the order they were started.
    QList<TransientNotificationQueue::Done> waiting;

    // The callbacks capture `this`, so this object must stay in place and outlive the queue it
    // makes.
    TransientNotificationQueue make() {
        return TransientNotificationQueue(
            [this](const NotificationRequest& r, const QString& label,
                   TransientNotificationQueue::Done d) {
                calls << QStringLiteral("deliver %1 %2").arg(r.identifier, label);
                waiting.append(std::move(d));
            },
            [this](const QString& id, TransientNotificationQueue::Done d) {
                calls << QStringLiteral("dismiss ") + id;
                waiting.append(std::move(d));
            },
            [this](double seconds, TransientNotificationQueue::Done d) {
                calls << QStringLiteral("wait %1").arg(seconds);
                waiting.append(std::move(d));
            });
    }
    // Completes the oldest outstanding operation.
    void step() { waiting.takeFirst()(); }
    // Completing one operation may start another, which is appended to the same list. The loop
    // therefore runs until the queue starts nothing more.
    void runOut() {
        while (!waiting.isEmpty()) {
            step();
        }
    }
};

}  // namespace

class NotificationDeliveryTest : public QObject {
    Q_OBJECT
  private slots:
    void gateServesEachIdentifierFirstComeFirstServed() {
        NotificationIdentifierGate gate;
        QStringList order;
        gate.acquire("a", [&] { order << "a1"; });
        gate.acquire("b", [&] { order << "b1"; });  // another identifier never waits
        gate.acquire("a", [&] { order << "a2"; });
        gate.acquire("a", [&] { order << "a3"; });
        // Both identifiers were free, so a1 and b1 ran inside `acquire`. a2 and a3 are the two
        // waiters.
        QCOMPARE(order, QStringList({"a1", "b1"}));
        QCOMPARE(gate.waiterCount("a"), 2);

        gate.release("a");
        QCOMPARE(order, QStringList({"a1", "b1", "a2"}));
        QVERIFY(gate.isBusy("a"));  // passed on, never freed in between
        // Three acquires need three releases: the one above let a2 in, this one lets a3 in, and
        // the next finds no waiter and frees the identifier.
        gate.release("a");
        gate.release("a");
        QCOMPARE(order, QStringList({"a1", "b1", "a2", "a3"}));
        QVERIFY(!gate.isBusy("a"));
        QCOMPARE(gate.waiterCount("a"), 0);

        gate.release("b");
        gate.acquire("b", [&] { order << "b2"; });  // free again: granted at once
        QCOMPARE(order.last(), QStringLiteral("b2"));
    }

    void queueShowsOneItemAtATime() {
        RecordingQueueOps ops;
        auto queue = ops.make();
        queue.enqueue(deliveryRequest("corvanta.message.1"), "MessageNotifier");
        queue.enqueue(deliveryRequest("corvanta.message.2"), "MessageNotifier");
        queue.enqueue(deliveryRequest("corvanta.message.1"), "MessageNotifier");  // known: dropped
        QVERIFY(queue.isDraining());
        // Each turn is deliver, wait, dismiss, and the next item starts only after the dismissal
        // has completed. Two items make six calls, and the repeated message.1 adds none.
        ops.runOut();
        QCOMPARE(ops.calls, QStringList({"deliver corvanta.message.1 MessageNotifier", "wait 5",
                                         "dismiss corvanta.message.1",
                                         "deliver corvanta.message.2 MessageNotifier", "wait 5",
                                         "dismiss corvanta.message.2"}));
        QVERIFY(!queue.isDraining());

        // Once dismissed, the same identifier shows again.
        ops.calls.clear();
        queue.enqueue(deliveryRequest("corvanta.message.1"), "MessageNotifier");
        ops.runOut();
        // A full turn again: deliver, wait and dismiss.
        QCOMPARE(ops.calls.size(), 3);
    }

    void queueCancelByPrefix() {
        RecordingQueueOps ops;
        auto queue = ops.make();
        queue.enqueue(deliveryRequest("corvanta.outbox.a.1"), "Outbox");
        queue.enqueue(deliveryRequest("corvanta.outbox.a.2"), "Outbox");
        queue.enqueue(deliveryRequest("corvanta.message.3"), "MessageNotifier");
        ops.step();  // delivered: now waiting its 5 s
        // Takes effect on two items: a.1 is on show and is dismissed now, while a.2 is still
        // queued and is dropped without ever being delivered. message.3 has another prefix and
        // stays.
        queue.cancel("corvanta.outbox.a.");
        // A prefix that matches nothing leaves no trace in the calls.
        queue.cancel("corvanta.nothing.");
        ops.runOut();
        QCOMPARE(ops.calls,
                 QStringList({"deliver corvanta.outbox.a.1 Outbox", "wait 5",
                              "dismiss corvanta.outbox.a.1",  // at once, by the cancel
                              // the wait is not cut short, and no second dismissal follows
                              "deliver corvanta.message.3 MessageNotifier", "wait 5",
                              "dismiss corvanta.message.3"}));
        QVERIFY(!queue.isDraining());
    }

    void queueCancelWhileDelivering() {
        RecordingQueueOps ops;
        auto queue = ops.make();
        queue.enqueue(deliveryRequest("corvanta.outbox.1"), "Outbox");
        // The cancel dismisses at once, although the delivery has not been answered. A second
        // dismissal follows in `runOut` and takes the place of the wait, so a request that reached
        // the centre after the first one is removed too.
        queue.cancel("corvanta.outbox.");  // the deliver is still out
        ops.runOut();
        QCOMPARE(ops.calls,
                 QStringList({"deliver corvanta.outbox.1 Outbox", "dismiss corvanta.outbox.1",
                              "dismiss corvanta.outbox.1"}));  // no wait
        // With the cancelled turn over, the identifier counts as new and is delivered inside
        // `enqueue`.
        queue.enqueue(deliveryRequest("corvanta.outbox.1"), "Outbox");
        QCOMPARE(ops.calls.last(), QStringLiteral("deliver corvanta.outbox.1 Outbox"));
    }

    // A request of the shown identifier after a cancel took that one away: it is shown in a
    // turn of its own once the cancelled turn is over, and only once.
    void queueLatestAfterTheShownOneWasCancelled() {
        // The cancel can arrive at two points of the shown item's turn: while its wait is running,
        // or while its delivery is still unanswered.
        for (const bool whileDelivering : {false, true}) {
            RecordingQueueOps ops;
            auto queue = ops.make();
            queue.enqueue(deliveryRequest("corvanta.outbox.1"), "Outbox");
            if (!whileDelivering) {
                ops.step();  // delivered: now waiting its 5 s
            }
            queue.cancel("corvanta.outbox.");
            // The cancelled turn is not over yet, so this request is queued behind it. Its own
            // label, Recovery, shows in the calls which of the two later requests was delivered.
            queue.enqueueLatest(deliveryRequest("corvanta.outbox.1"), "Recovery");
            queue.enqueue(deliveryRequest("corvanta.outbox.1"), "Outbox");  // known: dropped
            // One entry: the latest request is queued and the plain one after it was dropped.
            QCOMPARE(queue.pendingCount(), 1);
            ops.runOut();
            // Only this first part differs between the cases: cancelled during delivery there are
            // two dismissals and no wait, cancelled during the wait there is one dismissal.
            const QStringList cancelledTurn =
                whileDelivering
                    ? QStringList({"deliver corvanta.outbox.1 Outbox", "dismiss corvanta.outbox.1",
                                   "dismiss corvanta.outbox.1"})
                    : QStringList({"deliver corvanta.outbox.1 Outbox", "wait 5",
                                   "dismiss corvanta.outbox.1"});
            QCOMPARE(ops.calls,
                     cancelledTurn + QStringList({"deliver corvanta.outbox.1 Recovery", "wait 5",
                                                  "dismiss corvanta.outbox.1"}));
            QVERIFY(!queue.isDraining());
            // Its turn over, the identifier is free again.
            queue.enqueue(deliveryRequest("corvanta.outbox.1"), "Outbox");
            QCOMPARE(ops.calls.last(), QStringLiteral("deliver corvanta.outbox.1 Outbox"));
        }
    }

    void deliveriesOfOneIdentifierNeverOverlap() {
        RecordingCenter center;
        center.answerAtOnce = false;
        ManualScheduler scheduler;
        NotificationDelivery delivery(center, scheduler);
        QStringList done;
        delivery.post(deliveryRequest("corvanta.reminder.x", "first"), "MeetingReminder", {},
                      [&] { done << "first"; });
        delivery.post(deliveryRequest("corvanta.reminder.x", "second"), "MeetingReminder", {},
                      [&] { done << "second"; });
        delivery.post(deliveryRequest("corvanta.reminder.y", "other"), "MeetingReminder", {},
                      [&] { done << "other"; });
        // The second request for x waits at the gate and has not reached the centre, while y is
        // not held up by it.
        QCOMPARE(center.calls,
                 QStringList({"add corvanta.reminder.x first", "add corvanta.reminder.y other"}));
        // Answering x's first add releases the gate, which adds the second x at the end of the
        // held list. That list is now y, then x, which is why "other" finishes before "second"
        // below.
        center.answerFirst();
        QCOMPARE(center.calls.last(), QStringLiteral("add corvanta.reminder.x second"));
        center.answerFirst();
        center.answerFirst();
        QCOMPARE(done, QStringList({"first", "other", "second"}));
        QVERIFY(!delivery.gate().isBusy("corvanta.reminder.x"));
    }

    void shouldDeliverAndFailures() {
        RecordingCenter center;
        ManualScheduler scheduler;
        NotificationDelivery delivery(center, scheduler);
        bool done = false;
        // The refusal is given inside the call, so the whole post is over when it returns: nothing
        // added, `done` called, identifier free.
        delivery.post(
            deliveryRequest("corvanta.reminder.leaveby"), "TravelTime",
            [](std::function<void(bool)> answer) { answer(false); }, [&] { done = true; });
        QVERIFY(done);
        QVERIFY(center.calls.isEmpty());
        QVERIFY(!delivery.gate().isBusy("corvanta.reminder.leaveby"));

        center.failWith = QStringLiteral("refused");
        // The expected warning has to be announced before the post that logs it; if it never came,
        // QTest would fail the test.
        QTest::ignoreMessage(QtWarningMsg,
                             "[TravelTime] failed to schedule corvanta.reminder.leaveby: refused");
        // Posted without a `done`, which is allowed. The gate must be free afterwards even though
        // the centre refused the request.
        delivery.post(deliveryRequest("corvanta.reminder.leaveby"), "TravelTime");
        QVERIFY(!delivery.gate().isBusy("corvanta.reminder.leaveby"));
    }

    void replaceAndRemovalByPrefix() {
        RecordingCenter center;
        ManualScheduler scheduler;
        NotificationDelivery delivery(center, scheduler);
        bool done = false;
        // With both lists empty, `done` still runs, and the centre gets no `removePending` call
        // with an empty list.
        delivery.replace({}, {}, "MeetingReminder", {}, [&] { done = true; });
        QVERIFY(done);
        QVERIFY(center.calls.isEmpty());  // nothing to remove, nothing to add

        delivery.replace(
            {"corvanta.reminder.old"},
            {deliveryRequest("corvanta.reminder.a"), deliveryRequest("corvanta.reminder.b")},
            "MeetingReminder");
        // The removal comes before the adds, and the adds keep the order of the list.
        QCOMPARE(center.calls,
                 QStringList({"removePending corvanta.reminder.old", "add corvanta.reminder.a t",
                              "add corvanta.reminder.b t"}));

        center.calls.clear();
        // Two of the four match the prefix. The snooze request belongs to another one, and the
        // last differs only in its capital C.
        center.pending = {deliveryRequest("corvanta.reminder.join.1"),
                          deliveryRequest("corvanta.reminder.leaveby"),
                          deliveryRequest("corvanta.snooze.message.1"),
                          deliveryRequest("Corvanta.reminder.2")};
        delivery.removePendingNotifications("corvanta.reminder.");
        // No identifier matches, so the centre is not called and the list below holds a single
        // entry.
        delivery.removePendingNotifications("corvanta.nothing.");
        QCOMPARE(center.calls,
                 QStringList({"removePending corvanta.reminder.join.1,corvanta.reminder.leaveby"}));
    }

    void transientQueueThroughTheCentre() {
        RecordingCenter center;
        ManualScheduler scheduler;
        NotificationDelivery delivery(center, scheduler);
        delivery.enqueueTransient(deliveryRequest("corvanta.message.1"), "MessageNotifier");
        delivery.enqueueTransient(deliveryRequest("corvanta.message.2"), "MessageNotifier");
        // The add is answered at once, so the first item's wait begins at time 0, and the second
        // item stays in the queue.
        QCOMPARE(center.calls, QStringList({"add corvanta.message.1 t"}));
        // One millisecond short of the 5 s wait, so nothing has changed yet.
        scheduler.advanceTo(std::chrono::milliseconds(4999));
        QCOMPARE(center.calls.size(), 1);
        // The wait ends at exactly 5000 ms. Within this one advance the first item is dismissed
        // and the second is added, and its own wait runs from here to 10000 ms.
        scheduler.advanceTo(std::chrono::milliseconds(5000));
        QCOMPARE(center.calls,
                 QStringList({"add corvanta.message.1 t", "removeDelivered corvanta.message.1",
                              "add corvanta.message.2 t"}));
        scheduler.advanceTo(std::chrono::milliseconds(10000));
        QCOMPARE(center.calls.last(), QStringLiteral("removeDelivered corvanta.message.2"));
        // The last dismissal leaves the queue idle, ready to deliver the next item at once.
        QVERIFY(!delivery.transientQueue().isDraining());
    }
};

QTEST_GUILESS_MAIN(NotificationDeliveryTest)
#include "notification_delivery_test.moc"
