/*
 * Locks the app behind a biometric check made over D-Bus and guards the switch that turns this
 * lock on. The authenticator asks fprintd whether a finger is enrolled and polkit for the check
 * itself, and answers through futures. The controller closes the lock at start, when the app is
 * hidden and when the desktop or login session reports a lock, and opens it only after a
 * successful check. The setting asks for the same check before it stores "on". Both wait in
 * coroutines that hold a QPointer to their object, since it may be destroyed before the answer
 * arrives.
 */
#include "keys/app_lock.hpp"

#include "keys/platform_words.hpp"

#include <unistd.h>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPromise>
#include <QSettings>
#include <QUuid>

namespace corvanta::desktop {

// One wording for a check that cannot be made, shared by the authenticator, the controller and the
// setting.
QString biometricUnavailableText() {
    return platformWords(QStringLiteral("Biometric unlock isn't available on this Mac right now."));
}

BiometricAuthenticating::~BiometricAuthenticating() = default;

// ---- The authenticator: fprintd and polkit ----------------------------------------------------

namespace {

// One day, 86,400,000 ms, which still fits an int. With the default timeout the D-Bus call would
// give up while the user is still looking at the dialog.
constexpr int kAppLockPolkitTimeoutMs = 24 * 60 * 60 * 1000;  // the user may take their time

template <class T>
QFuture<T> appLockReady(T value) {
    // The future is finished before it is returned, so a caller can await it in the same way as
    // one that waits for a bus reply.
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// The future's value once finished; none when it was cancelled without one (its promise was
// dropped, as when the authenticator goes away first).
template <class T>
QCoro::Task<std::optional<T>> appLockAwait(QFuture<T> future) {
    // Awaiting the void view waits for the end only. Awaiting the typed future would also take its
    // result, which a cancelled one may not have.
    QFuture<void> done(future);
    co_await done;
    // A QPromise destroyed before it finishes cancels its future, so the waiting coroutine is
    // resumed here with no value instead of hanging.
    if (future.isCanceled() || future.resultCount() == 0) {
        co_return std::nullopt;
    }
    co_return future.result();
}

// Calls `method` and hands the finished reply to `done` on this thread.
template <class Done>
void appLockCall(QDBusConnection& bus, const QDBusMessage& message, QObject* owner, Done done,
                 int timeout = -1) {
    // The owner is both the watcher's parent and the context of the connection. If it is destroyed
    // first, done never runs, and a promise that only done holds is released, which cancels its
    // future.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeout), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [watcher, done = std::move(done)]() mutable {
                         // Deletion is deferred because this runs inside the watcher's own signal,
                         // and the next line still reads the reply from it.
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

}  // namespace

BiometricAuthenticator::BiometricAuthenticator(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {}

// Two calls in a row: the manager names the default reader, then that reader lists the enrolled
// fingers. Each way out also updates fingerprintEnrolled_, so methodName follows the last check
// that finished.
QFuture<bool> BiometricAuthenticator::isAvailable() {
    if (!bus_.isConnected()) {
        fingerprintEnrolled_ = false;
        return appLockReady(false);
    }
    // QPromise can only be moved, while finish is copied into both nested callbacks, so they share
    // one promise. It must be finished once, which is why each branch calls finish a single time
    // and returns.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    const auto finish = [this, promise](bool available) {
        fingerprintEnrolled_ = available;
        promise->addResult(available);
        promise->finish();
    };
    const QDBusMessage getDevice = QDBusMessage::createMethodCall(
        QStringLiteral("net.reactivated.Fprint"), QStringLiteral("/net/reactivated/Fprint/Manager"),
        QStringLiteral("net.reactivated.Fprint.Manager"), QStringLiteral("GetDefaultDevice"));
    appLockCall(bus_, getDevice, this, [this, finish](const QDBusMessage& reply) {
        // No fprintd on the bus, no reader and an unexpected reply all end the same way: not
        // available.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
            finish(false);
            return;
        }
        const QString device = qdbus_cast<QDBusObjectPath>(reply.arguments().front()).path();
        QDBusMessage list = QDBusMessage::createMethodCall(
            QStringLiteral("net.reactivated.Fprint"), device,
            QStringLiteral("net.reactivated.Fprint.Device"), QStringLiteral("ListEnrolledFingers"));
        list << QString();  // the calling user
        appLockCall(bus_, list, this, [finish](const QDBusMessage& fingers) {
            // An error reply counts as no finger enrolled, just like an empty list.
            finish(fingers.type() == QDBusMessage::ReplyMessage &&
                   fingers.arguments().size() == 1 &&
                   !fingers.arguments().front().toStringList().isEmpty());
        });
    });
    return future;
}

// Depends on an earlier isAvailable: the specific name is given only after a check that found an
// enrolled finger.
QString BiometricAuthenticator::methodName() const {
    return fingerprintEnrolled_ ? platformWords(QStringLiteral("Touch ID"))
                                : QStringLiteral("biometrics");
}

// Asks polkit whether this connection may perform the unlock action and lets it prompt the user.
// The reply becomes one of four outcomes: success, cancelled, unavailable or failed. The future
// carries the outcome as a value, so callers need no other error path.
QFuture<BiometricAuthOutcome> BiometricAuthenticator::authenticate(const QString& reason) {
    using Kind = BiometricAuthOutcome::Kind;
    // polkit shows the message of our action; the reason is not passed on (polkit takes a
    // caller's message only from privileged callers).
    Q_UNUSED(reason);
    // The unique bus name, of the form :1.42, is what identifies this process to polkit below.
    // Without one there is no subject to ask about.
    if (!bus_.isConnected() || bus_.baseService().isEmpty()) {
        return appLockReady(
            BiometricAuthOutcome::of(Kind::unavailable, biometricUnavailableText()));
    }
    QDBusMessage check =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
                                       QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                       QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
                                       QStringLiteral("CheckAuthorization"));
    // polkit expects the subject as a structure of a kind and a map of string to variant,
    // (sa{sv}). The begin and end calls produce that signature, so they must stay paired and in
    // this order.
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name");
    subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    subject.beginMapEntry();
    subject << QStringLiteral("name") << QDBusVariant(bus_.baseService());
    subject.endMapEntry();
    subject.endMap();
    subject.endStructure();
    // An empty map still has to declare its key and value types, or the argument would not have
    // the signature a{ss}.
    QDBusArgument details;
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();
    // Lets polkit start an authentication dialog. Without the flag it would only report that a
    // challenge is needed.
    constexpr uint kAllowUserInteraction = 1;
    // The order is fixed by CheckAuthorization: subject, action, details, flags, cancellation id.
    // The id is new for each check, so two checks from this connection never share one.
    check << QVariant::fromValue(subject) << QString::fromLatin1(kUnlockAction)
          << QVariant::fromValue(details) << kAllowUserInteraction
          << QUuid::createUuid().toString(QUuid::WithoutBraces);

