// The search provider as the desktop shell calls it: gdbus against this process on the private
// session bus the test runs in (dbus-run-session).

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QPromise>
#include <QSettings>
#include <QTest>

#include "live/scheduler.hpp"
#include "system/search/desktop_index.hpp"
#include "system/search/search_provider.hpp"

using namespace corvanta::desktop;

namespace {

constexpr auto kBusName = "app.corvanta.Desktop";
// The expected answers are compared with these strings as text, so they are written in the upper
// case form in which the index returns identifiers.
const QString kPlanId = QStringLiteral("9F3E1C2A-1111-4222-8333-444455556666");
const QString kCallId = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");

// gdbus's printed answer of one provider method, while this process serves the call.
QString gdbusCall(const QString& method, const QStringList& arguments) {
    // gdbus is a child process that calls back into this one. Waiting for it with a blocking call
    // would keep this thread from answering, so the loop below runs the event loop until the child
    // has ended.
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{"call", "--session", "--dest", kBusName, "--object-path",
                            SearchProvider::kObjectPath, "--method",
                            "org.gnome.Shell.SearchProvider2." + method} +
                    arguments);
    if (!gdbus.waitForStarted()) {
        return QStringLiteral("<gdbus did not start>");
    }
    // After 15 seconds the loop gives up and returns what was printed so far, so a stuck call ends
    // in a failed comparison instead of a hang.
    QDeadlineTimer deadline(15000);
    while (gdbus.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The error output is included so that a D-Bus error shows up in the failed comparison.
    // Trimming drops the newline gdbus prints at the end.
    return QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError())
        .trimmed();
}

}  // namespace

class SearchProviderTest : public QObject {
    Q_OBJECT

    EventLoopScheduler scheduler_;
    ChangeCenter changes_;
    // Members are built in the order of declaration and destroyed in reverse. The index refers to
    // the scheduler and the change center, and the provider below refers to the index, so this
    // order has to stay.
    DesktopIndexService index_{scheduler_, changes_};
    bool locked_ = false;
    QList<CorvantaDeepLink> opened_;
    int launched_ = 0;
    // The hooks only read or record members of the test, which lets the tests check what a call
    // led to.
    SearchProvider provider_{
        index_,
        {[this] { return locked_; }, [this](const CorvantaDeepLink& link) { opened_ << link; },
         [this] { ++launched_; }}};

  private slots:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        // Taking the name fails when another process on the bus owns it, which is one reason to
        // run on a private bus.
        QVERIFY(bus.registerService(QLatin1String(kBusName)));
        QVERIFY(provider_.registerOn(bus));

