/*
 * Finishes the OAuth redirects that return from the browser, for new connections and for sign-ins.
 * OAuthFlowRegistry holds the digests of the states begun on this device; begin() must have run
 * before a redirect arrives, and accept() uses the entry up. OAuthCallbacks first checks the shape
 * of the query and the state, then asks the registry, and only then lets the backend act.
 * Connection results reach the user as toasts through the presenter, while sign-in failures found
 * here go to the backend. Delayed continuations hold a weak reference to alive_ and do nothing
 * once the object is gone.
 */
#include "shell/oauth_callbacks.hpp"

#include <QCryptographicHash>
#include <QSettings>

#include "live/scheduler.hpp"
#include "log/app_log.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

constexpr auto kOAuthNotPersisted =
    "The connection was authorized but could not be saved locally. Please try again.";
constexpr auto kOAuthNoChannels =
    "The connection was authorized, but no mailboxes or calendars were found.";
constexpr auto kSignInExpired = "The sign-in took too long. Please try again.";
constexpr auto kSignInDeclined = "The sign-in was declined at the provider.";
constexpr qsizetype kProviderReasonLimit = 200;

// begin and accept both go through here, so the same text always finds the same 32-byte key.
QByteArray stateDigest(const QString& state) {
    return QCryptographicHash::hash(state.toUtf8(), QCryptographicHash::Sha256);
}

// Cuts to whole milliseconds, so a deadline read back may lie under a millisecond earlier than the
// one in memory.
std::int64_t millisSinceEpoch(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

constexpr auto kFlowsKey = "oauth/startedFlows";

}  // namespace

OAuthFlowRegistry::Store OAuthFlowRegistry::settingsStore() {
    // One line per flow: "connection" or "signIn", the digest in hex, the deadline.
    Store store;
    store.load = [] {
        QList<Saved> out;
        const QStringList lines = QSettings().value(QLatin1String(kFlowsKey)).toStringList();
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char(' '));
            // Damaged lines are skipped one at a time, so one bad entry does not cost the other
            // flows.
            if (parts.size() != 3) {
                continue;
            }
            bool ok = false;
            const std::int64_t deadline = parts[2].toLongLong(&ok);
            // fromHex skips characters that are not hex digits instead of failing, so the size
            // check below is what rejects bad text: 64 digits give 32 bytes.
            const QByteArray digest = QByteArray::fromHex(parts[1].toLatin1());
            if (!ok || digest.size() != 32 ||
                (parts[0] != QLatin1String("connection") && parts[0] != QLatin1String("signIn"))) {
                continue;
            }
            out.append({parts[0] == QLatin1String("connection") ? Flow::connection : Flow::signIn,
                        digest, deadline});
        }
        return out;
    };
    store.save = [](const QList<Saved>& flows) {
        QSettings settings;
        // With no flows left the key is removed, not kept with an empty list.
        if (flows.isEmpty()) {
            settings.remove(QLatin1String(kFlowsKey));
            return;
        }
        QStringList lines;
        for (const Saved& f : flows) {
            lines.append((f.flow == Flow::connection ? QStringLiteral("connection ")
                                                     : QStringLiteral("signIn ")) +
                         QString::fromLatin1(f.digest.toHex()) + QLatin1Char(' ') +
                         QString::number(f.deadlineMs));
        }
        settings.setValue(QLatin1String(kFlowsKey), lines);
    };
    return store;
}

OAuthFlowRegistry::OAuthFlowRegistry(Clock clock, Store store)
    : clock_(std::move(clock)), store_(std::move(store)) {
    // Wall-clock time is needed because saved deadlines are compared in a later process, where a
    // steady clock's values may mean nothing.
    if (!clock_) {
        clock_ = [] { return std::chrono::system_clock::now(); };
    }
    // Without a load function the registry starts empty.
    if (!store_.load) {
        return;
    }
    const auto now = clock_();
    bool dropped = false;
    for (const Saved& saved : store_.load()) {
        // Example: a flow begun at 12:00 has the deadline 12:10. Loaded at 12:15 it is kept and
        // accept answers "expired"; loaded after 12:20 it is dropped and would be "unknown".
        const std::chrono::system_clock::time_point deadline{
            std::chrono::milliseconds(saved.deadlineMs)};
        // Flows long past their limit are forgotten; one just past it still answers "expired".
        if (deadline + kTimeLimit < now) {
            dropped = true;
            continue;
        }
        started_.insert(saved.digest, Started{saved.flow, deadline});
    }
    // Writes the shortened list back once, after the loop, so dropped flows do not stay in the
    // store.
    if (dropped) {
        save();
    }
}

