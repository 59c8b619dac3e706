#pragma once

// The running application as one object: the services, windows, tray and screens of a session,
// built by `start()` and taken down by `quit()` (or the destructor) in the reverse order of
// their construction. `main()` makes one over the command line; the journey tests make one over
// a loopback cloud and a secret store of their own.
//
// One `Application` per process: the data manager, the change centre, the encryption service
// and the other shared objects it wires are process-wide, so a second instance (even after the
// first one is gone) is refused with a fatal error.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <expected>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;

namespace corvanta::desktop {

class Application;
class SearchIdleSource;
class SecretStore;
class SingleInstance;
struct ApplicationState;

// Whether this build is a development build (CORVANTA_DESKTOP_DEVELOPMENT).
[[nodiscard]] bool applicationDevelopmentBuild() noexcept;

struct ApplicationOptions {
    // The command line, program name first (URLs and the intents' options).
    QStringList arguments;
    // A corvanta:// URL to route once started; none: the command line's, if it has one.
    std::optional<QUrl> launchUrl;
    // Tests: the cloud's addresses instead of the configured environment's; both set forces the
    // development ("Localhost") environment onto them. Empty: config.json's.
    QString apiUrl;   // e.g. "http://127.0.0.1:41234"
    QString grpcUrl;  // e.g. "127.0.0.1:41235"
    // Tests: where secrets go instead of the desktop keyring (Secret Service); null: keyring.
    std::shared_ptr<SecretStore> secretStore;
    // Tests: whether the person is away from the computer, for the search index's upkeep,
    // instead of the desktop's idle monitors (an offscreen window always has the focus); null:
    // the desktop's.
    std::shared_ptr<SearchIdleSource> searchIdle;
    // Whether a launch hands over to a running instance (handOverToRunningInstance) and this
    // one listens for later launches; the journeys run without the socket.
    bool singleInstance = true;
    bool developmentBuild = applicationDevelopmentBuild();
    // The socket this process listens on for later launches, set by handOverToRunningInstance;
    // none: no later launch reaches this one.
    std::shared_ptr<SingleInstance> instance;
    // Set by handOverToRunningInstance when the account's lock cannot be held: what the start-up
    // error says (the start-up then opens none of the account's data, and its retry tries the
    // lock again through `instance`).
    std::optional<QString> lockProblem;
};

// When `options.singleInstance` is on: a running instance of this session gets this launch's
// URL and command line, and the status this process then ends with is returned (after printing
// what the running instance answered); otherwise this process becomes the one that listens
// (`options.instance`) and none is returned. A command line that is not understood ends with 2.
[[nodiscard]] std::optional<int> handOverToRunningInstance(ApplicationOptions& options);

// Runs the event loop until the application quits (the tray's or the popup's Quit, a termination
// signal) and returns the status the process then ends with; the application object's destructor
// takes down what quitting has not yet.
[[nodiscard]] int runUntilQuit(Application& app);

// The web engine refuses to start as root with its sandbox on: as root only, the sandbox is
// turned off (logged). Call before QtWebEngineQuick::initialize().
void allowWebEngineAsRoot();

class Application : public QObject {
    Q_OBJECT
  public:
    explicit Application(ApplicationOptions options);
    // Runs the termination sequence if it has not run yet.
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Builds every area and shows the start-up window. Fails for a command line it does not
    // understand and for a second call. Development builds log each hook no area filled
    // as a start-up error (see unsetHooks).
    [[nodiscard]] std::expected<void, QString> start();

    [[nodiscard]] QQmlEngine* qmlEngine() const;
    // The open window of that id ("corvanta-splash", "corvanta-main", or a window's object
    // name), or null.
    [[nodiscard]] QQuickWindow* window(const QString& id) const;
    // Every window now open.
    [[nodiscard]] QList<QQuickWindow*> windows() const;
    // Routes the URL as a launch forwarded to this instance does.
    void openUrl(const QUrl& url);
    // The termination sequence (the tray's Quit): quitRequested is emitted, then everything
    // start() built is taken down; the future finishes once that is done. Later calls return
    // the same future.
    QFuture<void> quit();
    // The hooks a screen or service calls that no area filled, by name
    // ("StartupServices.setOnboardingStep", ...), as found when start() ended.
    [[nodiscard]] QStringList unsetHooks() const;

  signals:
    // Quit was chosen: main() then leaves the event loop.
    void quitRequested();

  private:
    void tearDown();

    std::unique_ptr<ApplicationState> state_;
};

}  // namespace corvanta::desktop
