#pragma once

// The app lock: a privacy screen over the main window's content. With the user setting
// "biometricAppLockEnabled" on and a fingerprint reader with an enrolled finger, the content is
// covered when the lock view first appears, when the application is hidden (our Hide command)
// and when the session or the screen saver locks the screen; never when a window is closed. The
// cover stays until the user passes polkit's authentication for our own action (auth_self, so
// every unlock asks again). Nothing underneath stops; nothing is logged. GUI thread only.

#include <QCoroFwd>
#include <QDBusConnection>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::desktop {

struct BiometricAuthOutcome {
    enum class Kind { success, cancelled, unavailable, failed };
    Kind kind = Kind::cancelled;
    QString message;  // failed: the text shown

    static BiometricAuthOutcome of(Kind kind, QString message = {}) {
        return BiometricAuthOutcome{kind, std::move(message)};
    }
    friend bool operator==(const BiometricAuthOutcome&, const BiometricAuthOutcome&) = default;
};

// "Biometric unlock isn't available on this computer right now."
[[nodiscard]] QString biometricUnavailableText();

class BiometricAuthenticating {
  public:
    virtual ~BiometricAuthenticating();
    // Whether biometric authentication can be used now (answered without blocking).
    [[nodiscard]] virtual QFuture<bool> isAvailable() = 0;
    // The method's name for screen texts ("fingerprint" or "biometrics").
    [[nodiscard]] virtual QString methodName() const = 0;
    // One authentication; the reason is the prompt's text where the platform shows one.
    [[nodiscard]] virtual QFuture<BiometricAuthOutcome> authenticate(const QString& reason) = 0;
};

// fprintd for availability (the default reader has an enrolled finger for this user), polkit
// for authentication: CheckAuthorization of "app.corvanta.desktop.unlock" (auth_self) for this
// process's bus name, with user interaction. A dismissed prompt is a cancel; without a polkit
// agent to ask (a challenge that could not be put) or without polkit, it is unavailable. Every
// D-Bus call is asynchronous.
class BiometricAuthenticator final : public QObject, public BiometricAuthenticating {
    Q_OBJECT
  public:
    static constexpr const char* kUnlockAction = "app.corvanta.desktop.unlock";

    explicit BiometricAuthenticator(QDBusConnection systemBus = QDBusConnection::systemBus(),
                                    QObject* parent = nullptr);

    [[nodiscard]] QFuture<bool> isAvailable() override;
    [[nodiscard]] QString methodName() const override;
    [[nodiscard]] QFuture<BiometricAuthOutcome> authenticate(const QString& reason) override;

  private:
    QDBusConnection bus_;
    bool fingerprintEnrolled_ = false;
};

class AppLockController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString methodName READ methodName CONSTANT)
  public:
    static constexpr const char* kEnabledKey = "biometricAppLockEnabled";

    // `lockEnabled` reads the user setting again at every decision; by default the settings'
    // "biometricAppLockEnabled" (absent: false).
    explicit AppLockController(std::shared_ptr<BiometricAuthenticating> authenticator,
                               std::function<bool()> lockEnabled = {}, QObject* parent = nullptr);
    ~AppLockController() override;

    [[nodiscard]] bool isLocked() const noexcept { return isLocked_; }
    [[nodiscard]] bool isAuthenticating() const noexcept { return isAuthenticating_; }
    // Empty when there is no message.
    [[nodiscard]] QString lastError() const { return lastError_; }
    [[nodiscard]] QString methodName() const { return authenticator_->methodName(); }
    [[nodiscard]] static bool isLockEnabledSetting();

    // The lock view appeared: the first call decides whether to lock; later calls do nothing.
    Q_INVOKABLE void start();
    // One unlock attempt, unless unlocked or one is already running.
    Q_INVOKABLE void unlock();
    // Locks when the setting is on, biometrics are available and the window is unlocked.
    Q_INVOKABLE void lockIfEnabled();

    // Event sources, once `start()` ran: the application was hidden, the screen locked.
    Q_INVOKABLE void applicationHidden();
    void screenLocked();

    // Listens to logind's Lock of this session (system bus) and the screen saver's
    // ActiveChanged(true) (session bus). Called by `start()` with the buses given here.
    void setEventBuses(QDBusConnection sessionBus, QDBusConnection systemBus);

  signals:
    void isLockedChanged();
    void isAuthenticatingChanged();
    void lastErrorChanged();

  private slots:
    void onScreenSaverActiveChanged(bool active);
    void onSessionLock();

  private:
    void setLocked(bool locked);
    void setAuthenticating(bool authenticating);
    void setLastError(const QString& text);
    void listen();
    static QCoro::Task<void> decideLock(QPointer<AppLockController> self);
    static QCoro::Task<void> runUnlock(QPointer<AppLockController> self);

    std::shared_ptr<BiometricAuthenticating> authenticator_;
    std::function<bool()> lockEnabled_;
    bool isLocked_ = false;
    bool isAuthenticating_ = false;
    QString lastError_;
    bool started_ = false;
    std::optional<QDBusConnection> sessionBus_;
    std::optional<QDBusConnection> systemBus_;
    QString sessionPath_;
};

// The state behind the settings row that turns the app lock on: the switch shows `enabled`
// (the setting "biometricAppLockEnabled"); turning it on stores true only after a successful
// authentication, turning it off stores false at once. It neither locks nor unlocks the window.
// GUI thread.
class BiometricLockSetting final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY confirmErrorChanged)
    Q_PROPERTY(bool isConfirming READ isConfirming NOTIFY isConfirmingChanged)
    Q_PROPERTY(QString methodName READ methodName CONSTANT)
  public:
    // `store` writes the setting; by default the user settings' "biometricAppLockEnabled".
    explicit BiometricLockSetting(std::shared_ptr<BiometricAuthenticating> authenticator,
                                  std::function<bool()> load = {},
                                  std::function<void(bool)> store = {}, QObject* parent = nullptr);

    [[nodiscard]] bool enabled() const { return load_(); }
    // Empty when there is no message.
    [[nodiscard]] QString confirmError() const { return confirmError_; }
    [[nodiscard]] bool isConfirming() const noexcept { return isConfirming_; }
    [[nodiscard]] QString methodName() const { return authenticator_->methodName(); }
    // The row is shown only while biometrics are available.
    [[nodiscard]] QFuture<bool> isAvailable() { return authenticator_->isAvailable(); }

    // The switch: off at once; on after a confirmation. Ignored while one runs.
    Q_INVOKABLE void setEnabled(bool on);

  signals:
    void enabledChanged();
    void confirmErrorChanged();
    void isConfirmingChanged();

  private:
    static QCoro::Task<void> confirm(QPointer<BiometricLockSetting> self);
    void setConfirmError(const QString& text);
    void store(bool on);

    std::shared_ptr<BiometricAuthenticating> authenticator_;
    std::function<bool()> load_;
    std::function<void(bool)> store_;
    QString confirmError_;
    bool isConfirming_ = false;
};

}  // namespace corvanta::desktop
