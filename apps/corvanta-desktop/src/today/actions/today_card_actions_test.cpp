/*
 * Runs the Today card actions against a rig that supplies the answers they ask for and records
 * what they do as call strings and lists of saved, published, enqueued, composed or handled items.
 * A typical case sets the rig's answers, builds a TodayCardActions from rig.env() and a
 * DraftingCardKeys set, performs one action on a card, and compares the recorded traces. Where
 * timing matters, a QPromise holds an answer open so that the account, the deck or a second
 * request can change before it arrives. The commitment test goes further and writes through a real
 * account database in a temporary directory.
 */
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "corvanta/scheduling_metadata.hpp"
#include "data/data_testutil.hpp"
#include "models/uuid_text.hpp"
#include "today/actions/today_actions_over.hpp"
#include "today/actions/today_actions_testutil.hpp"
#include "today/actions/today_card_actions.hpp"

using namespace corvanta::desktop;

namespace {

using Kind = AssistCardItem::Kind;
using Outcome = RuleOutcome;

using testing::ready;
using testing::readyVoid;

// The default key reappears in expected traces such as "remove card-1 Dismissed", and the title is
// what the commitment test searches for in the database. Changing either one breaks those
// expectations.
AssistCardItem card(Kind kind, const QString& key = QStringLiteral("card-1")) {
    AssistCardItem c;
    c.key = key;
    c.kind = kind;
    c.title = QStringLiteral("Send the deck to Ana");
    return c;
}

// Start and end are seconds since 1970, so activityOf(id, 1000, 1000 + 20 * 60) lasts 20 minutes.
// The title "Plan" is what the traces show as "open Plan".
Activity activityOf(const QUuid& id, double start, double end) {
    Activity a;
    a.id = id;
    a.type = Activity::ActivityType::task;
    a.title = QStringLiteral("Plan");
    a.startTime = Instant{start};
    a.endTime = Instant{end};
    return a;
}

// Takes two ids and then two strings in a row, so swapped arguments still compile. The order is
// the channel's own id, its connection, the capability and the name.
Channel channelOf(const QUuid& id, const QUuid& connection, const QString& capability,
                  const QString& name, bool enabled) {
    Channel c;
    c.id = id;
    c.connectionId = connection;
    c.capability = capability;
    c.name = name;
    c.enabled = enabled;
    return c;
}

using Rig = testing::TodayActionsRig;

// The row id must be valid UUID text, because the parse result is dereferenced without a check.
// The same text becomes the thread's id, so a test can expect "link " or "open thread " followed
// by the id it passed in.
MessageThread threadWithRow(const QString& rowId) {
    MessageThread t;
    t.id = rowId;
    t.conversationExternalId = QStringLiteral("conv-") + rowId;
    Thread row;
    row.id = *parseUuid(rowId);
    t.threadRow = row;
    return t;
}

}  // namespace

// Qt Test runs the private slots one after another as separate tests. The class has no fields and
// the slots build their own rigs, so no state passes between them and a new case can go anywhere.
class TodayCardActionsTest : public QObject {
    Q_OBJECT

  private slots:
    // A commitment becomes a task only once it is stored in the open account: a failed write,
    // no database, or an account switch while the source is looked up leave no task, the
    // suggestion open and the card on the deck.
    void commitmentTaskIsWrittenBeforeItIsShown() {
        // The point at which the path from commitment to stored task is broken. Fault::none is the
        // single case that must reach the end.
        enum class Fault { none, failedInsert, noDatabase, switchDuringLookup };
        struct Case {
            const char* label;
            Fault fault;
            bool stored;
            QString toast;
        };
        // An empty toast means that no toast at all is expected. The account switch is such a case
        // although it stores nothing: the user has moved on, so the action ends silently.
        const QList<Case> cases = {
            {"stored", Fault::none, true, {}},
            {"refused insert", Fault::failedInsert, false,
             QStringLiteral("Couldn't create the task: disk full")},
            {"no database", Fault::noDatabase, false,
             QStringLiteral("Couldn't create the task: Local storage is not ready yet.")},
            {"account switch", Fault::switchDuringLookup, false, {}},
        };
        // A failing check returns from the whole slot, so later rows do not run after a failure.
        // The label tells which row stopped it, at least in the checks that pass it on.
        for (const Case& c : cases) {
            QTemporaryDir dir;
            // The account keeps its files in the temporary directory. Since locals are destroyed
            // in reverse order, declaring the directory first keeps it on disk until the account
            // is gone.
            testing::Account account(dir.path());
            account.seed([](const corvanta_core::StorageHandle& db) { testing::seedAccount(db); });
            // Skipping startup is how the "no database" row is produced: the data manager exists,
            // but its account fence stays unset, which the comparison below confirms, and the
            // insert then answers that local storage is not ready.
            if (c.fault != Fault::noDatabase) {
                const QFuture<void> started = account.dm->startup();
                // Startup finishes asynchronously, so the event loop has to run meanwhile. The 20
                // seconds are an upper limit; the wait ends as soon as the future is finished.
                QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
                testing::settle(*account.dm);
            }
            Rig rig;
            rig.fence = account.dm->accountFence();
            QCOMPARE(rig.fence.isSet(), c.fault != Fault::noDatabase);
            // Uses the real insert over the account's data manager, so the stored row can be read
            // back from the database further down. The refused case replaces it just below.
            rig.insert = insertActivityOver(account.dm.get());
            if (c.fault == Fault::failedInsert) {
                // Answers with an already finished future holding an error. The text "disk full"
                // must come out behind the prefix "Couldn't create the task: " in the toast.
                rig.insert = [](Activity, AccountFence) {
                    return ready(std::expected<Activity, QString>(
                        std::unexpected(QStringLiteral("disk full"))));
                };
            }
            // Declared outside the branch because the lambda keeps a reference to it and the test
            // finishes it later, once the account has been switched.
            QPromise<std::optional<CommitmentSource>> lookup;
            if (c.fault == Fault::switchDuringLookup) {
                // The promise starts when the source is asked for and is left unfinished, so the
                // action stays suspended between looking up the source and inserting the task.
                rig.sourceAnswer = [&lookup] {
                    lookup.start();
                    return lookup.future();
                };
            }
            // The actions receive a pointer to this set, so it is declared before them and
            // therefore outlives them. The same order is kept in the other tests.
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            AssistCardItem commitment = card(Kind::commitment);
            const QUuid suggestion = testing::idOf(77);
            // The card and the first argument carry the same suggestion id. It is the id that must
            // show up in the "status ...=done" call once the task is stored.
            commitment.activityId = suggestion;
            actions.createTaskFromCommitment(suggestion, commitment);
            if (c.fault == Fault::switchDuringLookup) {
                // The fence changes while the lookup is still pending, and only then does the
                // answer arrive. The action has to compare the account again after the lookup, or
                // the task would be written for an account that is no longer the one it started
                // in.
                rig.fence = AccountFence::of(99, rig.handleB);
                lookup.addResult(std::nullopt);
                lookup.finish();
            }
            // For the failing rows the condition is true at once, since there is no event to wait
            // for. Only the successful row really waits here, until the card has been handed over.
            QTRY_VERIFY2(c.fault != Fault::none || !rig.handled.isEmpty(), c.label);
            // Gives late continuations a chance to run before the checks that something did not
            // happen. Without this pause a wrong insert or toast arriving a moment later would go
            // unnoticed.
            QTest::qWait(20);
            testing::settle(*account.dm);

            QList<corvanta_core::Activity> tasks;
            if (c.fault != Fault::noDatabase) {
                // Reads the rows straight from the database instead of trusting the rig's lists,
                // so a task that was shown but not stored would be caught.
                account.write([&](const corvanta_core::StorageHandle& db) {
                    const auto rows = db.list_activities(corvanta_core::ActivityFilter{});
                    for (const corvanta_core::Activity& a : rows.value()) {
                        // Filters by the card's title, so activities the seeded account may
                        // already hold are not counted.
                        if (a.title == commitment.title.toStdString()) {
                            tasks << a;
                        }
                    }
                });
            }
            QCOMPARE(tasks.size(), c.stored ? 1 : 0);
            QCOMPARE(rig.published.size(), c.stored ? 1 : 0);
            QCOMPARE(rig.handled, c.stored ? QStringList{commitment.key} : QStringList{});
            // The suggestion is closed exactly when the task was stored. In the failing rows it
            // must stay open, or the commitment would be lost with no task to replace it.
            QCOMPARE(
                rig.calls.contains(QStringLiteral("status %1=done").arg(uuidLower(suggestion))),
                c.stored);
            QCOMPARE(rig.toasts, c.toast.isEmpty() ? QStringList{} : QStringList{c.toast});
            // The insert is also recorded for the refused write and the missing database, so there
            // it was tried and its answer stopped the rest. After the account switch it must not
            // even be tried.
            QCOMPARE(rig.calls.contains(QStringLiteral("insert")),
                     c.fault != Fault::switchDuringLookup);
            if (c.stored) {
                const corvanta_core::Activity& task = tasks.first();
                QCOMPARE(task.color, std::string("#007AFF"));
                // A task made from a commitment gets a length of one hour, 3600 seconds.
                QCOMPARE(task.end_time - task.start_time, 3600.0);
                // The description holds a scheduling block equal to the "someday" one, so the
                // start and end times are not the only scheduling information the task carries.
                QCOMPARE(corvanta_core::parse_scheduling_metadata(task.description),
                         SchedulingMetadata::someday().coreMetadata());
                // The published activity must have the id of the stored row. With a different id,
                // later edits to the shown task would not reach the row in the database.
                QCOMPARE(rig.published.first().id, *parseUuid(QString::fromStdString(task.id)));
                QVERIFY(rig.calls.contains(QStringLiteral("open ") + commitment.title));
            }
        }
    }

