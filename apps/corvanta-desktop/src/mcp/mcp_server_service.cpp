/*
 * Runs the local MCP server of the current account and keeps the state the screens show: whether
 * it is running, the last error, the client list, the audit entries and the one client awaiting a
 * decision. The server is opened on first need, started on the calling thread and stopped on a
 * one-thread pool, and a start asked for during a stop is held back until that stop ends.
 * Callbacks from the server reach the service through a mutex-guarded relay and are posted to its
 * thread. Most actions call the server, store any error, re-read the lists with refresh() and emit
 * changed(), after which the row builders turn the cached lists into maps for QML.
 */
#include "mcp/mcp_server_service.hpp"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QScopeGuard>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "data/deliver_when_done.hpp"
#include "models/display/time_of_day.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Gives the server one form for a set of scopes, whatever order they were picked in: "b", "a", "b"
// becomes "a", "b". The list is taken by value, so sorting leaves the caller's copy alone.
std::vector<std::string> sortedScopes(QStringList scopes) {
    scopes.sort();
    scopes.removeDuplicates();
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(scopes.size()));
    for (const QString& s : scopes) {
        out.push_back(s.toStdString());
    }
    return out;
}

// The moment relative to now in full units: "3 minutes ago", "in 2 days".
QString relativeText(double seconds, double now) {
    // Positive for a moment in the past, negative for one ahead; the sign only picks the wording
    // at the end, and the unit is chosen from the absolute span.
    const double delta = now - seconds;
    const double span = std::abs(delta);
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
    };
    // Must stay ordered from largest to smallest, because the loop takes the first unit that fits.
    // Months count as 30 days and years as 365.
    static constexpr Unit units[] = {
        {365.0 * 86400, "year", "years"}, {30.0 * 86400, "month", "months"},
        {7.0 * 86400, "week", "weeks"},   {86400, "day", "days"},
        {3600, "hour", "hours"},          {60, "minute", "minutes"},
        {1, "second", "seconds"},
    };
    for (const Unit& unit : units) {
        // The one-second entry accepts whatever is left, so a span under a second still gives a
        // text, "0 seconds ago".
        if (span >= unit.seconds || unit.seconds == 1) {
            // Rounds down to whole units: 200 seconds is 3.33 minutes and reads "3 minutes ago",
            // and 45 days reads "1 month ago".
            const auto n = static_cast<long long>(std::floor(span / unit.seconds));
            const QString amount =
                QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? unit.one : unit.many));
            return delta >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
        }
    }
    return {};
}

// Converts to a week counted from Sunday = 1: Qt's Sunday 7 gives 7 % 7 + 1 = 1, Monday 1 gives 2
// and Saturday 6 gives 7.
int systemFirstWeekday() {
    // Qt counts Monday = 1 ... Sunday = 7.
    return static_cast<int>(QLocale::system().firstDayOfWeek()) % 7 + 1;
}

}  // namespace

// ---- the callbacks

bool McpAppSessionProvider::is_active() {
    // One read per lock, in turn: none is held while the next is taken.
    if (!session_ || !session_->hasUserToken()) {
        // A service built without a session also counts as inactive.
        return false;
    }
    if (!session_->hasUserId()) {
        return false;
    }
    return session_->hasMasterKey();
}

// Runs on whatever thread the server calls from, so it touches only the relay and the atomic
// generation. The lock is held until the call is posted, which keeps the destructor from clearing
// the target and going on while it is in use here. The client is copied into the posted call, as
// the reference need not outlive this one.
void McpAppApprovalHandler::approval_requested(const core::McpClient& client) {
    const std::lock_guard lock(relay_->mutex);
    McpServerService* target = relay_->target;
    if (target == nullptr) {
        return;
    }
    // Posted to the service's thread; dropped there when an account change came in between.
    const std::uint64_t generation = target->generation_.load();
    QMetaObject::invokeMethod(
        target,
        [target, client, generation] {
            // If a request is posted at generation 4 and reset() raises it to 5 first, the numbers
            // differ and the old account's client is not shown.
            if (target->generation_ == generation) {
                target->handleApprovalRequest(client);
            }
        },
        Qt::QueuedConnection);
}