        QList<Activity> stored;
        // The titles are chosen for the searches below: "plan" is in both, "budget" only in the
        // first, and a word with "o" only in the second.
        for (const auto& [id, title, type] :
             {std::tuple{kPlanId, "Plan budget", Activity::ActivityType::task},
              std::tuple{kCallId, "Call the plan office", Activity::ActivityType::event}}) {
            Activity a;
            a.id = QUuid::fromString(id);
            a.title = QString::fromUtf8(title);
            a.type = type;
            stored << a;
        }
        // The list is captured by value because the source outlives this function's local
        // variable.
        index_.setActivitySource([stored] {
            return QtFuture::makeReadyFuture<QList<Activity>>(QList<Activity>(stored));
        });
        QSettings().setValue(QLatin1String(DesktopIndexService::kEnabledKey), true);
        (void)index_.reindex();
        // The index fills asynchronously; QTRY_COMPARE keeps the event loop running until both
        // items are there.
        QTRY_COMPARE(index_.items().size(), 2);
    }
    void init() {
        // calls() changes the setting and the lock per row, so both are put back before each test
        // function and row.
        QSettings().setValue(QLatin1String(DesktopIndexService::kEnabledKey), true);
        locked_ = false;
        opened_.clear();
        launched_ = 0;
    }

    // Results, metas and activation while answering; nothing at all while switched off or
    // behind the app lock.
    void calls_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("locked");
        QTest::newRow("answering") << true << false;
        QTest::newRow("switched off") << false << false;
        QTest::newRow("locked") << true << true;
    }
    void calls() {
        QFETCH(bool, enabled);
        QFETCH(bool, locked);
        QSettings().setValue(QLatin1String(DesktopIndexService::kEnabledKey), enabled);
        locked_ = locked;
        const bool answering = enabled && !locked;
        // Builds the text gdbus prints for a string array: two identifiers A and B give "(['A',
        // 'B'],)". An empty array is printed with its type, "(@as [],)", and that is also what
        // each search must give while the provider is not answering.
        const auto ids = [&](const QStringList& list) {
            return answering && !list.isEmpty() ? "(['" + list.join(QStringLiteral("', '")) + "'],)"
                                                : QStringLiteral("(@as [],)");
        };

        QCOMPARE(gdbusCall("GetInitialResultSet", {"['plan']"}), ids({kPlanId, kCallId}));
        // Terms match without regard to case, and an item has to match all of them: "budget" rules
        // out the second item.
        QCOMPARE(gdbusCall("GetInitialResultSet", {"['PLAN', 'Budget']"}), ids({kPlanId}));
        // Narrowing keeps only previous results that match: the plan has no "o" in its title, and
        // "x" is no item of the index.
        QCOMPARE(gdbusCall("GetSubsearchResultSet",
                           {"['" + kCallId + "', '" + kPlanId + "', 'x']", "['plan', 'o']"}),
                 ids({kCallId}));

        const QString metas = gdbusCall("GetResultMetas", {"['" + kPlanId + "', 'unknown']"});
        if (answering) {
            QVERIFY2(metas.contains("'id': <'" + kPlanId + "'>"), qPrintable(metas));
            QVERIFY2(metas.contains("'name': <'Plan budget'>"), qPrintable(metas));
            QVERIFY2(metas.contains("'description': <'Task'>"), qPrintable(metas));
            // Exactly one map comes back for two identifiers, as the unknown one is left out.
            QCOMPARE(metas.count(QStringLiteral("'id'")), 1);
        } else {
            QCOMPARE(metas, QStringLiteral("(@aa{sv} [],)"));
        }

        // Both calls reply with an empty tuple even when refused, so only the recorded hook calls
        // below tell whether something happened.
        QCOMPARE(gdbusCall("ActivateResult", {kPlanId, "['plan']", "0"}), QStringLiteral("()"));
        QCOMPARE(gdbusCall("LaunchSearch", {"['plan']", "0"}), QStringLiteral("()"));
        QCOMPARE(opened_, answering ? QList<CorvantaDeepLink>{{QUuid::fromString(kPlanId)}}
                                    : QList<CorvantaDeepLink>{});
        QCOMPARE(launched_, answering ? 1 : 0);
    }

    // A picked identifier goes through the deep-link parse: the standard form in either case
    // opens, anything else opens nothing.
    void activationIdentifiers_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("opens");
        QTest::newRow("upper case") << kPlanId << true;
        QTest::newRow("lower case") << kPlanId.toLower() << true;
        QTest::newRow("trailing slash") << kPlanId + "/" << false;
        // The "?x=1" must stay part of the path and spoil the parse. Were it cut off as a query,
        // the rest would be a valid identifier and would open.
        QTest::newRow("query cut off") << kPlanId + "?x=1" << false;
        QTest::newRow("fragment cut off") << kPlanId + "#x" << false;
        QTest::newRow("braces") << "{" + kPlanId + "}" << false;
        QTest::newRow("empty") << "" << false;
    }
    void activationIdentifiers() {
        QFETCH(QString, identifier);
        QFETCH(bool, opens);
        // Called directly, without the bus. init() has left the provider answering, so the outcome
        // depends on the identifier alone.
        provider_.ActivateResult(identifier, {}, 0);
        QCOMPARE(opened_.size(), opens ? 1 : 0);
        if (opens) {
            // Compared as a QUuid, so the lower case row has to give the same activity.
            QCOMPARE(opened_.first().activityId, QUuid::fromString(kPlanId));
        }
    }
};

QTEST_GUILESS_MAIN(SearchProviderTest)
#include "search_provider_test.moc"
