#pragma once

#include <QHash>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "live/change_center.hpp"

class QQmlEngine;
class QQuickWindow;

namespace corvanta::desktop {

// The names posted on the change centre to open the main window (and the command palette)
// from anywhere; posted with no object and no user info.
inline constexpr auto kOpenMainWindow = "CorvantaOpenMainWindow";
inline constexpr auto kOpenCommandPalette = "CorvantaOpenCommandPalette";

// Creates, shows and closes the application's windows by identifier. Each window exists at
// most once; a closed window is gone until opened again.
class WindowBackend {
  public:
    virtual ~WindowBackend() = default;
    [[nodiscard]] virtual bool exists(const QString& id) const = 0;
    [[nodiscard]] virtual bool anyVisible() const = 0;
    // Shows the window, creating it when it does not exist, and brings it to the front.
    virtual void open(const QString& id) = 0;
    virtual void close(const QString& id) = 0;
    // Brings the application to the front (with the activation token the launcher gave).
    virtual void activateApplication() = 0;
};

// Where start-up stands, as far as the windows care.
enum class StartupPhase { launching, onboarding, unauthenticated, ready };

// Opens, raises and closes the splash and main windows and holds the reopen bridge: the two
// change names above open the main window even when it is closed. Closing the last window
// does not quit. GUI thread only.
class WindowManager : public QObject {
    Q_OBJECT
    // For the splash window: its size follows onboarding; the text says where start-up stands.
    Q_PROPERTY(bool onboarding READ onboarding NOTIFY phaseChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY phaseChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY phaseChanged)
  public:
    static constexpr auto kSplash = "corvanta-splash";
    static constexpr auto kMain = "corvanta-main";

    explicit WindowManager(WindowBackend& backend, ChangeCenter& changes = ChangeCenter::shared(),
                           QObject* parent = nullptr);
    ~WindowManager() override;

    // At launch only the splash window opens (and gives way to the main window when start-up
    // is ready already).
    void launch();
    // Ready: the main window opens and the splash window closes. Unauthenticated (after a
    // sign-out): the splash window opens, the main window closes, the application comes
    // forward. Other phases change no window.
    void startupPhaseChanged(StartupPhase phase);
    // Activates the application and brings the main window forward; when it is closed, posts
    // the open-main-window change so the bridge opens it. Until start-up is ready, this, the
    // bridge and reopen() bring the splash window forward instead.
    void activateMainWindow();
    // The launcher was clicked again (or the tray icon): with no visible window, the main
    // window comes forward, or is opened again through the bridge.
    void reopen();
    [[nodiscard]] bool isReady() const { return phase_ == StartupPhase::ready; }
    // Hides the application: the main window goes (the tray stays) and `applicationHidden`
    // is emitted.
    void hideApplication();

    [[nodiscard]] StartupPhase phase() const { return phase_; }
    [[nodiscard]] bool onboarding() const { return phase_ == StartupPhase::onboarding; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool starting() const { return phase_ == StartupPhase::launching; }

  signals:
    void phaseChanged();
    // The command palette was asked for (after the main window opened).
    void commandPaletteRequested();
    // The user hid the application (the app lock engages on it).
    void applicationHidden();

  private:
    void openMainFromBridge(bool palette);
    // Before ready: opens and raises the splash window and answers true.
    bool startupWindowInstead();

    WindowBackend& backend_;
    ChangeCenter& changes_;
    QList<ChangeCenter::Token> tokens_;
    StartupPhase phase_ = StartupPhase::launching;
};

// Where the main window first stands on a screen whose free area (without panels and docks) is
// `available`: the kept frame while it lies whole on that area at no less than the window's
// least size, else the preferred size, no larger than the area, centred on it. `decorations`
// is what the window manager draws around the window (title bar, borders): the window and its
// decorations together lie on the area, so that the title bar is never above the screen's top.
// Before the window manager has framed the window its decorations are not known (nullopt): a
// kept frame, placed with them before, is taken as it is, and a new place leaves
// `kAssumedDecorations` around the window. The least size is the window's own, down to the room
// on a screen smaller than that. An empty area (no screen known) leaves the kept frame or the
// preferred size where the window system puts it. `frame` is the window's own geometry, without
// the decorations.
struct WindowFit {
    QRect frame;
    QSize minimum;
    friend bool operator==(const WindowFit&, const WindowFit&) = default;
};
// About the title bar and borders of the common window managers.
inline constexpr QMargins kAssumedDecorations{4, 40, 4, 4};
[[nodiscard]] WindowFit fitWindowFrame(const QRect& available, const QSize& preferred,
                                       const QSize& minimum, const QRect& kept,
                                       const std::optional<QMargins>& decorations);

// The windows made from QML files by one engine. The main window keeps its frame under its
// identifier in the user settings and takes it back when created again; it is fitted to its
// screen's free area (fitWindowFrame), once more with its decorations when it is first shown.
class QmlWindowBackend final : public QObject, public WindowBackend {
    Q_OBJECT
  public:
    QmlWindowBackend(QQmlEngine& engine, QHash<QString, QUrl> sources, QObject* parent = nullptr);
    ~QmlWindowBackend() override;

    [[nodiscard]] bool exists(const QString& id) const override;
    [[nodiscard]] bool anyVisible() const override;
    void open(const QString& id) override;
    void close(const QString& id) override;
    void activateApplication() override;

    [[nodiscard]] QQuickWindow* window(const QString& id) const;

  private:
    void restoreFrame(QQuickWindow& window, const QString& id);
    void saveFrame(QQuickWindow& window, const QString& id);

    QQmlEngine& engine_;
    QHash<QString, QUrl> sources_;
    QHash<QString, QPointer<QQuickWindow>> windows_;
};

}  // namespace corvanta::desktop