    // A conversation with an open task opens it and writes nothing; a high-priority source
    // links the conversation and saves the task again as high.
    void commitmentSources() {
        {
            Rig rig;
            // This activity goes into the third field of CommitmentSource, the open task of the
            // conversation. The second field, false here, is the high-priority flag.
            Activity existing = activityOf(testing::idOf(5), 0, 60);
            existing.title = QStringLiteral("Existing");
            rig.source =
                CommitmentSource{threadWithRow(uuidLower(testing::idOf(9))), false, existing};
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            actions.createTaskFromCommitment(testing::idOf(7), card(Kind::commitment));
            QVERIFY(!rig.calls.contains(QStringLiteral("insert")));
            // Although nothing is inserted, the suggestion counts as dealt with: it is marked done
            // and the card is handed over, because the existing task already covers the
            // commitment.
            QVERIFY(rig.calls.contains(
                QStringLiteral("status %1=done").arg(uuidLower(testing::idOf(7)))));
            QVERIFY(rig.calls.contains(QStringLiteral("open Existing")));
            QCOMPARE(rig.handled.size(), 1);
        }
        {
            Rig rig;
            const QString row = uuidLower(testing::idOf(9));
            // The flag is true and there is no open task, so this takes the path that creates a
            // new one. The conversation is then linked by its thread row id.
            rig.source = CommitmentSource{threadWithRow(row), true, std::nullopt};
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            actions.createTaskFromCommitment(testing::idOf(7), card(Kind::commitment));
            QVERIFY(rig.calls.contains(QStringLiteral("link ") + row));
            QCOMPARE(rig.saved.size(), 1);
            // The two lists show the order of work: the task is first published with normal
            // priority, and the one later save raises it to high. That save is separate from the
            // insert, which is why it appears in rig.saved.
            QCOMPARE(rig.saved.first().priorityRaw, Activity::Priority::high);
            QCOMPARE(rig.published.first().priorityRaw, Activity::Priority::normal);
        }
    }

    // The reminder lasts the card's whole local day (23 hours on the spring change), is titled
    // by the contact when there is one, and a refused write keeps the card with the toast.
    void specialDateReminders() {
        // The zone is named explicitly so that the expected times do not depend on the time zone
        // of the machine running the test.
        const QTimeZone berlin("Europe/Berlin");
        // 2024-03-31 14:00 Berlin, the day the clocks go forward.
        const Instant day{static_cast<double>(
            QDateTime(QDate(2024, 3, 31), QTime(14, 0), berlin).toSecsSinceEpoch())};
        // Midnight is still on winter time, UTC+1, which is 23:00 UTC on 30 March. The next
        // midnight is on summer time, UTC+2, which is 22:00 UTC on 31 March, so the day spans
        // 82,800 seconds. Adding a fixed 24 hours would end the reminder an hour into 1 April.
        const double midnight = static_cast<double>(
            QDateTime(QDate(2024, 3, 31), QTime(0, 0), berlin).toSecsSinceEpoch());
        struct Case {
            const char* label;
            Kind kind;
            bool withContact;
            bool fails;
            QString title;
        };
        // The refused row leaves its title empty because that row ends before any title is
        // compared.
        const QList<Case> cases = {
            {"birthday with contact", Kind::birthday, true, false,
             QStringLiteral("Wish Ana Lopez a happy birthday")},
            {"birthday without", Kind::birthday, false, false,
             QStringLiteral("Send a birthday note")},
            {"anniversary without", Kind::anniversary, false, false,
             QStringLiteral("Send a anniversary note")},
            {"refused", Kind::birthday, true, true, {}},
        };
        for (const Case& c : cases) {
            Rig rig;
            Contact ana;
            ana.id = testing::idOf(30);
            ana.firstName = QStringLiteral("Ana");
            ana.lastName = QStringLiteral("Lopez");
            // The card carries the contact's id in both variants. In the rows without a contact
            // the lookup finds nothing, which is what leads to the general title.
            if (c.withContact) {
                rig.contacts << ana;
            }
            if (c.fails) {
                rig.insert = [](Activity, AccountFence) {
                    return ready(std::expected<Activity, QString>(
                        std::unexpected(QStringLiteral("Local storage is not ready yet."))));
                };
            }
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            AssistCardItem birthday = card(c.kind);
            // For birthday and anniversary cards, activityId holds the id of a contact and not of
            // an activity.
            birthday.activityId = ana.id;
            // The card's time is 14:00, not midnight, so the reminder's start has to be worked out
            // from the local day and cannot simply be copied.
            birthday.occurredAt = day;
            actions.createSpecialDateReminder(birthday);
            if (c.fails) {
                QCOMPARE(rig.toasts,
                         QStringList{QStringLiteral(
                             "Couldn't create the task: Local storage is not ready yet.")});
                // After a refused insert nothing may be shown and the card must stay, so that the
                // user can try again.
                QVERIFY2(rig.published.isEmpty() && rig.handled.isEmpty(), c.label);
                continue;
            }
            QCOMPARE(rig.published.size(), 1);
            const Activity& r = rig.published.first();
            QCOMPARE(r.title, c.title);
            QCOMPARE(r.type, Activity::ActivityType::reminder);
            // Start and length are compared exactly as doubles. That works because both are whole
            // seconds, well within what a double represents exactly.
            QCOMPARE(r.startTime.secondsSince1970, midnight);
            QCOMPARE(r.endTime.secondsSince1970 - midnight, 23 * 3600.0);
            QCOMPARE(rig.handled, QStringList{birthday.key});
            QVERIFY(rig.calls.contains(QStringLiteral("open ") + c.title));
        }
    }

