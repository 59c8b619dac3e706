// The MCP service's own states over a scripted server: when it starts and what it stores, the
// HTTP toggle, the stop off the GUI thread, one approval sheet at a time, the client operations'
// errors and refreshes, the reset, and the session check answering while the GUI thread waits.

#include <QDateTime>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "mcp/mcp_server_service.hpp"
#include "mcp/mcp_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

struct Rig;

// The rig's session values, each read recorded.
class RigSession final : public McpSessionState {
  public:
    explicit RigSession(Rig& rig) : rig_(rig) {}
    bool hasUserToken() override;
    bool hasUserId() override;
    bool hasMasterKey() override;

  private:
    Rig& rig_;
};

// The service over a fake server (while `databaseOpen`), with its settings in a scratch file.
struct Rig {
    Rig() {
        McpServerService::Options o;
        host.makeServer = [this]() -> std::shared_ptr<McpServer> {
            if (!databaseOpen) {
                return nullptr;
            }
            server = std::make_shared<FakeServer>();
            server->known = known;
            return server;
        };
        o.host = &host;
        o.session = std::make_shared<RigSession>(*this);
        o.firstWeekday = [] { return 2; };
        o.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        o.log = [this](const QString& line) { logged << line; };
        service = std::make_unique<McpServerService>(std::move(o));
    }

    bool read(const std::atomic<bool>& value, const char* name) {
        const std::lock_guard lock(readsMutex);
        reads << QString::fromLatin1(name);
        readOnGui = readOnGui || QThread::currentThread() == qApp->thread();
        return value.load();
    }

    QTemporaryDir dir;
    bool databaseOpen = true;
    FakeMcpHost host;
    std::vector<core::McpClient> known;
    std::shared_ptr<FakeServer> server;
    std::atomic<bool> token = true, userId = true, masterKey = true;
    std::mutex readsMutex;
    QStringList reads;
    bool readOnGui = false;
    QStringList logged;
    std::unique_ptr<McpServerService> service;
};

bool RigSession::hasUserToken() {
    return rig_.read(rig_.token, "token");
}

bool RigSession::hasUserId() {
    return rig_.read(rig_.userId, "user");
}

bool RigSession::hasMasterKey() {
    return rig_.read(rig_.masterKey, "key");
}

}  // namespace

class McpServerServiceTest : public QObject {
    Q_OBJECT

  private slots:
    // Before any database: the start shows the start-up sentence, stores nothing, logs
    // nothing; the other operations do nothing.
    void withoutADatabase() {
        Rig rig;
        rig.databaseOpen = false;
        rig.service->start();
        QCOMPARE(rig.service->lastError(),
                 std::optional<QString>("Corvanta is still starting up. Try again in a moment."));
        QVERIFY(!rig.service->isRunning());
        QVERIFY(!rig.service->serverEnabled());
        QVERIFY(rig.logged.isEmpty());
        QVERIFY(rig.service->availableScopes().empty());
        QVERIFY(!rig.service->mintHttpToken(QStringLiteral("x"), {"tasks:read"}).has_value());
        rig.service->refresh();
        rig.service->approve(QStringLiteral("a"), {"tasks:read"});
        QVERIFY(!rig.service->attached());
    }

    // A fresh install starts nothing at open; a start stores the setting and starts once however
    // often asked; the user's stop clears it, quitting keeps it.
    void startAndStop() {
        Rig rig;
        rig.service->startIfEnabled();
        QCOMPARE(rig.host.serversMade, 0);
        QVERIFY(!rig.service->httpCompatibilityEnabled());

        rig.service->start();
        rig.service->start();
        QVERIFY(rig.service->isRunning());
        QCOMPARE(rig.server->takeCalls(),
                 (QStringList{"start socket 2", "list clients", "list audit 200"}));
        QVERIFY(rig.service->serverEnabled());
        QCOMPARE(rig.service->connectCommand(), std::optional<QString>("connect-me"));
        QCOMPARE(rig.service->httpUrl(), std::nullopt);
        QCOMPARE(rig.logged, QStringList{"MCP: local server listening on /run/mcp.sock"});

        rig.service->shutdown();
        QVERIFY(!rig.service->isRunning());
        QVERIFY(rig.service->serverEnabled());
        QTRY_VERIFY(rig.server->stopThread.load() != nullptr);
        QCOMPARE(rig.server->takeCalls(), QStringList{"stop"});
        QVERIFY(rig.server->stopThread.load() != qApp->thread());

        rig.service->startIfEnabled();
        QTRY_VERIFY(rig.service->isRunning());
        rig.service->stop();
        QVERIFY(!rig.service->serverEnabled());
        QCOMPARE(rig.logged.last(), QStringLiteral("MCP: local server stopped"));
        // The server stays for the pane (the connect command shows while off).
        QVERIFY(rig.service->attached());
        QCOMPARE(rig.host.serversMade, 1);
    }

