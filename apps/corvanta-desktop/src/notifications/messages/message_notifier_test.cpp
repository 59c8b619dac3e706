#include <QTemporaryDir>
#include <QTest>

#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "notifications/messages/message_notifier.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/quiet_hours.hpp"

using namespace corvanta::desktop;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<corvanta::desktop::FocusMessageFilter>)
Q_DECLARE_METATYPE(corvanta::desktop::UnreadSnapshot)

namespace {

QUuid notifierId(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

UnreadSnapshot notifierSnapshot(int n, std::optional<QString> sender = std::nullopt,
                                std::optional<QString> slug = std::nullopt) {
    return {.id = notifierId(n),
            .senderEmail = sender,
            .senderDisplay = MessageNotifier::senderDisplayName(sender),
            .title = QStringLiteral("Subject %1").arg(n),
            .preview = QStringLiteral("Preview %1").arg(n),
            .providerSlug = std::move(slug)};
}

QList<UnreadSnapshot> notifierRange(int from, int count,
                                    std::optional<QUuid> channel = std::nullopt) {
    QList<UnreadSnapshot> out;
    for (int i = from; i < from + count; ++i) {
        out.append(notifierSnapshot(i));
        out.back().channelId = channel;
    }
    return out;
}

// Records what reaches the desktop's notification service; accepts every add at once.
class NotifierCenter final : public NotificationCenter {
  public:
    QList<NotificationRequest> added;
    QList<NotificationCategory> categories;

    void add(const NotificationRequest& r, Completion done) override {
        added.append(r);
        done(std::nullopt);
    }
    void removePending(const QStringList&) override {}
    void removeDelivered(const QStringList&) override {}
    QList<NotificationRequest> pendingRequests() const override { return {}; }
    QList<NotificationRequest> deliveredRequests() const override { return {}; }
    void setCategories(const QList<NotificationCategory>& c) override { categories = c; }

    [[nodiscard]] QStringList identifiers() const {
        QStringList out;
        for (const auto& r : added) {
            out.append(r.identifier);
        }
        return out;
    }
};

// The notifier over a recording centre, a hand-driven clock, scratch user defaults and an
// unread store whose reads the test answers (as the database queue would, later).
struct NotifierRig final : MessageNotifierSources {
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    ChangeCenter changes;
    ManualScheduler scheduler;
    NotifierCenter center;
    NotificationDelivery delivery{center, scheduler};
    QList<UnreadSnapshot> unread;
    QSet<QUuid> caughtUp;
    std::optional<QString> failWith;
    QList<MessageNotifier::UnreadDone> reads;
    int readCount = 0;
    QSet<QString> archived;
    QStringList log;
    Instant now{0};
    // Each read waits in `reads` for the test's answer.
    void fetchUnread(UnreadDone done) override {
        ++readCount;
        reads.append(std::move(done));
    }
    QSet<QString> autoArchivedSenderAddresses() override { return archived; }
    MessageNotifier notifier{
        *this, MessageNotifier::Options{.delivery = &delivery,
                                        .scheduler = &scheduler,
                                        .settings = &settings,
                                        .changes = &changes,
                                        .now = [this] { return now; },
                                        .calendar = [] { return Calendar{}; },
                                        .log = [this](const QString& line) { log.append(line); }}};

    [[nodiscard]] UnreadInbox inbox() const {
        return {.unread = unread, .caughtUpChannels = caughtUp};
    }
    // Answers every outstanding read with the store as it is now.
    void answerReads() {
        while (!reads.isEmpty()) {
            auto done = reads.takeFirst();
            done(failWith ? UnreadRead(std::unexpected(*failWith)) : UnreadRead(inbox()));
        }
    }
    // Arms and takes the baseline of what is unread.
    void armWith(const QList<UnreadSnapshot>& baseline) {
        unread = baseline;
        notifier.arm();
        scheduler.advanceTo(scheduler.now() + MessageNotifier::kArmDelay);
        answerReads();
    }
    // A change batch arrives and its read is answered.
    void changeTo(const QList<UnreadSnapshot>& nowUnread) {
        unread = nowUnread;
        notifier.noteMessagesChanged();
        answerReads();
    }
    // Lets the transient queue show (and dismiss) everything queued.
    void drainQueue() { scheduler.advanceTo(scheduler.now() + milliseconds(600'000)); }
};

}  // namespace

class MessageNotifierTest : public QObject {
    Q_OBJECT

  private slots:
    // Arming takes the baseline after two seconds and registers the message category; what is
    // already unread, or arrives while arming, never notifies.
    void baselineIsSilent() {
        NotifierRig rig;
        rig.armWith(notifierRange(0, 10));
        QVERIFY(rig.notifier.isArmed());
        QCOMPARE(rig.log, QStringList{"[MessageNotifier] armed (baseline: 10 unread)"});
        QCOMPARE(rig.center.categories.size(), 1);
        QCOMPARE(rig.center.categories.front().identifier, "CORVANTA_MESSAGE");
        rig.changeTo(notifierRange(0, 10));
        rig.drainQueue();
        QVERIFY(rig.center.added.isEmpty());

        // One second into a new arming a message arrives: the change joins the baseline.
        rig.notifier.arm();
        rig.scheduler.advanceTo(rig.scheduler.now() + milliseconds(1000));
        rig.changeTo(notifierRange(0, 11));
        QVERIFY(!rig.notifier.isArmed());
        rig.scheduler.advanceTo(rig.scheduler.now() + milliseconds(1000));
        rig.answerReads();
        QVERIFY(rig.notifier.isArmed());
        rig.changeTo(notifierRange(0, 11));
        rig.drainQueue();
        QVERIFY(rig.center.added.isEmpty());
    }

    // Up to three new messages give one notice each; more give one summary.
    void newArrivals_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("summary");
        QTest::newRow("two") << 2 << false;
        QTest::newRow("three") << 3 << false;
        QTest::newRow("four") << 4 << true;
    }
    void newArrivals() {
        QFETCH(int, count);
        QFETCH(bool, summary);
        NotifierRig rig;
        rig.armWith(notifierRange(0, 10));
        rig.changeTo(notifierRange(0, 10 + count));
        rig.drainQueue();
        QCOMPARE(rig.log.last(),
                 QStringLiteral("[MessageNotifier] %1 new unread message(s)").arg(count));
        if (summary) {
            QCOMPARE(rig.center.added.size(), 1);
            const auto& r = rig.center.added.front();
            QVERIFY(r.identifier.startsWith("corvanta.message.summary."));
            QVERIFY(parseUuid(r.identifier.mid(25)).has_value());
            QCOMPARE(r.title, "New messages");
            QCOMPARE(r.body, QStringLiteral("You have %1 new messages.").arg(count));
            QCOMPARE(r.categoryIdentifier, QString());
            QCOMPARE(r.threadIdentifier, "corvanta-messages");
            QCOMPARE(r.userInfo, (QVariantMap{{"type", "new_message"}}));
            return;
        }
        QStringList expected;
        for (int i = 10; i < 10 + count; ++i) {
            expected.append("corvanta.message." + uuidUpper(notifierId(i)));
        }
        QCOMPARE(rig.center.identifiers(), expected);
        for (const auto& r : rig.center.added) {
            QCOMPARE(r.categoryIdentifier, "CORVANTA_MESSAGE");
            QCOMPARE(r.threadIdentifier, "corvanta-messages");
            QCOMPARE(r.userInfo.value("type"), "new_message");
        }
        // Announced once: the same unread set again, or one read and unread again, is silent.
        rig.changeTo(notifierRange(0, 9 + count));
        rig.changeTo(notifierRange(0, 10 + count));
        rig.drainQueue();
        QCOMPARE(rig.center.added.size(), count);
    }

    // What holds new messages back: quiet hours count them, the Focus filter and archive rules
    // drop them, the setting switches showing off. Every one of them is seen all the same.
    void heldBack() {
        {
            NotifierRig rig;
            rig.settings.setValue("notificationQuietHoursEnabled", true);
            rig.settings.setValue("notificationQuietHoursStartMinutes", 0);
            rig.settings.setValue("notificationQuietHoursEndMinutes", 60);  // UTC 00:00-01:00
            int posts = 0;
            rig.changes.observe(kQuietHoursHeldArrivalsChanged,
                                [&posts](const ChangeNotification&) { ++posts; });
            rig.armWith(notifierRange(0, 10));
            rig.changeTo(notifierRange(0, 13));
            rig.drainQueue();
            QVERIFY(rig.center.added.isEmpty());
            QCOMPARE(NotificationQuietHours(rig.settings, nullptr).heldArrivals(), 3);
            QCOMPARE(posts, 1);
            QCOMPARE(rig.notifier.seenUnreadIDs().size(), 13);
            rig.now = Instant{3600};  // quiet hours over: the held ones stay seen
            rig.changeTo(notifierRange(0, 13));
            rig.drainQueue();
            QVERIFY(rig.center.added.isEmpty());
        }
        {
            NotifierRig rig;
            rig.settings.setValue("notificationsEnabled", false);
            rig.armWith(notifierRange(0, 1));
            rig.changeTo(notifierRange(0, 3));
            rig.drainQueue();
            QVERIFY(rig.center.added.isEmpty());
            QCOMPARE(rig.log.size(), 1);  // the armed line only
            QCOMPARE(NotificationQuietHours(rig.settings, nullptr).heldArrivals(), 0);
            rig.settings.setValue("notificationsEnabled", true);
            rig.changeTo(notifierRange(0, 3));
            rig.drainQueue();
            QVERIFY(rig.center.added.isEmpty());
        }
    }

    // Per message: which ones a Focus filter or an archive rule lets through.
    void filters_data() {
        QTest::addColumn<std::optional<FocusMessageFilter>>("focus");
        QTest::addColumn<QSet<QString>>("archived");
        QTest::addColumn<QList<UnreadSnapshot>>("arriving");
        QTest::addColumn<QList<int>>("shown");
        const QSet<QString> noRules;
        const QSet<QString> annRule{"ann@example.com"};
        QTest::newRow("muted source: filter silences everything")
            << std::optional(FocusMessageFilter{true, std::nullopt}) << noRules
            << QList{notifierSnapshot(20, std::nullopt, "gmail")} << QList<int>{};
        QTest::newRow("allowed slug: upper case passes, no slug or another does not")
            << std::optional(FocusMessageFilter{false, QSet<QString>{"gmail"}}) << noRules
            << QList{notifierSnapshot(20, std::nullopt, "Gmail"), notifierSnapshot(21),
                     notifierSnapshot(22, std::nullopt, "slack"),
                     notifierSnapshot(23, std::nullopt, "")}
            << QList<int>{20};
        QTest::newRow("auto-archived sender, any case, bracketed or bare")
            << std::optional<FocusMessageFilter>() << annRule
            << QList{notifierSnapshot(20, "Ann Lee <ANN@Example.com>"),
                     notifierSnapshot(21, " ann@example.com\n"),
                     notifierSnapshot(22, "Bob <bob@example.com>")}
            << QList<int>{22};
        QTest::newRow("a rule value without @ never matches")
            << std::optional<FocusMessageFilter>() << QSet<QString>{"ann"}
            << QList{notifierSnapshot(20, "ann")} << QList<int>{20};
    }
    void filters() {
        QFETCH(std::optional<FocusMessageFilter>, focus);
        QFETCH(QSet<QString>, archived);
        QFETCH(QList<UnreadSnapshot>, arriving);
        QFETCH(QList<int>, shown);
        NotifierRig rig;
        if (focus) {
            FocusFilterStore(rig.settings, nullptr).save(*focus);
        }
        rig.archived = archived;
        rig.armWith(notifierRange(0, 2));
        rig.changeTo(notifierRange(0, 2) + arriving);
        rig.drainQueue();
        QStringList expected;
        for (int n : shown) {
            expected.append("corvanta.message." + uuidUpper(notifierId(n)));
        }
        QCOMPARE(rig.center.identifiers(), expected);
        QCOMPARE(rig.notifier.seenUnreadIDs().size(), 2 + arriving.size());
        // Filtered ones stay silent once the filter is gone.
        FocusFilterStore(rig.settings, nullptr).save({});
        rig.archived.clear();
        rig.changeTo(notifierRange(0, 2) + arriving);
        rig.drainQueue();
        QCOMPARE(rig.center.identifiers(), expected);
    }

    // A failed read is no empty inbox: the baseline stays and nothing is announced.
    void failedReadIsSilent() {
        NotifierRig rig;
        rig.armWith(notifierRange(0, 10));
        rig.failWith = QStringLiteral("database is locked");
        rig.changeTo(notifierRange(0, 12));
        rig.drainQueue();
        QVERIFY(rig.center.added.isEmpty());
        QCOMPARE(rig.notifier.seenUnreadIDs().size(), 10);
        QCOMPARE(rig.log.last(),
                 "[MessageNotifier] unread read failed, nothing announced: database is locked");
        QVERIFY(!rig.notifier.isEvaluating());
        // The next good read finds the two new ones only, not twelve.
        rig.failWith.reset();
        rig.changeTo(notifierRange(0, 12));
        rig.drainQueue();
        QCOMPARE(rig.center.added.size(), 2);

        // A re-arming whose baseline read fails keeps the old baseline.
        rig.failWith = QStringLiteral("disk I/O error");
        rig.armWith(notifierRange(0, 20));
        QVERIFY(!rig.notifier.isArmed());
        QCOMPARE(rig.notifier.seenUnreadIDs().size(), 12);
    }

    // A failed baseline leaves the notifier unarmed (no empty baseline); the next change's
    // read that succeeds takes the baseline and completes the arming.
    void failedBaselineKeepsArmingOpen() {
        NotifierRig rig;
        rig.failWith = QStringLiteral("no account database");
        rig.armWith(notifierRange(0, 3000));
        QVERIFY(!rig.notifier.isArmed());
        QVERIFY(rig.notifier.seenUnreadIDs().isEmpty());
        QCOMPARE(rig.log.last(),
                 "[MessageNotifier] unread read failed, baseline kept: no account database");
        rig.changeTo(notifierRange(0, 3000));
        QVERIFY(!rig.notifier.isArmed());
        rig.failWith.reset();
        rig.changeTo(notifierRange(0, 3000));
        QVERIFY(rig.notifier.isArmed());
        QCOMPARE(rig.log.last(), "[MessageNotifier] armed (baseline: 3000 unread)");
        rig.changeTo(notifierRange(0, 3001));
        rig.drainQueue();
        QCOMPARE(rig.center.added.size(), 1);
    }

    // Changes during an evaluation cause exactly one more pass; arm and reset overtake a
    // running read, whose answer then changes nothing.
    void evaluationOrdering() {
        NotifierRig rig;
        rig.armWith(notifierRange(0, 1));
        rig.unread = notifierRange(0, 2);
        const int before = rig.readCount;
        rig.notifier.noteMessagesChanged();
        for (int i = 0; i < 5; ++i) {
            rig.notifier.noteMessagesChanged();
        }
        QCOMPARE(rig.readCount - before, 1);
        rig.reads.takeFirst()(UnreadRead(rig.inbox()));
        QCOMPARE(rig.readCount - before, 2);
        rig.answerReads();
        QCOMPARE(rig.readCount - before, 2);
        QVERIFY(!rig.notifier.isEvaluating());

        // Sign-out while a read runs: its late answer announces nothing.
        rig.unread = notifierRange(0, 5);
        rig.notifier.noteMessagesChanged();
        rig.notifier.reset();
        rig.answerReads();
        rig.drainQueue();
        QCOMPARE(rig.center.added.size(), 1);
        QVERIFY(rig.notifier.seenUnreadIDs().isEmpty());

        // Sign-out during the two-second wait: the arming ends without arming.
        rig.notifier.arm();
        rig.notifier.reset();
        rig.scheduler.advanceTo(rig.scheduler.now() + milliseconds(5000));
        QVERIFY(rig.reads.isEmpty());
        QVERIFY(!rig.notifier.isArmed());
    }

    void senderDisplayNames_data() {
        QTest::addColumn<std::optional<QString>>("sender");
        QTest::addColumn<QString>("display");
        QTest::newRow("absent") << std::optional<QString>() << "New message";
        QTest::newRow("empty") << std::optional<QString>("") << "New message";
        QTest::newRow("name and address")
            << std::optional<QString>("Ann Lee <ann@x.com>") << "Ann Lee";
        QTest::newRow("bare address")
            << std::optional<QString>("ann.lee_smith@x.com") << "Ann Lee Smith";
        QTest::newRow("rest of word kept")
            << std::optional<QString>("mcDonald-ann@x.com") << "McDonald Ann";
        QTest::newRow("only separators") << std::optional<QString>("._@x.com") << "._@x.com";
        QTest::newRow("no address") << std::optional<QString>("support") << "support";
        // A name that spells someone else's address shows the real one.
        QTest::newRow("impersonating name")
            << std::optional<QString>(
                   R"("Amara Zimmermann <amara.zimmermann@example.org>" <attacker@evil.test>)")
            << "attacker@evil.test";
        QTest::newRow("markup in quotes")
            << std::optional<QString>(R"("<b>Evil</b> <img src=x>" <evil@evil.test>)")
            << "<b>Evil</b> <img src=x>";
        QTest::newRow("line break in name")
            << std::optional<QString>("\"Ann\r\nLee\" <ann@x.com>") << "Ann Lee";
    }
    void senderDisplayNames() {
        QFETCH(std::optional<QString>, sender);
        QFETCH(QString, display);
        QCOMPARE(MessageNotifier::senderDisplayName(sender), display);
    }

    void messageRequestTexts_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("body");
        QTest::newRow("both") << "Lunch"
                              << "At noon?"
                              << "Lunch"
                              << "At noon?";
        QTest::newRow("preview repeats title") << "Hello"
                                               << "hello"
                                               << ""
                                               << "Hello";
        QTest::newRow("differs in accents only") << "Café"
                                                 << "CAFE"
                                                 << ""
                                                 << "Café";
        QTest::newRow("empty preview") << "Hello"
                                       << ""
                                       << ""
                                       << "Hello";
        QTest::newRow("markup stripped") << "<b>Hi</b>  there"
                                         << "<p>a&amp;b</p>"
                                         << "Hi there"
                                         << "a&b";
        QTest::newRow("title only markup") << "<br>"
                                           << "Body"
                                           << "New message"
                                           << "Body";
    }
    void messageRequestTexts() {
        QFETCH(QString, title);
        QFETCH(QString, preview);
        QFETCH(QString, subtitle);
        QFETCH(QString, body);
        UnreadSnapshot snap = notifierSnapshot(1, "Ann <ann@x.com>", "gmail");
        snap.title = title;
        snap.preview = preview;
        const auto r = MessageNotifier::makeMessageRequest(snap);
        QCOMPARE(r.title, "Ann");
        QCOMPARE(r.subtitle, subtitle);
        QCOMPARE(r.body, body);
        QCOMPARE(r.identifier, "corvanta.message." + uuidUpper(snap.id));
        QCOMPARE(r.userInfo, (QVariantMap{{"type", "new_message"},
                                          {"messageId", uuidUpper(snap.id)},
                                          {"richAttachmentProviderSlug", "gmail"}}));
        QVERIFY(!r.trigger && !r.interruptionLevel);
    }

    void longTextsAreCut() {
        UnreadSnapshot snap = notifierSnapshot(1);
        snap.title = QString(200, u'a');
        snap.preview = QString(300, u'b');
        const auto r = MessageNotifier::makeMessageRequest(snap);
        QCOMPARE(r.subtitle, QString(160, u'a') + "...");
        QCOMPARE(r.body, QString(240, u'b') + "...");
        QVERIFY(!r.userInfo.contains("richAttachmentProviderSlug"));
    }

    // A mailbox connected while armed: what its first sync brings in, page by page and in the
    // pass that finishes it, is history; mail after that is new, one notice each, even when the
    // channel had no unread mail at the read that found it caught up. A channel already caught
    // up at the baseline notifies from its next message on.
    void aChannelsFirstSyncIsHistory() {
        NotifierRig rig;
        const QUuid settled = notifierId(900);
        const QUuid fresh = notifierId(901);
        rig.caughtUp = {settled};
        rig.armWith(notifierRange(0, 2, settled));
        QList<UnreadSnapshot> unread = notifierRange(0, 2, settled);
        // Two pages of the new mailbox, then the pass that completes its first sync.
        for (const auto& [from, caughtUp] : {std::pair{100, false}, {200, false}, {300, true}}) {
            unread += notifierRange(from, 40, fresh);
            if (caughtUp) {
                rig.caughtUp.insert(fresh);
            }
            rig.changeTo(unread);
        }
        rig.drainQueue();
        QCOMPARE(rig.center.identifiers(), QStringList{});
        // Everything is read; then one message arrives in each mailbox.
        rig.changeTo({});
        unread = {notifierSnapshot(400), notifierSnapshot(401)};
        unread[0].channelId = fresh;
        unread[1].channelId = settled;
        rig.changeTo(unread);
        rig.drainQueue();
        QCOMPARE(rig.center.identifiers(),
                 (QStringList{"corvanta.message." + uuidUpper(notifierId(400)),
                              "corvanta.message." + uuidUpper(notifierId(401))}));
    }

    // The slug comes through the channel's connection; no channel, an unknown channel or
    // connection give none. An empty title reads "New message".
    void snapshotsFromRows() {
        Connection gmail;
        gmail.id = notifierId(90);
        gmail.source.slug = "gmail";
        Channel mail;
        mail.id = notifierId(80);
        mail.connectionId = gmail.id;
        Channel orphan;
        orphan.id = notifierId(81);
        orphan.connectionId = notifierId(99);
        QList<Message> messages(4);
        for (int i = 0; i < 4; ++i) {
            messages[i].id = notifierId(i);
        }
        messages[0].channelId = mail.id;
        messages[0].sender = "Ann <ann@x.com>";
        messages[0].title = "Hi";
        messages[1].channelId = orphan.id;
        messages[2].channelId = notifierId(82);
        const auto snaps = MessageNotifier::unreadSnapshots(messages, {gmail}, {mail, orphan});
        QCOMPARE(snaps.size(), 4);
        QCOMPARE(snaps[0].providerSlug, std::optional<QString>("gmail"));
        QCOMPARE(snaps[0].channelId, std::optional<QUuid>(mail.id));
        QCOMPARE(snaps[0].senderDisplay, "Ann");
        QCOMPARE(snaps[0].title, "Hi");
        for (int i = 1; i < 4; ++i) {
            QCOMPARE(snaps[i].providerSlug, std::nullopt);
            QCOMPARE(snaps[i].title, "New message");
        }
    }
};

QTEST_GUILESS_MAIN(MessageNotifierTest)
#include "message_notifier_test.moc"
