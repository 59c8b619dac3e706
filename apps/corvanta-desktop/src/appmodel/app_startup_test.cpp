/*
 * Runs the start-up model against scripted services and a hand-moved clock, then compares its log
 * lines, state changes and service calls with exact expectations. StartupRig holds the script and
 * the record: each test fills its fields, passes env() to an AppDataModel and starts one of the
 * model's routines. The model calls back into Services, which notes most calls, takes the next
 * scripted answer and may move the clock. The tasks run eagerly, so much is finished when a call
 * returns; drive() turns the event loop and the clock for the rest. The rig must be declared
 * before the model, because the model's environment points into it.
 */
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QPromise>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <thread>

#include "appmodel/app_data_model.hpp"
#include "data/change_names.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

// Time passes inside the call: a QCoro task starts running at once, so the clock has moved and the
// task is finished when the caller gets it. Timers that fall due on the way, such as the
// still-running lines of a step, go off during advanceTo.
QCoro::Task<> startupTestTakes(ManualScheduler* scheduler, std::chrono::milliseconds d) {
    scheduler->advanceTo(scheduler->now() + d);
    co_return;
}

// Ends `d` plus `extra` nanoseconds after it started, on the scheduler's clock.
QCoro::Task<> startupTestTakesPrecisely(ManualScheduler* scheduler,
                                        std::chrono::nanoseconds* clockExtra,
                                        std::chrono::milliseconds d,
                                        std::chrono::nanoseconds extra) {
    // The clock moves before the extra is added, so a timer that goes off on the way reads a time
    // without it. The extra adds up in the rig and stays for later steps.
    scheduler->advanceTo(scheduler->now() + d);
    *clockExtra += extra;
    co_return;
}

// The future is taken by value, so the suspended coroutine keeps its own copy; the callers pass a
// local that is gone by the time the future is released.
QCoro::Task<> startupTestUntil(QFuture<void> released) {
    co_await released;
}

// Gives an answer through a task that is already finished, so awaiting it does not suspend and
// costs no time on the manual clock.
template <class T>
QCoro::Task<T> startupTestValue(T value) {
    co_return T(value);
}

// The slug doubles as the name a test looks for in `discovered`. A malformed uuid text would give
// a null id without an error, so the literals must be well formed.
Connection startupTestConnection(const char* uuid, const QString& slug) {
    Connection c;
    c.id = QUuid::fromString(QLatin1String(uuid));
    c.source.slug = slug;
    return c;
}

// The id is random on each call, so tests can compare only the connection a channel belongs to or
// the number of channels, not the channel itself.
Channel startupTestChannel(const QUuid& connection) {
    Channel c;
    c.id = QUuid::createUuid();
    c.connectionId = connection;
    return c;
}

using SK = StartupState::Kind;

// The fakes of every start-up service, with scripted durations and answers; the clock is the
// manual scheduler's.
struct StartupRig {
    // The environment hands out plain pointers to the scheduler, the change center and the
    // services, and lambdas that capture the rig. The rig therefore has to outlive every model
    // built on it, which the tests ensure by declaring it first.
    ManualScheduler scheduler;
    ChangeCenter center;
    QStringList lines;
    QString level = QStringLiteral("device");
    // Stands for which account database is open. Opening one and tearing one down both raise it,
    // so a fence taken earlier stops matching after either.
    std::int64_t generation = 1;
    std::optional<QUuid> user = QUuid::createUuid();
    bool databaseOpen = true;
    std::optional<QString> databaseProblem;
    // What keeps the account's lock out of reach, while anything does.
    std::optional<QString> lockProblem;
    // Runs when the account database is opened (again).
    std::function<void()> onConnect;
    QList<Connection> connections;
    QList<Channel> channels;
    QStringList discovered;  // connection slugs, in call order
    QStringList calls;
    // Answers are taken from the front, and an exhausted list means success. The same list serves
    // the first load and the reload after sign-in.
    QList<QString> referenceResults;  // empty text: success
    // Taken one for each fetch, so the number left over tells how often the operation really ran:
    // three scripted and two left means one run. Once used up, a fetch succeeds with no sources.
    QList<std::expected<QList<Source>, cloud::APIError>> sourceAnswers;
    OnboardingStep step = OnboardingStep::complete;
    EncryptionBootstrapOutcome::Kind outcome = EncryptionBootstrapOutcome::Kind::ready;
    // A failing evaluation or set-up confirmation, when set.
    std::optional<EncryptionBootstrapError> encryptionFailure;
    // Scripted profile answers; a profile for every call once they are used up.
    QList<std::expected<std::optional<Account>, cloud::APIError>> accountAnswers;
    // Added to the scheduler's clock: steps that end between two whole milliseconds.
    std::chrono::nanoseconds clockExtra{0};
    // Holds back one sync start-up only: the call that meets it takes it out, and the next call
    // ends at once. Signing in as a second account while the first one's sync still hangs relies
    // on this.
    std::optional<QFuture<void>> holdSync;
    std::optional<QFuture<void>> holdOnboarding;
    // Keyed by the name given to takes(); a step without an entry lasts 0 ms.
    std::map<QString, std::chrono::milliseconds> durations;
    std::function<void()> onClear;

    // Returns a callable, and the name is noted only when that is called, before any time passes.
    // `calls` therefore lists steps in the order they start, not the order they end.
    std::function<QCoro::Task<>()> takes(const QString& name) {
        return [this, name] {
            calls << name;
            const auto it = durations.find(name);
            return startupTestTakes(&scheduler, it == durations.end() ? 0ms : it->second);
        };
    }