    auto promise = std::make_shared<QPromise<BiometricAuthOutcome>>();
    promise->start();
    QFuture<BiometricAuthOutcome> future = promise->future();
    appLockCall(
        bus_, check, this,
        [promise](const QDBusMessage& reply) {
            BiometricAuthOutcome outcome;
            if (reply.type() == QDBusMessage::ErrorMessage) {
                if (reply.errorName() ==
                    QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled")) {
                    outcome = BiometricAuthOutcome::of(Kind::cancelled);
                } else {
                    // No polkit, or it refused the question: the check cannot be made.
                    outcome =
                        BiometricAuthOutcome::of(Kind::unavailable, biometricUnavailableText());
                }
            } else {
                // These start as a refusal. A reply without arguments leaves them untouched and
                // ends as failed, never as success.
                bool authorized = false;
                bool challenge = false;
                QMap<QString, QString> resultDetails;
                if (!reply.arguments().isEmpty()) {
                    // Must be const: on a const QDBusArgument beginStructure opens the structure
                    // for reading, while the non-const overload starts writing one.
                    const QDBusArgument result =
                        qvariant_cast<QDBusArgument>(reply.arguments().front());
                    result.beginStructure();
                    result >> authorized >> challenge >> resultDetails;
                    result.endStructure();
                }
                // The order of the tests decides mixed replies. Authorized comes first, and
                // dismissed comes before challenge, so closing the dialog counts as cancelled even
                // if the reply also has challenge set.
                if (authorized) {
                    outcome = BiometricAuthOutcome::of(Kind::success);
                } else if (resultDetails.value(QStringLiteral("polkit.dismissed")) ==
                           QLatin1String("true")) {
                    outcome = BiometricAuthOutcome::of(Kind::cancelled);
                } else if (challenge) {
                    // Authentication was needed but no agent could ask for it.
                    outcome =
                        BiometricAuthOutcome::of(Kind::unavailable, biometricUnavailableText());
                } else {
                    outcome = BiometricAuthOutcome::of(
                        Kind::failed, QStringLiteral("Authentication failed. Try again."));
                }
            }
            promise->addResult(outcome);
            promise->finish();
        },
        kAppLockPolkitTimeoutMs);
    return future;
}

// ---- The controller ---------------------------------------------------------------------------

AppLockController::AppLockController(std::shared_ptr<BiometricAuthenticating> authenticator,
                                     std::function<bool()> lockEnabled, QObject* parent)
    : QObject(parent),
      authenticator_(std::move(authenticator)),
      lockEnabled_(lockEnabled ? std::move(lockEnabled)
                               : &AppLockController::isLockEnabledSetting) {}

// Undoes the subscriptions of listen. The arguments must match those of the connect calls there,
// or disconnect finds nothing to remove.
AppLockController::~AppLockController() {
    if (sessionBus_) {
        sessionBus_->disconnect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                QStringLiteral("org.freedesktop.ScreenSaver"),
                                QStringLiteral("ActiveChanged"), this,
                                SLOT(onScreenSaverActiveChanged(bool)));
    }
    // The path is empty until logind has answered, and in that case there was no subscription to
    // the session.
    if (systemBus_ && !sessionPath_.isEmpty()) {
        systemBus_->disconnect(QStringLiteral("org.freedesktop.login1"), sessionPath_,
                               QStringLiteral("org.freedesktop.login1.Session"),
                               QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    }
}

// The lock is off until the setting has been stored once.
bool AppLockController::isLockEnabledSetting() {
    return QSettings().value(QLatin1String(kEnabledKey), false).toBool();
}

// Call this before start: listen runs only once, from there, and buses set later would be kept but
// not subscribed to.
void AppLockController::setEventBuses(QDBusConnection sessionBus, QDBusConnection systemBus) {
    sessionBus_ = std::move(sessionBus);
    systemBus_ = std::move(systemBus);
}

// Works once; later calls do nothing. Until then applicationHidden and screenLocked are ignored.
void AppLockController::start() {
    if (started_) {
        return;
    }
    started_ = true;
    lockIfEnabled();
    listen();
}

// Starts the decision and returns at once, so the lock may close only later, when the
// authenticator has answered.
void AppLockController::lockIfEnabled() {
    (void)decideLock(QPointer<AppLockController>(this));
}

// Runs directly in the caller up to the co_await, so self is still valid in the first lines. After
// it the controller may be gone and self must be tested before use.
QCoro::Task<void> AppLockController::decideLock(QPointer<AppLockController> self) {
    if (!self->lockEnabled_()) {
        co_return;
    }
    // The future is made before the co_await (GCC 12 and temporaries in co_await expressions).
    QFuture<bool> asking = self->authenticator_->isAvailable();
    const std::optional<bool> available = co_await appLockAwait(asking);
    // A false answer and a check that was cancelled without one both leave the state as it is.
    // isLocked_ is read again here because another trigger may have closed the lock during the
    // wait.
    if (self && available.value_or(false) && !self->isLocked_) {
        self->setLocked(true);
    }
}

// Ignored while a check is running, so repeated requests do not open a second polkit dialog. The
// flag is set before the coroutine starts, and the old error is cleared so that it does not stand
// beside the new attempt.
void AppLockController::unlock() {
    if (!isLocked_ || isAuthenticating_) {
        return;
    }
    setAuthenticating(true);
    setLastError(QString());
    (void)runUnlock(QPointer<AppLockController>(this));
}

QCoro::Task<void> AppLockController::runUnlock(QPointer<AppLockController> self) {
    const QString reason = QStringLiteral("Unlock Corvanta to view your data");
    QFuture<BiometricAuthOutcome> asking = self->authenticator_->authenticate(reason);
    const std::optional<BiometricAuthOutcome> result = co_await appLockAwait(asking);
    // The controller was destroyed during the wait, so there is no state left to update.
    if (!self) {
        co_return;
    }
    // A check that ended without an answer is treated as cancelled, so the app stays locked and
    // shows no error.
    const BiometricAuthOutcome outcome =
        result.value_or(BiometricAuthOutcome::of(BiometricAuthOutcome::Kind::cancelled));
    // Reset before the outcome is applied, so a slot that reacts to the signals below sees no
    // check running and can call unlock again.
    self->setAuthenticating(false);
    switch (outcome.kind) {
        // The only place that opens the lock. The other outcomes change just the error text.
        case BiometricAuthOutcome::Kind::success:
            self->setLocked(false);
            break;
        case BiometricAuthOutcome::Kind::cancelled:
            self->setLastError(QString());
            break;
        case BiometricAuthOutcome::Kind::unavailable:
            self->setLastError(biometricUnavailableText());
            break;
        case BiometricAuthOutcome::Kind::failed:
            self->setLastError(outcome.message);
            break;
    }
}

void AppLockController::applicationHidden() {
    if (started_) {
        lockIfEnabled();
    }
}

void AppLockController::screenLocked() {
    if (started_) {
        lockIfEnabled();
    }
}

// Only the start of the screen saver matters: its end does not unlock the app.
void AppLockController::onScreenSaverActiveChanged(bool active) {
    if (active) {
        screenLocked();
    }
}

void AppLockController::onSessionLock() {
    screenLocked();
}

// Subscribes to two independent signs of a locked screen. If one bus is missing or not connected,
// the other still works.
void AppLockController::listen() {
    if (!sessionBus_ && !systemBus_) {
        return;
    }
    if (sessionBus_ && sessionBus_->isConnected()) {
        // The empty service name accepts the signal from any sender, so the match rests on path,
        // interface and signal name.
        sessionBus_->connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("ActiveChanged"), this,
                             SLOT(onScreenSaverActiveChanged(bool)));
    }
    if (systemBus_ && systemBus_->isConnected()) {
        // Only this session's Lock: its object path comes from logind, asked without waiting.
        QDBusMessage bySession = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
        // GetSessionByPID takes an unsigned 32-bit integer, and the argument's C++ type decides
        // the D-Bus signature, hence the cast from pid_t.
        bySession << static_cast<uint>(::getpid());
        QPointer<AppLockController> self(this);
        appLockCall(*systemBus_, bySession, this, [self](const QDBusMessage& reply) {
            // When logind does not know a session for this process, the session's Lock signal is
            // not followed, but the screen saver subscription is unaffected.
            if (!self || reply.type() != QDBusMessage::ReplyMessage ||
                reply.arguments().size() != 1) {
                return;
            }
            // Remembered for the destructor, which needs the same path to disconnect.
            self->sessionPath_ = qdbus_cast<QDBusObjectPath>(reply.arguments().front()).path();
            self->systemBus_->connect(QStringLiteral("org.freedesktop.login1"), self->sessionPath_,
                                      QStringLiteral("org.freedesktop.login1.Session"),
                                      QStringLiteral("Lock"), self.data(), SLOT(onSessionLock()));
        });
    }
}