    // A failed start shows the core's text, leaves the setting and logs the failure.
    void failedStart() {
        Rig rig;
        rig.service->start();
        rig.service->stop();
        QTRY_VERIFY(rig.server->stopThread.load() != nullptr);
        rig.server->startFails = mcpError(core::CoreMcpErrorKind::Bind, "address in use");
        rig.service->start();
        QTRY_VERIFY(rig.service->lastError().has_value());
        QCOMPARE(*rig.service->lastError(),
                 QStringLiteral("could not start the MCP server: address in use"));
        QVERIFY(!rig.service->isRunning());
        QVERIFY(!rig.service->serverEnabled());
        QCOMPARE(rig.logged.last(),
                 QStringLiteral("MCP: failed to start \u2014 could not start the MCP server: "
                                "address in use"));
        // A successful start clears it.
        rig.server->startFails.reset();
        rig.service->start();
        QVERIFY(rig.service->isRunning());
        QVERIFY(!rig.service->lastError().has_value());
    }

    // The HTTP toggle: while off it only stores; while running it restarts in the new mode,
    // the stop held on the worker without holding the GUI thread, the start after it.
    void httpToggleRestarts() {
        Rig rig;
        rig.service->setHttpCompatibility(true);
        QCOMPARE(rig.host.serversMade, 0);
        QVERIFY(rig.service->httpCompatibilityEnabled());
        rig.service->start();
        QCOMPARE(rig.server->takeCalls().first(), QStringLiteral("start 47321 2"));
        QCOMPARE(rig.service->httpUrl(), std::optional<QString>("http://127.0.0.1:47321/mcp"));

        rig.server->holdStop = true;
        rig.service->setHttpCompatibility(false);
        // Returned at once, the server still coming down on the worker.
        QVERIFY(rig.server->stopEntered.tryAcquire(1, 5000));
        QVERIFY(!rig.service->isRunning());
        QCOMPARE(rig.service->httpUrl(), std::nullopt);
        QCOMPARE(rig.server->takeCalls(), QStringList{"stop"});
        rig.server->holdStop = false;
        rig.server->stopRelease.release();
        QTRY_VERIFY(rig.service->isRunning());
        QCOMPARE(rig.server->takeCalls().first(), QStringLiteral("start socket 2"));
        QCOMPARE(rig.service->httpUrl(), std::nullopt);
        QVERIFY(rig.service->serverEnabled());
    }

    // One sheet at a time: a second request refreshes the list but keeps the first client; the
    // window comes forward once.
    void secondApprovalShowsNoSecondSheet() {
        Rig rig;
        rig.known = {client("b"), client("a")};
        rig.service->start();
        std::thread([&] { rig.server->approvals->approval_requested(client("a")); }).join();
        QTRY_VERIFY(rig.service->pendingApproval().has_value());
        QCOMPARE(rig.service->pendingApproval()->id, std::string("a"));
        QCOMPARE(rig.host.raised, 1);
        std::thread([&] { rig.server->approvals->approval_requested(client("b")); }).join();
        QTRY_COMPARE(rig.server->countOf(QStringLiteral("list clients")), 3);
        QCOMPARE(rig.service->pendingApproval()->id, std::string("a"));
        QCOMPARE(rig.host.raised, 1);
        QCOMPARE(rig.service->clients().size(), std::size_t{2});
    }

