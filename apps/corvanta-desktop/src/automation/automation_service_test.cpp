// The automation service over a real scratch account: the pass latch, the backoff, the
// dispatch of planned runs, the snooze wake repair and rule creation.

#include <QtTest>

#include "automation/automation_testutil.hpp"
#include "data/change_names.hpp"
#include "notifications/snooze.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Blocks the test until the coroutine ends by spinning a nested event loop. Continuations that
// come back to this thread therefore still run, which a plain blocking wait would prevent.
template <class T>
T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(task);
}
// Task<> carries no value. For it this non-template overload is preferred to the template above.
void wait(QCoro::Task<> task) {
    QCoro::waitFor(task);
}

// The lookup result is dereferenced unchecked, so the message must already be stored. An empty
// optional in the answer means the message is stored but not snoozed.
std::optional<double> snoozedUntil(const core::StorageHandle& db, int id) {
    return db.get_message(automationCoreId(id))->snoozed_until;
}
std::string status(const core::StorageHandle& db, int id) {
    return db.get_message(automationCoreId(id))->status;
}

}  // namespace

// Tests that touch storage build their own AutomationAccount, so rules, watermarks and recorded
// calls do not leak from one test to the next. The account's records are what gets asserted:
// passes holds one force flag per pass that ran, wakes the scheduled and cancelled wake-ups,
// queueWakes the calls to the action queue. Time moves by advanceTo on its scheduler, and settle
// lets outstanding work finish before those records are read.
class AutomationServiceTest : public QObject {
    Q_OBJECT

  private slots:
    // Requests during a pass fold into exactly one further pass, forced when any was; a request
    // naming another handle leaves nothing pending.
    void latchFoldsRequestsIntoOneForcedPass() {
        AutomationAccount a;
        a.holdQueue();
        // The coroutine runs as far as its first suspension before this call returns. The held
        // queue then keeps it from finishing, so the latch can be seen running and later requests
        // arrive in the middle of a pass.
        QCoro::Task<int> first = a.service->runPassTask(false);
        QVERIFY(a.service->triggerLatch().isRunning);
        QVERIFY(a.service->isRunning());

        // A second database stands for another account. Its request is forced and comes before the
        // others, so a flag it left behind would show here instead of being hidden by theirs.
        const auto other = openScratchAccount(a.dir.filePath(QStringLiteral("b.db")));
        QCOMPARE(wait(a.service->runPassTask(true, other)), 0);
        QVERIFY(!a.service->triggerLatch().hasPendingTrigger);
        QVERIFY(!a.service->triggerLatch().pendingForce);

        // A request made during a pass returns 0 at once instead of waiting for that pass;
        // otherwise these waits would hang on the held queue. The plain request comes last to show
        // that it does not clear the force flag set before it.
        QCOMPARE(wait(a.service->runPassTask(true)), 0);
        QCOMPARE(wait(a.service->runPassTask(true)), 0);
        QCOMPARE(wait(a.service->runPassTask(false)), 0);
        QVERIFY(a.service->triggerLatch().hasPendingTrigger);
        QVERIFY(a.service->triggerLatch().pendingForce);

        a.release();
        QCOMPARE(QCoro::waitFor(first), 0);
        a.settle();
        // The first pass keeps its own plain flag, and the three folded requests add one entry,
        // not three.
        QCOMPARE(a.passes, (QList<bool>{false, true}));
        QVERIFY(!a.service->triggerLatch().hasPendingTrigger);

        // A single plain request gives one plain pass.
        a.passes.clear();
        // The flags are swapped here: the running pass is forced and the request is plain. The
        // result {true, false} shows that force is carried over neither from the running pass nor
        // from the earlier round.
        a.holdQueue();
        QCoro::Task<int> second = a.service->runPassTask(true);
        QCOMPARE(wait(a.service->runPassTask(false)), 0);
        a.release();
        (void)QCoro::waitFor(second);
        a.settle();
        QCOMPARE(a.passes, (QList<bool>{true, false}));
    }

