/*
 * Checks which notifications are posted, when and with what user info, by comparing short text
 * results. A Recorder owns a centre and a hand-moved clock; a script feeds batches to a
 * SyncChangeCoalescer that is given both, and the posts come back stamped with the clock's
 * milliseconds. The scripts advance the clock themselves, so window ends are exact. Triage keys
 * and menu commands need no centre: they are tested as functions from input to an optional
 * notification. The remaining tests cover the user info of the application's own writes and the
 * order of the full-load announcement.
 */
#include <QStringList>
#include <QTest>
#include <algorithm>

#include "data/change_names.hpp"
#include "data/sync_change_coalescer.hpp"
#include "data/triage_keys.hpp"

using namespace corvanta::desktop;
using std::chrono::milliseconds;

namespace {

// Letters stand for fixed row ids in the scripts below; "?" for a text that is no UUID.
QString idText(QChar letter) {
    if (letter == u'?') {
        return QStringLiteral("not-a-uuid");
    }
    // 'A' gives 1, padded to eight decimal digits: 00000001-0000-4000-8000-000000000000. 'J' gives
    // a first group of 00000010.
    const int n = letter.unicode() - u'A' + 1;
    return QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QChar(u'0'));
}

QStringList idTexts(const QString& letters) {
    QStringList out;
    for (QChar c : letters) {
        out << idText(c);
    }
    return out;
}

// The letters of a set of ids, sorted; "*" when the key is absent.
QString lettersOf(const ChangeNotification& n, const QString& key) {
    // A set that is present but empty yields an empty text, which keeps it apart from "*".
    const auto set = uuidSet(n, key);
    if (!set) {
        return QStringLiteral("*");
    }
    QString out;
    // Walking the letters in order sorts the result whatever the order of the set. Ids beyond J
    // would not show, so a script that needs more letters must widen this range.
    for (QChar c = u'A'; c <= u'J'; c = QChar(c.unicode() + 1)) {
        if (set->contains(QUuid::fromString(idText(c)))) {
            out += c;
        }
    }
    return out;
}

// Records every post of the names it watches as "<ms> <name> <ids>/<channel ids>".
struct Recorder {
    // Both are handed to the coalescer under test, so a post is stamped by the same clock that
    // ends the window.
    ChangeCenter center;
    ManualScheduler clock;
    QStringList posts;
    QStringList origins;

    explicit Recorder(const QStringList& names) {
        for (const QString& name : names) {
            // The observer captures `this`, so a Recorder has to stay where it was built; the
            // tests keep it as a local.
            center.observe(name, [this](const ChangeNotification& n) {
                posts << QStringLiteral("%1 %2 %3/%4")
                             .arg(clock.now().count())
                             .arg(n.name, lettersOf(n, changes::touchedIdsKey),
                                  lettersOf(n, changes::touchedChannelIdsKey));
                origins << n.userInfo.value(changes::originKey).toString();
            });
        }
    }
};

// Also holds names that the scripts expect never to be posted, such as those of sources,
// capabilities and activity groups: without an observer, a wrong post of one would go unseen.
const QStringList kWatched{changes::messagesUpdated,      changes::activitiesUpdated,
                           changes::contactsUpdated,      changes::activityGroupsUpdated,
                           changes::sourcesUpdated,       changes::capabilitiesUpdated,
                           changes::activityItemsUpdated, changes::threadsUpdated};

// Runs "<ms>:<scope>+<scope>..." steps (see `coalescing_data`); "<ms>:" alone is an empty batch
// and "<ms>:!" flushes at once.
void runCoalescerScript(Recorder& rec, SyncChangeCoalescer& coalescer, const QString& script) {
    for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype colon = step.indexOf(u':');
        // The clock moves before the batch is handed over, so a window that ended in between posts
        // first: with "0:message=A 200:message=B", A posts at 150 and B then opens a new window.
        // Times in a script must not go backwards.
        rec.clock.advanceTo(milliseconds(step.left(colon).toInt()));
        const QString scopes = step.mid(colon + 1);
        if (scopes == QStringLiteral("!")) {
            coalescer.flushNow();
            continue;
        }
        QList<ChangeScope> batch;
        // Skipping empty parts turns the text after "100:" into no scopes at all; the empty batch
        // still reaches receive().
        for (const QString& scope : scopes.split(u'+', Qt::SkipEmptyParts)) {
            const QString type = scope.section(u'=', 0, 0);
            const QString ids = scope.section(u'=', 1);
            // "A/E" gives row A and channel E. "C/" and "C" both give an empty channel list, which
            // means unknown channels.
            batch << ChangeScope{type, idTexts(ids.section(u'/', 0, 0)),
                                 idTexts(ids.section(u'/', 1))};
        }
        coalescer.receive(batch);
    }
}