    // The client operations: scopes sorted (and once each) on approve, save and mint; a refused
    // approval still closes the sheet and refreshes; a refused revoke keeps it and does not;
    // revoking another client keeps the sheet.
    void clientOperations() {
        Rig rig;
        rig.service->start();
        rig.service->handleApprovalRequest(client("a"));
        rig.server->takeCalls();

        rig.service->setScopes(QStringLiteral("c"), {"tasks:read", "calendar:read"});
        const QStringList minted{"tasks:write", "calendar:read", "tasks:write"};
        const auto token = rig.service->mintHttpToken(QStringLiteral("Dev box"), minted);
        QVERIFY(token.has_value());
        QCOMPARE(token->token, std::string("secret-token"));
        QCOMPARE(rig.server->takeCalls(),
                 (QStringList{"scopes c calendar:read tasks:read", "list clients", "list audit 200",
                              "mint Dev box calendar:read tasks:write", "list clients",
                              "list audit 200"}));

        rig.server->revokeFails = mcpError(core::CoreMcpErrorKind::Storage, "disk I/O error");
        rig.service->revoke(QStringLiteral("a"));
        QCOMPARE(rig.server->takeCalls(), QStringList{"revoke a"});
        QVERIFY(rig.service->pendingApproval().has_value());
        QCOMPARE(rig.service->lastError(), std::optional<QString>("storage error: disk I/O error"));
        rig.server->revokeFails.reset();
        rig.service->revoke(QStringLiteral("other"));
        QVERIFY(rig.service->pendingApproval().has_value());
        QVERIFY(!rig.service->lastError().has_value());

        rig.server->approveFails = mcpError(core::CoreMcpErrorKind::NotPending);
        rig.server->takeCalls();
        rig.service->approve(QStringLiteral("a"), {"tasks:write", "calendar:read"});
        QCOMPARE(rig.server->takeCalls(), (QStringList{"approve a calendar:read tasks:write",
                                                       "list clients", "list audit 200"}));
        QVERIFY(!rig.service->pendingApproval().has_value());
        QCOMPARE(rig.service->lastError(),
                 std::optional<QString>("that client is no longer waiting for approval \u2014 it "
                                        "may have been revoked"));

        // Denying the waiting client closes its sheet.
        rig.service->handleApprovalRequest(client("d"));
        rig.service->revoke(QStringLiteral("d"));
        QVERIFY(!rig.service->pendingApproval().has_value());

        // A refused mint gives nothing; a failing refresh stops at the first failure.
        rig.server->mintFails = mcpError(core::CoreMcpErrorKind::NoScopes);
        QVERIFY(!rig.service->mintHttpToken(QStringLiteral("x"), {}).has_value());
        QCOMPARE(rig.service->lastError(),
                 std::optional<QString>("at least one permission scope is required"));
        rig.server->listFails = mcpError(core::CoreMcpErrorKind::Storage, "locked");
        rig.server->takeCalls();
        rig.service->refresh();
        QCOMPARE(rig.server->takeCalls(), QStringList{"list clients"});
        QCOMPARE(rig.service->lastError(), std::optional<QString>("storage error: locked"));
    }

    // The database closes: lists and the waiting client go, the setting, command and error stay;
    // the future finishes once the server is gone; an approval posted before is dropped; the
    // next database starts the server again without the user.
    void resetLetsGoOfTheServer() {
        Rig rig;
        rig.known = {client("a")};
        rig.service->start();
        rig.service->handleApprovalRequest(client("a"));
        rig.service->setScopes(QStringLiteral("a"), {});  // leaves lastError clear
        auto destroyed = std::make_shared<std::atomic<bool>>(false);
        rig.server->destroyed = destroyed;
        const auto approvals = rig.server->approvals;
        std::weak_ptr<FakeServer> held = rig.server;
        rig.server.reset();
        approvals->approval_requested(client("late"));
        QFuture<void> done = rig.service->reset();
        QVERIFY(!rig.service->isRunning());
        QVERIFY(rig.service->clients().empty());
        QVERIFY(!rig.service->pendingApproval().has_value());
        QCOMPARE(rig.service->connectCommand(), std::optional<QString>("connect-me"));
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
        QVERIFY(destroyed->load());
        QVERIFY(held.expired());
        QTest::qWait(20);
        QVERIFY(!rig.service->pendingApproval().has_value());
        QVERIFY(rig.service->serverEnabled());
        rig.service->startIfEnabled();
        QVERIFY(rig.service->isRunning());
        QCOMPARE(rig.host.serversMade, 2);
    }