// Like the two setters below, it signals only a real change, and only after the field is written,
// so slots read the new value.
void AppLockController::setLocked(bool locked) {
    if (isLocked_ != locked) {
        isLocked_ = locked;
        emit isLockedChanged();
    }
}

void AppLockController::setAuthenticating(bool authenticating) {
    if (isAuthenticating_ != authenticating) {
        isAuthenticating_ = authenticating;
        emit isAuthenticatingChanged();
    }
}

void AppLockController::setLastError(const QString& text) {
    if (lastError_ != text) {
        lastError_ = text;
        emit lastErrorChanged();
    }
}

// ---- The setting ------------------------------------------------------------------------------

BiometricLockSetting::BiometricLockSetting(std::shared_ptr<BiometricAuthenticating> authenticator,
                                           std::function<bool()> load,
                                           std::function<void(bool)> store, QObject* parent)
    : QObject(parent),
      authenticator_(std::move(authenticator)),
      load_(load ? std::move(load) : &AppLockController::isLockEnabledSetting),
      store_(store ? std::move(store) : [](bool on) {
          // The default writes the key that isLockEnabledSetting reads, so with both defaults the
          // controller sees the change at its next trigger.
          QSettings().setValue(QLatin1String(AppLockController::kEnabledKey), on);
      }) {}