// A report every 100 ms for 10 s, alternating two rows of "message" and one of "contact".
QString burstScript() {
    QStringList steps;
    // The last of the 100 reports comes at 9900 ms, so a 150 ms window ends at 10050.
    for (int t = 0; t < 10'000; t += 100) {
        steps << QStringLiteral("%1:message=%2+contact=C")
                     .arg(t)
                     .arg(QChar(t % 200 == 0 ? u'A' : u'B'));
    }
    return steps.join(u' ');
}

}  // namespace

// Qt Test runs a slot named with the suffix _data first, then calls the slot of the same name
// without it once for each row. A row's columns must match the QFETCH names and types in that
// slot.
class ChangeNotificationsTest : public QObject {
    Q_OBJECT

  private slots:
    // Each step is "<ms>:<scope>+<scope>...", one batch; a scope is "<type>=<ids>[/<channel
    // ids>]" with ids as letters. Posts are "<ms> <name> <ids>/<channel ids>", "*" for a key
    // that is absent (any row may have changed).
    void coalescing_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("posts");
        QTest::newRow("one scope posts once the window ends") << "0:message=A"
                                                              << "150 data.messages.updated A/*";
        // The last batch sets the end: 200 + 150 = 350. A is named in two batches and appears
        // once.
        QTest::newRow("a burst merges ids; every batch restarts the window")
            << "0:message=A 100:message=B 200:message=AC"
            << "350 data.messages.updated ABC/*";
        // Once any scope leaves its rows open, named ids cannot narrow the result again, because a
        // partial set would suggest that the other rows are unchanged. The next row checks the
        // opposite order.
        QTest::newRow("a scope without ids after named ones: unknown rows win")
            << "0:message=A 10:message="
            << "160 data.messages.updated */*";
        QTest::newRow("named ids after a scope without ids stay unknown")
            << "0:message= 10:message=A"
            << "160 data.messages.updated */*";
        // One unreadable id makes the whole scope unknown; dropping just that text would report A
        // alone and hide another changed row.
        QTest::newRow("one text that is no UUID") << "0:message=A?"
                                                  << "150 data.messages.updated */*";
        // A repeat inside one scope counts as unknown, unlike the same id in two batches, which
        // merges as in the burst above.
        QTest::newRow("the same id twice") << "0:message=AA"
                                           << "150 data.messages.updated */*";
        QTest::newRow("a scope after the flush starts a new window")
            << "0:message=A 200:message=B"
            << "150 data.messages.updated A/*;350 data.messages.updated B/*";
        QTest::newRow("one post per type, in order of first arrival")
            << "0:contact=A+activity=B 50:contact=C"
            << "200 data.contacts.updated AC/*;200 data.activities.updated B/*";
        // Rows and channels are tracked apart: the last scope names row C but no channel, so the
        // channels become unknown while the rows stay ABC.
        QTest::newRow("channel ids merge the same way")
            << "0:message=A/E 20:message=B/F 40:message=C/"
            << "190 data.messages.updated ABC/*";
        QTest::newRow("channel ids kept when every scope names them")
            << "0:message=A/E 20:message=B/EF"
            << "170 data.messages.updated AB/EF";
        // The second batch arrives after the first window ended at 150, so the row also covers a
        // later flush, where dropped entries must not surface.
        QTest::newRow("types outside the table post nothing and are dropped at the flush")
            << "0:activity_group=A+source=B+capability=C+bogus=D 300:activity_group=E"
            << "";
        QTest::newRow("an empty batch restarts the window") << "0:message=A 100: 200:"
                                                            << "350 data.messages.updated A/*";
        // If the old window outlived the flush at 40, its end at 150 would post C early; the new
        // window ends at 100 + 150 = 250.
        QTest::newRow("a flush at once posts now and ends the window")
            << "0:message=A+thread=B 40:! 100:message=C"
            << "40 data.messages.updated A/*;40 data.messages.threads.updated B/*;"
               "250 data.messages.updated C/*";
        QTest::newRow("a flush at once with nothing pending posts nothing") << "0:! 10:!"
                                                                            << "";
        QTest::newRow("a 10 s burst every 100 ms posts once per type after the last report")
            << burstScript() << "10050 data.messages.updated AB/*;10050 data.contacts.updated C/*";
        QTest::newRow("checklist items and threads have their own names")
            << "0:activity_item=A+thread=B"
            << "150 data.activities.items.updated A/*;150 data.messages.threads.updated B/*";
        // Both types map to one name, so their ids are joined. The post keeps the place of its
        // first arrival, ahead of contacts, and channel E, named twice, appears once.
        QTest::newRow("calendar events are activities: one post with the ids of both types")
            << "0:event=A/E+contact=C 20:activity=B/E"
            << "170 data.activities.updated AB/E;170 data.contacts.updated C/*";
    }
    void coalescing() {
        QFETCH(QString, script);
        QFETCH(QString, posts);
        // Declared before the coalescer and so destroyed after it, which keeps the centre and the
        // clock alive as long as the coalescer exists.
        Recorder rec(kWatched);
        SyncChangeCoalescer coalescer(rec.center, rec.clock);
        runCoalescerScript(rec, coalescer, script);
        // Goes well past the latest window end in the table, 10050, so that a late extra post
        // would show up too.
        rec.clock.advanceTo(milliseconds(20'000));
        QCOMPARE(rec.posts.join(u';'), posts);
        QVERIFY(std::all_of(rec.origins.begin(), rec.origins.end(),
                            [](const QString& o) { return o == changes::originSync; }));
    }

    // "<name> <direction> <extend>" with "-" for a missing key; "-" alone when nothing posts.
    void triageKeys_data() {
        using C = TriageKeyContext;
        using K = TriageKey;
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("posted");
        const auto row = [](const char* name, K key, C context, const char* posted) {
            QTest::newRow(name) << int(key) << int(context) << QString::fromLatin1(posted);
        };
        // The list expects the extend flag even when it is false; the deck rows below expect the
        // key to be absent, even for the extending key.
        row("list: down", K::inboxCursorDown, C::inboxList,
            "app.triage.inbox.cursorMove down false");
        row("list: extend up", K::inboxCursorExtendUp, C::inboxList,
            "app.triage.inbox.cursorMove up true");
        row("list: delete", K::triageDelete, C::inboxList, "app.triage.inbox.delete - -");
        row("list: escape", K::clearSelection, C::inboxList, "app.triage.inbox.escape - -");
        row("list: focus top", K::focusMessages, C::inboxList, "app.triage.inbox.focusTop - -");
        row("snooze menu: escape", K::clearSelection, C::inboxSnoozeMenu,
            "app.triage.inbox.escape - -");
        row("snooze menu: other keys", K::triageMarkDone, C::inboxSnoozeMenu, "-");
        row("snooze menu: focus", K::focusMessages, C::inboxSnoozeMenu, "-");
        row("modal", K::inboxCursorDown, C::inboxModal, "-");
        row("no context", K::triageHelp, C::none, "-");
        row("deck: extend down moves without extending", K::inboxCursorExtendDown, C::assistDeck,
            "app.triage.deck.cursorMove down -");
        row("deck: up", K::inboxCursorUp, C::assistDeck, "app.triage.deck.cursorMove up -");
        row("deck: done accepts", K::triageMarkDone, C::assistDeck, "app.triage.deck.accept - -");
        row("deck: snooze defers", K::triageSnoozeMenu, C::assistDeck, "app.triage.deck.later - -");
        row("deck: delete dismisses", K::triageDelete, C::assistDeck,
            "app.triage.deck.dismiss - -");
        row("deck: toggle read", K::triageToggleRead, C::assistDeck, "-");
        row("deck: escape", K::clearSelection, C::assistDeck, "-");
        row("deck later menu", K::triageMarkDone, C::assistDeckLaterMenu, "-");
    }
    void triageKeys() {
        QFETCH(int, key);
        QFETCH(int, context);
        QFETCH(QString, posted);
        const auto n = triageNotification(TriageKey(key), TriageKeyContext(context));
        if (!n) {
            QCOMPARE(QStringLiteral("-"), posted);
            return;
        }
        QString direction = QStringLiteral("-");
        // Presence is tested first because value<CursorDirection>() on a missing key yields a
        // default direction that would pass for a real one.
        if (n->userInfo.contains(changes::directionKey)) {
            direction = n->userInfo.value(changes::directionKey).value<CursorDirection>() ==
                                CursorDirection::up
                            ? QStringLiteral("up")
                            : QStringLiteral("down");
        }
        // A missing key gives an invalid QVariant whose toBool() is false, so isValid() has to
        // separate "absent" from "false".
        const QVariant extend = n->userInfo.value(changes::extendKey);
        const QString extendText = !extend.isValid() ? QStringLiteral("-")
                                   : extend.toBool() ? QStringLiteral("true")
                                                     : QStringLiteral("false");
        QCOMPARE(QStringLiteral("%1 %2 %3").arg(n->name, direction, extendText), posted);
        // A key press is a request, not a write of rows, so it must not carry the user origin.
        QVERIFY(!isUserOriginated(*n) && n->object.isNull());
    }

    // "<name> <snoozedUntil seconds or -> <clears open thread>", "-" alone when nothing posts.
    void bulkCommands_data() {
        using M = MenuCommand;
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("threads");
        QTest::addColumn<bool>("activities");
        QTest::addColumn<bool>("hasDate");
        QTest::addColumn<QString>("posted");
        // The flags say, in order, whether threads are selected, activities are selected and a
        // snooze date is given.
        const auto row = [](const char* name, M c, bool t, bool a, bool d, const char* posted) {
            QTest::newRow(name) << int(c) << t << a << d << QString::fromLatin1(posted);
        };
        row("mark read, threads", M::markAsRead, true, false, false,
            "app.bulkAction.inbox.markRead - keep");
        row("archive, threads", M::archiveMessage, true, true, false,
            "app.bulkAction.inbox.archive - clear");
        row("delete, threads", M::deleteMessage, true, false, false,
            "app.bulkAction.inbox.delete - clear");
        row("archive without selection acts directly", M::archiveMessage, false, true, false, "-");
        row("mark read without selection", M::markAsRead, false, false, false, "-");
        row("track, threads", M::convertToActivity, true, false, false,
            "app.bulkAction.inbox.trackActivity - keep");
        row("track, activities only", M::convertToActivity, false, true, false, "-");
        row("complete, activities", M::completeActivity, true, true, false,
            "app.bulkAction.activities.complete - keep");
        row("complete, threads only", M::completeActivity, true, false, false, "-");
        // With both kinds selected, snooze goes to the threads alone and clears the open thread;
        // with activities alone the open thread stays.
        row("snooze, threads win", M::snooze, true, true, true,
            "app.bulkAction.inbox.snooze 1700000000 clear");
        row("snooze, activities", M::snooze, false, true, true,
            "app.bulkAction.activities.snooze 1700000000 keep");
        row("snooze without a date", M::snooze, true, true, false, "-");
        row("snooze without selection", M::snooze, false, false, true, "-");
    }
    void bulkCommands() {
        QFETCH(int, command);
        QFETCH(bool, threads);
        QFETCH(bool, activities);
        QFETCH(bool, hasDate);
        QFETCH(QString, posted);
        const auto date = hasDate ? std::optional(Instant{1'700'000'000.0}) : std::nullopt;
        const BulkCommand result =
            bulkCommand(MenuCommand(command), MenuSelection{threads, activities}, date);
        if (!result.notification) {
            QCOMPARE(QStringLiteral("-"), posted);
            // Without a notification the flag must be off too, or the open thread would be cleared
            // for a command that was not posted.
            QVERIFY(!result.clearsOpenThread);
            return;
        }
        const QVariant until = result.notification->userInfo.value(changes::snoozedUntilKey);
        // The cast to a whole number matters: QString::number on a double prints six significant
        // digits by default, giving 1.7e+09 instead of 1700000000.
        const QString untilText =
            until.isValid() ? QString::number(qint64(until.value<Instant>().secondsSince1970))
                            : QStringLiteral("-");
        QCOMPARE(
            QStringLiteral("%1 %2 %3")
                .arg(result.notification->name, untilText,
                     result.clearsOpenThread ? QStringLiteral("clear") : QStringLiteral("keep")),
            posted);
    }

    // The hook after a flush: "<ms> <types>" for each call, only for batches that held entries.
    void flushHook_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("calls");
        QTest::newRow("after the posts of a window") << "0:thread=A+message=B"
                                                     << "150 thread,message";
        QTest::newRow("types that post nothing still count") << "0:synced_pref=A"
                                                             << "150 synced_pref";
        // An empty batch can restart a window, but a window that ends without entries makes no
        // call.
        QTest::newRow("an empty batch alone") << "0: 100:"
                                              << "";
        QTest::newRow("a flush at once, then the window's end finds nothing") << "0:contact=A 50:!"
                                                                              << "50 contact";
        QTest::newRow("two windows") << "0:contact=A 400:message=B"
                                     << "150 contact;550 message";
    }
    void flushHook() {
        QFETCH(QString, script);
        QFETCH(QString, calls);
        Recorder rec(kWatched);
        SyncChangeCoalescer coalescer(rec.center, rec.clock);
        QStringList seen;
        // Holds the number of posts at the latest call; with two windows the second call
        // overwrites the first, so the final check concerns the last window.
        qsizetype postsAtCall = -1;
        coalescer.setFlushed([&](const QStringList& types) {
            seen << QStringLiteral("%1 %2").arg(rec.clock.now().count()).arg(types.join(u','));
            postsAtCall = rec.posts.size();
            // The pending entries must already be gone when the hook runs, so that it sees a
            // finished flush.
            QVERIFY(!coalescer.hasPending());
        });
        runCoalescerScript(rec, coalescer, script);
        rec.clock.advanceTo(milliseconds(20'000));
        QCOMPARE(seen.join(u';'), calls);
        if (!seen.isEmpty()) {
            // Had the hook run before its window's posts, the saved count would be too low: 1
            // against 2 in the row with two windows.
            QCOMPARE(postsAtCall, rec.posts.size());  // the hook runs after the posts
        }
    }

    void destroyedCoalescerPostsNothing() {
        Recorder rec(kWatched);
        {
            SyncChangeCoalescer coalescer(rec.center, rec.clock);
            // Opens a window due to end at 150 ms; the block then destroys the coalescer while the
            // clock and the centre live on.
            coalescer.receive({ChangeScope{QStringLiteral("message"), idTexts("A"), {}}});
        }
        // Passes the 150 ms mark, where a timer that outlived the coalescer would fire.
        rec.clock.advanceTo(milliseconds(1'000));
        QVERIFY(rec.posts.isEmpty());
    }

    void userWriteInfo() {
        const QSet<QUuid> rows{QUuid::fromString(idText(u'A'))};
        // The call needs its `changes::` prefix, since inside this class the plain name finds the
        // test slot itself.
        const ChangeNotification without{changes::activitiesUpdated, changes::userWriteInfo(rows)};
        QVERIFY(isUserOriginated(without));
        QCOMPARE(lettersOf(without, changes::touchedIdsKey), QStringLiteral("A"));
        QVERIFY(!without.userInfo.contains(changes::touchedChannelIdsKey));

        const ChangeNotification with{
            changes::messagesUpdated,
            changes::userWriteInfo(rows, {QUuid::fromString(idText(u'E'))})};
        QCOMPARE(lettersOf(with, changes::touchedChannelIdsKey), QStringLiteral("E"));
    }

    void fullLoadAnnouncement() {
        ChangeCenter center;
        QStringList seen;
        // Spelled out as texts instead of the constants, so a changed constant value or a changed
        // order fails here.
        const QStringList expected{"data.messages.updated",
                                   "data.messages.groups.updated",
                                   "data.activities.updated",
                                   "data.activities.groups.updated",
                                   "data.activities.focusSessions.updated",
                                   "data.contacts.updated",
                                   "data.channels.updated",
                                   "data.connections.updated",
                                   "data.sources.updated",
                                   "ActionQueueChanged"};
        for (const QString& name : expected) {
            center.observe(name, [&seen](const ChangeNotification& n) {
                QVERIFY(isUserOriginated(n));
                // One entry means the origin alone: no touched ids are given, so any row may have
                // changed.
                QCOMPARE(n.userInfo.size(), 1);
                QVERIFY(n.object.isNull());
                seen << n.name;
            });
        }
        // No event loop runs before the comparison, so the observers must be called within this
        // call, in posting order.
        changes::postAllCollectionsChanged(center);
        QCOMPARE(seen, expected);
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The include below it brings in the
// meta-object code, which a Q_OBJECT class declared in a .cpp file needs.
QTEST_GUILESS_MAIN(ChangeNotificationsTest)
#include "change_notifications_test.moc"