    // The change callback reaches the sync intake unchanged, on the GUI thread.
    void changesReachTheIntake() {
        Rig rig;
        rig.service->start();
        const std::vector<core::EntityChange> changes{{"activity", {"a1", "a2"}, {}}};
        std::thread([&] { rig.server->changes->data_changed(changes); }).join();
        QTRY_COMPARE(rig.host.received, changes);
        QVERIFY(rig.host.changesOnGui);
    }

    // The session check answers on a server thread while the GUI thread waits for it; each of
    // the three values missing on its own refuses.
    void sessionCheckAnswersWhileTheGuiThreadWaits_data() {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QStringList>("reads");
        QTest::newRow("all there")
            << true << true << true << true << QStringList{"token", "user", "key"};
        QTest::newRow("no token") << false << true << true << false << QStringList{"token"};
        QTest::newRow("no user id")
            << true << false << true << false << QStringList{"token", "user"};
        QTest::newRow("no master key")
            << true << true << false << false << QStringList{"token", "user", "key"};
    }
    void sessionCheckAnswersWhileTheGuiThreadWaits() {
        QFETCH(bool, token);
        QFETCH(bool, user);
        QFETCH(bool, key);
        QFETCH(bool, active);
        QFETCH(QStringList, reads);
        Rig rig;
        rig.service->start();
        rig.token = token;
        rig.userId = user;
        rig.masterKey = key;
        QSemaphore answered;
        std::atomic<bool> answer = !active;
        std::thread worker([&] {
            answer = rig.server->session->is_active();
            answered.release();
        });
        // The GUI thread runs no events while it waits here.
        const bool inTime = answered.tryAcquire(1, 5000);
        worker.join();
        QVERIFY(inTime);
        QCOMPARE(answer.load(), active);
        QCOMPARE(rig.reads, reads);
        QVERIFY(!rig.readOnGui);
    }

    // The rows the pane reads.
    void rows() {
        Rig rig;
        core::McpClient approved = client("x", "approved");
        QCOMPARE(rig.service->clientRow(approved).value("accessText").toString(),
                 QStringLiteral("No permissions granted"));
        approved.scopes = {"calendar:read", "tasks:read"};
        approved.last_used_at = 0;
        QVariantMap row = rig.service->clientRow(approved);
        QCOMPARE(row.value("accessText").toString(), QStringLiteral("calendar:read, tasks:read"));
        QCOMPARE(row.value("lastUsedText").toString(), QStringLiteral("Never used"));
        core::McpClient waiting = client("y");
        waiting.scopes = {"tasks:read"};
        waiting.last_used_at = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 125;
        row = rig.service->clientRow(waiting);
        QCOMPARE(row.value("accessText").toString(),
                 QStringLiteral("Waiting for you to allow or deny it."));
        QCOMPARE(row.value("lastUsedText").toString(), QStringLiteral("Last used 2 minutes ago"));

        core::McpAuditEntry entry;
        entry.client_name = "Agent";
        QCOMPARE(McpServerService::auditRow(entry).value("callerText").toString(),
                 QStringLiteral("Agent"));
        entry.error_code = "insufficient_scope";
        QCOMPARE(McpServerService::auditRow(entry).value("callerText").toString(),
                 QStringLiteral("Agent \u2014 refused (insufficient_scope)"));

        const QVariantList scopes = [&] {
            rig.service->start();
            return rig.service->scopeRows();
        }();
        QCOMPARE(scopes.first().toMap().value("title").toString(),
                 QStringLiteral("Read your tasks"));
    }
};

QTEST_MAIN(McpServerServiceTest)
#include "mcp_server_service_test.moc"
