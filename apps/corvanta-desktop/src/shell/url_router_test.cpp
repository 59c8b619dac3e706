/*
 * Drives the router and the real OAuth callbacks against a recorder that plays the application,
 * the backend and the presenter. A URL goes in through the router, and the tests compare the
 * recorded calls, the toast and the captured log lines. The recorder answers its callbacks at
 * once, so a whole follow-up has finished when the router call returns. Time comes from two
 * hand-set sources: the fixture's `now` for the age of a flow and a manual scheduler for clearing
 * the toast. A restart is played by building a second fixture over the same saved flows.
 */
#include <QStringList>
#include <QTest>
#include <mutex>
#include <optional>

#include "live/scheduler.hpp"
#include "shell/oauth_callbacks.hpp"
#include "shell/url_router.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

// Every message written while a test runs.
QStringList routerLog;
// Keeps the text alone; type and context are dropped, so tests compare wording and order but not
// severity.
void routerCapture(QtMsgType, const QMessageLogContext&, const QString& text) {
    routerLog.append(text);
}

// Both ids are lower case without braces, the form QUuid::WithoutBraces gives, so they can be
// compared directly with the recorded calls.
constexpr auto kConnectionId = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr auto kActivityId = "9f3e1c2a-1111-4222-8333-444455556666";

// Records what the router and the callbacks asked of the application.
struct RouterRecorder : UrlRouterTarget, OAuthBackend, OAuthPresenter {
    // Calls in the order they were made, each as a name followed by its arguments. Ids are written
    // from the parsed QUuid, so they are lower case even when the URL had them in upper case.
    QStringList calls;
    // The answers the recorder gives. The flags start out as the case that succeeds, so a test
    // sets just the one it wants to fail.
    bool ready = true;
    bool activityExists = true;
    bool stored = true;
    // Default construction of this type means success; a test assigns std::unexpected to make the
    // exchange fail.
    std::expected<void, QString> exchangeResult;
    // Starts empty, which the connection follow-up treats as a failure, so a test that expects
    // success has to fill it.
    QList<DiscoveredChannel> channels;
    std::optional<QString> toast;

    bool isStartupReady() const override { return ready; }
    void activateMainWindow() override { calls << QStringLiteral("activateMainWindow"); }
    void showConnection(const QUuid& id) override {
        calls << QStringLiteral("showConnection ") + id.toString(QUuid::WithoutBraces);
    }
    void openActivity(const QUuid& id, std::function<void(bool)> found) override {
        calls << QStringLiteral("openActivity ") + id.toString(QUuid::WithoutBraces);
        // Answers before returning, though the interface allows a later answer, so the log is
        // complete as soon as the router call ends.
        found(activityExists);
    }

    // This and the other backend steps call their callback straight away, which runs the next step
    // inside the current one; a test needs no event loop and no waiting.
    void reloadReferenceData(Done done) override {
        calls << QStringLiteral("reloadReferenceData");
        done({});
    }
    void exchangeCode(const QString& code, const QString&, const QUuid& id, Done done) override {
        calls << QStringLiteral("exchangeCode ") + code + QLatin1Char(' ') +
                     id.toString(QUuid::WithoutBraces);
        done(exchangeResult);
    }
    // The count and the slug both follow `stored`, so the two cannot disagree about whether the
    // connection was saved.
    qsizetype connectionCount() const override { return stored ? 1 : 0; }
    std::optional<QString> storedConnectionSlug(const QUuid&) const override {
        return stored ? std::optional(QStringLiteral("gmail")) : std::nullopt;
    }
    void discoverChannels(const QUuid&, Discovered done) override {
        calls << QStringLiteral("discoverChannels");
        done(channels);
    }
    void requestSyncChannel(const QUuid& channelId, const QUuid&, const QString& cap) override {
        calls << QStringLiteral("requestSyncChannel ") + channelId.toString(QUuid::WithoutBraces) +
                     QLatin1Char(' ') + cap;
    }
    void completeOAuthSignIn(const QString& provider, const QString& code, const QString&,
                             Done done) override {
        calls << QStringLiteral("completeOAuthSignIn ") + provider + QLatin1Char(' ') + code;
        done({});
    }
    void endOAuthSignIn(const QString& failure) override {
        calls << QStringLiteral("endOAuthSignIn ") + failure;
    }

