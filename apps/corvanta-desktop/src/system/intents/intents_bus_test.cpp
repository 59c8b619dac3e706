// The intents called over a private session bus (dbus-run-session) as another program calls
// them: the answers, the errors with their sentences, and the bus name taken once.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QTest>
#include <string>

#include "models/uuid_text.hpp"
#include "system/intents/intents_bus.hpp"
#include "system/intents/intents_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::intents_test;

// Service and caller share one thread but use separate connections, so each request passes through
// the bus daemon and is served only while the test runs the event loop. The members are destroyed
// in reverse order, which takes the bus object down before the intents it refers to, and those
// before the world they work on.
class IntentsBusTest : public QObject {
    Q_OBJECT

    IntentWorld world_;
    std::unique_ptr<CorvantaIntents> intents_;
    std::unique_ptr<IntentsBusObject> object_;
    // The caller: a connection of its own, as a second program has.
    QDBusConnection caller_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));

    // Sends one call to the service and runs the event loop until the reply is in or five seconds
    // have passed. A call still unfinished then gives an invalid message, which fails the checks
    // on the reply type instead of hanging the test.
    QDBusMessage call(const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromLatin1(kDesktopBusName), QString::fromLatin1(kIntentsObjectPath),
            QString::fromLatin1(kIntentsInterface), method);
        m.setArguments(args);
        // The service answers on this thread's event loop, so the call cannot block on it.
        QDBusPendingCall pending = caller_.asyncCall(m);
        QDeadlineTimer deadline(5000);
        while (!pending.isFinished() && !deadline.hasExpired()) {
            QTest::qWait(5);
        }
        return pending.reply();
    }

  private slots:
    // Runs once before the tests, which all share the object registered here. Export and name must
    // both succeed, since the calls address the service by that name and path.
    void initTestCase() {
        QVERIFY(caller_.isConnected());
        intents_ = std::make_unique<CorvantaIntents>(world_.intents());
        object_ = std::make_unique<IntentsBusObject>(*intents_);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(object_->registerOn(bus));
        QString why;
        QVERIFY2(requestDesktopBusName(bus, &why), qPrintable(why));
        // A second owner is refused and the first keeps the name.
        QString taken;
        // The caller's connection stands for the second program. It must be refused with a reason
        // in `taken`, and the owner must still be the unique name of the first connection.
        QVERIFY(!requestDesktopBusName(caller_, &taken));
        QVERIFY(!taken.isEmpty());
        QCOMPARE(bus.interface()->serviceOwner(QString::fromLatin1(kDesktopBusName)).value(),
                 bus.baseService());
    }

    // Runs before every test and every data row, returning to an open, unlocked and empty world
    // whose saves succeed at once. The palette counter and the record of searches are not reset
    // here, so tests using them must allow for what ran earlier.
    void init() {
        world_.open = true;
        world_.locked = false;
        world_.saved.clear();
        world_.snoozed.clear();
        world_.published.clear();
        world_.searchAnswer.clear();
        world_.saveLands = true;
        world_.answerSavesLater = false;
        world_.laterSaves.clear();
    }

    void quickAddSavesAndAnswers() {
        const QDBusMessage reply =
            call(QStringLiteral("QuickAdd"), {QStringLiteral("Call the bank")});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toString(),
                 QStringLiteral("Added “Call the bank” to Corvanta."));
        QCOMPARE(world_.saved.size(), 1);
        QCOMPARE(world_.saved.at(0).title, QStringLiteral("Call the bank"));

        // Bidirectional controls do not reach the title (nor the answer): a title cannot
        // reorder the text it is shown in.
        world_.saved.clear();
        // Six controls are put around the words: an override with its end, an isolate with its
        // end, and two direction marks. Only the controls vanish, so "tner" keeps its letters in
        // the order they were sent and the spaces stay as they were.
        const QDBusMessage reordered =
            call(QStringLiteral("QuickAdd"),
                 {QString::fromUtf16(u"Pay \u202Etner\u202C \u2066the\u2069 bill\u200F\u061C")});
        QCOMPARE(reordered.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(world_.saved.size(), 1);
        QCOMPARE(world_.saved.at(0).title, QStringLiteral("Pay tner the bill"));
        QCOMPARE(reordered.arguments().value(0).toString(),
                 QStringLiteral("Added “Pay tner the bill” to Corvanta."));
    }

    // A save the database answers later: the caller's reply waits for it (the other intents
    // answer meanwhile), then carries the outcome, a refused write as its error.
    void quickAddAnswersOnceStored() {
        // Makes the callback come after the slot has returned, which takes the delayed-reply path
        // of QuickAdd instead of the immediate one. The loop runs it once for a stored activity
        // and once for a refused one.
        world_.answerSavesLater = true;
        for (const bool lands : {true, false}) {
            world_.saveLands = lands;
            // The first round leaves one saved activity, which would spoil the check for an empty
            // list in the second.
            world_.saved.clear();
            QDBusMessage m = QDBusMessage::createMethodCall(
                QString::fromLatin1(kDesktopBusName), QString::fromLatin1(kIntentsObjectPath),
                QString::fromLatin1(kIntentsInterface), QStringLiteral("QuickAdd"));
            m.setArguments({QStringLiteral("Call the bank")});
            // Sent directly rather than through call(), which would wait for a reply that cannot
            // come before the save is answered.
            QDBusPendingCall added = caller_.asyncCall(m);
            // Runs the event loop until the request has reached the store; only then is there a
            // save to hold back.
            QTRY_COMPARE(world_.laterSaves.size(), 1);
            // This answer arrives while the save is still open, which shows that the waiting call
            // does not block the thread.
            QCOMPARE(call(QStringLiteral("TodayAgenda")).type(), QDBusMessage::ReplyMessage);
            // Leaves time for a premature reply to arrive, so that the next check can catch one.
            QTest::qWait(100);
            QVERIFY(!added.isFinished());
            world_.answerLaterSaves();
            QTRY_VERIFY(added.isFinished());
            const QDBusMessage reply = added.reply();
            if (lands) {
                QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
                QCOMPARE(reply.arguments().value(0).toString(),
                         QStringLiteral("Added “Call the bank” to Corvanta."));
                QCOMPARE(world_.saved.size(), 1);
            } else {
                // The store's false has to come back as an error, not as the empty string the slot
                // returned.
                QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
                QCOMPARE(reply.errorName(),
                         QStringLiteral("app.corvanta.Intents.Error.SaveFailed"));
                QCOMPARE(reply.errorMessage(),
                         QStringLiteral("The activity could not be saved. Please try again."));
                QVERIFY(world_.saved.isEmpty());
            }
        }
    }

    // Each row gives the method, its arguments, whether the database is open, whether the lock is
    // engaged, and the error name and sentence expected.
    void errorsCarryTheirSentence_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<bool>("databaseOpen");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<QString>("message");
        const QString notReady = QStringLiteral("Open Corvanta and unlock it, then try again.");
        QTest::newRow("blank quick add")
            << "QuickAdd" << QVariantList{QStringLiteral("   ")} << true << false
            << "app.corvanta.Intents.Error.EmptyInput"
            << QStringLiteral("Please say or type what you'd like to add.");
        // The text must not be blank here, because the blank check comes before the gate and would
        // answer EmptyInput.
        QTest::newRow("quick add without database")
            << "QuickAdd" << QVariantList{QStringLiteral("Call")} << false << false
            << "app.corvanta.Intents.Error.NotReady" << notReady;
        QTest::newRow("agenda without database")
            << "TodayAgenda" << QVariantList{} << false << false
            << "app.corvanta.Intents.Error.NotReady" << notReady;
        // The database is open and a hit is waiting in the world, so the lock alone is what turns
        // this search into an error.
        QTest::newRow("search while locked")
            << "Search" << QVariantList{QStringLiteral("rent")} << true << true
            << "app.corvanta.Intents.Error.NotReady" << notReady;
        QTest::newRow("agenda while locked") << "TodayAgenda" << QVariantList{} << true << true
                                             << "app.corvanta.Intents.Error.NotReady" << notReady;
        // "nope" is no UUID, so the request ends at the parsing of the id. The empty duration
        // stands for tomorrow and raises no error of its own.
        QTest::newRow("snooze of an unknown task")
            << "SnoozeTask" << QVariantList{QStringLiteral("nope"), QString()} << true << false
            << "app.corvanta.Intents.Error.ActivityNotFound"
            << QStringLiteral("That task is no longer available to snooze.");
        // The id is well formed but belongs to no published task. The answer is still InvalidArgs,
        // because the duration is checked before the task is looked up.
        QTest::newRow("snooze for an unknown duration")
            << "SnoozeTask"
            << QVariantList{uuidUpper(QUuid::createUuid()), QStringLiteral("forever")} << true
            << false << "org.freedesktop.DBus.Error.InvalidArgs"
            << QStringLiteral("Snooze until one of laterToday, tomorrow, thisWeekend, nextWeek.");
    }
    void errorsCarryTheirSentence() {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(bool, databaseOpen);
        QFETCH(bool, locked);
        QFETCH(QString, errorName);
        QFETCH(QString, message);
        world_.open = databaseOpen;
        world_.locked = locked;
        // Gives the search something to find, so a request that slipped past the gate would come
        // back as a reply and fail the row.
        world_.searchAnswer = hitsTitled({QStringLiteral("Pay rent")});
        const QDBusMessage reply = call(method, args);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), errorName);
        QCOMPARE(reply.errorMessage(), message);
        // A refused request must also leave the store untouched.
        QVERIFY(world_.saved.isEmpty());
        QVERIFY(world_.snoozed.isEmpty());
    }

    void overlongArgumentsAreRefusedBeforeAnyWork_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        // 8001 units is one over the limit and below the 16000 at which length alone decides, so
        // this text is counted to its end. The row of 8001 characters outside the basic plane has
        // 16002 units and is refused by length alone, as is the one of 50 MB.
        const QString over(kMaxIntentArgumentChars + 1, u'x');
        const QString id = uuidUpper(QUuid::createUuid());
        QTest::newRow("quick add") << "QuickAdd" << QVariantList{over};
        QTest::newRow("search") << "Search" << QVariantList{over};
        QTest::newRow("find tasks") << "FindTasks" << QVariantList{over};
        // Both arguments of SnoozeTask are tried in turn, the other one being acceptable, so each
        // refusal can come only from the long one.
        QTest::newRow("snooze id") << "SnoozeTask" << QVariantList{id + over, QString()};
        QTest::newRow("snooze duration") << "SnoozeTask" << QVariantList{id, over};
        // Characters count, not UTF-16 units: one more than the cap outside the basic plane.
        QTest::newRow("quick add of characters outside the basic plane")
            << "QuickAdd"
            << QVariantList{QString::fromUcs4(
                   std::u32string(kMaxIntentArgumentChars + 1, U'\U0001F600').data(),
                   kMaxIntentArgumentChars + 1)};
        // What the command line would refuse, sent over the bus at 50 MB.
        QTest::newRow("quick add of 50 MB")
            << "QuickAdd" << QVariantList{QString(50 * 1000 * 1000, u'x')};
    }
    void overlongArgumentsAreRefusedBeforeAnyWork() {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        Activity task = taskOf(QStringLiteral("Call the bank"));
        // A matching task and a search hit are in place, so that a request which got past the
        // length check would have something to work on.
        world_.published = {task};
        world_.searchAnswer = hitsTitled({QStringLiteral("Call the bank")});
        const QDBusMessage reply = call(method, args);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QCOMPARE(reply.errorMessage(),
                 QStringLiteral("That text is too long: use at most 8000 characters."));
        QVERIFY(world_.saved.isEmpty());
        QVERIFY(world_.snoozed.isEmpty());
        // init() does not clear this record, so it covers the earlier tests too. The one search
        // among them is made while locked and ends before the search service is asked; a new test
        // that searches has to come later or clear the record.
        QVERIFY(world_.searches.isEmpty());

        // The connection answers on at once, on the bus's own level and with the intents.
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QString::fromLatin1(kDesktopBusName), QString::fromLatin1(kIntentsObjectPath),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        // Ping belongs to the standard peer interface and does not go through the intents, so it
        // shows that the connection itself survived the long message.
        QDBusPendingCall pinged = caller_.asyncCall(ping);
        QTRY_VERIFY_WITH_TIMEOUT(pinged.isFinished(), 5000);
        QCOMPARE(pinged.reply().type(), QDBusMessage::ReplyMessage);
        QCOMPARE(call(QStringLiteral("TodayAgenda")).type(), QDBusMessage::ReplyMessage);
        // The longest allowed text is taken: characters count, not their bytes.
        const QDBusMessage longest =
            call(QStringLiteral("QuickAdd"), {QString(kMaxIntentArgumentChars, u'€')});
        // The euro sign takes three bytes in UTF-8 but one UTF-16 unit, so 24000 bytes are still
        // 8000 characters and within the limit.
        QCOMPARE(longest.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(world_.saved.size(), 1);
        // Nor their UTF-16 units: the longest text of characters outside the basic plane.
        const std::u32string astral(kMaxIntentArgumentChars, U'\U0001F600');
        // These 8000 characters are 16000 units, above the limit but not above twice the limit, so
        // neither shortcut applies and the pairs are counted one by one to exactly 8000.
        const QDBusMessage longestAstral =
            call(QStringLiteral("QuickAdd"),
                 {QString::fromUcs4(astral.data(), static_cast<qsizetype>(astral.size()))});
        QCOMPARE(longestAstral.type(), QDBusMessage::ReplyMessage);
        // Both long texts were stored within this one row, hence two.
        QCOMPARE(world_.saved.size(), 2);
    }

    void readsAndSnoozeOverTheBus() {
        Activity bank = taskOf(QStringLiteral("Call the bank"));
        Activity unnamed = taskOf(QString());
        world_.published = {bank, unnamed};
        world_.searchAnswer = hitsTitled({QStringLiteral("Call the bank")});

        // A single hit takes the singular "1 result" and is its own list of top matches.
        QCOMPARE(call(QStringLiteral("Search"), {QStringLiteral("bank")}).arguments().value(0),
                 QVariant(QStringLiteral("Found 1 result. Top matches: Call the bank.")));
        QCOMPARE(call(QStringLiteral("TodayAgenda")).arguments().value(0),
                 QVariant(QStringLiteral("You have nothing scheduled for today.")));

        // No introspection: the service answers on this thread's loop.
        const QDBusPendingReply<QList<IntentTaskEntry>> listed =
            call(QStringLiteral("SuggestedTasks"));
        // The reply is valid only if its signature matches a list of entries, which needs the type
        // registration done in the bus object's constructor.
        QVERIFY2(listed.isValid(), qPrintable(listed.error().message()));
        QCOMPARE(listed.value().size(), 2);
        QCOMPARE(listed.value().at(0).id, uuidUpper(bank.id));
        QCOMPARE(listed.value().at(1).title, QStringLiteral("Untitled task"));
        // The search ignores case, so "BANK" finds "Call the bank"; the task with the empty title
        // does not match.
        const QDBusPendingReply<QList<IntentTaskEntry>> found =
            call(QStringLiteral("FindTasks"), {QStringLiteral("BANK")});
        QCOMPARE(found.value().size(), 1);

        // No duration is tomorrow.
        const QDBusMessage snoozed =
            call(QStringLiteral("SnoozeTask"), {uuidUpper(bank.id), QString()});
        QCOMPARE(snoozed.arguments().value(0).toString(),
                 QStringLiteral("Snoozed “Call the bank” until tomorrow at 9:00 AM."));
        QCOMPARE(world_.snoozed.size(), 1);

        // The counter runs on across tests, so the check compares with its value just before the
        // call.
        const int before = world_.paletteRequests;
        // The slot returns nothing, yet the caller still gets an empty reply that marks the call
        // as done.
        QCOMPARE(call(QStringLiteral("OpenQuickCapture")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(world_.paletteRequests, before + 1);
    }
};

// Qt D-Bus and the waits need an application object with an event loop but no display, so the test
// can run without a graphical session.
QTEST_GUILESS_MAIN(IntentsBusTest)
#include "intents_bus_test.moc"
