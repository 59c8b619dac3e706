/*
 * Checks the picker's order and titles directly, and its saving from end to end against a seeded
 * local account and a fake cloud server. A saving test calls start() to seed and load the account,
 * installs the server's answers, and gets a loaded controller from open(). It then flips switches,
 * calls save() and waits on the event loop. Results are read from three places: the requests the
 * server received, the rows in local storage, and the settings entry that records the step.
 */
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "cloud/api_client.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "models/uuid_text.hpp"
#include "onboarding/channel_picker.hpp"
#include "onboarding/onboarding_testutil.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using corvanta_core::cloud::testing::FakeCloudServer;
using corvanta_core::provider_http::testing::FakeRequest;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

// The id is random and the other fields keep their defaults; the order depends on capability and
// name alone.
Channel channelOf(const QString& capability, const QString& name) {
    Channel c;
    c.id = QUuid::createUuid();
    c.capability = capability;
    c.name = name;
    return c;
}

// Runs the event loop until the condition holds, which lets the controller's coroutine and the
// live queries proceed. Gives false after 20 seconds, so callers wrap it in QVERIFY.
template <class F>
bool waitFor(F condition) {
    return QTest::qWaitFor(condition, 20000);
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test function, so the members below belong
// to one test at a time. The two counters tell how often the controller called onComplete and
// onSkip.
class ChannelPickerTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<FakeCloudServer> cloud_;
    std::unique_ptr<QSettings> settings_;
    int completed_ = 0;
    int skipped_ = 0;

    // Seeds before startup(), so the data manager first loads the account with the status given
    // here. Without an argument the connection keeps the status it was seeded with.
    void start(std::optional<std::string> connectionStatus = std::nullopt) {
        account_->seed([&](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            if (connectionStatus) {
                auto connection = db.get_connection(coreId(kConnection));
                QVERIFY(connection.has_value());
                connection->status = *connectionStatus;
                QVERIFY(db.upsert_connection(*connection).has_value());
            }
        });
        const auto f = account_->dm->startup();
        QVERIFY(waitFor([&] { return f.isFinished(); }));
        settle(*account_->dm);
    }

    // An empty base means the fake server's address, and a token of nullopt means no signed-in
    // user. Any wait the client asks for ends at once, so that no test spends real time on it.
    std::shared_ptr<cloud::APIClient> client(std::optional<QString> token, QString base = {}) {
        cloud::APIClient::Dependencies deps;
        if (base.isEmpty()) {
            base = QString::fromStdString(cloud_->base_url());
        }
        deps.apiUrl = [base] { return base; };
        deps.account = std::make_shared<OnboardingSession>(std::move(token));
        deps.log = [](const QString&) {};
        deps.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        return std::make_shared<cloud::APIClient>(std::move(deps));
    }

    // The controller keeps a bare pointer to settings_ and callbacks that capture this test
    // object, so it must not outlive either.
    std::unique_ptr<OnboardingPickChannelsController> open(std::shared_ptr<cloud::APIClient> api) {
        PickChannelsServices services;
        services.dataManager = account_->dm.get();
        services.channels = account_->channels;
        services.api = std::move(api);
        services.settings = settings_.get();
        auto c = std::make_unique<OnboardingPickChannelsController>(
            services, [this] { ++completed_; }, [this] { ++skipped_; });
        // QVERIFY returns without a value when it fails, which would not compile in a function
        // that returns a pointer; hence the lambda. A failure is recorded, but open() itself goes
        // on.
        [&] { QVERIFY(waitFor([&] { return c->hasLoaded(); })); }();
        c->seedPendingEnabled();
        return c;
    }

    // Every channel the cloud answers with is the stored one with the switch sent.
    void installChannelRoute() { installChannelEchoRoute(*cloud_, account_->dm->channels()); }

    // "PATCH <path> <body>" of each channel update received, in order.
    QStringList channelCalls() const {
        QStringList calls;
        for (const FakeRequest& r : cloud_->http().requests()) {
            // With 0 as its position, rfind matches at the start only, so this is a prefix test.
            if (r.path.rfind("/channels/", 0) == 0) {
                calls << QString::fromStdString(r.method + " " + r.path + " " + r.body);
            }
        }
        return calls;
    }

    // Reads the storage service on the data manager's queue instead of asking the controller,
    // whose answer would include unsaved choices. nullopt means that no such channel is stored.
    std::optional<bool> storedEnabled(int id) {
        const QList<Channel> all =
            account_->dm->dbQueue().runSync([s = account_->service] { return s->listChannels(); });
        for (const Channel& c : all) {
            if (c.id == idOf(id)) {
                return c.enabled;
            }
        }
        return std::nullopt;
    }

    static QString path(int id) { return QStringLiteral("/channels/") + uuidUpper(idOf(id)); }
    bool completionRecorded() const {
        return settings_->value(QStringLiteral("didCompletePickChannelsStep"), false).toBool();
    }

  private slots:
    void init() {
        openAccount();
        cloud_ = std::make_unique<FakeCloudServer>();
        // An ini file under the test's directory, so that the completion entry never lands in the
        // user's own settings.
        settings_ = std::make_unique<QSettings>(dir_->filePath(QStringLiteral("prefs.ini")),
                                                QSettings::IniFormat);
        completed_ = 0;
        skipped_ = 0;
    }
    void cleanup() {
        // The controller that points at these settings is a local of the test function and is
        // already gone here.
        settings_.reset();
        closeAccount();
        cloud_.reset();
    }

    // Capability display order, capability text by code point, names by value of their
    // digit runs and without regard to case.
    void channelOrder_data() {
        QTest::addColumn<QStringList>("given");  // "capability|name"
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("numbers by value")
            << QStringList{"email|item 10", "email|item 2", "email|item 1"}
            << QStringList{"email|item 1", "email|item 2", "email|item 10"};
        QTest::newRow("case does not count")
            << QStringList{"email|beta", "email|Alpha", "email|gamma"}
            << QStringList{"email|Alpha", "email|beta", "email|gamma"};
        // By code point "notes" would come before "tasks". The expected row has them the other way
        // round, so it pins the display order of capabilities and not just their text.
        QTest::newRow("capabilities first")
            << QStringList{"tasks|a", "notes|a", "contacts|a", "calendar|a", "email|z"}
            << QStringList{"email|z", "calendar|a", "contacts|a", "tasks|a", "notes|a"};
        // Display order ties "Email" with "email" and "Alpha" with "zeta", and the upper-case
        // letter has the lower code point: 0x45 before 0x65, and 0x41 before 0x7A.
        QTest::newRow("same display order by code point")
            << QStringList{"email|b", "Email|a", "zeta|a", "Alpha|a"}
            << QStringList{"Email|a", "email|b", "Alpha|a", "zeta|a"};
    }
    void channelOrder() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);
        QList<Channel> channels;
        for (const QString& g : given) {
            channels << channelOf(g.section(u'|', 0, 0), g.section(u'|', 1));
        }
        const QCollator names = channelNameCollator();
        // The sort is the one visibleChannels() uses, with the same comparison and collator, but
        // it needs no account.
        std::stable_sort(channels.begin(), channels.end(), [&names](const auto& a, const auto& b) {
            return pickChannelsOrder(a, b, names);
        });
        QStringList got;
        for (const Channel& c : channels) {
            got << c.capability + u'|' + c.name;
        }
        QCOMPARE(got, expected);
    }

    void groupTitles() {
        // Given in upper case to show that the capability's case does not reach the title.
        QCOMPARE(pickChannelsGroupTitle(QStringLiteral("EMAIL")), QStringLiteral("Email"));
        QCOMPARE(pickChannelsGroupTitle(QStringLiteral("calendar")), QStringLiteral("Calendar"));
        QCOMPARE(pickChannelsGroupTitle(QStringLiteral("tasks")), QStringLiteral("Tasks"));
        QCOMPARE(pickChannelsGroupTitle(QStringLiteral("shared notes")),
                 QStringLiteral("Shared Notes"));
    }

    // Three changes, the second refused by the cloud: the first is stored as the cloud took
    // it, the error shows, the step is not done; the retry sends only the other two.
    void secondOfThreeFailingStoresTheFirst() {
        start();
        installChannelRoute();
        // One scripted failure for B only. The second attempt is answered by the echo route, which
        // is what lets the retry below succeed.
        cloud_->http().script(path(kChannelB).toStdString(), {FakeResponse::status(500)});
        auto c = open(client(QStringLiteral("t1")));
        QCOMPARE(c->visibleChannels().size(), 3);
        // A is stored as on, B and C as off, so all three choices differ from the stored state and
        // each would need a request.
        c->setChannelEnabled(uuidUpper(idOf(kChannelA)), false);
        c->setChannelEnabled(uuidUpper(idOf(kChannelB)), true);
        c->setChannelEnabled(uuidUpper(idOf(kChannelC)), true);
        c->save();
        // The event loop has not run since save(), so the first request is still awaited and these
        // two checks do not depend on timing.
        QVERIFY(c->isSaving());
        QVERIFY(!c->canContinue());
        QVERIFY(waitFor([&] { return !c->isSaving(); }));
        QVERIFY(!c->errorMessage().isEmpty());
        // C is missing here because the loop stops at the first refusal.
        QCOMPARE(
            channelCalls(),
            (QStringList{QStringLiteral("PATCH ") + path(kChannelA) + R"( {"enabled":false})",
                         QStringLiteral("PATCH ") + path(kChannelB) + R"( {"enabled":true})"}));
        // Only A took its new state. B was refused and C not reached, so both are still stored as
        // off although their switches are on.
        QCOMPARE(storedEnabled(kChannelA), std::optional(false));
        QCOMPARE(storedEnabled(kChannelB), std::optional(false));
        QCOMPARE(storedEnabled(kChannelC), std::optional(false));
        QCOMPARE(completed_, 0);
        QVERIFY(!completionRecorded());
        // The choices stay.
        QVERIFY(c->hasEnabledChannel());

        c->save();
        // save() clears the old error before its first request, so this holds without waiting.
        QVERIFY(c->errorMessage().isEmpty());
        QVERIFY(waitFor([&] { return !c->isSaving(); }));
        QCOMPARE(c->errorMessage(), QString());
        // Skips the two calls of the first attempt. A is not sent again: its stored state was
        // reloaded after the failure and now equals the choice.
        QCOMPARE(
            channelCalls().mid(2),
            (QStringList{QStringLiteral("PATCH ") + path(kChannelB) + R"( {"enabled":true})",
                         QStringLiteral("PATCH ") + path(kChannelC) + R"( {"enabled":true})"}));
        QCOMPARE(storedEnabled(kChannelA), std::optional(false));
        QCOMPARE(storedEnabled(kChannelB), std::optional(true));
        QCOMPARE(storedEnabled(kChannelC), std::optional(true));
        QCOMPARE(completed_, 1);
        QVERIFY(completionRecorded());
    }

    // Continue without a change, or with a switch turned off and on again: no request, every
    // offered channel kept, the step done.
    void noChangeSendsNothing() {
        start();
        installChannelRoute();
        auto c = open(client(QStringLiteral("t1")));
        // What counts is the final choice against the stored state. A ends up on, as it is stored,
        // so the two flips cancel out.
        c->setChannelEnabled(uuidUpper(idOf(kChannelA)), false);
        c->setChannelEnabled(uuidUpper(idOf(kChannelA)), true);
        c->save();
        QVERIFY(waitFor([&] { return completed_ == 1; }));
        QVERIFY(channelCalls().isEmpty());
        QCOMPARE(storedEnabled(kChannelA), std::optional(true));
        QCOMPARE(storedEnabled(kChannelB), std::optional(false));
        QVERIFY(completionRecorded());
    }

    // Without the user's token, or to an address that is not https (nor loopback), nothing is
    // sent and nothing stored.
    void refusesWithoutTokenOrHttps_data() {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("base");
        // The empty address stands for the fake server, so in this row only the token is missing.
        QTest::newRow("no token") << false << QString();
        QTest::newRow("plain http") << true << QStringLiteral("http://cloud.example.com");
    }
    void refusesWithoutTokenOrHttps() {
        QFETCH(bool, withToken);
        QFETCH(QString, base);
        start();
        installChannelRoute();
        auto c = open(client(withToken ? std::optional(QStringLiteral("t1")) : std::nullopt, base));
        c->setChannelEnabled(uuidUpper(idOf(kChannelB)), true);
        c->save();
        QVERIFY(waitFor([&] { return !c->isSaving(); }));
        // Each refusal has its own error: the address is rejected while the request is being
        // built, the missing token only once the request exists.
        QCOMPARE(c->errorMessage(), withToken ? cloud::APIError::invalidURL().description()
                                              : cloud::APIError::unauthorized().description());
        QVERIFY(channelCalls().isEmpty());
        // A refusal before sending takes the same path as one from the cloud. No connection has an
        // accepted update, so nothing is written.
        QCOMPARE(storedEnabled(kChannelB), std::optional(false));
        QCOMPARE(completed_, 0);
        QVERIFY(!completionRecorded());
    }

    // A connection that is not active offers nothing: Continue stays off, Skip still leads on
    // and records nothing itself.
    void inactiveConnectionOffersNothing() {
        start("needs_reconnect");
        auto c = open(client(QStringLiteral("t1")));
        QVERIFY(c->visibleChannels().isEmpty());
        QVERIFY(c->groups().isEmpty());
        QVERIFY(!c->canContinue());
        // Calling save() directly shows that the method itself refuses, not just a disabled
        // button. It returns before setting isSaving_, so the next check needs no wait.
        c->save();
        QVERIFY(!c->isSaving());
        c->skip();
        // skip() calls the callback directly, so the count is already right here.
        QCOMPARE(skipped_, 1);
        QVERIFY(!completionRecorded());
    }

    // Every switch off: Continue is disabled.
    void allOffDisablesContinue() {
        start();
        auto c = open(client(QStringLiteral("t1")));
        // A alone is stored as on, and seeding makes that its choice; one enabled channel is
        // enough to continue. Turning it off leaves none.
        QVERIFY(c->canContinue());
        c->setChannelEnabled(uuidUpper(idOf(kChannelA)), false);
        QVERIFY(!c->hasEnabledChannel());
        QVERIFY(!c->canContinue());
    }
};

// Supplies main() with an event loop but no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(ChannelPickerTest)
#include "channel_picker_test.moc"