    void showConnections(const std::optional<QUuid>& id) override {
        // A missing id is recorded as "-", which tells a section opened without a selection, as
        // after a failure, from one opened on a connection.
        calls << QStringLiteral("showConnections ") +
                     (id ? id->toString(QUuid::WithoutBraces) : QStringLiteral("-"));
    }
    // The toast is kept as state and not added to `calls`, so a test can also write it directly,
    // as another part of the application would.
    std::optional<QString> toastMessage() const override { return toast; }
    void setToastMessage(const std::optional<QString>& text) override { toast = text; }
};

// A store of started flows in memory, standing for the device's settings across a restart.
OAuthFlowRegistry::Store memoryStore(QList<OAuthFlowRegistry::Saved>* saved) {
    // Without a list the store is value-initialised and has nothing behind it; fixtures that play
    // no restart use this.
    if (saved == nullptr) {
        return {};
    }
    // Both lambdas hold the raw pointer, so the list must outlive the registry. Reading hands out
    // a copy and writing replaces the whole list, which lets a second registry over the same list
    // find what the first one left.
    return {[saved] { return *saved; },
            [saved](const QList<OAuthFlowRegistry::Saved>& flows) { *saved = flows; }};
}

struct RouterFixture {
    // The clock lambda captures `this`, and the router refers to other members, so a fixture has
    // to stay where it was built; copying or moving it would leave them pointing at the old
    // object.
    explicit RouterFixture(QList<OAuthFlowRegistry::Saved>* saved = nullptr,
                           std::chrono::system_clock::time_point start = {})
        : now(start), flows([this] { return now; }, memoryStore(saved)) {}
    // Members are built in this order, and it matters: the recorder, the scheduler and the flows
    // must exist before the callbacks receive them, and the callbacks before the router does.
    RouterRecorder app;
    ManualScheduler scheduler;
    // The registry's clock: assigning it changes the age of every flow. It is separate from the
    // scheduler, so advancing one does not move the other.
    std::chrono::system_clock::time_point now;
    OAuthFlowRegistry flows;
    OAuthCallbacks callbacks{flows, app, app, scheduler};
    UrlRouter router{app, callbacks};
};

}  // namespace

class UrlRouterTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before each test function and before each data row, so no row sees the log
    // of the one before it.
    void init() {
        routerLog.clear();
        qInstallMessageHandler(routerCapture);
    }
    // A null handler puts Qt's default one back, so messages written between rows are not
    // captured.
    void cleanup() { qInstallMessageHandler(nullptr); }

    // Qt Test pairs a function ending in "_data" with the slot of the same name and runs that slot
    // once per row. The column names and types must match its QFETCH lines.
    void redaction_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("query and fragment")
            << "corvanta://account/connect/callback?code=abc&state=xyz#frag"
            << "corvanta://account/connect/callback";
        QTest::newRow("plain") << "corvanta://activity/x"
                               << "corvanta://activity/x";
        QTest::newRow("empty") << ""
                               << "<invalid Corvanta URL>";
    }
    void redaction() {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(redactedUrlDescription(QUrl(url)), shown);
    }

    // The deep-link parse alone: host "activity" and exactly one UUID after the slash.
    void deepLinkParse_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("parses");
        const QString act = QString::fromLatin1(kActivityId);
        QTest::newRow("upper case id") << "corvanta://activity/" + act.toUpper() << true;
        QTest::newRow("lower case id") << "corvanta://activity/" + act << true;
        QTest::newRow("query and fragment ignored")
            << "corvanta://activity/" + act + "?from=mail#top" << true;
        QTest::newRow("scheme not examined") << "other://activity/" + act << true;
        QTest::newRow("another host") << "corvanta://activities/" + act << false;
        QTest::newRow("trailing slash") << "corvanta://activity/" + act + "/" << false;
        QTest::newRow("further segment") << "corvanta://activity/" + act + "/edit" << false;
        QTest::newRow("two slashes") << "corvanta://activity//" + act << false;
        // Without "//" the URL has no host; "activity" is then just the start of the path.
        QTest::newRow("no host") << "corvanta:activity/" + act << false;
        QTest::newRow("empty host") << "corvanta:///" + act << false;
        // "%7B" and "%7D" decode to braces. QUuid's own parser takes that form, so this row pins
        // the stricter rule that a link must hold the bare id.
        QTest::newRow("braces") << "corvanta://activity/%7B" + act + "%7D" << false;
        // A UUID text has 36 characters; 35 drops the last digit.
        QTest::newRow("short id") << "corvanta://activity/" + act.left(35) << false;
        QTest::newRow("no id") << "corvanta://activity" << false;
    }
    void deepLinkParse() {
        QFETCH(QString, url);
        QFETCH(bool, parses);
        const auto link = deepLinkFromUrl(QUrl(url));
        QCOMPARE(link.has_value(), parses);
        // A failed parse leaves nothing to dereference. For the others the value is compared, not
        // the text, so upper and lower case rows meet the same expected id.
        if (parses) {
            QCOMPARE(link->activityId, QUuid(QLatin1String(kActivityId)));
        }
    }

    // A built URL has the upper-case text form and parses back to an equal link.
    void deepLinkUrlRoundTrip() {
        const CorvantaDeepLink link{QUuid(QLatin1String(kActivityId))};
        const auto url = deepLinkUrl(link, QStringLiteral("corvanta"));
        QVERIFY(url);
        QCOMPARE(url->toString(),
                 "corvanta://activity/" + QString::fromLatin1(kActivityId).toUpper());
        QCOMPARE(deepLinkFromUrl(*url), std::optional(link));
        // A space cannot stand in a URL scheme, so the scheme does not come back as it was given
        // and the result is none.
        QVERIFY(!deepLinkUrl(link, QStringLiteral("not a scheme")));
    }

    // Each opened URL: what the application was asked to do and what was logged.
    void router_data() {
        // An empty `logged` means no line beyond the one openUrl writes itself. Each row that
        // expects no calls expects a log line instead, so an ignored URL still leaves a trace.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("logged");
        const QString conn = QString::fromLatin1(kConnectionId);
        const QString act = QString::fromLatin1(kActivityId);
        QTest::newRow("activity") << "corvanta://activity/" + act
                                  << QStringList{"activateMainWindow", "openActivity " + act}
                                  << QString();
        QTest::newRow("activity upper case")
            << "corvanta://activity/" + act.toUpper()
            << QStringList{"activateMainWindow", "openActivity " + act} << QString();
        // The host matches but "42" is no UUID, so the deep-link parse fails and the URL arrives
        // in handleIncomingUrl, where "activity/42" is an unknown route.
        QTest::newRow("activity, not a uuid") << "corvanta://activity/42" << QStringList{}
                                              << "[CorvantaApp] Unhandled URL path: activity/42";
        QTest::newRow("connections")
            << "corvanta://account/connections?connection=" + conn
            << QStringList{"activateMainWindow", "showConnection " + conn} << QString();
        QTest::newRow("connections, bad id")
            << "corvanta://account/connections?connection=nope" << QStringList{}
            << "[CorvantaApp] Unhandled URL path: account/connections";
        QTest::newRow("connections, no item")
            << "corvanta://account/connections" << QStringList{}
            << "[CorvantaApp] Unhandled URL path: account/connections";
        // The state marks a connection, so the router logs the error and returns without telling
        // the callbacks.
        QTest::newRow("provider error")
            << "corvanta://account/connect/callback?error=access_denied&state=connection:a:b:" +
                   conn
            << QStringList{} << "[CorvantaApp] OAuth error: access_denied";
        // A link cannot write a line of its own into the log.
        QTest::newRow("provider error forging a line")
            << "corvanta://account/connect/callback?error=denied%0A[CorvantaApp]%20Connect%20"
               "response:%20authenticated&state=connection:a:b:" +
                   conn
            << QStringList{}
            << "[CorvantaApp] OAuth error: denied\\n[CorvantaApp] Connect response: authenticated";
        // The path decodes to a carriage return, a line feed, the right-to-left override U+202E
        // and the next-line control U+0085. The log must show them as escapes, so that they can
        // neither break the line nor reorder it on screen.
        QTest::newRow("route with controls")
            << "corvanta://settings/a%0D%0A%E2%80%AEb%C2%85" << QStringList{}
            << "[CorvantaApp] Unhandled URL path: settings/a\\r\\n\\u202eb\\u0085";
        QTest::newRow("pairing link") << "corvanta://pair?device=abc" << QStringList{}
                                      << "[CorvantaApp] Unhandled URL path: pair";
        QTest::newRow("unknown route") << "corvanta://settings/general" << QStringList{}
                                       << "[CorvantaApp] Unhandled URL path: settings/general";
        QTest::newRow("other scheme")
            << "https://example.com/x" << QStringList{}
            << "[CorvantaApp] Unhandled URL scheme: https, expected: corvanta";
        // Plain text parses as a relative path with an empty scheme, which the log names "nil".
        QTest::newRow("no scheme") << "just text" << QStringList{}
                                   << "[CorvantaApp] Unhandled URL scheme: nil, expected: corvanta";
        // The bracket opens an IPv6 address that is not closed, so the URL is invalid. Its scheme
        // can still be read; otherwise the row would end at the scheme check.
        QTest::newRow("unparsable")
            << "corvanta://[bad" << QStringList{} << "[CorvantaApp] Failed to parse Corvanta URL";
    }
    void router() {
        QFETCH(QString, url);
        QFETCH(QStringList, calls);
        QFETCH(QString, logged);
        RouterFixture f;
        f.router.openUrl(QUrl(url), QStringLiteral("main"));
        QCOMPARE(f.app.calls, calls);
        // value(0) gives an empty string for an empty list, so a missing opening line fails the
        // check instead of reading out of range.
        QVERIFY(routerLog.value(0).startsWith(QStringLiteral("[CorvantaApp] onOpenURL (main): ")));
        // The rest of the log is compared as a whole list, so an additional line fails the row as
        // surely as a missing one.
        QCOMPARE(routerLog.mid(1), logged.isEmpty() ? QStringList{} : QStringList{logged});
    }

    void unknownActivityIsLogged() {
        RouterFixture f;
        f.app.activityExists = false;
        // Calling handleDeepLink directly skips openUrl's opening line, so the log holds this one
        // message. The id appears in upper case there, unlike in the recorded calls.
        f.router.handleDeepLink({QUuid(QLatin1String(kActivityId))});
        QCOMPARE(routerLog,
                 QStringList{QStringLiteral("[CorvantaApp] Deep link to unknown activity ") +
                             QString::fromLatin1(kActivityId).toUpper()});
    }

    // Links arriving during start-up are held (the newest wins) and opened once on ready;
    // another phase change leaves the link waiting.
    void deepLinkBeforeReadyArrivesOnce() {
        RouterFixture f;
        f.app.ready = false;
        // A random id for the link that must be replaced: if it were opened, the recorded call
        // could not match the expected one.
        const QUuid first = QUuid::createUuid();
        const QUuid second{QLatin1String(kActivityId)};
        f.router.openUrl(
            QUrl(QStringLiteral("corvanta://activity/") + first.toString(QUuid::WithoutBraces)),
            QStringLiteral("splash"));
        f.router.openUrl(
            QUrl(QStringLiteral("corvanta://activity/") + second.toString(QUuid::WithoutBraces)),
            QStringLiteral("splash"));
        QVERIFY(f.app.calls.isEmpty());
        f.router.startupStateChanged(false);
        QVERIFY(f.app.calls.isEmpty());
        // The flag has to change before the report: handleDeepLink asks isStartupReady() again and
        // would put the link back on hold.
        f.app.ready = true;
        f.router.startupStateChanged(true);
        // The first report has already cleared the held link. Were it kept, this second one would
        // add another pair of calls.
        f.router.startupStateChanged(true);
        QCOMPARE(f.app.calls,
                 (QStringList{QStringLiteral("activateMainWindow"),
                              QStringLiteral("openActivity ") + QString::fromLatin1(kActivityId)}));
        QVERIFY(!f.router.pendingDeepLink());
    }

    // Before start-up is ready a connection link shows no connection: the window request
    // alone, which brings the start-up window forward.
    void connectionLinkBeforeReadyShowsNothing() {
        RouterFixture f;
        f.app.ready = false;
        f.router.openUrl(QUrl(QStringLiteral("corvanta://account/connections?connection=") +
                              QString::fromLatin1(kConnectionId)),
                         QStringLiteral("splash"));
        // Unlike an activity link, a connection link is not held for later: handleDeepLink alone
        // sets the pending link, and this route does not pass through it.
        QCOMPARE(f.app.calls, QStringList{QStringLiteral("activateMainWindow")});
    }

    // Connection and sign-in callbacks: accepted once, in time, for a flow this process
    // started; the follow-up's calls and toast; never a code or a state in the log.
    void oauthStates_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("started");  // "connection:<state>", "signIn:<state>" or ""
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("restarted");  // the callback reaches a new process
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("toast");
        const QString conn = QString::fromLatin1(kConnectionId);
        // The state has four pieces between colons, and the last one is the connection's UUID.
        const QString state = "connection:gmail:nonce:" + conn;
        // The order of a complete follow-up: the reference data is loaded both before and after
        // the code is exchanged. Of the two channels the test supplies, just the first, whose flag
        // is true, is requested.
        const QStringList success{"reloadReferenceData",
                                  "exchangeCode c0de " + conn,
                                  "reloadReferenceData",
                                  "discoverChannels",
                                  "requestSyncChannel 00000000-0000-0000-0000-000000000001 mail",
                                  "showConnections " + conn};
        QTest::newRow("connection accepted") << "code=c0de&state=" + state << "connection:" + state
                                             << 0 << false << success << "Connection successful!";
        // Doubled colons would give empty pieces; they must not count, so that this state still
        // has four pieces with the UUID last.
        QTest::newRow("connection, empty pieces")
            << "code=c0de&state=connection::gmail::nonce::" + conn
            << "connection:connection::gmail::nonce::" + conn << 0 << false << success
            << "Connection successful!";
        // A state no flow was begun for is dropped silently, with neither a call nor a toast.
        QTest::newRow("connection not started")
            << "code=c0de&state=" + state << "" << 0 << false << QStringList{} << QString();
        // The state text is the same, but it was begun as the other kind of flow; both kind and
        // text have to match.
        QTest::newRow("connection started as sign-in")
            << "code=c0de&state=" + state << "signIn:" + state << 0 << false << QStringList{}
            << QString();
        // 660 seconds is past the limit. The flow was known, so the user gets a toast, unlike with
        // a state that was not started.
        QTest::newRow("connection too late")
            << "code=c0de&state=" + state << "connection:" + state << 11 * 60 << false
            << QStringList{} << "\u26A0\uFE0F Connection failed: the request expired";
        QTest::newRow("connection missing code")
            << "state=" + state << "connection:" + state << 0 << false << QStringList{}
            << "\u26A0\uFE0F Connection failed: missing authorization code";
        // An item without "=" has no value and is treated like a code that is not there.
        QTest::newRow("connection code without value")
            << "code&state=" + state << "connection:" + state << 0 << false << QStringList{}
            << "\u26A0\uFE0F Connection failed: missing authorization code";
        // The first "connection:" in the second column names the kind of flow and is cut off by
        // the test; the second belongs to the state. That leaves two pieces, and although the last
        // is a valid UUID, the count is wrong.
        QTest::newRow("connection, two pieces")
            << "code=c0de&state=connection:" + conn << "connection:connection:" + conn << 0 << false
            << QStringList{} << "\u26A0\uFE0F Connection failed: invalid state";
        QTest::newRow("connection, piece 4 not a uuid")
            << "code=c0de&state=connection:a:b:c"
            << "connection:connection:a:b:c" << 0 << false << QStringList{}
            << "\u26A0\uFE0F Connection failed: invalid state";
        // The provider is the second piece of the state: "account:google:n1" gives "google".
        QTest::newRow("sign-in accepted")
            << "code=c0de&state=account:google:n1"
            << "signIn:account:google:n1" << 0 << false
            << QStringList{"completeOAuthSignIn google c0de"} << QString();
        // A missing state reads as empty text, which does not start with "connection:", so the
        // callback takes the sign-in way and finds no flow.
        QTest::newRow("sign-in without state: not started")
            << "code=c0de"
            << "" << 0 << false << QStringList{} << QString();
        QTest::newRow("sign-in, no provider")
            << "code=c0de&state=account"
            << "signIn:account" << 0 << false << QStringList{} << QString();
        QTest::newRow("sign-in not started") << "code=c0de&state=account:google:n1"
                                             << "" << 0 << false << QStringList{} << QString();
        // A sign-in that cannot complete ends, so that its screen can be used again.
        QTest::newRow("sign-in too late")
            << "code=c0de&state=account:google:n1"
            << "signIn:account:google:n1" << 10 * 60 + 1 << false
            << QStringList{"endOAuthSignIn The sign-in took too long. Please try again."}
            << QString();
        QTest::newRow("sign-in consent denied")
            << "error=access_denied&state=account:google:n1"
            << "signIn:account:google:n1" << 0 << false
            << QStringList{"endOAuthSignIn The sign-in was declined at the provider."} << QString();
        // The description decodes to "<b>Try</b>" and "later" with two spaces between; the message
        // keeps the tags as plain text and has one space. A code is present too, but the error
        // wins and no sign-in is completed.
        QTest::newRow("sign-in provider error with its description")
            << "error=server_error&error_description=%3Cb%3ETry%3C/b%3E%20%20later&code=c0de"
               "&state=account:google:n1"
            << "signIn:account:google:n1" << 0 << false
            << QStringList{"endOAuthSignIn The provider could not sign you in: <b>Try</b> later"}
            << QString();
        QTest::newRow("sign-in consent denied, not started")
            << "error=access_denied&state=account:google:n1"
            << "" << 0 << false << QStringList{} << QString();
        // A sign-in is under way, but the error carries no state that names it, so it is not
        // ended.
        QTest::newRow("sign-in consent denied, no state")
            << "error=access_denied"
            << "signIn:account:google:n1" << 0 << false << QStringList{} << QString();
        // The browser may come back after the application restarted.
        QTest::newRow("connection from before a restart")
            << "code=c0de&state=" + state << "connection:" + state << 60 << true << success
            << "Connection successful!";
        // The age runs from the flow's start in the first process, not from the restart, so the
        // saved entry has to carry its start time.
        QTest::newRow("connection from before a restart, too late")
            << "code=c0de&state=" + state << "connection:" + state << 11 * 60 << true
            << QStringList{} << "\u26A0\uFE0F Connection failed: the request expired";
        // A sign-in's proof key did not survive the restart: its callback is refused here.
        QTest::newRow("sign-in from before a restart")
            << "code=c0de&state=account:google:n1"
            << "signIn:account:google:n1" << 60 << true << QStringList{} << QString();
        QTest::newRow("sign-in consent denied from before a restart")
            << "error=access_denied&state=account:google:n1"
            << "signIn:account:google:n1" << 60 << true << QStringList{} << QString();
        // The consent page's Deny: the provider's error is logged, nothing exchanged or shown.
        QTest::newRow("consent denied")
            << "error=access_denied&state=" + state << "connection:" + state << 0 << false
            << QStringList{} << QString();
    }
    void oauthStates() {
        QFETCH(QString, query);
        QFETCH(QString, started);
        QFETCH(int, secondsLater);
        QFETCH(bool, restarted);
        QFETCH(QStringList, calls);
        QFETCH(QString, toast);
        QList<OAuthFlowRegistry::Saved> saved;
        // A fixed start about fifty years past the clock's epoch, so the result does not depend on
        // the machine's time.
        const auto start = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
        // Built in place, since a fixture cannot be moved safely. `saved` is declared earlier and
        // so outlives both fixtures, whose stores point to it.
        std::optional<RouterFixture> before(std::in_place, &saved, start);
        if (started.startsWith(QLatin1String("connection:"))) {
            // 11 is the length of "connection:", as 7 is that of "signIn:" below:
            // "connection:connection:a:b:c" begins a flow with the state "connection:a:b:c".
            before->flows.begin(OAuthFlowRegistry::Flow::connection, started.mid(11));
        } else if (started.startsWith(QLatin1String("signIn:"))) {
            before->flows.begin(OAuthFlowRegistry::Flow::signIn, started.mid(7));
        }
        const auto later = start + std::chrono::seconds(secondsLater);
        if (restarted) {
            // The first fixture is gone before the second is built, so what the new one knows of
            // earlier flows can come from `saved` alone.
            before.reset();
        }
        std::optional<RouterFixture> after;
        if (restarted) {
            after.emplace(&saved, later);
        }
        RouterFixture& f = restarted ? *after : *before;
        // Without a restart this is the step that lets the time pass; after one, the new fixture
        // already started at `later`.
        f.now = later;
        f.app.channels = {
            {QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001")), "mail", true},
            {QUuid(QStringLiteral("00000000-0000-0000-0000-000000000002")), "calendar", false}};
        const QUrl url(QStringLiteral("corvanta://account/connect/callback?") + query);
        f.router.openUrl(url, QStringLiteral("main"));
        // A second delivery of the same redirect is never accepted.
        f.router.openUrl(url, QStringLiteral("main"));
        // Compared after both deliveries, so a redirect accepted twice would show up as doubled
        // calls.
        QCOMPARE(f.app.calls, calls);
        QCOMPARE(f.app.toast.value_or(QString()), toast);
        // Looks through every line, the opening one included, for pieces of the query. The zero in
        // "c0de" keeps that marker from matching the ordinary word "code".
        for (const QString& line : std::as_const(routerLog)) {
            QVERIFY2(!line.contains(QLatin1String("c0de")) &&
                         !line.contains(QLatin1String("code=")) &&
                         !line.contains(QLatin1String("nonce")) &&
                         !line.contains(QLatin1String(":google")),
                     qPrintable(line));
        }
    }

    // The follow-up's failures all open the Connections section with the failure toast.
    void connectionFollowUpFailures_data() {
        QTest::addColumn<bool>("exchangeFails");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("noChannels");
        QTest::addColumn<QString>("toast");
        // Each row breaks one step and leaves the others working, so the toast can be traced to
        // that step.
        QTest::newRow("exchange") << true << true << false
                                  << "\u26A0\uFE0F Connection failed: exchange refused";
        QTest::newRow("not stored")
            << false << false << false
            << "\u26A0\uFE0F Connection failed: The connection was authorized but could not be "
               "saved locally. Please try again.";
        QTest::newRow("no channels")
            << false << true << true
            << "\u26A0\uFE0F Connection failed: The connection was authorized, but no mailboxes "
               "or calendars were found.";
    }
    void connectionFollowUpFailures() {
        QFETCH(bool, exchangeFails);
        QFETCH(bool, stored);
        QFETCH(bool, noChannels);
        QFETCH(QString, toast);
        RouterFixture f;
        if (exchangeFails) {
            f.app.exchangeResult = std::unexpected(QStringLiteral("exchange refused"));
        }
        f.app.stored = stored;
        if (!noChannels) {
            f.app.channels = {{QUuid::createUuid(), "mail", false}};
        }
        const QString state = QStringLiteral("connection:x:y:") + QLatin1String(kConnectionId);
        f.flows.begin(OAuthFlowRegistry::Flow::connection, state);
        f.router.handleIncomingUrl(
            QUrl(QStringLiteral("corvanta://account/connect/callback?code=c0de&state=") + state));
        // How many calls come before depends on the step that failed; what the rows share is the
        // last one, which opens the section without a selection.
        QCOMPARE(f.app.calls.last(), QStringLiteral("showConnections -"));
        QCOMPARE(f.app.toast, std::optional(toast));
        QVERIFY(!f.app.calls.join(QLatin1Char(',')).contains(QLatin1String("requestSyncChannel")));
        // Cleared after 5 s, unless a newer toast took its place.
        f.scheduler.advanceTo(4999ms);
        QCOMPARE(f.app.toast, std::optional(toast));
        // The limit is tested from both sides: the toast is still there at 4999 ms and gone at
        // 5000 ms.
        f.scheduler.advanceTo(5000ms);
        QVERIFY(!f.app.toast);
    }

    void newerToastStays() {
        RouterFixture f;
        f.app.channels = {{QUuid::createUuid(), "mail", true}};
        const QString state = QStringLiteral("connection:x:y:") + QLatin1String(kConnectionId);
        f.flows.begin(OAuthFlowRegistry::Flow::connection, state);
        f.router.handleIncomingUrl(
            QUrl(QStringLiteral("corvanta://account/connect/callback?code=c&state=") + state));
        QCOMPARE(f.app.toast, std::optional(QStringLiteral("Connection successful!")));
        f.scheduler.advanceTo(1000ms);
        // The success toast, set at 0 ms, is due to be cleared at 5000 ms. This text replaces it
        // at 1000 ms, so when the time passes 5000 ms the clearing step must notice that the toast
        // is no longer its own and leave "Archived" in place.
        f.app.toast = QStringLiteral("Archived");
        f.scheduler.advanceTo(10000ms);
        QCOMPARE(f.app.toast, std::optional(QStringLiteral("Archived")));
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(UrlRouterTest)
#include "url_router_test.moc"
