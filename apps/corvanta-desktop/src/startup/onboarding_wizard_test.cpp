/*
 * Drives the wizard against a scripted account and checks the step it settles on. A data table
 * covers the order of the rules, one test destroys the wizard while its profile fetch is
 * suspended, and one walks a single wizard through its last three steps by marking each done.
 * Tests that reach the flags keep them in an INI file in a temporary directory, so neither the
 * user's settings nor another test's flags affect the result.
 */
#include <qcoro/qcorosignal.h>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "startup/onboarding_wizard.hpp"

using namespace corvanta::desktop;

namespace {

// A fresh id per call keeps connections distinct, so a channel matches one only when given its id.
Connection wizardConnection(std::optional<QString> status) {
    Connection c;
    c.id = QUuid::createUuid();
    c.status = std::move(status);
    return c;
}

Channel wizardChannel(const QUuid& connection) {
    Channel ch;
    ch.id = QUuid::createUuid();
    ch.connectionId = connection;
    return ch;
}

enum class WizardProfile { named, firstOnly, blanks, none, fails };

// The account the wizard reads: the profile its fetch answers (after `answer` fires when
// given), the lists as set, and how often the connections were read.
class ScriptedOnboardingAccount final : public OnboardingAccountState {
  public:
    // By default the fetch succeeds without an account, so the name check is passed over and tests
    // of later rules need not set a name.
    WizardProfile profile = WizardProfile::none;
    QTimer* answer = nullptr;
    QList<Connection> connectionList;
    QList<Channel> channelList;
    int connectionReads = 0;

    QCoro::Task<std::expected<std::optional<corvanta::desktop::Account>, cloud::APIError>>
    fetchAccountProfile() override {
        // Without a timer the coroutine finishes without suspending; with one it stays suspended
        // until the test starts the timer and it fires.
        if (answer) {
            co_await qCoro(answer, &QTimer::timeout);
        }
        corvanta::desktop::Account account;
        switch (profile) {
            case WizardProfile::named:
                account.firstName = QStringLiteral("Ada");
                account.lastName = QStringLiteral("Lovelace");
                break;
            case WizardProfile::firstOnly:
                account.firstName = QStringLiteral("Ada");
                // A null string inside an engaged optional: the name is present but empty, which
                // the wizard must treat as missing.
                account.lastName = QString();
                break;
            case WizardProfile::blanks:
                account.firstName = QStringLiteral(" ");
                account.lastName = QStringLiteral(" ");
                break;
            case WizardProfile::none:
                // A successful result holding no account, which is not an error, so the wizard
                // logs nothing for it.
                co_return std::optional<corvanta::desktop::Account>();
            case WizardProfile::fails:
                co_return std::unexpected(cloud::APIError::serverError(503));
        }
        co_return std::optional<corvanta::desktop::Account>(account);
    }
    QList<Connection> connections() override {
        // Counted so a test can prove that an evaluation stopped before it reached the connection
        // rule.
        ++connectionReads;
        return connectionList;
    }
    QList<Channel> channels() override { return channelList; }
};

}  // namespace

class OnboardingWizardTest : public QObject {
    Q_OBJECT