// Same relay rule as for approvals: with the target cleared, the changes are dropped. The list is
// moved into the posted call and on to the host, so that lambda has to be mutable.
void McpAppChangeHandler::data_changed(std::vector<core::EntityChange> changes) {
    const std::lock_guard lock(relay_->mutex);
    McpServerService* target = relay_->target;
    if (target == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        target,
        [target, changes = std::move(changes)]() mutable {
            if (target->options_.host != nullptr) {
                target->options_.host->receiveDataChanges(std::move(changes));
            }
        },
        Qt::QueuedConnection);
}

// ---- the service

McpServerService::McpServerService(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      relay_(std::make_shared<McpCallbackRelay>()),
      session_(std::make_shared<McpAppSessionProvider>(options_.session)),
      approvals_(std::make_shared<McpAppApprovalHandler>(relay_)),
      changes_(std::make_shared<McpAppChangeHandler>(relay_)) {
    // The callback objects hold the relay and not the service, so they can outlive it; the
    // destructor clears this raw pointer.
    relay_->target = this;
    // With a single thread, stops run one after another in the order they were queued.
    stopPool_.setMaxThreadCount(1);
}

// Cuts off the callbacks first, then stops the server and blocks until the pool is idle. The relay
// lock is released before the wait: a server thread inside a callback may need it, and stop()
// waits for the server's threads.
McpServerService::~McpServerService() {
    {
        const std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    // What is still running must end before the process does.
    if (server_) {
        auto server = std::move(server_);
        (void)QtConcurrent::run(&stopPool_, [server]() mutable {
            server->stop();
            server.reset();
        });
    }
    stopPool_.waitForDone();
}

void McpServerService::log(const QString& line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        qInfo().noquote() << line;
    }
}

// A key that was never written reads as false, so both switches start out off. An empty
// settingsFile selects the application's default store; writeSetting() must make the same choice,
// or values would be read from a different place than they were saved to.
bool McpServerService::readSetting(const char* key) const {
    const QString name = QString::fromLatin1(key);
    if (options_.settingsFile.isEmpty()) {
        return QSettings().value(name, false).toBool();
    }
    return QSettings(options_.settingsFile, QSettings::IniFormat).value(name, false).toBool();
}

void McpServerService::writeSetting(const char* key, bool value) {
    const QString name = QString::fromLatin1(key);
    if (options_.settingsFile.isEmpty()) {
        QSettings().setValue(name, value);
    } else {
        QSettings(options_.settingsFile, QSettings::IniFormat).setValue(name, value);
    }
}

bool McpServerService::httpCompatibilityEnabled() const {
    return readSetting(kHttpCompatibilityKey);
}
bool McpServerService::serverEnabled() const {
    return readSetting(kServerEnabledKey);
}

// Only stores the text; the caller has to emit changed() for the screens to see it.
void McpServerService::setError(const core::CoreMcpError& error) {
    lastError_ = qs(error.display());
}

// Opens the server on first use and keeps it across stops, so a later start reuses it. A null
// answer from the host is not remembered as final: the next call asks again. Callers must handle
// null.
std::shared_ptr<McpServer> McpServerService::obtainServer() {
    if (!server_ && options_.host != nullptr) {
        server_ = options_.host->openServer();
    }
    return server_;
}

QFuture<void> McpServerService::stopOffThread(std::shared_ptr<McpServer> server) {
    // Counted before the job is queued, so a start() called right after this one already sees the
    // stop and waits.
    ++stopsInFlight_;
    // The worker's copy is the one let go of last; it goes before the future finishes.
    return thenOn(this,
                  QtConcurrent::run(&stopPool_,
                                    [server = std::move(server)]() mutable {
                                        // reset() may pass null. The job still runs, so its future
                                        // finishes only after the stops queued earlier.
                                        if (server) {
                                            server->stop();
                                        }
                                        server.reset();
                                    }),
                  [this] {
                      --stopsInFlight_;
                      // Only the last of several stops releases the queued start: with two in
                      // flight the count goes 2, 1, 0, and start() runs at 0.
                      if (stopsInFlight_ == 0 && startQueued_) {
                          startQueued_ = false;
                          start();
                      }
                  });
}

// Passes on a copy of the pointer and keeps server_, so the client lists stay readable while
// stopped. The state reads as not running at once, though the listeners may still be closing;
// stopsInFlight_ covers that gap. It emits nothing, which is left to the callers.
void McpServerService::stopListening() {
    if (server_) {
        (void)stopOffThread(server_);
    }
    running_ = false;
    httpUrl_.reset();
}

// Acts on the saved switch, which a successful start() turns on and stop() turns off.
void McpServerService::startIfEnabled() {
    if (serverEnabled() && !running_) {
        start();
    }
}

// Ends in one of four ways: already running, no server yet, queued behind a stop, or an actual
// attempt. The saved switch is turned on only after the attempt succeeds, so a failure leaves it
// as it was.
void McpServerService::start() {
    if (running_) {
        return;
    }
    const std::shared_ptr<McpServer> server = obtainServer();
    if (!server) {
        lastError_ = QString::fromLatin1(kStillStarting);
        emit changed();
        return;
    }
    if (stopsInFlight_ > 0) {
        // The listeners of the last run are still coming down; this start follows them.
        startQueued_ = true;
        return;
    }
    // Left empty, the port tells the server that HTTP was not asked for. The switch is read here,
    // at the moment of the attempt, so a queued start picks up a change made while it waited.
    std::optional<std::uint16_t> port;
    if (httpCompatibilityEnabled()) {
        port = server->defaultHttpPort();
    }
    const int weekday = options_.firstWeekday ? options_.firstWeekday() : systemFirstWeekday();
    auto started = server->start(port, weekday, session_, approvals_, changes_);
    if (!started) {
        setError(started.error());
        running_ = false;
        httpUrl_.reset();
        log(QStringLiteral("MCP: failed to start \u2014 ") + qs(started.error().display()));
        emit changed();
        return;
    }
    connectCommand_ =
        started->connect_command ? std::optional(qs(*started->connect_command)) : std::nullopt;
    httpUrl_ = started->http_url ? std::optional(qs(*started->http_url)) : std::nullopt;
    running_ = true;
    // Cleared before refresh(), so an error from reading the lists is still there afterwards.
    lastError_.reset();
    writeSetting(kServerEnabledKey, true);
    log(QStringLiteral("MCP: local server listening on ") + qs(started->socket_path));
    refresh();
    emit changed();
}

// The user's choice to turn the server off: it is saved, so startIfEnabled() does nothing later.
// The queued start is cleared first, or the end of a stop would bring the server back up.
void McpServerService::stop() {
    startQueued_ = false;
    stopListening();
    writeSetting(kServerEnabledKey, false);
    log(QStringLiteral("MCP: local server stopped"));
    emit changed();
}

// Takes the listeners down like stop() but leaves the saved switch alone, so startIfEnabled() can
// bring the server back.
void McpServerService::shutdown() {
    startQueued_ = false;
    stopListening();
    emit changed();
}

// Lets go of the account's server and everything cached from it. Raising the generation makes
// approval requests already posted for that account fall away. The returned future finishes once
// the old server has stopped and the worker has released its reference, so a caller can wait for
// it before going on.
QFuture<void> McpServerService::reset() {
    ++generation_;
    startQueued_ = false;
    // Moving empties server_, so the next obtainServer() asks the host for a new one instead of
    // reusing this account's.
    std::shared_ptr<McpServer> server = std::move(server_);
    running_ = false;
    httpUrl_.reset();
    clients_.clear();
    audit_.clear();
    pending_.reset();
    emit changed();
    return stopOffThread(std::move(server));
}

// The port is chosen only when the server starts, so a running server has to be restarted for the
// switch to take effect.
void McpServerService::setHttpCompatibility(bool enabled) {
    writeSetting(kHttpCompatibilityKey, enabled);
    if (!running_) {
        emit changed();
        return;
    }
    stopListening();
    // Runs once the stop above is done.
    start();
    emit changed();
}

// Re-reads clients, audit entries and connect command in that order and stops at the first error.
// What was read before the error is kept, so the client list can be new while the audit list is
// still the previous one.
void McpServerService::refresh() {
    const std::shared_ptr<McpServer> server = obtainServer();
    if (!server) {
        return;
    }
    // Emits changed() on each way out below, errors included. Without a server the method has
    // already returned and nothing is emitted.
    const auto publish = qScopeGuard([this] { emit changed(); });
    auto clients = server->listClients();
    if (!clients) {
        setError(clients.error());
        return;
    }
    clients_ = std::move(*clients);
    auto audit = server->listAudit(kAuditLimit);
    if (!audit) {
        setError(audit.error());
        return;
    }
    audit_ = std::move(*audit);
    const auto command = server->connectCommand();
    connectCommand_ = command ? std::optional(qs(*command)) : std::nullopt;
}

void McpServerService::handleApprovalRequest(const core::McpClient& client) {
    // Done before the check below, so a client that gets no sheet still appears in the list.
    refresh();
    if (pending_) {
        // One sheet at a time: this client stays waiting in the list.
        return;
    }
    pending_ = client;
    emit changed();
    if (options_.host != nullptr) {
        options_.host->raiseMainWindow();
    }
}

std::vector<core::McpScopeInfo> McpServerService::availableScopes() {
    const std::shared_ptr<McpServer> server = obtainServer();
    return server ? server->availableScopes() : std::vector<core::McpScopeInfo>{};
}

// Grants the chosen scopes to a waiting client. The error is set or cleared before refresh(), so a
// failure while re-reading the lists is not wiped out.
void McpServerService::approve(const QString& clientId, QStringList scopes) {
    const std::shared_ptr<McpServer> server = obtainServer();
    if (!server) {
        return;
    }
    if (auto done = server->approveClient(clientId.toStdString(), sortedScopes(std::move(scopes)));
        done) {
        lastError_.reset();
    } else {
        setError(done.error());
    }
    // Whatever the core said: a refused approval closes the sheet too.
    pending_.reset();
    refresh();
    emit changed();
}

// Changes the scopes of a client without touching the pending sheet, unlike approve().
void McpServerService::setScopes(const QString& clientId, QStringList scopes) {
    const std::shared_ptr<McpServer> server = obtainServer();
    if (!server) {
        return;
    }
    if (auto done =
            server->setClientScopes(clientId.toStdString(), sortedScopes(std::move(scopes)));
        done) {
        lastError_.reset();
    } else {
        setError(done.error());
    }
    refresh();
    emit changed();
}

void McpServerService::revoke(const QString& clientId) {
    const std::shared_ptr<McpServer> server = obtainServer();
    if (!server) {
        return;
    }
    auto done = server->revokeClient(clientId.toStdString());
    // Tests whether the call failed, not the bool it carries: a successful call that returns false
    // goes on as a success.
    if (!done) {
        // The sheet stays, so the user can choose again.
        setError(done.error());
        emit changed();
        return;
    }
    lastError_.reset();
    // Another client may be on the sheet while this one is revoked from the list, so the sheet
    // closes only for the same id.
    if (pending_ && qs(pending_->id) == clientId) {
        pending_.reset();
    }
    refresh();
    emit changed();
}

// Returns nothing both when there is no server and when the server refuses; only the refusal sets
// lastError_. The minted token is handed to the caller and not kept in the service.
std::optional<core::McpMintedClient> McpServerService::mintHttpToken(const QString& displayName,
                                                                     QStringList scopes) {
    const std::shared_ptr<McpServer> server = obtainServer();
    if (!server) {
        return std::nullopt;
    }
    auto minted = server->mintHttpToken(displayName.toStdString(), sortedScopes(std::move(scopes)));
    if (!minted) {
        setError(minted.error());
        emit changed();
        return std::nullopt;
    }
    lastError_.reset();
    refresh();
    emit changed();
    return std::move(*minted);
}

void McpServerService::clearAudit() {
    const std::shared_ptr<McpServer> server = obtainServer();
    if (!server) {
        return;
    }
    if (auto done = server->clearAudit(); !done) {
        setError(done.error());
        emit changed();
        return;
    }
    // Emits changed() itself, so the success path needs no emit of its own.
    refresh();
}

// ---- for the screens

QVariantList McpServerService::scopeRows() {
    QVariantList rows;
    for (const core::McpScopeInfo& scope : availableScopes()) {
        QString title = qs(scope.disclosure);
        if (!title.isEmpty()) {
            // Raises only the first character, so "read your notes" becomes "Read your notes"; the
            // "disclosure" entry keeps the original text.
            title.replace(0, 1, title.left(1).toUpper());
        }
        rows.append(QVariantMap{{QStringLiteral("id"), qs(scope.id)},
                                {QStringLiteral("disclosure"), qs(scope.disclosure)},
                                {QStringLiteral("title"), title}});
    }
    return rows;
}

// QML form of mintHttpToken(): an empty map means failure, and a missing endpoint becomes an empty
// string.
QVariantMap McpServerService::mintToken(const QString& displayName, const QStringList& scopes) {
    auto minted = mintHttpToken(displayName, scopes);
    if (!minted) {
        return {};
    }
    return {{QStringLiteral("id"), qs(minted->id)},
            {QStringLiteral("token"), qs(minted->token)},
            {QStringLiteral("endpoint"), minted->endpoint ? qs(*minted->endpoint) : QString()}};
}

// Puts a client from the cached list on the sheet, replacing one already there. An id that is not
// in the list changes nothing and emits nothing.
void McpServerService::review(const QString& clientId) {
    for (const core::McpClient& client : clients_) {
        if (qs(client.id) == clientId) {
            pending_ = client;
            emit changed();
            return;
        }
    }
}

void McpServerService::copyToClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

// Builds the map shared by the client list and the approval sheet. A pending client gets the
// waiting text even if it already carries scopes, since that check comes first.
QVariantMap McpServerService::clientRow(const core::McpClient& client) const {
    QStringList scopes;
    for (const std::string& s : client.scopes) {
        scopes << qs(s);
    }
    const bool pending = client.status == "pending";
    QString access;
    if (pending) {
        access = QStringLiteral("Waiting for you to allow or deny it.");
    } else if (scopes.isEmpty()) {
        access = QStringLiteral("No permissions granted");
    } else {
        access = scopes.join(QStringLiteral(", "));
    }
    // Seconds since the epoch, the unit relativeText() compares in; options_.now can replace the
    // clock.
    const double now = options_.now
                           ? options_.now()
                           : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // A missing time and a time of zero both read "Never used". With a last use at 1000 and now at
    // 1200 the text is "Last used 3 minutes ago".
    const QString lastUsed =
        client.last_used_at && *client.last_used_at > 0
            ? QStringLiteral("Last used ") + relativeText(*client.last_used_at, now)
            : QStringLiteral("Never used");
    return {{QStringLiteral("id"), qs(client.id)},
            {QStringLiteral("displayName"), qs(client.display_name)},
            {QStringLiteral("identityConfidence"), qs(client.identity_confidence)},
            {QStringLiteral("identityDetail"), qs(client.identity_detail)},
            {QStringLiteral("transport"), qs(client.transport)},
            {QStringLiteral("status"), qs(client.status)},
            {QStringLiteral("pending"), pending},
            {QStringLiteral("scopes"), scopes},
            {QStringLiteral("accessText"), access},
            {QStringLiteral("lastUsedText"), lastUsed}};
}

QVariantMap McpServerService::auditRow(const core::McpAuditEntry& entry) {
    QString caller = qs(entry.client_name);
    if (entry.error_code) {
        caller += QStringLiteral(" \u2014 refused (") + qs(*entry.error_code) + QLatin1Char(')');
    }
    // Rounds because a product can land just under the whole millisecond: 1.005 * 1000.0 is
    // slightly below 1005, and a plain cast would give 1004. The result is in local time.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(entry.created_at * 1000.0)));
    return {{QStringLiteral("id"), qs(entry.id)},
            {QStringLiteral("toolName"), qs(entry.tool_name)},
            {QStringLiteral("callerText"), caller},
            {QStringLiteral("success"), entry.success},
            {QStringLiteral("timeText"), timeOfDayText(at.time())}};
}

QVariantList McpServerService::clientRows() const {
    QVariantList rows;
    for (const core::McpClient& client : clients_) {
        rows.append(clientRow(client));
    }
    return rows;
}

QVariantList McpServerService::auditRows() const {
    QVariantList rows;
    // Caps the rows at the smaller of the two numbers, so a short list is not read past its end.
    // refresh() may cache more entries than are shown.
    const std::size_t shown = std::min<std::size_t>(audit_.size(), kAuditRowsShown);
    for (std::size_t i = 0; i < shown; ++i) {
        rows.append(auditRow(audit_[i]));
    }
    return rows;
}

// An empty map tells the screen that no client is waiting.
QVariantMap McpServerService::pendingApprovalRow() const {
    return pending_ ? clientRow(*pending_) : QVariantMap{};
}

// ---- the core's server

namespace {

// Adapts the core's bridge to McpServer by forwarding each call and returning its result
// unchanged. Creating it does not start listening; that takes a separate start().
class CoreMcpServer final : public McpServer {
  public:
    explicit CoreMcpServer(std::shared_ptr<core::StorageHandle> storage)
        : bridge_(core::McpBridge::create(std::move(storage))) {}

    std::uint16_t defaultHttpPort() const override { return core::McpBridge::default_http_port(); }
    std::optional<std::string> connectCommand() const override {
        return bridge_->connect_command();
    }
    core::McpResult<core::McpEndpointsInfo> start(
        std::optional<std::uint16_t> httpPort, std::int32_t firstWeekday,
        std::shared_ptr<core::McpSessionProvider> session,
        std::shared_ptr<core::McpApprovalHandler> approvals,
        std::shared_ptr<core::McpChangeHandler> changes) override {
        return bridge_->start(httpPort, firstWeekday, std::move(session), std::move(approvals),
                              std::move(changes));
    }
    void stop() override { bridge_->stop(); }
    std::vector<core::McpScopeInfo> availableScopes() const override {
        return bridge_->available_scopes();
    }
    core::McpResult<> approveClient(const std::string& id,
                                    const std::vector<std::string>& scopes) const override {
        return bridge_->approve_client(id, scopes);
    }
    core::McpResult<> setClientScopes(const std::string& id,
                                      const std::vector<std::string>& scopes) const override {
        return bridge_->set_client_scopes(id, scopes);
    }
    core::McpResult<bool> revokeClient(const std::string& id) const override {
        return bridge_->revoke_client(id);
    }
    core::McpResult<std::vector<core::McpClient>> listClients() const override {
        return bridge_->list_clients();
    }
    core::McpResult<core::McpMintedClient> mintHttpToken(
        const std::string& displayName, const std::vector<std::string>& scopes) const override {
        return bridge_->mint_http_token(displayName, scopes);
    }
    core::McpResult<std::vector<core::McpAuditEntry>> listAudit(std::int64_t limit) const override {
        return bridge_->list_audit(limit);
    }
    core::McpResult<> clearAudit() const override { return bridge_->clear_audit(); }

  private:
    std::shared_ptr<core::McpBridge> bridge_;
};

}  // namespace

// Null storage gives a null server, so a bridge is not created without storage.
std::shared_ptr<McpServer> coreMcpServer(std::shared_ptr<core::StorageHandle> storage) {
    if (!storage) {
        return nullptr;
    }
    return std::make_shared<CoreMcpServer>(std::move(storage));
}

}  // namespace corvanta::desktop

#include "moc_mcp_server_service.cpp"