    // With `runPipeline` false nothing starts by itself, so a test can call one routine of the
    // model and know that it alone uses up the scripted answers.
    AppModelEnvironment env(bool runPipeline) {
        AppModelEnvironment e;
        e.scheduler = &scheduler;
        e.changeCenter = &center;
        e.runPipeline = runPipeline;
        e.log = [this](const QString& l) { lines << l; };
        // Built on the scheduler's clock, so measured durations are exact and do not depend on how
        // fast the test runs. The extra nanoseconds give a finer time than the scheduler's whole
        // milliseconds.
        e.monotonicClock = [this] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(scheduler.now()) +
                   clockExtra;
        };
        // Fixed, and not moved by the scheduler. The ages of channel discovery records are worked
        // out against this value, so the records in the transcript test are written relative to
        // the same number.
        e.wallClock = [] { return Instant{1'000'000.0}; };
        e.startup = &services;
        return e;
    }

    // The start-up services over the rig's script.
    class Services final : public StartupServices {
      public:
        explicit Services(StartupRig& rig) : r(rig) {}

        QCoro::Task<> configurationStartup() override { return r.takes("configuration")(); }
        QCoro::Task<> resumePendingForcedRemoval() override { return r.takes("forcedRemoval")(); }
        QCoro::Task<> dataManagerStartup() override { return r.takes("dataManager")(); }
        void enqueuePendingEnrichment() override {}
        QCoro::Task<> accountManagerStartup() override { return r.takes("accountManager")(); }
        QString authLevel() override { return r.level; }
        QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>> fetchAccount()
            override {
            // Noted before the answer is chosen, so a failing fetch is counted as well.
            r.calls << QStringLiteral("fetchAccount");
            if (!r.accountAnswers.isEmpty()) {
                return startupTestValue(r.accountAnswers.takeFirst());
            }
            Account a;
            a.email = QStringLiteral("a@example.com");
            return startupTestValue(
                std::expected<std::optional<Account>, cloud::APIError>(std::optional(a)));
        }
        QCoro::Task<std::expected<void, QString>> loadReferenceDataAllowStale() override {
            const QString result =
                r.referenceResults.isEmpty() ? QString() : r.referenceResults.takeFirst();
            // An empty text is the mark for success, so a scripted failure has to carry a message.
            return startupTestValue(result.isEmpty()
                                        ? std::expected<void, QString>()
                                        : std::expected<void, QString>(std::unexpected(result)));
        }
        QCoro::Task<std::expected<QList<Source>, cloud::APIError>> fetchAuthenticationSources()
            override {
            auto answer = r.sourceAnswers.isEmpty()
                              ? std::expected<QList<Source>, cloud::APIError>(QList<Source>{})
                              : r.sourceAnswers.takeFirst();
            return startupTestValue(answer);
        }
        std::optional<QUuid> storedUserId() override { return r.user; }
        bool isDatabaseOpen() override { return r.databaseOpen; }
        std::optional<QString> databaseProblem() override { return r.databaseProblem; }
        std::optional<QString> accountLockProblem() override {
            // Each question is noted, which lets a test count how often the lock was asked for,
            // whether or not it was free.
            r.calls << QStringLiteral("lock");
            return r.lockProblem;
        }
        QCoro::Task<> connectDatabase(QUuid) override {
            // Raised before the hook runs and before any scripted time passes, so a fence taken
            // before the open is already false while the open is still going on.
            ++r.generation;
            if (r.onConnect) {
                r.onConnect();
            }
            return r.takes("connectDatabase")();
        }
        QCoro::Task<std::expected<void, QString>> reloadReferenceData() override {
            return loadReferenceDataAllowStale();
        }
        std::function<bool()> captureStorageFence() override {
            // The generation is copied at the time of capture while the rig is read at each call.
            // A fence taken at generation 1 answers true until a connect or a teardown makes it 2,
            // and false from then on, since the number never goes back.
            return [&rig = r, g = r.generation] { return g == rig.generation; };
        }
        QCoro::Task<OnboardingStep> refreshOnboardingStep() override {
            // Goes through a coroutine of the rig, because this answer may have to wait for a test
            // to release it.
            return r.holdOnboardingThen();
        }
        OnboardingStep onboardingStep() override { return r.step; }
        void setOnboardingStep(OnboardingStep next) override { r.step = next; }
        QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> evaluateEncryption()
            override {
            r.calls << QStringLiteral("evaluate");
            return r.encryptionAnswer();
        }
        QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> completeFirstTimeSetup(
            SecretBytes masterKey, QString recoveryCode) override {
            // Records the code and only the length of the key, so that a test can check that both
            // arrived: a 32-byte key with the code RC-0 gives "confirm RC-0 32".
            r.calls << QStringLiteral("confirm ") + recoveryCode + QStringLiteral(" ") +
                           QString::number(masterKey.size());
            return r.encryptionAnswer();
        }
        QCoro::Task<> syncStartup() override {
            r.calls << QStringLiteral("sync");
            if (r.holdSync) {
                // The hold is emptied before the wait begins, so a second sync start-up during the
                // wait is not held too.
                QFuture<void> f = *std::exchange(r.holdSync, std::nullopt);
                return startupTestUntil(f);
            }
            return startupTestTakes(&r.scheduler, 0ms);
        }
        QCoro::Task<> aiStartup() override { return r.takes("ai")(); }
        QCoro::Task<> briefingStart() override { return r.takes("briefing")(); }
        QList<Connection> connections() override { return r.connections; }
        QList<Channel> channels() override { return r.channels; }
        QCoro::Task<std::expected<QList<Channel>, QString>> discoverChannels(
            Connection c) override {
            // Noted before the answer is chosen, so a connection whose discovery fails still
            // appears in the list.
            r.discovered << c.source.slug;
            QList<Channel> found{startupTestChannel(c.id)};
            if (c.source.slug == QLatin1String("broken")) {
                return startupTestValue(
                    std::expected<QList<Channel>, QString>(std::unexpected(QStringLiteral("503"))));
            }
            return startupTestValue(std::expected<QList<Channel>, QString>(found));
        }
        QUuid beginActivity(StartupActivityKind, QString label) override {
            r.calls << QStringLiteral("begin ") + label;
            return QUuid::createUuid();
        }
        void endActivity(QUuid) override { r.calls << QStringLiteral("end"); }
        QCoro::Task<> logout() override {
            // Posts the notice from within the sign-out, so the model's own sign-out routine and
            // its handler for the notice both come into play, as they do in
            // signOutRunsOnTheModelThread.
            r.center.post({changes::loggedOut, {}, {}});
            return startupTestTakes(&r.scheduler, 0ms);
        }
        void resetDailyDigest() override {}
        void bumpReminderGenerations() override {}
        void removeNotificationsWithPrefix(QString prefix) override {
            r.calls << QStringLiteral("remove ") + prefix;
        }
        void clearInMemoryState() override {
            r.calls << QStringLiteral("clearInMemoryState");
            // The hook runs in the middle of the model's clean-up, on whatever thread does it, and
            // that is how a test learns the thread.
            if (r.onClear) {
                r.onClear();
            }
        }
        void tearDownForSignOut() override {
            r.calls << QStringLiteral("tearDownForSignOut");
            ++r.generation;  // the account's database is closed
        }

      private:
        StartupRig& r;
    };
    // Bound to this very rig. A copied rig would have services that still read and write the first
    // one, so rigs are used in place and not copied.
    Services services{*this};

    // Answers both the evaluation and the set-up confirmation, so a test that wants the
    // confirmation to end differently must change `outcome` between the two. A set failure wins
    // over any outcome.
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> encryptionAnswer() {
        if (encryptionFailure) {
            return startupTestValue(EncryptionBootstrapResult<EncryptionBootstrapOutcome>(
                std::unexpected(*encryptionFailure)));
        }
        EncryptionBootstrapOutcome o;
        o.kind = outcome;
        // Only the fields that belong to the outcome are filled: a key and a recovery code for the
        // set-up, one method for the unlock, nothing for ready. Tests check that these very values
        // reach the state.
        if (outcome == EncryptionBootstrapOutcome::Kind::firstTimeSetup) {
            o.masterKey = SecretBytes::fromByteArray(QByteArray(32, '\x11'));
            o.recoveryCode = QStringLiteral("RC-1");
        } else if (outcome == EncryptionBootstrapOutcome::Kind::unlock) {
            cloud::WrappedKeySummary method;
            method.version = 2;
            o.methods = {method};
        }
        return startupTestValue(EncryptionBootstrapResult<EncryptionBootstrapOutcome>(o));
    }

    // The step is read after the wait, so a change made while the answer is held back is what the
    // caller gets. Like the sync hold, it works for one call.
    QCoro::Task<OnboardingStep> holdOnboardingThen() {
        if (holdOnboarding) {
            QFuture<void> f = *std::exchange(holdOnboarding, std::nullopt);
            co_await f;
        }
        co_return OnboardingStep(step);
    }

    // Runs queued work and moves the clock a second at a time until `done`.
    template <class F>
    bool drive(F done) {
        // `done` is asked before the clock moves, so a condition that already holds costs no time.
        // The bound of 60 rounds turns a routine that never ends into a false result instead of a
        // hanging test.
        for (int i = 0; i < 60; ++i) {
            QCoreApplication::processEvents();
            // A second pass gives work queued by the first one its turn before the clock moves on.
            QCoreApplication::processEvents();
            if (done()) {
                return true;
            }
            // The step sets how finely a test can measure. A wait of 2 s is seen after exactly
            // 2000 ms, but one of 1.5 s would also be seen only at 2000 ms, so timing checks made
            // with drive() need waits of whole seconds.
            scheduler.advanceTo(scheduler.now() + 1000ms);
        }
        return false;
    }

    // Keeps the order of the lines and drops those with any other prefix, so the transcript is not
    // tied to what else gets logged.
    [[nodiscard]] QStringList startupLines() const {
        QStringList out;
        for (const QString& l : lines) {
            if (l.startsWith(QLatin1String("[Startup]")) ||
                l.startsWith(QLatin1String("[AppDataModel]"))) {
                out << l;
            }
        }
        return out;
    }
};

}  // namespace