    // Confirming an unsubscribe saves the archive rule first; each method's failure keeps the
    // card with its own toast, and only a success hands the card over, drops the sender cache
    // and refreshes the deck.
    void unsubscribeTable() {
        enum class Method { oneClick, mailto, browser };
        const QUuid mailbox = testing::idOf(3);
        // Three methods, three rule outcomes and two method results give 18 combinations, each
        // with a fresh rig.
        for (const Method method : {Method::oneClick, Method::mailto, Method::browser}) {
            // An existing rule counts as success just like a new one, since the sender's mail is
            // archived either way. Only the failed outcome stops the unsubscribe.
            for (const Outcome& rule : {Outcome::created(), Outcome::alreadyExists(),
                                        Outcome::failed(QStringLiteral("Sender is missing."))}) {
                for (const bool methodFails : {false, true}) {
                    Rig rig;
                    rig.ruleOutcome = rule;
                    // Each method is made to fail in its own place: the one-click request cannot
                    // be queued, the browser page cannot be opened, and for mailto the receiving
                    // channel is missing from the list.
                    rig.enqueueStores = !(method == Method::oneClick && methodFails);
                    rig.openSucceeds = !(method == Method::browser && methodFails);
                    if (!(method == Method::mailto && methodFails)) {
                        rig.channels
                            << channelOf(mailbox, testing::idOf(2), QStringLiteral("email"),
                                         QStringLiteral("Inbox"), true);
                    }
                    SenderUnsubscribeTargetItem target;
                    // The channel that received the mail. The mailto method looks it up to write
                    // from, and the one-click action carries it as its channelId.
                    target.channelId = mailbox;
                    SenderUnsubscribeMethod how;
                    switch (method) {
                        case Method::oneClick:
                            how = SenderUnsubscribeOneClick{
                                QUrl(QStringLiteral("https://news.example.com/u?id=1"))};
                            break;
                        case Method::mailto:
                            how = SenderUnsubscribeMailto{QStringLiteral("leave@example.com"),
                                                          QStringLiteral("unsubscribe"),
                                                          QStringLiteral("please")};
                            break;
                        case Method::browser:
                            how = SenderUnsubscribeBrowser{
                                QUrl(QStringLiteral("https://news.example.com/page"))};
                            break;
                    }
                    DraftingCardKeys drafting;
                    TodayCardActions actions(rig.env(), &drafting);
                    const AssistCardItem noisy = card(Kind::noisySender);
                    // Passes the pending unsubscribe in directly, without preparing it first, so
                    // that the method is set by the test and not by the order of preference.
                    actions.confirmPendingUnsubscribe(
                        {noisy, QStringLiteral("news@example.com"), target, how});
                    const QString trace = QStringLiteral("method %1 rule %2 fails %3")
                                              .arg(int(method))
                                              .arg(int(rule.kind))
                                              .arg(methodFails);
                    // Keeps the text alive in a local, since the checks below take a bare pointer
                    // into it.
                    const QByteArray t = trace.toUtf8();
                    // The rule is requested in all 18 combinations, with the reason
                    // "unsubscribe_accept". Rules made straight from a card use "card_accept"
                    // instead.
                    QVERIFY2(rig.calls.contains(QStringLiteral(
                                 "archive rule news@example.com unsubscribe_accept")),
                             t.constData());
                    // With no rule saved, the method must not start at all, whatever methodFails
                    // says. Otherwise the user could be unsubscribed while the card still claims
                    // there is something to do.
                    if (rule.kind == Outcome::Kind::failed) {
                        QCOMPARE(rig.toasts,
                                 QStringList{QStringLiteral(
                                     "Couldn't save the archive rule: Sender is missing.")});
                        QVERIFY2(rig.enqueued.isEmpty() && rig.composed.isEmpty() &&
                                     rig.opened.isEmpty() && rig.handled.isEmpty(),
                                 t.constData());
                        continue;
                    }
                    // Queueing and opening are recorded as attempts, so these counts are 1 even
                    // when the attempt fails. Composing needs the channel first, so a missing
                    // account leaves its list empty.
                    QCOMPARE(rig.enqueued.size(), method == Method::oneClick ? 1 : 0);
                    QCOMPARE(rig.opened.size(), method == Method::browser ? 1 : 0);
                    QCOMPARE(rig.composed.size(), method == Method::mailto && !methodFails ? 1 : 0);
                    // Only a page that really opened records the sender at this point. With mailto
                    // the sender travels inside the compose context instead, as checked further
                    // down.
                    QCOMPARE(rig.calls.contains(QStringLiteral("record news@example.com")),
                             method == Method::browser && !methodFails);
                    if (methodFails) {
                        // The one-click text says that the rule was saved, because by then it is
                        // stored and stays in force although the request failed.
                        const QString expected =
                            method == Method::oneClick
                                ? QStringLiteral(
                                      "The archive rule was saved, but the unsubscribe "
                                      "request could not be queued.")
                            : method == Method::mailto
                                ? QStringLiteral("The receiving account is no longer available.")
                                : QStringLiteral("The unsubscribe page could not be opened.");
                        QCOMPARE(rig.toasts, QStringList{expected});
                        QVERIFY2(rig.handled.isEmpty(), t.constData());
                        // After a failed method the cached senders stay as they are, since the
                        // card is still valid and must still be found.
                        QVERIFY2(!rig.calls.contains(QStringLiteral("invalidate")), t.constData());
                        continue;
                    }
                    QVERIFY2(rig.toasts.isEmpty(), t.constData());
                    QCOMPARE(rig.handled, QStringList{noisy.key});
                    // The refresh must be the very next call after the invalidation. In the
                    // reverse order the deck could be rebuilt from the old cache and show the
                    // sender again. The test for at >= 0 matters because a missing entry gives -1,
                    // and at + 1 would then point at the first call.
                    const qsizetype at = rig.calls.indexOf(QStringLiteral("invalidate"));
                    QVERIFY2(at >= 0 && rig.calls.value(at + 1) == QStringLiteral("refresh"),
                             t.constData());
                    if (method == Method::oneClick) {
                        // The one-click request is not sent directly but stored as an action for
                        // the "provider" queue with up to three retries. The payload must hold the
                        // address exactly as found, including its query.
                        const Action& a = rig.enqueued.first();
                        QCOMPARE(a.actionType, ActionType::unsubscribePost);
                        QCOMPARE(a.channelId, std::optional(mailbox));
                        QCOMPARE(a.queue, QStringLiteral("provider"));
                        QCOMPARE(a.maxRetries, 3);
                        QCOMPARE(a.payload.value(QStringLiteral("url")).value(),
                                 QJsonValue(QStringLiteral("https://news.example.com/u?id=1")));
                    }
                    if (method == Method::mailto) {
                        const ComposeContext& c = rig.composed.first();
                        QCOMPARE(c.prefilledRecipients, QStringList{"leave@example.com"});
                        // The mail goes to the one address of the mailto target. Any further
                        // recipient or attachment would be something the user did not ask for.
                        QVERIFY(c.prefilledCcRecipients.isEmpty() &&
                                c.prefilledBccRecipients.isEmpty() &&
                                c.prefilledAttachments.isEmpty());
                        QCOMPARE(c.unsubscribeReceiptSender,
                                 std::optional(QStringLiteral("news@example.com")));
                        // The message must leave from the mailbox that received the newsletter,
                        // because that is the address on the sender's list.
                        QCOMPARE(c.channel->id, mailbox);
                    }
                }
            }
        }
    }

