/*
 * Drives ComposeSheetController against a real AppDataModel whose time moves only when a test
 * advances it, then checks what is left: the compose request, the toast, the attachment removals
 * and the receipts. Each test builds its own ComposeFixture, opens a request on the model and
 * hands it to send() with canned callbacks, or to discard(). The wait for a sent message is a
 * promise settled by hand, so the receipt step runs only after settle().
 */
#include <QPromise>
#include <QTest>
#include <chrono>
#include <memory>

#include "live/scheduler.hpp"
#include "mainview/compose_sheet.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

// One id for the whole suite: the queue callback returns it, and its text without braces serves as
// a scheduled entry's id, so results can be compared exactly.
const QUuid kComposeAction =
    QUuid::fromString(QStringLiteral("{6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f}"));

// A model on a hand-driven clock, the sheet over it, and records of what the sheet asked for.
struct ComposeFixture {
    // Declared before the model, which is given its address through env.scheduler. Members are
    // destroyed in reverse order, so the sheet goes first, then the model, then the clock.
    ManualScheduler scheduler;
    std::unique_ptr<AppDataModel> model;
    std::unique_ptr<ComposeSheetController> sheet;
    // Counts calls of the attachment-removal service; a refused send must leave it at 0.
    int removals = 0;
    QStringList receipts;
    // Null until the sheet first asks to wait. A later wait replaces it, so settle() answers the
    // latest one.
    std::shared_ptr<QPromise<DurableActionOutcome>> durable;
    QList<QUuid> waitedFor;

    ComposeFixture() {
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.runPipeline = false;
        model = std::make_unique<AppDataModel>(std::move(env));
        ComposeSheetServices services;
        services.removeTemporaryAttachmentDirectory = [this](const ComposeContext&) { ++removals; };
        services.waitForDurableStates = [this](const QUuid& id, double seconds) {
            waitedFor << id;
            // On failure QCOMPARE leaves its function with a bare return, which does not fit a
            // lambda that returns a future. The inner void lambda gives it somewhere to return
            // from.
            [&] { QCOMPARE(seconds, 120.0); }();
            durable = std::make_shared<QPromise<DurableActionOutcome>>();
            // The future is handed out started but unfinished, which keeps the sheet's
            // continuation pending until settle().
            durable->start();
            return durable->future();
        };
        services.recordSenderUnsubscribed = [this](const QString& sender) {
            receipts << sender;
            QPromise<void> done;
            done.start();
            done.finish();
            return done.future();
        };
        sheet = std::make_unique<ComposeSheetController>(*model, std::move(services));
    }

    // Puts a request on the model and returns the copy a test passes to send() or discard(). The
    // fresh id on each call is what lets the controller tell this request from one that replaced
    // it.
    ComposeContext open(std::optional<QString> editing = std::nullopt,
                        std::optional<QString> unsubscribe = std::nullopt) {
        ComposeContext context;
        context.id = QUuid::createUuid();
        context.editingScheduledSendId = std::move(editing);
        context.unsubscribeReceiptSender = std::move(unsubscribe);
        model->setComposeContext(context);
        return context;
    }

    // Needs an earlier send() that asked to wait, because only that creates the promise. The two
    // event passes let a queued continuation run, and anything it posts in turn, before the test
    // reads the receipts.
    void settle(DurableActionOutcome outcome) {
        durable->addResult(outcome);
        durable->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// The queue step succeeds at once with kComposeAction. updateScheduled stays unset, which suits
// new messages only: send() refuses an edit without it.
ComposeSubmission composeQueued(std::optional<Instant> at = std::nullopt) {
    ComposeSubmission s;
    s.scheduledFor = at;
    s.queue = [] { return std::expected<QUuid, QString>(kComposeAction); };
    return s;
}

}  // namespace

class ComposeSheetTest : public QObject {
    Q_OBJECT

  private slots:
    // Sent now or scheduled: the sheet closes, the toast shows and goes 3 s later.
    void sendingClosesTheSheetAndToastsFor3s_data() {
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<QString>("toast");
        QTest::newRow("now") << false << "Sending message...";
        QTest::newRow("scheduled") << true << "Message scheduled.";
    }
    void sendingClosesTheSheetAndToastsFor3s() {
        QFETCH(bool, scheduled);
        QFETCH(QString, toast);
        ComposeFixture f;
        const ComposeContext context = f.open();
        // Instant{2e9} only has to be present: send() picks the toast by whether scheduledFor
        // holds a value and does not compare it with the clock.
        const auto sent = f.sheet->send(
            context, composeQueued(scheduled ? std::optional(Instant{2e9}) : std::nullopt));
        QVERIFY(sent);
        QCOMPARE(*sent, kComposeAction);
        QVERIFY(!f.model->composeContext());
        QCOMPARE(f.removals, 1);
        QCOMPARE(f.model->toastMessage(), std::optional(toast));
        // The boundary is tested from both sides: at 2999 ms the toast must still show, and one
        // more millisecond removes it.
        f.scheduler.advanceTo(2999ms);
        QVERIFY(f.model->toastMessage());
        f.scheduler.advanceTo(3000ms);
        QVERIFY(!f.model->toastMessage());
    }

    // An Outbox warning that replaces the send's toast 1 s later survives the send's clear.
    void aLaterWarningOutlivesTheSendsClear() {
        ComposeFixture f;
        (void)f.sheet->send(f.open(), composeQueued());
        f.scheduler.advanceTo(1000ms);
        const QString warning = QStringLiteral("\u26A0\uFE0F A message was not sent.");
        f.model->setToastMessage(warning);
        // advanceTo() takes a point on the clock, not a step. The send's clear falls due at 3000
        // ms, so stopping at 5000 ms shows that it passed without touching the newer text.
        f.scheduler.advanceTo(5000ms);
        QCOMPARE(f.model->toastMessage(), std::optional(warning));
    }

