/*
 * Tests ChannelManagerController without a screen, against a real local store, an in-process fake
 * cloud server and a fake queue for provider actions. started() prepares the account, open()
 * builds a controller and waits for its five channels, and the tests then call the controller and
 * compare three places: what it shows, what the server received and what the store holds. Tests
 * that save also call installCloudRoutes(), which copies the published data and therefore comes
 * after started(). Time for the status line is moved by hand, whereas network and database work is
 * awaited through the event loop. The last tests call the text and grouping functions directly.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "cloud/api_client.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "connections/channels/channel_manager.hpp"
#include "connections/channels/channel_rows.hpp"
#include "data/calendar_rows.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/provider_action_testutil.hpp"
#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "ui/url_opener.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using namespace std::chrono_literals;
using corvanta_core::cloud::testing::FakeCloudServer;
using corvanta_core::provider_http::testing::FakeRequest;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

enum ManagerSeedId : int {
    kManagerWorkCalendar = 75,  // calendar, enabled
    kManagerHomeCalendar = 76,  // calendar, disabled
};

// A marker that only ever travels in response bodies: no text shown or logged may carry it.
constexpr const char* kBodyMarker = "body-marker-5f1c";

// A calendar on the seeded connection, without state or metadata. The name doubles as the external
// id, so two calendars in one test should have different names.
Channel calendarOf(int id, bool enabled, const QString& name) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(kConnection);
    c.sourceId = idOf(kSource);
    c.capability = QStringLiteral("calendar");
    c.name = name;
    c.externalId = name;
    c.enabled = enabled;
    c.createdAt = Instant{1};
    c.updatedAt = Instant{1};
    return c;
}

// A signed-in account with constant answers. The token refresh reports that nothing was refreshed
// and a forced removal does nothing, so no test outcome depends on a sign-in flow.
class SignedIn final : public cloud::AccountAccess {
  public:
    QCoro::Task<std::optional<QString>> getValidToken() override {
        std::optional<QString> token = QStringLiteral("t1");
        co_return token;
    }
    std::optional<QString> deviceToken() const override { return QStringLiteral("dev-1"); }
    std::optional<QUuid> deviceId() const override { return std::nullopt; }
    QString authLevel() const override { return QStringLiteral("device"); }
    QCoro::Task<bool> refreshAccessTokenIfStale(std::optional<QString>) override {
        co_return false;
    }
    void startForcedRemoval(cloud::ForcedRemovalReason) override {}
};

// QJsonObject keeps its keys sorted and the compact form has no spaces, so the same object gives
// the same text each time.
std::string compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A body that is not a JSON object reads as an empty one. The routes below would then see the
// switch as false and the name as empty instead of failing.
QJsonObject bodyOf(const FakeRequest& request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// The listed channel with that id (the list keeps the stored order).
Channel listed(const ChannelManagerController& c, int id) {
    // Returns a copy, and an empty channel when the id is not listed. A test that expects the
    // channel to be there should compare the id too, as the colour test does.
    for (const Channel& channel : c.channels()) {
        if (channel.id == idOf(id)) {
            return channel;
        }
    }
    return {};
}

// Runs the event loop while waiting, which the controller needs in order to make progress, and
// gives up after 20 seconds. It returns a bool, so the caller has to put it into QVERIFY for a
// timeout to count as a failure.
template <class F>
bool waitFor(F condition) {
    return QTest::qWaitFor(condition, 20000);
}

}  // namespace

// QObject has to stay the first base class, because moc requires it when a class has several
// bases. The members are filled in init, so no test sees calls, logs or faults left by the one
// before.
class ChannelManagerTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<FakeCloudServer> cloud_;
    // Shared with the controller's services. It reads the server address through a callback and so
    // must not be used once cloud_ is gone.
    std::shared_ptr<cloud::APIClient> api_;
    // Stands in for the provider. Scripted outcomes are used for the actions that come in; without
    // a script an action stays open until a test ends it with finishOpenWait().
    std::shared_ptr<FakeProviderActionQueue> queue_;
    // The controller gets a raw pointer to it, so it has to outlive each controller. That holds
    // because the controllers are locals of the test functions and this is replaced in the next
    // init.
    std::unique_ptr<ManualScheduler> clock_;
    // Lines from the controller; those of the API client go to cloudLog_. They are kept apart so
    // that a test can compare the controller's lines exactly.
    QStringList log_;
    QStringList cloudLog_;
    QList<QUrl> opened_;
    QList<QUuid> authorizationsStarted_;
    // Destroying a connection calls the dismiss callback when there is one and the completion
    // callback otherwise; the two counters tell these ways out apart.
    int dismissed_ = 0;
    int completed_ = 0;
    // What the channel requests answer, by path; anything else is taken.
    QMutex answersMutex_;
    QHash<QString, FakeResponse> channelFaults_;
    // Milliseconds each channel request is held back. Atomic because the test sets it while the
    // route handler may be reading it.
    std::atomic<int> channelDelayMs_{0};

    // Leaves the account running with five channels: the three from seedAccount and the two
    // calendars here. It comes first in a test, since open() and installCloudRoutes() both read
    // what it publishes.
    testing::Account& started() {
        account_->seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            auto source = db.get_source(coreId(kSource));
            QVERIFY(source.has_value());
            source->slug = "google";
            source->name = "Google";
            QVERIFY(db.upsert_source(*source).has_value());
            auto connection = db.get_connection(coreId(kConnection));
            QVERIFY(connection.has_value());
            // Tokens and an active status give the later checks something to lose: a rename has to
            // keep this blob, and freezing the connection has to remove it and change the status.
            connection->tokens = "sealed-blob";
            connection->status = "active";
            QVERIFY(db.upsert_connection(*connection).has_value());
        });
        // Set before startup(), so the data manager works with the fake queue from its first
        // moment.
        account_->dm->setProviderActionQueue(queue_);
        const auto f = account_->dm->startup();
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // value; the lambda gives it a void function to leave. A timeout is therefore recorded as
        // a failure, but started() still runs on.
        [&] { QVERIFY(waitFor([&] { return f.isFinished(); })); }();
        settle(*account_->dm);
        const QList<Channel> calendars{
            calendarOf(kManagerWorkCalendar, true, QStringLiteral("Work")),
            calendarOf(kManagerHomeCalendar, false, QStringLiteral("Home"))};
        storeAndPublishChannels(*account_, calendars);
        return *account_;
    }

    // Looks at the published list and not at the store, so it reflects what controllers are given.
    // An empty connection comes back when the id is missing.
    Connection publishedConnection() const {
        for (const Connection& c : account_->dm->connections()) {
            if (c.id == idOf(kConnection)) {
                return c;
            }
        }
        return {};
    }

    // The flags decide whether a callback is passed or null, because the controller behaves
    // differently when one is absent. The returned controller has finished loading, so tests can
    // index its channels straight away.
    std::unique_ptr<ChannelManagerController> open(bool withDismiss = true,
                                                   bool withComplete = true) {
        ChannelManagerServices services;
        services.dataManager = account_->dm.get();
        services.connections = account_->connections;
        services.channels = account_->channels;
        services.calendar = account_->calendar;
        services.api = api_;
        services.scheduler = clock_.get();
        services.now = [] { return Instant{1'800'000'000.0}; };
        services.log = [this](const QString& line) { log_.append(line); };
        // Called when the browser part of a reconnect begins; the connection id is recorded and
        // the address is left to opened_.
        services.authorizationStarted = [this](const QUuid& id, const QUrl&) {
            authorizationsStarted_.append(id);
        };
        auto controller = std::make_unique<ChannelManagerController>(
            publishedConnection(), std::move(services),
            withDismiss ? std::function<void()>([this] { ++dismissed_; }) : nullptr,
            withComplete ? std::function<void()>([this] { ++completed_; }) : nullptr);
        // Five is the count started() publishes. The wait sits in a lambda for QVERIFY's sake,
        // because open() returns a value.
        [&] {
            QVERIFY(waitFor([&] {
                return controller->channelsLoaded() && controller->channels().size() == 5;
            }));
        }();
        return controller;
    }

    // Reads the row from the store, past the controller and the published list, and so shows what
    // was really saved. It goes through the database queue like the writes do, and gives nothing
    // when the row is gone.
    std::optional<Channel> stored(int id) {
        const QList<Channel> all =
            account_->dm->dbQueue().runSync([s = account_->service] { return s->listChannels(); });
        for (const Channel& c : all) {
            if (c.id == idOf(id)) {
                return c;
            }
        }
        return std::nullopt;
    }

    // Reads the core's own row, in which the tokens can be compared directly. An empty result
    // means the connection was removed locally.
    std::optional<corvanta_core::Connection> storedConnection() {
        return account_->dm->dbQueue().runSync(
            [s = account_->service]() -> std::optional<corvanta_core::Connection> {
                auto row = s->core()->get_connection(coreId(kConnection));
                return row ? std::optional(*row) : std::nullopt;
            });
    }

    // The cloud answers a channel change with the channel as stored here and the new switch,
    // and a connection rename with the published connection renamed; a fault set for a path
    // answers instead.
    void installCloudRoutes() {
        // A snapshot taken when the routes are installed. Channels published later are unknown to
        // it and would be answered with an empty channel, so call this after started(). The keys
        // are upper case, as the ids in the request paths are.
        QHash<QString, Channel> byId;
        for (const Channel& c : account_->dm->channels()) {
            byId.insert(uuidUpper(c.id), c);
        }
        // Waits first, then looks for a fault, then gives the normal answer. The delay lies
        // outside the lock, so a test can change the faults while a request is being held back.
        cloud_->http().on("PATCH", "/channels/{id}", [this, byId](const FakeRequest& request) {
            if (const int delay = channelDelayMs_.load(); delay > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
            {
                QMutexLocker lock(&answersMutex_);
                const auto it = channelFaults_.constFind(QString::fromStdString(request.path));
                if (it != channelFaults_.cend()) {
                    return *it;
                }
            }
            Channel channel = byId.value(QString::fromStdString(request.path_params.at("id")));
            channel.enabled = bodyOf(request).value(QStringLiteral("enabled")).toBool();
            return FakeResponse::text(compact(writeChannel(channel, JsonCoder{})), 200,
                                      "application/json");
        });
        const Connection connection = publishedConnection();
        cloud_->http().on("PATCH", "/connections/{id}", [connection](const FakeRequest& request) {
            Connection renamed = connection;
            renamed.name = bodyOf(request).value(QStringLiteral("name")).toString();
            // Deliberately different from the blob in the store. If the answer were stored as it
            // came, the later check for "sealed-blob" would fail.
            renamed.tokens = QStringLiteral("cloud-copy-of-the-blob");
            return FakeResponse::text(compact(writeConnection(renamed, JsonCoder{})), 200,
                                      "application/json");
        });
    }

    // Gives each matching request as "METHOD path body", in the order of arrival. The prefix is
    // compared with the path alone: "/c" takes in both connections and channels, and
    // "/connections" also covers paths below it such as "/connections/initiate".
    QStringList cloudCalls(const std::string& prefix) const {
        QStringList calls;
        for (const FakeRequest& r : cloud_->http().requests()) {
            if (r.path.rfind(prefix, 0) == 0) {
                calls << QString::fromStdString(r.method + " " + r.path + " " + r.body);
            }
        }
        return calls;
    }

    // The second settle() is needed because live queries that run after their quiet period can put
    // new work on the queue. Checks that something did not happen are made after this, when a late
    // update would already have shown up.
    void settleAll() {
        settle(*account_->dm);
        QTest::qWait(150);  // the live queries' quiet period
        settle(*account_->dm);
    }

  private slots:
    void init() {
        openAccount();
        cloud_ = std::make_unique<FakeCloudServer>();
        queue_ = std::make_shared<FakeProviderActionQueue>();
        clock_ = std::make_unique<ManualScheduler>();
        cloud::APIClient::Dependencies deps;
        // The address is copied into the callback, so the client does not reach into the server
        // object to find it.
        deps.apiUrl = [base = QString::fromStdString(cloud_->base_url())] { return base; };
        deps.account = std::make_shared<SignedIn>();
        deps.log = [this](const QString& line) { cloudLog_.append(line); };
        // Finishes at once, so pauses the client asks for cost the test no time.
        deps.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        api_ = std::make_shared<cloud::APIClient>(std::move(deps));
        log_.clear();
        cloudLog_.clear();
        opened_.clear();
        authorizationsStarted_.clear();
        dismissed_ = 0;
        completed_ = 0;
        channelFaults_.clear();
        channelDelayMs_ = 0;
        // The URL opener is shared by the whole process. This backend records the address and
        // reports success, so that no browser starts during a test.
        UrlOpener::shared().setBackend([this](const QUrl& url) {
            opened_.append(url);
            return true;
        });
    }
    void cleanup() {
        // Takes the recording backend out again first, since it points at this test object. The
        // account then closes while client and server still exist, and the client goes before the
        // server it talks to.
        UrlOpener::shared().setBackend({});
        closeAccount();
        api_.reset();
        cloud_.reset();
    }

    // ---- the list

    void opensWithTheStoredChannelsInGroups() {
        started();
        auto c = open();
        QCOMPARE(c->sourceSlug(), QStringLiteral("google"));
        // The three seeded channels are mail and the other two are calendars. One of each kind is
        // switched on, which gives "1 of 3" and "1 of 2" below.
        QCOMPARE(c->groups().labels(),
                 (QStringList{QStringLiteral("Email"), QStringLiteral("Calendar")}));
        const QModelIndex email = c->groups().index(0);
        const QModelIndex calendar = c->groups().index(1);
        QCOMPARE(email.data(ChannelGroupsModel::CountTextRole).toString(),
                 QStringLiteral("1 of 3 enabled"));
        QCOMPARE(calendar.data(ChannelGroupsModel::CountTextRole).toString(),
                 QStringLiteral("1 of 2 enabled"));
        QVERIFY(!email.data(ChannelGroupsModel::HasCalendarControlsRole).toBool());
        QVERIFY(calendar.data(ChannelGroupsModel::HasCalendarControlsRole).toBool());
        QVERIFY(c->canRename());
        QCOMPARE(c->footerText(), QStringLiteral("Done"));
        QVERIFY(c->groupsEnabled());
        // Without changes the footer closes at once.
        c->completeOrSave();
        QCOMPARE(completed_, 1);
        QVERIFY(cloudCalls("/channels").isEmpty());
    }

    // A stored change underneath keeps the unsaved switch and takes the rest.
    void liveChangesKeepUnsavedSwitches() {
        testing::Account& a = started();
        auto c = open();
        // B is stored switched off, so turning it on makes it the one unsaved switch. The store
        // write below sets it to off once more, which must not undo the user's choice.
        c->toggleChannel(uuidUpper(idOf(kChannelB)), true);
        QCOMPARE(c->footerText(), QStringLiteral("Save & Continue"));
        a.write([](const corvanta_core::StorageHandle& db) {
            for (int id : {kChannelA, kChannelB}) {
                auto row = db.get_channel(coreId(id));
                QVERIFY(row.has_value());
                row->name = "renamed " + std::to_string(id);
                row->enabled = false;
                QVERIFY(db.upsert_channel(*row).has_value());
            }
        });
        // The write above goes straight to the store, and the controller looks again when this
        // notification arrives. The wait after it uses the name of A as the sign that the update
        // has come through.
        ChangeCenter::shared().post(ChangeNotification{changes::channelsUpdated, {}, {}});
        QVERIFY(waitFor([&] { return listed(*c, kChannelA).name == QStringLiteral("renamed 3"); }));
        QCOMPARE(listed(*c, kChannelA).enabled, false);  // the stored value
        QCOMPARE(listed(*c, kChannelB).name, QStringLiteral("renamed 4"));
        QCOMPARE(listed(*c, kChannelB).enabled, true);  // the user's, not saved yet
        QVERIFY(c->hasChanges());
        QCOMPARE(c->dirtyChannelIds(), QSet<QUuid>{idOf(kChannelB)});
    }

    // While the database queue is held (an open, a long write) the screen opens and takes a
    // live change without the GUI thread waiting behind it: it shows its loading state rather
    // than an empty list, then the channels once the queue answers.
    void opensWithoutWaitingForTheQueue() {
        started();
        // The limit below is a third of this, 1000 ms, while the two waits take up 600 ms on their
        // own. That leaves about 400 ms for the controller's work, and one blocking wait for the
        // queue would take far longer than that.
        constexpr int kHeldMs = 3000;
        std::unique_ptr<ChannelManagerController> c;
        {
            // Holds the queue until the end of this block, so all that happens inside it happens
            // without an answer from the database.
            testing::TimedQueueHold hold(*account_->dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            // Built by hand because open() waits for the five channels, which cannot arrive while
            // the queue is held.
            ChannelManagerServices services;
            services.dataManager = account_->dm.get();
            services.channels = account_->channels;
            services.calendar = account_->calendar;
            services.api = api_;
            services.scheduler = clock_.get();
            c = std::make_unique<ChannelManagerController>(publishedConnection(),
                                                           std::move(services), nullptr, nullptr);
            QTest::qWait(300);  // the live query delivers the published channels
            ChangeCenter::shared().post(ChangeNotification{changes::channelsUpdated, {}, {}});
            QTest::qWait(300);
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            // The live query has delivered by now, yet the list is still empty. The loading state
            // is what keeps the user from taking that for an account without channels.
            QVERIFY(c->channels().isEmpty());
            QVERIFY(c->showsLoadingState());
        }
        QVERIFY(waitFor([&] { return c->channels().size() == 5; }));
        QVERIFY(!c->showsLoadingState());
    }

    // Discovery and a calendar rename fail here (the data manager has no cloud services): the
    // texts, the log lines and the rename's end signal.
    void discoveryAndRenameFailures() {
        started();
        auto c = open();
        c->refreshChannels();
        QVERIFY(waitFor([&] { return !c->isLoading(); }));
        QCOMPARE(c->errorText(),
                 QStringLiteral("Failed to discover channels: The service is not available."));
        // The list is compared as a whole, so a failed discovery writes exactly one line. The
        // channels that were listed before stay where they are.
        QCOMPARE(log_, QStringList{QStringLiteral("[ChannelManagerView] Failed to discover "
                                                  "channels: The service is not available.")});
        QCOMPARE(c->channels().size(), 5);

        // The spy has to exist before the rename starts, or a signal sent early would be missed.
        // The signal comes on failure too, so a row waiting for the rename can stop waiting.
        QSignalSpy finished(c.get(), &ChannelManagerController::calendarRenameFinished);
        c->renameCalendar(uuidUpper(idOf(kManagerWorkCalendar)), QStringLiteral("Trips"));
        QVERIFY(waitFor([&] { return finished.size() == 1; }));
        QCOMPARE(finished[0][0].toString(), uuidUpper(idOf(kManagerWorkCalendar)));
        QCOMPARE(c->errorText(),
                 QStringLiteral("Couldn't rename calendar: The service is not available."));
        // The new name was not put into the list ahead of the provider's answer, so there is
        // nothing to roll back.
        QCOMPARE(listed(*c, kManagerWorkCalendar).name, QStringLiteral("Work"));
    }

    // ---- the save

    // The name goes first, then one request per listed channel; the second channel fails.
    void saveFailingOnTheSecondChannel() {
        started();
        installCloudRoutes();
        auto c = open();
        c->setConnectionName(QStringLiteral("  Renamed  "));
        // Setting the name only changes the text; committing it is what makes it part of the next
        // save.
        c->commitConnectionName();
        c->toggleChannel(uuidUpper(idOf(kChannelB)), true);
        // Taken from the controller's list because the save goes through the channels in that
        // order. The fault is keyed by the full request path.
        const QString second = QStringLiteral("/channels/") + uuidUpper(c->channels()[1].id);
        channelFaults_.insert(
            second, FakeResponse::text(std::string("{\"message\":\"") + kBodyMarker + "\"}", 500,
                                       "application/json"));
        c->completeOrSave();
        QVERIFY(c->isSaving());
        QVERIFY(!c->groupsEnabled());
        QVERIFY(waitFor([&] { return !c->isSaving(); }));

        QVERIFY(c->errorText().startsWith(QStringLiteral("Failed to save changes: ")));
        QVERIFY2(!c->errorText().contains(QLatin1String(kBodyMarker)), qPrintable(c->errorText()));
        // A failed save keeps the name and the switch marked as unsaved, although the cloud has
        // already accepted the name. The retry therefore starts from the beginning instead of from
        // the point of failure.
        QVERIFY(c->hasChanges());
        QVERIFY(c->isConnectionNameDirty());
        QCOMPARE(c->dirtyChannelIds(), QSet<QUuid>{idOf(kChannelB)});
        QCOMPARE(completed_, 0);
        const QStringList calls = cloudCalls("/c");
        // One rename and two channel requests: the save stops at the first failure, and the three
        // channels after it are not sent.
        QCOMPARE(calls.size(), 3);
        QVERIFY(calls[0].startsWith(QStringLiteral("PATCH /connections/") +
                                    uuidUpper(idOf(kConnection)) +
                                    QStringLiteral(" {\"name\":\"  Renamed  \"}")));
        // This channel was not touched by the user. Its current switch is sent all the same.
        QCOMPARE(calls[1], QStringLiteral("PATCH /channels/") + uuidUpper(c->channels()[0].id) +
                               QStringLiteral(" {\"enabled\":true}"));
        QCOMPARE(calls[2],
                 QStringLiteral("PATCH ") + second + QStringLiteral(" {\"enabled\":true}"));
        // The name is stored, untrimmed, with this device's tokens; no channel answer is.
        settleAll();
        const auto row = storedConnection();
        QVERIFY(row.has_value());
        QCOMPARE(row->name, std::string("  Renamed  "));
        QCOMPARE(row->tokens, std::optional<std::string>("sealed-blob"));
        // The channel answers are not stored one by one, so a save that breaks off leaves no
        // half-applied set of switches in the local store.
        QCOMPARE(stored(kChannelB)->enabled, false);
        for (const QString& line : log_ + cloudLog_) {
            QVERIFY2(!line.contains(QLatin1String(kBodyMarker)), qPrintable(line));
        }

        // The retry sends the name and every channel again, stores them and completes.
        {
            // The route handler reads the faults under the same lock, and the server is still
            // running at this point.
            QMutexLocker lock(&answersMutex_);
            channelFaults_.clear();
        }
        c->completeOrSave();
        QVERIFY(waitFor([&] { return !c->isSaving(); }));
        QCOMPARE(c->errorText(), QString());
        QVERIFY(!c->hasChanges());
        QVERIFY(c->dirtyChannelIds().isEmpty());
        QCOMPARE(completed_, 1);
        // Three requests from the failed attempt, then one rename and five channels from the
        // retry, nine in all.
        QCOMPARE(cloudCalls("/c").size(), 3 + 1 + 5);
        QCOMPARE(stored(kChannelB)->enabled, true);
        QCOMPARE(c->footerText(), QStringLiteral("Done"));
    }

    // A switch flipped while a save runs would be cleared unsent by its end: none is taken.
    void switchesWaitForTheSave() {
        started();
        installCloudRoutes();
        auto c = open();
        c->toggleChannel(uuidUpper(idOf(kChannelB)), true);
        // With one request after another for five channels, the save now takes at least half a
        // second, so the switch below is certain to be flipped while it runs.
        channelDelayMs_ = 100;
        c->completeOrSave();
        QVERIFY(!c->groupsEnabled());
        c->toggleChannel(uuidUpper(idOf(kChannelC)), true);
        // The switch is refused outright and not remembered for later: neither the list nor the
        // set of unsaved channels changes.
        QVERIFY(!listed(*c, kChannelC).enabled);
        QCOMPARE(c->dirtyChannelIds(), QSet<QUuid>{idOf(kChannelB)});
        QVERIFY(waitFor([&] { return !c->isSaving(); }));
        QVERIFY(c->groupsEnabled());
        settleAll();
        QCOMPARE(stored(kChannelC)->enabled, false);
        // Once it has ended the switch is taken again.
        c->toggleChannel(uuidUpper(idOf(kChannelC)), true);
        QVERIFY(c->hasChanges());
    }

    // ---- lifecycle

    void destroy_data() {
        QTest::addColumn<int>("status");
        // "withDismiss" says whether open() passes that callback, and "dismisses" whether the
        // screen is expected to close at all. A 404 counts as success, because the connection is
        // gone from the cloud either way.
        QTest::addColumn<bool>("withDismiss");
        QTest::addColumn<bool>("dismisses");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("destroyed") << 204 << true << true << QString() << QStringList();
        QTest::newRow("already gone")
            << 404 << true << true << QString()
            << QStringList{QStringLiteral(
                   "[ChannelManagerView] Server connection already destroyed; cleaning locally")};
        QTest::newRow("already gone, no dismiss")
            << 404 << false << true << QString()
            << QStringList{QStringLiteral(
                   "[ChannelManagerView] Server connection already destroyed; cleaning locally")};
        QTest::newRow("refused") << 500 << true << false
                                 << QStringLiteral("Failed to destroy connection: ")
                                 << QStringList{QStringLiteral(
                                        "[ChannelManagerView] Failed to destroy connection: ")};
    }
    void destroy() {
        QFETCH(int, status);
        QFETCH(bool, withDismiss);
        QFETCH(bool, dismisses);
        QFETCH(QString, error);
        QFETCH(QStringList, logged);
        started();
        // Answers other than 204 carry the marker in their message, so the checks below can tell
        // whether text from the server got into an error or a log line.
        cloud_->http().script("/connections/" + uuidUpper(idOf(kConnection)).toStdString(),
                              {status == 204 ? FakeResponse::status(204)
                                             : FakeResponse::text(std::string("{\"message\":\"") +
                                                                      kBodyMarker + "\"}",
                                                                  status, "application/json")});
        auto c = open(withDismiss);
        c->destroyConnection();
        QVERIFY(c->isDeleting());
        // The whole menu is disabled while one of its operations runs.
        QVERIFY(c->isBusy());
        // Both calls are made while the destroy is still open. They must return without starting
        // anything, and the single request counted below confirms it.
        c->reconnect();
        c->refreshChannels();
        QVERIFY(!c->isConnecting());
        QVERIFY(!c->isLoading());
        QVERIFY(waitFor([&] { return !c->isDeleting(); }));
        QCOMPARE(cloudCalls("/connections").size(), 1);
        QCOMPARE(cloudCalls("/connections")[0].left(7), QStringLiteral("DELETE "));
        // One callback runs on success, never both: dismiss when it was given, completion when it
        // was not. After a refused destroy neither is called.
        QCOMPARE(dismissed_, dismisses && withDismiss ? 1 : 0);
        QCOMPARE(completed_, dismisses && !withDismiss ? 1 : 0);
        QVERIFY(c->errorText().startsWith(error));
        QVERIFY(!c->errorText().contains(QLatin1String(kBodyMarker)));
        // Sizes are compared first, so the loop cannot read past the end of log_. The lines are
        // compared by their beginning because the reason after the colon may vary.
        QCOMPARE(log_.size(), logged.size());
        for (qsizetype i = 0; i < logged.size(); ++i) {
            QVERIFY2(log_[i].startsWith(logged[i]), qPrintable(log_[i]));
            QVERIFY(!log_[i].contains(QLatin1String(kBodyMarker)));
        }
        settleAll();
        const auto row = storedConnection();
        // Success removes the local row as well. A refusal leaves it behind without tokens and
        // marked as disconnected, so the account stays unusable on this device until the user
        // acts.
        if (dismisses) {
            QVERIFY(!row.has_value());
        } else {
            // Frozen locally before the cloud was asked.
            QVERIFY(row.has_value());
            QCOMPARE(row->status, std::optional<std::string>("disconnected"));
            QVERIFY(!row->tokens);
        }
    }

    // Freezing the account locally comes before the request to the cloud. When that first step
    // fails, the destroy ends there, and the cloud is not left ahead of the local store.
    void destroyWhoseFreezeFailsSendsNothing() {
        testing::Account& a = started();
        auto c = open();
        // Closes the store on its own queue, and waiting for it makes sure the destroy below finds
        // it closed. This disconnect() belongs to the local data service and has nothing to do
        // with the connection's state.
        a.dm->dbQueue().run([service = a.service] { service->disconnect(); }).waitForFinished();
        c->destroyConnection();
        QVERIFY(waitFor([&] { return !c->isDeleting(); }));
        QCOMPARE(
            c->errorText(),
            QStringLiteral("Corvanta could not freeze this account locally. Try Destroy again."));
        QVERIFY(cloudCalls("/connections").isEmpty());
        QCOMPARE(dismissed_, 0);
    }

    void disconnect_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("told") << 204 << QString();
        QTest::newRow("cloud fails")
            << 503
            << QStringLiteral(
                   "This account is frozen locally, but the server disconnect is "
                   "pending. Try Disconnect again. ");
    }
    // Runs once for each row of disconnect_data. Inside this class the name hides
    // QObject::disconnect, so a call to that one would need to be qualified.
    void disconnect() {
        QFETCH(int, status);
        QFETCH(QString, error);
        started();
        cloud_->http().script(
            "/connections/" + uuidUpper(idOf(kConnection)).toStdString() + "/disconnect",
            {FakeResponse::status(status)});
        auto c = open();
        // An unsaved switch is set up on purpose, because the two outcomes treat it differently.
        c->toggleChannel(uuidUpper(idOf(kChannelB)), true);
        c->disconnectConnection();
        QVERIFY(waitFor([&] { return !c->isDisconnecting(); }));
        // True in both rows: the local freeze does not wait for the cloud's consent.
        QVERIFY(c->isDisconnected());
        QVERIFY(c->errorText().startsWith(error));
        // Any text starts with an empty string, so the line before proves nothing when no error is
        // expected. This comparison covers that case.
        QCOMPARE(error.isEmpty(), c->errorText().isEmpty());
        QCOMPARE(cloudCalls("/connections").size(), 1);
        QVERIFY(cloudCalls("/connections")[0].startsWith(QStringLiteral("POST ")));
        // When the cloud agrees, all switches go off, planned syncs are dropped and the unsaved
        // switch goes with them. When it fails, the user's unsaved change is kept.
        if (error.isEmpty()) {
            for (const Channel& ch : c->channels()) {
                QVERIFY(!ch.enabled);
                QVERIFY(!ch.nextSyncAt);
            }
            QVERIFY(!c->hasChanges());
        } else {
            QVERIFY(c->hasChanges());
        }
        // Disconnected: the groups take no input, Disconnect and Refresh refuse.
        QVERIFY(!c->groupsEnabled());
        c->refreshChannels();
        QVERIFY(!c->isLoading());
        c->disconnectConnection();
        QVERIFY(!c->isDisconnecting());
        QCOMPARE(storedConnection()->status, std::optional<std::string>("disconnected"));
    }

    // An address is opened when it is https and names a host. The rows go through plain http,
    // https with an empty host, an empty text and a file address; these fail although the server
    // answered 200. The last row fails at the server itself.
    void reconnect_data() {
        QTest::addColumn<QString>("oauthUrl");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https page")
            << QStringLiteral("https://accounts.example/authorize?x=1") << 200 << QString() << true;
        QTest::newRow("http page") << QStringLiteral("http://accounts.example/authorize") << 200
                                   << QStringLiteral("Invalid OAuth URL") << false;
        QTest::newRow("no host") << QStringLiteral("https:///authorize") << 200
                                 << QStringLiteral("Invalid OAuth URL") << false;
        QTest::newRow("empty") << QString() << 200 << QStringLiteral("Invalid OAuth URL") << false;
        QTest::newRow("other scheme") << QStringLiteral("file:///etc/passwd") << 200
                                      << QStringLiteral("Invalid OAuth URL") << false;
        QTest::newRow("refused") << QString() << 500 << QStringLiteral("Failed to reconnect: ")
                                 << false;
    }
    void reconnect() {
        QFETCH(QString, oauthUrl);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, opens);
        started();
        // The marker travels in a field of its own, in good answers as well as in the 500 one, so
        // the check on the error text holds for each row.
        QJsonObject answer{{QStringLiteral("connection_id"), uuidUpper(idOf(kConnection))},
                           {QStringLiteral("oauth_url"), oauthUrl},
                           {QStringLiteral("detail"), QString::fromLatin1(kBodyMarker)}};
        cloud_->http().script("/connections/initiate",
                              {FakeResponse::text(compact(answer), status, "application/json")});
        auto c = open();
        c->reconnect();
        QVERIFY(c->isConnecting());
        QVERIFY(waitFor([&] { return !c->isConnecting(); }));
        const QStringList calls = cloudCalls("/connections");
        // The whole list is compared, which pins both the number of requests and the body: the
        // existing connection's id, and no request for a new one.
        QCOMPARE(calls,
                 QStringList{QStringLiteral("POST /connections/initiate {\"connection\":\"") +
                             uuidUpper(idOf(kConnection)) + QStringLiteral("\"}")});
        QVERIFY(c->errorText().startsWith(error));
        QCOMPARE(error.isEmpty(), c->errorText().isEmpty());
        QVERIFY(!c->errorText().contains(QLatin1String(kBodyMarker)));
        // Opening the page and reporting the started authorization go together. A rejected address
        // must cause neither.
        QCOMPARE(opened_.size(), opens ? 1 : 0);
        QCOMPARE(authorizationsStarted_.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(opened_[0], QUrl(oauthUrl));
            QCOMPARE(authorizationsStarted_[0], idOf(kConnection));
        }
    }

    // ---- calendars

    // A deletion the provider rejects puts the calendar back, and it stays back.
    void failedCalendarDeleteRestoresIt() {
        started();
        auto c = open();
        // Gives the calendar an unsaved switch before it is deleted, to see what becomes of the
        // change once its channel has left the list.
        c->toggleChannel(uuidUpper(idOf(kManagerWorkCalendar)), false);
        c->deleteCalendar(uuidUpper(idOf(kManagerWorkCalendar)));
        // Hidden while the provider works on it, also from live updates.
        QVERIFY(waitFor([&] { return queue_->open != nullptr; }));
        settleAll();
        QCOMPARE(c->channels().size(), 4);
        // The hidden calendar no longer counts among the unsaved channels, but the controller
        // still reports changes, so the footer goes on offering a save.
        QVERIFY(c->dirtyChannelIds().isEmpty());
        QVERIFY(c->hasChanges());
        queue_->finishOpenWait(DurableActionOutcome::failed(QStringLiteral("quota")));
        QVERIFY(waitFor([&] { return !c->errorText().isEmpty(); }));
        QCOMPARE(c->errorText(),
                 QStringLiteral("The provider could not delete this calendar: quota"));
        QVERIFY(waitFor([&] { return c->channels().size() == 5; }));
        // Waits once more after the calendar has come back, because a late live update could
        // otherwise remove it again unnoticed.
        settleAll();
        QCOMPARE(c->channels().size(), 5);
        // The group is looked up by its label and the result may be null, so that is checked
        // before it is used.
        QVERIFY(c->groups().rows(QStringLiteral("Calendar")) != nullptr);
        QCOMPARE(c->groups().rows(QStringLiteral("Calendar"))->count(), 2);
        QVERIFY(!c->calendarDeletionStatus());
    }

    void deletedCalendarStaysOutWhilePending() {
        testing::Account& a = started();
        // The outcome is paired with a step that deletes the row from the store. The live query
        // then no longer finds the calendar, and the list has to stay at four without the
        // controller hiding it.
        queue_->script.push_back({DurableActionOutcome::completed(), [&a] {
                                      a.dm->dbQueue().runSync([s = a.service] {
                                          (void)s->core()->delete_channel(
                                              coreId(kManagerWorkCalendar));
                                      });
                                  }});
        auto c = open();
        c->deleteCalendar(uuidUpper(idOf(kManagerWorkCalendar)));
        QVERIFY(waitFor([&] { return c->calendarDeletionStatus().has_value(); }));
        QCOMPARE(*c->calendarDeletionStatus(), QStringLiteral("Calendar deleted."));
        settleAll();
        QCOMPARE(c->channels().size(), 4);
        // The manual clock starts at zero and the status was set then, so its three seconds end
        // here.
        clock_->advanceTo(3s);
        QVERIFY(!c->calendarDeletionStatus());
    }

    // "Calendar deleted." clears 3 s after it was set, unless a newer status (the same text
    // included) came meanwhile; settlements of other connections are ignored.
    void settlementsAndTheStatusClear() {
        started();
        auto c = open();
        Channel ours = c->channels()[3];
        // Differs from ours in the connection id alone, so that is the one thing by which the
        // controller can tell them apart.
        Channel theirs = ours;
        theirs.connectionId = idOf(99);
        // The notification is delivered through the event loop, so events are processed before the
        // next check looks at the controller.
        const auto post = [](const Channel& channel, ProviderCalendarDeletionSettlement s) {
            CalendarRows::postCalendarDeletionSettlement(QUuid::createUuid(), channel, s);
            QCoreApplication::processEvents();
        };
        post(ours, ProviderCalendarDeletionSettlement::deleted());
        QCOMPARE(c->calendarDeletionStatus(), std::optional(QStringLiteral("Calendar deleted.")));
        // The times are absolute. The first status is due to clear at 3 s and the second, set at 2
        // s, at 5 s. At 3 s the first timer fires, must notice the newer status and leave it
        // alone, even though the text is the same.
        clock_->advanceTo(2s);
        post(ours, ProviderCalendarDeletionSettlement::deleted());
        clock_->advanceTo(3s);
        QCOMPARE(c->calendarDeletionStatus(), std::optional(QStringLiteral("Calendar deleted.")));
        clock_->advanceTo(5s);
        QVERIFY(!c->calendarDeletionStatus());

        post(theirs, ProviderCalendarDeletionSettlement::failed(QStringLiteral("other")));
        QVERIFY(c->errorText().isEmpty());
        // A status is set first, so the failure after it also has to remove "Calendar deleted."
        // and not just add its error.
        post(ours, ProviderCalendarDeletionSettlement::deleted());
        post(ours, ProviderCalendarDeletionSettlement::failed(QStringLiteral(
                       "Calendar deletion was canceled because the account changed.")));
        QVERIFY(!c->calendarDeletionStatus());
        QCOMPARE(c->errorText(),
                 QStringLiteral("Calendar deletion was canceled because the account changed."));
        // A notification without a usable settlement changes nothing.
        ChangeCenter::shared().post(ChangeNotification{
            QStringLiteral("providerCalendarDeletionSettled"),
            {{QStringLiteral("connectionId"), QVariant::fromValue(idOf(kConnection))},
             {QStringLiteral("settlement"), QStringLiteral("deleted")}},
            {}});
        QCoreApplication::processEvents();
        QVERIFY(!c->calendarDeletionStatus());
    }

    void createCalendarNeedsACalendar() {
        started();
        auto c = open();
        c->createCalendar(QStringLiteral("  Trips "));
        QVERIFY(waitFor([&] { return !c->isCreatingCalendar(); }));
        QCOMPARE(queue_->ofType(ActionType::createCalendar).size(), 1);
        // The spaces around the name are gone, unlike in a connection rename, where they are kept
        // as typed.
        QCOMPARE(payloadJson(queue_->ofType(ActionType::createCalendar)[0]),
                 QStringLiteral(R"({"entity":{"name":"Trips"}})"));
        // Without a calendar in the list nothing starts.
        testing::Account& a = *account_;
        // Removes both calendars through the controller. Each script entry is added just before
        // the deletion that uses it and captures its own id, so the row taken from the store
        // matches the calendar being deleted.
        for (int id : {kManagerWorkCalendar, kManagerHomeCalendar}) {
            queue_->script.push_back({DurableActionOutcome::completed(), [&a, id] {
                                          a.dm->dbQueue().runSync([s = a.service, id] {
                                              (void)s->core()->delete_channel(coreId(id));
                                          });
                                      }});
            c->deleteCalendar(uuidUpper(idOf(id)));
        }
        QVERIFY(waitFor([&] { return c->channels().size() == 3; }));
        c->createCalendar(QStringLiteral("Trips"));
        // Refused at once, without a wait: with just the three mail channels left there is no
        // calendar through which a new one could be created.
        QVERIFY(!c->isCreatingCalendar());
        QCOMPARE(c->errorText(), QStringLiteral("Connect a calendar account first."));
    }

    void colourChangeOnTheListedChannel() {
        started();
        auto c = open();
        c->changeCalendarColor(uuidUpper(idOf(kManagerHomeCalendar)), 1, QStringLiteral("#ac725e"));
        const Channel home = listed(*c, kManagerHomeCalendar);
        // listed() gives an empty channel for a missing id, so the id is checked before the colour
        // is read from it.
        QCOMPARE(home.id, idOf(kManagerHomeCalendar));
        QCOMPARE(channelMetadataText(home, QStringLiteral("background_color")),
                 std::optional(QStringLiteral("#ac725e")));
        // A colour takes effect directly and is not part of the save, so the footer must not start
        // offering one.
        QVERIFY(!c->hasChanges());
    }

    // ---- the header

    void nameFollowsTheConnectionOnlyWhileUntouched() {
        testing::Account& a = started();
        auto c = open();
        Connection renamed = publishedConnection();
        renamed.name = QStringLiteral("Elsewhere");
        a.connections->insertConnection(renamed);
        QVERIFY(waitFor([&] { return c->connectionName() == QStringLiteral("Elsewhere"); }));

        // From here on the name belongs to the user, and updates from the connection may change
        // other things but not this text.
        c->beginEditingName();
        renamed.name = QStringLiteral("Again");
        // The status is changed together with the name so that the test has something to wait for.
        // Once the controller reports the disconnect, the update has arrived, and the unchanged
        // name means it was held back and not merely late.
        renamed.status = QStringLiteral("disconnected");
        a.connections->insertConnection(renamed);
        QVERIFY(waitFor([&] { return c->isDisconnected(); }));
        QCOMPARE(c->connectionName(), QStringLiteral("Elsewhere"));
        // Committed unchanged against the stored name: a change now.
        c->commitConnectionName();
        QVERIFY(c->isConnectionNameDirty());
        // Changed back and committed again: still a change.
        c->setConnectionName(QStringLiteral("Again"));
        // The text equals the stored name again, yet the mark stays: a later commit does not take
        // back what an earlier one has set.
        c->commitConnectionName();
        QVERIFY(c->hasChanges());
        QVERIFY(c->isConnectionNameDirty());
        renamed.status = QStringLiteral("active");
        a.connections->insertConnection(renamed);
        QVERIFY(waitFor([&] { return !c->isDisconnected(); }));
    }

    // ---- texts

    void statusLines_data() {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("push");
        // An empty text means the channel gets no metadata or no state at all, which is a
        // different case from an empty JSON object.
        const QString none;
        QTest::newRow("bare") << none << none << QString() << false << false
                              << QStringLiteral("Polling");
        // An empty error text counts as no error and does not hide the success, which here lies
        // 1000 s before the clock.
        QTest::newRow("empty error, success")
            << none << QStringLiteral(R"({"lastError":"","lastSuccessAt":1799999000})") << QString()
            << true << false << QStringLiteral("Polling");
        QTest::newRow("error hides success")
            << none << QStringLiteral(R"({"lastError":"<b>403</b>","lastSuccessAt":1799999000})")
            << QStringLiteral("<b>403</b>") << false << false << QStringLiteral("Polling");
        // 1800000000 minus 1798876800 is 1123200 s, or 13 days. The next row is 1296000 s back, or
        // 15 days, and shows no line any more, so the limit lies somewhere between the two.
        QTest::newRow("recovery 13 days ago")
            << none << QStringLiteral(R"({"lastCursorRecoveryAt":1798876800})") << QString()
            << false << true << QStringLiteral("Polling");
        QTest::newRow("recovery 15 days ago")
            << none << QStringLiteral(R"({"lastCursorRecoveryAt":1798704000})") << QString()
            << false << false << QStringLiteral("Polling");
        QTest::newRow("push active")
            << QStringLiteral(R"({"webhook_id":"w","webhook_expires_at_ms":1800086400000})") << none
            << QString() << false << false << QStringLiteral("Push active \u00b7 renews ");
        // The same moment as in the row before, but as a JSON string. Expiry has to be a number,
        // so the channel falls back to polling.
        QTest::newRow("expiry as text")
            << QStringLiteral(R"({"webhook_id":"w","webhook_expires_at_ms":"1800086400000"})")
            << none << QString() << false << false << QStringLiteral("Polling");
        // The reason is empty but present, and its presence is enough: it outranks a subscription
        // that would otherwise count as active.
        QTest::newRow("unsupported wins")
            << QStringLiteral(R"({"webhook_id":"w","webhook_expires_at_ms":1800086400000,)"
                              R"("webhook_unsupported_reason":""})")
            << none << QString() << false << false << QStringLiteral("Push unavailable \u2014 ");
    }
    void statusLines() {
        QFETCH(QString, metadata);
        QFETCH(QString, state);
        QFETCH(QString, error);
        QFETCH(bool, synced);
        QFETCH(bool, recovery);
        QFETCH(QString, push);
        Channel channel = calendarOf(kManagerWorkCalendar, true, QStringLiteral("Work"));
        if (!metadata.isEmpty()) {
            channel.metadata = *readAnyMap(QJsonDocument::fromJson(metadata.toUtf8()).object());
        }
        // JSON without the expected form would make this dereference fail, so the state texts in
        // the rows have to stay readable as a channel state.
        if (!state.isEmpty()) {
            channel.state =
                *readChannelState(QJsonDocument::fromJson(state.toUtf8()).object(), JsonCoder{});
        }
        const ChannelStatusLines lines = channelStatusLines(channel, Instant{1'800'000'000.0});
        QCOMPARE(lines.error, error);
        // Only the beginning is compared, because the rest of the line depends on how the time is
        // put into words. An empty line gives false and so matches the rows that expect none.
        QCOMPARE(lines.synced.startsWith(QStringLiteral("Synced ")), synced);
        QCOMPARE(lines.recovery.startsWith(QStringLiteral("Recovered from provider cursor loss ")),
                 recovery);
        QVERIFY2(lines.push.startsWith(push), qPrintable(lines.push));
        // "Polling" is the complete text, so here the whole line is compared. The two push texts
        // continue with a date or a reason and are checked by their beginning.
        if (push == QStringLiteral("Polling")) {
            QCOMPARE(lines.push, push);
        }
    }

    void groupsAndPhrases() {
        const auto channel = [](const QString& capability) {
            Channel c;
            c.id = QUuid::createUuid();
            c.capability = capability;
            return c;
        };
        // The input is out of order and has the calendar kind in two spellings. Both spellings end
        // up in one group, and the groups come out in a fixed order that does not depend on the
        // input.
        const QList<ChannelGroup> groups =
            channelGroups({channel(QStringLiteral("files")), channel(QStringLiteral("contacts")),
                           channel(QStringLiteral("Calendar")), channel(QStringLiteral("email")),
                           channel(QStringLiteral("calendar")), channel(QStringLiteral("tasks"))},
                          QStringLiteral("google"));
        QStringList labels;
        for (const ChannelGroup& g : groups) {
            labels << g.label;
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("Email"), QStringLiteral("Calendar"),
                                      QStringLiteral("Contacts"), QStringLiteral("Tasks"),
                                      QStringLiteral("Files")}));
        // The group's first channel reads "Calendar": no calendar controls.
        QCOMPARE(groups[1].channels.size(), 2);
        QVERIFY(!groups[1].hasCalendarControls);
        // The channel's spelling is right this time and the source's is not. Both have to match in
        // letter case before the calendar controls appear.
        QVERIFY(!channelGroups({channel(QStringLiteral("calendar"))}, QStringLiteral("Google"))
                     .first()
                     .hasCalendarControls);

        const auto capability = [](const QString& slug, const QString& name) {
            Capability c;
            c.id = QUuid::createUuid();
            c.slug = slug;
            c.name = name;
            return c;
        };
        // Sign-in is left out, mail and contacts come first whatever their letter case, and the
        // remaining kinds follow by name: Alpha before Zeta, although Zeta was given first.
        const QList<Capability> shown = shownCapabilities(
            {capability(QStringLiteral("zeta"), QStringLiteral("Zeta")),
             capability(QStringLiteral("authentication"), QStringLiteral("Sign in")),
             capability(QStringLiteral("Contacts"), QStringLiteral("Contact")),
             capability(QStringLiteral("alpha"), QStringLiteral("Alpha")),
             capability(QStringLiteral("EMAIL"), QStringLiteral("Email"))});
        QStringList names;
        for (const Capability& c : shown) {
            names << c.name;
        }
        QCOMPARE(names, (QStringList{QStringLiteral("Email"), QStringLiteral("Contact"),
                                     QStringLiteral("Alpha"), QStringLiteral("Zeta")}));
        // With nothing to name, the phrase still has to fit into a sentence, hence the general
        // word. Two kinds are joined by "and"; from three on there are commas, including one
        // before "and".
        QCOMPARE(discoverableItemsPhrase({}), QStringLiteral("items"));
        QCOMPARE(discoverableItemsPhrase(
                     {capability(QStringLiteral("email"), QStringLiteral("Email")),
                      capability(QStringLiteral("calendar"), QStringLiteral("Calendar"))}),
                 QStringLiteral("mailboxes and calendars"));
        QCOMPARE(discoverableItemsPhrase(
                     {capability(QStringLiteral("email"), QStringLiteral("Email")),
                      capability(QStringLiteral("calendar"), QStringLiteral("Calendar")),
                      capability(QStringLiteral("contacts"), QStringLiteral("Contact"))}),
                 QStringLiteral("mailboxes, calendars, and contacts"));
        QCOMPARE(channelGroupIconName(QStringLiteral("Repositories")),
                 QStringLiteral("folder.fill"));
        QCOMPARE(channelGroupIconName(QStringLiteral("Contacts")), QStringLiteral("person.2.fill"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it is included
// after the class.
QTEST_MAIN(ChannelManagerTest)
#include "channel_manager_test.moc"
