#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/sender_rows.hpp"
#include "live/change_center.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

using SweepVerb = SenderSweepIntent::Verb;
using SweepScope = SenderSweepIntent::Scope;

// The automation service as the rule creation sees it: runs the storage work at once and
// records what it was asked.
class RecordingRuleAutomation final : public SenderRuleAutomation {
  public:
    // Mirrors the contract of the interface: binding the same handle again leaves the generation
    // alone, and only another handle raises it. The call is recorded either way.
    void bind(const std::shared_ptr<corvanta_core::StorageHandle>& storage) override {
        calls << QStringLiteral("bind");
        if (storage.get() != bound) {
            bound = storage.get();
            ++generation;
        }
    }
    [[nodiscard]] std::uint64_t storageGeneration() const override { return generation; }
    // Runs the work in the caller before returning, so the returned future is already finished.
    // The hook runs after the work and before that return, which puts its effect between the save
    // and whatever the rule creation does next.
    QFuture<void> onAutomationQueue(std::function<void()> work) override {
        calls << QStringLiteral("save");
        work();
        if (afterSave) {
            afterSave();
        }
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> refresh(const std::shared_ptr<corvanta_core::StorageHandle>&) override {
        calls << QStringLiteral("refresh");
        return QtFuture::makeReadyFuture();
    }
    void runPass(bool force, const std::shared_ptr<corvanta_core::StorageHandle>&) override {
        calls << (force ? QStringLiteral("pass forced") : QStringLiteral("pass"));
    }

    QStringList calls;
    std::function<void()> afterSave;
    // Kept only to compare addresses; it does not own the handle and is never dereferenced.
    const void* bound = nullptr;
    std::uint64_t generation = 0;
};

// The time falls further back as the id grows: id 100 is stamped 700 seconds ago and id 105 is
// stamped 705 seconds ago, so every row lies in the past.
corvanta_core::Message senderMessage(int id, const char* sender) {
    corvanta_core::Message m = messageRow(id, kChannelA, nowSeconds() - 600 - id);
    m.sender = sender;
    return m;
}

}  // namespace

class SenderRowsTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::shared_ptr<RecordingRuleAutomation> automation_;

    testing::Account& started() {
        account_->seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            QVERIFY(db.upsert_messages(
                          {senderMessage(100, "News <news@shop.com>"),
                           senderMessage(101, "news@shop.com"), senderMessage(102, "NEWS@shop.com"),
                           senderMessage(103, "odd@%"), senderMessage(104, "other@shop%com")})
                        .has_value());
        });
        account_->senders->setSenderRuleAutomation(automation_);
        startAccount();
        return *account_;
    }

    // Gives the statuses in the order of the ids, with "(none)" for a message that is not stored,
    // so that a missing row fails the comparison instead of shortening the list. The list is
    // filled by reference, which relies on each write having ended when the call returns.
    QStringList statuses(std::initializer_list<int> ids) {
        QStringList out;
        for (int id : ids) {
            account_->write([&](const corvanta_core::StorageHandle& db) {
                const auto m = db.get_message(coreId(id));
                out << (m ? QString::fromStdString(m->status) : QStringLiteral("(none)"));
            });
        }
        return out;
    }

    // Closes and reopens the same user's store in one block on the queue, so no other queued work
    // sees it closed. The user is unchanged afterwards, but the open is a new one.
    void reconnect() {
        account_->dm->dbQueue().runSync([s = account_->service] {
            s->disconnect();
            s->connect(kUser);
        });
    }

  private slots:
    // Qt Test calls this before each test function and each data row, so recorded calls and a hook
    // set by one test do not reach the next.
    void init() {
        openAccount();
        automation_ = std::make_shared<RecordingRuleAutomation>();
    }
    void cleanup() { closeAccount(); }

    // The verb travels as an int because that needs no metatype of its own; the test casts it
    // back. An empty status stands for a filter that sets none.
    void intentFilters_data() {
        QTest::addColumn<int>("verb");
        QTest::addColumn<bool>("domain");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("unreadOnly");
        QTest::newRow("archive a sender")
            << int(SweepVerb::archive) << false << QStringLiteral("pending") << false;
        QTest::newRow("mark a domain read")
            << int(SweepVerb::markRead) << true << QString() << true;
        QTest::newRow("trash a sender") << int(SweepVerb::trash) << false << QString() << false;
    }
    // The filter of each verb and scope; the scope's text reaches the core unchanged, only
    // through its sender predicates.
    void intentFilters() {
        QFETCH(int, verb);
        QFETCH(bool, domain);
        QFETCH(QString, status);
        QFETCH(bool, unreadOnly);
        // The spaces and the capital are there on purpose: trimming or lower-casing in the filter
        // would show up in the comparison below.
        const QString value = QStringLiteral(" Shop.com ");
        const SenderSweepIntent intent(
            domain ? SweepScope::domain(value) : SweepScope::sender(value),
            static_cast<SweepVerb>(verb));
        const auto filter = intent.messageFilter(Instant{1234.5});
        QCOMPARE(filter.status ? QString::fromStdString(*filter.status) : QString(), status);
        QCOMPARE(filter.unread_only.value_or(false), unreadOnly);
        // The field must be unset, not set to false, when the verb does not ask for unread mail;
        // the line above cannot tell the two apart.
        QVERIFY(filter.unread_only.has_value() == unreadOnly);
        QCOMPARE(filter.exclude_deleted, std::optional<bool>(true));
        QCOMPARE(filter.visible_asof, std::optional<double>(1234.5));
        // Exactly one of the two sender predicates is set, so a sender sweep cannot widen to a
        // domain or the reverse.
        QCOMPARE(filter.sender_exact.has_value(), !domain);
        QCOMPARE(filter.sender_domain.has_value(), domain);
        QCOMPARE(QString::fromStdString(domain ? *filter.sender_domain : *filter.sender_exact),
                 value);
        // Limits from elsewhere would make the sweep cover less than its scope says, so none may
        // be set.
        QVERIFY(!filter.channel_id && !filter.thread_id && !filter.limit &&
                !filter.since_timestamp);
        // The same scope and verb asked for again make a different request.
        QVERIFY(intent.id != SenderSweepIntent(intent.scope, intent.verb).id);
    }

    // Values outside the unsigned 32-bit range stop at its ends. A plain conversion would wrap
    // instead: -5 would become 4294967291 and 5000000000 would become 705032704, both plausible
    // counts.
    void sweepCountsClamp() {
        QCOMPARE(clampSweepCount(-5), 0u);
        QCOMPARE(clampSweepCount(5'000'000'000LL), 4'294'967'295u);
        QCOMPARE(clampSweepCount(42), 42u);
    }

    // The confirmed count guards the sweep: a message arriving between the count and the
    // confirmation refuses it and nothing moves; counted again, it goes, and undoes once.
    void sweepRefusedWhenTheScopeChanged() {
        testing::Account& a = started();
        const SenderSweepIntent intent(SweepScope::sender(QStringLiteral("news@shop.com")),
                                       SweepVerb::archive);
        const qint64 counted = testing::awaited(a.senders->countSenderSweep(intent));
        QCOMPARE(counted, 3);
        // Adds a fourth match after the count, so the confirmed 3 no longer fits the scope.
        a.write([](const corvanta_core::StorageHandle& db) {
            QVERIFY(db.upsert_messages({senderMessage(105, "news@shop.com")}).has_value());
        });
        const SenderSweepExecution refused =
            testing::awaited(a.senders->executeSenderSweep(intent, counted));
        QVERIFY(!refused.sweepId);
        QCOMPARE(refused.affected, 0);
        QVERIFY2(
            refused.error && refused.error->contains(QStringLiteral(
                                 "sweep scope changed after confirmation (expected 3, found 4)")),
            qPrintable(refused.error.value_or(QString())));
        // The refusal covers the whole sweep: the three messages that were counted stay pending
        // along with the new one.
        QCOMPARE(statuses({100, 101, 102, 105}), QStringList(4, QStringLiteral("pending")));

        const qint64 recounted = testing::awaited(a.senders->countSenderSweep(intent));
        const SenderSweepExecution done =
            testing::awaited(a.senders->executeSenderSweep(intent, recounted));
        QVERIFY(done.sweepId && !done.error);
        QCOMPARE(done.affected, 4);
        QCOMPARE(statuses({100, 101, 102, 105}), QStringList(4, QStringLiteral("archived")));
        // The two senders outside the scope keep their status.
        QCOMPARE(statuses({103, 104}), QStringList(2, QStringLiteral("pending")));
        QVERIFY(testing::awaited(a.senders->undoSenderSweep(*done.sweepId)));
        // The journal entry can be undone once; asking again answers false and leaves the restored
        // messages as they are.
        QVERIFY(!testing::awaited(a.senders->undoSenderSweep(*done.sweepId)));
        QCOMPARE(statuses({100, 101, 102, 105}), QStringList(4, QStringLiteral("pending")));
    }

    // The inbox-wide sweep keeps to the confirmed count too, with the core's own words; a sweep
    // and its undo each tell every view that messages changed.
    void inboxSweepRefusedWhenTheScopeChangedAndAnnounced() {
        testing::Account& a = started();
        QStringList posts;
        // The observer appends to the local list by reference, which is why it is removed at the
        // end of the test.
        const auto token = ChangeCenter::shared().observe(
            changes::messagesUpdated, [&posts](const ChangeNotification& n) { posts << n.name; });
        InboxSweepScope scope;
        scope.filter.status = "pending";
        scope.filter.exclude_deleted = true;
        scope.filter.sender_exact = "news@shop.com";
        // The moment is fixed once in the scope, so the count and both executions use the same
        // bound and differ only by the added message.
        scope.filter.visible_asof = nowSeconds();
        const qint64 counted = testing::awaited(a.senders->countInboxSweep(scope));
        QCOMPARE(counted, 3);
        a.write([](const corvanta_core::StorageHandle& db) {
            QVERIFY(db.upsert_messages({senderMessage(105, "news@shop.com")}).has_value());
        });
        const SenderSweepExecution refused = testing::awaited(
            a.senders->executeInboxSweep(scope, corvanta_core::SweepOp::Archive, counted));
        QVERIFY(!refused.sweepId);
        QVERIFY2(
            refused.error && refused.error->contains(QStringLiteral(
                                 "sweep scope changed after confirmation (expected 3, found 4)")),
            qPrintable(refused.error.value_or(QString())));
        QCOMPARE(statuses({100, 101, 102, 105}), QStringList(4, QStringLiteral("pending")));
        // Lets a notification that is still waiting in the event loop arrive, so that the empty
        // list below means none was posted for the refused sweep.
        QCoreApplication::processEvents();
        QVERIFY(posts.isEmpty());

        const SenderSweepExecution done = testing::awaited(
            a.senders->executeInboxSweep(scope, corvanta_core::SweepOp::Archive, 4));
        QVERIFY(done.sweepId && !done.error);
        QCOMPARE(done.affected, 4);
        // The notification may come after the future has finished, so this waits for it rather
        // than checking at once.
        QTRY_COMPARE(posts.size(), 1);
        QVERIFY(testing::awaited(a.senders->undoSenderSweep(*done.sweepId)));
        QCOMPARE(statuses({100, 101, 102, 105}), QStringList(4, QStringLiteral("pending")));
        QTRY_COMPARE(posts.size(), 2);
        // An undo that finds nothing to undo announces nothing.
        QVERIFY(!testing::awaited(a.senders->undoSenderSweep(*done.sweepId)));
        // Without this turn of the event loop a late third post would go unnoticed.
        QCoreApplication::processEvents();
        QCOMPARE(posts.size(), 2);
        ChangeCenter::shared().remove(token);
    }

    // Sender values are bound, never patterns: the domain "%" is that text only.
    void domainIsMatchedLiterally() {
        testing::Account& a = started();
        const auto count = [&](const char* domain) {
            return testing::awaited(a.senders->countSenderSweep(SenderSweepIntent(
                SweepScope::domain(QString::fromLatin1(domain)), SweepVerb::trash)));
        };
        // As a LIKE pattern "%" would match the domains of all five messages; as text it matches
        // only odd@%. In the same way "shop%com" would give 4 as a pattern, and "_hop.com" would
        // give 3.
        QCOMPARE(count("%"), 1);
        QCOMPARE(count("shop%com"), 1);
        QCOMPARE(count("shop.com"), 3);
        QCOMPARE(count("_hop.com"), 0);
        // An address from a header is matched exactly: "odd@%" is only itself.
        const auto sender = [&](const char* address) {
            return testing::awaited(a.senders->countSenderSweep(SenderSweepIntent(
                SweepScope::sender(QString::fromLatin1(address)), SweepVerb::trash)));
        };
        QCOMPARE(sender("odd@%"), 1);
        // Read as patterns, "%@%" would match all five messages and "news@shop_com" would match
        // three.
        QCOMPARE(sender("%@%"), 0);
        QCOMPARE(sender("news@shop_com"), 0);
    }

    // Closes the store under a started account. Counts answer 0, undo false and lists empty, while
    // a sweep and a rule creation each carry a text of their own; the two texts differ by one
    // word.
    void closedStorageAnswersNeutrally() {
        testing::Account& a = started();
        a.dm->dbQueue().runSync([s = a.service] { s->disconnect(); });
        const SenderSweepIntent intent(SweepScope::sender(QStringLiteral("news@shop.com")),
                                       SweepVerb::archive);
        QCOMPARE(testing::awaited(a.senders->countSenderSweep(intent)), 0);
        QCOMPARE(testing::awaited(a.senders->executeSenderSweep(intent, 3)),
                 SenderSweepExecution::failure(QStringLiteral("Local storage is not ready.")));
        QVERIFY(!testing::awaited(a.senders->undoSenderSweep(QStringLiteral("x"))));
        QVERIFY(testing::awaited(a.senders->querySenderRules()).isEmpty());
        QCOMPARE(
            testing::awaited(a.senders->createSenderRule(QStringLiteral("a@b.c"), false,
                                                         QStringLiteral("archive"))),
            SenderRuleCreationOutcome::failed(QStringLiteral("Local storage is not ready yet.")));
    }

    // A standing rule: lower-cased, named for its verb and target, retroactive, evaluated at
    // once when new; the same rule again is found, not written twice.
    void senderRules() {
        testing::Account& a = started();
        // Reads the stored rules afresh on each call, so the sizes below reflect what was written
        // and not what the outcome claims.
        const auto rules = [&] {
            std::vector<corvanta_core::AutomationRule> out;
            a.write(
                [&](const corvanta_core::StorageHandle& db) { out = *db.list_automation_rules(); });
            return out;
        };
        QCOMPARE(testing::awaited(a.senders->createSenderRule(QStringLiteral("News@Shop.com"),
                                                              false, QStringLiteral("archive"))),
                 SenderRuleCreationOutcome::created());
        // The whole list is compared because the order matters: the service is bound before the
        // save, and the pass starts only after the refresh has reloaded the rules.
        QCOMPARE(automation_->calls,
                 (QStringList{QStringLiteral("bind"), QStringLiteral("save"),
                              QStringLiteral("refresh"), QStringLiteral("pass forced")}));
        QCOMPARE(rules().size(), 1u);
        const auto rule = rules().front();
        QCOMPARE(rule.name, "Archive messages from news@shop.com");
        QCOMPARE(rule.action_params, R"({"retroactive":true})");
        QCOMPARE(rule.source, "sender_command_center");
        QVERIFY(QString::fromStdString(rule.conditions).contains(QStringLiteral("news@shop.com")));

        // Cleared so that the check below sees only the calls of the second creation.
        automation_->calls.clear();
        QCOMPARE(testing::awaited(a.senders->createSenderRule(QStringLiteral("news@shop.com"),
                                                              false, QStringLiteral("archive"))),
                 SenderRuleCreationOutcome::alreadyExists());
        // A rule that already exists brings no new retroactive work, so no pass is forced.
        QVERIFY(!automation_->calls.contains(QStringLiteral("pass forced")));

        QCOMPARE(testing::awaited(a.senders->createSenderRule(QStringLiteral("Shop.COM"), true,
                                                              QStringLiteral("mark_read"))),
                 SenderRuleCreationOutcome::created());
        const auto both = rules();
        // Two rules after three creations: the repeated one added no row.
        QCOMPARE(both.size(), 2u);
        // Searches by content, so the test does not depend on the order in which the rules are
        // listed.
        QVERIFY(std::any_of(both.cbegin(), both.cend(), [](const auto& r) {
            return r.name == "Mark read messages from @shop.com" && r.action == "mark_read";
        }));
    }

    // The rule's steps ask the queue and come back when it answers: with the queue held by a
    // long write the call returns at once, and the rule is made once the write ends.
    void ruleCreationDoesNotWaitForTheQueue() {
        testing::Account& a = started();
        constexpr int kHeldMs = 3000;
        // Declared outside the block so that it can be awaited once the hold has gone.
        QFuture<SenderRuleCreationOutcome> outcome;
        {
            testing::TimedQueueHold hold(*a.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            outcome = a.senders->createSenderRule(QStringLiteral("news@shop.com"), false,
                                                  QStringLiteral("archive"));
            // A third of the hold, 1000 ms, leaves room for a slow machine while still being far
            // below the 3000 ms a blocking call would take.
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            // Shows that the hold was still in force, so the quick return was not simply a
            // finished creation.
            QVERIFY(!outcome.isFinished());
        }
        QCOMPARE(testing::awaited(outcome), SenderRuleCreationOutcome::created());
        QCOMPARE(automation_->calls,
                 (QStringList{QStringLiteral("bind"), QStringLiteral("save"),
                              QStringLiteral("refresh"), QStringLiteral("pass forced")}));
    }

    // A blank sender or domain is refused before anything is written or asked.
    void blankRuleTargetIsRefused_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("domain");
        QTest::newRow("empty sender") << QString() << false;
        // Only white space, which has a length but still counts as blank.
        QTest::newRow("blank domain") << QStringLiteral(" \t\n") << true;
    }
    void blankRuleTargetIsRefused() {
        QFETCH(QString, value);
        QFETCH(bool, domain);
        testing::Account& a = started();
        const auto outcome =
            testing::awaited(a.senders->createSenderRule(value, domain, QStringLiteral("archive")));
        QCOMPARE(outcome.kind, SenderRuleCreationOutcome::Kind::failed);
        QVERIFY(!outcome.message.isEmpty());
        // Not even the bind may have happened.
        QVERIFY(automation_->calls.isEmpty());
        a.write([](const corvanta_core::StorageHandle& db) {
            QVERIFY(db.list_automation_rules()->empty());
        });
    }

    // A sweep, its count or its undo asked for while one account was open and run once the
    // database holds another touches nothing there: the next account, seeded with messages
    // the sweep's scope matches, keeps them as they were, and an undo finds nothing to undo.
    void sweepsKeepToTheAccountTheyWereAskedFor() {
        testing::Account& a = started();
        const SenderSweepIntent intent(SweepScope::sender(QStringLiteral("news@shop.com")),
                                       SweepVerb::archive);
        // Makes a real journal entry in the first account, whose id the last part of the test
        // tries to undo.
        const SenderSweepExecution inA = testing::awaited(a.senders->executeSenderSweep(intent, 3));
        QVERIFY(inA.sweepId && !inA.error);

        // The switch runs on the queue, as an account change's close and reopen do; the
        // manager has not been told, so the calls below are asked for the first account.
        const QUuid other = *parseUuid(QStringLiteral("1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));
        a.dm->dbQueue().runSync([s = a.service, other] { s->connect(other); });
        // The same ids and sender as in the first account, so a sweep that ran here would find
        // exactly the 3 messages confirmed and would not be stopped by the count.
        a.write([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            QVERIFY(db.upsert_messages({senderMessage(100, "news@shop.com"),
                                        senderMessage(101, "news@shop.com"),
                                        senderMessage(102, "news@shop.com")})
                        .has_value());
        });

        // Three messages match in the open database, so 0 can only come from the account check.
        QCOMPARE(testing::awaited(a.senders->countSenderSweep(intent)), 0);
        const SenderSweepExecution bySender =
            testing::awaited(a.senders->executeSenderSweep(intent, 3));
        QVERIFY(!bySender.sweepId && bySender.error);
        QCOMPARE(bySender.affected, 0);
        const SenderSweepExecution wide = testing::awaited(a.senders->executeInboxSweep(
            InboxSweepScope{intent.messageFilter(Instant{nowSeconds()})},
            corvanta_core::SweepOp::Archive, 3));
        QVERIFY(!wide.sweepId && wide.error);
        QCOMPARE(statuses({100, 101, 102}), QStringList(3, QStringLiteral("pending")));

        // Back on the first account's file, but a later open of it: still not the one asked.
        a.dm->dbQueue().runSync([s = a.service] {
            s->disconnect();
            s->connect(kUser);
        });
        QVERIFY(!testing::awaited(a.senders->undoSenderSweep(*inA.sweepId)));
        // Archived shows both that the first account's file is open again, as the other one holds
        // these ids as pending, and that the undo changed nothing.
        QCOMPARE(statuses({100, 101, 102}), QStringList(3, QStringLiteral("archived")));
    }

    // An account change while the rule is saved is reported, though the save went through.
    void accountChangeDuringTheSave() {
        testing::Account& a = started();
        // The reopening runs synchronously inside the save step, so it is complete before the
        // creation learns that the save has ended.
        automation_->afterSave = [this] { reconnect(); };
        QCOMPARE(testing::awaited(a.senders->createSenderRule(QStringLiteral("x@y.z"), false,
                                                              QStringLiteral("archive"))),
                 SenderRuleCreationOutcome::failed(QStringLiteral(
                     "The active account changed before the rule finished saving.")));
        // No pass may start over storage that has been reopened since the request.
        QVERIFY(!automation_->calls.contains(QStringLiteral("pass forced")));
    }
};

// Supplies an event loop without a GUI application, which the queued answers and notifications
// need. The moc include that follows is required because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(SenderRowsTest)
#include "sender_rows_test.moc"
