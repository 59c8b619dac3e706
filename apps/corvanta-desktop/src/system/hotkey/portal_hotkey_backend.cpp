/*
 * Grabs a chord through the desktop portal in two asynchronous steps: CreateSession, then
 * BindShortcuts on the session it yields. The path of each request is worked out in advance, and
 * responded() receives the Response signals and passes on the one awaited, which watchedRequest_
 * and pending_ describe. Presses then arrive as Activated signals and are matched against
 * session_. A refusal at either step goes through fail(), which releases the grab before it
 * reports.
 */
#include "system/hotkey/portal_hotkey_backend.hpp"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace corvanta::desktop {

namespace {

constexpr auto kRequestInterface = "org.freedesktop.portal.Request";
constexpr auto kSessionInterface = "org.freedesktop.portal.Session";

// Request and session tokens are unique for the connection's whole life, across backends: a
// request path that an earlier backend used could still be answered.
quint64 nextToken() {
    static quint64 next = 1;
    return next++;
}

// Accepts a handle sent either as a D-Bus object path or as a plain string, so that both compare
// as text with session_.
QString pathText(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

// Writes the chord in the portal's shortcut notation: Control, Meta and M give "CTRL+LOGO+m". An
// empty result means that the key has no X11 symbol, which grab() reports as an unsupported key.
QString portalTrigger(const HotkeyChord& chord) {
    const auto keysym = x11KeysymForQtKey(chord.key);
    if (!keysym) {
        return {};
    }
    QStringList parts;
    for (const auto& [bit, name] :
         {std::pair{Qt::ControlModifier, "CTRL"}, std::pair{Qt::AltModifier, "ALT"},
          std::pair{Qt::ShiftModifier, "SHIFT"}, std::pair{Qt::MetaModifier, "LOGO"}}) {
        if ((chord.modifiers & bit) != 0) {
            parts << QString::fromLatin1(name);
        }
    }
    // hotkeyKeyName() cannot serve here, since it says "Space" while the symbol's name is the
    // lower-case "space".
    if (chord.key == Qt::Key_Space) {
        parts << QStringLiteral("space");
    } else if (chord.key == Qt::Key_Return) {
        parts << QStringLiteral("Return");
    } else if (chord.key >= Qt::Key_F1 && chord.key <= Qt::Key_F35) {
        parts << hotkeyKeyName(chord.key);
    } else {
        // Only letters and digits are left, whose symbols are their ASCII codes: 0x6D becomes "m"
        // and 0x37 becomes "7".
        parts << QString(QChar(static_cast<char16_t>(*keysym)));
    }
    return parts.join(u'+');
}

PortalHotkeyBackend::PortalHotkeyBackend(QDBusConnection bus, QString service, QObject* parent)
    : HotkeyBackend(parent), bus_(std::move(bus)), service_(std::move(service)) {
    // Qt D-Bus can marshal the shortcut list that sessionResponse() sends only once both types are
    // registered with the operators above.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    bus_.connect(service_, QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
    // The answers of every request, subscribed once before any request is made: a request's
    // answer can come before the call that made it returns.
    bus_.connect(service_, QString(), QString::fromLatin1(kRequestInterface),
                 QStringLiteral("Response"), this, SLOT(responded(QDBusMessage)));
}

PortalHotkeyBackend::~PortalHotkeyBackend() {
    ungrab();
}

QString PortalHotkeyBackend::missingPortalText(const QString& reason) {
    return QStringLiteral("no global shortcuts from the desktop portal (") + reason +
           QStringLiteral(
               "): bind the command `corvanta-desktop --palette` to a key in the "
               "desktop's keyboard settings");
}

// Works out the path the portal will give a request before it is made. The sender part is the
// connection's unique name without its colon and with dots turned to underscores: ":1.42" becomes
// "1_42".
QString PortalHotkeyBackend::requestPath(const QString& token) const {
    QString sender = bus_.baseService();
    if (sender.startsWith(u':')) {
        sender.remove(0, 1);
    }
    sender.replace(u'.', u'_');
    return QString::fromLatin1(kPath) + QStringLiteral("/request/") + sender + u'/' + token;
}

void PortalHotkeyBackend::watchResponse(const QString& path, Pending kind) {
    watchedRequest_ = path;
    pending_ = kind;
}

void PortalHotkeyBackend::unwatchResponse() {
    watchedRequest_.clear();
    pending_ = Pending::none;
}

// Response(u response, a{sv} results) of any request: only the one awaited counts.
void PortalHotkeyBackend::responded(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    // Checked before the awaited request, because a new grab may already be waiting when the
    // answer to a released one arrives. remove() also forgets the path, so an entry is acted on
    // once.
    if (abandonedSessionRequests_.remove(message.path())) {
        // A session released before the portal made it is closed as soon as it exists.
        const QString session = pathText(
            qdbus_cast<QVariantMap>(arguments.at(1)).value(QStringLiteral("session_handle")));
        // Response 0 means success; on any other answer there is no session to close.
        if (arguments.at(0).toUInt() == 0 && !session.isEmpty()) {
            closeSession(session);
        }
        return;
    }
    if (pending_ == Pending::none || message.path() != watchedRequest_) {
        return;
    }
    const Pending kind = pending_;
    // Cleared before the dispatch, since sessionResponse() starts watching the bind request and a
    // later clear would wipe that. The kind is copied first because this call resets pending_.
    unwatchResponse();
    const uint response = arguments.at(0).toUInt();
    const auto results = qdbus_cast<QVariantMap>(arguments.at(1));
    if (kind == Pending::session) {
        sessionResponse(response, results);
    } else {
        bindResponse(response);
    }
}

// Success means only that CreateSession was sent; a later refusal comes through failed(). The
// caller must have released the previous chord, because the new session's handle overwrites
// session_ without closing the old one.
std::expected<void, GlobalHotkeyError> PortalHotkeyBackend::grab(const HotkeyChord& chord) {
    // Kept in a member, like description_, because BindShortcuts is sent only after the session
    // answer has come.
    trigger_ = portalTrigger(chord);
    if (trigger_.isEmpty()) {
        return std::unexpected(
            globalHotkeyError(GlobalHotkeyErrorKind::unsupportedKey,
                              QStringLiteral("no portal trigger for ") + hotkeyKeyName(chord.key)));
    }
    if (!bus_.isConnected()) {
        return std::unexpected(globalHotkeyError(GlobalHotkeyErrorKind::unavailable,
                                                 QStringLiteral("no session bus")));
    }
    description_ = QStringLiteral("Open the command palette");
    const quint64 n = nextToken();
    const QString token = QStringLiteral("corvanta_hotkey_%1").arg(n);
    watchResponse(requestPath(token), Pending::session);
    QDBusMessage create = QDBusMessage::createMethodCall(service_, QString::fromLatin1(kPath),
                                                         QString::fromLatin1(kInterface),
                                                         QStringLiteral("CreateSession"));
    create << QVariantMap{{QStringLiteral("handle_token"), token},
                          {QStringLiteral("session_handle_token"),
                           QStringLiteral("corvanta_hotkey_session_%1").arg(n)}};
    // The watcher is a child of this backend, which is also the connection's context, so the
    // handler cannot run once the backend is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(create), this);
    const QString expected = watchedRequest_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // Also true when the Response came first: by then responded() has cleared the path
                // or moved on to the bind request, and the method's return has nothing to add.
                if (watchedRequest_ != expected) {
                    return;  // released or replaced meanwhile
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) {
                    fail(missingPortalText(reply.error().message()));
                } else if (reply.value().path() != expected) {
                    // An older portal names the request its own way.
                    watchResponse(reply.value().path(), Pending::session);
                }
            });
    return {};
}