// Hands over the full list, not a single change, so it has to follow each insert into or erase
// from started_ that should survive a restart.
void OAuthFlowRegistry::save() {
    if (!store_.save) {
        return;
    }
    // A sign-in's proof key lives in this process alone, so only connections are kept.
    QList<Saved> out;
    for (auto it = started_.cbegin(); it != started_.cend(); ++it) {
        if (it->flow == Flow::connection) {
            out.append({it->flow, it.key(), millisSinceEpoch(it->deadline)});
        }
    }
    store_.save(out);
}

void OAuthFlowRegistry::begin(Flow flow, const QString& state) {
    // insert replaces an entry with the same digest, so a state begun again also takes on the new
    // flow kind.
    started_.insert(stateDigest(state), Started{flow, clock_() + kTimeLimit});
    save();
}

OAuthFlowRegistry::Verdict OAuthFlowRegistry::accept(Flow flow, const QString& state) {
    const auto it = started_.constFind(stateDigest(state));
    // A callback of the wrong kind leaves the entry in place, so it cannot use up a flow that is
    // still waiting for its own redirect.
    if (it == started_.cend() || it->flow != flow) {
        return Verdict::unknown;
    }
    // Must be read before erase, which invalidates the iterator. A callback exactly at the
    // deadline still counts as in time.
    const bool inTime = clock_() <= it->deadline;
    started_.erase(it);
    // Saved at once, so that a restart does not bring back a state already answered.
    save();
    return inTime ? Verdict::accepted : Verdict::expired;
}

// Only references are kept, so the four objects must outlive this one.
OAuthCallbacks::OAuthCallbacks(OAuthFlowRegistry& flows, OAuthBackend& backend,
                               OAuthPresenter& presenter, Scheduler& scheduler)
    : flows_(flows), backend_(backend), presenter_(presenter), scheduler_(scheduler) {}

// Releasing the pointer alone would not be enough: a continuation that is running holds its own
// locked copy, and the false value is what tells it to stop.
OAuthCallbacks::~OAuthCallbacks() {
    *alive_ = false;
}