    // A plan without runs moves the watermark to its observed time and schedules no follow-up.
    void emptyPlanIsAcknowledged() {
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        // The last argument is the message's age in seconds, so it was created at now - 60, the
        // value the watermark must reach below.
        QVERIFY(a.db->upsert_messages({automationMessage(10, "Ann <ann@news.example>", now, 60)})
                    .has_value());
        QCOMPARE(wait(a.service->runPassTask(true)), 0);
        a.settle();
        const auto mark = a.state("last_seen_message_created_at");
        QVERIFY(mark.has_value());
        // The state is stored as text. QCOMPARE on doubles allows a relative difference of about
        // 1e-12, which near 1.7e9 seconds is a bit more than a millisecond, so a small loss in the
        // round trip through text does not fail the test.
        QCOMPARE(std::stod(*mark), now - 60);
        // Follow-ups are timed by this scheduler, so an hour's jump would fire one that had been
        // planned. The count staying at 1 shows there was none.
        a.scheduler.advanceTo(std::chrono::hours(1));
        a.settle();
        QCOMPARE(a.passes.size(), 1);
    }

    // A snooze rule without a usable preset is skipped without calling the core, shown as
    // needing a fix, and its passes back off instead of running every second.
    void brokenSnoozeRuleBacksOff() {
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        QVERIFY(a.db->upsert_messages({automationMessage(10, "Ann <ann@news.example>", now, 60)})
                    .has_value());
        // The parameters are well-formed JSON and the sender matches, so the preset is the one
        // thing that stops this rule.
        QVERIFY(createRule(
            *a.db, automationDraft(50, senderConditions("ann@news.example"), "snooze",
                                   R"({"retroactive":true,"preset":"custom"})", now - 600)));
        QCOMPARE(wait(a.service->runPassTask(true)), 0);
        a.settle();
        QVERIFY(a.logs.contains(
            QStringLiteral("[AutomationService] invalid snooze parameters; skipped")));
        QCOMPARE(snoozedUntil(*a.db, 10), std::nullopt);
        // The watermark stays unset because the planned work was not done. Later passes therefore
        // meet the same message again, which is why the delay between them has to grow.
        QVERIFY(!a.state("last_seen_message_created_at").has_value());

        // The set of invalid rules is read after an explicit refresh and holds ids in the core's
        // text form, hence the conversion.
        wait(a.service->refreshState());
        QVERIFY(a.service->invalidSnoozeRuleIds().contains(
            QString::fromStdString(automationCoreId(50))));

        // Follow-ups 1 s, 2 s, 4 s, 8 s after the pass before.
        using std::chrono::milliseconds;
        // These are absolute times on the scheduler, the running sum of the delays: 1000, then
        // +2000 = 3000, +4000 = 7000, +8000 = 15000.
        const QList<int> due{1000, 3000, 7000, 15000};
        for (const int next : due) {
            // Each due time is probed one millisecond early and then exactly. For 3000, index 1,
            // the count must still be 2 at 2999 and become 3 at 3000. indexOf gives the round
            // number because the times are distinct.
            a.scheduler.advanceTo(milliseconds(next - 1));
            a.settle();
            QCOMPARE(a.passes.size(), 1 + due.indexOf(next));
            a.scheduler.advanceTo(milliseconds(next));
            a.settle();
            QCOMPARE(a.passes.size(), 2 + due.indexOf(next));
        }
        // The next waits 16 s, and the one after it twice that.
        QCOMPARE(a.service->followUpBackoff(), milliseconds(32000));
    }

    // Signing out while a dispatch waits on the storage queue: the dispatch never runs,
    // nothing is published afterwards, no wake follows.
    void resetWhileDispatchIsQueuedPublishesNothing() {
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        QVERIFY(a.db->upsert_messages({automationMessage(10, "Ann <ann@news.example>", now, 60)})
                    .has_value());
        QVERIFY(
            createRule(*a.db, automationDraft(50, senderConditions("ann@news.example"), "archive",
                                              R"({"retroactive":true})", now - 600)));
        // Two holds are needed because the plan must get through while the dispatch must not. The
        // queue order becomes first hold, plan, second hold, dispatch.
        QSemaphore first;
        QSemaphore second;
        (void)a.service->onAutomationQueue([&first] { first.acquire(); });
        // This has to start between the two holds. Its plan is queued right away, while the
        // dispatch can be queued only after the plan's result has come back, and so lands behind
        // the second hold.
        QCoro::Task<int> pass = a.service->runPassTask(true);
        (void)a.service->onAutomationQueue([&second] { second.acquire(); });
        first.release();
        // The plan has run and the dispatch waits behind the second hold.
        QTRY_COMPARE(a.service->pendingStorageBlocks(), std::size_t{1});
        a.service->reset();
        // Taken after the reset, so that anything the reset itself publishes is not held against
        // the cancelled pass.
        const int publishedAtReset = a.published;
        second.release();
        // The abandoned pass still completes, with 0, so a caller awaiting it does not hang.
        QCOMPARE(QCoro::waitFor(pass), 0);
        a.settle();
        QCOMPARE(a.published, publishedAtReset);
        // The message keeps its initial status, which shows that the archive did not reach storage
        // either.
        QCOMPARE(status(*a.db, 10), std::string("pending"));
        QCOMPARE(a.queueWakes, 0);
        QVERIFY(a.wakes.isEmpty());
        QVERIFY(a.service->rules().empty());
        QVERIFY(!a.service->isRunning());
    }