  private slots:
    // The first rule that applies: the name, a working connection, channels to pick, the
    // welcome; names are not trimmed; a connection counts as working without a status or with
    // exactly "active".
    void theFirstDueStepIsChosen_data() {
        // Enum values travel through the table as plain ints, so they need no metatype
        // registration; the test casts the profile back.
        QTest::addColumn<int>("profile");
        QTest::addColumn<QStringList>("statuses");  // "-" for no status
        QTest::addColumn<bool>("channelOfActive");
        QTest::addColumn<bool>("pickedChannels");
        QTest::addColumn<bool>("welcomed");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("logLines");
        using P = WizardProfile;
        using S = OnboardingStep;
        // The connection rule would apply here too, so this row also shows that the name rule
        // comes first.
        QTest::newRow("last name empty, no connection")
            << int(P::firstOnly) << QStringList{} << false << false << false << int(S::setupProfile)
            << 0;
        QTest::newRow("blank names count") << int(P::blanks) << QStringList{} << false << false
                                           << false << int(S::addConnection) << 0;
        // Neither "Active" nor "paused" equals "active", so no connection counts as working; the
        // failed fetch adds the one log line.
        QTest::newRow("fetch fails, no active connection")
            << int(P::fails) << QStringList{"Active", "paused"} << false << false << false
            << int(S::addConnection) << 1;
        QTest::newRow("not signed in: connection rules still apply")
            << int(P::none) << QStringList{"-"} << true << false << false << int(S::pickChannels)
            << 0;
        // The only channel in the list belongs to an unknown connection, so there is nothing to
        // pick and the welcome is next.
        QTest::newRow("active without channels") << int(P::named) << QStringList{"active"} << false
                                                 << false << false << int(S::welcome) << 0;
        // The channel would still call for picking, but the stored flag skips that rule.
        QTest::newRow("channels picked already") << int(P::named) << QStringList{"active"} << true
                                                 << true << false << int(S::welcome) << 0;
        QTest::newRow("both flags") << int(P::named) << QStringList{"active"} << true << true
                                    << true << int(S::complete) << 0;
    }
    void theFirstDueStepIsChosen() {
        QFETCH(int, profile);
        QFETCH(QStringList, statuses);
        QFETCH(bool, channelOfActive);
        QFETCH(bool, pickedChannels);
        QFETCH(bool, welcomed);
        QFETCH(int, step);
        QFETCH(int, logLines);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        if (pickedChannels) {
            settings.setValue(QString::fromLatin1(OnboardingWizard::kPickChannelsCompletedKey),
                              true);
        }
        if (welcomed) {
            settings.setValue(QString::fromLatin1(OnboardingWizard::kWelcomeShownKey), true);
        }
        QList<Connection> connections;
        for (const QString& status : statuses) {
            connections << wizardConnection(
                status == QLatin1String("-") ? std::nullopt : std::optional<QString>(status));
        }
        // This channel's connection is not in the list, so it must never bring up the
        // pick-channels step by itself.
        QList<Channel> channels{wizardChannel(QUuid::createUuid())};
        if (channelOfActive) {
            // Needs at least one status in the row, since `last` on an empty list is invalid. The
            // rows that set this flag list a single working connection.
            channels << wizardChannel(connections.last().id);
        }
        QStringList log;
        ScriptedOnboardingAccount account;
        account.profile = static_cast<WizardProfile>(profile);
        account.connectionList = connections;
        account.channelList = channels;
        OnboardingWizard wizard(account, &settings, [&log](const QString& line) { log << line; });
        QCOMPARE(wizard.currentStep(), OnboardingStep::complete);
        // Runs an event loop until the task is done, then hands back its result.
        const OnboardingStep chosen = QCoro::waitFor(wizard.evaluateStep());
        QCOMPARE(int(chosen), step);
        // The returned step and the stored one must agree.
        QCOMPARE(int(wizard.currentStep()), step);
        QCOMPARE(log.size(), logLines);
        if (logLines > 0) {
            QVERIFY(log.first().startsWith(
                QStringLiteral("[OnboardingWizard] Failed to fetch account: ")));
        }
    }

    // Quitting while the profile is still being fetched: the wizard goes first, and the fetch's
    // answer, when it comes, reads nothing of it.
    void aFetchThatOutlastsTheWizardReadsNothingOfIt() {
        // Left unstarted until the wizard is destroyed, so the answer cannot come early.
        QTimer answer;
        answer.setSingleShot(true);
        ScriptedOnboardingAccount account;
        account.answer = &answer;
        // Null settings are fine here: the evaluation ends before it would read a flag.
        auto wizard = std::make_unique<OnboardingWizard>(account, nullptr, nullptr);
        // The task starts running at once and suspends inside the fetch, waiting for the timer.
        QCoro::Task<OnboardingStep> evaluating = wizard->evaluateStep();
        wizard.reset();
        answer.start(0);
        QTRY_VERIFY(evaluating.isReady());
        // The scripted profile sets no step, so an evaluation that carried on would have read the
        // connections and raised this count above zero.
        QCOMPARE(account.connectionReads, 0);
    }

    // Marking a step done keeps it from coming back.
    void markedStepsStayDone() {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        const Connection active = wizardConnection(QStringLiteral("active"));
        ScriptedOnboardingAccount account;
        // One working connection with one channel of its own makes picking channels the first rule
        // to apply.
        account.connectionList = {active};
        account.channelList = {wizardChannel(active.id)};
        OnboardingWizard wizard(account, &settings, nullptr);
        QCOMPARE(QCoro::waitFor(wizard.evaluateStep()), OnboardingStep::pickChannels);
        wizard.markPickChannelsCompleted();
        // The connection and channel are unchanged, so only the stored flag can have moved the
        // result from picking channels to the welcome.
        QCOMPARE(QCoro::waitFor(wizard.evaluateStep()), OnboardingStep::welcome);
        wizard.markWelcomeShown();
        QCOMPARE(QCoro::waitFor(wizard.evaluateStep()), OnboardingStep::complete);
    }
};

// Creates the application object that the timer and the awaited tasks need for their event loop.
QTEST_MAIN(OnboardingWizardTest)
#include "onboarding_wizard_test.moc"
