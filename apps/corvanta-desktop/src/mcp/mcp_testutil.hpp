/*
 * Stands in for the MCP server, the session state and the host, so a test can drive the service
 * and read back what it did. The host makes servers through a function the test sets, and a fake
 * server writes calls as text lines into one list, which the test counts or takes. Answers come
 * from public fields: the test fills a list or sets an error, and the matching method returns it.
 * The list of calls is shared between the test and the service's worker, so a mutex guards it. Two
 * semaphores let the test hold a stop halfway and let it go on later.
 */
#pragma once

// A scripted MCP server for the service's tests: answers set by the test, calls recorded.

#include <QCoreApplication>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mcp/mcp_server.hpp"
#include "mcp/mcp_server_service.hpp"

namespace corvanta::desktop::testing {

namespace core = corvanta_core;

inline core::CoreMcpError mcpError(core::CoreMcpErrorKind kind, std::string message = {}) {
    core::CoreMcpError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

// With the id "a" this gives a client shown as "Client a", pending unless the test passes another
// status.
inline core::McpClient client(const std::string& id, const std::string& status = "pending") {
    core::McpClient c;
    c.id = id;
    c.display_name = "Client " + id;
    c.identity_confidence = "unsigned";
    c.transport = "socket";
    c.status = status;
    return c;
}

// A server whose answers the test sets and whose calls it reads. `stop` runs on the service's
// worker and can be held there, as a long tool call holds the core's stop.
class FakeServer final : public McpServer {
  public:
    // The flag lives outside the server, so a test that kept its own pointer to it can still read
    // it once the server is gone. Without a flag set, destruction leaves no trace.
    ~FakeServer() override {
        if (destroyed) {
            destroyed->store(true);
        }
    }

    std::uint16_t defaultHttpPort() const override { return 47321; }
    std::optional<std::string> connectCommand() const override { return "connect-me"; }
    core::McpResult<core::McpEndpointsInfo> start(
        std::optional<std::uint16_t> httpPort, std::int32_t firstWeekday,
        std::shared_ptr<core::McpSessionProvider> s, std::shared_ptr<core::McpApprovalHandler> a,
        std::shared_ptr<core::McpChangeHandler> c) override {
        const std::lock_guard lock(mutex);
        // The line tells the two modes apart: port 5000 with first weekday 1 gives "start 5000 1",
        // and no port gives "start socket 1". It is written before the failure check, so failed
        // starts are counted too.
        calls << (httpPort ? QStringLiteral("start %1 %2").arg(*httpPort).arg(firstWeekday)
                           : QStringLiteral("start socket %1").arg(firstWeekday));
        // The three handlers are kept even when the start then fails, and they stay held until the
        // next start or the end of this object. A test calls them to act as the core would.
        session = std::move(s);
        approvals = std::move(a);
        changes = std::move(c);
        if (startFails) {
            return std::unexpected(*startFails);
        }
        core::McpEndpointsInfo info;
        info.socket_path = "/run/mcp.sock";
        info.connect_command = "connect-me";
        if (httpPort) {
            info.http_url = "http://127.0.0.1:" + std::to_string(*httpPort) + "/mcp";
        }
        return info;
    }
    void stop() override {
        {
            // The lock ends with this block, before the wait below. Held any longer, it would
            // block countOf and takeCalls for as long as the test holds the stop.
            const std::lock_guard lock(mutex);
            calls << QStringLiteral("stop");
            stopThread = QThread::currentThread();
        }
        // The test acquires stopEntered to know the worker has arrived here, then releases
        // stopRelease to let it go on. Semaphores keep their permits, so a release that comes
        // before the acquire is not lost.
        if (holdStop) {
            stopEntered.release();
            stopRelease.acquire();
        }
    }
    std::vector<core::McpScopeInfo> availableScopes() const override { return offered; }
    core::McpResult<> approveClient(const std::string& id,
                                    const std::vector<std::string>& scopes) const override {
        return record("approve", id, scopes, approveFails);
    }
    core::McpResult<> setClientScopes(const std::string& id,
                                      const std::vector<std::string>& scopes) const override {
        return record("scopes", id, scopes, std::nullopt);
    }
    core::McpResult<bool> revokeClient(const std::string& id) const override {
        // The error is wrapped again because record returns a result without a value, while this
        // one carries a bool.
        if (auto r = record("revoke", id, {}, revokeFails); !r) {
            return std::unexpected(r.error());
        }
        return true;
    }
    core::McpResult<std::vector<core::McpClient>> listClients() const override {
        const std::lock_guard lock(mutex);
        calls << QStringLiteral("list clients");
        if (listFails) {
            return std::unexpected(*listFails);
        }
        return known;
    }
    core::McpResult<core::McpMintedClient> mintHttpToken(
        const std::string& name, const std::vector<std::string>& scopes) const override {
        // The name goes into the verb and the id stays empty, so minting "Laptop" with one scope
        // logs "mint Laptop tasks:read".
        if (auto r = record("mint " + name, "", scopes, mintFails); !r) {
            return std::unexpected(r.error());
        }
        return core::McpMintedClient{"new-id", "secret-token", mintEndpoint};
    }
    core::McpResult<std::vector<core::McpAuditEntry>> listAudit(std::int64_t limit) const override {
        const std::lock_guard lock(mutex);
        calls << QStringLiteral("list audit %1").arg(limit);
        return audit;
    }
    // Succeeds without logging a call, and leaves the audit list as the test set it.
    core::McpResult<> clearAudit() const override { return {}; }

    // Writes one line of verb, id and scopes, then answers with the given failure or success.
    // Approving "c1" for two scopes logs "approve c1 tasks:read calendar:read". Scopes keep the
    // order they were passed in, so a test must expect that same order. It takes the mutex itself,
    // so a caller must not hold it already.
    core::McpResult<> record(const std::string& what, const std::string& id,
                             const std::vector<std::string>& scopes,
                             const std::optional<core::CoreMcpError>& fails) const {
        const std::lock_guard lock(mutex);
        QString line = QString::fromStdString(what + (id.empty() ? "" : " " + id));
        for (const std::string& s : scopes) {
            line += QLatin1Char(' ') + QString::fromStdString(s);
        }
        calls << line;
        if (fails) {
            return std::unexpected(*fails);
        }
        return {};
    }

    // Compares whole lines: "approve c1" does not count "approve c1 tasks:read".
    int countOf(const QString& call) {
        const std::lock_guard lock(mutex);
        return static_cast<int>(calls.count(call));
    }
    QStringList takeCalls() {
        const std::lock_guard lock(mutex);
        // Leaves an empty list behind, so the next take shows only the calls made since this one.
        return std::exchange(calls, {});
    }

    // Mutable, like the list below, because the const overrides log their calls too.
    mutable std::mutex mutex;
    mutable QStringList calls;
    std::vector<core::McpClient> known;
    std::vector<core::McpAuditEntry> audit;
    std::vector<core::McpScopeInfo> offered{{"tasks:read", "read your tasks"},
                                            {"calendar:read", "read your calendar"}};
    std::optional<std::string> mintEndpoint;
    // A set error is copied into each answer, so the call keeps failing until the test resets the
    // field.
    std::optional<core::CoreMcpError> startFails, approveFails, revokeFails, listFails, mintFails;
    std::shared_ptr<core::McpSessionProvider> session;
    std::shared_ptr<core::McpApprovalHandler> approvals;
    std::shared_ptr<core::McpChangeHandler> changes;
    // Atomic because the worker writes it while the test may read it from another thread.
    std::atomic<QThread*> stopThread = nullptr;
    std::atomic<bool> holdStop = false;
    QSemaphore stopEntered, stopRelease;
    std::shared_ptr<std::atomic<bool>> destroyed;
};

// The application side of the MCP service: servers from `makeServer` (none while it is empty),
// the raises counted, the last data changes kept with whether they came on the GUI thread.
// A signed-in, unlocked session.
class UnlockedMcpSession final : public McpSessionState {
  public:
    bool hasUserToken() override { return true; }
    bool hasUserId() override { return true; }
    bool hasMasterKey() override { return true; }
};

// The counters and the received changes are plain fields without a lock.
class FakeMcpHost final : public McpHost {
  public:
    std::function<std::shared_ptr<McpServer>()> makeServer;
    int serversMade = 0;
    int raised = 0;
    std::vector<core::EntityChange> received;
    bool changesOnGui = false;

    std::shared_ptr<McpServer> openServer() override {
        auto made = makeServer ? makeServer() : nullptr;
        // Only real servers are counted; a null one from makeServer is passed on but leaves the
        // count alone.
        if (made) {
            ++serversMade;
        }
        return made;
    }
    void raiseMainWindow() override { ++raised; }
    void receiveDataChanges(std::vector<core::EntityChange> changes) override {
        // Compares with the thread the application object lives in, so a QCoreApplication must
        // exist by the time changes arrive.
        changesOnGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        received = std::move(changes);
    }
};

}  // namespace corvanta::desktop::testing
