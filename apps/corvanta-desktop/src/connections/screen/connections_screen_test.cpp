/*
 * Drives a connections screen without a GUI and checks its row texts, catalogue order,
 * suggestions, mode changes and connect attempts. Small builders make connections, sources,
 * capabilities and channels with predictable ids, and a fixture puts a real screen over fake
 * lists, a fake selection and fake flows. A test changes a fake first and then tells the screen,
 * through a posted change, a direct call or an answered promise, since the fakes announce nothing
 * themselves. Queued events and the manual clock must be driven before results are read, which the
 * fixture's helpers do.
 */
#include <QCoreApplication>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "connections/screen/connections_screen.hpp"
#include "connections/screen/connections_screen_testutil.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using std::chrono::milliseconds;

namespace {

// Writes n as twelve zero-padded decimal digits into the last group, so 7 gives
// 00000000-0000-4000-8000-000000000007. The parse result is dereferenced unchecked, so n must give
// a valid id; the tests pass small positive numbers.
QUuid screenIdOf(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

// Ids start at 100 here, 200 for sources and 300 for channels, while connections use n itself.
// With n below 100 no two kinds share an id.
Capability capability(int n, const char* slug, const char* name) {
    Capability c;
    c.id = screenIdOf(100 + n);
    c.slug = QString::fromLatin1(slug);
    c.name = QString::fromLatin1(name);
    return c;
}

Source source(int n, const char* slug, const char* name, QList<Capability> capabilities = {}) {
    Source s;
    s.id = screenIdOf(200 + n);
    s.slug = QString::fromLatin1(slug);
    s.name = QString::fromUtf8(name);
    s.capabilities = std::move(capabilities);
    return s;
}

// The source takes its id from n too, so connections 1 and 2 carry sources with different ids (201
// and 202) but the same slug, google. A test that needs the connection to hold the very source on
// offer must replace it.
Connection connection(int n, const char* name, std::optional<QString> status = std::nullopt) {
    Connection c;
    c.id = screenIdOf(n);
    c.name = QString::fromLatin1(name);
    c.status = std::move(status);
    c.source = source(n, "google", "Google");
    return c;
}

// lastError has three cases: nullopt leaves the channel with no state at all, a null QString gives
// a state whose error is present but empty, and a text gives a recorded failure. The tests expect
// the first two to raise no warning.
Channel channel(int n, int connectionN, std::optional<QString> lastError) {
    Channel c;
    c.id = screenIdOf(300 + n);
    c.connectionId = screenIdOf(connectionN);
    if (lastError) {
        c.state = ChannelState{};
        c.state->lastError = lastError;
    }
    return c;
}

QStringList names(const QList<Source>& sources) {
    QStringList out;
    for (const Source& s : sources) {
        out << s.name;
    }
    return out;
}

// Reads one role of each row in model order, as text, so a boolean role compares as "true" or
// "false". A role missing from a row yields an empty string rather than a failure.
QStringList column(const KeyedRowsModel& model, const char* role) {
    QStringList out;
    for (const QVariantMap& row : model.rows()) {
        out << row.value(QString::fromLatin1(role)).toString();
    }
    return out;
}

// A screen over lists the test changes, a private change centre and a hand-driven clock.
struct Fixture {
    // The members the screen refers to are declared before it. Members are destroyed in reverse
    // order, so the screen goes first, while the centre, clock and fakes it was given still exist.
    ChangeCenter center;
    ManualScheduler clock;
    FakeConnectionsCatalogue catalogue;
    FakeConnectionsSelection selection;
    FakeConnectionFlows flows;
    QList<QUrl> opened;
    int dismissed = 0;
    int added = 0;
    std::unique_ptr<ConnectionsScreen> screen;

    explicit Fixture(ConnectionManagerMode initial = ConnectionManagerMode::list,
                     bool withDismiss = false) {
        ConnectionsScreenServices s{catalogue, selection, flows};
        // The callbacks capture this and write into the fixture's own members, so the fixture has
        // to stay where it was built for as long as the screen lives.
        s.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // With the test's own centre and clock, changes from elsewhere cannot reach the lists and
        // no real time has to pass.
        s.liveOptions = LiveQueryBase::Options{&center, &clock, milliseconds{0}};
        // Without withDismiss the screen gets an empty std::function, not one that does nothing,
        // because the screen offers its skip action according to whether a callback was given.
        screen = std::make_unique<ConnectionsScreen>(
            initial, std::move(s),
            withDismiss ? std::function<void()>([this] { ++dismissed; }) : std::function<void()>(),
            [this] { ++added; });
    }

    // Every live list loads (again).
    void reload() {
        // Delivers what construction or an earlier step left in the queue, so that it is handled
        // before the new changes are posted.
        QCoreApplication::sendPostedEvents();
        for (const QString& name :
             {QStringLiteral("data.connections.updated"), QStringLiteral("data.sources.updated"),
              QStringLiteral("data.capabilities.updated"),
              QStringLiteral("data.channels.updated")}) {
            center.post({name, {{QStringLiteral("origin"), QStringLiteral("user")}}, {}});
        }
        // The posted changes have to reach the live lists before the clock moves; otherwise the
        // reloads would not yet be scheduled when time advances.
        QCoreApplication::sendPostedEvents();
        // One millisecond is enough to pass the zero delay set in the live options. The last
        // delivery then hands over events queued by the work that ran on the clock.
        clock.advanceTo(clock.now() + milliseconds{1});
        QCoreApplication::sendPostedEvents();
    }

    // Settles the latest attempt and then runs the event loop once, so a reaction the screen has
    // queued on the future is done before the caller checks it. An attempt must have been started
    // first, as the fake has no promise before that.
    void answer(std::expected<QUrl, QString> outcome) {
        flows.answer(std::move(outcome));
        QCoreApplication::processEvents();
    }

    // Packs mode, managed connection and shared selection into one string, for example
    // "manageConnection:Work|1". The two ids are reported separately because they can differ: a
    // tapped connection is managed while the selection is still "-".
    [[nodiscard]] QString state() const {
        QString managed;
        if (screen->managedConnection()) {
            managed = u':' + screen->managedConnection()->name;
        }
        QString selected = QStringLiteral("-");
        for (int n = 1; n <= 3; ++n) {
            if (selection.selected == screenIdOf(n)) {
                selected = QString::number(n);
            }
        }
        // A selection outside 1 to 3, such as 9 in the scripts, shows as "?", so it is not
        // mistaken for no selection.
        if (selection.selected && selected == u"-") {
            selected = QStringLiteral("?");
        }
        return screen->modeName() + managed + u'|' + selected;
    }
};

}  // namespace

// Qt Test runs each private slot as a test and feeds one that has a _data namesake once per row.
// Tests that need a screen build their own Fixture, so none depends on what another left behind.
class ConnectionsScreenTest : public QObject {
    Q_OBJECT