void PortalHotkeyBackend::sessionResponse(uint response, const QVariantMap& results) {
    if (response != 0) {
        fail(QStringLiteral("the desktop portal refused the shortcut session (response=%1)")
                 .arg(response));
        return;
    }
    // From here activated() accepts presses, even before the bind is answered, and ungrab() has a
    // session to close.
    session_ = pathText(results.value(QStringLiteral("session_handle")));
    const QString token = QStringLiteral("corvanta_hotkey_%1").arg(nextToken());
    watchResponse(requestPath(token), Pending::bind);
    QDBusMessage bind = QDBusMessage::createMethodCall(service_, QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface),
                                                       QStringLiteral("BindShortcuts"));
    const QList<PortalShortcut> shortcuts{{QString::fromLatin1(kShortcutId),
                                           {{QStringLiteral("description"), description_},
                                            {QStringLiteral("preferred_trigger"), trigger_}}}};
    bind << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts)
         << QString() << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(bind), this);
    const QString expected = watchedRequest_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (watchedRequest_ != expected) {
                    return;
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) {
                    fail(QStringLiteral("the desktop portal bound no shortcut: ") +
                         reply.error().message());
                } else if (reply.value().path() != expected) {
                    watchResponse(reply.value().path(), Pending::bind);
                }
            });
}

// Success needs no action, since session_ is already set and presses are matched against it.
void PortalHotkeyBackend::bindResponse(uint response) {
    if (response != 0) {
        fail(QStringLiteral("the desktop portal did not bind the shortcut (response=%1)")
                 .arg(response));
    }
}

// Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options).
void PortalHotkeyBackend::activated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || session_.isEmpty()) {
        return;
    }
    // Both must match: the subscription is not limited to one session, so a late press from a
    // session already released can still arrive here.
    if (pathText(arguments.at(0)) == session_ &&
        arguments.at(1).toString() == QLatin1String(kShortcutId)) {
        emit pressed();
    }
}

void PortalHotkeyBackend::ungrab() {
    if (pending_ == Pending::session) {
        // There is no handle to close yet, so the request's path is kept for responded(). A
        // pending bind needs no such note: its session is already in session_ and is closed below.
        abandonedSessionRequests_.insert(watchedRequest_);
    }
    unwatchResponse();
    if (session_.isEmpty()) {
        return;
    }
    closeSession(session_);
    session_.clear();
}

// Sends Close without waiting for the reply, so releasing a chord does not block the GUI thread.
void PortalHotkeyBackend::closeSession(const QString& session) {
    bus_.asyncCall(QDBusMessage::createMethodCall(
        service_, session, QString::fromLatin1(kSessionInterface), QStringLiteral("Close")));
}

void PortalHotkeyBackend::fail(const QString& text) {
    // Released first, so that a slot which grabs again on failed() does not have its new grab
    // undone here.
    ungrab();
    emit failed(text);
}

}  // namespace corvanta::desktop

#include "moc_portal_hotkey_backend.cpp"