// Dropping empty pieces moves the later ones forward: "connection::a:b" gives three pieces, so the
// count check in handleConnectionCallback refuses it.
QStringList OAuthCallbacks::statePieces(const QString& state) {
    return state.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

void OAuthCallbacks::handleConnectionCallback(const QList<UrlQueryItem>& items) {
    const auto code = queryValue(items, QStringLiteral("code"));
    const auto state = queryValue(items, QStringLiteral("state"));
    if (!code || !state) {
        appLog("[CorvantaApp] Connection callback missing code or state");
        showConnectionError(QStringLiteral("Connection failed: missing authorization code"));
        return;
    }
    const QStringList pieces = statePieces(*state);
    std::optional<QUuid> connectionId;
    // Expects "connection", two pieces that are not looked at, then the connection's UUID; further
    // pieces are tolerated. The size test must come first, as it guards both indexes.
    if (pieces.size() >= 4 && pieces[0] == QLatin1String("connection")) {
        connectionId = parseUuid(pieces[3]);
    }
    if (!connectionId) {
        appLog("[CorvantaApp] Failed to parse connection ID from OAuth state");
        showConnectionError(QStringLiteral("Connection failed: invalid state"));
        return;
    }
    // Asked only after the state has parsed, because the answer uses the flow up. An unknown state
    // is just logged, while an expired one also shows a toast, since the user did start that flow
    // here.
    switch (flows_.accept(OAuthFlowRegistry::Flow::connection, *state)) {
        case OAuthFlowRegistry::Verdict::accepted:
            break;
        case OAuthFlowRegistry::Verdict::unknown:
            appLog(
                "[CorvantaApp] Connection callback for no connection flow of this application; "
                "ignored");
            return;
        case OAuthFlowRegistry::Verdict::expired:
            appLog("[CorvantaApp] Connection callback after its time limit; ignored");
            showConnectionError(QStringLiteral("Connection failed: the request expired"));
            return;
    }
    appLog("[CorvantaApp] Connection callback received, exchanging code for tokens...");
    appLog("[CorvantaApp] Parsed connection ID:", *connectionId);
    completeConnection(*connectionId, *code, *state);
}

// The lambdas are defined last step first, because each captures the next one by copy. They run as
// reload, exchange, reload, discover; an error at any step goes to `fail` and ends the chain.
void OAuthCallbacks::completeConnection(const QUuid& connectionId, const QString& code,
                                        const QString& state) {
    std::weak_ptr<bool> alive = alive_;
    // Checks `alive` itself, since it touches the presenter through `this`; the steps check it
    // too, before they use any member.
    auto fail = [this, alive](const QString& description) {
        if (auto a = alive.lock(); a && *a) {
            appLog("[CorvantaApp] Connection OAuth failed: " + description);
            handleConnectionFailure(description);
        }
    };
    auto discovered = [this, alive, fail, connectionId](
                          std::expected<QList<OAuthBackend::DiscoveredChannel>, QString> channels) {
        if (auto a = alive.lock(); !a || !*a) {
            return;
        }
        if (!channels) {
            fail(channels.error());
            return;
        }
        // An empty list ends as a failure even though the connection is stored by now.
        if (channels->isEmpty()) {
            fail(QString::fromLatin1(kOAuthNoChannels));
            return;
        }
        appLog("[CorvantaApp] Discovered " + QString::number(channels->size()) +
               " channels for new " +
               backend_.storedConnectionSlug(connectionId).value_or(QString()) + " connection");
        // Only enabled channels are synced. When none is enabled the flow still ends as a success.
        for (const auto& channel : *channels) {
            if (channel.enabled) {
                backend_.requestSyncChannel(channel.id, connectionId, channel.capability);
            }
        }
        appLog("[CorvantaApp] Navigating to connection", connectionId);
        presenter_.showConnections(connectionId);
        showConnectionSuccess(QStringLiteral("Connection successful!"));
        appLog("[CorvantaApp] Connection OAuth completed successfully");
    };
    auto reloaded = [this, alive, fail, discovered, connectionId](std::expected<void, QString> r) {
        if (auto a = alive.lock(); !a || !*a) {
            return;
        }
        if (!r) {
            fail(r.error());
            return;
        }
        appLog("[CorvantaApp] Reference data loaded, connections count: " +
               QString::number(backend_.connectionCount()));
        // A successful exchange and reload do not prove that the connection reached local storage,
        // so it is looked up before its channels are requested.
        if (!backend_.storedConnectionSlug(connectionId)) {
            fail(QString::fromLatin1(kOAuthNotPersisted));
            return;
        }
        backend_.discoverChannels(connectionId, discovered);
    };
    auto exchanged = [this, alive, fail, reloaded](std::expected<void, QString> r) {
        if (auto a = alive.lock(); !a || !*a) {
            return;
        }
        if (!r) {
            fail(r.error());
            return;
        }
        appLog("[CorvantaApp] Loading reference data...");
        // The second reload is meant to bring in the connection the exchange has just completed;
        // the lookup in `reloaded` relies on it.
        backend_.reloadReferenceData(reloaded);
    };
    // If this first reload fails, the code is never exchanged. The state is already used up,
    // though, so the user has to start a new flow.
    backend_.reloadReferenceData(
        [this, alive, fail, exchanged, code, state, connectionId](std::expected<void, QString> r) {
            if (auto a = alive.lock(); !a || !*a) {
                return;
            }
            if (!r) {
                fail(r.error());
                return;
            }
            backend_.exchangeCode(code, state, connectionId, exchanged);
        });
}

void OAuthCallbacks::handleConnectionFailure(const QString& description) {
    // Opens the section with no connection selected, as the one being added may not exist locally.
    presenter_.showConnections(std::nullopt);
    showConnectionError("Connection failed: " + description);
}

void OAuthCallbacks::showConnectionSuccess(const QString& message) {
    showToast(message, kSuccessToastTime);
}

void OAuthCallbacks::showConnectionError(const QString& message) {
    // The warning sign becomes part of the toast's text, and so of the comparison made when it
    // expires.
    showToast(QStringLiteral("\u26A0\uFE0F ") + message, kErrorToastTime);
}

void OAuthCallbacks::showToast(const QString& text, std::chrono::milliseconds lifetime) {
    presenter_.setToastMessage(text);
    std::weak_ptr<bool> alive = alive_;
    scheduler_.after(lifetime, [this, alive, text] {
        // Clears the toast only if it is still this one. Example: an error shown at 0 s is
        // replaced at 3 s by a success toast; the error's timer at 5 s finds another text and
        // leaves it, and the success toast goes at 6 s.
        if (auto a = alive.lock(); a && *a && presenter_.toastMessage() == text) {
            presenter_.setToastMessage(std::nullopt);
        }
    });
}

void OAuthCallbacks::handleAuthenticationCallback(const QList<UrlQueryItem>& items) {
    const auto code = queryValue(items, QStringLiteral("code"));
    const auto state = queryValue(items, QStringLiteral("state"));
    const auto providerError = queryValue(items, QStringLiteral("error"));
    // Needs the state plus either a code or an error. A redirect that fails this is only logged,
    // and no started flow is touched.
    if (!state || (!code && !providerError)) {
        appLog("[CorvantaApp] Authentication callback missing code or state");
        return;
    }
    const QStringList pieces = statePieces(*state);
    // Expects "account" and then the provider's name, which is passed on below as pieces[1].
    if (pieces.size() < 2 || pieces[0] != QLatin1String("account")) {
        appLog("[CorvantaApp] Invalid OAuth state format");
        return;
    }
    // Comes before the error is looked at, so a redirect with an unknown state cannot end a
    // sign-in in progress, and a declined one still uses its flow up.
    switch (flows_.accept(OAuthFlowRegistry::Flow::signIn, *state)) {
        case OAuthFlowRegistry::Verdict::accepted:
            break;
        case OAuthFlowRegistry::Verdict::unknown:
            appLog(
                "[CorvantaApp] Sign-in callback for no sign-in flow of this application; "
                "ignored");
            return;
        case OAuthFlowRegistry::Verdict::expired:
            appLog("[CorvantaApp] Sign-in callback after its time limit");
            backend_.endOAuthSignIn(QString::fromLatin1(kSignInExpired));
            return;
    }
    // An error wins over a code if both are present. Past this block the check at the top
    // guarantees a code, so *code may be read.
    if (providerError) {
        backend_.endOAuthSignIn(signInProviderFailure(
            *providerError, queryValue(items, QStringLiteral("error_description"))));
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Captures no `this`: the continuation only logs, and `alive` keeps it quiet after
    // destruction.
    backend_.completeOAuthSignIn(pieces[1], *code, *state, [alive](std::expected<void, QString> r) {
        if (auto a = alive.lock(); !a || !*a) {
            return;
        }
        if (r) {
            appLog("[CorvantaApp] OAuth authentication completed successfully");
        } else {
            appLog("[CorvantaApp] OAuth authentication failed: " + r.error());
        }
    });
}

QString OAuthCallbacks::signInProviderFailure(const QString& error,
                                              const std::optional<QString>& description) {
    // The standard OAuth code for a refusal gets a fixed message, and any description sent with it
    // is ignored.
    if (error == QLatin1String("access_denied")) {
        return QString::fromLatin1(kSignInDeclined);
    }
    // The provider's own words, cut to a line's worth; the screen shows them as plain text.
    QString reason = description.value_or(error).simplified();
    // simplified() has already turned line breaks and runs of spaces into single spaces, so the
    // limit applies to one line, counted in UTF-16 units.
    if (reason.size() > kProviderReasonLimit) {
        qsizetype cut = kProviderReasonLimit;
        // Index 200 exists because the text is longer than 200. If it holds the second half of a
        // surrogate pair, the cut moves to 199 and the whole character goes, instead of leaving
        // half of it before the ellipsis.
        if (reason.at(cut).isLowSurrogate()) {
            --cut;
        }
        reason = reason.left(cut) + QChar(0x2026);
    }
    return QStringLiteral("The provider could not sign you in: ") + reason;
}

}  // namespace corvanta::desktop