  private slots:
    void rowTexts_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tone");
        // A null string in the status column stands for a connection without a status, which reads
        // as connected.
        QTest::newRow("none") << QString() << "Connected"
                              << "green";
        QTest::newRow("active") << "active"
                                << "Connected"
                                << "green";
        QTest::newRow("connected") << "connected"
                                   << "Connected"
                                   << "green";
        QTest::newRow("pending") << "pending"
                                 << "Pending"
                                 << "orange";
        QTest::newRow("error") << "error"
                               << "Error"
                               << "red";
        QTest::newRow("needs_reconnection") << "needs_reconnection"
                                            << "Needs Reconnection"
                                            << "red";
        QTest::newRow("disconnected") << "disconnected"
                                      << "Disconnected"
                                      << "gray";
        // Matching is case-sensitive: "Active" is not "active", so it is shown as it came, in
        // gray, like any status the screen does not know.
        QTest::newRow("other case counts as unlisted") << "Active"
                                                       << "Active"
                                                       << "gray";
        QTest::newRow("unknown") << "syncing"
                                 << "syncing"
                                 << "gray";
    }
    void rowTexts() {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(QString, tone);
        // The test is isNull, not isEmpty, so an empty but non-null status would still be passed
        // on as a status.
        const std::optional<QString> s = status.isNull() ? std::nullopt : std::optional(status);
        QCOMPARE(connectionStatusText(s), text);
        QCOMPARE(statusToneName(connectionStatusTone(s)), tone);
    }

