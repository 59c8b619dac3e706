/*
 * Checks the app lock in two layers: the lock controller and the settings switch run against a
 * scripted in-process authenticator, while the D-Bus code talks to fake logind, fprintd and polkit
 * objects over a real session bus. Tables of rows feed the paired test functions, and each row
 * builds its own objects, so no lock state passes from one row to the next. The fakes live on a
 * second, named bus connection that is shared by the whole process, so a bus test registers its
 * service name before the code under test asks for it and gives the name up afterwards. Without a
 * session bus those tests are skipped.
 */
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "keys/app_lock.hpp"
#include "keys/app_lock_testutil.hpp"
#include "keys/platform_words.hpp"

using namespace corvanta::desktop;
using AppLockKind = BiometricAuthOutcome::Kind;

namespace {

// Member order matters: the controller's initializer uses `auth`, and its callback reads `enabled`
// through `this`, so both are declared first and are destroyed after the controller. The captured
// `this` also ties the controller to this one harness object.
struct AppLockHarness {
    std::shared_ptr<AppLockFakeAuthenticator> auth = std::make_shared<AppLockFakeAuthenticator>();
    // Read through the callback at each decision, so a test can flip it between two events without
    // rebuilding the controller.
    bool enabled = true;
    AppLockController controller{auth, [this] { return enabled; }};
};

// Answers the D-Bus calls the app lock makes with scripted replies: logind's GetSessionByPID,
// fprintd's default device and fingers, polkit's CheckAuthorization.
class AppLockFakeServices final : public QDBusVirtualObject {
  public:
    // A Lock signal counts as ours only when it is emitted from this path; the bus test uses a
    // different session path as the counterexample.
    QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
    bool hasReader = true;
    // An empty list is answered with an error reply, not with an empty array.
    QStringList fingers{QStringLiteral("right-index-finger")};
    // CheckAuthorization: an error name, or the result.
    QString polkitError;
    // With no error name set, this and `challenge` both false stand for a plain refusal, which the
    // authenticator has to report as failed.
    bool authorized = false;
    bool challenge = false;
    // Only the entry "polkit.dismissed" is used here; it separates a prompt the user closed from a
    // challenge nobody could show, as both come with `challenge` true.
    QMap<QString, QString> details;
    // The action id of the latest CheckAuthorization, recorded before the reply is chosen, so it
    // is set for error replies too.
    QString lastAction;
    // Set when the session lookup arrives, so a test can wait for it before sending a Lock signal.
    bool sessionAsked = false;

    // Pure virtual in Qt's base class, so it has to be defined; the fake describes no interface.
    QString introspect(const QString&) const override { return {}; }
    // Dispatches on the member name alone, ignoring path and interface, so that one object can
    // play logind, fprintd or polkit depending on the name and path it is registered under.
    // Returning true tells Qt the call was handled, which makes sending the reply this function's
    // own duty.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusMessage reply;
        const QString member = message.member();
        if (member == QLatin1String("GetSessionByPID")) {
            sessionAsked = true;
            // Wrapped as QDBusObjectPath so that the reply carries the D-Bus object path type; a
            // plain QString would go out as a string and change the reply's signature.
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)));
        } else if (member == QLatin1String("GetDefaultDevice")) {
            reply = hasReader ? message.createReply(QVariant::fromValue(QDBusObjectPath(
                                    QStringLiteral("/net/reactivated/Fprint/Device/0"))))
                              : message.createErrorReply(
                                    QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                                    QStringLiteral("No devices available"));
        } else if (member == QLatin1String("ListEnrolledFingers")) {
            reply = fingers.isEmpty()
                        ? message.createErrorReply(
                              QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                              QStringLiteral("none"))
                        : message.createReply(fingers);
        } else if (member == QLatin1String("CheckAuthorization")) {
            // The arguments are the subject, then the action id, so index 1 is the action.
            // `value()` yields an invalid variant, and so an empty string, if the call carried
            // fewer arguments.
            lastAction = message.arguments().value(1).toString();
            // A scripted error wins over `authorized` and `challenge`, which are then not sent at
            // all.
            if (!polkitError.isEmpty()) {
                reply = message.createErrorReply(polkitError, QStringLiteral("refused"));
            } else {
                // polkit answers with one structure holding two booleans and a string-to-string
                // map. The begin and end calls make it a single argument, and the streaming order
                // is part of the format: swapping the first two would turn "authorized" into
                // "challenge".
                QDBusArgument result;
                result.beginStructure();
                result << authorized << challenge << details;
                result.endStructure();
                reply = message.createReply(QVariant::fromValue(result));
            }
        } else {
            // An unknown member gets no scripted reply, so a call the fake was not written for
            // cannot pass as a success.
            return false;
        }
        connection.send(reply);
        return true;
    }
};