    // A failed send changes nothing: the sheet stays, attachments stay, no toast.
    void aFailedSendKeepsTheSheet() {
        ComposeFixture f;
        const ComposeContext context = f.open();
        // The request edits no scheduled entry, so send() goes straight to the queue callback,
        // whose error text must come back unchanged.
        ComposeSubmission failing;
        failing.queue = [] {
            return std::expected<QUuid, QString>(std::unexpected(QStringLiteral("No account")));
        };
        QCOMPARE(f.sheet->send(context, failing).error(), QStringLiteral("No account"));
        QCOMPARE(f.model->composeContext(), std::optional(context));
        QCOMPARE(f.removals, 0);
        QVERIFY(!f.model->toastMessage());
    }

    // Editing a scheduled message: updated, refused as no longer waiting, or refused for an
    // entry that is no UUID before anything is changed or announced.
    void editingAScheduledMessage_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("stillWaiting");
        QTest::addColumn<QString>("error");
        // How often the update callback must run. An entry no longer waiting still costs 1 call,
        // while "row-17" fails UUID parsing first and costs 0, although its stillWaiting is true.
        QTest::addColumn<int>("updates");
        QTest::newRow("updated") << kComposeAction.toString(QUuid::WithoutBraces) << true << ""
                                 << 1;
        QTest::newRow("no longer waiting") << kComposeAction.toString(QUuid::WithoutBraces) << false
                                           << "This message is no longer waiting to be sent." << 1;
        QTest::newRow("not a uuid")
            << "row-17" << true << "The Outbox row has an invalid identity." << 0;
    }
    void editingAScheduledMessage() {
        QFETCH(QString, entry);
        QFETCH(bool, stillWaiting);
        QFETCH(QString, error);
        QFETCH(int, updates);
        ComposeFixture f;
        const ComposeContext context = f.open(entry);
        int updated = 0;
        ComposeSubmission edit;
        edit.updateScheduled = [&](const QString& id) {
            ++updated;
            // Wrapped in a void lambda for QCOMPARE's bare return, as the outer one returns a
            // bool. The id must arrive as the text the request held, not as a reformatted UUID.
            [&] { QCOMPARE(id, entry); }();
            return stillWaiting;
        };
        const auto result = f.sheet->send(context, edit);
        QCOMPARE(updated, updates);
        if (error.isEmpty()) {
            QVERIFY(result);
            // An edit queues no new action, so the id returned is the scheduled entry's own,
            // parsed from its text.
            QCOMPARE(*result, kComposeAction);
            QCOMPARE(f.model->toastMessage(),
                     std::optional(QStringLiteral("Scheduled message updated.")));
            QVERIFY(!f.model->composeContext());
        } else {
            QCOMPARE(result.error(), error);
            QVERIFY(!f.model->toastMessage());
            QVERIFY(f.model->composeContext());
            QCOMPARE(f.removals, 0);
        }
    }

    // An unsubscribe request by mail records its receipt only once the send completed; a
    // failed or timed-out send, or a scheduled one, records nothing.
    void theUnsubscribeReceiptWaitsForTheSend_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("completed") << int(DurableActionOutcome::Kind::completed) << true;
        QTest::newRow("failed") << int(DurableActionOutcome::Kind::failed) << false;
        QTest::newRow("timed out") << int(DurableActionOutcome::Kind::timedOut) << false;
    }
    void theUnsubscribeReceiptWaitsForTheSend() {
        QFETCH(int, outcome);
        QFETCH(bool, recorded);
        ComposeFixture f;
        (void)f.sheet->send(f.open(std::nullopt, QStringLiteral("news@example.com")),
                            composeQueued());
        // The wait is requested inside send() itself, while the receipt must hold back until the
        // outcome arrives.
        QCOMPARE(f.waitedFor, QList<QUuid>{kComposeAction});
        QVERIFY(f.receipts.isEmpty());
        f.settle({static_cast<DurableActionOutcome::Kind>(outcome), std::nullopt});
        QCOMPARE(f.receipts.size(), recorded ? 1 : 0);

        // The same sender on a scheduled message must not even start a wait, since the receipt
        // step is entered only when scheduledFor is empty.
        ComposeFixture later;
        (void)later.sheet->send(later.open(std::nullopt, QStringLiteral("news@example.com")),
                                composeQueued(Instant{2e9}));
        QVERIFY(later.waitedFor.isEmpty());
    }

    void discardingRemovesAttachmentsWithoutToast() {
        ComposeFixture f;
        f.sheet->discard(f.open());
        QCOMPARE(f.removals, 1);
        QVERIFY(!f.model->composeContext());
        QVERIFY(!f.model->toastMessage());
    }

    // A send that waited for the queue while another compose request came: that request stays.
    void aRequestThatReplacedTheSentOneStays() {
        ComposeFixture f;
        const ComposeContext sent = f.open();
        ComposeSubmission s = composeQueued();
        QUuid next;
        // Opening a second request inside the queue callback puts it on the model while send() is
        // still running, so the closing step meets a context whose id is no longer that of `sent`.
        s.queue = [&f, &next]() -> std::expected<QUuid, QString> {
            next = f.open().id;
            return kComposeAction;
        };
        QVERIFY(f.sheet->send(sent, s).has_value());
        QVERIFY(f.model->composeContext());
        QCOMPARE(f.model->composeContext()->id, next);
        // A late discard of the old request compares ids too, so it leaves the newer one open.
        f.sheet->discard(sent);
        QCOMPARE(f.model->composeContext()->id, next);
    }
};

QTEST_MAIN(ComposeSheetTest)
#include "compose_sheet_test.moc"