    void dispatch_data() {
        QTest::addColumn<QString>("action");
        // The parameters are given without the retroactive flag; the test adds it to each row
        // before creating the rule.
        QTest::addColumn<QString>("params");
        // -1: skipped (nothing changed); 0: done without a snooze; else the preset's wake.
        QTest::addColumn<int>("preset");
        QTest::newRow("later today")
            << "snooze"
            << R"({"preset":"later_today"})" << int(SnoozePreset::laterToday);
        QTest::newRow("tomorrow") << "snooze"
                                  << R"({"preset":"tomorrow"})" << int(SnoozePreset::tomorrow);
        QTest::newRow("this weekend")
            << "snooze"
            << R"({"preset":"this_weekend"})" << int(SnoozePreset::thisWeekend);
        QTest::newRow("next week") << "snooze"
                                   << R"({"preset":"next_week"})" << int(SnoozePreset::nextWeek);
        QTest::newRow("custom") << "snooze"
                                << R"({"preset":"custom"})" << -1;
        // Preset names are matched with case, so "Tomorrow" is refused although "tomorrow" is
        // accepted.
        QTest::newRow("capitalised") << "snooze"
                                     << R"({"preset":"Tomorrow"})" << -1;
        QTest::newRow("no parameters") << "snooze"
                                       << "{}" << -1;
        // The preset is checked for snooze rules alone. An archive rule carrying the same unusable
        // value still runs.
        QTest::newRow("archive with custom") << "archive"
                                             << R"({"preset":"custom"})" << 0;
    }
    void dispatch() {
        QFETCH(QString, action);
        QFETCH(QString, params);
        QFETCH(int, preset);
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        // Pins the service's clock to the instant used for the expected wake below. With a moving
        // clock the two could fall on different sides of a second or a day boundary.
        a.fixedNow = Instant{now};
        QVERIFY(a.db->upsert_messages({automationMessage(10, "Ann <ann@news.example>", now, 60)})
                    .has_value());
        // Splices the flag into the row's JSON: {"preset":"tomorrow"} loses its closing brace and
        // gains ,"retroactive":true}. An empty object is replaced whole, because splicing into it
        // would leave a comma right after the opening brace.
        const std::string p = params.startsWith(u'{') && params != QLatin1String("{}")
                                  ? params.chopped(1).toStdString() + R"(,"retroactive":true})"
                                  : std::string(R"({"retroactive":true})");
        QVERIFY(createRule(*a.db, automationDraft(50, senderConditions("ann@news.example"),
                                                  action.toStdString(), p, now - 600)));
        const int handled = wait(a.service->runPassTask(true));
        a.settle();
        const bool skipped = preset == -1;
        // The pass returns the number of messages it handled: the one matching message, or 0 when
        // the rule was skipped.
        QCOMPARE(handled, skipped ? 0 : 1);
        QCOMPARE(a.logs.contains(
                     QStringLiteral("[AutomationService] invalid snooze parameters; skipped")),
                 skipped);
        if (skipped) {
            QCOMPARE(snoozedUntil(*a.db, 10), std::nullopt);
            // A skipped rule leaves no entry in the run ledger either, so there is nothing to
            // revert later.
            QVERIFY(a.db->list_automation_runs(10)->empty());
            return;
        }
        QVERIFY(a.logs.contains(QStringLiteral("[AutomationService] handled 1 message(s)")));
        QCOMPARE(a.service->runs().size(), std::size_t{1});
        // Checked by action and not by the preset column, since 0 in that column could also be the
        // number of a preset.
        if (action == QLatin1String("archive")) {
            QCOMPARE(status(*a.db, 10), std::string("archived"));
            // Archiving wakes the action queue once and schedules no wake-up, as the message is
            // not snoozed.
            QCOMPARE(a.queueWakes, 1);
            QVERIFY(a.wakes.isEmpty());
            return;
        }
        // The expected wake depends on the calendar and time zone of the machine running the test,
        // so it is computed from the same instant instead of being written out.
        const auto wake =
            snoozeWakeDate(static_cast<SnoozePreset>(preset), Instant{now}, Calendar::current());
        QCOMPARE(snoozedUntil(*a.db, 10), std::optional<double>(wake->secondsSince1970));
        // The core listed the snoozed message; the repair scheduled its wake and acknowledged it.
        QCOMPARE(a.wakes, (QStringList{QStringLiteral("schedule %1 Subject 10 %2")
                                           .arg(uuidLower(automationId(10)))
                                           .arg(wake->secondsSince1970, 0, 'f', 0)}));
        // A missing entry and an empty list both mean that nothing is left to repair, so they are
        // treated alike.
        QCOMPARE(a.state("pending_snooze_wake_repair").value_or("[]"), std::string("[]"));
        // A second pass a second later finds nothing left and acknowledges.
        a.scheduler.advanceTo(std::chrono::seconds(1));
        a.settle();
        QCOMPARE(a.passes.size(), 2);
        QVERIFY(a.state("last_seen_message_created_at").has_value());
    }