    void channelWarnings() {
        QVERIFY(!channelsNeedAttention({}));
        QVERIFY(!channelsNeedAttention({channel(1, 1, QString()), channel(2, 1, std::nullopt)}));
        // A disabled channel with an error still asks for attention, and one such channel among
        // healthy ones is enough.
        Channel disabled = channel(3, 1, QStringLiteral("token expired"));
        disabled.enabled = false;
        QVERIFY(channelsNeedAttention({channel(1, 1, QString()), disabled}));
    }

    void providerRows() {
        Source notion = source(1, "notion", "Notion");
        QCOMPARE(providerDescription(notion), QStringLiteral("Connect your Notion account"));
        // A description that was never set falls back to the "Connect your ..." sentence, while
        // one that is set but empty stays empty.
        notion.description = QString();
        QCOMPARE(providerDescription(notion), QString());
        const Source mail =
            source(2, "mail", "Mail",
                   {capability(1, "authentication", "Sign-in"), capability(2, "email", "Email"),
                    capability(3, "calendar", "Calendar")});
        QStringList badges;
        for (const Capability& c : visibleCapabilities(mail)) {
            badges << c.name;
        }
        // The authentication capability gets no badge, and the others keep their order. A source
        // that offers nothing else ends up with no badges.
        QCOMPARE(badges, (QStringList{"Email", "Calendar"}));
        QVERIFY(visibleCapabilities(source(3, "x", "X", {capability(1, "authentication", "A")}))
                    .isEmpty());
    }

    void catalogueOrder() {
        // Google and Zoom have fixed places ahead of the rest, whatever the input order, and the
        // remaining sources follow by name. The slug "GOOGLE" still gets Google's place, so case
        // does not matter in that lookup.
        QCOMPARE(names(filteredSources({source(1, "zoom", "Zoom"), source(2, "acme", "Acme"),
                                        source(3, "beta", "Beta"), source(4, "GOOGLE", "Google")},
                                       std::nullopt)),
                 (QStringList{"Google", "Zoom", "Acme", "Beta"}));
        QCOMPARE(
            names(filteredSources({source(1, "b", "beta"), source(2, "a", "Alpha")}, std::nullopt)),
            (QStringList{"Alpha", "beta"}));
        // Equal position and name keep their order.
        Source first = source(1, "x", "Same");
        Source second = source(2, "y", "Same");
        // Both names are "Same" and neither slug has a fixed place, so the comparison ties; the
        // sort has to be stable for the first source to stay first.
        const QList<Source> sorted = filteredSources({first, second}, std::nullopt);
        QCOMPARE(sorted[0].id, first.id);
        // The filter goes by capability slug: B offers only email, so it drops out when calendar
        // is chosen.
        const QList<Source> calendars =
            filteredSources({source(1, "a", "A", {capability(1, "calendar", "Calendar")}),
                             source(2, "b", "B", {capability(2, "email", "Email")})},
                            QStringLiteral("calendar"));
        QCOMPARE(names(calendars), QStringList{"A"});
    }

    void suggestions() {
        const QList<Source> offered{source(1, "google", "Google"), source(2, "zoom", "Zoom")};
        // Stands in for the core's suggester with a fixed answer order: zoom, missing, google. It
        // returns "missing" even though nobody offers it, to check that suggestedSources drops
        // slugs without a source.
        const auto fake = [](const std::optional<QString>& email, const QStringList& available,
                             const QStringList& connected) {
            QStringList out;
            if (!email) {
                return out;
            }
            for (const char* slug : {"zoom", "missing", "google"}) {
                const QString s = QString::fromLatin1(slug);
                if (!connected.contains(s) && (available.contains(s) || s == u"missing")) {
                    out << s;
                }
            }
            return out;
        };
        const std::optional<QString> email = QStringLiteral("me@example.com");
        // The result follows the suggester's order, Zoom before Google, not the order of the
        // offered list.
        QCOMPARE(names(suggestedSources(offered, {}, email, std::nullopt, fake)),
                 (QStringList{"Zoom", "Google"}));
        // The "Work" connection has a source with the slug google, so google is passed as
        // connected and only Zoom remains.
        QCOMPARE(
            names(suggestedSources(offered, {connection(1, "Work")}, email, std::nullopt, fake)),
            QStringList{"Zoom"});
        // No account address means no suggestions, and neither does a chosen capability filter
        // give any.
        QVERIFY(suggestedSources(offered, {}, std::nullopt, std::nullopt, fake).isEmpty());
        QVERIFY(suggestedSources(offered, {}, email, QStringLiteral("email"), fake).isEmpty());
        // The core's own guess takes only offered slugs.
        const QStringList core = coreSuggestProviders(QStringLiteral("someone@gmail.com"),
                                                      {QStringLiteral("google")}, {});
        QCOMPARE(core, QStringList{"google"});
        QVERIFY(coreSuggestProviders(QStringLiteral("not an address"), {"google"}, {}).isEmpty());
    }