// Turning off takes effect at once, while turning on first has to pass a check in confirm. During
// that check every call is ignored, including one that turns the setting off.
void BiometricLockSetting::setEnabled(bool on) {
    if (isConfirming_) {
        return;
    }
    if (!on) {
        store(false);
        setConfirmError(QString());
        return;
    }
    isConfirming_ = true;
    emit isConfirmingChanged();
    setConfirmError(QString());
    (void)confirm(QPointer<BiometricLockSetting>(this));
}

QCoro::Task<void> BiometricLockSetting::confirm(QPointer<BiometricLockSetting> self) {
    // Built before the first co_await, while self is certain to be valid.
    const QString reason =
        QStringLiteral("Confirm you can unlock Corvanta with ") + self->methodName();
    QFuture<BiometricAuthOutcome> asking = self->authenticator_->authenticate(reason);
    const std::optional<BiometricAuthOutcome> result = co_await appLockAwait(asking);
    if (!self) {
        co_return;
    }
    // Ends the confirming state before anything is stored, so slots of enabledChanged can call
    // setEnabled again.
    self->isConfirming_ = false;
    emit self->isConfirmingChanged();
    const BiometricAuthOutcome outcome =
        result.value_or(BiometricAuthOutcome::of(BiometricAuthOutcome::Kind::cancelled));
    switch (outcome.kind) {
        case BiometricAuthOutcome::Kind::success:
            self->store(true);
            break;
        // Each outcome but success stores "off", even if the setting was on before. A cancelled
        // check does so without an error text, while the other two explain themselves.
        case BiometricAuthOutcome::Kind::cancelled:
            self->store(false);
            self->setConfirmError(QString());
            break;
        case BiometricAuthOutcome::Kind::unavailable:
            self->store(false);
            self->setConfirmError(biometricUnavailableText());
            break;
        case BiometricAuthOutcome::Kind::failed:
            self->store(false);
            self->setConfirmError(outcome.message);
            break;
    }
}

// The old value has to be read before the write, or the comparison would see the new one. A
// refused confirmation with the setting already off writes false over false and emits nothing.
void BiometricLockSetting::store(bool on) {
    const bool before = load_();
    store_(on);
    if (before != on) {
        emit enabledChanged();
    }
}

void BiometricLockSetting::setConfirmError(const QString& text) {
    if (confirmError_ != text) {
        confirmError_ = text;
        emit confirmErrorChanged();
    }
}

}  // namespace corvanta::desktop

#include "moc_app_lock.cpp"