    void receipts_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("hasRun");
        QTest::addColumn<int>("kind");
        using K = AutomationService::ReceiptKind;
        // With no changed ids the receipt counts as nothing changed whether or not a run is
        // recorded. The run matters only once there are effects, as the last two rows show.
        QTest::newRow("nothing changed") << QStringList{} << true << int(K::nothingChanged);
        QTest::newRow("nothing, no run") << QStringList{} << false << int(K::nothingChanged);
        QTest::newRow("effects without a run")
            << QStringList{QStringLiteral("m")} << false << int(K::withoutLedgerRun);
        QTest::newRow("handled") << QStringList{QStringLiteral("m")} << true << int(K::handled);
    }
    void receipts() {
        QFETCH(QStringList, ids);
        QFETCH(bool, hasRun);
        QFETCH(int, kind);
        core::AutomationDispatchReceipt r;
        for (const QString& id : ids) {
            r.successful_ids.push_back(id.toStdString());
        }
        // The presence of a run id decides the class; the text itself is arbitrary.
        if (hasRun) {
            r.run_id = "run";
        }
        QCOMPARE(int(AutomationService::classifyReceipt(r)), kind);
    }

    void wakeRepair_data() {
        QTest::addColumn<QString>("wakeList");
        QTest::addColumn<QString>("cancelList");
        // Message 10 is snoozed until now + 3600, 11 until exactly now, 12 not snoozed; 13 is
        // not stored.
        QTest::addColumn<QStringList>("expected");
        const QString m10 = uuidLower(automationId(10));
        const QString m11 = uuidLower(automationId(11));
        const QString m12 = uuidLower(automationId(12));
        const QString m13 = uuidLower(automationId(13));
        // 1700003600 is the test's fixed now of 1700000000 plus the 3600 seconds message 10 is
        // snoozed for. Changing either number there means changing it here.
        const QString later = QStringLiteral("schedule %1 Subject 10 1700003600").arg(m10);
        QTest::newRow("both absent") << QString() << QString() << QStringList{};
        QTest::newRow("snoozed, from the wake list")
            << QStringLiteral(R"(["%1"])").arg(m10) << QString() << QStringList{later};
        // The list an id comes from does not decide what happens to it. The stored snooze time
        // does, so an id in the cancel list can still be scheduled.
        QTest::newRow("snoozed, from the cancel list")
            << QString() << QStringLiteral(R"(["%1"])").arg(m10) << QStringList{later};
        QTest::newRow("in both lists: once")
            << QStringLiteral(R"(["%1"])").arg(m10) << QStringLiteral(R"(["%1"])").arg(m10)
            << QStringList{later};
        // The snooze time must be strictly later than now to be scheduled. Equality counts as
        // expired and cancels the wake-up.
        QTest::newRow("until equal to now is past")
            << QStringLiteral(R"(["%1"])").arg(m11) << QString()
            << QStringList{QStringLiteral("cancel ") + m11};
        // The list names 13 before 12 but the calls are expected as 12, 13, so the order comes
        // from the ids. Message 13 is not stored and is cancelled like one that is no longer
        // snoozed.
        QTest::newRow("not snoozed, missing; ascending")
            << QStringLiteral(R"(["%1","%2"])").arg(m13, m12) << QString()
            << QStringList{QStringLiteral("cancel ") + m12, QStringLiteral("cancel ") + m13};
    }
    void wakeRepair() {
        QFETCH(QString, wakeList);
        QFETCH(QString, cancelList);
        QFETCH(QStringList, expected);
        AutomationAccount a;
        const double now = 1'700'000'000;
        a.fixedNow = Instant{now};
        auto m10 = automationMessage(10, "a@b.example", now, 60);
        m10.snoozed_until = now + 3600;
        auto m11 = automationMessage(11, "a@b.example", now, 60);
        m11.snoozed_until = now;
        QVERIFY(a.db->upsert_messages({m10, m11, automationMessage(12, "a@b.example", now, 60)})
                    .has_value());
        // An empty column means the state entry is not written at all, which differs from storing
        // an empty list.
        if (!wakeList.isEmpty()) {
            QVERIFY(a.db->set_automation_state("pending_snooze_wake_repair", wakeList.toStdString())
                        .has_value());
        }
        if (!cancelList.isEmpty()) {
            QVERIFY(
                a.db->set_automation_state("pending_snooze_cancel_repair", cancelList.toStdString())
                    .has_value());
        }
        // An id the core appends while the repair schedules stays for the next repair.
        a.duringSchedule = [&a] {
            (void)a.service->onAutomationQueue([&a] {
                // Appends to the JSON as text. An empty or absent list becomes ["late"]; otherwise
                // the closing bracket is cut off and ["x"] becomes ["x","late"]. Both cases are
                // needed because the ids being repaired may still be in the list at this point.
                const auto stored = *a.db->get_automation_state("pending_snooze_wake_repair");
                std::string list = stored.value_or("[]");
                list = list == "[]" ? std::string("[\"late\"]")
                                    : list.substr(0, list.size() - 1) + ",\"late\"]";
                (void)a.db->set_automation_state("pending_snooze_wake_repair", list);
            });
        };
        wait(a.service->repairSnoozeWakes(a.db, a.service->storageGeneration()));
        a.settle();
        QCOMPARE(a.wakes, expected);
        // The hook runs when something is scheduled, so an id was appended in the rows whose first
        // call starts with the s of "schedule", not in the "cancel" rows.
        const bool appended = !expected.isEmpty() && expected.front().startsWith(u's');
        // Just "late" may remain: the repair removes the ids it read and does not blank the whole
        // list, or an id added meanwhile would be lost.
        QCOMPARE(a.state("pending_snooze_wake_repair").value_or("[]"),
                 std::string(appended ? R"(["late"])" : "[]"));
        QCOMPARE(a.state("pending_snooze_cancel_repair").value_or("[]"), std::string("[]"));
        // A message that is not stored is an ordinary case for the repair, not an error to log.
        QVERIFY(a.logs.isEmpty());
    }

    // A list that is not a JSON array of texts fails the read: nothing scheduled, nothing
    // acknowledged.
    void wakeRepairReadFailureAcknowledgesNothing() {
        AutomationAccount a;
        const std::string wake = R"(["00000000-0000-4000-8000-000000000010"])";
        QVERIFY(a.db->set_automation_state("pending_snooze_wake_repair", wake).has_value());
        // The wake list is valid and the cancel list holds a number. One unreadable list must stop
        // the whole repair, so both have to be read before the first wake-up is touched.
        QVERIFY(a.db->set_automation_state("pending_snooze_cancel_repair", R"([1])").has_value());
        wait(a.service->repairSnoozeWakes(a.db, a.service->storageGeneration()));
        QVERIFY(a.wakes.isEmpty());
        // The valid list is kept unchanged, so a later repair can still pick it up.
        QCOMPARE(a.state("pending_snooze_wake_repair"), std::optional<std::string>(wake));
        QCOMPARE(a.logs.size(), 1);
        QVERIFY(a.logs.front().startsWith(
            QStringLiteral("[AutomationService] wake repair read failed: ")));
    }

    void learnedRuleValidation_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        // The rows fail several checks at once, so the message shows which comes first. Here the
        // blank pattern, the scope and the action are all unacceptable, and the pattern is
        // reported; the next rows correct one value at a time.
        QTest::newRow("pattern first") << "subject"
                                       << "  "
                                       << "trash"
                                       << "The learned pattern is missing.";
        QTest::newRow("scope before action")
            << "subject"
            << "x"
            << "trash"
            << "This version of Corvanta cannot create that rule scope.";
        QTest::newRow("action") << "sender"
                                << "x"
                                << "trash"
                                << "This version of Corvanta cannot create that rule action.";
        // The scope, pattern and action are all acceptable here, so the missing handle is what
        // remains to be reported.
        QTest::newRow("then storage") << "domain"
                                      << "x.example"
                                      << "archive"
                                      << "Local storage is not ready yet.";
    }
    // All checked before the storage handle is looked at.
    void learnedRuleValidation() {
        QFETCH(QString, scope);
        QFETCH(QString, pattern);
        QFETCH(QString, action);
        QFETCH(QString, message);
        AutomationAccount a;
        // Takes the current account away. A validation message in the result then proves that the
        // check ran without needing storage.
        a.current = nullptr;
        const auto result = wait(
            a.service->createRuleFromSuggestion({scope, pattern, action, QStringLiteral("{}")}));
        QCOMPARE(result, AutomationRuleCreationResult::failed(message));
    }

    void suggestedNames_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::newRow("sender archive") << "sender"
                                        << "archive"
                                        << "Archive messages from ann@news.example";
        QTest::newRow("domain mark read") << "domain"
                                          << "mark_read"
                                          << "Mark messages from @news.example as read";
        QTest::newRow("domain snooze") << "domain"
                                       << "snooze"
                                       << "Snooze messages from @news.example to the weekend";
        // An action without wording of its own falls back to "Handle", so a name is still
        // produced.
        QTest::newRow("other") << "sender"
                               << "trash"
                               << "Handle messages from ann@news.example";
    }
    void suggestedNames() {
        QFETCH(QString, scope);
        QFETCH(QString, action);
        QFETCH(QString, name);
        // The pattern carries no @ for a domain; the @ in the expected names is added when the
        // name is built.
        const QString pattern = scope == QLatin1String("domain")
                                    ? QStringLiteral("news.example")
                                    : QStringLiteral("ann@news.example");
        QCOMPARE(AutomationService::suggestedRuleName({scope, pattern, action, {}}, pattern), name);
    }

    // Created runs a forced pass over the new rule; the same rule again exists and runs none.
    void createdThenExists() {
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        QVERIFY(a.db->upsert_messages({automationMessage(10, "Ann <ann@news.example>", now, 60)})
                    .has_value());
        // The address has stray spaces, a newline and capitals. The rule's name and the sender set
        // below show it trimmed and in lower case.
        QCOMPARE(wait(a.service->createArchiveRule(QStringLiteral("  Ann@News.Example\n"),
                                                   QStringLiteral("card_accept"))),
                 AutomationRuleCreationResult::created());
        a.settle();
        QCOMPARE(a.passes, (QList<bool>{true}));
        // The message was stored before the rule was created. The retroactive parameter, which
        // this call adds by itself, lets the pass reach it.
        QCOMPARE(status(*a.db, 10), std::string("archived"));
        const auto rules = *a.db->list_automation_rules();
        QCOMPARE(rules.size(), std::size_t{1});
        QCOMPARE(rules.front().name, std::string("Archive messages from ann@news.example"));
        QCOMPARE(rules.front().action_params, std::string(R"({"retroactive":true})"));
        QCOMPARE(rules.front().source, std::string("card_accept"));
        QVERIFY(rules.front().enabled);
        QCOMPARE(a.service->archiveRuleSenderEmails(),
                 QSet<QString>{QStringLiteral("ann@news.example")});

        // The address is the same once normalised but the source differs, so the source does not
        // make a rule distinct.
        QCOMPARE(wait(a.service->createArchiveRule(QStringLiteral("ann@news.example"),
                                                   QStringLiteral("unsubscribe_accept"))),
                 AutomationRuleCreationResult::alreadyExists());
        a.settle();
        QCOMPARE(a.passes, (QList<bool>{true}));

        // A learned domain rule keeps the suggestion's parameters and gets its name.
        const auto domain = wait(a.service->createRuleFromSuggestion(
            {QStringLiteral("domain"), QStringLiteral(" Corp.Example "),
             QStringLiteral("mark_read"), QStringLiteral(R"({"retroactive":false})")}));
        QCOMPARE(domain, AutomationRuleCreationResult::created());
        a.settle();
        const auto all = *a.db->list_automation_rules();
        // Found by its source, so the test does not depend on the order in which the core lists
        // rules.
        const auto learned = std::find_if(all.cbegin(), all.cend(), [](const auto& r) {
            return r.source == "behavior_suggestion";
        });
        QVERIFY(learned != all.cend());
        QCOMPARE(learned->name, std::string("Mark messages from @corp.example as read"));
        QCOMPARE(learned->action_params, std::string(R"({"retroactive":false})"));
        QVERIFY(learned->conditions.find(R"("value":"corp.example")") != std::string::npos);
    }

    void expectedHandleMismatch() {
        AutomationAccount a;
        const auto other = openScratchAccount(a.dir.filePath(QStringLiteral("b.db")));
        // The last argument is the handle the caller expects to be current. It names another
        // database, so the request is refused before anything is written to this account.
        QCOMPARE(
            wait(a.service->createArchiveRule(QStringLiteral("a@b.example"),
                                              QStringLiteral("card_accept"), other)),
            AutomationRuleCreationResult::failed(QStringLiteral("The active account changed.")));
        QVERIFY(a.db->list_automation_rules()->empty());
    }

    // The account switches while the save waits on the storage queue.
    void accountSwitchMidSave() {
        AutomationAccount a;
        a.holdQueue();
        QCoro::Task<AutomationRuleCreationResult> creating = a.service->createArchiveRule(
            QStringLiteral("a@b.example"), QStringLiteral("card_accept"));
        // The switch happens after the request was accepted and before its storage work can run.
        // The current handle therefore has to be compared again after the wait, and the different
        // message tells this case from a mismatch at the start.
        a.current = openScratchAccount(a.dir.filePath(QStringLiteral("b.db")));
        a.release();
        QCOMPARE(QCoro::waitFor(creating),
                 AutomationRuleCreationResult::failed(QStringLiteral(
                     "The active account changed before the rule finished saving.")));
        a.settle();
        QVERIFY(a.passes.isEmpty());
    }

    // Resuming runs a forced pass at once; pausing runs none. Turning a rule on passes, off not.
    void pauseAndToggle() {
        AutomationAccount a;
        QVERIFY(createRule(
            *a.db, automationDraft(50, senderConditions("ann@news.example"), "archive", "{}", 1)));
        wait(a.service->setGloballyPaused(true));
        QVERIFY(a.service->isGloballyPaused());
        QCOMPARE(a.state("global_paused"), std::optional<std::string>("true"));
        QVERIFY(a.passes.isEmpty());
        wait(a.service->setGloballyPaused(false));
        // Read without settling first: the forced pass has already been recorded when the call to
        // resume returns.
        QCOMPARE(a.passes, (QList<bool>{true}));
        a.settle();
        const QString id = QString::fromStdString(automationCoreId(50));
        wait(a.service->setRuleEnabled(id, false));
        QVERIFY(!a.service->rules().front().enabled);
        QCOMPARE(a.passes.size(), 1);
        wait(a.service->setRuleEnabled(id, true));
        QCOMPARE(a.passes.size(), 2);
        // Lets the pass started by turning the rule on finish before the rule is deleted.
        a.settle();
        wait(a.service->deleteRule(id));
        QVERIFY(a.service->rules().empty());
    }

    // Start-up: the repair and a refresh at once, a forced pass 30 s later, a forced pass every
    // 900 s; a burst of message changes gives one plain pass 2 s after the last of them.
    void triggers() {
        // Declared before the account, so it is destroyed after it and the pointer handed to the
        // account stays valid throughout.
        ChangeCenter center;
        AutomationAccount a(&center);
        a.service->start();
        a.settle();
        QVERIFY(a.passes.isEmpty());
        using std::chrono::milliseconds;
        a.scheduler.advanceTo(milliseconds(29999));
        a.settle();
        QVERIFY(a.passes.isEmpty());
        a.scheduler.advanceTo(milliseconds(30000));
        a.settle();
        QCOMPARE(a.passes, (QList<bool>{true}));
        // The changes are posted at 30000, 31000 and 32000 ms, and each one restarts the 2 s wait.
        // The pass is thus due at 34000, while the loop ends at 33000. Without the restart the
        // first change would already have caused a pass at 32000.
        for (int i = 0; i < 3; ++i) {
            center.post({changes::messagesUpdated, {}});
            // Delivers the change before the clock moves, so the wait is counted from the moment
            // of posting.
            QCoreApplication::processEvents();
            a.scheduler.advanceTo(milliseconds(31000 + i * 1000));
        }
        a.settle();
        QCOMPARE(a.passes.size(), 1);
        a.scheduler.advanceTo(milliseconds(35000));
        a.settle();
        QCOMPARE(a.passes, (QList<bool>{true, false}));
        a.scheduler.advanceTo(milliseconds(900000));
        a.settle();
        QCOMPARE(a.passes, (QList<bool>{true, false, true}));
        // A reset tears the triggers down.
        a.service->reset();
        center.post({changes::messagesUpdated, {}});
        QCoreApplication::processEvents();
        // Goes well past the next periodic pass, due at 1800000 ms, and past the wait after the
        // posted change, so a surviving trigger of either kind would raise the count.
        a.scheduler.advanceTo(milliseconds(2000000));
        a.settle();
        QCOMPARE(a.passes.size(), 3);
    }

    // Reverting an archive run wakes the action queue for its compensation; reverting a snooze
    // run queues none, and still repairs the wake-ups and refreshes.
    void revert() {
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        QVERIFY(a.db->upsert_messages({automationMessage(10, "Ann <ann@news.example>", now, 60),
                                       automationMessage(11, "Bob <bob@news.example>", now, 60)})
                    .has_value());
        QVERIFY(
            createRule(*a.db, automationDraft(50, senderConditions("ann@news.example"), "archive",
                                              R"({"retroactive":true})", now - 600)));
        QVERIFY(createRule(
            *a.db, automationDraft(51, senderConditions("bob@news.example"), "snooze",
                                   R"({"retroactive":true,"preset":"tomorrow"})", now - 500)));
        // Each rule matches one of the two messages, so the pass handles 2 and leaves one run per
        // rule.
        QCOMPARE(wait(a.service->runPassTask(true)), 2);
        a.settle();
        QCOMPARE(a.queueWakes, 1);
        QCOMPARE(a.service->runs().size(), std::size_t{2});
        QString archiveRun;
        QString snoozeRun;
        // The conditional picks which of the two strings is assigned, so the order of the runs
        // does not matter.
        for (const auto& run : a.service->runs()) {
            (run.action == "archive" ? archiveRun : snoozeRun) = QString::fromStdString(run.id);
        }
        // Drops the wake scheduled by the dispatch, leaving just what the revert causes.
        a.wakes.clear();
        wait(a.service->revert(snoozeRun));
        QCOMPARE(a.queueWakes, 1);
        QCOMPARE(a.wakes, QStringList{QStringLiteral("cancel ") + uuidLower(automationId(11))});
        QCOMPARE(snoozedUntil(*a.db, 11), std::nullopt);
        wait(a.service->revert(archiveRun));
        QCOMPARE(a.queueWakes, 2);
        QCOMPARE(status(*a.db, 10), std::string("pending"));
        // A reverted run stays in the list and is marked with its reversal time.
        for (const auto& run : a.service->runs()) {
            QVERIFY(run.reversed_at.has_value());
        }
        // A second revert is refused by the core and only logged.
        wait(a.service->revert(archiveRun));
        QVERIFY(a.logs.last().startsWith(QStringLiteral("[AutomationService] revert failed: ")));
        QCOMPARE(a.queueWakes, 2);
    }
};

// Supplies a main with a core application and no GUI. The event loop that the waits and queued
// calls rely on needs that application object.
QTEST_GUILESS_MAIN(AutomationServiceTest)
#include "automation_service_test.moc"