    // Addresses from a mail that point at this machine, a private network or another scheme
    // are never used: the method falls back, or none is offered and nothing is queued.
    void unsafeUnsubscribeAddresses() {
        // The two flags are the expected results for the two uses of an address: a one-click
        // request and a page opened in the browser.
        struct Case {
            const char* url;
            bool oneClick;
            bool page;
        };
        const QList<Case> cases = {
            {"https://news.example.com/u", true, true},
            {"http://news.example.com/u", false, true},
            {"file:///etc/passwd", false, false},
            {"javascript:alert(1)", false, false},
            {"smb://fileserver/share", false, false},
            {"http://127.0.0.1/", false, false},
            {"https://127.0.0.1/", false, false},
            {"https://10.1.2.3/u", false, false},
            {"https://192.168.0.1/u", false, false},
            {"https://172.16.4.4/u", false, false},
            {"https://169.254.169.254/latest", false, false},
            {"https://[::1]/u", false, false},
            {"https://[::ffff:127.0.0.1]/u", false, false},
            {"https://[fd00::1]/u", false, false},
            {"https://localhost/u", false, false},
            {"https://api.localhost/u", false, false},
            {"https://2130706433/u", false, false},
            {"https://0x7f.1/u", false, false},
            {"https://127.1/u", false, false},
            {"https://0x7f000001/u", false, false},
            {"https://[::127.0.0.1]/u", false, false},
            {"https://[64:ff9b::a00:1]/u", false, false},
            {"https://[2002:7f00:1::]/u", false, false},
            {"https://[2002:0808:0808::]/u", true, true},
            {"https://[2001:4860:4860::8888]/u", true, true},
            {"https://[::]/u", false, false},
            {"https://news2.example.com/u", true, true},
            {"https://example.0xcafe.net/u", true, true},
            {"https://8.8.8.8/u", true, true},
        };
        for (const Case& c : cases) {
            const QUrl url(QString::fromLatin1(c.url));
            // The second argument tells whether the address is meant for a browser page. It makes
            // a difference in one row, plain http to a public host, which is accepted as a page
            // but not for one-click.
            QVERIFY2(isPublicUnsubscribeUrl(url, false) == c.oneClick, c.url);
            QVERIFY2(isPublicUnsubscribeUrl(url, true) == c.page, c.url);
        }
        // Tries a few of these addresses through the actions themselves, to show that the check is
        // applied there and not just available.
        for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share",
                                "http://127.0.0.1/"}) {
            Rig rig;
            SenderUnsubscribeTargetItem target;
            // The same address is set for both methods and there is no mailto, so no fallback is
            // left after both are refused.
            target.oneClickURL = QUrl(QString::fromLatin1(bad));
            target.browseURL = QUrl(QString::fromLatin1(bad));
            target.channelId = testing::idOf(3);
            rig.target = target;
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            actions.prepareUnsubscribe(QStringLiteral("news@example.com"), card(Kind::noisySender));
            // Nothing becomes pending, so no confirmation can appear for an address that would be
            // refused afterwards.
            QVERIFY2(!actions.pendingUnsubscribe(), bad);
            QCOMPARE(rig.toasts, QStringList{QStringLiteral(
                                     "No working unsubscribe link was found. Archiving is still "
                                     "available.")});
            // A pending one-click that names such an address is refused at the last step too.
            rig.toasts.clear();
            // This call and the next hand over a pending unsubscribe that did not come from
            // prepareUnsubscribe, once as one-click and once as a page. The address therefore has
            // to be checked again when it is used.
            actions.confirmPendingUnsubscribe({card(Kind::noisySender),
                                               QStringLiteral("news@example.com"), target,
                                               SenderUnsubscribeOneClick{*target.oneClickURL}});
            actions.confirmPendingUnsubscribe({card(Kind::noisySender),
                                               QStringLiteral("news@example.com"), target,
                                               SenderUnsubscribeBrowser{*target.browseURL}});
            QVERIFY2(rig.enqueued.isEmpty() && rig.opened.isEmpty() && rig.handled.isEmpty(), bad);
        }
    }

    // The method preferred for a target, the dialog's title and its cancel.
    void preparingTheConfirmation() {
        // One rig and one actions object serve all the steps below, so calls and handed-over cards
        // add up. The later counts depend on the earlier steps.
        Rig rig;
        SenderUnsubscribeTargetItem target;
        target.oneClickURL = QUrl(QStringLiteral("https://news.example.com/u"));
        // The target offers both one-click and mailto. One-click must win, because it needs no
        // mail to be written by the user.
        target.mailto = SenderUnsubscribeMailto{QStringLiteral("x@example.com"), {}, {}};
        target.channelId = testing::idOf(3);
        rig.target = target;
        DraftingCardKeys drafting;
        TodayCardActions actions(rig.env(), &drafting);
        // With nothing pending there is no sender to name, so the title falls back to the general
        // question.
        QCOMPARE(actions.unsubscribeTitle(), QStringLiteral("Unsubscribe?"));
        actions.prepareUnsubscribe(QStringLiteral("Weekly Digest"), card(Kind::noisySender));
        QVERIFY(actions.showUnsubscribeConfirmation());
        QVERIFY(std::holds_alternative<SenderUnsubscribeOneClick>(
            actions.pendingUnsubscribe()->method));
        QCOMPARE(actions.unsubscribeTitle(), QStringLiteral("Unsubscribe from Weekly Digest?"));
        // This text belongs to the one-click method. It names the archiving as well, because
        // confirming saves the archive rule before it sends the request.
        QCOMPARE(actions.unsubscribeMessage(),
                 QStringLiteral("Corvanta will send the standard unsubscribe request, archive this "
                                "sender's messages, and keep future ones out of your inbox."));
        // Cancelling clears both the pending item and the dialog flag. Since preparing saves
        // nothing, there is no rule to undo.
        actions.cancelUnsubscribe();
        QVERIFY(!actions.pendingUnsubscribe() && !actions.showUnsubscribeConfirmation());
        QVERIFY(rig.calls.filter(QStringLiteral("archive rule")).isEmpty());

        // Both preferred methods have to be cleared, or the browser page would not be chosen. The
        // target is a local copy, so it is assigned to the rig again afterwards.
        target.oneClickURL.reset();
        target.mailto.reset();
        target.browseURL = QUrl(QStringLiteral("https://news.example.com/page"));
        rig.target = target;
        actions.prepareUnsubscribe(QStringLiteral("news@example.com"), card(Kind::noisySender));
        QVERIFY(
            std::holds_alternative<SenderUnsubscribeBrowser>(actions.pendingUnsubscribe()->method));
        // Unlike confirmPendingUnsubscribe, this takes no argument: it uses the stored pending
        // item and clears it. The handed-over card counted here is the first one on this rig.
        actions.confirmUnsubscribe();
        QVERIFY(!actions.pendingUnsubscribe());
        QCOMPARE(rig.handled.size(), 1);

        // Found in one account and confirmed after a switch to another: no rule is saved and
        // nothing is queued or opened in the account now open.
        target.oneClickURL = QUrl(QStringLiteral("https://news.example.com/u"));
        rig.target = target;
        // The browser step above left an archive rule call and an opened page in the traces. They
        // must be cleared, or the checks for their absence below would find them.
        rig.calls.clear();
        rig.opened.clear();
        actions.prepareUnsubscribe(QStringLiteral("news@example.com"), card(Kind::noisySender));
        QVERIFY(actions.showUnsubscribeConfirmation());
        // Preparation ran under the earlier fence, so the pending item belongs to an account that
        // is no longer open when the user confirms.
        rig.fence = AccountFence::of(2, rig.handleB);
        actions.confirmUnsubscribe();
        QVERIFY(!actions.pendingUnsubscribe() && !actions.showUnsubscribeConfirmation());
        QVERIFY(rig.calls.filter(QStringLiteral("archive rule")).isEmpty());
        QVERIFY(rig.enqueued.isEmpty() && rig.opened.isEmpty());
        // Still 1, from the browser step: the confirmation after the switch added no card. It also
        // ends without a toast.
        QCOMPARE(rig.handled.size(), 1);
        QVERIFY(rig.toasts.isEmpty());
    }

    // Archive rules, approvals and the snooze macro: what the user is told and what happens to
    // the card and its suggestion.
    void rulesFromCards() {
        const QUuid suggestion = testing::idOf(40);
        // The exact trace of a closed suggestion. It is shared by the archive rule cases, where it
        // must appear on success, and the snooze case, where it must not.
        const QString done = QStringLiteral("status %1=done").arg(uuidLower(suggestion));
        {
            // Accepting an archive rule hands the card over at once; a failed rule says so, and
            // the refresh brings the card back with its suggestion still open.
            for (const Outcome& rule :
                 {Outcome::created(), Outcome::alreadyExists(),
                  Outcome::failed(QStringLiteral("Local storage is not ready yet."))}) {
                Rig rig;
                rig.ruleOutcome = rule;
                DraftingCardKeys drafting;
                TodayCardActions actions(rig.env(), &drafting);
                AssistCardItem behaviour = card(Kind::behaviorRule);
                behaviour.sender = QStringLiteral("promo@example.com");
                behaviour.activityId = suggestion;
                actions.autoArchiveSender(behaviour);
                // Holds for all three outcomes, including the failed one. This differs from the
                // unsubscribe path, which keeps the card until its work has succeeded.
                QCOMPARE(rig.handled, QStringList{behaviour.key});
                QVERIFY(rig.calls.contains(
                    QStringLiteral("archive rule promo@example.com card_accept")));
                QVERIFY(rig.calls.contains(QStringLiteral("refresh")));
                const bool failed = rule.kind == Outcome::Kind::failed;
                // A rule that already exists closes the suggestion just like a new one. Only the
                // failure leaves it open, which is what allows the refresh to bring the card back.
                QCOMPARE(rig.calls.contains(done), !failed);
                QCOMPARE(rig.toasts,
                         failed ? QStringList{QStringLiteral(
                                      "Couldn't create the rule: Local storage is not ready yet.")}
                                : QStringList{});
            }
            Rig rig;
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            // Without a sender there is nothing to write a rule for. The card stays and the log
            // line names it by its key, here n1.
            actions.autoArchiveSender(card(Kind::noisySender, QStringLiteral("n1")));
            QVERIFY(rig.handled.isEmpty());
            QCOMPARE(rig.logs,
                     QStringList{QStringLiteral(
                         "[TodayView] noisy-sender card 'n1' has no sender — cannot create rule")});
        }
        {
            struct Case {
                const char* label;
                bool withRule;
                bool storage;
                Outcome outcome;
                bool handled;
                QString toast;
            };
            // The rows "no rule" and "no storage" both carry a successful outcome, so their toasts
            // can only come from checks made ahead of the rule's own answer.
            const QList<Case> cases = {
                {"no rule", false, true, Outcome::created(), false,
                 QStringLiteral("This suggestion is missing its rule details.")},
                {"no storage", true, false, Outcome::created(), false,
                 QStringLiteral("Local storage is not ready yet.")},
                {"created", true, true, Outcome::created(), true,
                 QStringLiteral("Automation created — you can manage it in Settings.")},
                {"exists", true, true, Outcome::alreadyExists(), true,
                 QStringLiteral("That automation already exists.")},
                {"failed", true, true,
                 Outcome::failed(QStringLiteral("The active account changed.")), false,
                 QStringLiteral("Couldn't create the automation: The active account changed.")},
            };
            for (const Case& c : cases) {
                Rig rig;
                rig.storage = c.storage;
                rig.ruleOutcome = c.outcome;
                DraftingCardKeys drafting;
                TodayCardActions actions(rig.env(), &drafting);
                AssistCardItem automation = card(Kind::suggestedAutomation);
                if (c.withRule) {
                    // A default-constructed rule is enough, since this test depends on a rule
                    // being present and not on what it says.
                    automation.suggestedRule = AssistCardItem::SuggestedRule{};
                }
                actions.requestRuleApproval(automation);
                // The two sides must differ: the list is empty exactly when the card is not
                // expected to be handed over.
                QVERIFY2(rig.handled.isEmpty() != c.handled, c.label);
                // Every row expects one toast, also on success, where it tells the user that the
                // automation can be managed in Settings.
                QCOMPARE(rig.toasts, QStringList{c.toast});
            }
        }
        {
            Rig rig;
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            AssistCardItem snooze = card(Kind::behaviorSnooze);
            snooze.activityId = suggestion;
            // No sender is set yet, so the call does nothing visible. The noisy-sender card above
            // at least writes a log line in that situation.
            actions.createSnoozeMacro(snooze);
            QVERIFY(rig.toasts.isEmpty() && rig.logs.isEmpty());
            snooze.sender = QStringLiteral("promo@example.com");
            // With a sender the request is logged and the user is told that the feature is not
            // available. The card and its suggestion stay, since nothing was set up.
            actions.createSnoozeMacro(snooze);
            QCOMPARE(rig.toasts,
                     QStringList{QStringLiteral("Snooze macros are not available yet.")});
            QCOMPARE(rig.logs, QStringList{QStringLiteral(
                                   "[TodayView] created snooze macro for sender: promo@example.com "
                                   "(Proof of Concept)")});
            QVERIFY(rig.handled.isEmpty());
            QVERIFY(!rig.calls.contains(done));
        }
    }

    // Connecting, dismissing and snoozing a connect suggestion.
    void connectSuggestions() {
        // Shared by the two rows in which no connection could be started, one because the sign-in
        // address was refused and one because the state was not stored.
        const QString failed = QStringLiteral("Couldn't start the connection: ");
        struct Case {
            const char* label;
            std::expected<QUrl, QString> signIn;
            bool opens;
            std::expected<void, QString> noted;
            QString toast;
        };
        const QUrl page(QStringLiteral("https://accounts.example.com/x"));
        // The rows fail at different steps: getting the sign-in address, opening the page, and
        // storing the state. An empty noted value means that storing succeeded.
        const QList<Case> cases = {
            {"connected", page, true, {}, {}},
            {"cloud refuses",
             std::unexpected(QStringLiteral("offline")),
             true,
             {},
             failed + QStringLiteral("offline")},
            {"page refused",
             page,
             false,
             {},
             QStringLiteral("The connection sign-in page couldn't be opened.")},
            {"state not stored", page, true, std::unexpected(QStringLiteral("no database")),
             failed + QStringLiteral("no database")},
        };
        for (const Case& c : cases) {
            Rig rig;
            rig.signIn = c.signIn;
            rig.openSucceeds = c.opens;
            rig.noteResult = c.noted;
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            actions.startSuggestedConnection(QStringLiteral("mail"), card(Kind::connectSuggestion));
            QVERIFY(rig.calls.contains(QStringLiteral("initiate mail me@example.com")));
            // The card is handed over exactly when there is no toast, so a connection that fails
            // at any of the three steps keeps its suggestion.
            QVERIFY2(rig.handled.isEmpty() == !c.toast.isEmpty(), c.label);
            QCOMPARE(rig.toasts, c.toast.isEmpty() ? QStringList{} : QStringList{c.toast});
        }
        for (const bool fails : {false, true}) {
            Rig rig;
            if (fails) {
                rig.dismissResult = std::unexpected(QStringLiteral("offline"));
            }
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            const AssistCardItem suggestion = card(Kind::connectSuggestion);
            // Dismissing and snoozing are run in turn on the same rig, so a failure gives two
            // toasts in this order, each with its own wording.
            actions.dismissConnectSuggestion(QStringLiteral("mail"), suggestion);
            actions.snoozeConnectSuggestion(QStringLiteral("mail"), Instant{1'700'100'000},
                                            QStringLiteral("Snoozed until tomorrow"), suggestion);
            // The trailing space matters. Both actions make the same kind of call, and a dismissal
            // leaves the time after the name empty, while a snooze fills it with 1700100000. The
            // list compares whole strings, so one entry cannot pass for the other.
            QVERIFY(rig.calls.contains(QStringLiteral("dismiss suggestion mail ")));
            QVERIFY(rig.calls.contains(QStringLiteral("dismiss suggestion mail 1700100000")));
            if (fails) {
                QCOMPARE(rig.toasts,
                         (QStringList{QStringLiteral("Couldn't dismiss that suggestion: offline"),
                                      QStringLiteral("Couldn't snooze that suggestion: offline")}));
                // If the dismissal was not stored, the card must not be removed, or it would be
                // gone from view without being dismissed.
                QVERIFY(rig.calls.filter(QStringLiteral("remove")).isEmpty());
            } else {
                // The removal carries the card's key and the text shown to the user. For a snooze
                // that text is the one handed in by the caller.
                QVERIFY(rig.calls.contains(QStringLiteral("remove card-1 Dismissed")));
                QVERIFY(rig.calls.contains(QStringLiteral("remove card-1 Snoozed until tomorrow")));
            }
        }
    }

    // The length to search for is the activity's own, raised to the minimum given as second
    // argument. Cards use 30 minutes as the minimum, conflicts 15.
    void slotSearchDurations() {
        struct Case {
            double length;
            qint64 fromCard;
            qint64 fromConflict;
        };
        // Twenty minutes become 30 for a card but stay 20 for a conflict, and ten become 30 or 15.
        // A zero or negative length counts as 30 whatever the minimum is. 90 minutes and 59
        // seconds give 90, as started minutes are dropped.
        for (const Case& c : QList<Case>{{20 * 60, 30, 20},
                                         {10 * 60, 30, 15},
                                         {0, 30, 30},
                                         {-60, 30, 30},
                                         {90 * 60 + 59, 90, 90}}) {
            const Activity a = activityOf(testing::idOf(1), 1000, 1000 + c.length);
            QCOMPARE(slotSearchMinutes(a, 30), c.fromCard);
            QCOMPARE(slotSearchMinutes(a, 15), c.fromConflict);
        }
    }

    // Scheduling from a card records the slot in the scheduling block and opens the activity;
    // moving a conflict leaves the description and queues the provider update only for a key
    // with an event part. The activity keeps its own length inside the free gap.
    void nextFreeSlot() {
        const QUuid id = testing::idOf(20);
        Activity task = activityOf(id, 1000, 1000 + 20 * 60);
        // The task starts with a scheduling block that already has a type and a timeframe, besides
        // the text "Notes". This shows that recording a slot adds to the block and does not
        // replace it.
        SchedulingMetadata meta;
        meta.schedulingType = SchedulingType::autoScheduled;
        meta.timeframe = Timeframe::thisWeek;
        task.description = QString::fromStdString(
            *corvanta_core::encode_scheduling_metadata(std::string("Notes"), meta.coreMetadata()));
        // The gap is eight hours long, far more than the 20-minute task needs, so a task stretched
        // to fill it would be noticed.
        const corvanta_core::SlotSuggestion gap{1'700'030'000, 1'700'030'000 + 8 * 3600};
        {
            Rig rig;
            rig.activities << task;
            rig.slot = gap;
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            AssistCardItem overdue = card(Kind::overdueCheckin);
            overdue.activityId = id;
            actions.scheduleInNextOpenSlot(overdue);
            // The 20-minute task searches for 30 minutes here because of the card minimum. The
            // dash stands where the conflict search further down has the activity's id.
            QCOMPARE(rig.calls.filter(QStringLiteral("slot ")).first(),
                     QStringLiteral("slot 30 - 3600"));
            QCOMPARE(rig.saved.size(), 1);
            const Activity& moved = rig.saved.first();
            QCOMPARE(moved.startTime.secondsSince1970, gap.start);
            // The end is the new start plus the task's own 1200 seconds, not the 30 minutes that
            // were searched for and not the end of the gap.
            QCOMPARE(moved.endTime.secondsSince1970, gap.start + 20 * 60);
            // Reads the block back from the saved description. Type and timeframe must have
            // survived, while the due date and the assigned flag are new.
            const SchedulingMetadata block = SchedulingMetadata::fromCore(
                corvanta_core::parse_scheduling_metadata(moved.description->toStdString()));
            QCOMPARE(block.schedulingType, std::optional(SchedulingType::autoScheduled));
            QCOMPARE(block.timeframe, std::optional(Timeframe::thisWeek));
            QCOMPARE(block.dueDate, std::optional(Instant{gap.start}));
            QVERIFY(block.scheduledSlotAssigned);
            QCOMPARE(rig.handled.size(), 1);
            QVERIFY(rig.calls.contains(QStringLiteral("open Plan")));
        }
        struct Case {
            const char* label;
            std::optional<QString> key;
            bool hasChannel;
            bool queued;
        };
        // The update to the provider needs both an event part after the colon in the key and a
        // calendar channel. Each of the last three rows lacks one of them.
        for (const Case& c :
             QList<Case>{{"event key", QStringLiteral("cal:evt1"), true, true},
                         {"nothing after the colon", QStringLiteral("cal:"), true, false},
                         {"no colon", QStringLiteral("evt1"), true, false},
                         {"no calendar", QStringLiteral("cal:evt1"), false, false}}) {
            Rig rig;
            Activity event = task;
            event.key = c.key;
            rig.activities << event;
            rig.slot = gap;
            if (c.hasChannel) {
                rig.calendar = channelOf(testing::idOf(3), testing::idOf(2),
                                         QStringLiteral("calendar"), QStringLiteral("Work"), true);
            }
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            actions.moveToNextOpenSlot(id, card(Kind::conflict));
            // A conflict search uses the minimum of 15, so the 20 minutes stay as they are. It
            // also passes the id of the activity being moved.
            QCOMPARE(rig.calls.filter(QStringLiteral("slot ")).first(),
                     QStringLiteral("slot 20 %1 3600").arg(uuidLower(id)));
            QCOMPARE(rig.saved.first().description, event.description);
            // Whether or not the provider is told, the activity is saved locally and the card is
            // handed over. The missing event key is not treated as an error.
            QVERIFY2(rig.calls.contains(QStringLiteral("provider update")) == c.queued, c.label);
            QCOMPARE(rig.handled.size(), 1);
            QVERIFY(!rig.calls.contains(QStringLiteral("open Plan")));
        }
        {
            // No slot; a refused save; an account switch or the card leaving during the search.
            enum class Fault { noSlot, refusedSave, accountSwitch, cardLeft };
            for (const Fault fault :
                 {Fault::noSlot, Fault::refusedSave, Fault::accountSwitch, Fault::cardLeft}) {
                Rig rig;
                rig.activities << task;
                rig.saveSucceeds = fault != Fault::refusedSave;
                QPromise<std::optional<corvanta_core::SlotSuggestion>> search;
                // Leaves the search open, so the account or the deck can change after the action
                // has started and before the slot is known.
                rig.slotAnswer = [&search] {
                    search.start();
                    return search.future();
                };
                DraftingCardKeys drafting;
                TodayCardActions actions(rig.env(), &drafting);
                AssistCardItem lingering = card(Kind::lingeringTask);
                lingering.activityId = id;
                actions.scheduleInNextOpenSlot(lingering);
                if (fault == Fault::accountSwitch) {
                    rig.fence = AccountFence::of(2, rig.handleB);
                }
                if (fault == Fault::cardLeft) {
                    // Emptying the deck stands for the card disappearing while the search is
                    // running, for example after a refresh.
                    rig.onDeck.clear();
                }
                // For the account switch and the missing card a slot is found, so the only reason
                // for doing nothing is the change in between.
                search.addResult(fault == Fault::noSlot
                                     ? std::optional<corvanta_core::SlotSuggestion>()
                                     : std::optional(gap));
                search.finish();
                QTest::qWait(20);
                QVERIFY(rig.handled.isEmpty());
                // A refused save still appears in the list, because the attempt is recorded. In
                // the other three cases saving must not be reached.
                QCOMPARE(rig.saved.size(), fault == Fault::refusedSave ? 1 : 0);
                // No slot and a refused save are reported to the user. The account switch and the
                // missing card end silently, as the request no longer applies.
                const QStringList toast =
                    fault == Fault::noSlot
                        ? QStringList{QStringLiteral("No open slot in the next 14 days")}
                    : fault == Fault::refusedSave
                        ? QStringList{QStringLiteral(
                              "Couldn't reschedule the activity: It could not be saved on this "
                              "device.")}
                        : QStringList{};
                QCOMPARE(rig.toasts, toast);
            }
        }
        {
            // The save answers once stored: the card stays and nothing opens until then; an
            // answer after an account switch does nothing.
            for (const bool switched : {false, true}) {
                Rig rig;
                rig.activities << task;
                rig.slot = gap;
                // The rig now holds back the answer to each save until the test releases it, which
                // separates the moment of saving from the moment it is known to be stored.
                rig.savesAnswerLater = true;
                DraftingCardKeys drafting;
                TodayCardActions actions(rig.env(), &drafting);
                AssistCardItem lingering = card(Kind::lingeringTask);
                lingering.activityId = id;
                actions.scheduleInNextOpenSlot(lingering);
                // Waits until the action has got as far as saving. Checking earlier would also
                // pass, but only because nothing had happened yet.
                QTRY_COMPARE(rig.laterSaves.size(), 1);
                QVERIFY(rig.handled.isEmpty());
                QVERIFY(!rig.calls.contains(QStringLiteral("open Plan")));
                if (switched) {
                    rig.fence = AccountFence::of(2, rig.handleB);
                }
                // Releases the held answers. After a switch the save itself has already been made,
                // but its answer must not hand over a card or open an activity in the account now
                // open.
                rig.answerLaterSaves();
                QCOMPARE(rig.handled.size(), switched ? 0 : 1);
                QCOMPARE(rig.calls.contains(QStringLiteral("open Plan")), !switched);
                QVERIFY(rig.toasts.isEmpty());
            }
        }
    }

    // A card's conversation: its thread row looked up directly (exact lower-case id), else its
    // provider conversation; drafting hands the reply over before navigating.
    void conversations() {
        const QString row = uuidLower(testing::kUser);
        // rowFound and conversationFound say what the rig can find, while lookups lists what the
        // action is expected to ask for. An empty opened means that no conversation is opened.
        struct Case {
            const char* label;
            std::optional<QString> threadId;
            std::optional<QString> conversationId;
            bool rowFound;
            bool conversationFound;
            QString opened;
            QStringList lookups;
        };
        // In the last two rows the rig would find a thread, yet no lookup is expected. Upper-case
        // text fails the exact id comparison before any query, and a card without either id has
        // nothing to ask for.
        const QList<Case> cases = {
            {"row", row, QStringLiteral("c1"), true, true, row, {QStringLiteral("thread ") + row}},
            {"row missing, conversation",
             row,
             QStringLiteral("c1"),
             false,
             true,
             QStringLiteral("conv"),
             {QStringLiteral("thread ") + row, QStringLiteral("conversation c1")}},
            {"row missing, no conversation id",
             row,
             std::nullopt,
             false,
             true,
             {},
             {QStringLiteral("thread ") + row}},
            {"upper case never matches", row.toUpper(), std::nullopt, true, false, {}, {}},
            {"neither", std::nullopt, std::nullopt, true, true, {}, {}},
        };
        for (const Case& c : cases) {
            Rig rig;
            if (c.rowFound) {
                rig.threadById = threadWithRow(row);
            }
            if (c.conversationFound) {
                MessageThread conv;
                conv.id = QStringLiteral("conv");
                rig.conversation = conv;
            }
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            AssistCardItem waiting = card(Kind::awaitingReply);
            waiting.threadId = c.threadId;
            waiting.conversationId = c.conversationId;
            actions.draftReply(waiting);
            // The key must be released however the request ended. If it stayed in the set, a card
            // whose conversation was not found could not be drafted again.
            QVERIFY2(!drafting.contains(waiting.key), c.label);
            // The filter matches parts of strings, so it also catches "open thread ..." entries.
            // Those are removed on the next line to leave just the lookups.
            QStringList lookups = rig.calls.filter(QStringLiteral("thread "));
            lookups.removeAll(QStringLiteral("open thread ") + c.opened);
            lookups << rig.calls.filter(QStringLiteral("conversation "));
            QCOMPARE(lookups, c.lookups);
            if (c.opened.isEmpty()) {
                QVERIFY2(rig.drafts.isEmpty() && rig.calls.filter(QStringLiteral("open")).isEmpty(),
                         c.label);
                continue;
            }
            QCOMPARE(rig.drafts.size(), 1);
            // The transcript is handed over as context while the body stays empty, so the reply
            // text is still to be written when the composer receives the draft.
            QCOMPARE(rig.drafts.first().streamingConversation,
                     std::optional(QStringLiteral("transcript of ") + c.opened));
            QCOMPARE(rig.drafts.first().body, QString());
            // The draft must be stored directly before the thread opens, so that the opened
            // conversation finds it waiting. In the reverse order it could open without the draft.
            const qsizetype draft = rig.calls.indexOf(QStringLiteral("draft"));
            QVERIFY(draft >= 0 &&
                    rig.calls.value(draft + 1) == QStringLiteral("open thread ") + c.opened);
            // Starting a draft is not an answer yet, so the card stays on the deck.
            QVERIFY(rig.handled.isEmpty());
        }
        {
            // A second request while the first still looks up is ignored.
            Rig rig;
            QPromise<std::optional<MessageThread>> lookup;
            // Holds the first lookup open, so the second request arrives while the card's key is
            // still in the drafting set.
            rig.threadByIdAnswer = [&lookup] {
                lookup.start();
                return lookup.future();
            };
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            AssistCardItem catchUp = card(Kind::catchUp);
            catchUp.threadId = row;
            actions.draftReply(catchUp);
            actions.draftReply(catchUp);
            // The set belongs to the caller and not to the actions, so it can also be read from
            // outside to see that a card is busy.
            QVERIFY(drafting.contains(catchUp.key));
            QCOMPARE(rig.calls.filter(QStringLiteral("thread ")).size(), 1);
            lookup.addResult(threadWithRow(row));
            lookup.finish();
            QTRY_VERIFY(!drafting.contains(catchUp.key));
            QCOMPARE(rig.drafts.size(), 1);
        }
        {
            // The transcript is read later; the account changed meanwhile: no draft, nothing
            // opened, and the card may be drafted again.
            Rig rig;
            rig.threadById = threadWithRow(row);
            QPromise<QString> transcript;
            // Here the row is found at once and only the transcript is held back. The account
            // check therefore has to come after this second wait as well, not just after the
            // lookup.
            rig.transcriptAnswer = [&transcript] {
                transcript.start();
                return transcript.future();
            };
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            AssistCardItem catchUp = card(Kind::catchUp);
            catchUp.threadId = row;
            actions.draftReply(catchUp);
            QVERIFY(drafting.contains(catchUp.key));
            rig.fence = AccountFence::of(2, rig.handleB);
            transcript.addResult(QStringLiteral("the old account's conversation"));
            transcript.finish();
            // Waiting for the key to be released proves that the late answer was processed.
            // Without it the two checks below could pass simply because nothing had run yet.
            QTRY_VERIFY(!drafting.contains(catchUp.key));
            QVERIFY(rig.drafts.isEmpty());
            QVERIFY(rig.calls.filter(QStringLiteral("open")).isEmpty());
        }
    }

    // Opening and accepting both depend on the card's kind. Each row gives the one call expected
    // for opening and a call that must be among those made for accepting.
    void openAndAcceptByKind() {
        const QUuid id = testing::idOf(20);
        struct Case {
            Kind kind;
            QString opened;
            QString accepted;  // empty: nothing to accept
        };
        const QList<Case> cases = {
            {Kind::conflict, QStringLiteral("open Plan"), {}},
            {Kind::overdueCheckin, QStringLiteral("open Plan"), QStringLiteral("complete")},
            {Kind::lingeringTask, QStringLiteral("open Plan"), QStringLiteral("let go")},
            {Kind::rsvp, QStringLiteral("open Plan"), {}},
            {Kind::meetingPrep, QStringLiteral("open Plan"), {}},
            {Kind::staleContact, QStringLiteral("contact ") + uuidLower(id), {}},
            {Kind::duplicateContacts, QStringLiteral("duplicates"), QStringLiteral("duplicates")},
            {Kind::focusTime, QStringLiteral("focus hold"), QStringLiteral("focus hold")},
            {Kind::weeklyReview, QStringLiteral("weekly review"), QStringLiteral("weekly review")},
            {Kind::noisySender, {}, QStringLiteral("archive rule promo@example.com card_accept")},
            {Kind::behaviorSnooze, {}, {}},
            {Kind::connectSuggestion,
             {},
             QStringLiteral("initiate promo@example.com me@example.com")},
            {Kind::catchUp, {}, {}},
        };
        for (const Case& c : cases) {
            Rig rig;
            rig.activities << activityOf(id, 0, 60);
            DraftingCardKeys drafting;
            TodayCardActions actions(rig.env(), &drafting);
            AssistCardItem item = card(c.kind);
            // One set of fields serves all kinds: the id is read as an activity for most of them
            // and as a contact for staleContact, and the sender doubles as the name of the service
            // in connectSuggestion.
            item.activityId = id;
            item.sender = QStringLiteral("promo@example.com");
            actions.openCard(item);
            // Compares the complete list, so opening a card may cause this one call and no other.
            // Accepting, below, may cause several.
            QCOMPARE(rig.calls, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
            rig.calls.clear();
            const bool accepted = actions.acceptCard(item);
            // The return value tells whether the kind has something to accept. A snooze card does,
            // but it leaves no call to compare, as its macro only shows a message, so it is named
            // here separately.
            const bool expectAccept = !c.accepted.isEmpty() || c.kind == Kind::behaviorSnooze;
            QVERIFY2(accepted == expectAccept, qPrintable(toText(c.kind)));
            if (!c.accepted.isEmpty()) {
                QVERIFY2(rig.calls.contains(c.accepted), qPrintable(toText(c.kind)));
            }
        }
        // An activity no longer in the list opens nothing.
        Rig rig;
        DraftingCardKeys drafting;
        TodayCardActions actions(rig.env(), &drafting);
        AssistCardItem gone = card(Kind::overdueCheckin);
        gone.activityId = id;
        actions.openCard(gone);
        QVERIFY(rig.calls.isEmpty());
    }

    // A label joins the connection's name and the calendar's name. A blank calendar name, or one
    // equal to the connection's, leaves just the connection's name, so "Work" is not repeated.
    void calendarChoiceLabels() {
        Connection work;
        work.id = testing::idOf(2);
        work.name = QStringLiteral("Work");
        // No connection with this id is passed in. Such a channel is labelled with its own name,
        // or with the plain word "Calendar" when that name is blank.
        const QUuid elsewhere = testing::idOf(99);
        // Five of the eight channels qualify. Left out are the disabled one, the email one and the
        // one whose capability is spelled "Calendar", since the comparison is case-sensitive.
        const QList<Channel> channels = {
            channelOf(testing::idOf(10), work.id, QStringLiteral("calendar"),
                      QStringLiteral("Team calendar"), true),
            channelOf(testing::idOf(11), work.id, QStringLiteral("calendar"), QStringLiteral("  "),
                      true),
            channelOf(testing::idOf(12), work.id, QStringLiteral("calendar"),
                      QStringLiteral("Work"), true),
            channelOf(testing::idOf(13), elsewhere, QStringLiteral("calendar"), QStringLiteral(" "),
                      true),
            channelOf(testing::idOf(14), elsewhere, QStringLiteral("calendar"),
                      QStringLiteral("Home"), true),
            channelOf(testing::idOf(15), work.id, QStringLiteral("calendar"), QStringLiteral("Off"),
                      false),
            channelOf(testing::idOf(16), work.id, QStringLiteral("email"), QStringLiteral("Mail"),
                      true),
            channelOf(testing::idOf(17), work.id, QStringLiteral("Calendar"),
                      QStringLiteral("Caps"), true),
        };
        QStringList labels;
        for (const FocusHoldCalendar& c : calendarChoices(channels, {work})) {
            labels << c.label;
        }
        // The labels follow the order of the channels and are not sorted. The two entries reading
        // "Work" come from different channels, so equal labels are not merged.
        QCOMPARE(labels, (QStringList{QStringLiteral("Work \u00B7 Team calendar"),
                                      QStringLiteral("Work"), QStringLiteral("Work"),
                                      QStringLiteral("Calendar"), QStringLiteral("Home")}));
        // A connection alone gives no choice, because the list is built from channels.
        QVERIFY(calendarChoices({}, {work}).isEmpty());
    }
};

// Provides a main function with an event loop but no GUI, which the waiting checks need and which
// lets the tests run without a display. The moc file is included at the end because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TodayCardActionsTest)
#include "today_card_actions_test.moc"