// Each test builds its own rig and model, so the stored settings are the one thing that can carry
// over from one test to the next.
class AppStartupTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before every test function and every data row. Discovery records live in
    // the settings and would otherwise outlast a row, making a later one skip a connection it
    // expects to be asked.
    void init() {
        QSettings settings;
        settings.clear();
    }

    // Each row gives the auth level, the full log and the list of states, so a step that is added,
    // dropped or moved in the pipeline shows up here and has to be changed in all the rows it
    // touches.
    void transcript_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QList<int>>("states");
        // Common to the three rows, with durations chosen around the limits. 1000 ms gets no slow
        // mark and 1001 ms does; 2999 ms stays just short of a still-running line, and 6500 ms
        // gets two. Together they make 1000 + 1001 + 6500 + 2999 = 11500 ms, the total of the
        // device row, whose other steps take no time.
        const QStringList head{
            "[Startup] ▶ AppDataModel.init",
            "[Startup] ✓ AppDataModel.init (0ms)",
            "[Startup] ▶ initialize() pipeline",
            "[Startup] ▶ ConfigurationService.startup",
            "[Startup] ✓ ConfigurationService.startup (1000ms)",
            "[Startup] ▶ ForcedRemoval.resume",
            "[Startup] ✓ ForcedRemoval.resume (1001ms) ⚠️ slow",
            "[Startup] ▶ DataManager.startup",
            "[Startup] ⏳ DataManager.startup — still running (3s)",
            "[Startup] ⏳ DataManager.startup — still running (6s)",
            "[Startup] ✓ DataManager.startup (6500ms) ⚠️ slow",
            "[Startup] ▶ AccountManager.startup",
            "[Startup] ✓ AccountManager.startup (2999ms) ⚠️ slow",
        };
        // The failed reference data is logged and the start-up goes on. The wizard's step opens
        // before the encryption check and closes only after the ready phase, so those lines are
        // nested inside it. Ids appear in capitals here, though the test and the settings keys
        // write them in small letters. The connection ending in a3 has no line because its record
        // is too recent.
        QTest::newRow("device")
            << "device"
            << head +
                   QStringList{
                       "[Startup] ▶ refreshAccount",
                       "[AppDataModel] Account profile loaded successfully",
                       "[Startup] ✓ refreshAccount (0ms)",
                       "[Startup] ▶ DataManager.recoverDatabase",
                       "[Startup] ✓ DataManager.recoverDatabase (0ms)",
                       "[Startup] auth level: device",
                       "[Startup] ▶ DataManager.loadReferenceData(allowStale:true)",
                       "[Startup] ✗ DataManager.loadReferenceData(allowStale:true) (0ms): offline",
                       "[AppDataModel] Reference data refresh failed: offline",
                       "[Startup] ▶ runOnboardingWizard",
                       "[AppDataModel] Onboarding step: complete",
                       "[Startup] ▶ EncryptionBootstrap.evaluate",
                       "[Startup] ✓ EncryptionBootstrap.evaluate (0ms)",
                       "[Startup] 🎉 ready",
                       "[Startup] ▶ SyncService.startup",
                       "[Startup] ✓ SyncService.startup (0ms)",
                       "[Startup] ▶ backfillChannelDiscovery",
                       "[AppDataModel] Discovered 1 channels for fresh connection "
                       "00000000-0000-0000-0000-0000000000A1 (backfill)",
                       "[AppDataModel] Discovery failed for connection "
                       "00000000-0000-0000-0000-0000000000A2: 503",
                       "[AppDataModel] Discovered 1 channels for stale connection "
                       "00000000-0000-0000-0000-0000000000A4 (refresh)",
                       "[Startup] ✓ backfillChannelDiscovery (0ms)",
                       "[Startup] ▶ AIService.startup (background)",
                       "[Startup] ✓ AIService.startup (background) (0ms)",
                       "[Startup] ✓ runOnboardingWizard (0ms)",
                       "[Startup] ✓ initialize() pipeline (11500ms total)",
                   }
            << QList<int>{int(SK::starting),
                          int(SK::loadingConfiguration),
                          int(SK::initializingDatabase),
                          int(SK::checkingAuthentication),
                          int(SK::loadingReferenceData),
                          int(SK::encryptionChecking),
                          int(SK::ready)};
        // Three attempts with waits of 2 s and 4 s take 6000 ms, which brings the total to 11500 +
        // 6000 = 17500 ms. The second still-running line and the third attempt fall on the same
        // moment, 6 s, and the expected order puts the line first.
        const QStringList signedOutTail{
            "[Startup] ▶ loadAuthenticationSources",
            "[AppDataModel] Failed to load authentication sources (attempt 1/3): " +
                QString::fromStdString(cloud::APIError::serverError(502).display()),
            "[AppDataModel] Failed to load authentication sources (attempt 2/3): " +
                QString::fromStdString(cloud::APIError::serverError(502).display()),
            "[Startup] ⏳ loadAuthenticationSources — still running (3s)",
            "[Startup] ⏳ loadAuthenticationSources — still running (6s)",
            "[AppDataModel] Failed to load authentication sources (attempt 3/3): " +
                QString::fromStdString(cloud::APIError::serverError(502).display()),
            "[Startup] ✓ loadAuthenticationSources (6000ms) ⚠️ slow",
            "[Startup] ✓ initialize() pipeline (17500ms total)",
        };
        // Shared by both rows that end at the sign-in: the account level alone leads to the same
        // states as no sign-in at all, and neither gets as far as the reference data or the
        // encryption check.
        const QList<int> signedOutStates{int(SK::starting),
                                         int(SK::loadingConfiguration),
                                         int(SK::initializingDatabase),
                                         int(SK::checkingAuthentication),
                                         int(SK::loadingAuthSources),
                                         int(SK::unauthenticated)};
        QTest::newRow("account")
            << "account"
            << head +
                   QStringList{"[Startup] ▶ refreshAccount",
                               "[AppDataModel] Account profile deferred until device "
                               "authentication",
                               "[Startup] ✓ refreshAccount (0ms)",
                               "[Startup] ▶ DataManager.recoverDatabase",
                               "[Startup] ✓ DataManager.recoverDatabase (0ms)",
                               "[Startup] auth level: account",
                               "[Startup] Device authentication incomplete — returning to "
                               "sign-in instead of starting protected services"} +
                   signedOutTail
            << signedOutStates;
        QTest::newRow("anonymous")
            << "anonymous"
            << head +
                   QStringList{"[Startup] ▶ refreshAccount", "[Startup] ✓ refreshAccount (0ms)",
                               "[Startup] ▶ DataManager.recoverDatabase",
                               "[Startup] ✓ DataManager.recoverDatabase (0ms)",
                               "[Startup] auth level: anonymous"} +
                   signedOutTail
            << signedOutStates;
    }
    void transcript() {
        QFETCH(QString, level);
        QFETCH(QStringList, expected);
        QFETCH(QList<int>, states);
        StartupRig rig;
        rig.level = level;
        // The other steps have no entry and take 0 ms, so these four values alone decide the times
        // in the expected lines before the sources are loaded.
        rig.durations = {{"configuration", 1000ms},
                         {"forcedRemoval", 1001ms},
                         {"dataManager", 6500ms},
                         {"accountManager", 2999ms}};
        rig.referenceResults = {QStringLiteral("offline")};
        // One failure for each attempt, so the signed-out rows use up all the tries. The device
        // row does not load the sources and leaves them untouched.
        for (int i = 0; i < 3; ++i) {
            rig.sourceAnswers << std::unexpected(cloud::APIError::serverError(502));
        }
        // No channels: backfill; channels and a record 86,400 s old: refresh; 86,399 s: skip.
        rig.connections = {
            startupTestConnection("{00000000-0000-0000-0000-0000000000a1}", "fresh"),
            startupTestConnection("{00000000-0000-0000-0000-0000000000a2}", "broken"),
            startupTestConnection("{00000000-0000-0000-0000-0000000000a3}", "recent"),
            startupTestConnection("{00000000-0000-0000-0000-0000000000a4}", "stale")};
        // Starts at 1, so "fresh" alone has no channels. "broken" has a channel but no record of
        // an earlier run, and is asked as well.
        for (int i = 1; i < 4; ++i) {
            rig.channels << startupTestChannel(rig.connections[i].id);
        }
        QSettings settings;
        settings.setValue("channelDiscovery.lastRun.00000000-0000-0000-0000-0000000000a3",
                          1'000'000.0 - 86'399.0);
        settings.setValue("channelDiscovery.lastRun.00000000-0000-0000-0000-0000000000a4",
                          1'000'000.0 - 86'400.0);

        AppDataModel model(rig.env(true));
        // Connected only after the constructor has returned, yet the expected list begins with the
        // very first state. The pipeline must therefore not change the state inside the
        // constructor.
        QList<int> seen;
        connect(&model, &AppDataModel::startupStateChanged, this,
                [&] { seen << int(model.startupState().kind()); });
        // The closing line of the pipeline is the sign that everything before it is logged. The
        // check for an empty list comes first because last() must not be called on one.
        const bool finished = rig.drive([&] {
            return !rig.lines.isEmpty() &&
                   rig.lines.last().startsWith(QStringLiteral("[Startup] ✓ initialize()"));
        });
        // QVERIFY leaves the function when it fails, so the lines seen so far are printed before
        // it to show where the start-up got stuck.
        if (!finished) {
            qWarning().noquote() << rig.lines.join(QLatin1Char('\n'));
        }
        QVERIFY(finished);
        QCOMPARE(rig.startupLines(), expected);
        QCOMPARE(seen, states);
        QCOMPARE(model.pipelineRuns(), 1);
        if (level == QLatin1String("device")) {
            QCOMPARE(rig.discovered, QStringList({"fresh", "broken", "stale"}));
            // The record is the run's start, and a failure records nothing.
            QCOMPARE(settings.value("channelDiscovery.lastRun.00000000-0000-0000-0000-0000000000a4")
                         .toDouble(),
                     1'000'000.0);
            QVERIFY(!settings.contains(
                "channelDiscovery.lastRun.00000000-0000-0000-0000-0000000000a2"));
            QCOMPARE(model.account()->email, QStringLiteral("a@example.com"));
            QVERIFY(rig.calls.contains("begin Checking encryption…"));
            QCOMPARE(rig.calls.last(), QStringLiteral("end"));
        } else {
            // With every attempt failed the list stays empty, and none of the services that need a
            // signed-in device has been started.
            QVERIFY(model.authenticationSources().isEmpty());
            QVERIFY(!rig.calls.contains("evaluate") && !rig.calls.contains("sync"));
        }
    }

    // Three loads on one model: a permanent error, a transient one followed by success, and a
    // cancelled wait. The clean-up of `lines` between them matters, as each part counts only its
    // own messages.
    void retryStopsAtPermanentErrorsAndCancellation() {
        StartupRig rig;
        rig.level = QStringLiteral("anonymous");
        AppDataModel model(rig.env(false));
        rig.sourceAnswers = {std::unexpected(cloud::APIError::notFound())};
        QCoro::Task<> loading = model.loadAuthenticationSources();
        QVERIFY(rig.drive([&] { return loading.isReady(); }));
        // An error that will not go away by itself ends the routine after the first attempt, with
        // its own closing line instead of a second try.
        QCOMPARE(rig.lines.filter("Failed to load").size(), 1);
        QVERIFY(rig.lines.last().endsWith("failed with non-transient error; not retrying"));

        // One transient failure, then an answer after a 2 s wait.
        rig.lines.clear();
        Source google;
        google.slug = QStringLiteral("google");
        rig.sourceAnswers = {std::unexpected(cloud::APIError::invalidResponse()),
                             QList<Source>{google}};
        const auto start = rig.scheduler.now();
        QCoro::Task<> again = model.loadAuthenticationSources();
        QVERIFY(rig.drive([&] { return again.isReady(); }));
        // Exactly the first wait: the answers cost no time and the second attempt succeeds, so the
        // longer wait before a third one is not reached.
        QCOMPARE(rig.scheduler.now() - start, 2000ms);
        QCOMPARE(model.authenticationSources().size(), 1);
        QCOMPARE(rig.lines.last(),
                 QStringLiteral("[AppDataModel] Loaded 1 authentication sources"));

        // A cancelled wait counts as a failed attempt, and so does every later one.
        rig.lines.clear();
        for (int i = 0; i < 3; ++i) {
            rig.sourceAnswers << std::unexpected(cloud::APIError::serverError(500));
        }
        QCoro::Task<> cancelled = model.loadAuthenticationSources();
        // Lets anything still queued run, so the cancellation meets the routine in its wait after
        // the first failure. The later attempts are then reported as cancelled without calling the
        // service.
        QCoreApplication::processEvents();
        model.cancelStartupRetries();
        QVERIFY(rig.drive([&] { return cancelled.isReady(); }));
        QCOMPARE(rig.lines.filter("Failed to load").size(), 3);
        QVERIFY(rig.lines.last().endsWith("(attempt 3/3): cancelled"));
        QCOMPARE(rig.sourceAnswers.size(), 2);  // the operation ran once
        QVERIFY(model.authenticationSources().isEmpty());
    }

    // Quitting while a routine waits to try again: it ends before the call returns, without
    // another attempt, and a routine started afterwards tries nothing.
    void stoppingRetriesEndsAWaitAtOnce() {
        StartupRig rig;
        rig.level = QStringLiteral("anonymous");
        AppDataModel model(rig.env(false));
        for (int i = 0; i < 3; ++i) {
            rig.sourceAnswers << std::unexpected(cloud::APIError::serverError(500));
        }
        QCoro::Task<> waiting = model.loadAuthenticationSources();
        QCoreApplication::processEvents();
        QVERIFY(!waiting.isReady());
        model.stopStartupRetries();
        // Checked with no event loop turn in between, which proves that the wait ended within the
        // stop call itself. Cancelling differs: there the routine still counts its remaining
        // attempts, and the test has to drive it to its end.
        QVERIFY(waiting.isReady());
        QCOMPARE(rig.sourceAnswers.size(), 2);  // the operation ran once
        QCoro::Task<> later = model.loadAuthenticationSources();
        QVERIFY(later.isReady());
        QCOMPARE(rig.sourceAnswers.size(), 2);
        QVERIFY(model.authenticationSources().isEmpty());
    }

    // Sign out of A while A's sync start-up runs, sign in as B: A's task stops at its next
    // await, so its backfill never runs into B; a late onboarding callback after sign-out
    // starts nothing.
    void accountSwitch() {
        // The order of the steps is the point here: A must hang in its sync before the sign-out,
        // and B must be past its own sync before A is released. Otherwise the old task would have
        // nothing to run into.
        StartupRig rig;
        AppDataModel model(rig.env(false));
        rig.connections = {startupTestConnection("{00000000-0000-0000-0000-0000000000a1}", "a")};
        // The promise lives as long as the test, because destroying an unfinished one would cancel
        // and finish its future and so let A go on too early.
        QPromise<void> releaseA;
        releaseA.start();
        rig.holdSync = releaseA.future();
        QCoro::Task<> readyA = model.evaluateEncryption();
        // True without turning the event loop: the evaluation ran up to the held sync during the
        // call, and the state turns ready before the sync starts.
        QCOMPARE(model.startupState().kind(), SK::ready);
        QCOMPARE(rig.calls.count("sync"), 1);

        model.setLoggingOut(true);
        rig.level = QStringLiteral("anonymous");
        rig.center.post({changes::loggedOut, {}, {}});
        // The model leaves the ready state through the notice alone, and its handler also takes
        // back the logging-out flag set above.
        QVERIFY(rig.drive([&] { return model.startupState().kind() == SK::unauthenticated; }));
        QVERIFY(!model.isLoggingOut());
        QVERIFY(rig.calls.contains("tearDownForSignOut"));
        QCOMPARE(rig.calls.filter("remove corvanta.").size(), 3);

        rig.level = QStringLiteral("device");
        // Another connection id and slug for B, so that whatever is discovered afterwards can be
        // told apart by account.
        rig.connections = {startupTestConnection("{00000000-0000-0000-0000-0000000000b1}", "b")};
        rig.center.post({changes::loggedIn, {}, {}});
        // B's sync is not held, as A's used up the hold, so B gets through to its backfill while
        // A's task is still suspended.
        QVERIFY(rig.drive([&] { return rig.discovered.contains("b"); }));
        QCOMPARE(model.startupState().kind(), SK::ready);

        releaseA.finish();
        QVERIFY(
            rig.drive([&] { return rig.lines.contains("[Startup] ✓ SyncService.startup (0ms)"); }));
        QCoreApplication::processEvents();
        // Only B's connection has been asked. A's task, had it gone on after its await, would have
        // started a second backfill on what is now B's data.
        QCOMPARE(rig.discovered, QStringList{"b"});
        QCOMPARE(rig.lines.count("[Startup] ▶ backfillChannelDiscovery"), 1);

        // A late onboarding callback once signed out.
        QPromise<void> releaseOnboarding;
        releaseOnboarding.start();
        rig.holdOnboarding = releaseOnboarding.future();
        // Stops inside the question for the onboarding step, with the answer still to come, so the
        // sign-out below happens in the middle of the wizard.
        QCoro::Task<> gate = model.runOnboardingWizard();
        rig.level = QStringLiteral("anonymous");
        model.handleLoggedOut();
        // Counted after the sign-out and before the release, so the comparison below covers just
        // what the late answer and the two late calls set off.
        const int evaluations = rig.calls.count("evaluate");
        const int aiStarts = rig.calls.count("ai");
        releaseOnboarding.finish();
        QVERIFY(rig.drive([&] { return gate.isReady(); }));
        model.completeOnboarding();
        QCoro::Task<> advanced = model.advanceOnboarding();
        QVERIFY(rig.drive([&] { return advanced.isReady(); }));
        QCOMPARE(model.startupState().kind(), SK::unauthenticated);
        QCOMPARE(rig.calls.count("evaluate"), evaluations);
        QCOMPARE(rig.calls.count("ai"), aiStarts);
    }

    // One model taken through a chain of situations, each starting from the state the one before
    // has left. The counts of calls run on from part to part, so moving a block changes what the
    // later ones expect.
    void gatesAndOutcomes() {
        StartupRig rig;
        AppDataModel model(rig.env(false));
        rig.step = OnboardingStep::setupProfile;
        QCoro::Task<> gate = model.runOnboardingWizard();
        QCOMPARE(model.startupState(), StartupState::onboarding(OnboardingStep::setupProfile));
        QCOMPARE(rig.lines.last(), QStringLiteral("[AppDataModel] Onboarding step: setupProfile"));
        QVERIFY(!rig.calls.contains("evaluate"));

        // A connection change moves the wizard on only while onboarding is shown.
        rig.step = OnboardingStep::complete;
        rig.outcome = EncryptionBootstrapOutcome::Kind::firstTimeSetup;
        rig.center.post({QStringLiteral("data.connections.updated"), {}, {}});
        QVERIFY(rig.drive([&] { return rig.calls.contains("evaluate"); }));
        QCOMPARE(model.startupState().kind(), SK::encryptionFirstTimeSetup);
        QCOMPARE(model.recoveryCode(), QStringLiteral("RC-1"));
        rig.center.post({QStringLiteral("data.connections.updated"), {}, {}});
        QCoreApplication::processEvents();
        // The second notice came while the set-up screen was shown, not onboarding, so it led to
        // no new evaluation.
        QCOMPARE(rig.calls.count("evaluate"), 1);

        // Already ready: the ready phase is not entered twice.
        rig.outcome = EncryptionBootstrapOutcome::Kind::ready;
        QCoro::Task<> ready = model.evaluateEncryption();
        QCOMPARE(rig.calls.count("sync"), 1);
        // Entering the ready phase again while in it must do nothing, or the sync and the tasks
        // after it would start twice.
        QCoro::Task<> again = model.onReady();
        QCOMPARE(rig.calls.count("sync"), 1);

        // With the auth level "account" the gate asks nothing and changes nothing.
        rig.level = QStringLiteral("account");
        rig.lines.clear();
        QCoro::Task<> silent = model.runOnboardingWizard();
        QVERIFY(rig.lines.isEmpty());
        QCOMPARE(model.startupState().kind(), SK::ready);
    }

    // The steps after the profile store a provider's tokens, encrypted with the account's key:
    // on a device without the key the encryption gate comes first (a new recovery code, or
    // the key found or unlocked), then onboarding resumes at its step; the ready phase and its
    // tasks wait for onboarding's end. Once the key is ready a step shows at once.
    void connectionStepsFollowTheAccountKey_data() {
        QTest::addColumn<int>("stepValue");
        QTest::addColumn<int>("outcome");
        QTest::newRow("connect, new account")
            << int(OnboardingStep::addConnection)
            << int(EncryptionBootstrapOutcome::Kind::firstTimeSetup);
        QTest::newRow("connect, key on this device")
            << int(OnboardingStep::addConnection) << int(EncryptionBootstrapOutcome::Kind::ready);
        QTest::newRow("channels, key to unlock")
            << int(OnboardingStep::pickChannels) << int(EncryptionBootstrapOutcome::Kind::unlock);
        QTest::newRow("welcome, new account")
            << int(OnboardingStep::welcome)
            << int(EncryptionBootstrapOutcome::Kind::firstTimeSetup);
    }
    void connectionStepsFollowTheAccountKey() {
        QFETCH(int, stepValue);
        QFETCH(int, outcome);
        const auto step = OnboardingStep(stepValue);
        StartupRig rig;
        AppDataModel model(rig.env(false));
        rig.step = step;
        rig.outcome = EncryptionBootstrapOutcome::Kind(outcome);
        QCoro::Task<> gate = model.runOnboardingWizard();
        QVERIFY(rig.drive([&] { return gate.isReady(); }));
        QCOMPARE(rig.calls.count("evaluate"), 1);
        if (rig.outcome == EncryptionBootstrapOutcome::Kind::firstTimeSetup) {
            QCOMPARE(model.startupState().kind(), SK::encryptionFirstTimeSetup);
            // Must change before the confirmation, since the rig gives the same answer to both
            // questions. Left as it was, the confirmation would land on the set-up screen again
            // and onboarding would not resume.
            rig.outcome = EncryptionBootstrapOutcome::Kind::ready;
            QCoro::Task<> confirming = model.confirmEncryptionSetup(
                SecretBytes::fromByteArray(QByteArray(32, 'k')), model.recoveryCode());
            QVERIFY(rig.drive([&] { return confirming.isReady(); }));
        } else if (rig.outcome == EncryptionBootstrapOutcome::Kind::unlock) {
            QCOMPARE(model.startupState().kind(), SK::encryptionUnlock);
            // The unlock screen enters the ready phase itself once the code opened the key.
            QCoro::Task<> unlocked = model.onReady();
            QVERIFY(rig.drive([&] { return unlocked.isReady(); }));
        }
        // All rows meet here: whichever way the key became ready, the step asked for at the start
        // is shown, and the sync has not started.
        QCOMPARE(model.startupState(), StartupState::onboarding(step));
        QVERIFY(!rig.calls.contains("sync"));

        // The key is ready now: the next step shows without asking for it again; the end of
        // onboarding enters the ready phase.
        rig.step = OnboardingStep::welcome;
        QCoro::Task<> next = model.advanceOnboarding();
        QVERIFY(rig.drive([&] { return next.isReady(); }));
        QCOMPARE(model.startupState(), StartupState::onboarding(OnboardingStep::welcome));
        QCOMPARE(rig.calls.count("evaluate"), 1);
        // Needed for the row that began with an unlock: its answer is still "unlock", and the
        // check at the end of onboarding would stop at the unlock screen instead of reaching
        // ready.
        rig.outcome = EncryptionBootstrapOutcome::Kind::ready;
        rig.step = OnboardingStep::complete;
        QCoro::Task<> done = model.advanceOnboarding();
        QVERIFY(rig.drive([&] { return done.isReady(); }));
        QCOMPARE(model.startupState().kind(), SK::ready);
        QCOMPARE(rig.calls.count("sync"), 1);
        // Driven and not checked at once, because the AI start-up belongs to the background part
        // of the ready phase.
        QVERIFY(rig.drive([&] { return rig.calls.contains("ai"); }));

        // Signed out and in again: the key is asked for again before a connection step.
        model.handleLoggedOut();
        rig.step = step;
        rig.outcome = EncryptionBootstrapOutcome::Kind::firstTimeSetup;
        QCoro::Task<> again = model.runOnboardingWizard();
        QVERIFY(rig.drive([&] { return again.isReady(); }));
        // One evaluation at the first gate, one at the end of onboarding and one after the new
        // sign-in. The last shows that a sign-out forgets that the key was ready.
        QCOMPARE(rig.calls.count("evaluate"), 3);
        QCOMPARE(model.startupState().kind(), SK::encryptionFirstTimeSetup);
    }

    // An account database whose file cannot be used is no new account: the start-up error says
    // what is wrong with the file instead of onboarding asking for a first connection; once
    // the file is put right, onboarding goes on.
    void unusableDatabaseIsNoNewAccount() {
        StartupRig rig;
        AppDataModel model(rig.env(false));
        rig.outcome = EncryptionBootstrapOutcome::Kind::ready;
        rig.step = OnboardingStep::addConnection;
        rig.databaseProblem = QStringLiteral("/data/a.sqlite belongs to another user (user id 7)");
        // Both ways into onboarding, the gate and the advance, must notice the problem. The rig's
        // step stays at the first connection, so missing the check in either would show that step
        // instead of the error.
        for (int i = 0; i < 2; ++i) {
            QCoro::Task<> gate = i == 0 ? model.runOnboardingWizard() : model.advanceOnboarding();
            QVERIFY(rig.drive([&] { return gate.isReady(); }));
            QCOMPARE(model.startupState().kind(), SK::encryptionError);
            QVERIFY2(model.startupState().errorMessage().contains(*rig.databaseProblem),
                     qPrintable(model.startupState().errorMessage()));
        }
        rig.databaseProblem.reset();
        QCoro::Task<> fixed = model.runOnboardingWizard();
        QVERIFY(rig.drive([&] { return fixed.isReady(); }));
        QCOMPARE(model.startupState(), StartupState::onboarding(OnboardingStep::addConnection));
    }

    // Without the account's lock the start-up stops at its error before any of the account's
    // data is touched; each retry asks for the lock again and, once it is held, the start-up
    // runs on from the beginning.
    void noAccountLockOpensNothing() {
        StartupRig rig;
        AppDataModel model(rig.env(false));
        rig.lockProblem = QStringLiteral("Corvanta keeps your data in /d/Data, which is not ...");
        QCoro::Task<> start = model.initialize();
        QVERIFY(rig.drive([&] { return start.isReady(); }));
        QCOMPARE(model.startupState(), StartupState::encryptionError(*rig.lockProblem));
        // The whole list is compared, so not even the configuration step may run before the lock
        // is held.
        QCOMPARE(rig.calls, QStringList{"lock"});

        QCoro::Task<> retry = model.retryAfterStartupError();
        QVERIFY(rig.drive([&] { return retry.isReady(); }));
        QCOMPARE(model.startupState(), StartupState::encryptionError(*rig.lockProblem));
        QCOMPARE(rig.calls, (QStringList{"lock", "lock"}));

        rig.lockProblem.reset();
        QCoro::Task<> again = model.retryAfterStartupError();
        QVERIFY(rig.drive([&] { return again.isReady(); }));
        QCOMPARE(rig.calls.count("lock"), 3);
        // Reaching the data manager shows that the retry runs the start-up itself and does not
        // merely clear the error.
        QVERIFY2(rig.calls.contains("dataManager"), qPrintable(rig.calls.join(u',')));
        QVERIFY(model.startupState().kind() != SK::encryptionError);
        // A later start-up error is the database's again: its retry is the database's.
        rig.calls.clear();
        rig.databaseProblem = QStringLiteral("/data/a.sqlite belongs to another user (user id 7)");
        QCoro::Task<> gate = model.runOnboardingWizard();
        QVERIFY(rig.drive([&] { return gate.isReady(); }));
        QCoro::Task<> databaseRetry = model.retryAfterStartupError();
        QVERIFY(rig.drive([&] { return databaseRetry.isReady(); }));
        // The state has the same kind for both errors, so the model has to know which problem
        // caused it: a lock problem starts over with the lock, a database problem only opens the
        // database again.
        QCOMPARE(rig.calls.count("lock"), 0);
        QCOMPARE(rig.calls.count("connectDatabase"), 1);
    }

    // The rows differ in the wrapping around the message, as a lock can be met at the open, while
    // tables are registered or during a migration. What tells the groups apart is the wording at
    // the end: "database is locked" and "database table is locked" count as in use.
    void databaseProblemIsToldApart_data() {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("inUse");
        const QString open = QStringLiteral("/data/a.sqlite could not be opened: ");
        QTest::newRow("another user's file")
            << QStringLiteral("/data/a.sqlite belongs to another user (user id 7)") << false;
        QTest::newRow("not a database")
            << open +
                   "storage open failed: failed to open database at /data/a.sqlite: file is "
                   "not a database"
            << false;
        QTest::newRow("damaged")
            << open + "storage error: sqlite error: database disk image is malformed" << false;
        QTest::newRow("busy at the open")
            << open +
                   "storage open failed: failed to open database at /data/a.sqlite: database "
                   "is locked"
            << true;
        QTest::newRow("busy while the tables are registered")
            << open +
                   "storage error: cr-sqlite: crsql_as_crr('activity') failed: database is "
                   "locked"
            << true;
        QTest::newRow("a table locked")
            << open + "storage error: migration failed: sqlite error: database table is locked"
            << true;
    }
    // A file still in use by a writer that has not let go is no file to put right: the start-up
    // error says so. Its retry opens the database again: the same error while the problem
    // lasts, onboarding once the file opens.
    void databaseProblemIsToldApart() {
        QFETCH(QString, problem);
        QFETCH(bool, inUse);
        StartupRig rig;
        AppDataModel model(rig.env(false));
        rig.outcome = EncryptionBootstrapOutcome::Kind::ready;
        rig.step = OnboardingStep::addConnection;
        rig.databaseProblem = problem;
        QCoro::Task<> gate = model.runOnboardingWizard();
        QVERIFY(rig.drive([&] { return gate.isReady(); }));
        // The message for a file in use leaves the technical text out, and the other one quotes it
        // in full. Both are compared word for word, so a change of wording in the model has to be
        // made here too.
        const QString expected =
            inUse ? QStringLiteral(
                        "Your data on this computer is in use and could not be opened "
                        "just now. Nothing was changed; try again.")
                  : QStringLiteral(
                        "Your data on this computer cannot be opened: %1. Nothing was "
                        "changed; put the file right, then try again.")
                        .arg(problem);
        QCOMPARE(model.startupState().kind(), SK::encryptionError);
        QCOMPARE(model.startupState().errorMessage(), expected);

        rig.calls.clear();
        QCoro::Task<> retry = model.retryAfterStartupError();
        QVERIFY(rig.drive([&] { return retry.isReady(); }));
        QCOMPARE(rig.calls.count(QStringLiteral("connectDatabase")), 1);
        QCOMPARE(model.startupState().errorMessage(), expected);

        // The problem goes away during the open, not before the retry, so the error can only clear
        // if the retry really opens the database and looks at the problem afterwards.
        rig.onConnect = [&rig] { rig.databaseProblem.reset(); };
        QCoro::Task<> again = model.retryAfterStartupError();
        QVERIFY(rig.drive([&] { return again.isReady(); }));
        // Two in all, because the calls were not cleared between the retries: one open for each.
        QCOMPARE(rig.calls.count(QStringLiteral("connectDatabase")), 2);
        QCOMPARE(model.startupState(), StartupState::onboarding(OnboardingStep::addConnection));
    }

    // Channels found after the connection was stored bring the channel choice back when the
    // gate had passed it without them; while the choice itself is shown they change nothing.
    void channelsArrivingAfterTheConnection() {
        StartupRig rig;
        AppDataModel model(rig.env(false));
        rig.outcome = EncryptionBootstrapOutcome::Kind::ready;
        rig.step = OnboardingStep::welcome;
        QCoro::Task<> gate = model.runOnboardingWizard();
        QVERIFY(rig.drive([&] { return gate.isReady(); }));
        QCOMPARE(model.startupState(), StartupState::onboarding(OnboardingStep::welcome));
        // The step changes without any call to the model; only the notice below makes it ask
        // again.
        rig.step = OnboardingStep::pickChannels;
        rig.center.post({QStringLiteral("data.channels.updated"), {}, {}});
        QVERIFY(rig.drive([&] {
            return model.startupState() == StartupState::onboarding(OnboardingStep::pickChannels);
        }));
        rig.lines.clear();
        rig.step = OnboardingStep::welcome;
        rig.center.post({QStringLiteral("data.channels.updated"), {}, {}});
        QCoreApplication::processEvents();
        QCOMPARE(model.startupState(), StartupState::onboarding(OnboardingStep::pickChannels));
        // No line at all means the handler stopped before it asked for the step, not that it asked
        // and got the same answer.
        QVERIFY(rig.lines.isEmpty());
    }

    // A sign-out posted from another thread runs on the model's thread; the settings sign-out
    // and the handler each leave `isLoggingOut` false, whichever ends first.
    void signOutRunsOnTheModelThread() {
        StartupRig rig;
        AppDataModel model(rig.env(false));
        QThread* ranOn = nullptr;
        model.setStartupState(StartupState::Kind::ready);
        // Set before the notice is posted, as the clean-up it observes runs in answer to that
        // notice.
        rig.onClear = [&] { ranOn = QThread::currentThread(); };
        model.setLoggingOut(true);
        std::thread poster([&] { rig.center.post({changes::loggedOut, {}, {}}); });
        // Joined before the wait, so the thread and its captured references are finished with. The
        // handler then has to come through the event loop of this thread, which QTRY_VERIFY keeps
        // turning.
        poster.join();
        QTRY_VERIFY(ranOn != nullptr);
        QCOMPARE(ranOn, QThread::currentThread());
        QVERIFY(!model.isLoggingOut());

        // The settings sign-out: logout posts the notice; the method ends first here.
        model.setStartupState(StartupState::Kind::ready);
        model.setLoggingOut(true);
        rig.step = OnboardingStep::pickChannels;
        QCoro::Task<> signingOut = model.signOut();
        QVERIFY(signingOut.isReady());
        QVERIFY(!model.isLoggingOut());
        QCOMPARE(model.startupState().kind(), SK::unauthenticated);
        // Signing out also resets the stored step, so a choice of channels left open by one
        // account does not greet the next.
        QCOMPARE(rig.step, OnboardingStep::complete);
        QVERIFY(!model.account());
    }

    // The runner's lines for one step: whole milliseconds, truncated; the slow marker only
    // above 1000 ms; a still-running line at each full 3 s.
    void stepLines_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<qint64>("extraNs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("2.9 s") << 2900 << qint64(0)
                               << QStringList{"[Startup] ▶ step",
                                              "[Startup] ✓ step (2900ms) ⚠️ slow"};
        // 1000 ms and 999,999 ns is just below 1001 ms. It is logged as 1000 ms and gets no slow
        // mark, so the mark follows the truncated number that the line shows.
        QTest::newRow("a hair under 1001 ms")
            << 1000 << qint64(999'999)
            << QStringList{"[Startup] ▶ step", "[Startup] ✓ step (1000ms)"};
        QTest::newRow("1001 ms") << 1001 << qint64(0)
                                 << QStringList{"[Startup] ▶ step",
                                                "[Startup] ✓ step (1001ms) ⚠️ slow"};
        // Full multiples of 3 s within 10 s are 3, 6 and 9; the next would be 12. The clock gets
        // there in a single jump, so each line in between has to come from its own timer and show
        // its own time.
        QTest::newRow("10 s") << 10000 << qint64(0)
                              << QStringList{"[Startup] ▶ step",
                                             "[Startup] ⏳ step — still running (3s)",
                                             "[Startup] ⏳ step — still running (6s)",
                                             "[Startup] ⏳ step — still running (9s)",
                                             "[Startup] ✓ step (10000ms) ⚠️ slow"};
    }
    void stepLines() {
        QFETCH(int, ms);
        QFETCH(qint64, extraNs);
        QFETCH(QStringList, expected);
        StartupRig rig;
        AppDataModel model(rig.env(false));
        // Drops the lines the constructor wrote, so that the list holds those of the step alone.
        rig.lines.clear();
        QCoro::Task<> step = model.runStartupStep(QStringLiteral("step"), [&rig, ms, extraNs] {
            return startupTestTakesPrecisely(&rig.scheduler, &rig.clockExtra,
                                             std::chrono::milliseconds(ms),
                                             std::chrono::nanoseconds(extraNs));
        });
        QVERIFY(step.isReady());
        QCOMPARE(rig.lines, expected);
        // The watchdog stopped with the step.
        rig.scheduler.advanceTo(rig.scheduler.now() + 10s);
        QCOMPARE(rig.lines, expected);
    }

    // Each outcome of the encryption gate, and the same outcome from the set-up screen's
    // confirmation; the check activity is removed in every case.
    void encryptionOutcomes_data() {
        QTest::addColumn<int>("outcome");  // -1: the bootstrap fails
        QTest::addColumn<int>("expected");
        using O = EncryptionBootstrapOutcome::Kind;
        QTest::newRow("first-time setup")
            << int(O::firstTimeSetup) << int(SK::encryptionFirstTimeSetup);
        QTest::newRow("unlock") << int(O::unlock) << int(SK::encryptionUnlock);
        QTest::newRow("ready") << int(O::ready) << int(SK::ready);
        QTest::newRow("failure") << -1 << int(SK::encryptionError);
    }
    void encryptionOutcomes() {
        QFETCH(int, outcome);
        QFETCH(int, expected);
        StartupRig rig;
        const EncryptionBootstrapError failure =
            EncryptionBootstrapError::of(EncryptionBootstrapErrorKind::networkFailure, "offline");
        // A negative value stands for no outcome at all, so it must not be cast to the enum; it
        // selects the scripted error instead.
        if (outcome < 0) {
            rig.encryptionFailure = failure;
        } else {
            rig.outcome = EncryptionBootstrapOutcome::Kind(outcome);
        }
        AppDataModel model(rig.env(false));
        QList<int> seen;
        connect(&model, &AppDataModel::startupStateChanged, this,
                [&] { seen << int(model.startupState().kind()); });
        QCoro::Task<> gate = model.evaluateEncryption();
        QVERIFY(gate.isReady());
        // Exactly two changes, the check and its result, with no state shown in between.
        QCOMPARE(seen, (QList<int>{int(SK::encryptionChecking), expected}));
        QCOMPARE(rig.calls.count("begin Checking encryption…"), 1);
        QCOMPARE(rig.calls.count("end"), 1);
        if (outcome < 0) {
            QCOMPARE(model.startupState(), StartupState::encryptionError(failure.description()));
            QCOMPARE(rig.lines.last(),
                     "[Startup] ✗ EncryptionBootstrap.evaluate (0ms): " + failure.description());
        } else if (expected == int(SK::encryptionUnlock)) {
            QCOMPARE(model.startupState().unlockMethods().size(), 1);
        } else if (expected == int(SK::ready)) {
            QCOMPARE(rig.calls.count("sync"), 1);
        }

        // The set-up screen confirms its key and code: the outcome lands in the state alone.
        model.setStartupState(StartupState::encryptionFirstTimeSetup(
            SecretBytes::fromByteArray(QByteArray(32, '\x22')), QStringLiteral("RC-0")));
        // Cleared after the state is set, as setting it sends the change signal too.
        seen.clear();
        QCoro::Task<> confirming =
            model.confirmEncryptionSetup(model.startupState().masterKey(), model.recoveryCode());
        QVERIFY(confirming.isReady());
        QCOMPARE(rig.calls.count("confirm RC-0 32"), 1);
        // One change only: unlike the evaluation, the confirmation does not pass through the
        // checking state.
        QCOMPARE(seen, QList<int>{expected});
        if (outcome < 0) {
            QCOMPARE(model.startupState().errorMessage(), failure.description());
        } else if (expected == int(SK::ready)) {
            // The state was moved away from ready by hand, so reaching it again counts as a new
            // entry and starts the sync a second time.
            QCOMPARE(rig.calls.count("sync"), 2);
        }
    }

    // A sign-in without a stored user opens no database; a failing reload is logged, its
    // activity is removed before the onboarding gate, and the gate still runs.
    void signInWithoutUserAndFailingReload() {
        StartupRig rig;
        rig.user.reset();
        rig.referenceResults = {QStringLiteral("down")};
        rig.step = OnboardingStep::setupProfile;
        AppDataModel model(rig.env(false));
        QCoro::Task<> signingIn = model.handleLoggedIn();
        QVERIFY(rig.drive([&] { return signingIn.isReady(); }));
        QVERIFY(!rig.calls.contains("connectDatabase"));
        // The exact order matters: the profile comes first, and the loading activity has ended
        // before the wizard writes its line, so the notice does not stay up while onboarding waits
        // for the user.
        QCOMPARE(rig.calls, (QStringList{"fetchAccount", "begin Loading data…", "end"}));
        QVERIFY(rig.lines.contains("[AppDataModel] Reference data fetch failed on login: down"));
        QCOMPARE(model.startupState(), StartupState::onboarding(OnboardingStep::setupProfile));
        QCOMPARE(rig.lines.last(), QStringLiteral("[AppDataModel] Onboarding step: setupProfile"));
    }

    // Of the shown combinations, only a stored user without an open database leads to an open, and
    // the log line appears in that case alone.
    void reopenDatabaseOnlyWhenNeeded_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("reopens");
        QTest::newRow("already open") << true << true << false;
        QTest::newRow("no stored user") << false << false << false;
        QTest::newRow("stored user, nothing open") << false << true << true;
    }
    void reopenDatabaseOnlyWhenNeeded() {
        QFETCH(bool, open);
        QFETCH(bool, user);
        QFETCH(bool, reopens);
        StartupRig rig;
        rig.databaseOpen = open;
        if (!user) {
            rig.user.reset();
        }
        AppDataModel model(rig.env(false));
        rig.lines.clear();
        QCoro::Task<> reopening = model.reopenAccountDatabaseIfNeeded();
        QVERIFY(reopening.isReady());
        QCOMPARE(rig.calls.contains("connectDatabase"), reopens);
        QCOMPARE(rig.lines, reopens ? QStringList{"[Startup] Account restored after database "
                                                  "startup — opening account database"}
                                    : QStringList{});
    }

    // A profile load that gets nothing (every attempt failed, or no profile) keeps the profile
    // loaded before.
    void profileKeptWhenNothingComesBack() {
        StartupRig rig;
        AppDataModel model(rig.env(false));
        QCoro::Task<> first = model.refreshAccount();
        QVERIFY(rig.drive([&] { return first.isReady(); }));
        QCOMPARE(model.account()->email, QStringLiteral("a@example.com"));

        rig.lines.clear();
        // Consumed in order: the three failures are the attempts of one load, and the success
        // without a profile is the answer to the next load.
        for (int i = 0; i < 3; ++i) {
            rig.accountAnswers << std::unexpected(cloud::APIError::serverError(503));
        }
        rig.accountAnswers << std::optional<Account>();
        const auto start = rig.scheduler.now();
        QCoro::Task<> failing = model.refreshAccount();
        QVERIFY(rig.drive([&] { return failing.isReady(); }));
        // Waits of 2 s and 4 s between three attempts, and none after the last.
        QCOMPARE(rig.scheduler.now() - start, 6000ms);
        QCOMPARE(rig.lines.filter("Failed to refresh account (attempt").size(), 3);
        QCoro::Task<> empty = model.refreshAccount();
        QVERIFY(rig.drive([&] { return empty.isReady(); }));
        // The fake gives the same address each time, so this alone could not tell a kept profile
        // from one loaded again. The two checks below do: nothing was reported as loaded, and all
        // scripted answers were used.
        QCOMPARE(model.account()->email, QStringLiteral("a@example.com"));
        QVERIFY(rig.lines.filter("loaded successfully").isEmpty());
        QVERIFY(rig.accountAnswers.isEmpty());
    }

    // The model ends with the inner block while the change center lives on. An observer left
    // behind would be called with a model that no longer exists, so the notice is posted and the
    // loop turned to give it the chance.
    void observersAreRemovedWithTheModel() {
        StartupRig rig;
        { AppDataModel model(rig.env(false)); }
        rig.center.post({changes::loggedOut, {}, {}});
        QCoreApplication::processEvents();
        QVERIFY(!rig.calls.contains("tearDownForSignOut"));
    }
};

// Builds a QCoreApplication without a GUI, which is enough for the queued calls and processEvents
// used throughout.
QTEST_GUILESS_MAIN(AppStartupTest)
#include "app_startup_test.moc"