    // Each step changes the lists, the selection or taps; after it the mode (with the managed
    // connection) and the shared selection: "<mode>[:<name>]|<selected n, - or ?>".
    void eventScript_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        // An empty load neither opens nor clears selection 1. It stays pending until a load lists
        // Work, which then opens; leaving clears the shared selection.
        QTest::newRow("empty first load, the selection listed later")
            << QStringList{"select 1", "load", "show", "list 1 2", "leave"}
            << QStringList{"list|1", "list|1", "list|1", "manageConnection:Work|1", "list|-"};
        // When Home disappears while managed, the screen goes back to the list and clears the
        // selection. That is why Home does not open again when it returns in the last step.
        QTest::newRow("non-empty first load opens the selection")
            << QStringList{"select 2", "list 1 2", "list 1", "list 1 2"}
            << QStringList{"list|2", "manageConnection:Home|2", "list|-", "list|-"};
        // A tap manages Work without writing the selection, hence "-". Selecting the unlisted 9
        // changes nothing on screen, yet leaving clears it although it never was the managed
        // connection.
        QTest::newRow("a tap leaves the selection alone; leaving clears it all the same")
            << QStringList{"list 1 2", "tap 1", "select 9", "leave"}
            << QStringList{"list|-", "manageConnection:Work|-", "manageConnection:Work|?",
                           "list|-"};
        // A load in the catalogue does not open selection 2, even though it lists Home, and going
        // back to the list does not either. The next load in list mode does.
        QTest::newRow("an unlisted selection waits for the list mode")
            << QStringList{"list 1", "catalog", "select 2", "list 1 2", "back", "list 1 2 3"}
            << QStringList{"list|-",          "addConnection|-", "addConnection|2",
                           "addConnection|2", "list|2",          "manageConnection:Home|2"};
        // Unlike a load, a selection change takes effect in any mode if the connection is listed:
        // it leaves the catalogue, and it replaces the connection being managed.
        QTest::newRow("a listed selection switches from the catalogue and another manager")
            << QStringList{"list 1 2", "catalog", "select 1", "select 2"}
            << QStringList{"list|-", "addConnection|-", "manageConnection:Work|1",
                           "manageConnection:Home|2"};
        // Losing the managed connection clears the selection whatever it points to, here the
        // unlisted 9.
        QTest::newRow("the managed connection removed, the selection elsewhere")
            << QStringList{"list 1 2", "tap 1", "select 9", "list 2"}
            << QStringList{"list|-", "manageConnection:Work|-", "manageConnection:Work|?",
                           "list|-"};
        // A connect callback selects its connection as soon as the data holds it, before the
        // screen's list has been told.
        QTest::newRow("a selection the data holds before the screen's list does")
            << QStringList{"list 1", "catalog", "store 1 2", "select 2"}
            << QStringList{"list|-", "addConnection|-", "addConnection|-",
                           "manageConnection:Home|2"};
        // The quiet step changes the selection without telling the screen, so the mode stays put
        // until "show" makes the screen look at it again.
        QTest::newRow("shown again with the selection listed")
            << QStringList{"list 1 2", "catalog", "select-quietly 2", "show"}
            << QStringList{"list|-", "addConnection|-", "addConnection|2",
                           "manageConnection:Home|2"};
        QTest::newRow("the own account's connection is not listed")
            << QStringList{"select 3", "list 3-own"} << QStringList{"list|3", "list|3"};
    }
    // Plays the steps on one fixture and compares the state after each, so expected needs one
    // entry per step. QCOMPARE returns from the test on a mismatch, which keeps later steps from
    // running on a wrong state.
    void eventScript() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Fixture f;
        const QList<Connection> all{connection(1, "Work"), connection(2, "Home"),
                                    connection(3, "Other")};
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QStringList words = steps[i].split(u' ');
            const QString& verb = words[0];
            if (verb == u"load") {
                f.reload();
            } else if (verb == u"list" || verb == u"store") {
                // The list is rebuilt from the numbers in the step, so "list 1" after "list 1 2"
                // removes Home. Numbers here index into all and must be 1 to 3, while "select" may
                // use any number as it only makes an id.
                f.catalogue.connectionList.clear();
                for (qsizetype w = 1; w < words.size(); ++w) {
                    if (words[w].endsWith(u"-own")) {
                        continue;  // what the data manager's filter leaves out
                    }
                    f.catalogue.connectionList << all[words[w].toInt() - 1];
                }
                // "store" stops here: the data has changed, but the screen's live list has not
                // been told.
                if (verb == u"list") {
                    f.reload();
                }
            } else if (verb == u"select" || verb == u"select-quietly") {
                // The shared selection is set before the screen is notified, so the screen finds
                // the same value whether it uses the argument or asks the selection.
                f.selection.selected = screenIdOf(words[1].toInt());
                if (verb == u"select") {
                    f.screen->selectedConnectionChanged(f.selection.selected);
                }
            } else if (verb == u"tap") {
                f.screen->openConnection(uuidLower(screenIdOf(words[1].toInt())));
            } else if (verb == u"leave") {
                f.screen->returnToList();
            } else if (verb == u"catalog") {
                f.screen->showCatalog();
            } else if (verb == u"back") {
                f.screen->showList();
            } else if (verb == u"show") {
                f.screen->restoreSelection();
            }
            QCOMPARE(f.state(), expected[i]);
        }
    }

    void managerFollowsTheManagedConnection() {
        Fixture f;
        f.catalogue.connectionList = {connection(1, "Work"), connection(2, "Home")};
        f.reload();
        f.screen->openConnection(uuidLower(screenIdOf(1)));
        QVERIFY(f.screen->channelManager() != nullptr);
        // Opening the connection already managed keeps its manager, so the count stays at 1;
        // switching to another connection builds a second one.
        f.screen->openConnection(uuidLower(screenIdOf(1)));
        QCOMPARE(f.flows.managersBuilt, 1);
        f.screen->openConnection(uuidLower(screenIdOf(2)));
        QCOMPARE(f.flows.managersBuilt, 2);
        f.screen->returnToList();
        // Returning to the list drops the manager, so none outlives the mode it belongs to.
        QVERIFY(f.screen->channelManager() == nullptr);
        // Text that is not an id is ignored, and the screen stays in the list.
        f.screen->openConnection(QStringLiteral("not-a-uuid"));
        QCOMPARE(f.screen->modeName(), QStringLiteral("list"));
    }

    void rowsFollowTheLists() {
        Fixture f;
        f.catalogue.connectionList = {connection(1, "Work", QStringLiteral("needs_reconnection")),
                                      connection(2, "Home")};
        f.catalogue.channelList = {channel(1, 1, QStringLiteral("expired")),
                                   channel(2, 2, QString())};
        f.reload();
        QCOMPARE(column(f.screen->connections(), "name"), (QStringList{"Work", "Home"}));
        // Work has both a failing channel and a status of its own. The status text stays "Needs
        // Reconnection", and the channel error shows in needsAttention.
        QCOMPARE(column(f.screen->connections(), "statusText"),
                 (QStringList{"Needs Reconnection", "Connected"}));
        QCOMPARE(column(f.screen->connections(), "needsAttention"), (QStringList{"true", "false"}));
        // A keyed diff: moving and renaming keep the rows.
        QSignalSpy inserted(&f.screen->connections(), &QAbstractItemModel::rowsInserted);
        // The spies are made after the first load, so its insertions are not counted.
        QSignalSpy removed(&f.screen->connections(), &QAbstractItemModel::rowsRemoved);
        f.catalogue.connectionList = {connection(2, "Home"), connection(1, "Work, renamed")};
        f.catalogue.channelList.clear();
        f.reload();
        QCOMPARE(column(f.screen->connections(), "name"), (QStringList{"Home", "Work, renamed"}));
        QCOMPARE(column(f.screen->connections(), "needsAttention"),
                 (QStringList{"false", "false"}));
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        // The first load already held two connections, yet nothing counts as added. Only Other,
        // which appears after that load, calls the callback, and it does so once.
        QCOMPARE(f.added, 0);
        f.catalogue.connectionList << connection(3, "Other");
        f.reload();
        QCOMPARE(f.added, 1);
    }

    // A connection whose channel's sync gave up (a recorded error no sync has cleared) does not
    // read as connected and well; another connection's failure does not colour it.
    void failedSyncIsNotShownAsConnected() {
        Fixture f;
        f.catalogue.connectionList = {connection(1, "Work"), connection(2, "Home"),
                                      connection(3, "Old", QStringLiteral("disconnected"))};
        // Work has one healthy and one failing channel, and the failure wins. Old keeps
        // "Disconnected" despite its channel's error, because the sync failure replaces the text
        // only where the connection would otherwise read as connected.
        f.catalogue.channelList = {
            channel(1, 1, QString()), channel(2, 1, QStringLiteral("HTTP 500")),
            channel(3, 2, QString()), channel(4, 3, QStringLiteral("HTTP 500"))};
        f.reload();
        QCOMPARE(column(f.screen->connections(), "statusText"),
                 (QStringList{"Sync failed: HTTP 500", "Connected", "Disconnected"}));
        QCOMPARE(column(f.screen->connections(), "statusTone"),
                 (QStringList{"red", "green", "gray"}));
        // Once a sync succeeds (the error cleared), it is connected again.
        f.catalogue.channelList[1] = channel(2, 1, QString());
        f.reload();
        QCOMPARE(column(f.screen->connections(), "statusText"),
                 (QStringList{"Connected", "Connected", "Disconnected"}));
    }

    void catalogueFilterAndSuggestions() {
        Fixture f;
        f.selection.email = QStringLiteral("someone@gmail.com");
        const Capability calendar = capability(1, "calendar", "Calendar");
        const Capability email = capability(2, "email", "Email");
        f.catalogue.sourceList = {source(1, "zoom", "Zoom", {email}),
                                  source(2, "google", "Google", {calendar})};
        f.catalogue.capabilityList = {email, calendar, capability(3, "tasks", "Tasks")};
        f.reload();
        // Zoom is listed first in the data, but the fixed places put Google ahead here too.
        QCOMPARE(column(f.screen->catalogue(), "name"), (QStringList{"Google", "Zoom"}));
        QCOMPARE(column(f.screen->suggestions(), "slug"), QStringList{"google"});
        // The chips are "All" followed by the capabilities in the order the data gives them, not
        // sorted by name. "All" is the selected one as long as no capability is chosen.
        QCOMPARE(column(f.screen->capabilityFilters(), "name"),
                 (QStringList{"All", "Email", "Calendar", "Tasks"}));
        QCOMPARE(column(f.screen->capabilityFilters(), "selected"),
                 (QStringList{"true", "false", "false", "false"}));

        f.screen->selectCapability(QStringLiteral("calendar"));
        QCOMPARE(column(f.screen->catalogue(), "name"), QStringList{"Google"});
        // Google matches the calendar filter and was suggested a moment ago, so it is the filter
        // itself that hides the suggestions.
        QCOMPARE(f.screen->suggestions().count(), 0);
        QCOMPARE(column(f.screen->capabilityFilters(), "selected"),
                 (QStringList{"false", "false", "true", "false"}));
        f.screen->selectCapability(QStringLiteral("tasks"));
        QCOMPARE(f.screen->catalogue().count(), 0);
        // No source offers tasks, so the catalogue is empty, but hasSources looks past the filter.
        // That keeps "nothing matches" apart from "nothing on offer".
        QVERIFY(f.screen->hasSources());
        // A null slug takes the filter off again and brings back both the full catalogue and the
        // suggestion.
        f.screen->selectCapability(QString());
        QCOMPARE(f.screen->catalogue().count(), 2);
        QCOMPARE(f.screen->suggestions().count(), 1);

        // Signed out: no suggestions; signed in again: back.
        f.selection.email.reset();
        // The fake selection sends no signal, so the screen has to be told before it works out the
        // suggestions for the new address.
        f.screen->accountChanged();
        QCOMPARE(f.screen->suggestions().count(), 0);
        f.selection.email = QStringLiteral("someone@gmail.com");
        f.screen->accountChanged();
        QCOMPARE(f.screen->suggestions().count(), 1);

        // Connected providers stay in the catalogue, never among the suggestions.
        Connection google = connection(1, "Mine");
        // The builder's own source would have id 201, while the offered Google has 202. Taking the
        // offered one makes the connection belong to the provider in the catalogue.
        google.source = f.catalogue.sourceList[1];
        f.catalogue.connectionList = {google};
        f.reload();
        QCOMPARE(f.screen->catalogue().count(), 2);
        QCOMPARE(f.screen->suggestions().count(), 0);

        // No capabilities: no chips at all.
        f.catalogue.capabilityList.clear();
        f.reload();
        // The "All" chip goes as well, since it has nothing to choose between.
        QCOMPARE(f.screen->capabilityFilters().count(), 0);
    }

    void connecting() {
        Fixture f;
        f.selection.email = QStringLiteral("me@example.com");
        QSignalSpy changes(f.screen.get(), &ConnectionsScreen::connectingChanged);
        f.screen->connect(QStringLiteral("google"));
        QVERIFY(f.screen->isConnecting());
        // The account address goes along as the login hint. The attempt stays open until the test
        // answers it, which is what makes the connecting state visible here.
        QCOMPARE(f.flows.initiated, QStringList{"google|me@example.com"});
        f.answer(std::unexpected(QStringLiteral("The cloud refused.")));
        QVERIFY(!f.screen->isConnecting());
        // A failure text reaches the user unchanged, and no page is opened.
        QCOMPARE(f.screen->errorText(), QStringLiteral("The cloud refused."));
        QVERIFY(f.opened.isEmpty());

        // A new tap clears the error before the attempt; success opens the page.
        f.selection.email.reset();
        f.screen->connect(QStringLiteral("zoom"));
        QVERIFY(f.screen->isConnecting());
        // Checked before the answer arrives, so the old error is cleared by the tap and not by the
        // later success.
        QVERIFY(f.screen->errorText().isEmpty());
        // Without an address the attempt still starts, just with no hint, which the fake records
        // as "-".
        QCOMPARE(f.flows.initiated.last(), QStringLiteral("zoom|-"));
        f.answer(QUrl(QStringLiteral("https://accounts.example.com/auth")));
        QVERIFY(!f.screen->isConnecting());
        QCOMPARE(f.opened, QList<QUrl>{QUrl(QStringLiteral("https://accounts.example.com/auth"))});
        // Opening the sign-in page does not change the mode; the screen stays where the attempt
        // was started.
        QCOMPARE(f.screen->modeName(), QStringLiteral("list"));
        // Two attempts, each turning the connecting state on and off again, give four signals.
        QCOMPARE(changes.count(), 4);
    }

    // Back is offered when the screen was opened on the list, and skip when it was given a dismiss
    // callback. The three fixtures cover catalogue with callback, catalogue without, and list.
    void openers() {
        Fixture onboarding(ConnectionManagerMode::addConnection, true);
        QCOMPARE(onboarding.screen->modeName(), QStringLiteral("addConnection"));
        QVERIFY(!onboarding.screen->offersBack());
        QVERIFY(onboarding.screen->offersSkip());
        onboarding.screen->skip();
        QCOMPARE(onboarding.dismissed, 1);

        Fixture catalogueOnly(ConnectionManagerMode::addConnection, false);
        QVERIFY(!catalogueOnly.screen->offersBack());
        QVERIFY(!catalogueOnly.screen->offersSkip());

        Fixture fromList;
        QVERIFY(fromList.screen->offersBack());
        QVERIFY(!fromList.screen->offersSkip());
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop the fixture relies on
// without needing a display. The generated moc file has to be included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(ConnectionsScreenTest)
#include "connections_screen_test.moc"