// The scripted services sit on a connection of their own, as a real service would.
QDBusConnection appLockPeer() {
    // Qt hands back the existing connection when the name is already in use, so registering,
    // emitting signals and unregistering all act on the same connection although each caller asks
    // for it anew.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("app-lock-services"));
}

// Returns false as soon as one step fails. SubPath makes the object answer for everything below
// `path` as well: registered at /net/reactivated/Fprint, it also receives the calls to
// /net/reactivated/Fprint/Device/0. The object is not owned by the connection, so the caller keeps
// it alive while it is registered.
bool appLockRegister(const QString& service, const QString& path, QDBusVirtualObject* object) {
    QDBusConnection peer = appLockPeer();
    return peer.isConnected() && peer.registerService(service) &&
           peer.registerVirtualObject(path, object, QDBusConnection::SubPath);
}

// Takes the object and the name off the shared connection. The fakes are locals of the test
// functions, and later code may rely on the service being absent.
void appLockUnregister(const QString& service, const QString& path) {
    QDBusConnection peer = appLockPeer();
    peer.unregisterObject(path);
    peer.unregisterService(service);
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data is not a test itself but fills
// the rows for the slot it is named after, which then runs once per row. The class is declared in
// a source file, which is why its moc output is included at the end.
class AppLockTest : public QObject {
    Q_OBJECT
  private slots:
    void platformWordsTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("machine") << QStringLiteral("your data never leaves this Mac.")
                                 << QStringLiteral("your data never leaves this computer.");
        QTest::newRow("owner's machine")
            << QStringLiteral("Scheduled messages send when your Mac is awake.")
            << QStringLiteral("Scheduled messages send when your computer is awake.");
        // The replacement is a fixed lower-case word: the capital of "Keychain" at the start of
        // the sentence is not carried over.
        QTest::newRow("keyring") << QStringLiteral("Keychain load failed")
                                 << QStringLiteral("keyring load failed");
        QTest::newRow("touch") << QStringLiteral("Require Touch ID to unlock")
                               << QStringLiteral("Require fingerprint to unlock");
        QTest::newRow("face") << QStringLiteral("Unlock with Face ID.")
                              << QStringLiteral("Unlock with fingerprint.");
        // Pins the literal nature of the replacement: it is case-sensitive, so "MAC" stays, and it
        // ignores word ends, so "Macintosh" becomes "computerintosh". The dash outside ASCII has
        // to come through unchanged.
        QTest::newRow("other bytes stay") << QStringLiteral("this Macintosh \u2014 MAC")
                                          << QStringLiteral("this computerintosh \u2014 MAC");
    }

    void platformWordsTable() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(platformWords(text), shown);
    }

    // Builds 3 events x 2 settings x 2 availabilities = 12 rows. The window is expected to lock in
    // just three of them, one per event, where the setting is on and biometrics are available.
    void lockEvents_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("locked");
        for (const QString& event :
             {QStringLiteral("start"), QStringLiteral("hide"), QStringLiteral("screen")}) {
            for (const bool enabled : {true, false}) {
                for (const bool available : {true, false}) {
                    QTest::addRow("%s, setting %s, biometrics %s", qPrintable(event),
                                  enabled ? "on" : "off", available ? "available" : "unavailable")
                        << enabled << available << event << (enabled && available);
                }
            }
        }
    }

    void lockEvents() {
        QFETCH(bool, enabled);
        QFETCH(bool, available);
        QFETCH(QString, event);
        QFETCH(bool, locked);
        AppLockHarness h;
        if (event != QLatin1String("start")) {
            // Events before the lock view appeared are not listened to; start unlocked.
            h.enabled = false;
            // Starting with the setting off uses up the one decision `start()` makes and leaves
            // the window unlocked, so a lock seen later can only come from the event under test.
            h.controller.start();
            h.controller.applicationHidden();
            QVERIFY(!h.controller.isLocked());
        }
        h.enabled = enabled;
        h.auth->available = available;
        if (event == QLatin1String("start")) {
            h.controller.start();
        } else if (event == QLatin1String("hide")) {
            h.controller.applicationHidden();
        } else {
            h.controller.screenLocked();
        }
        // Compared without running the event loop, so in the locking rows the decision must be
        // complete by the time the call returns.
        QCOMPARE(h.controller.isLocked(), locked);
        // Locking only covers the content; the prompt waits for an explicit `unlock()`.
        QVERIFY(!h.controller.isAuthenticating());
    }

    // The setting is on throughout, so both halves mean something: the early events would lock if
    // they were listened to, and the second `start()` would lock again if it made a new decision.
    void eventsBeforeStartAndSecondStart() {
        AppLockHarness h;
        h.controller.applicationHidden();
        h.controller.screenLocked();
        QVERIFY(!h.controller.isLocked());
        h.controller.start();
        QVERIFY(h.controller.isLocked());
        // An outcome queued in advance lets `unlock()` finish within the call, so the next line
        // can check the result at once.
        h.auth->outcomes.push_back(BiometricAuthOutcome::of(AppLockKind::success));
        h.controller.unlock();
        QVERIFY(!h.controller.isLocked());
        h.controller.start();  // the view shown again
        QVERIFY(!h.controller.isLocked());
    }

    void unlockOutcomes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("success") << int(AppLockKind::success) << QString() << false << QString();
        QTest::newRow("cancelled") << int(AppLockKind::cancelled) << QString() << true << QString();
        // The outcome itself carries no message here; the expected text has to be supplied by the
        // controller.
        QTest::newRow("unavailable")
            << int(AppLockKind::unavailable) << QString() << true
            << QStringLiteral("Biometric unlock isn't available on this computer right now.");
        QTest::newRow("failed") << int(AppLockKind::failed)
                                << QStringLiteral("Authentication failed. Try again.") << true
                                << QStringLiteral("Authentication failed. Try again.");
    }

    // Runs two attempts. The first consumes the queued failure and ends at once; the second finds
    // the queue empty and stays open until `finish()`, which gives the test time to look at the
    // state in between.
    void unlockOutcomes() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(bool, locked);
        QFETCH(QString, lastError);
        AppLockHarness h;
        h.controller.start();
        QVERIFY(h.controller.isLocked());
        // An earlier failure's message is cleared when the next attempt starts.
        h.auth->outcomes.push_back(
            BiometricAuthOutcome::of(AppLockKind::failed, QStringLiteral("earlier")));
        h.controller.unlock();
        QCOMPARE(h.controller.lastError(), QStringLiteral("earlier"));

        h.controller.unlock();  // held open
        QVERIFY(h.controller.isAuthenticating());
        // The old message has to go when the attempt begins, not when it ends, or it would stand
        // beside a running prompt.
        QCOMPARE(h.controller.lastError(), QString());
        h.controller.unlock();  // a second press while one runs starts nothing
        h.controller.applicationHidden();
        h.controller.screenLocked();
        // One attempt for the queued failure and one held open make 2; the extra press and the two
        // lock events must not raise the count.
        QCOMPARE(h.auth->attempts, 2);
        h.auth->finish(BiometricAuthOutcome::of(static_cast<AppLockKind>(kind), message));
        // Polls with the event loop running, as the controller may pick up the finished future
        // only on a later turn.
        QTRY_VERIFY(!h.controller.isAuthenticating());
        QCOMPARE(h.controller.isLocked(), locked);
        QCOMPARE(h.controller.lastError(), lastError);
        QCOMPARE(h.auth->reasons.back(), QStringLiteral("Unlock Corvanta to view your data"));

        // Only the success row gets here; the count staying at 2 shows that no prompt is raised
        // for an unlocked window.
        if (!locked) {
            h.controller.unlock();  // unlocked: nothing to do
            QCOMPARE(h.auth->attempts, 2);
        }
    }

    // The setting decides whether to put the cover up, not whether to take it down: turning it off
    // while locked must not open the content without authentication.
    void settingOffWhileLockedKeepsTheLock() {
        AppLockHarness h;
        h.controller.start();
        h.enabled = false;
        h.controller.applicationHidden();
        QVERIFY(h.controller.isLocked());
    }

    void settingIsReadFromUserSettings() {
        // Clears the key first so that the absent case is really tested, and again at the end so
        // that the run leaves no stored value behind. The separate QSettings objects see each
        // other's changes because they share the same settings within the process.
        QSettings().remove(QLatin1String(AppLockController::kEnabledKey));
        QVERIFY(!AppLockController::isLockEnabledSetting());
        QSettings().setValue(QLatin1String(AppLockController::kEnabledKey), true);
        QVERIFY(AppLockController::isLockEnabledSetting());
        QSettings().remove(QLatin1String(AppLockController::kEnabledKey));
    }

    void settingSwitch_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("confirmError");
        QTest::newRow("confirmed") << int(AppLockKind::success) << QString() << true << QString();
        QTest::newRow("cancelled")
            << int(AppLockKind::cancelled) << QString() << false << QString();
        QTest::newRow("unavailable")
            << int(AppLockKind::unavailable) << QString() << false
            << QStringLiteral("Biometric unlock isn't available on this computer right now.");
        QTest::newRow("failed") << int(AppLockKind::failed)
                                << QStringLiteral("Authentication failed. Try again.") << false
                                << QStringLiteral("Authentication failed. Try again.");
    }

    // Mirrors the unlock test for the settings switch: one queued failure, then an attempt held
    // open until `finish()`. The switch may report on only after a success.
    void settingSwitch() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(bool, enabled);
        QFETCH(QString, confirmError);
        auto auth = std::make_shared<AppLockFakeAuthenticator>();
        // An optional keeps "never written" apart from "written as false"; the load callback shows
        // both as off. It is declared before `setting`, whose callbacks hold a reference to it.
        std::optional<bool> stored;
        BiometricLockSetting setting(
            auth, [&stored] { return stored.value_or(false); },
            [&stored](bool on) { stored = on; });
        // An earlier failure's message goes when the switch is turned on again.
        auth->outcomes.push_back(
            BiometricAuthOutcome::of(AppLockKind::failed, QStringLiteral("earlier")));
        setting.setEnabled(true);
        QCOMPARE(setting.confirmError(), QStringLiteral("earlier"));

        setting.setEnabled(true);  // held open
        QVERIFY(setting.isConfirming());
        QCOMPARE(setting.confirmError(), QString());
        QVERIFY(!setting.enabled());  // nothing stored before the confirmation
        setting.setEnabled(false);    // the switch is disabled while confirming
        // The queued failure and the open confirmation make 2. The `setEnabled(false)` in between
        // is ignored, so it neither starts an attempt nor ends the running one.
        QCOMPARE(auth->attempts, 2);
        auth->finish(BiometricAuthOutcome::of(static_cast<AppLockKind>(kind), message));
        QTRY_VERIFY(!setting.isConfirming());
        QCOMPARE(setting.enabled(), enabled);
        QCOMPARE(setting.confirmError(), confirmError);
        QCOMPARE(auth->reasons.back(),
                 QStringLiteral("Confirm you can unlock Corvanta with fingerprint"));

        setting.setEnabled(false);  // off at once, no question asked
        // In the rows that did not succeed nothing had been stored before, so finding false
        // instead of an empty optional proves that switching off really writes.
        QCOMPARE(stored, std::optional(false));
        // In the unavailable and failed rows a message was showing until now, so this checks that
        // switching off clears it.
        QCOMPARE(setting.confirmError(), QString());
        QCOMPARE(auth->attempts, 2);
    }

    // logind's Lock of this session and the screen saver's ActiveChanged(true) lock; another
    // session's Lock and ActiveChanged(false) do not. A private bus stands in for both buses.
    void lockSignalsFromTheBus() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QSKIP("no session bus (the test runs under dbus-run-session)");
        }
        AppLockFakeServices services;
        // The service must be up before `start()`, which looks up the session path through it.
        QVERIFY(appLockRegister(QStringLiteral("org.freedesktop.login1"),
                                QStringLiteral("/org/freedesktop/login1"), &services));

        const auto emitSignal = [](const QString& path, const QString& interface,
                                   const QString& name, const QVariantList& args) {
            // A signal message without a destination is broadcast, so it reaches the controller
            // only if it subscribed to a matching path, interface and name.
            QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
            signal.setArguments(args);
            QVERIFY(appLockPeer().send(signal));
        };

        // A round trip to the bus: what was sent to us before it is dispatched after it.
        const auto drain = [&bus] {
            QDBusMessage ping = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            QVERIFY(bus.call(ping).type() == QDBusMessage::ReplyMessage);
            // The Ping reply only shows that the bus has answered; slots run when this thread
            // processes its events.
            QCoreApplication::processEvents();
        };

        AppLockHarness h;
        // Off during `start()` so that the window stays unlocked, then on again below so that the
        // signals are able to lock it.
        h.enabled = false;
        // Has to come before `start()`, which begins listening on the buses given here.
        h.controller.setEventBuses(bus, bus);
        h.controller.start();
        h.enabled = true;
        // The flag is set before the reply is sent, so on its own it does not mean that the
        // controller knows its path yet; the `drain()` that follows lets the reply arrive.
        QTRY_VERIFY(services.sessionAsked);
        drain();
        emitSignal(services.sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                   QStringLiteral("Lock"), {});
        QTRY_VERIFY(h.controller.isLocked());
        h.auth->outcomes.push_back(BiometricAuthOutcome::of(AppLockKind::success));
        h.controller.unlock();
        QVERIFY(!h.controller.isLocked());

        // Same interface and signal name as before, but from session _32 instead of _31, so only
        // the path tells it apart.
        emitSignal(QStringLiteral("/org/freedesktop/login1/session/_32"),
                   QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
        emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                   QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                   {false});
        // Needed for a check that nothing happened: without it the window could be unlocked merely
        // because the signals had not arrived yet.
        drain();
        QVERIFY(!h.controller.isLocked());

        // Also gives the previous check its weight: the screen saver signal does get through, so
        // ActiveChanged(false) was not missed for lack of a listener.
        emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                   QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                   {true});
        QTRY_VERIFY(h.controller.isLocked());

        appLockUnregister(QStringLiteral("org.freedesktop.login1"),
                          QStringLiteral("/org/freedesktop/login1"));
    }

    // The authenticator against scripted fprintd and polkit services.
    void authenticatorOutcomes_data() {
        QTest::addColumn<QString>("polkitError");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<bool>("challenge");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<int>("kind");
        const QString none;
        QTest::newRow("authorized") << none << true << false << false << int(AppLockKind::success);
        // Differs from the next row only in the dismissed detail: both are unauthorized
        // challenges, but a closed prompt is a cancel, while a challenge without that mark means
        // that nobody could ask.
        QTest::newRow("dismissed") << none << false << true << true << int(AppLockKind::cancelled);
        QTest::newRow("no agent to ask")
            << none << false << true << false << int(AppLockKind::unavailable);
        // Neither authorized nor a challenge: polkit gave a definite no, so this is a failure and
        // not unavailability.
        QTest::newRow("refused") << none << false << false << false << int(AppLockKind::failed);
        // Of the two error replies tested, only the Cancelled name counts as the user's cancel;
        // the Failed error below becomes unavailable.
        QTest::newRow("cancelled") << QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled")
                                   << false << false << false << int(AppLockKind::cancelled);
        QTest::newRow("polkit failed") << QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed")
                                       << false << false << false << int(AppLockKind::unavailable);
    }

    void authenticatorOutcomes() {
        QFETCH(QString, polkitError);
        QFETCH(bool, authorized);
        QFETCH(bool, challenge);
        QFETCH(bool, dismissed);
        QFETCH(int, kind);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QSKIP("no session bus (the test runs under dbus-run-session)");
        }
        AppLockFakeServices services;
        services.polkitError = polkitError;
        services.authorized = authorized;
        services.challenge = challenge;
        if (dismissed) {
            // polkit's details map holds strings only, so the flag is the text "true" and not a
            // boolean.
            services.details.insert(QStringLiteral("polkit.dismissed"), QStringLiteral("true"));
        }
        QVERIFY(appLockRegister(QStringLiteral("org.freedesktop.PolicyKit1"),
                                QStringLiteral("/org/freedesktop/PolicyKit1"), &services));
        // The session bus is passed in place of the system bus, so the calls reach the fake
        // instead of the machine's own polkit.
        BiometricAuthenticator authenticator(bus);
        QFuture<BiometricAuthOutcome> outcome = authenticator.authenticate(QStringLiteral("why"));
        // The fake answers on this same thread, so the event loop has to keep running until the
        // future is done; calling `result()` earlier would block the very loop that produces the
        // answer.
        QTRY_VERIFY(outcome.isFinished());
        QCOMPARE(int(outcome.result().kind), kind);
        // Holds in each row, also for error replies, because the fake records the action before
        // choosing its answer.
        QCOMPARE(services.lastAction, QStringLiteral("app.corvanta.desktop.unlock"));
        if (kind == int(AppLockKind::unavailable)) {
            QCOMPARE(outcome.result().message, biometricUnavailableText());
        }
        appLockUnregister(QStringLiteral("org.freedesktop.PolicyKit1"),
                          QStringLiteral("/org/freedesktop/PolicyKit1"));
    }

    void authenticatorAvailability_data() {
        QTest::addColumn<bool>("reader");
        QTest::addColumn<QStringList>("fingers");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("method");
        // The method name follows enrolment: "fingerprint" is promised only where a finger is
        // enrolled, and the other rows fall back to "biometrics".
        QTest::newRow("enrolled finger")
            << true << QStringList{QStringLiteral("right-index-finger")} << true
            << QStringLiteral("fingerprint");
        QTest::newRow("no finger enrolled")
            << true << QStringList{} << false << QStringLiteral("biometrics");
        QTest::newRow("no reader")
            << false << QStringList{} << false << QStringLiteral("biometrics");
    }

    void authenticatorAvailability() {
        QFETCH(bool, reader);
        QFETCH(QStringList, fingers);
        QFETCH(bool, available);
        QFETCH(QString, method);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QSKIP("no session bus (the test runs under dbus-run-session)");
        }
        AppLockFakeServices services;
        services.hasReader = reader;
        services.fingers = fingers;
        QVERIFY(appLockRegister(QStringLiteral("net.reactivated.Fprint"),
                                QStringLiteral("/net/reactivated/Fprint"), &services));
        BiometricAuthenticator authenticator(bus);
        QFuture<bool> answer = authenticator.isAvailable();
        QTRY_VERIFY(answer.isFinished());
        QCOMPARE(answer.result(), available);
        // Read only after the answer has arrived, since the name depends on what the availability
        // check found.
        QCOMPARE(authenticator.methodName(), method);
        // Gives the name up before the last part, which needs a bus without fprintd. That part
        // uses a new authenticator, so no earlier answer can carry over.
        appLockUnregister(QStringLiteral("net.reactivated.Fprint"),
                          QStringLiteral("/net/reactivated/Fprint"));

        // Without fprintd on the bus at all: unavailable.
        BiometricAuthenticator alone(bus);
        QFuture<bool> none = alone.isAvailable();
        QTRY_VERIFY(none.isFinished());
        QVERIFY(!none.result());
    }
};

// Creates a QCoreApplication without a GUI: the D-Bus replies and the polling checks need an event
// loop, but no display.
QTEST_GUILESS_MAIN(AppLockTest)
#include "app_lock_test.moc"
